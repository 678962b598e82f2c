// The disk-space condition editor and the actions preview with a scripted
// user: defaults of a new action, validation order, what goes back into the
// action, the choosers (a chosen program stays one word for the shell), and
// the preview's ticks, counts and texts by every way a box changes.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/diskspace/KEL_SizeActionDlg.h"
#include "gui/diskspace/KEL_SizeActionsPreviewDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/process/KEL_Process.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/LocalMail.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_size_action_dlgs {

using qrxtest::PromptScript;

// Types `text` (any characters) into `widget` as one key.
void TypeText(QWidget* widget, const QString& text) {
  // The whole string travels with a single key event of no particular key, so the edit receives it
  // as one insertion.
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

// A dialog over a new action, filled and ready for input. The member order matters: dialog takes
// context and action, so both are built before it and destroyed after it. The e-mail switch is set
// in the constructor body ahead of FillDialog.
struct Editor {
  explicit Editor(int email = 1) {
    user.SetEnableEmail(email);
    dialog.FillDialog();
  }
  KEL_AppContext context;
  KEL_QuorUserData& user = *context.GetConfigUser();
  KEL_SizeAction action;
  KEL_SizeActionDlg dialog{nullptr, context, &action};
};

// Pins what a user sees for an action nobody has set: the notification for each input directory
// above 1000 MBytes, with the folder fields and the value chooser disabled.
TEST(SizeActionEditor, NewActionShowsTheDefaults) {
  Editor e;
  KEL_SizeActionDlg& d = e.dialog;
  EXPECT_EQ(d.windowTitle(), "Disk Space Analysis Action");
  EXPECT_EQ(d.GetStatusLabel()->text(), "Select a Condition and an Action To Execute");
  EXPECT_EQ(d.GetModeCombo()->currentText(), "Each Input Directory");
  EXPECT_FALSE(d.GetDirEdit()->isEnabled());
  EXPECT_FALSE(d.GetDirBrowse()->isEnabled());
  EXPECT_EQ(d.GetTypeCombo()->currentText(), "Having More Than");
  EXPECT_EQ(d.GetValueSpin()->value(), 1000);
  EXPECT_EQ(d.GetValueSpin()->maximum(), 2147483647);
  EXPECT_EQ(d.GetUnitsCombo()->currentText(), "MBytes Of Data");
  EXPECT_EQ(d.GetActionCombo()->currentText(), "Send HTML Notification To");
  EXPECT_FALSE(d.GetValueBrowse()->isEnabled());
  // The counts guard the index-based tests below, which choose entries by position: three modes,
  // three comparisons, eight units and seven actions.
  EXPECT_EQ(d.GetModeCombo()->count(), 3);
  EXPECT_EQ(d.GetTypeCombo()->count(), 3);
  EXPECT_EQ(d.GetUnitsCombo()->count(), 8);
  EXPECT_EQ(d.GetActionCombo()->count(), 7);
  EXPECT_EQ(qrxtest::Focused(&d), d.GetOkButton());
  EXPECT_GE(d.minimumWidth(), 460);
  EXPECT_GE(d.minimumHeight(), 248);
}

// Takes a stored action through the dialog in both directions. It is filled from the action, then
// each field is changed and UpdateAction must bring all of them back.
TEST(SizeActionEditor, StoredActionShownAndEveryFieldWrittenBack) {
  KEL_AppContext context;
  KEL_SizeAction action;
  action.SetCondMode(KEL_SIZE_MODE_DIRECTORY);
  // The path is UTF-8 bytes in the action and characters in the edit, so the comparison below
  // converts it with fromUtf8.
  action.SetCondDir("/data/d\xC3\xA9j\xC3\xA0");
  action.SetCondType(KEL_SIZE_COND_EQ);
  action.SetCondValue(7);
  action.SetCondUnits(KEL_SIZE_UNITS_PSPACE);
  action.SetActionType(KEL_SIZE_ACTION_REPORT_CSV);
  action.SetActionValue("/reports");
  KEL_SizeActionDlg d(nullptr, context, &action);
  d.FillDialog();
  // Filling keeps the stored value although the type was set.
  EXPECT_EQ(d.GetActionCombo()->currentIndex(), 6);
  EXPECT_EQ(d.GetValueEdit()->text(), "/reports");
  EXPECT_EQ(d.GetDirEdit()->text(), QString::fromUtf8("/data/d\xC3\xA9j\xC3\xA0"));
  EXPECT_TRUE(d.GetDirEdit()->isEnabled());
  EXPECT_TRUE(d.GetValueBrowse()->isEnabled());
  EXPECT_EQ(d.GetValueSpin()->value(), 7);
  // KEL_SIZE_UNITS_PSPACE is the last of the eight units.
  EXPECT_EQ(d.GetUnitsCombo()->currentIndex(), 7);

  // Enable states by mode and type.
  const struct {
    // Mode 0 works on each input directory and needs no folder; modes 1 and 2 name one, so the
    // edit and its button become enabled.
    int mode;
    bool dir;
  } modes[] = {{0, false}, {1, true}, {2, true}};
  for (const auto& m : modes) {
    d.GetModeCombo()->setCurrentIndex(m.mode);
    EXPECT_EQ(d.GetDirEdit()->isEnabled(), m.dir) << m.mode;
    EXPECT_EQ(d.GetDirBrowse()->isEnabled(), m.dir) << m.mode;
    // The folder's text stays either way.
    EXPECT_FALSE(d.GetDirEdit()->text().isEmpty());
  }
  for (int type = 0; type < 7; ++type) {
    // A type change by the user clears the value.
    d.GetValueEdit()->setText("something");
    // The combo must really change its index for the value to be cleared, so the loop first goes
    // to a neighbour. For type 3 the index runs 2, 4, 3; for type 6 it runs 5, 0, 6, because there
    // is no index 7.
    d.GetActionCombo()->setCurrentIndex(type == 6 ? 0 : type + 1);
    EXPECT_TRUE(d.GetValueEdit()->text().isEmpty()) << type;
    d.GetActionCombo()->setCurrentIndex(type);
    // Types 0 and 1 are notifications with a typed address; from type 2 on, the value can be
    // picked as a command, a program or a folder.
    EXPECT_EQ(d.GetValueBrowse()->isEnabled(), type >= 2) << type;
  }

  // Disabled edits go back too.
  d.GetModeCombo()->setCurrentIndex(0);
  d.GetTypeCombo()->setCurrentIndex(1);
  // The spin box's maximum, which must arrive in the action as 2147483647 without being cut.
  d.GetValueSpin()->setValue(2147483647);
  d.GetUnitsCombo()->setCurrentIndex(0);
  d.GetActionCombo()->setCurrentIndex(3);
  // Set after the action type, because changing the type would clear it.
  d.GetValueEdit()->setText("'/opt/my tools/run'");
  // Mode 0 has disabled the folder edit, yet its text is stored too, so going back to another mode
  // later finds the folder again.
  EXPECT_EQ(d.UpdateAction(), 1);
  EXPECT_EQ(action.GetCondMode(), KEL_SIZE_MODE_EACH_INPUT);
  EXPECT_STREQ(action.GetCondDir(), "/data/d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(action.GetCondType(), KEL_SIZE_COND_LT);
  EXPECT_EQ(action.GetCondValue(), 2147483647u);
  EXPECT_EQ(action.GetCondUnits(), KEL_SIZE_UNITS_FILES);
  EXPECT_EQ(action.GetActionType(), KEL_SIZE_ACTION_CUSTOM_CMD);
  EXPECT_STREQ(action.GetActionValue(), "'/opt/my tools/run'");
}

// Each row fills a new dialog and presses OK. The checks run in a fixed order, folder, then value,
// then e-mail switch, so a row with several faults shows just the first: mode 2 with no folder, no
// address and e-mail off reports the folder.
TEST(SizeActionEditor, AcceptChecksInOrderAndNeverWritesTheAction) {
  const struct {
    int mode;
    const char* dir;
    int type;
    const char* value;
    int email;
    const char* message;  // none: accepted
  } cases[] = {
      {2, "", 0, "", 0, "Condition directory is missing."},
      {1, "", 6, "/out", 1, "Condition directory is missing."},
      {0, "", 0, "", 0, "Notification E-Mail address is missing."},
      {0, "", 1, "", 1, "Notification E-Mail address is missing."},
      {0, "", 0, "a@b.test", 0, "E-Mail Notifications are disabled."},
      {2, "/d", 1, "a@b.test", 0, "E-Mail Notifications are disabled."},
      {0, "", 2, "", 0, "User-Defined command name is missing."},
      {0, "", 3, "", 0, "Custom command name is missing."},
      // A folder is not needed for each input folder; a report may go to
      // the user's folder; commands need e-mail never.
      {0, "", 0, "a@b.test", 1, nullptr},
      {0, "", 4, "", 0, nullptr},
      {1, "/d", 5, "", 0, nullptr},
      {2, "/d", 6, "", 0, nullptr},
      {0, "", 2, "Nightly", 0, nullptr},
      {0, "", 3, "/bin/true", 0, nullptr},
  };
  for (const auto& c : cases) {
    // A new editor for each row, so no result, text or e-mail setting carries over from the row
    // before.
    Editor e(c.email);
    KEL_SizeActionDlg& d = e.dialog;
    d.GetModeCombo()->setCurrentIndex(c.mode);
    d.GetDirEdit()->setText(c.dir);
    // The type comes before the value, since a type change clears the value edit.
    d.GetActionCombo()->setCurrentIndex(c.type);
    d.GetValueEdit()->setText(c.value);
    qrxtest::Focused(&d);
    PromptScript script;
    // Return presses OK, which has focus.
    QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Return);
    if (c.message) {
      ASSERT_EQ(script.count(), 1u) << c.message;
      EXPECT_EQ(script.requests()[0].text, c.message);
      EXPECT_EQ(script.requests()[0].title, "Message");
      EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Information);
      // A refused dialog stays open, so the user can go on with what was typed.
      EXPECT_TRUE(d.isVisible()) << c.message;
    } else {
      EXPECT_EQ(script.count(), 0u) << c.type;
      EXPECT_EQ(d.result(), QDialog::Accepted) << c.type;
    }
    // Only UpdateAction writes.
    EXPECT_EQ(e.action.GetActionType(), KEL_SIZE_ACTION_EMAIL_HTML);
    // Accepting leaves the action at its defaults as well; the caller has to call UpdateAction
    // after the dialog was accepted.
    EXPECT_STREQ(e.action.GetActionValue(), "");
  }

  // The five messages one after the other as the user mends each fault.
  Editor e(0);
  KEL_SizeActionDlg& d = e.dialog;
  PromptScript script;
  // Starts with every fault at once: a mode that needs a folder but has none, no address, and
  // e-mail switched off. Each step below removes one and uncovers the next.
  d.GetModeCombo()->setCurrentIndex(1);
  d.GetOkButton()->click();
  d.GetDirEdit()->setText("/data");
  d.GetOkButton()->click();
  d.GetValueEdit()->setText("ops@example.test");
  d.GetOkButton()->click();
  d.GetActionCombo()->setCurrentIndex(2);
  d.GetOkButton()->click();
  d.GetActionCombo()->setCurrentIndex(3);
  d.GetOkButton()->click();
  ASSERT_EQ(script.count(), 5u);
  const char* order[] = {"Condition directory is missing.", "Notification E-Mail address is missing.",
                         "E-Mail Notifications are disabled.", "User-Defined command name is missing.",
                         "Custom command name is missing."};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(script.requests()[i].text, order[i]) << i;
  // Escape cancels and the action stays as it was.
  QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Escape);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  // The mode was set to 1 in the dialog, but the action still holds the mode for each input
  // directory.
  EXPECT_EQ(e.action.GetCondMode(), KEL_SIZE_MODE_EACH_INPUT);
}

