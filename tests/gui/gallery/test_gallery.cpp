// Writes a picture of each dialog into <build tree>/gallery for review.
// Later GUI areas add their dialogs here.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>

#include <memory>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_QuorLog.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_FilterWaitDlg.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_ProcessStatusObj.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/gui/foundation/FakeProgress.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Every dialog of the gallery gets the focus, Return and Escape checks.
[[maybe_unused]] const bool kDialogKeyChecks = (qrxtest::SetDialogKeyChecks(true), true);
using qrxtest::WaitUntil;

class Gallery : public ::testing::Test {
 protected:
  // A fixed local time keeps any clock reading in the pictures the same from run to run. TearDown
  // has to clear it, or later tests in this process would go on with the frozen clock.
  void SetUp() override { KEL_SetTestClockLocal(2026, 12, 14, 10, 15, 42); }
  void TearDown() override { KEL_ClearTestClock(); }
};

TEST_F(Gallery, StatusLabels) {
  QWidget sheet;
  auto* grid = new QVBoxLayout(&sheet);
  const char* texts[] = {"Neutral (0)", "Operation Successfully Completed (1)", "Kind 2 as 4",
                         "Please Wait, Operation Is Pending (3)", "Operation In Progress (4)",
                         "Operation Failed (5)", "Kind 6 as 4"};
  // The kind is also the index into texts, so the array needs an entry for each kind up to 6.
  // Adding a kind means changing both.
  for (unsigned long kind = 0; kind <= 6; ++kind) {
    auto* label = new KEL_QuorStatusLabel(&sheet, 13);
    label->setFixedHeight(40);
    label->SetStatusString(kind, texts[kind]);
    grid->addWidget(label);
  }
  // Seven labels of 40 pixels take 280, which leaves 40 of the 320 for the margins and the gaps
  // between them.
  sheet.resize(420, 320);
  EXPECT_TRUE(SaveToGallery(&sheet, "status_labels"));
}

TEST_F(Gallery, Images) {
  QWidget sheet;
  auto* grid = new QGridLayout(&sheet);
  // Without the subdirectories flag the iterator gives only the files directly under this resource
  // folder.
  QDirIterator images(":/images", QDir::Files);
  int row = 0;
  while (images.hasNext()) {
    const QString path = images.next();
    if (path.contains('@')) continue;  // the larger drawings show beside their image
    const QPixmap pixmap(path);
    auto* actual = new QLabel(&sheet);
    actual->setPixmap(pixmap);
    // The icon's own drawing at twice the size, as a dense screen shows it.
    auto* large = new QLabel(&sheet);
    // The icon is asked for double the size of the plain picture, so a 16 by 16 image is requested
    // at 32 by 32 and any larger drawing it has can be compared beside the small one.
    large->setPixmap(KEL_ImageIcon(path).pixmap(pixmap.size() * 2));
    grid->addWidget(actual, row, 0);
    grid->addWidget(large, row, 1);
    // \":/images/\" is nine characters long, so mid(9) leaves the bare file name:
    // \":/images/quor_floppy_disk_16px.png\" becomes \"quor_floppy_disk_16px.png\".
    grid->addWidget(new QLabel(path.mid(9), &sheet), row, 2);
    ++row;
  }
  // Only images that were placed in the grid are counted, so an empty or unlinked resource folder
  // fails here instead of giving a blank picture.
  EXPECT_GT(row, 0);
  EXPECT_TRUE(SaveToGallery(&sheet, "images"));
}

