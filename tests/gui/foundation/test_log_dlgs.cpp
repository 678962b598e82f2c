// The process log dialog and the message console.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_QuorLog.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;
using qrxtest::PromptScript;

// Reads the dialog's tree as plain text, one QStringList per top-level row. Column 0 is left out,
// so index 0 of a result is the tree's column 1, and the description in column 3 is found at
// row[2]. The tree pointer is used unchecked, so the dialog must contain a QTreeWidget.
std::vector<QStringList> Rows(QWidget* dialog) {
  std::vector<QStringList> rows;
  auto* list = dialog->findChild<QTreeWidget*>();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 1; c < list->columnCount(); ++c) row << list->topLevelItem(i)->text(c);
    rows.push_back(row);
  }
  return rows;
}

// Names directly inside the folder, subfolders not entered. A set is used because
// directory_iterator gives no fixed order, so two listings can be compared as they are.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class LogDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { KEL_SetTestClockLocal(2026, 12, 14, 9, 30, 5); }
  // Runs even when an ASSERT has left the test body early, so neither an armed fault nor the fixed
  // clock reaches the next test.
  void TearDown() override {
    KEL_FaultDisarmAll();
    KEL_ClearTestClock();
  }
  KEL_QuorConfigUser user{nullptr};
  qrxtest::TempDir dir;
};

TEST_F(LogDlgTest, ProcessLogRowsOldestFirstWithEmptyCellsForMissingTexts) {
  KEL_ProcessLog log(&user);
  // The escapes are the UTF-8 bytes of accented letters. The expected cell is built with fromUtf8,
  // so a dialog that read them as Latin-1 would fail here.
  log.AddError(5, "/srv/\xc3\xa9t\xc3\xa9.txt", "Cannot copy file");
  log.AddError(new KEL_ProcessOp(7));  // no name, no description
  log.AddError(7, nullptr, "Cannot delete");
  KEL_ProcessLogDlg dialog(nullptr, &log);
  EXPECT_EQ(dialog.windowTitle(), "Error Log");
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint) << "the hint is added, not alone";
  EXPECT_TRUE(dialog.isSizeGripEnabled());
  auto* list = dialog.findChild<QTreeWidget*>();
  EXPECT_EQ(list->headerItem()->text(3), "Description");
  EXPECT_FALSE(list->header()->sectionsMovable());
  EXPECT_EQ(Rows(&dialog),
            (std::vector<QStringList>{
                {"2026-12-14", "09:30:05", "Cannot copy file", QString::fromUtf8("/srv/\xc3\xa9t\xc3\xa9.txt")},
                {"2026-12-14", "09:30:05", "", ""},
                {"2026-12-14", "09:30:05", "Cannot delete", ""}}));
  // The icon sits in column 0, which Rows() skips, so it needs a check of its own.
  EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
  ASSERT_NE(FindButton(&dialog, "Save Error Log ... "), nullptr) << "the text ends with a blank";

  KEL_ProcessLog empty(&user);
  KEL_ProcessLogDlg none(nullptr, &empty);
  EXPECT_TRUE(Rows(&none).empty());
}

// Three saves in a row over one dialog: a cancelled one, a good one, and one whose write fails
// over an existing file.
TEST_F(LogDlgTest, ProcessLogSaveWritesTheLinesAndAFailedSaveTouchesNothing) {
  KEL_ProcessLog log(&user);
  log.AddError(5, "/srv/a.txt", "Cannot copy file");
  log.AddError(7, "/srv/b.txt", "Cannot delete file");
  KEL_ProcessLogDlg dialog(nullptr, &log);
  // Answers the file chooser in place of a user. With no path queued, as for the first click, the
  // chooser counts as cancelled.
  PromptScript prompts;
  const std::string target = dir / "errors.txt";

  // Cancelled chooser: nothing happens.
  QTest::mouseClick(FindButton(&dialog, "Save Error Log ... "), Qt::LeftButton);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::SaveFile);
  EXPECT_EQ(prompts.requests()[0].title, "Save Error Log");
  EXPECT_EQ(prompts.requests()[0].filter, "*.txt");
  EXPECT_TRUE(Listing(dir.path()).empty());

  prompts.ChoosePath(target);
  QTest::mouseClick(FindButton(&dialog, "Save Error Log ... "), Qt::LeftButton);
  // The file has its own format: the date is day/month/year where the list shows 2026-12-14, and
  // the operations 5 and 7 are written as COPY and DEL.
  EXPECT_EQ(qrxtest::ReadFile(target),
            "COPY 14/12/2026 09:30:05 Cannot copy file /srv/a.txt\n"
            "DEL 14/12/2026 09:30:05 Cannot delete file /srv/b.txt\n");

  // A save that cannot be written leaves the existing file as it was and
  // creates nothing.
  dir.WriteFile("errors.txt", "kept\n");
  {
    qrxtest::ReportCapture reports;
    // Armed right before the click and disarmed right after it, so that the write error meets the
    // save and not the file access of the test itself.
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
    prompts.ChoosePath(target);
    QTest::mouseClick(FindButton(&dialog, "Save Error Log ... "), Qt::LeftButton);
    KEL_FaultDisarmAll();
    EXPECT_TRUE(reports.Has("Cannot save debug log - " + target, 5));
  }
  // A save that emptied the target before writing would leave "" here. The listing below catches
  // the other trace of a failed save, a temporary file left beside the target.
  EXPECT_EQ(qrxtest::ReadFile(target), "kept\n");
  EXPECT_EQ(Listing(dir.path()), (std::set<std::string>{"errors.txt"}));
}