// The two edits are limited in different measures: the folder by its UTF-8 bytes, the value by its
// characters.
TEST(SizeActionEditor, FolderEditHoldsAPathsBytesValueEditItsCharacters) {
  Editor e;
  KEL_SizeActionDlg& d = e.dialog;
  d.GetModeCombo()->setCurrentIndex(2);
  QLineEdit* dir = d.GetDirEdit();
  // 2047 two-byte letters (4094 bytes) fit; one more two-byte letter does
  // not, a one-byte letter does, and then nothing more.
  dir->setText(QString(2047, QChar(0xE9)));
  qrxtest::Focused(&d);
  dir->setFocus();
  dir->end(false);
  // A two-byte letter would make 4096 bytes, one more than the limit of 4095, so it is refused
  // whole and the text stays at 4094.
  TypeText(qrxtest::Focused(&d), QString(QChar(0xE9)));
  EXPECT_EQ(dir->text().toUtf8().size(), 4094);
  // The "x" fills the last byte, 4095, and the "y" no longer fits.
  QTest::keyClicks(qrxtest::Focused(&d), "xy");
  EXPECT_EQ(dir->text().toUtf8().size(), 4095);
  d.UpdateAction();
  // What the edit accepts also reaches the action complete, with no byte lost on the way.
  EXPECT_EQ(std::string(e.action.GetCondDir()).size(), 4095u);

  QLineEdit* value = d.GetValueEdit();
  value->setFocus();
  // Of 300 typed characters the first 256 stay.
  QTest::keyClicks(qrxtest::Focused(&d), QString(300, 'v'));
  EXPECT_EQ(value->text().size(), 256);
}

