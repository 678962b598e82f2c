// Disk-space results window benchmark, offscreen, over size reports held in
// memory (no files are read).
//
//   bench_sizeview [--items N,N...] [--files F] [--rounds R]
//
// The folder view: a folder of N items (default 10,000 and 100,000; one
// item in ten a folder) filled with "Show All", scrolled to its end and
// repainted, every row selected; the view's memory (rows, and the process's
// resident growth). The classifier: a tree of F files (default 1,000,000)
// in 1,000 folders of 1,000 files, with spread sizes, dates and 16 owners,
// classified in modes 0 to 5 over its root; files per second of the best of
// R rounds (default 3).

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchTree.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "gui/diskspace/KEL_QuorixSizeDlg.h"
#include "gui/diskspace/KEL_SizeViewModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Runs the work once on the calling thread and gives the wall time in milliseconds. The steady
// clock never steps back, so a change of the system time cannot distort a result.
double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The multiplier leaves 1 when divided by 8, so h % 8 equals i % 8 and eight indices in a row take
// each remainder once: one empty file, two below 1 KiB, two below 100 KiB, one below 10 MiB, one
// below 1 GiB and one from 1 GiB to just under 5 GiB. For i = 1, h is 2654435761 and the size 433.
uint64_t FileSize(uint64_t i) {
  const uint64_t h = i * 2654435761u;
  switch (h % 8) {
    case 0: return 0;
    case 1: case 2: return h % 1024;
    case 3: case 4: return h % (100 << 10);
    case 5: return h % (10 << 20);
    case 6: return h % (1 << 30);
    default: return (1ull << 30) + h % (4ull << 30);
  }
}

// Spreads the dates by index alone, so each run gets the same ones. Days stay within 1 to 28,
// which exist in every month. For i = 30 the file is modified on 3 February 2024 at 10:00,
// accessed the next day and created a year earlier.
tagKEL_FILE_DATE Dates(uint64_t i) {
  tagKEL_FILE_DATE t{};
  const int day = static_cast<int>(i % 28) + 1;
  const int month = static_cast<int>(i / 28 % 12) + 1;
  const int year = 2016 + static_cast<int>(i % 11);
  t.modified = {year, month, day, 10, 0, 0};
  // Day 28 wraps to day 1 of the same month, because day 29 may not exist in February.
  t.accessed = {year, month, day == 28 ? 1 : day + 1, 11, 0, 0};
  t.created = {year - 1, month, day, 9, 0, 0};
  return t;
}

const char* const kExtensions[] = {"txt", "TXT", "jpg", "c", "h", "log", "pdf", "", "tar.gz"};

std::string Name(uint64_t i) {
  // The index follows the table's length, so entries can be added freely: i = 10 gives "f10.TXT",
  // i = 8 gives "f8.tar.gz". The dot is added only when the extension has characters.
  const char* ext = kExtensions[i % (sizeof kExtensions / sizeof *kExtensions)];
  return "f" + std::to_string(i) + (*ext ? std::string(".") + ext : std::string());
}

// One folder /view of `items` items under the root (a folder in ten).
void BuildFlat(KEL_SizeReport* report, uint32_t items) {
  KEL_SizeTree* root = report->GetSizeTree();
  KEL_SizeTree* view = nullptr;
  root->AddTree(report->GetMemPool(), "view", 0, 0, 0, 0x10, 0, nullptr, &view);
  uint64_t space = 0;
  uint32_t files = 0;
  for (uint32_t i = 0; i < items; ++i) {
    // Adding 1 keeps every item above zero bytes, also where FileSize gives 0.
    const uint64_t size = FileSize(i) + 1;
    const tagKEL_FILE_DATE t = Dates(i);
    // Items 0, 10, 20 and so on become folders. Each holds a single file of the folder's own size,
    // so its totals agree with its content, and the view still has exactly one row per item.
    if (i % 10 == 0) {
      KEL_SizeTree* sub = nullptr;
      view->AddTree(report->GetMemPool(), ("d" + std::to_string(i)).c_str(), 1, 1, size, 0x10, 1, &t, &sub);
      sub->AddFile(report->GetMemPool(), "only", size, 0x20, 1, &t);
    } else {
      view->AddFile(report->GetMemPool(), Name(i).c_str(), size, 0x20, 1, &t);
    }
    ++files;
    space += size;
  }
  view->SetTotalFiles(files);
  view->SetTotalSpace(space);
}