TEST_F(Gallery, ProgressDialogs) {
  // The fakes are declared before the dialogs that hold pointers to them, so they are destroyed
  // last. Keep that order when adding another pair.
  qrxtest::FakeProgress one(0, true), two(1);
  one.Set(KEL_STATE_RUNNING, 35, 0, "Exporting Report, Please Wait ...");
  two.Set(KEL_STATE_RUNNING, 60, 25, "Writing Page 3 of 12 ...");
  KEL_ProgressDlg single(nullptr, &one, 0);
  KEL_ProgressDlg staged(nullptr, &two, 0);
  ASSERT_EQ(single.StartProcess(), 1);
  ASSERT_EQ(staged.StartProcess(), 1);
  single.show();
  staged.show();
  // The dialog takes over the fake's values while the event loop runs, not at the call of Set, so
  // the picture has to wait until the bar has reached 35.
  ASSERT_TRUE(WaitUntil([&] {
    return single.findChild<KEL_ProgressBar*>()->value() == 35;
  }));
  EXPECT_TRUE(SaveToGallery(&single, "progress_dlg"));
  EXPECT_TRUE(SaveToGallery(&staged, "progress_dlg_stages"));
  one.Set(KEL_STATE_FAILED, 35, 0, "Cannot write file - /home/user/report.html");
  // The title turning to \"Error\" is the sign that the dialog has noticed the failed state.
  // Saving right after Set could still catch the running look.
  ASSERT_TRUE(WaitUntil([&] { return single.windowTitle() == "Error"; }));
  EXPECT_TRUE(SaveToGallery(&single, "progress_dlg_error"));
  // An import that found reports stored already says what it did.
  qrxtest::FakeProgress import(0, true);
  import.Set(KEL_STATE_COMPLETED, 100, 100,
             "Operation Completed: 10 stored, 20 skipped (already stored)");
  KEL_ProgressDlg imported(nullptr, &import, 0);
  ASSERT_EQ(imported.StartProcess(), 1);
  imported.show();
  ASSERT_TRUE(WaitUntil([&] { return imported.windowTitle() == "Ready"; }));
  EXPECT_TRUE(SaveToGallery(&imported, "progress_dlg_import_skipped"));
}

// An engine that claims to report progress and stays at 64, which gives the process dialog a known
// bar value to wait for and keeps its picture the same in each run.
class GalleryEngine : public qrxtest::TaskTestEngine {
 public:
  using TaskTestEngine::TaskTestEngine;
  int IsProgressReported() override { return 1; }
  uint32_t GetProgress() override { return 64; }
};

TEST_F(Gallery, ProcessDialog) {
  KEL_QuorConfigUser user(nullptr);
  GalleryEngine engine(&user);
  ASSERT_EQ(engine.StartProcess(), 1);
  // Logged before the dialog is built, so the run already has an error when the first picture is
  // taken.
  engine.AddLogError("/home/user/Documents/locked.odt");
  KEL_QuorixProcessDlg dialog(nullptr, &user, &engine, nullptr);
  dialog.GetStatusList()->Init(&engine);
  dialog.StartProcess();
  dialog.show();
  ASSERT_TRUE(WaitUntil([&] { return dialog.findChild<KEL_ProgressBar*>()->value() == 64; }));
  EXPECT_TRUE(SaveToGallery(&dialog, "process_dlg"));
  engine.Finish();
  // The check is only that the running title is gone, so it does not depend on which title the
  // dialog gives a run that ended with a logged error.
  ASSERT_TRUE(WaitUntil([&] { return dialog.windowTitle() != "Processing ..."; }));
  EXPECT_TRUE(SaveToGallery(&dialog, "process_dlg_ended"));

  KEL_ProcessLogDlg log(nullptr, engine.GetProcessLog());
  engine.GetProcessLog()->AddError(5, "/home/user/big.iso", "No space left on device");
  // This form takes an operation alone, without a path or a message, so the log view also has to
  // cope with an entry that lacks both. The object is handed over and not deleted here.
  engine.GetProcessLog()->AddError(new KEL_ProcessOp(7));
  // The two entries above were added after the log dialog was built, so the view is refreshed
  // before its picture is taken.
  log.UpdateLogView();
  EXPECT_TRUE(SaveToGallery(&log, "process_log_dlg"));
}

// Despite its name this worker never finishes: it stays running at 40, because a worker that left
// the running state would make the filter dialog accept and close before its picture.
class DoneWorker : public KEL_ProcessStatusObj {
 public:
  uint32_t GetProcessStatus() override { return KEL_STATE_RUNNING; }
  uint32_t GetProgress() override { return 40; }
};