// Gives the chooser tests an editor with e-mail on, a short name for its dialog and a temporary
// folder for the paths they choose.
class SizeActionChoosers : public ::testing::Test {
 protected:
  Editor e;
  KEL_SizeActionDlg& d = e.dialog;
  qrxtest::TempDir dir;
};

// Checks that folders from the chooser are stored in their plain form, and that a cancelled
// chooser leaves the edit alone.
TEST_F(SizeActionChoosers, FoldersAreNormalisedAndCancelChangesNothing) {
  PromptScript script;
  d.GetModeCombo()->setCurrentIndex(1);
  // The answer must be queued before the click, because the chooser asks for it during the click.
  // Nothing here creates "a", so ".." is resolved in the text of the path, and the closing slash
  // goes too.
  script.ChoosePath(dir.path() + "/a/../");
  d.GetDirBrowse()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[0].title, "Select Directory");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  EXPECT_EQ(d.GetDirEdit()->text().toStdString(), dir.path());
  // No answer is queued this time, which the script treats as a cancelled chooser.
  d.GetDirBrowse()->click();  // cancelled
  EXPECT_EQ(d.GetDirEdit()->text().toStdString(), dir.path());

  // Types 4 to 6 are the reports. Setting the type empties the edit, so each round checks a
  // freshly chosen folder, with "//out/" reduced to "/out".
  for (int type = 4; type <= 6; ++type) {
    d.GetActionCombo()->setCurrentIndex(type);
    script.ChoosePath(dir.path() + "//out/");
    d.GetValueBrowse()->click();
    EXPECT_EQ(script.requests().back().title, "Select Destination Directory");
    EXPECT_EQ(d.GetValueEdit()->text().toStdString(), dir.path() + "/out") << type;
  }
  // Notifications have no chooser, even when the slot is called.
  d.GetActionCombo()->setCurrentIndex(0);
  const size_t asked = script.count();
  // Called directly because the button is disabled for this type; the unchanged prompt count shows
  // that the slot itself does nothing either.
  d.BrowseActionValue();
  EXPECT_EQ(script.count(), asked);
}