// Must run before BuildTree, which reads the user ids back from the report's list. The pointer
// AddUser fills in is not needed here.
void AddOwners(KEL_SizeReport* report, int owners) {
  for (int k = 0; k < owners; ++k) {
    KEL_UserInfo* user = nullptr;
    report->GetUserList()->AddUser(("owner" + std::to_string(k)).c_str(), &user);
  }
}

// 1,000 folders of files/1,000 files below /tree.
uint64_t BuildTree(KEL_SizeReport* report, uint64_t files) {
  KEL_SizeTree* root = report->GetSizeTree();
  KEL_SizeTree* top = nullptr;
  root->AddTree(report->GetMemPool(), "tree", 0, 0, 0, 0x10, 0, nullptr, &top);
  const uint64_t folders = 1000;
  uint64_t i = 0;
  std::vector<uint32_t> ids;
  for (auto* node = report->GetUserList()->GetHead(); node; node = node->GetNext())
    ids.push_back(node->GetItem()->GetUserId());
  for (uint64_t f = 0; f < folders; ++f) {
    KEL_SizeTree* dir = nullptr;
    top->AddTree(report->GetMemPool(), ("d" + std::to_string(f)).c_str(), 0, 0, 0, 0x10, 0, nullptr, &dir);
    uint64_t space = 0;
    uint32_t count = 0;
    // The index i runs on across the folders, and multiplying before dividing spreads a remainder
    // evenly: 2,500 files give folders of 2 and 3 in turn. The last bound is exactly `files`, so
    // the returned count equals the request, also below 1,000 files, where some folders stay
    // empty.
    for (; i < (f + 1) * files / folders; ++i, ++count) {
      const uint64_t size = FileSize(i);
      const tagKEL_FILE_DATE t = Dates(i);
      // Every 97th file, and every file when the user list is empty, gets the fixed id 99999
      // instead of one from the list. The others take the listed ids in turn: with 16 owners, file
      // 98 gets ids[2].
      const uint32_t owner = ids.empty() || i % 97 == 0 ? 99999u : ids[i % ids.size()];
      dir->AddFile(report->GetMemPool(), Name(i).c_str(), size, 0x20, owner, &t);
      space += size;
    }
    // The folder has no subfolders, so its own count and its total are the same number.
    dir->SetFileCount(count);
    dir->SetTotalFiles(count);
    dir->SetTotalSpace(space);
    top->SetTotalFiles(top->GetTotalFiles() + count);
    top->SetTotalSpace(top->GetTotalSpace() + space);
  }
  return i;
}

