// The command picker over a store holding every command type, a monitor
// whose name matches the searches, a non-ASCII name and a type the program
// does not know.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/gui/GuiTest.h"

namespace test_command_select_dlg {

using qrxtest::Focused;
using qrxtest::PromptScript;

// Split after \xBC and \x9F because the letters that follow, "be" and "e", are hex digits and
// would be read as part of the escape.
const char kUmlauts[] = "Fotos \xC3\xBC" "ber Gr\xC3\xB6\xC3\x9F" "e";  // "Fotos über Größe"

// The type is a plain number, so that the table can also hold one the program does not know.
struct Stored {
  const char* name;
  uint32_t type;
};
// The order is the one the picker must keep. Of the 13 commands the monitor (type 10) is never
// listed, which leaves 12 rows: the umlaut name, at index 11 here, is row 10 in the tree, and the
// unknown type 42 is row 11.
const Stored kCommands[] = {
    {"Find reports", 0},     {"Organize photos", 1}, {"Classify music", 2},
    {"Analyze disk", 3},     {"Duplicates at home", 4}, {"Hash backups", 5},
    {"Copy Reports", 6},     {"Move old logs", 7},   {"Delete temp", 8},
    {"Sync laptop", 9},      {"Monitor reports", 10}, {kUmlauts, 6},
    {"Broken reports", 42},
};

class CommandPicker : public ::testing::Test {
 protected:
  // Fills the store in table order, with the position as id. The list is handed each info, and
  // nothing in the fixture deletes it.
  void SetUp() override {
    uint32_t id = 0;
    for (const Stored& stored : kCommands) {
      auto* info = new KEL_CommandInfo();
      info->SetId(id++);
      info->SetName(stored.name);
      info->SetType(stored.type);
      ASSERT_EQ(user_.GetCommandList()->AddCommandInfo(info), 1);
    }
  }
  static std::vector<std::string> Names(QTreeWidget* tree) {
    std::vector<std::string> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      out.push_back(tree->topLevelItem(i)->text(1).toStdString());
    return out;
  }
  // Makes the first row of that name both current and selected, as a user's click would. A missing
  // name fails the test without ending it.
  static void Pick(QTreeWidget* tree, const std::string& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(1).toStdString() == name) {
        tree->setCurrentItem(tree->topLevelItem(i));
        tree->topLevelItem(i)->setSelected(true);
        return;
      }
    }
    ADD_FAILURE() << "no row " << name;
  }
  // Goes through the focused widget as a user would: Return must reach the search box, because
  // with the focus on Cancel it would close the dialog.
  static void Search(KEL_CommandSelectDlg* dialog, const char* text) {
    QLineEdit* box = dialog->GetSearchBox();
    box->setFocus();
    box->clear();
    box->insert(QString::fromUtf8(text));  // as typed (key clicks know only ASCII)
    QTest::keyClick(Focused(dialog), Qt::Key_Return);
  }

  KEL_QuorUserData user_{nullptr};
};

TEST_F(CommandPicker, ListsEveryCommandButMonitorsInStoredOrder) {
  KEL_CommandSelectDlg dialog(nullptr, &user_);
  EXPECT_EQ(dialog.windowTitle(), "User-Defined Commands");
  QTreeWidget* tree = dialog.GetTree();
  EXPECT_EQ(tree->topLevelItemCount(), 0);  // until FillDialog
  ASSERT_EQ(dialog.FillDialog(), 1);
  std::vector<std::string> expected;
  // The expected list comes from the table itself, so a command added there is covered without a
  // second list of names.
  for (const Stored& stored : kCommands)
    if (stored.type != 10) expected.push_back(stored.name);
  EXPECT_EQ(Names(tree), expected);
  // One text per row, not per type: rows 0 to 9 are types 0 to 9, row 10 is the umlaut name with
  // the copy type 6, and row 11 is type 42.
  const char* descriptions[] = {
      "File Search Command",         "File Organizing Command",      "File Classification Command",
      "Disk Space Analysis Command", "Duplicate Files Search Command", "Hash Generation Command",
      "File Copy Command",           "File Move Command",            "File Delete Command",
      "File Synchronization Command", "File Copy Command",           "Invalid Command Type"};
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    EXPECT_EQ(tree->topLevelItem(i)->text(2).toStdString(), descriptions[i]) << i;
    EXPECT_FALSE(tree->topLevelItem(i)->icon(0).isNull()) << i;
  }
  // The unknown type shows the errors image.
  EXPECT_EQ(tree->topLevelItem(11)->icon(0).pixmap(16).toImage(),
            QIcon(":/images/quor_errors_16px.png").pixmap(16).toImage());
  // The store is read, not changed.
  EXPECT_EQ(user_.GetCommandList()->GetCount(), sizeof(kCommands) / sizeof(kCommands[0]));
}