// Follows a chosen program from the quoting through the edit and the action to a real process, and
// then tries a path too long for the value.
TEST_F(SizeActionChoosers, ChosenProgramStaysOneWordForTheShell) {
  // Paths of plain characters stay as they are; a blank or a shell character puts the whole path
  // into single quotes. A quote inside ends the quoted part, is written as \' and opens a new one,
  // so it's becomes 'it'\''s'.
  const struct {
    const char* path;
    const char* shown;
  } words[] = {
      {"/usr/bin/tool", "/usr/bin/tool"},
      {"/opt/x-1.2/run_me+", "/opt/x-1.2/run_me+"},
      {"/opt/my tools/run", "'/opt/my tools/run'"},
      {"/opt/it's/run", "'/opt/it'\\''s/run'"},
      {"/opt/$(touch x)/run", "'/opt/$(touch x)/run'"},
      {"/opt/a;b/`c`", "'/opt/a;b/`c`'"},
  };
  for (const auto& w : words) EXPECT_EQ(KEL_ShellQuoteWord(w.path), w.shown) << w.path;

  // A real program whose folder holds a blank, quotes and a command
  // substitution: chosen, it runs as itself with the folder as its one
  // argument, and nothing in its name is run.
  const std::string folder = dir.path() + "/my \"tools\" $(touch x) 'q'";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string program = folder + "/record";
  const std::string log = dir.path() + "/log";
  // The script writes the number of its arguments and then each argument, with "|" after each, so
  // a path split at its blank would show as a count above 1.
  dir.WriteFile("my \"tools\" $(touch x) 'q'/record",
                "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log + "'\n");
  // The file is run by its own path, so it needs the execute bit.
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  PromptScript script;
  d.GetActionCombo()->setCurrentIndex(3);
  script.ChoosePath(program);
  d.GetValueBrowse()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::OpenFile);
  EXPECT_EQ(script.requests()[0].title, "Select Command To Execute");
  // Any file may be a program: no filter.
  EXPECT_TRUE(script.requests()[0].filter.isEmpty());
  d.UpdateAction();
  const std::string hit = dir.path() + "/hit $(touch y)";
  // The working directory is the temporary folder, so a "touch x" or "touch y" run by mistake
  // would leave its file there, where the two access checks look for it.
  KEL_Process run(KEL_ShellCommandArgv(e.action.GetActionValue(), {hit}), dir.path().c_str());
  ASSERT_EQ(run.IsValid(), 1);
  // The log can be read only once the program has ended.
  run.Wait(KEL_PROCESS_WAIT_END, 10000);
  // One argument, the hit's folder, with its blank and its "$(touch y)" unchanged.
  EXPECT_EQ(qrxtest::ReadFile(log), "1|" + hit + "|");
  EXPECT_NE(::access((dir.path() + "/x").c_str(), F_OK), 0);
  EXPECT_NE(::access((dir.path() + "/y").c_str(), F_OK), 0);

  // A path the value cannot hold whole is refused, not cut.
  const std::string longName = "/" + std::string(300, 'p');
  // The path has 301 characters and the value holds 256. Cut short it would name another program,
  // so the dialog shows a message and keeps the old text.
  script.ChoosePath(longName);
  d.GetValueBrowse()->click();
  // One chooser from before, then the second chooser and the message that refuses its path.
  ASSERT_EQ(script.count(), 3u);
  EXPECT_EQ(script.requests()[2].kind, KEL_GuiPrompt::Information);
  // The action still holds the program stored by UpdateAction above, and the edit must show the
  // same.
  EXPECT_EQ(d.GetValueEdit()->text().toStdString(), std::string(e.action.GetActionValue()));
}

