// Pictures of the change-monitor window: following a running monitor with
// the size and owner columns and its categories, and with a category
// filter on.
#include <gtest/gtest.h>

#include <QComboBox>

#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_Task.h"
#include "tests/gui/monitor/MonWindowRig.h"
#include "tests/support/gui/GuiTest.h"
#include "gui/foundation/KEL_AppContext.h"

namespace {

using qrxtest::MonWindow;
using qrxtest::SaveToGallery;

// Fills a change report with made-up rows, shows it in the monitor window over a task marked as
// running, and saves pictures. Each test switches on the size and owner columns before the window
// is built, then needs UpdateDialog and Settle to succeed before a picture is taken. The report
// and the task are declared before the window, so they outlive it.
void Fill(KEL_MonReport& report) {
  const tagKEL_DATE date{2026, 12, 15, 2};
  const char* names[] = {"budget.xlsx", "notes.txt", "photo.jpg", "draft.txt", "build.log", "archive.zip"};
  const char* owners[] = {"alice", "bob", nullptr};
  // Held until the function returns, so the rows and the rate are written under one lock.
  KEL_MonReportLock lock(&report);
  for (uint32_t i = 0; i < 40; ++i) {
    const tagKEL_TIME time{9, static_cast<int16_t>(30 + i / 20), static_cast<int16_t>(i % 60)};
    const std::string dir = i % 3 ? "/home/alice/projects" : "/srv/share/incoming";
    // Row 7, for example, is notes.txt in the projects folder, owner bob, change type 2, 50000
    // bytes, at 9:30:07. Rows 2, 5, 8 and so on pass a null owner.
    report.AddChange(dir.c_str(), names[i % 6], owners[i % 3], i % 5, uint64_t{1000} * (i * i + 1), date, time,
                     nullptr);
  }
  report.SetChangesPerSec(2.5);
}

TEST(MonitorGallery, FollowingAMonitorWithCategoriesAndAFilter) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  user.SetMonitorFileSize(1);
  user.SetMonitorUserName(1);
  KEL_MonReport report;
  Fill(report);
  KEL_Task task(nullptr);
  task.SetStatus(KEL_STATE_RUNNING);
  task.SetCommandName("Watch the shared folders");
  MonWindow window(nullptr, context, nullptr, &task, &report, 0);
  window.resize(820, 560);
  ASSERT_EQ(window.UpdateDialog(), 1);
  window.GetModeCombo()->setCurrentIndex(1);
  ASSERT_TRUE(window.Settle(report));
  EXPECT_TRUE(SaveToGallery(&window, "monitor_window_following"));
  window.SelectCategories({"Renamed Files"});
  // The filter is applied after the category is chosen, and the window has to settle again before
  // the second picture.
  window.ClsSetFilters();
  ASSERT_TRUE(window.Settle(report));
  EXPECT_TRUE(SaveToGallery(&window, "monitor_window_filter"));
}

// At its opening size, with long paths: no column cut where there is room.
TEST(MonitorGallery, OpeningSizeWithLongPaths) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  user.SetMonitorFileSize(1);
  user.SetMonitorUserName(1);
  KEL_MonReport report;
  {
    const tagKEL_DATE date{2026, 12, 15, 2};
    const std::string deep = "/srv/share/departments/finance/quarterly reports/2026/archive";
    // The inner block releases the lock before the window is built and settles on the same report.
    KEL_MonReportLock lock(&report);
    for (uint32_t i = 0; i < 12; ++i) {
      const tagKEL_TIME time{9, 30, static_cast<int16_t>(i)};
      report.AddChange(deep.c_str(), ("statement of accounts " + std::to_string(i) + ".xlsx").c_str(),
                       "accounting", i % 5, uint64_t{4096} * (i + 1), date, time, nullptr);
    }
  }
  KEL_Task task(nullptr);
  task.SetStatus(KEL_STATE_RUNNING);
  task.SetCommandName("Watch the finance share");
  MonWindow window(nullptr, context, nullptr, &task, &report, 0);
  ASSERT_EQ(window.UpdateDialog(), 1);
  ASSERT_TRUE(window.Settle(report));
  EXPECT_TRUE(SaveToGallery(&window, "monitor_window_long_paths"));
  // Comparing with an empty list makes a failure print which columns were cut.
  EXPECT_EQ(qrxtest::CutColumns(&window), std::vector<std::string>{});
}

}  // namespace
