// Change-monitor window benchmark: how long the window's steps take over a
// stored report of N changes held in memory, offscreen.
//
//   bench_mon_window [--changes N] [--rounds R]
//
// N (default 100,000) changes of every kind under 100 folders. Per round, a
// fresh window follows the report: its display worker hands over at most
// 64 changes at a time, so the benchmark waits 1 ms (not timed) before each
// 100 ms tick the window would run, until all are listed (first, mean and
// slowest tick, all ticks together, and the wall time of the listing),
// then scrolling to the end with a repaint, selecting all rows
// and a repaint. Each figure's best over R rounds (default 3) is printed in
// ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include <QApplication>
#include <QTimerEvent>
#include <QTreeView>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonDisplay.h"
#include "core/monitor/KEL_MonReport.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/monitor/KEL_MonChangeModel.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

double TimeMs(const std::function<void()>& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The window with its poll driven by the benchmark.
class Window : public KEL_QuorixMonProcDlg {
 public:
  using KEL_QuorixMonProcDlg::KEL_QuorixMonProcDlg;
  void Tick() {
    QTimerEvent event(GetPollTimerId());
    timerEvent(&event);
  }
  int Rows() const { return GetChangeModel()->rowCount(); }
};

}  // namespace

int main(int argc, char** argv) {
  uint32_t changes = 100000;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--changes") == 0) changes = static_cast<uint32_t>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  KEL_AppContext context;
  KEL_MonReport report;
  const tagKEL_DATE date{2026, 12, 14, 1};
  const tagKEL_TIME time{9, 30, 5};
  {
    KEL_MonReportLock lock(&report);
    for (uint32_t i = 0; i < changes; ++i) {
      const std::string dir = "/data/in/folder-" + std::to_string(i % 100);
      const std::string name = "file-" + std::to_string(i) + (i % 3 ? ".txt" : ".jpg");
      if (!report.AddChange(dir.c_str(), name.c_str(), i % 2 ? "alice" : "bob", i % 5, 4096 + i, date, time,
                            nullptr)) {
        std::fprintf(stderr, "cannot add change %u\n", i);
        return 1;
      }
    }
  }

  const char* names[] = {"first tick", "mean tick",     "slowest tick",
                         "all ticks",             "scroll to end + repaint", "select all",
                         "repaint",               "listing (wall)"};
  constexpr int kFigures = 8;
  double best[kFigures];
  std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::max());
  int ticks = 0;
  for (int round = 0; round < rounds; ++round) {
    Window window(nullptr, context, nullptr, nullptr, &report, 0);
    window.resize(900, 600);
    window.show();
    QApplication::processEvents();
    if (window.UpdateDialog() != 1) {
      std::fprintf(stderr, "the window did not start following\n");
      return 1;
    }
    double first = 0, slowest = 0, all = 0;
    ticks = 0;
    const auto listing = Clock::now();
    const auto end = listing + std::chrono::seconds(120);
    while (window.Rows() < static_cast<int>(changes) && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const double t = TimeMs([&] { window.Tick(); });
      if (ticks == 0) first = t;
      slowest = std::max(slowest, t);
      all += t;
      ++ticks;
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - listing).count();
    QTreeView* view = window.GetChangeList();
    const double t[kFigures] = {
        first,
        all / std::max(ticks, 1),
        slowest,
        all,
        TimeMs([&] {
          view->scrollToBottom();
          view->viewport()->repaint();
        }),
        TimeMs([&] { view->selectAll(); }),
        TimeMs([&] { view->viewport()->repaint(); }),
        wall,
    };
    for (int i = 0; i < kFigures; ++i) best[i] = std::min(best[i], t[i]);
    const auto selected = view->selectionModel()->selectedRows().size();
    if (window.Rows() != static_cast<int>(changes) || selected != static_cast<qsizetype>(changes)) {
      std::fprintf(stderr, "unexpected state: rows %d selected %lld\n", window.Rows(),
                   static_cast<long long>(selected));
      return 1;
    }
  }
  std::printf("change-monitor window, %u changes, %d ticks, best of %d rounds (ms):\n", changes, ticks, rounds);
  for (int i = 0; i < kFigures; ++i) std::printf("  %-26s %9.3f\n", names[i], best[i]);
  return 0;
}
