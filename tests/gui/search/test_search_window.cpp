// The live search window: rows a tick at a time from a real search, status
// and buttons by task state, stopping and closing, the columns, the keys,
// and its look.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <chrono>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/libquor.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "platform/text/KEL_Text.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/gui/search/SearchWindowRig.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FillReport;
using qrxtest::PromptScript;
using qrxtest::SearchWindow;
using qrxtest::WaitFor;

// Counts every state but pending, running and paused as an end, so failed and canceled tasks end a
// wait too. The status is read once, because the task may change it between two comparisons.
bool Ended(const KEL_TaskRef& task) {
  const uint32_t s = task->GetStatus();
  return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
}

// Drops the mnemonic marker from a button's text. It works on a copy, since QString::remove
// changes the string it is called on.
QString Plain(const QString& text) { return QString(text).remove('&'); }

class SearchWindowTask : public qrxtest::TaskManagerRig {
 protected:
  // The rig is set up first. If the registration fails, gtest skips the test body, so no test runs
  // without the engines.
  void SetUp() override {
    TaskManagerRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
  }
  // The windows' context (the rig's user keeps the tasks).
  KEL_AppContext context;
};

TEST_F(SearchWindowTask, ARealSearchIsListedAHundredRowsATickInReportOrder) {
  qrxtest::TempDir tree;
  // Odd numbers go to the sub folder and even ones to the root, with sizes from 0 to 6 bytes, so
  // the folder and size columns vary from row to row. The extra file does not match and must not
  // be found.
  for (int i = 0; i < 250; ++i)
    tree.WriteFile("root/" + std::string(i % 2 ? "sub/" : "") + "match_" + std::to_string(i) + ".dat",
                   std::string(static_cast<size_t>(i % 7), 'x'));
  tree.WriteFile("root/other.txt", "x");
  KEL_SearchCommandOperation search(&user);
  search.GetOperation()->SetFileNamePattern("match_");
  KEL_List<uint32_t> dirs;
  qrxtest::PathList(&dirs, {tree / "root"}, KEL_INPUT_DIRECTORY);
  KEL_TaskRef task;
  // The search runs on its own once started, and the task comes back through the reference. The
  // test then polls for up to 30 seconds until it has ended.
  ASSERT_EQ(KEL_DoSearch(manager.get(), &search, &dirs, nullptr, "Find", &task, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(task && WaitFor([&] { return Ended(task); }, 30000));
  auto* engine = dynamic_cast<KEL_SearchEngine*>(task->GetProcessManager());
  ASSERT_NE(engine, nullptr);
  KEL_SearchReport* report = engine->GetSearchReport();
  // A task that ended unseen keeps its results in its state file, which the
  // program reads back before it shows them.
  ASSERT_EQ(task->LoadState(user.GetTasksDirectory()), 1);
  ASSERT_EQ(report->GetResultCount(), 250u);
  // One result was removed before the window opened.
  ASSERT_EQ(report->GetFilePool()->RemoveResult(42), 1);

  SearchWindow window(nullptr, nullptr, context, manager.get(), task.get(), report, "Find", 0);
  // Attached before the first row is added, so that it watches the model through every tick. With
  // the Fatal mode an inconsistent model aborts the test program at once.
  QAbstractItemModelTester tester(window.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(window.windowTitle(), "Find");
  EXPECT_EQ(window.UpdateDialog(), 1);
  EXPECT_EQ(task->IsVisible(), 1);
  EXPECT_EQ(window.Rows(), 0);  // nothing before the first tick
  // A tick goes through a hundred report indexes, not a hundred visible rows. The first covers 0
  // to 99 without 42 and gives 99 rows, the second ends at 199, the third takes the last fifty and
  // ends at 249. The fourth finds nothing new.
  for (const int expected : {99, 199, 249, 249}) {
    window.Tick();
    EXPECT_EQ(window.Rows(), expected);
  }
  // The counter still says 250 although 249 rows are listed, because a removed result stays in the
  // count.
  EXPECT_EQ(window.GetCounterLabel()->text(),
            QString::fromStdString("250 Files, " + KEL_FormatSizeString(report->GetResultSpace())));
  EXPECT_EQ(window.GetStatusKind(), KEL_STATUS_SUCCESS);
  uint32_t last = 0;
  for (int row = 0; row < window.Rows(); ++row) {
    // The first column carries the report index of its row under Qt::UserRole. This is the way
    // back from a row to its result, as row numbers and indexes differ after the gap.
    const uint32_t index = static_cast<uint32_t>(
        window.GetModel()->data(window.GetModel()->index(row, 0), Qt::UserRole).value<quintptr>());
    // Strictly rising indexes mean report order without duplicates. Row 0 is exempt because its
    // index may be 0, which is also the starting value of last.
    ASSERT_TRUE(row == 0 || index > last) << row;
    ASSERT_NE(index, 42u);
    last = index;
    tagKEL_FILE_FIND_RESULT r{};
    ASSERT_EQ(report->GetResult(index, &r), 1);
    const std::string path = window.GetFullPath(row);
    // The folder cell has no slash at its end, so joining it to the name with one gives the full
    // path.
    ASSERT_EQ(path, window.Cell(row, 2).toStdString() + "/" + r.name);
    ASSERT_EQ(path.find("//"), std::string::npos);
    // A search from position 0 backwards can match only at the start, so this tests for the
    // prefix.
    ASSERT_EQ(path.rfind(tree / "root", 0), 0u) << path;
    ASSERT_EQ(window.Cell(row, 1), QString::fromUtf8(r.name));
    ASSERT_EQ(window.Cell(row, 3), QString::fromStdString(KEL_FormatSizeString(r.size)));
    // The views' one date and time form (the C locale's here).
    const QString moment = QString::asprintf("%.4d-%.2d-%.2d %.2d:%.2d", r.modified.year, r.modified.month,
                                             r.modified.day, r.modified.hour, r.modified.minute);
    ASSERT_EQ(window.Cell(row, 4), moment) << row;
  }
}

TEST(SearchWindow, StatusButtonsAndClosingFollowTheTaskState) {
  const struct {
    const char* what;
    int status;  // -1: no task
    uint32_t results;
    // The kind alone does not tell a live search from an ended one: canceled and completed with
    // errors expect the same kind as running. The plain 10 is expected when an ended search has no
    // results, with or without a task.
    unsigned long kind;
    bool live;
  } cases[] = {
      {"queued", KEL_STATE_PENDING, 5, KEL_STATUS_INFO, true},
      {"running", KEL_STATE_RUNNING, 5, KEL_STATUS_PROGRESS, true},
      {"paused", KEL_STATE_PAUSED, 5, KEL_STATUS_PROGRESS, true},
      {"completed with results", KEL_STATE_COMPLETED, 5, KEL_STATUS_SUCCESS, false},
      {"completed without results", KEL_STATE_COMPLETED, 0, 10, false},
      {"canceled", KEL_STATE_CANCELED, 5, KEL_STATUS_PROGRESS, false},
      {"completed with errors", KEL_STATE_COMPLETED_ERRORS, 5, KEL_STATUS_PROGRESS, false},
      {"findings", KEL_STATE_COMPLETED_FINDINGS, 5, KEL_STATUS_SUCCESS, false},
      {"aborted", KEL_STATE_ABORTED, 5, KEL_STATUS_ERROR, false},
      {"failed", KEL_STATE_FAILED, 5, KEL_STATUS_ERROR, false},
      {"no task, results", -1, 5, KEL_STATUS_SUCCESS, false},
      {"no task, none", -1, 0, 10, false},
  };
  for (const auto& c : cases) {
    // Each state is tried as a child and as a standalone window, because the parent and both ways
    // of closing depend on it.
    for (const int standalone : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (standalone ? " standalone" : " child"));
      PromptScript script;
      KEL_SearchReport report(nullptr, nullptr);
      FillReport(&report, c.results);
      report.SetReportTitle("Stored search");
      report.GetInputs()->AddItem(KEL_INPUT_DIRECTORY, "/srv/data");
      report.GetInputs()->AddItem(KEL_INPUT_FILE, "/home/me/notes.txt");
      KEL_Task task(nullptr);
      // The task is never started; the window just reads the status set here. In the rows without
      // a task the object exists but is not passed on, and 0 merely avoids casting -1.
      task.SetStatus(static_cast<uint32_t>(c.status < 0 ? 0 : c.status));
      // Declared before the window, so it is destroyed after it. A parent that went first would
      // delete its child, which lives on the stack here.
      QWidget owner;
      KEL_AppContext context;
      SearchWindow window(&owner, nullptr, context, nullptr, c.status < 0 ? nullptr : &task,
                          &report, "", standalone);
      // An empty title argument gives the default title.
      EXPECT_EQ(window.windowTitle(), "File Search");
      EXPECT_EQ(window.parentWidget(), standalone ? nullptr : &owner);
      window.UpdateDialog();
      EXPECT_EQ(window.IsActive(), c.live ? 1 : 0);
      EXPECT_EQ(window.GetStatusKind(), c.kind);
      // No engine: the report's title; a search that ended empty says where
      // it found nothing.
      EXPECT_EQ(window.GetStatusLabel()->text(),
                c.kind == 10 ? "Nothing found in /srv/data, /home/me/notes.txt" : "Stored search");
      EXPECT_EQ(window.GetStopButton()->isEnabled(), c.live);
      EXPECT_EQ(Plain(window.GetCloseButton()->text()), c.live ? "Hide" : "Close");
      EXPECT_EQ(window.GetCounterLabel()->text(),
                QString::fromStdString(std::to_string(c.results) + " Files, " + KEL_FormatSizeString(0)));
      // The close button: a standalone window of a live search only
      // minimises; every other one closes.
      window.show();
      window.GetCloseButton()->click();
      const bool minimised = standalone && c.live;
      EXPECT_EQ(window.isVisible(), minimised);
      EXPECT_EQ((window.windowState() & Qt::WindowMinimized) != 0, minimised);
      EXPECT_EQ(script.count(), 0u);
      // The title bar's close: a standalone window asks while the search
      // runs (No keeps it open), the others close without a question.
      window.showNormal();
      // Queued in every case, though only the asking ones use it. The script belongs to one pass
      // of the loop, so an unused answer does not reach the next.
      script.Answer(QMessageBox::No);
      window.close();
      // Narrower than live: a queued search is live, and its standalone window minimises on the
      // close button, but the title bar closes it without a question.
      const bool asks = standalone && (c.status == KEL_STATE_RUNNING || c.status == KEL_STATE_PAUSED);
      EXPECT_EQ(script.count(), asks ? 1u : 0u);
      EXPECT_EQ(window.isVisible(), asks);
      // Puts away a window that the answer No has kept open.
      window.hide();
    }
  }
}

TEST(SearchWindow, OneResultSaysFileAndTheCounterKeepsRemovedResults) {
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 1);
  KEL_AppContext context;
  SearchWindow one(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  one.UpdateDialog();
  EXPECT_EQ(one.GetCounterLabel()->text(), QString::fromStdString("1 File, " + KEL_FormatSizeString(0)));

  KEL_SearchReport more(nullptr, nullptr);
  FillReport(&more, 4);
  // Of four results three are listed, while the counter goes on saying four.
  more.GetFilePool()->RemoveResult(1);
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &more, "", 0);
  window.UpdateDialog();
  window.Tick();
  EXPECT_EQ(window.Rows(), 3);
  EXPECT_TRUE(window.GetCounterLabel()->text().startsWith("4 Files, "));
}

TEST_F(SearchWindowTask, StopAsksWhileTheSearchRunsAndAQueuedOneStopsUnasked) {
  // Both tasks are started through the queue. The first one runs and so keeps the second pending,
  // which gives one task for each way of stopping.
  qrxtest::TaskTestEngine* engine = NewEngine();
  KEL_TaskRef running = Start(engine, KEL_START_QUEUE);
  ASSERT_EQ(running->GetStatus(), KEL_STATE_RUNNING);
  qrxtest::TaskTestEngine* second = NewEngine();
  KEL_TaskRef queued = Start(second, KEL_START_QUEUE);
  ASSERT_EQ(queued->GetStatus(), KEL_STATE_PENDING);
  // Filled by hand and used by both windows. It supplies the rows, while the status text comes
  // from the engine of the task.
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 3);
  PromptScript script;

  SearchWindow window(nullptr, nullptr, context, manager.get(), running.get(), &report, "", 0);
  window.UpdateDialog();
  EXPECT_EQ(window.GetStatusLabel()->text(), "Running test");  // the engine's status text
  // After No nothing may have happened: the window is still active and the engine has counted no
  // stop.
  script.Answer(QMessageBox::No);
  window.GetStopButton()->click();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(script.requests()[0].title, "Warning");
  EXPECT_EQ(script.requests()[0].text, "Search in progress, do you want to cancel?");
  EXPECT_EQ(script.requests()[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(script.requests()[0].defaultButton, QMessageBox::NoButton);
  EXPECT_EQ(window.IsActive(), 1);
  EXPECT_EQ(engine->stops.load(), 0);

  // After Yes the window counts as inactive at once, before the task has reached its canceled
  // state. That state comes later from the task itself, hence the wait, and the tick after it
  // turns the buttons.
  script.Answer(QMessageBox::Yes);
  window.GetStopButton()->click();
  EXPECT_EQ(window.IsActive(), 0);
  ASSERT_TRUE(WaitFor([&] { return running->GetStatus() == KEL_STATE_CANCELED; }));
  window.Tick();
  EXPECT_FALSE(window.GetStopButton()->isEnabled());
  EXPECT_EQ(Plain(window.GetCloseButton()->text()), "Close");

  // The queued one was started behind it by now or is still queued; either
  // way it stops, and a queued one without a question.
  SearchWindow waiting(nullptr, nullptr, context, manager.get(), queued.get(), &report, "", 0);
  waiting.UpdateDialog();
  // The first task has ended, so the manager may start this one at any moment. The checks below
  // apply to a task that is still pending, so they are skipped once it runs.
  if (queued->GetStatus() == KEL_STATE_PENDING) {
    // The script already holds the two questions from above and the manager its earlier commands,
    // so both numbers are noted and compared with those after the click.
    const size_t asked = script.count();
    const uint32_t commands = manager->GetCommandCount();
    waiting.GetStopButton()->click();
    EXPECT_EQ(script.count(), asked);
    // The stop of a queued task goes to the manager as a command, which may be counted a little
    // after the click returns.
    EXPECT_TRUE(WaitFor([&] { return manager->GetCommandCount() > commands; }));
    EXPECT_EQ(waiting.IsActive(), 0);
  }
}

TEST_F(SearchWindowTask, TheNextTickAfterTheRunEndedTurnsTheButtonsAndKeepsListing) {
  qrxtest::TaskTestEngine* engine = NewEngine();
  KEL_TaskRef task = Start(engine);
  KEL_SearchReport report(nullptr, nullptr);
  // 150 results need two ticks: 100 rows while the task runs, and the other 50 with the tick that
  // notices its end.
  FillReport(&report, 150);
  SearchWindow window(nullptr, nullptr, context, manager.get(), task.get(), &report, "", 1);
  window.UpdateDialog();
  window.Tick();
  EXPECT_EQ(window.Rows(), 100);
  EXPECT_EQ(window.GetStatusKind(), KEL_STATUS_PROGRESS);
  EXPECT_EQ(Plain(window.GetCloseButton()->text()), "Hide");
  engine->Finish();
  // Without the wait the next tick could still find the task running and leave the buttons as they
  // are.
  ASSERT_TRUE(WaitFor([&] { return Ended(task); }));
  PromptScript script;  // the end of the run asks nothing
  window.Tick();
  EXPECT_EQ(window.IsActive(), 0);
  EXPECT_EQ(window.Rows(), 150);
  EXPECT_EQ(window.GetStatusKind(), KEL_STATUS_SUCCESS);
  EXPECT_FALSE(window.GetStopButton()->isEnabled());
  EXPECT_EQ(Plain(window.GetCloseButton()->text()), "Close");
  EXPECT_EQ(script.count(), 0u);
}

TEST(SearchWindow, ColumnsKeysAndAReportFromElsewhere) {
  KEL_SearchReport report(nullptr, nullptr);
  // The third argument makes this the report of another host, which decides the icons checked
  // further down.
  FillReport(&report, 5, "elsewhere.example.org");
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  window.UpdateDialog();
  window.Tick();
  QHeaderView* header = window.GetResultList()->header();
  EXPECT_EQ(window.GetModel()->headerData(1, Qt::Horizontal).toString(), "File Name");
  EXPECT_EQ(window.GetModel()->headerData(2, Qt::Horizontal).toString(), "Directory");
  EXPECT_EQ(window.GetModel()->headerData(4, Qt::Horizontal).toString(), "Last Modified");
  EXPECT_FALSE(header->sectionsMovable());
  window.show();
  window.resize(700, 400);
  // Qt delivers resizing and layout as events, so they are processed before any size is read.
  QApplication::processEvents();
  // The folder column is left out, so positions and sections part after the second entry:
  // widths[2] belongs to section 3 and widths[3] to section 4.
  const int widths[] = {header->sectionSize(0), header->sectionSize(1), header->sectionSize(3),
                        header->sectionSize(4)};
  const int directory = header->sectionSize(2);
  // The folder takes what the other columns leave.
  EXPECT_EQ(header->length(), window.GetResultList()->viewport()->width());
  window.resize(window.width() + 100, 400);
  QApplication::processEvents();
  // The whole 100 pixels go to the folder column; the other four keep their widths.
  EXPECT_EQ(header->sectionSize(2), directory + 100);
  EXPECT_EQ(header->sectionSize(0), widths[0]);
  EXPECT_EQ(header->sectionSize(1), widths[1]);
  EXPECT_EQ(header->sectionSize(3), widths[2]);
  EXPECT_EQ(header->sectionSize(4), widths[3]);

  // Another host's report shows the generic file icon on every row.
  const QImage generic = QIcon(":/images/quor_file_16px.png").pixmap(16).toImage();
  // The icons are compared as 16 pixel images, because QIcon has no comparison of its own.
  for (int row = 0; row < window.Rows(); ++row)
    EXPECT_EQ(window.GetModel()->data(window.GetModel()->index(row, 0), Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
              generic);

  // Return does nothing, Escape rejects.
  QWidget* focus = qrxtest::Focused(&window);
  // Return comes first, since the window must still be open for Escape. A dialog's result is
  // Rejected from the start, so visibility is what shows that Escape acted.
  QTest::keyClick(focus, Qt::Key_Return);
  EXPECT_TRUE(window.isVisible());
  QTest::keyClick(qrxtest::Focused(&window), Qt::Key_Escape);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.result(), QDialog::Rejected);
}

// With 100,000 rows listed, a tick, scrolling to the end, selecting all and
// removing them stay far below a bound that only a cost per row squared
// would reach.
TEST(SearchWindow, ALargeListStaysQuick) {
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 100000);
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "", 0);
  window.UpdateDialog();
  window.show();
  // Lists all rows with one call; at a hundred a tick it would take 1000 ticks.
  ASSERT_EQ(window.UpdateFileView(100000), 1);
  ASSERT_EQ(window.Rows(), 100000);
  // Events are processed inside the measured time, so layout and painting that a step only
  // schedules count towards it. The steady clock is not affected when the system time is changed.
  const auto timed = [](const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  constexpr double kBound = 20.0;  // seconds; a shared, loaded machine stays far below
  // All results are listed already, so this measures what a tick costs on a full list without new
  // rows. A cost per row squared would mean ten thousand million steps.
  EXPECT_LT(timed([&] { window.Tick(); }), kBound);
  EXPECT_LT(timed([&] { window.GetResultList()->scrollToBottom(); }), kBound);
  // The order counts: the removal below works on the selection made here.
  EXPECT_LT(timed([&] { window.GetResultList()->selectAll(); }), kBound);
  EXPECT_LT(timed([&] { window.RemoveSelectedItems(); }), kBound);
  EXPECT_EQ(window.Rows(), 0);
  // The rows are gone from the list, but the count of the report does not fall with them.
  EXPECT_EQ(report.GetResultCount(), 100000u);
}

TEST(SearchWindow, Gallery) {
  KEL_SearchReport report(nullptr, nullptr);
  FillReport(&report, 40);
  report.SetReportTitle("Search for *.txt in /data");
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "Find Text Files", 0);
  window.UpdateDialog();
  window.Tick();
  // The Rows flag extends the selection from one cell to its whole row, so the picture shows a
  // selected row among plain ones.
  window.GetResultList()->selectionModel()->select(window.GetModel()->index(2, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Checks that the picture was saved; its look is not compared with anything here.
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "search_window"));
}

