// The search window's file actions: copy, move and delete handed to a main
// window that runs the real task, refusals, the report check, opening, the
// context menu, and saving the report to files and the report database.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/delete/KEL_DelManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/base/KEL_ProcessState.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/gui/search/SearchWindowRig.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FillReport;
using qrxtest::PromptScript;
using qrxtest::SearchWindow;
using qrxtest::WaitFor;

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone. Any failure of the call counts as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A main window that records each hand-over and, when it accepts, runs the
// real task through the task manager to its end.
class RunningManager : public KEL_QuorixManager {
 public:
  // Both pointers are borrowed and used again at each submit, so the task manager and the user
  // must outlive this object.
  RunningManager(KEL_TaskManager* tasks, KEL_QuorConfigUser* user) : m_tasks(tasks), m_user(user) {}
  // The hand-overs these tests do not use answer 0, the same value the submit methods return for a
  // refusal.
  int DoAnalyze(const KEL_PathList*, const KEL_PathList*, KEL_SizeOperation*, const char*) override { return 0; }
  int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) override { return 0; }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  int ExecuteUserCommand(const char*, uint32_t, const KEL_PathList*, const KEL_PathList*) override { return 0; }

  // Records the request before it looks at accept, so a refused hand-over still shows up in calls
  // and in the last values. lastFiles must be filled before Run, which builds the task's file list
  // from it.
  int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* destination, const char* title, int startMode) override {
    calls.push_back(std::string("copy ") + title);
    lastFiles = *files;
    lastDirs = dirs->size();
    lastDestination = destination;
    lastStartMode = startMode;
    lastOverwrite = operation->GetProcessOptions()->GetOverwriteMode();
    lastShowProgress = operation->GetProcessOptions()->GetShowProgress();
    lastMove = operation->GetProcessOptions()->GetDoMove();
    if (!accept) return 0;
    // The move option inside the operation, not the title, decides between the two command
    // numbers.
    KEL_CopyCommandOperation command(m_user, lastMove ? 7 : 6);
    // The window's operation is put into the command first and the destination argument last, so
    // the argument is what the command ends up with.
    command.GetOperation()->SetContent(operation);
    command.GetOperation()->SetDestDirectory(destination);
    // Run calls this lambda at once and waits for the task before it returns, so the locals
    // captured by reference, command among them, are still alive while it runs.
    return Run([&](const KEL_List<uint32_t>* list, KEL_TaskRef* task) {
      return KEL_DoCopy(m_tasks, &command, nullptr, list, title, task, static_cast<uint32_t>(startMode), nullptr);
    });
  }
  // Works like SubmitCopy without a destination. The confirm value is only recorded for the test
  // to check; it is not passed on to the task.
  int SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                   const char* title, int confirm, int startMode) override {
    calls.push_back(std::string("delete ") + title);
    lastFiles = *files;
    lastDirs = dirs->size();
    lastConfirm = confirm;
    lastStartMode = startMode;
    if (!accept) return 0;
    KEL_DelCommandOperation command(m_user);
    *command.GetOperation() = *operation;
    return Run([&](const KEL_List<uint32_t>* list, KEL_TaskRef* task) {
      return KEL_DoDelete(m_tasks, &command, nullptr, list, title, task, static_cast<uint32_t>(startMode), nullptr);
    });
  }

  // A test sets this to 0 to play a main window that turns the request down.
  int accept = 1;
  std::vector<std::string> calls, lastFiles;
  // The 99 and -1 below mark values that no submit has written yet. An expected 0 directories, for
  // example, can only come from a real hand-over.
  size_t lastDirs = 99;
  std::string lastDestination;
  int lastStartMode = -1, lastConfirm = -1;
  uint32_t lastOverwrite = 99, lastShowProgress = 99, lastMove = 99;
  uint32_t lastStatus = 99;

 private:
  // Starts a task through the given callable and waits until it is no longer pending, running or
  // paused. It returns 0 if no task came into being and 1 otherwise. The 1 says nothing about
  // success: how the task ended is in lastStatus, which the tests compare with
  // KEL_STATE_COMPLETED.
  template <class Start>
  int Run(Start start) {
    KEL_List<uint32_t> list;
    // Only files go into the task's list; of the directories just the number was kept.
    for (const std::string& f : lastFiles) list.AddItem(KEL_INPUT_FILE, f.c_str());
    KEL_TaskRef task;
    if (!start(&list, &task) || !task) return 0;
    // The wait is limited to 30 seconds, so a task that hangs is reported as a failure and does
    // not block the whole run.
    EXPECT_TRUE(WaitFor([&] {
      const uint32_t s = task->GetStatus();
      return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
    }, 30000));
    lastStatus = task->GetStatus();
    return 1;
  }
  KEL_TaskManager* m_tasks;
  KEL_QuorConfigUser* m_user;
};

