// Organiser preview window benchmark: how long the window's steps take over
// a report of N records held in memory (no files are read), offscreen.
//
//   bench_hsm_preview_window [--records N] [--rounds R]
//
// N (default 100,000) proposed actions of two commands under 100 folders.
// Per round, a fresh window: one timer tick (100 rows), the rest of the
// rows at once, scrolling to the end with a repaint, "Unselect All
// Actions" and "Select All Actions" over the whole report, and a repaint.
// Each step's best time over R rounds (default 3) is printed in ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <QApplication>
#include <QTreeView>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"

namespace {

double TimeMs(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t records = 100000;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0) records = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_HsmOperationList ops(&user);
  KEL_HsmOperation* op = nullptr;
  ops.AddOperation("copy", &op);
  op->GetAction()->SetType(KEL_HSM_COPY_TO);
  op->GetAction()->SetValue("/srv/sorted/copies");
  ops.AddOperation("delete", &op);
  op->GetAction()->SetType(KEL_HSM_DELETE);
  KEL_HsmReport report(nullptr, &user);
  report.SetProcessStatus(KEL_STATE_COMPLETED);
  for (uint32_t i = 0; i < records; ++i) {
    KEL_FileTask task(KEL_FileTaskKind::kScan);
    const std::string dir = "/data/in/folder-" + std::to_string(i % 100);
    const std::string name = "file-" + std::to_string(i) + ".dat";
    task.SetDirName(dir.c_str());
    task.SetFileName(name.c_str());
    task.SetSize(4096);
    task.SetScanRoot("/data");
    if (!report.AddAction(&task, ops.GetOperation(i % 2))) {
      std::fprintf(stderr, "cannot add record %u\n", i);
      return 1;
    }
    report.AddTotalFile(4096);
    report.AddProcessFile(4096);
  }
  KEL_Task task(nullptr);
  task.SetTaskType(KEL_TASK_ORGANIZE_SCAN);
  task.SetStatus(KEL_STATE_COMPLETED);

  const char* names[] = {"tick (100 rows)", "all rows", "scroll to end + repaint",
                         "Unselect All Actions", "Select All Actions", "repaint"};
  double best[6];
  std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::max());
  for (int round = 0; round < rounds; ++round) {
    KEL_HsmPreviewDlg dlg(nullptr, context, nullptr, &task, &report);
    dlg.UpdateDialog();
    dlg.resize(900, 600);
    dlg.show();
    QApplication::processEvents();
    const double t[6] = {
        TimeMs([&] { dlg.OnTimer(); }),
        TimeMs([&] { dlg.UpdateHsmView(records); }),
        TimeMs([&] {
          dlg.GetView()->scrollToBottom();
          dlg.GetView()->viewport()->repaint();
        }),
        TimeMs([&] { dlg.UnselectAllActions(); }),
        TimeMs([&] { dlg.SelectAllActions(); }),
        TimeMs([&] { dlg.GetView()->viewport()->repaint(); }),
    };
    for (int i = 0; i < 6; ++i) best[i] = std::min(best[i], t[i]);
    if (dlg.GetModel()->rowCount() != static_cast<int>(records) ||
        report.GetSelectedFiles() != records) {
      std::fprintf(stderr, "unexpected state: rows %d selected %u\n", dlg.GetModel()->rowCount(),
                   report.GetSelectedFiles());
      return 1;
    }
  }
  std::printf("preview window, %u records, best of %d rounds (ms):\n", records, rounds);
  for (int i = 0; i < 6; ++i) std::printf("  %-26s %9.3f\n", names[i], best[i]);
  return 0;
}
