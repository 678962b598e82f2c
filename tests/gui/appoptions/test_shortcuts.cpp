// The Shortcuts page and the shortcut capture dialog: key presses as the
// window system delivers them, conflicts with keyboard commands, bookmarks
// and user commands, and the bindings the page changes in place.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_KeyCommand.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/foundation/KEL_KeyText.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/gui/appoptions/OptionsTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_shortcuts {

using qrxtest::PromptScript;

// Defaults, a bookmark on Ctrl+1 and a user command on Ctrl+2.
void Fill(KEL_QuorConfigUser* user) {
  // The fatal assertions in this helper return from Fill alone, so a failed step leaves the
  // calling test running with a partly filled user. The first call gives a fresh user its default
  // bindings, 34 of them as a later test counts.
  ASSERT_EQ(user->ValidateShortcuts(1), 1);
  // The angle brackets in the name are deliberate test data: the capture dialog shows names inside
  // markup, and CaptureTable expects them escaped as &lt;2026&gt;.
  ASSERT_EQ(user->AddBookmark("Photos <2026>", "/home/user/Pictures", "Ctrl+1"), 1);
  auto* info = new KEL_CommandInfo();
  info->SetId(4);
  info->SetName("Nightly Backup");
  info->SetShortcut("Ctrl+2");
  // The raw pointer is handed to the list and not deleted here.
  ASSERT_EQ(KEL_CommandList::Of(user)->AddCommandInfo(info), 1);
}

// Returns the label's raw markup, so expected texts must spell out the b and br tags and the
// escaped characters.
std::string Status(KEL_ShortcutDlg* dialog) { return dialog->GetStatusLabel()->text().toStdString(); }

TEST(KeyText, KeyEventsBecomeTheStoredForm) {
  // Modifiers come out as Ctrl, Alt, Shift whatever order they are combined in. The keypad flag is
  // dropped, so Ctrl with keypad 5 gives the same "Ctrl+5" as the main row. A lock key, an
  // accented letter and an unknown key give an empty text, which means there is nothing to store.
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, "Esc"},
      {Qt::Key_Delete, Qt::NoModifier, "Del"},
      {Qt::Key_C, Qt::ControlModifier, "Ctrl+C"},
      {Qt::Key_F5, Qt::NoModifier, "F5"},
      {Qt::Key_Backspace, Qt::NoModifier, "Backspace"},
      {Qt::Key_Enter, Qt::KeypadModifier, "Enter"},
      {Qt::Key_5, Qt::KeypadModifier | Qt::ControlModifier, "Ctrl+5"},
      {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, "Ctrl+Alt+Shift+S"},
      {Qt::Key_CapsLock, Qt::NoModifier, ""},
      {Qt::Key_Eacute, Qt::NoModifier, ""},
      {Qt::Key_unknown, Qt::NoModifier, ""},
  };
  for (const Case& c : cases) {
    // The last three cases have an empty text, so their trace line is blank.
    SCOPED_TRACE(c.text);
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(KEL_KeyEventText(&event), c.text);
  }
  // Every default binding is a text the helper produces.
  size_t count = 0;
  const tagKEL_KEY_BINDING* bindings = KEL_KeyCommand::GetDefaultBindings(&count);
  for (size_t i = 0; i < count; ++i) {
    // Portable text does not depend on language or platform, so the stored key can be parsed back
    // the same way everywhere. "Esc", for example, becomes Qt::Key_Escape without modifiers and
    // must come back as "Esc".
    const QKeySequence sequence = QKeySequence::fromString(bindings[i].key, QKeySequence::PortableText);
    // Only the first key combination of the sequence is replayed, so a default binding made of two
    // combinations would fail the comparison below.
    QKeyEvent event(QEvent::KeyPress, sequence[0].key(), sequence[0].keyboardModifiers());
    EXPECT_EQ(KEL_KeyEventText(&event), bindings[i].key);
  }
}