// For user-defined commands the browse button opens the command picker instead of a file chooser,
// and the command's name becomes the value.
TEST_F(SizeActionChoosers, UserCommandComesFromThePicker) {
  auto* info = new KEL_CommandInfo();
  info->SetId(0);
  info->SetName("Nightly Cleanup");
  info->SetType(2);
  ASSERT_EQ(e.user.GetCommandList()->AddCommandInfo(info), 1);
  d.GetActionCombo()->setCurrentIndex(2);
  // Set before the click, which does not return until the picker is closed. The cast also checks
  // that the dialog opened is the picker and no other.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* picker = dynamic_cast<KEL_CommandSelectDlg*>(dialog);
    ASSERT_NE(picker, nullptr);
    QTreeWidget* tree = picker->GetTree();
    ASSERT_GE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    picker->Accept();
  });
  d.GetValueBrowse()->click();
  EXPECT_EQ(d.GetValueEdit()->text(), "Nightly Cleanup");
  // Cancelled: the name stays.
  qrxtest::AnswerNextModal([](QDialog* dialog) { dialog->reject(); });
  d.GetValueBrowse()->click();
  EXPECT_EQ(d.GetValueEdit()->text(), "Nightly Cleanup");
}

// --- preview -----------------------------------------------------------------

// A report with `statuses.size()` results on folders /data/0, /data/1 ...
struct PreviewRig {
  // Builds one report action per status and hands each result to the report. The plain pointers
  // are kept in results as well, so a test can read what the dialog wrote without asking the
  // dialog.
  explicit PreviewRig(std::vector<uint32_t> statuses) {
    for (size_t i = 0; i < statuses.size(); ++i) {
      auto* result = new KEL_SizeActionResult;
      KEL_SizeAction action;
      action.SetActionType(KEL_SIZE_ACTION_REPORT_CSV);
      action.SetActionValue("/out");
      result->SetActionData(&action);
      result->SetDirName(("/data/" + std::to_string(i)).c_str());
      // A status of 1 makes the row ticked, 0 leaves it unticked.
      result->SetProcessStatus(statuses[i]);
      EXPECT_EQ(report.AddActionResult(result), 1);
      results.push_back(result);
    }
  }
  std::vector<uint32_t> Statuses() const {
    std::vector<uint32_t> out;
    for (const KEL_SizeActionResult* r : results) out.push_back(r->GetProcessStatus());
    return out;
  }
  // Declared ahead of report, which takes its address when it is built.
  KEL_QuorUserData user{nullptr};
  KEL_SizeReport report{nullptr, &user};
  std::vector<KEL_SizeActionResult*> results;
};

// What the dialog shows: the status text and kind, "Execute", the ticks.
void ExpectShown(KEL_SizeActionsPreviewDlg& d, const std::vector<uint32_t>& statuses) {
  // Counted here from the expected statuses, so the dialog's own count, button and text are
  // measured against something independent of it.
  uint32_t count = 0;
  QTreeWidget* list = d.GetActionList();
  ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(statuses.size()));
  for (size_t i = 0; i < statuses.size(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(i));
    EXPECT_EQ(item->checkState(0) == Qt::Checked, statuses[i] == 1) << i;
    // The tick and the status in the result must agree; a box that changes without writing its
    // status would fail here.
    EXPECT_EQ(KEL_SizeActionsPreviewDlg::ResultOf(item)->GetProcessStatus(), statuses[i]) << i;
    count += statuses[i] == 1;
  }
  EXPECT_EQ(d.GetCheckedCount(), count);
  EXPECT_EQ(d.GetExecuteButton()->isEnabled(), count != 0);
  // The text has its own wording for none and for one. With {1, 0, 1} the count is 2 and the label
  // reads "2 - Actions Selected For Execution".
  const QString text = count == 0   ? QString("No Actions Selected For Execution")
                       : count == 1 ? QString("1 - Action Selected For Execution")
                                    : QString("%1 - Actions Selected For Execution").arg(count);
  EXPECT_EQ(d.GetStatusLabel()->text(), text);
  EXPECT_EQ(d.GetStatusLabel()->styleSheet(),
            KEL_QuorStatusLabel::BuildStyleSheet(count ? KEL_STATUS_PROGRESS : KEL_STATUS_INFO, 13, 1));
}