TEST_F(CommandPicker, SearchMatchesBytesCaseSensitivelyOnlyOnSearchOrReturn) {
  KEL_CommandSelectDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  struct Case {
    const char* text;
    std::vector<std::string> rows;
  };
  // The match is a case-sensitive substring: "report" misses "Copy Reports" by its capital and the
  // monitor by its type, and "mo" finds nothing although "Mo" does.
  const Case cases[] = {
      {"report", {"Find reports", "Broken reports"}},  // not the monitor, not "Reports"
      {"Report", {"Copy Reports"}},
      {"Mo", {"Move old logs"}},  // the monitor holds it too
      {"mo", {}},
      {"\xC3\xB6\xC3\x9F", {kUmlauts}},  // "öß" inside the name
      {"ps", {"Hash backups"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    // Each search filters the full list, not the last result: "mo" leaves no rows, and the next
    // text still finds its command.
    Search(&dialog, c.text);
    EXPECT_EQ(Names(dialog.GetTree()), c.rows) << c.text;
  }
  // The Search button applies the box as well; typing alone does not.
  dialog.GetSearchBox()->setText("Hash");
  // The last case, "zzz", left the tree empty. That it is still empty shows that the text alone
  // has not been applied.
  EXPECT_EQ(Names(dialog.GetTree()), std::vector<std::string>{});
  dialog.GetSearchButton()->click();
  EXPECT_EQ(Names(dialog.GetTree()), std::vector<std::string>{"Hash backups"});
  // Clear empties the box and lists every command but the monitor again.
  dialog.GetClearButton()->click();
  EXPECT_TRUE(dialog.GetSearchBox()->text().isEmpty());
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 12);
  // An emptied box searched again lists everything.
  Search(&dialog, "Hash");
  Search(&dialog, "");
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 12);
  EXPECT_TRUE(dialog.isVisible()) << "Return in the search box only searches";
}

TEST_F(CommandPicker, ChoicesAndGetData) {
  struct Case {
    const char* name;
    unsigned long type;
    int how;  // 0 double click, 1 Select, 2 Return on the list
  };
  const Case cases[] = {
      {kUmlauts, 6, 0}, {"Broken reports", 42, 1}, {"Sync laptop", 9, 2}, {"Find reports", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_CommandSelectDlg dialog(nullptr, &user_);
    ASSERT_EQ(dialog.FillDialog(), 1);
    // 77 and "untouched" are marks: had GetData written anything before a choice was made, they
    // would be gone.
    unsigned long type = 77;
    char name[256] = "untouched";
    EXPECT_EQ(dialog.GetData(&type, name, sizeof(name)), 0);  // no choice yet
    EXPECT_EQ(type, 77u);
    EXPECT_STREQ(name, "untouched");
    dialog.show();
    QTreeWidget* tree = dialog.GetTree();
    Pick(tree, c.name);
    if (c.how == 0) {
      const QRect rect = tree->visualItemRect(tree->currentItem());
      // A real double click begins with a plain click, so both are sent. They go to the viewport
      // because the item's rectangle is in viewport coordinates.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    } else if (c.how == 1) {
      dialog.GetSelectButton()->click();
    } else {
      tree->setFocus();
      // On the list Return chooses the current row; the same key cancels when Cancel has the focus
      // and only searches in the search box.
      QTest::keyClick(Focused(&dialog), Qt::Key_Return);
    }
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(dialog.GetData(&type, name, sizeof(name)), 1);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(name), c.name);  // the stored bytes
    // None of the four names fits into 8 bytes; the shortest, "Sync laptop", has 11 characters.
    // The call then returns 0 and empties the buffer instead of cutting the name, and the "x"
    // makes that visible.
    char small[8] = "x";
    EXPECT_EQ(dialog.GetData(&type, small, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
  }
}

TEST_F(CommandPicker, SelectWithoutRowAsksAndCancelChoosesNothing) {
  PromptScript prompts;
  KEL_CommandSelectDlg dialog(nullptr, &user_);
  ASSERT_EQ(dialog.FillDialog(), 1);
  dialog.show();
  // The buttons take no focus; Cancel holds the first one.
  for (QWidget* button : std::initializer_list<QWidget*>{
           dialog.GetSearchButton(), dialog.GetClearButton(), dialog.GetSelectButton(),
           dialog.GetCancelButton()}) {
    // This policy keeps Tab and clicks from moving the focus to a button; a direct setFocus still
    // works, and that is how Cancel can hold it.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(Focused(&dialog), dialog.GetCancelButton());
  Search(&dialog, "nothing matches");
  // The search left no rows, so nothing can be selected. Select then asks and keeps the dialog
  // open.
  dialog.GetSelectButton()->click();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "Select a command");
  EXPECT_TRUE(dialog.isVisible());
  // A double click with nothing selected does nothing.
  dialog.ItemClicked(nullptr, 1);
  EXPECT_TRUE(dialog.isVisible());
  // Return with the first focus presses Cancel.
  dialog.GetCancelButton()->setFocus();
  QTest::keyClick(Focused(&dialog), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  unsigned long type = 0;
  char name[256] = "";
  EXPECT_EQ(dialog.GetData(&type, name, sizeof(name)), 0);
}

// A store with only a monitor must behave like an empty one: no rows, Select asks, Escape cancels
// and GetData has nothing to give.
TEST_F(CommandPicker, EmptyOrMonitorOnlyStoreGivesEmptyListAndEscapeCancels) {
  KEL_QuorUserData monitors{nullptr};
  auto* info = new KEL_CommandInfo();
  info->SetId(1);
  info->SetName("Watch home");
  info->SetType(10);
  ASSERT_EQ(monitors.GetCommandList()->AddCommandInfo(info), 1);
  KEL_QuorUserData empty{nullptr};
  for (KEL_QuorConfigUser* user : {&monitors, &empty}) {
    // A new script for each store, so the count starts from 0 both times.
    PromptScript prompts;
    KEL_CommandSelectDlg dialog(nullptr, user);
    ASSERT_EQ(dialog.FillDialog(), 1);
    EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 0);
    dialog.show();
    dialog.GetSelectButton()->click();
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(Focused(&dialog), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    unsigned long type = 0;
    char name[256] = "";
    EXPECT_EQ(dialog.GetData(&type, name, sizeof(name)), 0);
  }
}

}  // namespace