TEST(ShortcutDlg, CaptureTable) {
  KEL_QuorUserData user(nullptr);
  Fill(&user);
  // The rows are one continuous series on a single dialog, not independent cases. Caps Lock and
  // the accented letter expect OK to be enabled only because Ctrl+9 before them was free; placed
  // after Ctrl+2 they would have to expect false.
  struct Press {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::string status;  // empty: unchanged from the previous press
    bool ok;
  } presses[] = {
      {Qt::Key_X, Qt::ControlModifier, "<b>Ctrl+X - is the current shortcut</b>", false},
      {Qt::Key_F5, Qt::NoModifier, "<b>F5</b> - is already used for command:<br><b>Classify</b>", false},
      {Qt::Key_1, Qt::ControlModifier,
       "<b>Ctrl+1</b> - is already used for bookmark:<br><b>Photos &lt;2026&gt;</b>", false},
      {Qt::Key_2, Qt::ControlModifier, "<b>Ctrl+2</b> - is already used for user command:<br><b>Nightly Backup</b>",
       false},
      {Qt::Key_9, Qt::ControlModifier, "<b>Ctrl+9 - is available</b>", true},
      {Qt::Key_CapsLock, Qt::NoModifier, "", true},
      {Qt::Key_Eacute, Qt::NoModifier, "", true},
      {Qt::Key_Escape, Qt::NoModifier, "<b>Esc</b> - is already used for command:<br><b>Clear Selection</b>",
       false},
      {Qt::Key_Enter, Qt::KeypadModifier, "<b>Enter</b> - is already used for command:<br><b>Open Item</b>", false},
      {Qt::Key_Tab, Qt::NoModifier, "<b>Tab - is available</b>", true},
      {Qt::Key_Return, Qt::NoModifier, "<b>Return</b> - is already used for command:<br><b>Open Item</b>", false},
  };
  // The last argument is the key in force now. Pressing it again gets a message of its own and
  // leaves OK disabled, just as a conflict does.
  KEL_ShortcutDlg dialog(nullptr, &user, "Cut Selected", "Ctrl+X");
  EXPECT_EQ(dialog.windowTitle(), "Customize Shortcut: Cut Selected");
  EXPECT_EQ(Status(&dialog), "<b>Cut Selected -     Ctrl+X</b>");
  EXPECT_EQ(dialog.GetHintLabel()->text(), "Press a custom key sequence");
  EXPECT_FALSE(dialog.GetOkButton()->isEnabled());
  dialog.show();
  // Holds the last expected text, so that a row with an empty status checks that an ignored key
  // left the label alone.
  std::string status = Status(&dialog);
  for (const Press& p : presses) {
    SCOPED_TRACE(p.status.empty() ? "ignored key " + std::to_string(p.key) : p.status);
    // keyClick sends a press and a release, so the checks below also show that the release does
    // not disturb the captured state.
    QTest::keyClick(&dialog, static_cast<Qt::Key>(p.key), p.modifiers);
    if (!p.status.empty()) status = p.status;
    EXPECT_EQ(Status(&dialog), status);
    EXPECT_EQ(dialog.GetOkButton()->isEnabled(), p.ok);
    // The hint follows the OK button after the first press; the opening text "Press a custom key
    // sequence" does not come back.
    EXPECT_EQ(dialog.GetHintLabel()->text(), p.ok ? "Press 'OK' to save shortcut" : "Press another key sequence");
    EXPECT_TRUE(dialog.isVisible());  // Escape, Return and Enter never close it
  }
  // The last available press is the new key.
  EXPECT_STREQ(dialog.GetNewKey(), "Tab");
}