// Three threads append without pause while the GUI thread builds and refills dialogs, so the list
// has to be filled while the log grows under it.
TEST_F(LogDlgTest, ProcessLogDialogReadsACopyWhileWorkersAppend) {
  KEL_ProcessLog log(&user);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t) {
    workers.emplace_back([&] {
      while (!stop) log.AddError(5, "/srv/x", "failed");
    });
  }
  // The checks in this loop are EXPECT, not ASSERT: an early return would skip the joins below,
  // and destroying a std::thread that is still joinable ends the program.
  for (int i = 0; i < 20; ++i) {
    KEL_ProcessLogDlg dialog(nullptr, &log);
    EXPECT_EQ(dialog.UpdateLogView(), 1);
  }
  stop = true;
  for (auto& worker : workers) worker.join();
  // Built after the joins, when nothing appends any more. Before that the row count and the
  // operation count could differ merely because an entry came in between the two reads.
  KEL_ProcessLogDlg dialog(nullptr, &log);
  EXPECT_EQ(Rows(&dialog).size(), log.GetOperationCount());
}

// Adds a message log with five reports of the levels 2, 3, 4, 5 and 5, so each threshold used
// below gives a different number of rows.
class QuorLogDlgTest : public LogDlgTest {
 protected:
  void SetUp() override {
    LogDlgTest::SetUp();
    log.AddReport(2, "debug line");
    log.AddReport(3, "information");
    log.AddReport(4, "warning");
    log.AddReport(5, "error one");
    log.AddReport(5, "error two");
  }
  // The message texts alone. Index 2 is the tree's column 3, because Rows() drops column 0.
  static QStringList Messages(QWidget* dialog) {
    QStringList texts;
    for (const QStringList& row : Rows(dialog)) texts << row[2];
    return texts;
  }
  KEL_QuorLog log{100, 0};
};

// A report is shown when its level is at least the threshold: at 4 the warning (4) and both errors
// (5) remain, three rows of five.
TEST_F(QuorLogDlgTest, ThresholdsAndTheComboMapping) {
  // The combo has three entries for more than three possible thresholds. 4 has no entry of its own
  // and reads as index 1, the entry that stands for 3, yet the list still filters by 4.
  const struct {
    unsigned long threshold;
    int comboIndex;
    QStringList shown;
  } cases[] = {
      {5, 0, {"error one", "error two"}},
      {3, 1, {"information", "warning", "error one", "error two"}},
      {0, 2, {"debug line", "information", "warning", "error one", "error two"}},
      {4, 1, {"warning", "error one", "error two"}},
  };
  for (const auto& c : cases) {
    KEL_QuorLogDlg dialog(nullptr, "Message Console", &log, c.threshold);
    EXPECT_EQ(dialog.findChild<QComboBox*>()->currentIndex(), c.comboIndex) << c.threshold;
    EXPECT_EQ(Messages(&dialog), c.shown) << c.threshold;
  }
  KEL_QuorLogDlg dialog(nullptr, "Message Console", &log, 5);
  EXPECT_EQ(dialog.windowTitle(), "Message Console");
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  auto* combo = dialog.findChild<QComboBox*>();
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Show Errors");
  EXPECT_EQ(combo->itemText(1), "Show Messages");
  EXPECT_EQ(combo->itemText(2), "Show All");
  // The dialog was opened at 5, which is index 0, so the picks start with 2: setCurrentIndex
  // signals a change only when the index really changes. Index 1 sets threshold 3 and shows four
  // of the five rows.
  const struct {
    int index;
    uint32_t threshold;
    int rows;
  } picks[] = {{2, 0, 5}, {1, 3, 4}, {0, 5, 2}};
  for (const auto& pick : picks) {
    combo->setCurrentIndex(pick.index);
    EXPECT_EQ(dialog.GetThreshold(), pick.threshold);
    EXPECT_EQ(Rows(&dialog).size(), static_cast<size_t>(pick.rows));
  }
  auto* list = dialog.findChild<QTreeWidget*>();
  EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);

  // Opened at 0 the console shows everything under "Show All"; picking
  // "Show Errors" by keyboard shows errors only. Opened at 4 it reads "Show
  // Messages", and picking that very entry applies it.
  {
    KEL_QuorLogDlg all(nullptr, "Message Console", &log, 0);
    auto* shown = all.findChild<QComboBox*>();
    qrxtest::Focused(&all);
    shown->setFocus();
    // Home moves the combo from its last entry to its first, here from index 2 to 0, through the
    // same key handling a user would meet.
    QTest::keyClick(qrxtest::Focused(&all), Qt::Key_Home);
    EXPECT_EQ(shown->currentText(), "Show Errors");
    EXPECT_EQ(Messages(&all), (QStringList{"error one", "error two"}));
    KEL_QuorLogDlg four(nullptr, "Message Console", &log, 4);
    auto* same = four.findChild<QComboBox*>();
    EXPECT_EQ(same->currentText(), "Show Messages");
    // Picking the entry already shown leaves the index at 1, so currentIndexChanged would not
    // fire. Qt sends activated even then, and the test emits it by hand. The threshold goes from 4
    // to 3 and "information" appears.
    emit same->activated(same->currentIndex());
    EXPECT_EQ(four.GetThreshold(), 3u);
    EXPECT_EQ(Messages(&four), (QStringList{"information", "warning", "error one", "error two"}));
  }
  ASSERT_EQ(list->actions().size(), 2);
  EXPECT_EQ(list->actions()[0]->text(), "Save Text Report");
  EXPECT_EQ(list->actions()[1]->text(), "Clear Message Log");
}