TEST_F(Gallery, WaitDialogs) {
  // Declared ahead of the dialog that gets its address, so the event outlives it.
  KEL_Event cancel(1, 0);
  KEL_WaitDlg plain(nullptr, "Please Wait ...", 13, 0, nullptr);
  plain.SetStatusString(KEL_STATUS_PROGRESS, "Sending E-Mail Notification ...");
  EXPECT_TRUE(SaveToGallery(&plain, "wait_dlg"));
  KEL_WaitDlg full(nullptr, "Please Wait ...", 13, 1, &cancel);
  full.SetProgress(70);
  EXPECT_TRUE(SaveToGallery(&full, "wait_dlg_bar_cancel"));

  DoneWorker worker;
  KEL_FilterWaitDlg filter(nullptr, &worker);
  // The wait boxes above get their values by direct calls and can be saved at once. This one reads
  // the worker on its own ticks, so it has to be shown and given time until the bar stands at 40.
  filter.show();
  ASSERT_TRUE(WaitUntil([&] { return filter.findChild<KEL_ProgressBar*>()->value() == 40; }));
  EXPECT_TRUE(SaveToGallery(&filter, "filter_wait_dlg"));

  KEL_ViewLimitDlg limit(nullptr, 250000);
  EXPECT_TRUE(SaveToGallery(&limit, "view_limit_dlg"));
  KEL_ReportOptionsDlg options(nullptr);
  options.FillDialog(10, 500);
  EXPECT_TRUE(SaveToGallery(&options, "report_options_dlg"));
}

TEST_F(Gallery, MessageConsole) {
  KEL_QuorLog log(100, 0);
  log.AddReport(3, "Quorix: Started ...");
  log.AddReport(4, "Operation Completed With Errors");
  log.AddReport(5, "Cannot create debug report file - /home/user/errors.txt");
  log.AddReport(2, "Task 3: engine thread joined");
  KEL_QuorLogDlg dialog(nullptr, "Message Console", &log, 0);
  EXPECT_TRUE(SaveToGallery(&dialog, "message_console"));
  // The same dialog is saved a second time with the first entry of its combo box chosen, so both
  // pictures come from the same four log entries.
  dialog.findChild<QComboBox*>()->setCurrentIndex(0);
  EXPECT_TRUE(SaveToGallery(&dialog, "message_console_errors"));
}

// Saves every page of a tab dialog as <name>_<n>.
void SaveTabs(QDialog* dialog, QTabWidget* tabs, const std::string& name) {
  // A dialog without pages is saved once under the plain name, and the loop below then does
  // nothing. With three pages the names end in _0, _1 and _2.
  if (tabs->count() == 0) {
    EXPECT_TRUE(SaveToGallery(dialog, name));
  }
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    EXPECT_TRUE(SaveToGallery(dialog, name + "_" + std::to_string(i)));
  }
}

// Puts six entries into the list, one rule of each of five types and then an empty nested list, so
// that the rule pages have something of each to draw. The end position keeps them in the order of
// the loop.
void FillRules(KEL_QuorConfigUser* user, KEL_SearchRuleList* rules) {
  // The factory is gone when this function returns while the rules stay in the caller's list, so
  // they must not depend on it afterwards.
  KEL_SearchRuleFactory factory(user, 1);
  for (uint32_t type : {KEL_RULE_TYPE_EXTENSION, KEL_RULE_TYPE_SIZE, KEL_RULE_TYPE_MDATE,
                        KEL_RULE_TYPE_ATTR, KEL_RULE_TYPE_USER}) {
    rules->AddRule(&factory, type, nullptr, KEL_RULE_POSITION_END);
  }
  // AddRuleList gives the new list back through this pointer. It is neither filled nor deleted
  // here.
  KEL_SearchRuleList* nested = nullptr;
  rules->AddRuleList(&nested);
}