TEST(SizeActionsPreview, RowsShowTheResultsAndTheirTicks) {
  // Covers an empty report, where the list has no rows and "Execute" stays disabled, then none,
  // one and two ticks.
  const std::vector<std::vector<uint32_t>> fills = {{}, {0, 0}, {0, 1, 0}, {1, 0, 1}};
  for (const auto& statuses : fills) {
    PreviewRig rig(statuses);
    KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
    EXPECT_EQ(d.FillDialog(), 1);
    ExpectShown(d, statuses);
    for (size_t i = 0; i < statuses.size(); ++i) {
      QTreeWidgetItem* item = d.GetActionList()->topLevelItem(static_cast<int>(i));
      char description[256];
      rig.results[i]->BuildDescription(description, sizeof description);
      EXPECT_EQ(item->text(1).toStdString(), description);
      // Each row leads back to the very object in the report, not to a copy, which is why ticks
      // can change the report directly.
      EXPECT_EQ(KEL_SizeActionsPreviewDlg::ResultOf(item), rig.results[i]);
    }
  }
  PreviewRig rig({1});
  KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
  d.FillDialog();
  EXPECT_EQ(d.windowTitle(), "Storage Analysis Actions Preview");
  EXPECT_EQ(d.GetActionList()->headerItem()->text(1), "Description");
  // Close has the focus at the start, so a Return pressed too soon runs nothing.
  EXPECT_EQ(qrxtest::Focused(&d), d.GetCloseButton());
  EXPECT_GE(d.minimumWidth(), 486);
  EXPECT_GE(d.minimumHeight(), 240);
}

// Clicks the check box of a row. The event goes to the viewport, 12 pixels into column 0 and at
// the row's middle height, so it meets the box and not the text.
void ClickBox(QTreeWidget* list, int row) {
  const QRect rect = list->visualItemRect(list->topLevelItem(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(list->columnViewportPosition(0) + 12, rect.center().y()));
}

// Changes the ticks by mouse, space key, double click, context menu and select menu, and after
// each compares the results with the expected statuses. The steps build on each other, starting
// from {1, 0, 1, 0}.
TEST(SizeActionsPreview, ClickSpaceDoubleClickAndCommandsTickAlike) {
  PreviewRig rig({1, 0, 1, 0});
  KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
  d.FillDialog();
  qrxtest::Focused(&d);
  QTreeWidget* list = d.GetActionList();

  ClickBox(list, 0);
  // ExpectShown given the rig's own statuses checks that dialog and results agree; the line after
  // it checks that the values are the right ones.
  ExpectShown(d, rig.Statuses());
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1, 0}));
  // A click on the text changes nothing.
  const QRect text = list->visualItemRect(list->topLevelItem(1));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(list->columnViewportPosition(1) + 30, text.center().y()));
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1, 0}));

  // Space on the current row: the same as a click.
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(3));
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1, 1}));
  ExpectShown(d, rig.Statuses());

  // A double click toggles the current highlighted row.
  list->setCurrentItem(list->topLevelItem(1));
  d.ActionDoubleClicked(list->topLevelItem(1), 1);
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 1, 1, 1}));
  d.ActionDoubleClicked(list->topLevelItem(1), 1);
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1, 1}));
  // Clearing the selection keeps the current row, so the call that follows shows that being
  // current is not enough: the row must be highlighted too.
  list->clearSelection();
  d.ActionDoubleClicked(list->topLevelItem(1), 1);
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1, 1}));

  // The context menu's commands act on the highlighted rows; no menu
  // without a highlighted current row.
  EXPECT_EQ(d.BuildContextMenu(), nullptr);
  // Makes row 0 current and highlighted; row 1 joins it, so the command has two rows to work on.
  list->setCurrentItem(list->topLevelItem(0));
  list->topLevelItem(1)->setSelected(true);
  // The caller owns the menu, and a null pointer means that there is nothing to show.
  std::unique_ptr<QMenu> menu(d.BuildContextMenu());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(KEL_PlainButtonText(menu->actions()[0]->text()), "Select Actions");
  EXPECT_EQ(KEL_PlainButtonText(menu->actions()[1]->text()), "Unselect Actions");
  menu->actions()[0]->trigger();
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{1, 1, 1, 1}));
  // The same menu is used after the selection has changed. Its commands look at the highlighted
  // rows when they are triggered, so only row 2 loses its tick.
  list->clearSelection();
  list->topLevelItem(2)->setSelected(true);
  menu->actions()[1]->trigger();
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{1, 1, 0, 1}));
  ExpectShown(d, rig.Statuses());

  // The select button's menu works on every row.
  QList<QAction*> all = d.GetSelectMenu()->actions();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(KEL_PlainButtonText(all[0]->text()), "Select All Actions");
  EXPECT_EQ(KEL_PlainButtonText(all[1]->text()), "Unselect All Actions");
  all[1]->trigger();
  ExpectShown(d, {0, 0, 0, 0});
  all[0]->trigger();
  ExpectShown(d, {1, 1, 1, 1});
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{1, 1, 1, 1}));
}

