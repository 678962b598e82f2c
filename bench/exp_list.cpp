// The navigator's directory reader on flat folders of 10,000 and 100,000
// entries, next to `find DIR -maxdepth 1 -printf '%f %s %T@\n'` and a bare
// readdir + statx loop over the same folders, interleaved round by round.
// Prints entries per second, the ratios and the time to the first batch.
//
//   bench_exp_list [--dir BASE] [--rounds N] [--keep]
// Without --dir the folders are made in a fresh temporary folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/navigator/KEL_ExpManager.h"
#include "bench/support/BenchTree.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/icons/KEL_PixmapFactory.h"

namespace {

// Icons without the desktop's theme: one plain picture per type key (the
// factory caches it), so the figures show the listing, not the theme.
class PlainIcons : public KEL_IconSource {
 public:
  QImage TypeIcon(const std::string&, int size) override { return Plain(size); }
  QImage FileIcon(const std::string&, int) override { return QImage(); }

 private:
  static QImage Plain(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(0xff808080u);
    return image;
  }
};

struct ReaderRun {
  double seconds = 0;
  double firstBatch = 0;
  uint32_t items = 0;
};

ReaderRun RunReader(KEL_ExpManager* manager, const std::string& path) {
  ReaderRun run;
  qrxbench::Stopwatch watch;
  tagKEL_EXP_COMMAND* command = nullptr;
  if (!manager->OpenAbsLocation(path.c_str(), 0, &command)) return run;
  command->doneEvent->Wait(60000);
  bool first = true;
  for (;;) {
    tagKEL_EXP_ITEM* batch = nullptr;
    if (manager->GetResultQueue()->GetData(&batch, 5)) {
      if (first) {
        run.firstBatch = watch.Seconds();
        first = false;
      }
      manager->GetTokenQueue()->PutData(0);  // the view took it
      continue;
    }
    if (!manager->IsBusy() && manager->GetResultQueue()->GetCount() == 0) break;
  }
  run.seconds = watch.Seconds();
  run.items = manager->GetLocation()->GetItemCount();
  return run;
}

// readdir + statx of every entry, nothing else.
double BareLoop(const std::string& path, uint64_t* entries) {
  qrxbench::Stopwatch watch;
  DIR* dir = opendir(path.c_str());
  if (!dir) return 0;
  uint64_t count = 0;
  uint64_t bytes = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.' &&
        (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2]))) {
      continue;
    }
    struct statx sx {};
    if (statx(dirfd(dir), entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
              &sx) == 0) {
      bytes += sx.stx_size;
      ++count;
    }
  }
  closedir(dir);
  *entries = count + (bytes == UINT64_MAX ? 1 : 0);
  return watch.Seconds();
}

}  // namespace

int main(int argc, char** argv) {
  std::string base;
  int rounds = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) base = argv[++i];
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
  }
  if (base.empty()) base = qrxbench::MakeTempFolder("qrx-explist-");
  if (base.empty()) return 1;
  const std::vector<uint64_t> sizes = {10000, 100000};
  std::vector<std::string> folders;
  for (uint64_t size : sizes) {
    std::string folder = base + "/flat" + std::to_string(size);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
      qrxbench::TreeShape shape;
      shape.files = size;
      shape.depth = 0;
      shape.maxFileSize = 1024;
      shape.extensions = {".jpg", ".txt", ".pdf", ".dat", ".c"};
      shape.fileLinkEvery = 100;
      qrxbench::TreeStats stats;
      if (!qrxbench::GenerateTree(folder, shape, &stats)) return 1;
    }
    folders.push_back(folder);
  }

  KEL_QuorConfigUser user(nullptr);
  user.InitDefaultAdvancedOptions();
  user.InitDefaultDetailedColumns();  // Details view: the dates the default columns ask for
  KEL_ExpManager manager(nullptr, &user, 1, std::make_shared<PlainIcons>());
  if (!manager.Init(0)) return 1;

  std::printf("directory reader vs find -maxdepth 1 and a bare readdir+statx loop, best of %d "
              "rounds (interleaved; shared machine)\n",
              rounds);
  for (const std::string& folder : folders) {
    double bestReader = 1e9, bestFirst = 1e9, bestFind = 1e9, bestBare = 1e9;
    uint64_t entries = 0;
    uint32_t items = 0;
    for (int round = 0; round < rounds; ++round) {
      ReaderRun run = RunReader(&manager, folder);
      if (run.items) {
        bestReader = std::min(bestReader, run.seconds);
        bestFirst = std::min(bestFirst, run.firstBatch);
        items = run.items;
      }
      qrxbench::ToolRun find =
          qrxbench::RunTool({"find", folder, "-maxdepth", "1", "-printf", "%f %s %T@\n"});
      if (find.ok) bestFind = std::min(bestFind, find.seconds);
      double bare = BareLoop(folder, &entries);
      if (bare > 0) bestBare = std::min(bestBare, bare);
    }
    std::printf("%s (%s entries)\n", folder.c_str(), qrxbench::Thousands(items).c_str());
    std::printf("  reader     %8.4f s  %12.0f entries/s  first batch %.2f ms\n", bestReader,
                items / bestReader, bestFirst * 1000.0);
    std::printf("  find       %8.4f s  %12.0f entries/s\n", bestFind, entries / bestFind);
    std::printf("  bare loop  %8.4f s  %12.0f entries/s\n", bestBare, entries / bestBare);
    std::printf("  reader time / find %.2f, reader time / bare loop %.2f\n", bestReader / bestFind,
                bestReader / bestBare);
  }
  manager.Stop();
  if (!keep) qrxbench::RemoveTree(base);
  return 0;
}