// At its opening size, with long names and folders: no column cut where
// there is room.
TEST(SearchWindow, GalleryAtTheOpeningSizeWithLongPaths) {
  KEL_SearchReport report(nullptr, nullptr);
  const tagKEL_DATE_TIME when{2026, 3, 4, 5, 6, 7};
  const std::string dir = "/srv/share/departments/finance/quarterly reports/2026/archive";
  // The folder is entered in the path table once, and the twelve results share its id, so the id
  // has to be obtained before they are added.
  const uint32_t id = report.GetPathHash()->GetPathId(dir.c_str());
  for (uint32_t i = 0; i < 12; ++i) {
    const std::string name = "statement of accounts for the first quarter " + std::to_string(i) + ".xlsx";
    // The sizes run from 0 to 45056 bytes, so the size column holds texts of different lengths.
    report.GetFilePool()->AddResult(report.GetMemPool(), name.c_str(), nullptr, id, 4096 * i, &when);
  }
  report.SetReportTitle("Search for *.xlsx in /srv/share");
  KEL_AppContext context;
  SearchWindow window(nullptr, nullptr, context, nullptr, nullptr, &report, "Find Statements", 0);
  window.UpdateDialog();
  window.Tick();
  EXPECT_TRUE(qrxtest::SaveToGallery(&window, "search_window_long_paths"));
  // Expects an empty list of cut columns, so a failure prints those that were cut. The window is
  // not resized before this, because the opening size is the one under test.
  EXPECT_EQ(qrxtest::CutColumns(&window), std::vector<std::string>{});
}

}  // namespace