TEST_F(QuorLogDlgTest, ClearEmptiesListAndLogAndSaveWritesTheLines) {
  KEL_QuorLogDlg dialog(nullptr, "Message Console", &log, 0);
  PromptScript prompts;
  const std::string path = dir / "log.txt";
  prompts.ChoosePath(path);
  QTest::mouseClick(FindButton(&dialog, "Save"), Qt::LeftButton);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Save Text Report");
  const std::string saved = qrxtest::ReadFile(path);
  for (const char* text : {"debug line", "information", "warning", "error one", "error two"}) {
    EXPECT_NE(saved.find(text), std::string::npos) << text;
  }
  // Five reports give five line ends, one for each report.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 5);

  // Sets a count known not to be zero, so the 0 after Clear proves a reset.
  log.SetErrorCount(2);
  QTest::mouseClick(FindButton(&dialog, "Clear"), Qt::LeftButton);
  EXPECT_TRUE(Rows(&dialog).empty());
  EXPECT_EQ(log.GetMessageCount(), 0u);
  EXPECT_EQ(log.GetErrorCount(), 0u);

  // The same path again: the five lines of the first save must be gone, not added to. This time
  // the save starts from the list's context menu action.
  prompts.ChoosePath(path);
  dialog.findChild<QTreeWidget*>()->actions()[0]->trigger();
  EXPECT_EQ(qrxtest::ReadFile(path), "") << "saving after a clear writes an empty file";
}

TEST_F(QuorLogDlgTest, ThreadsReportingWhileTheDialogRefillsAndClears) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int t = 0; t < 3; ++t) {
    reporters.emplace_back([&, t] {
      // The level runs through 2 to 5, and t shifts the threads against each other: with i = 0,
      // thread 2 reports level 4. t is captured by value because the loop that starts the threads
      // goes on changing it.
      for (int i = 0; !stop; ++i) log.AddReport(static_cast<uint32_t>(2 + (i + t) % 4), "reported");
    });
  }
  KEL_QuorLogDlg dialog(nullptr, "Message Console", &log, 0);
  auto* combo = dialog.findChild<QComboBox*>();
  for (int round = 0; round < 60; ++round) {
    // The filter changes each round and a clear comes every fifth. As 3 and 5 share no factor, the
    // clears meet all three filters: round 0 index 0, round 5 index 2, round 10 index 1.
    combo->setCurrentIndex(round % 3);
    if (round % 5 == 0) dialog.ClearAll();
    EXPECT_EQ(dialog.UpdateLogView(), 1);
  }
  stop = true;
  for (auto& thread : reporters) thread.join();
  dialog.UpdateLogView();
  // The last round leaves the combo at 59 % 3 = 2, "Show All", so no threshold hides a row. The
  // check is an upper bound: the list may not show more than the log counts.
  EXPECT_LE(Rows(&dialog).size(), static_cast<size_t>(log.GetMessageCount()));
}

}  // namespace