TEST(ShortcutDlg, TakesSequencesBeforeTheProgramsShortcutsAndEndsOnlyByItsButtons) {
  KEL_QuorUserData user(nullptr);
  Fill(&user);
  {
    KEL_ShortcutDlg dialog(nullptr, &user, "Bookmark", "");
    // The dialog takes the keyboard grab on construction, before it is shown or executed.
    EXPECT_EQ(QWidget::keyboardGrabber(), &dialog);
    EXPECT_EQ(Status(&dialog), "<b>Bookmark -    Not Set</b>");
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_F5, Qt::NoModifier);
    // Qt events start out accepted, so the flag is cleared first; otherwise the check below would
    // pass even if the dialog did nothing. Accepting a ShortcutOverride makes Qt deliver the key
    // as a normal press instead of firing a shortcut bound to it.
    override.ignore();
    QApplication::sendEvent(&dialog, &override);
    EXPECT_TRUE(override.isAccepted());
    // The answer must be set up before exec(), which blocks in its own event loop until the dialog
    // ends. Escape has to count as an ordinary key here: if it closed the dialog, exec() would
    // return Rejected. Ctrl+8 must come before the click, because clicking a disabled OK does
    // nothing.
    optest::OnNextModal([](QDialog* open) {
      QTest::keyClick(open, Qt::Key_Escape);
      QTest::keyClick(open, Qt::Key_8, Qt::ControlModifier);
      qrxtest::FindButton(open, "OK")->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_STREQ(dialog.GetNewKey(), "Ctrl+8");
  }
  // Checked after the inner scope, when the first dialog is destroyed; a grab left behind would
  // keep taking the program's keys.
  EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
  KEL_ShortcutDlg dialog(nullptr, &user, "Bookmark", "");
  // A free key has been captured by the time Cancel is clicked, yet the result must still be
  // Rejected.
  optest::OnNextModal([](QDialog* open) {
    QTest::keyClick(open, Qt::Key_8, Qt::ControlModifier);
    qrxtest::FindButton(open, "Cancel")->click();
  });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

// Reads column 1, the command's description, and column 2, its key, in display order.
std::vector<std::pair<std::string, std::string>> Rows(QTreeWidget* list) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    rows.emplace_back(list->topLevelItem(i)->text(1).toStdString(), list->topLevelItem(i)->text(2).toStdString());
  return rows;
}

TEST(ShortcutsPage, DefaultShortcutsListsTheDefaultsInOrderWithoutAsking) {
  KEL_QuorUserData user(nullptr);
  ASSERT_EQ(user.AddShortcut(9, "Ctrl+G", 1), 1);  // Organize, which has no default
  ASSERT_EQ(user.AddShortcut(16, "Ctrl+Insert", 1), 1);
  KEL_QuorixOptionsTabS page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  // Fill is not used in this test, so the two bindings added above are the whole list, shown in
  // the order they were added.
  EXPECT_EQ(Rows(page.GetShortcutList()),
            (std::vector<std::pair<std::string, std::string>>{{"Organize", "Ctrl+G"}, {"Copy Selected", "Ctrl+Insert"}}));
  page.show();
  // Must exist before the click, so that a confirmation box would be counted.
  PromptScript script;
  page.GetDefaultsButton()->click();
  EXPECT_EQ(script.count(), 0u);
  size_t count = 0;
  const tagKEL_KEY_BINDING* bindings = KEL_KeyCommand::GetDefaultBindings(&count);
  std::vector<std::pair<std::string, std::string>> expected;
  for (size_t i = 0; i < count; ++i)
    expected.emplace_back(KEL_KeyCommand::GetCmdDescription(bindings[i].cmdId), bindings[i].key);
  // The expected rows come from the same table the page uses, so that comparison alone could not
  // notice a changed table. The count and the first and last rows pin the table itself.
  ASSERT_EQ(count, 34u);
  EXPECT_EQ(Rows(page.GetShortcutList()), expected);
  EXPECT_EQ(expected[0], std::make_pair(std::string("Clear Selection"), std::string("Esc")));
  EXPECT_EQ(expected[33], std::make_pair(std::string("Delete"), std::string("Del")));
  // Organize was bound to Ctrl+G before the click, so its absence shows that the defaults replace
  // the user's bindings and are not merged with them.
  for (const auto& row : expected) EXPECT_NE(row.first, "Organize");
  // The user's own data has changed at once, with no separate save step.
  EXPECT_EQ(user.GetKeyboardShortcuts()->GetCount(), 34u);
}

TEST(ShortcutsPage, EditWithoutASelectedRowAsksForOne) {
  KEL_QuorUserData user(nullptr);
  Fill(&user);
  KEL_QuorixOptionsTabS page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  page.show();
  PromptScript script;
  page.GetEditButton()->click();
  page.GetShortcutList()->setCurrentItem(page.GetShortcutList()->topLevelItem(2));
  // setCurrentItem also selects the row; deselecting it leaves a current item that is not
  // selected. The page must therefore go by the selection, and both clicks have to prompt.
  page.GetShortcutList()->topLevelItem(2)->setSelected(false);
  page.GetEditButton()->click();
  ASSERT_EQ(script.count(), 2u);
  for (const auto& request : script.requests()) {
    EXPECT_EQ(request.kind, KEL_GuiPrompt::Information);
    EXPECT_EQ(request.title, "Message");
    EXPECT_EQ(request.text, "Select a shortcut to edit.");
  }
}

TEST(ShortcutsPage, EditingOneOfTwoBindingsChangesOnlyThatOne) {
  KEL_QuorUserData user(nullptr);
  Fill(&user);
  KEL_QuorixOptionsTabS page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  page.show();
  QTreeWidget* list = page.GetShortcutList();
  // Rows 3 and 4 are the two bindings of "Previous Item": Up and Left.
  ASSERT_EQ(Rows(list)[3], std::make_pair(std::string("Previous Item"), std::string("Up")));
  ASSERT_EQ(Rows(list)[4], std::make_pair(std::string("Previous Item"), std::string("Left")));
  list->setCurrentItem(list->topLevelItem(4));
  std::string title;
  // Capturing title by reference works because the callback runs inside ShortcutClicked below,
  // while this test's variables are still alive. Up is taken, so Alt+Left is the press that
  // enables OK.
  optest::OnNextModal([&title](QDialog* open) {
    title = open->windowTitle().toStdString();
    QTest::keyClick(open, Qt::Key_Up);  // used by this very command's other binding
    QTest::keyClick(open, Qt::Key_Left, Qt::AltModifier);
    qrxtest::FindButton(open, "OK")->click();
  });
  page.ShortcutClicked(list->topLevelItem(4), 2);  // a double-click
  EXPECT_EQ(title, "Customize Shortcut: Previous Item");
  EXPECT_EQ(Rows(list)[3], std::make_pair(std::string("Previous Item"), std::string("Up")));
  EXPECT_EQ(Rows(list)[4], std::make_pair(std::string("Previous Item"), std::string("Alt+Left")));
  auto* bindings = user.GetKeyboardShortcuts();
  // Bindings are looked up by key text, so an edit has to refile the entry as well as change its
  // key. The old name must find nothing, the new one must lead to command 3, and the count stays
  // 34 because the binding was replaced, not added.
  EXPECT_EQ(bindings->GetNodeByName("Left"), nullptr);
  auto* node = bindings->GetNodeByName("Alt+Left");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->GetItem()->GetCmdId(), 3u);
  EXPECT_STREQ(node->GetItem()->GetKey(), "Alt+Left");
  ASSERT_NE(bindings->GetNodeByName("Up"), nullptr);
  EXPECT_STREQ(bindings->GetNodeByName("Up")->GetItem()->GetKey(), "Up");
  EXPECT_EQ(bindings->GetCount(), 34u);

  // Cancelled: nothing changes.
  list->setCurrentItem(list->topLevelItem(3));
  // Ctrl+7 is free, so only the Cancel click keeps the row at Up.
  optest::OnNextModal([](QDialog* open) {
    QTest::keyClick(open, Qt::Key_7, Qt::ControlModifier);
    qrxtest::FindButton(open, "Cancel")->click();
  });
  page.EditShortcut();
  EXPECT_EQ(Rows(list)[3].second, "Up");
  EXPECT_NE(bindings->GetNodeByName("Up"), nullptr);
}

TEST(ShortcutsPage, ARowWhoseKeyNamesNoBindingIsReported) {
  KEL_QuorUserData user(nullptr);
  Fill(&user);
  KEL_QuorixOptionsTabS page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  QTreeWidget* list = page.GetShortcutList();
  // The page looks the binding up by the text in this cell, so overwriting it creates a row
  // without a binding while the stored bindings stay intact.
  list->topLevelItem(0)->setText(2, "Ctrl+Nothing");
  list->setCurrentItem(list->topLevelItem(0));
  qrxtest::ReportCapture reports;
  page.EditShortcut();
  EXPECT_TRUE(reports.Has("Invalid keyboard shortcut - Ctrl+Nothing", 5));
  // No modal answer was set up, so a capture dialog opened by mistake would have blocked the call
  // above.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