// Opens the preview four times over one report. The ticks are written to the results at once, so
// each dialog starts with what the one before left, whichever way it was closed.
TEST(SizeActionsPreview, CloseKeepsTicksExecuteAccepts) {
  PreviewRig rig({1, 1, 0});
  {
    KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
    d.FillDialog();
    d.UnselectAllActions();
    // Close ends the dialog as rejected, but that does not bring the cleared ticks back.
    QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Return);  // Close has focus
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 0}));
  {
    KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
    d.FillDialog();
    ExpectShown(d, {0, 0, 0});
    // Setting the state in code counts like a click: the result's status becomes 1, as the check
    // after the block shows.
    d.GetActionList()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    // Return outside the buttons closes: "Close" is the default.
    qrxtest::Focused(&d);
    d.GetActionList()->setFocus();
    QTest::keyClick(d.GetActionList(), Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
  }
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1}));
  {
    KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
    d.FillDialog();
    QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1}));
  KEL_SizeActionsPreviewDlg d(nullptr, &rig.report);
  d.FillDialog();
  ExpectShown(d, {0, 0, 1});
  qrxtest::Focused(&d);
  d.GetExecuteButton()->setFocus();
  QTest::keyClick(d.GetExecuteButton(), Qt::Key_Return);
  // The dialog itself just reports the acceptance and leaves the ticks at 1; running the actions
  // is the work of PreviewAndExecute.
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(rig.Statuses(), (std::vector<uint32_t>{0, 0, 1}));
}

// Starts nothing but user commands, which it records.
class RecordingManager : public KEL_QuorixManager {
 public:
  int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) override { return 0; }
  int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) override { return 0; }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  // Notes the command's name, the inputs mode and the folder as "Nightly|1|/data/big". A folder
  // list that is null or does not hold exactly one entry gives "?", which no expected text
  // matches. Returning 1 tells the caller that the command was started.
  int ExecuteUserCommand(const char* name, uint32_t inputsMode, const KEL_PathList* dirs,
                         const KEL_PathList*) override {
    calls.push_back(std::string(name) + "|" + std::to_string(inputsMode) + "|" + (dirs && dirs->size() == 1 ? (*dirs)[0] : "?"));
    return 1;
  }
  std::vector<std::string> calls;
};

// Adds one file of 2048 bytes to the given folder, with no owner or dates. A failed ASSERT ends
// just this helper and marks the test as failed.
void AddFile(KEL_SizeReport* report, const std::string& dir, const char* name) {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO info{};
  std::snprintf(info.path, sizeof info.path, "/");
  info.attributes = 0x10;
  task.SetDirInfo(&info);
  task.SetFileName(name);
  task.SetDirName(dir.c_str());
  task.SetSize(2048);
  ASSERT_EQ(report->AddFile(nullptr, &task), 1);
}

