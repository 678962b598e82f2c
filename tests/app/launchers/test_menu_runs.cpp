// The Command menu as a user takes it: the shown folder with nothing
// selected is the input, the run ends in its results window, and the
// results window's charts open over the run's data.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <string>

#include "app/navigator/KEL_LocationController.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/classify/KEL_QuorixPluginsDlg.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "tests/app/launchers/LaunchRig.h"

namespace {

// Finds a direct entry of the Command menu by its visible text. Mnemonic ampersands are stripped
// from both levels before comparing, so "&Command" matches "Command". Submenus are not searched,
// and null means that no entry matched.
QAction* CommandEntry(QMainWindow* window, const QString& entry) {
  for (QAction* top : window->menuBar()->actions()) {
    if (QString(top->text()).remove('&') != "Command" || !top->menu()) continue;
    for (QAction* action : top->menu()->actions())
      if (QString(action->text()).remove('&') == entry) return action;
  }
  return nullptr;
}

class MenuRuns : public launchrig::Rig {
 protected:
  // Presses the results window's Charts button once its data is ready and
  // records the chart titles of the dialog it opens; then closes both.
  template <class Results>
  void ChartsThenClose(QDialog* dialog) {
    // A dialog of another type is simply accepted, so the modal call that opened it can return.
    auto* results = dynamic_cast<Results*>(dialog);
    if (!results) {
      QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
      return;
    }
    // The zero timer defers the work to the event loop. With the dialog as context object, the
    // call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, results, [this, results] {
      QToolButton* charts = results->GetButton("Charts");
      ASSERT_NE(charts, nullptr);
      // The category table fills after the window opens.
      ASSERT_TRUE(qrxtest::WaitUntil([&] { return charts->isEnabled(); }));
      // Queued before the click because the chart dialog is modal: click() does not return until
      // it closes, so only a timer already pending can run inside it, read the charts and reject
      // it. After that, the results window is accepted.
      QTimer::singleShot(0, results, [this] {
        auto* chart = dynamic_cast<KEL_ChartDlg*>(QApplication::activeModalWidget());
        if (chart) {
          for (auto* node = chart->GetCharts()->GetHead(); node; node = node->GetNext())
            if (KEL_ChartData* data = node->GetItem()) {
              // Title and total are pushed together, so one index addresses the same chart in both
              // vectors.
              chartTitles.push_back(data->m_title);
              chartTotals.push_back(data->m_total);
            }
          chart->reject();
        }
      });
      charts->click();
      results->accept();
    });
  }

  std::vector<std::string> chartTitles;
  std::vector<uint64_t> chartTotals;
};

}  // namespace

TEST_F(MenuRuns, DiskSpaceAndClassificationReachTheirWindowsAndCharts) {
  const std::string root = MakeTree();
  ASSERT_EQ(window.GetLocationController()->GoToLocation(root.c_str()), 1);
  struct Case {
    const char* entry;
    // Window class names in the order they must appear, compared whole with what the rig recorded.
    std::vector<std::string> windows;
    std::vector<std::string> charts;  // the first and third; the others by category
  };
  const Case cases[] = {
      {"Analyze Disk Space Usage ...",
       {"KEL_SizeOperationDlg", "KEL_QuorixSizeDlg"},
       {"Disk Space Usage Per Directory", "Numbers of Files Per Directory"}},
      {"Classify and Categorize ...",
       {"KEL_QuorixPluginsDlg", "KEL_QuorixClsDlg"},
       {"Disk Space Usage Per Class", "Numbers of Files Per Class"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The recorders belong to the fixture and would otherwise carry the first case's windows and
    // charts into the second.
    shown.clear();
    chartTitles.clear();
    chartTotals.clear();
    // Results windows take the chart path and return early. The plugin chooser first gets its row
    // selected, then is accepted like any remaining dialog.
    answer = [this](QDialog* dialog) {
      if (dynamic_cast<KEL_QuorixSizeDlg*>(dialog)) return ChartsThenClose<KEL_QuorixSizeDlg>(dialog);
      if (dynamic_cast<KEL_QuorixClsDlg*>(dialog)) return ChartsThenClose<KEL_QuorixClsDlg>(dialog);
      if (auto* chooser = dynamic_cast<KEL_QuorixPluginsDlg*>(dialog)) {
        QTreeWidget* list = chooser->GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
          // The plugin is matched by the text of column 1, so its position in the list does not
          // matter.
          if (list->topLevelItem(i)->text(1) != launchrig::kDefaultPlugin) continue;
          list->setCurrentItem(list->topLevelItem(i));
          list->topLevelItem(i)->setSelected(true);
        }
      }
      QTimer::singleShot(0, dialog, [dialog] { dialog->accept(); });
    };
    QAction* action = CommandEntry(&window, c.entry);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    // Taken before the trigger, so that a larger count later proves this run added a task.
    const size_t before = window.GetTaskManager()->GetTaskList()->GetTasks().size();
    action->trigger();
    EXPECT_EQ(shown, c.windows);
    ASSERT_EQ(chartTitles.size(), 4u) << "four charts over the run's data";
    EXPECT_EQ(chartTitles[0], c.charts[0]);
    EXPECT_EQ(chartTitles[2], c.charts[1]);
    // rfind with position 0 can match only at the start, which makes it a prefix test; the
    // category after "Per " is left open.
    EXPECT_EQ(chartTitles[1].rfind("Disk Space Usage Per ", 0), 0u) << chartTitles[1];
    EXPECT_EQ(chartTitles[3].rfind("Numbers of Files Per ", 0), 0u) << chartTitles[3];
    // The tree's four files and their 6,071 bytes.
    EXPECT_EQ(chartTotals[0], 6071u);
    // Chart 0 totals bytes while chart 2 totals files, hence 6071 there and 4 here.
    EXPECT_EQ(chartTotals[2], 4u);
    // One task, on the shown folder.
    ASSERT_TRUE(qrxtest::WaitUntil(
        [&] { return window.GetTaskManager()->GetTaskList()->GetTasks().size() > before; }));
    // The new task is the last in the list, which holds only after the wait above has seen the
    // list grow.
    const KEL_TaskRef task = window.GetTaskManager()->GetTaskList()->GetTasks().back();
    EXPECT_TRUE(qrxtest::WaitUntil([&] { return !task->IsActive(); }));
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  }
}