// Answers the next limit dialog with "Show All".
void ShowAllNext() {
  // Call this just before the step that opens the dialog. That step blocks in the dialog's own
  // event loop, and the zero timer fires there. One call answers one dialog; without an active
  // modal dialog at that moment, nothing happens.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* combo = dialog->findChild<QComboBox*>()) combo->setCurrentIndex(1);
    dialog->accept();
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes = {10000, 100000};
  uint64_t files = 1000000;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--items") {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        // strtoul stores the end of the number in p itself, which moves the loop on: "10000,500"
        // reads 10000, skips the comma and reads 500.
        sizes.push_back(static_cast<uint32_t>(std::strtoul(p, const_cast<char**>(&p), 10)));
        if (*p == ',') ++p;
      }
    } else if (flag == "--files") {
      files = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--rounds") {
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: bench_sizeview [--items N,N...] [--files F] [--rounds R]\n");
      return 2;
    }
  }
  // Qt picks its platform plug-in when the application object is built, so the variable has to be
  // set first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();

  std::printf("folder view (Show All), best of %d rounds, ms\n", rounds);
  std::printf("%9s %9s %9s %11s %9s %12s %12s\n", "items", "open", "refill", "scroll+paint", "select",
              "rows KiB", "resident KiB");
  for (uint32_t items : sizes) {
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    uint64_t rowsKiB = 0, residentKiB = 0;
    for (int round = 0; round < rounds; ++round) {
      KEL_SizeReport report(nullptr, nullptr);
      BuildFlat(&report, items);
      // Read after the report is built, so the growth measured later leaves out the report's own
      // memory. The dialog is declared after the report and therefore destroyed before it.
      const uint64_t before = qrxbench::ResidentKiB();
      KEL_QuorixSizeDlg dlg(nullptr, nullptr, context, &report, 1);
      dlg.resize(900, 700);
      dlg.show();
      QApplication::processEvents();
      double t[4];
      // The dialog is expected only above the row limit. The timer must be armed before the timed
      // call, which would otherwise wait for a user.
      if (items > KEL_QuorixSizeDlg::kRowLimitAsk) ShowAllNext();
      t[0] = TimeMs([&] { dlg.UpdateDialog(); });
      // Waits outside the timed steps, so the classifier's work does not run into the refill
      // measurement.
      dlg.GetClassifier()->Wait(600000);
      if (items > KEL_QuorixSizeDlg::kRowLimitAsk) ShowAllNext();
      t[1] = TimeMs([&] { dlg.UpdateSizeView(0); });
      // repaint() paints at once, unlike update(), which only queues the painting, so the cost
      // falls inside the timed step.
      t[2] = TimeMs([&] {
        dlg.GetView()->scrollToBottom();
        dlg.GetView()->viewport()->repaint();
        QApplication::processEvents();
      });
      t[3] = TimeMs([&] {
        dlg.GetView()->selectAll();
        dlg.GetView()->viewport()->repaint();
        QApplication::processEvents();
      });
      // A mismatch only prints a warning; the round's times still count.
      if (dlg.GetModel()->RowCount() != static_cast<int>(items) ||
          dlg.GetView()->selectionModel()->selectedRows().size() != static_cast<int>(items))
        std::fprintf(stderr, "rows or selection short for %u items\n", items);
      // Each step keeps its own best, so one printed row can combine times from different rounds.
      for (int k = 0; k < 4; ++k) best[k] = std::min(best[k], t[k]);
      rowsKiB = dlg.GetModel()->MemoryUse() / 1024;
      // Taking the smaller reading as the base keeps the unsigned difference from wrapping when
      // memory has shrunk: 500 before and 400 now gives 0. Later rounds can reuse freed memory, so
      // the largest growth is kept.
      residentKiB = std::max(residentKiB, qrxbench::ResidentKiB() - std::min(before, qrxbench::ResidentKiB()));
    }
    std::printf("%9u %9.1f %9.1f %11.1f %9.1f %12llu %12llu\n", items, best[0], best[1], best[2], best[3],
                static_cast<unsigned long long>(rowsKiB), static_cast<unsigned long long>(residentKiB));
  }

  if (files) {
    KEL_SizeReport report(nullptr, nullptr);
    AddOwners(&report, 16);
    const uint64_t made = BuildTree(&report, files);
    KEL_SizeTree* tree = nullptr;
    report.GetDirectory("tree", &tree);
    if (!tree) tree = report.GetSizeTree()->GetItemList()->first->subtree;
    std::printf("\nclassifier over %llu files in 1,000 folders, best of %d rounds\n",
                static_cast<unsigned long long>(made), rounds);
    std::printf("%5s %10s %14s %11s\n", "mode", "ms", "files/s", "categories");
    KEL_SizeClassifier classifier(nullptr, &user, nullptr);
    for (int mode = KEL_SIZECAT_EXTENSION; mode <= KEL_SIZECAT_OWNER; ++mode) {
      double best = 1e300;
      uint32_t categories = 0;
      for (int round = 0; round < rounds; ++round) {
        // Wait belongs inside the timed part, so that work still running when ClassifySizeTree
        // returns is counted too.
        const double ms = TimeMs([&] {
          classifier.ClassifySizeTree(&report, tree, mode);
          classifier.Wait(600000);
        });
        if (classifier.GetProcessStatus() != KEL_CategoryWorker::kFinished ||
            classifier.GetProcessedFiles() != made)
          std::fprintf(stderr, "mode %d did not count every file\n", mode);
        categories = static_cast<uint32_t>(classifier.GetCategories()->Sorted().size());
        // The same classifier serves all modes and rounds, so each run is stopped before the next
        // one starts, after its results have been read.
        classifier.StopProcess();
        best = std::min(best, ms);
      }
      std::printf("%5d %10.1f %14.0f %11u\n", mode, best, static_cast<double>(made) / (best / 1000.0), categories);
    }
  }
  return 0;
}