// Runs the whole path from results to effects: a real mail to a local server, a user command noted
// by the manager, a real program, and a report that is unticked and so must not appear. A second
// opening must then run nothing again.
TEST(SizeActionsPreview, ExecuteRunsEachTickedResultOnce) {
  qrxtest::TempDir certs, mails, dir;
  ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1"));
  // OpenSSL reads this variable for its trusted certificates, so it has to be set before the first
  // mail connection; it is removed at the end so later tests do not inherit it.
  setenv("SSL_CERT_FILE", (certs / "ca.pem").c_str(), 1);
  qrxtest::LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path(), certs.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  KEL_AppContext context;
  KEL_QuorUserData& user = *context.GetConfigUser();
  qrxtest::UseLocalMail(&user, server.port());

  // A folder whose name a shell would split and run parts of.
  const std::string odd = "/data/it's \"q\" $(touch x) b";
  KEL_SizeReport report(nullptr, &user);
  // One file in each of the two folders that the results below refer to.
  AddFile(&report, "/data/big", "a.bin");
  AddFile(&report, odd, "f");
  const std::string log = dir / "log";
  // The script appends to its log, so a second run would show up as more text than the one
  // expected entry.
  const std::string program = dir.WriteFile("record", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + log + "'\n");
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const std::string reports = dir / "reports";
  ASSERT_EQ(::mkdir(reports.c_str(), 0755), 0);
  // Each row becomes one result. The custom command goes through KEL_ShellQuoteWord, as a program
  // picked in the editor does.
  const struct {
    const char* folder;
    uint32_t type;
    std::string value;
  } rows[] = {
      {"/data/big", KEL_SIZE_ACTION_EMAIL_HTML, "admin@example.org"},
      {"/data/big", KEL_SIZE_ACTION_USER_CMD, "Nightly"},
      {odd.c_str(), KEL_SIZE_ACTION_CUSTOM_CMD, KEL_ShellQuoteWord(program)},
      {"/data/big", KEL_SIZE_ACTION_REPORT_CSV, reports},  // unticked in the preview
  };
  for (const auto& row : rows) {
    KEL_SizeAction action;
    action.SetActionType(row.type);
    action.SetActionValue(row.value.c_str());
    // No status is set here, and the preview still counts four ticks: a new result starts out
    // ticked.
    auto* result = new KEL_SizeActionResult;
    result->SetActionData(&action);
    result->SetDirName(row.folder);
    ASSERT_EQ(report.AddActionResult(result), 1);
  }

  RecordingManager manager;
  // PreviewAndExecute does not return while its dialog is open, so the answer is prepared first.
  // It unticks the report row and leaves three results to run.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* preview = dynamic_cast<KEL_SizeActionsPreviewDlg*>(dialog);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetCheckedCount(), 4u);
    preview->GetActionList()->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
    preview->GetExecuteButton()->click();
  });
  uint32_t started = 0;
  PromptScript prompts;
  EXPECT_EQ(KEL_SizeActionsPreviewDlg::PreviewAndExecute(nullptr, &manager, 0, context, &report, &started), 1);
  EXPECT_EQ(prompts.count(), 0u);
  // One is counted although three results were carried out: the mail, the user command and the
  // program.
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(manager.calls, std::vector<std::string>{"Nightly|1|/data/big"});
  // Read at once without waiting, so the program must have finished by the time PreviewAndExecute
  // returns. The folder arrives as a single argument despite its quotes and blanks.
  EXPECT_EQ(qrxtest::ReadFile(log), "1|" + odd + "|");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Had a shell run the folder's "$(touch x)", the file would lie in the current directory or in
  // the temporary folder, so both are checked.
  EXPECT_NE(::access((std::string(cwd) + "/x").c_str(), F_OK), 0);
  EXPECT_NE(::access((dir / "x").c_str(), F_OK), 0);
  const std::string mail = qrxtest::ReadFile(mails / "1.json");
  EXPECT_NE(mail.find("\"to\": [\"admin@example.org\"]"), std::string::npos) << mail;
  EXPECT_NE(mail.find("text/html"), std::string::npos) << mail;
  // There is no second mail, so the notification went out once.
  EXPECT_TRUE(qrxtest::ReadFile(mails / "2.json").empty());
  // The unticked report wrote no file into its folder.
  EXPECT_TRUE(qrxtest::ListDir(reports).empty());
  // Executing leaves all results at 0, the unticked one included, and this is what keeps a second
  // opening from running them again.
  for (auto* n = report.GetActionsResultList()->GetHead(); n; n = n->GetNext())
    EXPECT_EQ(n->GetItem()->GetProcessStatus(), 0u);

  // Opened again nothing is ticked; closed, nothing runs.
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* preview = dynamic_cast<KEL_SizeActionsPreviewDlg*>(dialog);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetCheckedCount(), 0u);
    EXPECT_FALSE(preview->GetExecuteButton()->isEnabled());
    preview->GetCloseButton()->click();
  });
  // Closing the preview returns 0, where the executed run returned 1, and neither the manager's
  // calls nor the log has grown.
  EXPECT_EQ(KEL_SizeActionsPreviewDlg::PreviewAndExecute(nullptr, &manager, 0, context, &report, &started), 0);
  EXPECT_EQ(manager.calls.size(), 1u);
  EXPECT_EQ(qrxtest::ReadFile(log), "1|" + odd + "|");
  unsetenv("SSL_CERT_FILE");
}

}  // namespace
