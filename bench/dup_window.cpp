// Duplicate window and action preview benchmark: how long each window's
// steps take over a report of N sets held in memory (no files are read),
// offscreen.
//
//   bench_dup_window [--sets N] [--rounds R]
//
// N (default 100,000) sets of two 1000-byte files each, the second
// selected for deletion. Per round, a fresh duplicate window: rebuilding
// the set list, scrolling to the end with a repaint, selecting every row
// and a repaint; then "Delete Duplicates" over all sets gives N actions and
// a fresh preview: opening and filling it (up to its first paint), scrolling to
// the end with a repaint, selecting every row, "Unselect All Actions" and
// "Select All Actions" over the whole list, and a repaint. Each step's best
// time over R rounds (default 3) is printed in ms.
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
#include <QItemSelectionModel>
#include <QTreeView>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/duplicates/KEL_DupSetModel.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_AppContext.h"

namespace {

double TimeMs(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// `sets` sets of an original and a selected duplicate, largest wasted
// space first. False when the report refuses a set.
bool Fill(KEL_DupReport* report, int sets) {
  const uint32_t folder = report->GetPathHash()->GetPathId("/nonexistent/bench");
  for (int i = 0; i < sets; ++i) {
    KEL_DupSet* set = nullptr;
    if (report->AddSet(&set) != 1) return false;
    set->SetFileSize(1000);
    set->SetWastedSpace(static_cast<uint64_t>(2 * sets - i));
    for (int k = 0; k < 2; ++k) {
      KEL_DupFile* file = nullptr;
      set->AddFile(KEL_DUP_NO_ID, &file);
      std::string name = "f";
      name += std::to_string(i);
      name += '_';
      name += std::to_string(k);
      file->SetName(name.c_str());
      file->SetPathId(folder);
      file->SetFileSize(1000);
      if (k == 0) {
        set->SetOriginalFile(file);
        set->SetOriginalFileId(file->GetFileId());
      } else {
        file->SetSelected(1);
      }
    }
    set->SetActionType(KEL_DUP_ACTION_DELETE);
  }
  report->SetDupSets(static_cast<uint32_t>(sets));
  report->SetDupFiles(static_cast<uint32_t>(sets));
  report->SetWastedSpace(static_cast<uint64_t>(sets) * 1000);
  report->UpdateSelectedCounters();
  return true;
}

void ScrollToEnd(QTreeView* view) {
  view->scrollToBottom();
  view->viewport()->repaint();
}

}  // namespace

int main(int argc, char** argv) {
  int sets = 100000;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sets") == 0) sets = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (sets <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_dup_window [--sets N] [--rounds R]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();

  constexpr int kWindowSteps = 4;
  constexpr int kPreviewSteps = 6;
  const char* windowNames[kWindowSteps] = {"rebuild", "scroll to end + repaint", "select all rows",
                                           "repaint"};
  const char* previewNames[kPreviewSteps] = {"open + fill + first paint", "scroll to end + repaint",
                                             "select all rows",           "Unselect All Actions",
                                             "Select All Actions",        "repaint"};
  double windowBest[kWindowSteps];
  double previewBest[kPreviewSteps];
  std::fill(std::begin(windowBest), std::end(windowBest), std::numeric_limits<double>::max());
  std::fill(std::begin(previewBest), std::end(previewBest), std::numeric_limits<double>::max());

  for (int round = 0; round < rounds; ++round) {
    KEL_DupReport report(nullptr, &user);
    if (!Fill(&report, sets)) {
      std::fprintf(stderr, "cannot fill the report\n");
      return 1;
    }
    {
      KEL_QuorixDupDlg dlg(nullptr, context, &report, 0);
      dlg.resize(900, 600);
      dlg.show();
      QApplication::processEvents();
      QTreeView* view = dlg.GetView();
      const double t[kWindowSteps] = {
          TimeMs([&] { dlg.UpdateDupView(); }),
          TimeMs([&] { ScrollToEnd(view); }),
          TimeMs([&] { view->selectAll(); }),
          TimeMs([&] { view->viewport()->repaint(); }),
      };
      for (int i = 0; i < kWindowSteps; ++i) windowBest[i] = std::min(windowBest[i], t[i]);
      if (dlg.GetModel()->RowCount() != sets ||
          view->selectionModel()->selectedRows(0).size() != sets) {
        std::fprintf(stderr, "unexpected window state: rows %d\n", dlg.GetModel()->RowCount());
        return 1;
      }
      dlg.hide();
      dlg.DeleteDuplicates(0);
    }

    KEL_DupActionProc processor(nullptr, &user);
    if (processor.Init(&report, nullptr) != 1) {
      std::fprintf(stderr, "cannot list the actions\n");
      return 1;
    }
    std::unique_ptr<KEL_DupPreviewDlg> opened;
    const double open = TimeMs([&] {
      opened = std::make_unique<KEL_DupPreviewDlg>(nullptr, context, &processor);
      opened->FillDialog();
      opened->resize(900, 600);
      opened->show();
      QApplication::processEvents();
    });
    KEL_DupPreviewDlg& preview = *opened;
    QTreeView* view = preview.GetView();
    const double t[kPreviewSteps] = {
        open,
        TimeMs([&] { ScrollToEnd(view); }),
        TimeMs([&] { view->selectAll(); }),
        TimeMs([&] { preview.UnselectAllActions(); }),
        TimeMs([&] { preview.SelectAllActions(); }),
        TimeMs([&] { view->viewport()->repaint(); }),
    };
    for (int i = 0; i < kPreviewSteps; ++i) previewBest[i] = std::min(previewBest[i], t[i]);
    if (preview.GetModel()->rowCount() != sets ||
        processor.GetSelectedSpace() != static_cast<uint64_t>(sets) * 1000u) {
      std::fprintf(stderr, "unexpected preview state: rows %d\n", preview.GetModel()->rowCount());
      return 1;
    }
  }

  std::printf("duplicate window, %d sets, best of %d rounds (ms):\n", sets, rounds);
  for (int i = 0; i < kWindowSteps; ++i)
    std::printf("  %-26s %9.3f\n", windowNames[i], windowBest[i]);
  std::printf("action preview, %d actions, best of %d rounds (ms):\n", sets, rounds);
  for (int i = 0; i < kPreviewSteps; ++i)
    std::printf("  %-26s %9.3f\n", previewNames[i], previewBest[i]);
  return 0;
}