TEST_F(Gallery, OptionPages) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  operation.GetExcludeDirs()->AddField("/home/user/.cache", "");
  operation.GetExcludeDirs()->AddField("/home/user/Downloads/partial", "");
  operation.GetProcessOptions()->SetPerfMode(KEL_PERF_MEDIUM);
  FillRules(&user, operation.GetSearchRules());
  // This page is built without a user configuration, while the other two get one through their
  // context.
  KEL_OptionsTabE exclude(nullptr, KEL_ContextView(nullptr, nullptr));
  KEL_OptionsTabP perf(nullptr, KEL_ContextView(nullptr, &user));
  KEL_OptionsTabR rules(nullptr, KEL_ContextView(nullptr, &user), operation.GetSearchRules(), "Delete Files Matching Criteria");
  // The three pages have different types, so the element type has to be named: the compiler cannot
  // deduce one from the bare braces.
  for (KEL_OptionsTab* page : std::initializer_list<KEL_OptionsTab*>{&exclude, &perf, &rules}) {
    page->FillDialog(&operation);
    // The pages stand alone here with no dialog to size them, so they get a size by hand before
    // the pictures.
    page->resize(420, 150);
  }
  EXPECT_TRUE(SaveToGallery(&exclude, "options_tab_exclude"));
  EXPECT_TRUE(SaveToGallery(&perf, "options_tab_perf"));
  EXPECT_TRUE(SaveToGallery(&rules, "options_tab_rules"));

  KEL_NestedRulesDlg nested(nullptr, KEL_ContextView(nullptr, &user), operation.GetSearchRules());
  nested.UpdateWidget();
  EXPECT_TRUE(SaveToGallery(&nested, "nested_rules_dlg"));
}

TEST_F(Gallery, ProcessOptionsDialog) {
  KEL_QuorConfigUser user(nullptr);
  KEL_CopyOperation operation(&user);
  FillRules(&user, operation.GetSearchRules());
  // These options are separate from those of the copy operation: the dialog shows the values set
  // here, while its rules come from the operation's list.
  KEL_ProcessOptions options;
  options.SetShowProgress(1);
  options.SetCopyMetaData(KEL_COPY_META_ATTR | KEL_COPY_META_TIME);
  options.SetRetryCount(3);
  options.SetPerfMode(KEL_PERF_MANUAL);
  options.SetFileDelay(20);
  KEL_ProcessOptionsDlg dialog(nullptr, KEL_ContextView(nullptr, &user), operation.GetSearchRules(), "Advanced Options", 15);
  dialog.FillDialog(&options);
  SaveTabs(&dialog, dialog.GetTabs(), "process_options_dlg");

  KEL_QuorixCopyDlg copy(nullptr, KEL_ContextView(nullptr, &user), &operation, 2, 3, "/home/user/Backup", "Copy", "Copy", 15);
  EXPECT_TRUE(SaveToGallery(&copy, "copy_dlg"));
  // The same dialog without an operation and with an empty target path: it has to come up with no
  // options to read from.
  KEL_QuorixCopyDlg save(nullptr, KEL_ContextView(nullptr, &user), nullptr, 0, 1, "", "Copy Command", "Save", 0);
  EXPECT_TRUE(SaveToGallery(&save, "copy_dlg_save"));
}

TEST_F(Gallery, DeleteDialogs) {
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation operation(&user);
  operation.InitDefaultOptions();
  FillRules(&user, operation.GetSearchRules());
  KEL_DelOptionsDlg options(nullptr, KEL_ContextView(nullptr, &user), &operation, 7, 1, 0);
  options.FillDialog(&operation);
  SaveTabs(&options, options.GetTabs(), "delete_options_dlg");

  KEL_QuorExpDeleteDlg confirm(nullptr, KEL_ContextView(nullptr, &user), &operation, 2, 5, "Delete", 7);
  EXPECT_TRUE(SaveToGallery(&confirm, "delete_confirm_dlg"));
  operation.GetProcessOptions()->SetDoWipe(1);
  // The wipe flag was set on the operation after the dialog was built, so the dialog has to be
  // filled again before the second picture can show it.
  confirm.FillDialog();
  EXPECT_TRUE(SaveToGallery(&confirm, "delete_confirm_dlg_wipe"));
}

}  // namespace
