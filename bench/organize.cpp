// Direct organiser benchmark: builds a tree whose files end in ".jpg",
// ".txt", ".dat" and ".png" in turn and copies its ".jpg" and ".txt" files
// with a COPY-TO operation (modes and times kept, as `rsync -a` does) with
// 1 and 8 workers, next to `rsync -a` with the same include filter and
// --prune-empty-dirs on the same tree in the same run. Each result is
// checked against rsync's: the same entries and the same contents. Then
// the run is repeated with 1, 10 and 50 operations (8 workers), the
// matching one last, so every file is tested against every rule before it.
//
//   bench_organize [--files N] [--rounds R] [--tree DIR] [--keep] [--shared]
//
// --shared: the engines' shared benchmark shape (200,000 files, 11,110
// folders, file, dangling and folder links, hard links) with the four
// extensions in turn.
// Defaults: 100,000 files, 1 round (the best of the rounds counts).

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/time/KEL_Clock.h"

namespace {

struct EngineRun {
  bool ok = false;
  double seconds = 0;
  uint64_t files = 0;      // files walked
  uint64_t processed = 0;  // files copied
};

// `operations` operations, the matching COPY-TO of ".jpg" and ".txt" last;
// the others copy extensions the tree does not hold elsewhere.
EngineRun RunEngine(KEL_QuorConfigUser* user, const std::string& input, const std::string& dest,
                    const std::string& unused, uint32_t workers, uint32_t operations) {
  EngineRun run;
  KEL_HsmOperationList list(user);
  list.SetProcessMode(KEL_HSM_MODE_DIRECT);
  KEL_SearchRuleFactory factory(user);
  for (uint32_t i = 0; i < operations; ++i) {
    const bool last = i + 1 == operations;
    KEL_HsmOperation* op = nullptr;
    if (!list.AddOperation(("op" + std::to_string(i)).c_str(), &op)) return run;
    KEL_SearchRule* rule = nullptr;
    if (!op->GetRules()->AddRule(&factory, "EXTENSION", &rule)) return run;
    char exts[64];
    std::snprintf(exts, sizeof exts, "X%uA X%uB", i, i);
    static_cast<KEL_SearchRuleExt*>(rule)->SetExtData(last ? "JPG TXT" : exts);
    op->GetAction()->SetType(KEL_HSM_COPY_TO);
    op->GetAction()->SetValue(last ? dest.c_str() : unused.c_str());
    op->GetOptions()->SetCopyMetaData(KEL_COPY_META_TIME | KEL_COPY_META_PERM | KEL_COPY_META_OWNER);
  }
  list.GetOperation(0)->GetOptions()->SetStreamCount(workers);
  auto engine = std::make_unique<KEL_HsmEngine>(nullptr, user);
  qrxbench::Stopwatch watch;
  if (!engine->Init(&list, nullptr, {input}, {})) return run;
  if (!engine->StartProcess()) return run;
  while (engine->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(2);
  engine->StopProcess(0);
  run.seconds = watch.Seconds();
  run.files = engine->GetTotalFiles();
  run.processed = engine->GetProcessFiles();
  run.ok = engine->GetProcessStatus() == KEL_STATE_COMPLETED;
  if (!run.ok) std::fprintf(stderr, "engine run ended: %s\n", engine->GetStatusString().c_str());
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.rounds = 1;
  options.shape.files = 100000;
  options.shape.fanOut = 8;
  options.shape.depth = 3;
  options.shape.maxFileSize = 8192;
  options.shape.extensions = {".jpg", ".txt", ".dat", ".png"};
  // --shared (taken out before the common options are read).
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i) {
    if (std::string(args[i]) != "--shared") continue;
    const std::vector<std::string> extensions = options.shape.extensions;
    options.shape = qrxbench::SharedBenchShape();
    options.shape.extensions = extensions;
    args.erase(args.begin() + static_cast<long>(i));
    break;
  }
  if (!qrxbench::ParseRunOptions(static_cast<int>(args.size()), args.data(), &options)) return 2;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-organize-", &base)) return 1;
  const std::string tree = options.tree;
  const std::string work = base.empty() ? qrxbench::MakeTempFolder("qrx-organize-work-") : base;
  const std::string name = tree.substr(tree.rfind('/') + 1);
  const std::string unused = work + "/unused";
  KEL_QuorConfigUser user(nullptr);

  struct Setup {
    const char* label;
    uint32_t workers;
    uint32_t operations;
  } setups[] = {{"engine COPY-TO, 1 worker, 1 operation", 1, 1},
                {"engine COPY-TO, 8 workers, 1 operation", 8, 1},
                {"engine COPY-TO, 8 workers, 10 operations", 8, 10},
                {"engine COPY-TO, 8 workers, 50 operations", 8, 50}};
  qrxbench::TimedRow rsync{"rsync -a (include *.jpg *.txt)", {}, {}};
  std::vector<qrxbench::TimedRow> rows;
  for (const Setup& s : setups) rows.push_back(qrxbench::TimedRow{s.label, {}, {}});
  uint64_t files = 0, copied = 0;
  bool allSame = true;
  const std::vector<std::string> rsyncArgs = {"rsync", "-a", "--prune-empty-dirs",
                                              "--include=*/", "--include=*.jpg",
                                              "--include=*.txt", "--exclude=*"};
  {
    // Warm the page cache once so every timed row starts alike.
    std::vector<std::string> warm = rsyncArgs;
    warm.push_back(tree);
    warm.push_back(work + "/warm");
    qrxbench::RunTool(warm);
    qrxbench::RemoveTree(work + "/warm");
  }
  for (int round = 0; round < options.rounds; ++round) {
    const std::string peer = work + "/rsync";
    std::vector<std::string> args = rsyncArgs;
    args.push_back(tree);
    args.push_back(peer);
    const qrxbench::ToolRun r = qrxbench::RunTool(args);
    if (!r.ok) {
      std::fprintf(stderr, "rsync failed\n");
      return 1;
    }
    rsync.seconds.push_back(r.seconds);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string dest = work + "/engine" + std::to_string(i);
      const EngineRun e =
          RunEngine(&user, tree, dest, unused, setups[i].workers, setups[i].operations);
      if (!e.ok) return 1;
      files = e.files;
      copied = e.processed;
      rows[i].seconds.push_back(e.seconds);
      std::fprintf(stderr, "%s: %.2f s (rsync %.2f s)\n", setups[i].label, e.seconds, r.seconds);
      if (round == 0 && !qrxbench::SameTreeContent(dest + "/" + name, peer + "/" + name)) {
        std::fprintf(stderr, "%s: result differs from rsync\n", setups[i].label);
        allSame = false;
      }
      qrxbench::RemoveTree(dest);
    }
    qrxbench::RemoveTree(peer);
  }

  std::printf("\nwalked %s files, copied %s\n", qrxbench::Thousands(files).c_str(),
              qrxbench::Thousands(copied).c_str());
  std::printf("\n%-44s %10s  %20s   %s\n", "tool", "best", "rate over the walked files",
              "all rounds (s)");
  qrxbench::PrintRow(rsync, files, 44, 8);
  for (const qrxbench::TimedRow& row : rows) qrxbench::PrintRow(row, files, 44, 8);
  std::printf("\nresults equal to rsync's (entries and contents): %s\n", allSame ? "yes" : "NO");
  std::printf("\nengine time / rsync time (below 1 is faster), copied files per second:\n");
  for (const qrxbench::TimedRow& row : rows)
    std::printf("  %-44s %.2f  %.0f files/s\n", row.name.c_str(), row.Best() / rsync.Best(),
                copied / row.Best());
  if (base.empty()) qrxbench::RemoveTree(work);
  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return allSame ? 0 : 1;
}