// Each test gets a temporary directory, an in-memory report that describes the files in it, and
// the task manager of the rig. Windows made by Open show that report, so an action on a row
// reaches a real file.
class SearchActions : public qrxtest::TaskManagerRig {
 protected:
  void SetUp() override {
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    // Ten real files a search of /tree would have found.
    const tagKEL_DATE_TIME when{2026, 3, 4, 5, 6, 7};
    // Row i stands for f<i>.txt. "content " has 8 characters and the digit adds one, which gives
    // the size of 9 that AddResult is told below. A tenth index with two digits would break that
    // match.
    for (int i = 0; i < 10; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      files.WriteFile("tree/" + name, "content " + std::to_string(i));
      const uint32_t id = report.GetPathHash()->GetPathId((files / "tree").c_str());
      report.GetFilePool()->AddResult(report.GetMemPool(), name.c_str(), nullptr, id, 9, &when);
    }
    // With a count of 0 this adds no results and only fills in host, date and time. The ten
    // results above stay as they are.
    FillReport(&report, 0);  // here, today
    ASSERT_EQ(mkdir((files / "dest").c_str(), 0755), 0);
  }
  // Brings a window to the state after one poll without showing it, so its rows are in the model
  // before a test selects any. A null main stands for a search window that has no main window.
  std::unique_ptr<SearchWindow> Open(KEL_QuorixManager* main) {
    auto window = std::make_unique<SearchWindow>(nullptr, main, context, nullptr, nullptr, &report,
                                                 "", 0);
    window->UpdateDialog();
    window->Tick();
    return window;
  }
  // Selects `rows` and makes the first one current.
  static void Select(SearchWindow* window, const std::vector<int>& rows) {
    // The old selection is dropped first, so the result is exactly the given rows. With an empty
    // list nothing is selected, yet row 0 still becomes current.
    QItemSelectionModel* selection = window->GetResultList()->selectionModel();
    selection->clearSelection();
    for (const int row : rows)
      selection->select(window->GetModel()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current index and leaves the selection just built alone.
    selection->setCurrentIndex(window->GetModel()->index(rows.empty() ? 0 : rows[0], 0), QItemSelectionModel::NoUpdate);
  }
  // Answers the copy dialog: checks what it offers, types `destination`.
  void AnswerCopy(const std::string& destination, std::string* description) {
    // Must be set up before the action is called, because the dialog is modal and the action does
    // not return until it closes. The callback keeps a copy of the description pointer, so the
    // string has to live until then.
    qrxtest::AnswerNextModal([=](QDialog* dialog) {
      auto* copy = dynamic_cast<KEL_QuorixCopyDlg*>(dialog);
      ASSERT_NE(copy, nullptr);
      *description = copy->GetDescription();
      copy->GetDestinationEdit()->setText(QString::fromStdString(destination));
      copy->Accept();
    });
  }

  qrxtest::TempDir files;
  KEL_SearchReport report{nullptr, nullptr};
  // The window's context (the rig's user keeps the tasks).
  KEL_AppContext context;
};

TEST_F(SearchActions, CopyHandsTheSelectedFilesToTheMainWindowWhichCopiesThem) {
  RunningManager main(manager.get(), &user);
  auto window = Open(&main);
  Select(window.get(), {1, 4, 7});
  std::string description;
  AnswerCopy(files / "dest", &description);
  window->CopyFiles();
  EXPECT_EQ(description.rfind("3 Files Selected For ", 0), 0u) << description;
  ASSERT_EQ(main.calls, std::vector<std::string>{"copy Copy"});
  // The paths join the report's directory with the file names and come in row order.
  EXPECT_EQ(main.lastFiles, (std::vector<std::string>{files / "tree/f1.txt", files / "tree/f4.txt",
                                                      files / "tree/f7.txt"}));
  EXPECT_EQ(main.lastDirs, 0u);
  EXPECT_EQ(main.lastDestination, files / "dest");
  EXPECT_EQ(main.lastStartMode, 1);
  EXPECT_EQ(main.lastOverwrite, 2u);
  EXPECT_EQ(main.lastShowProgress, 1u);
  EXPECT_EQ(main.lastMove, 0u);
  EXPECT_EQ(main.lastStatus, KEL_STATE_COMPLETED);
  // Reading the copy back shows that the task did its work and not merely that it was submitted.
  EXPECT_EQ(qrxtest::ReadFile(files / "dest/f4.txt"), "content 4");
  // A copy keeps the rows; the selection is cleared.
  EXPECT_EQ(window->Rows(), 10);
  EXPECT_TRUE(window->GetResultList()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(SearchActions, ASubmittedMoveOrDeleteTakesTheRowsOutARefusedOneLeavesThem) {
  RunningManager main(manager.get(), &user);
  auto window = Open(&main);
  // The tester follows the model's signals and aborts on an inconsistent one, so it has to exist
  // before the first row is removed.
  QAbstractItemModelTester tester(window->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  // Kept from the start, to be compared once four rows are gone.
  const QString counter = window->GetCounterLabel()->text();

  // Refused: every row stays, the selection goes.
  main.accept = 0;
  Select(window.get(), {0, 1});
  std::string description;
  AnswerCopy(files / "dest", &description);
  window->MoveFiles();
  // The refused move cleared the selection, so the rows must be selected again for the delete.
  Select(window.get(), {0, 1});
  // No answers are queued. The script stays in place to the end of the test, where its count of 0
  // shows that neither refusals nor deletes put up a message.
  PromptScript none;
  window->DeleteFiles();
  EXPECT_EQ(main.calls, (std::vector<std::string>{"copy Move", "delete Delete Search Results"}));
  EXPECT_EQ(window->Rows(), 10);
  EXPECT_TRUE(window->GetResultList()->selectionModel()->selectedRows().isEmpty());

  main.accept = 1;
  Select(window.get(), {2, 3});
  AnswerCopy(files / "dest", &description);
  window->MoveFiles();
  EXPECT_EQ(main.lastMove, 1u);
  EXPECT_EQ(main.lastStatus, KEL_STATE_COMPLETED);
  EXPECT_EQ(qrxtest::ReadFile(files / "dest/f2.txt"), "content 2");
  EXPECT_FALSE(Exists(files / "tree/f2.txt"));
  // Rows 2 and 3 are gone, which leaves f0, f1 and f4 to f9. So row 2 now shows f4.txt, and row 7,
  // selected next, is f9.txt.
  ASSERT_EQ(window->Rows(), 8);
  EXPECT_EQ(window->Cell(2, 1), "f4.txt");

  Select(window.get(), {0, 7});  // f0 and f9
  window->DeleteFiles();
  EXPECT_EQ(main.lastConfirm, 1);
  EXPECT_EQ(main.lastStartMode, 1);
  EXPECT_EQ(main.lastFiles, (std::vector<std::string>{files / "tree/f0.txt", files / "tree/f9.txt"}));
  EXPECT_EQ(main.lastStatus, KEL_STATE_COMPLETED);
  EXPECT_FALSE(Exists(files / "tree/f9.txt"));
  EXPECT_EQ(window->Rows(), 6);
  // The counter still counts every result; the records of the moved and
  // deleted files are cleared in the report.
  EXPECT_EQ(window->GetCounterLabel()->text(), counter);
  EXPECT_EQ(report.GetResultCount(), 10u);
  // Report indexes do not move when rows do: f9 was deleted from row 7, but its record is still
  // number 9. The record can be fetched as before, only its name is null.
  for (const uint32_t gone : {0u, 2u, 3u, 9u}) {
    tagKEL_FILE_FIND_RESULT r{};
    ASSERT_EQ(report.GetResult(gone, &r), 1);
    EXPECT_EQ(r.name, nullptr) << gone;
  }
  EXPECT_EQ(none.count(), 0u);
}

TEST_F(SearchActions, WithoutAMainWindowTheRefusalsComeInTheirOrder) {
  auto window = Open(nullptr);
  // Collects all messages of the test in the order they appear, so one comparison at the end
  // covers both their texts and their sequence.
  PromptScript script;
  // Nothing current and selected.
  window->CopyFiles();
  window->MoveFiles();
  window->DeleteFiles();
  // Selected: copy asks for the destination first, delete refuses at once.
  Select(window.get(), {0});
  std::string description;
  AnswerCopy(files / "dest", &description);
  window->CopyFiles();
  Select(window.get(), {0});  // the hand-over cleared the selection
  window->DeleteFiles();
  std::vector<std::string> texts;
  for (const auto& r : script.requests()) texts.push_back(r.text.toStdString());
  // The first three come from calls with nothing selected. The fourth comes from the copy after
  // its dialog was accepted, the fifth from the delete.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Select one or more files to copy.", "Select one or more files to move.",
                       "Select one or more files to delete.",
                       "The selected operation is available for local reports only.",
                       "The selected operation is available for local reports only."}));
  // Only the copy dialog's callback fills the description, so this proves that the dialog did open
  // before the refusal.
  EXPECT_FALSE(description.empty());
  EXPECT_EQ(window->Rows(), 10);
}

// Each case changes the host, the date or both against this computer and the test clock. When both
// differ, the message about the date is the one shown.
TEST_F(SearchActions, TheReportCheckAsksOnceForAReportFromElsewhere) {
  const struct {
    const char* what;
    const char* host;
    int daysBack;
    const char* startsWith;
  } cases[] = {
      {"other host", "elsewhere.example.org", 0, "The report was created on a different host computer (elsewhere"},
      {"yesterday", nullptr, 1, "The report was created on a different date ("},
      {"both: the date", "elsewhere.example.org", 1, "The report was created on a different date ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The clock is fixed before the report is dated and the window opened, so 2026/12/15 is today
    // and 2026/12/14 is yesterday whenever the test runs.
    KEL_SetTestClockLocal(2026, 12, 15, 12, 0, 0);
    FillReport(&report, 0, c.host, c.daysBack ? "2026/12/14" : "2026/12/15");
    std::vector<std::string> opened;
    // Replaces the desktop opener with one that only notes the path and reports success, so no
    // application is started. The previous opener is put back at the end of the case.
    KEL_DesktopOpener previous = KEL_SetDesktopOpener([&](const std::string& path) {
      opened.push_back(path);
      return 1;
    });
    auto window = Open(nullptr);
    Select(window.get(), {5});
    PromptScript script;
    script.Answer(QMessageBox::No);
    // Answering No must leave the file unopened.
    window->FileClicked(window->GetModel()->index(5, 1));
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Warning");
    EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No);
    EXPECT_TRUE(script.requests()[0].text.startsWith(c.startsWith)) << script.requests()[0].text.toStdString();
    EXPECT_TRUE(script.requests()[0].text.contains("currenttly"));
    EXPECT_TRUE(opened.empty());
    // Yes holds for this one click only, so the next click asks again.
    script.Answer(QMessageBox::Yes);
    window->FileClicked(window->GetModel()->index(5, 1));
    EXPECT_EQ(script.count(), 2u);
    script.Answer(QMessageBox::YesToAll);
    window->FileClicked(window->GetModel()->index(5, 1));
    window->FileClicked(window->GetModel()->index(5, 1));  // no further question
    EXPECT_EQ(script.count(), 3u);
    // Four clicks were answered No, Yes, Yes to All and not at all. The first opened nothing and
    // the other three opened the file, with three questions in total.
    EXPECT_EQ(opened, std::vector<std::string>(3, files / "tree/f5.txt"));
    KEL_SetDesktopOpener(previous);
    KEL_ClearTestClock();
  }
}

TEST_F(SearchActions, OpeningHandsThePathWholeAndReportsWhatCannotOpen) {
  std::vector<std::string> opened;
  // The opener below captures this by reference, so changing it later switches the opener from
  // failure to success without installing another one.
  int answer = 0;
  KEL_DesktopOpener previous = KEL_SetDesktopOpener([&](const std::string& path) {
    opened.push_back(path);
    return answer;
  });
  // A name with blanks and a quote stays one argument.
  const tagKEL_DATE_TIME when{2026, 3, 4, 5, 6, 7};
  const uint32_t id = report.GetPathHash()->GetPathId((files / "tree").c_str());
  // Added before the window is opened, which makes it the eleventh result and therefore row 10.
  report.GetFilePool()->AddResult(report.GetMemPool(), "a b'; rm -rf x.txt", nullptr, id, 1, &when);
  auto window = Open(nullptr);
  ASSERT_EQ(window->Rows(), 11);
  Select(window.get(), {10});
  PromptScript script;
  // Two answers are needed because the opener reports failure for the file and again for its
  // directory, and each failure shows a message.
  script.Answer(QMessageBox::Ok);
  script.Answer(QMessageBox::Ok);
  window->FileClicked(window->GetModel()->index(10, 1));
  window->OpenFileLocation();
  // FileClicked passes the full path and OpenFileLocation the directory that holds the file. The
  // name arrives unchanged, without quoting or splitting.
  ASSERT_EQ(opened, (std::vector<std::string>{files / "tree/a b'; rm -rf x.txt", files / "tree"}));
  ASSERT_EQ(script.count(), 2u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(script.requests()[0].text, "No application assosiated with this file type.");
  EXPECT_EQ(script.requests()[1].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(script.requests()[1].text, "File Location is Unavailable");
  answer = 1;
  // Now the opener reports success, so the path is passed on and no further message appears.
  window->FileClicked(window->GetModel()->index(10, 1));
  EXPECT_EQ(script.count(), 2u);
  // No selected current row: nothing opens.
  window->GetResultList()->selectionModel()->clearSelection();
  // clearSelection leaves the current row in place, so the row is current but not selected. The
  // index given to the click does not help: the opener has still been called only three times.
  window->FileClicked(window->GetModel()->index(10, 1));
  EXPECT_EQ(opened.size(), 3u);
  KEL_SetDesktopOpener(previous);
}

TEST_F(SearchActions, TheContextMenuOpensOnlyOverASelectedCurrentRow) {
  auto window = Open(nullptr);
  window->show();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window->mapToGlobal(QPoint(5, 5)));
  // Nothing is selected yet, so the handler returns 0 and opens no menu.
  EXPECT_EQ(window->ContextMenuEvent(&event), 0);
  Select(window.get(), {3});
  QStringList entries;
  // The timer has to be queued before the call, because the open menu runs its own event loop and
  // the handler does not return until it closes. The callback fires inside that loop, reads the
  // entries and closes the menu; without the close the test would hang.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Separators are noted as "-", so the comparison covers the grouping as well as the order of
    // the entries.
    for (QAction* action : menu->actions()) entries << (action->isSeparator() ? "-" : action->text());
    menu->close();
  });
  EXPECT_EQ(window->ContextMenuEvent(&event), 1);
  EXPECT_EQ(entries, (QStringList{"Open With ...", "Open Location ...", "-", "Copy To Directory ...",
                                  "Move To Directory ...", "Delete ...", "-", "Properties ..."}));
}

}  // namespace
