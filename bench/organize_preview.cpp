// Organiser preview benchmark, on one generated tree whose files end in
// ".jpg", ".txt", ".dat" and ".png" in turn, in one run:
//  - the preview scan of a COPY-TO operation for the ".jpg" and ".txt"
//    files (1 and 8 workers) next to `find` with the same name rules; the
//    records must name exactly the files find lists;
//  - the processing of that preview with every record selected (8 workers,
//    modes and times kept) next to `rsync -a` with the include filter of
//    the direct organiser's benchmark; both results must be equal;
//  - the save and load times of the preview's state file, and those and the
//    memory of a preview of 1,000,000 records.
//
//   bench_organize_preview [--files N] [--rounds R] [--tree DIR] [--keep] [--shared]
//                          [--engine-only]
//
// --shared: the engines' shared benchmark shape (200,000 files, 11,110
// folders, file, dangling and folder links, hard links) with the four
// extensions in turn.
// --engine-only: one preview scan with 8 workers, then its processing, with
// no peer, check or large preview, for tracing; "processing starts" goes to
// standard error (flushed) between the two, so a system-call trace can be
// cut there.
// Defaults: 100,000 files, 3 rounds (the best of the rounds counts).

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/time/KEL_Clock.h"

namespace {

// One COPY-TO of the ".jpg" and ".txt" files into `dest`, modes, times and
// owner kept as `rsync -a` keeps them.
bool MakeList(KEL_QuorConfigUser* user, const std::string& dest, uint32_t workers,
              KEL_HsmOperationList* list) {
  list->SetProcessMode(KEL_HSM_MODE_PREVIEW);
  KEL_SearchRuleFactory factory(user);
  KEL_HsmOperation* op = nullptr;
  KEL_SearchRule* rule = nullptr;
  if (!list->AddOperation("pictures and texts", &op) ||
      !op->GetRules()->AddRule(&factory, "EXTENSION", &rule))
    return false;
  static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("JPG TXT");
  op->GetAction()->SetType(KEL_HSM_COPY_TO);
  op->GetAction()->SetValue(dest.c_str());
  op->GetOptions()->SetCopyMetaData(KEL_COPY_META_TIME | KEL_COPY_META_PERM | KEL_COPY_META_OWNER);
  op->GetOptions()->SetStreamCount(workers);
  return true;
}

template <class Engine>
bool RunToEnd(Engine* engine) {
  if (!engine->StartProcess()) return false;
  while (engine->GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(1);
  engine->StopProcess(0);
  if (engine->GetProcessStatus() == KEL_STATE_COMPLETED) return true;
  std::fprintf(stderr, "run ended: %s\n", engine->GetStatusString().c_str());
  return false;
}

struct ScanRun {
  bool ok = false;
  double seconds = 0;
  uint64_t records = 0;
  std::set<std::string> names;  // full paths, first round only
  double saveSeconds = 0;
};

// A preview scan of `tree`; with `state` the preview is saved there.
ScanRun Scan(KEL_QuorConfigUser* user, const std::string& tree, const std::string& dest,
             uint32_t workers, bool collect, const std::string& state) {
  ScanRun run;
  KEL_HsmOperationList list(user);
  if (!MakeList(user, dest, workers, &list)) return run;
  auto scan = std::make_unique<KEL_HsmPreviewScan>(nullptr, user);
  qrxbench::Stopwatch watch;
  if (!scan->Init(&list, nullptr, {tree}, {}) || !RunToEnd(scan.get())) return run;
  run.seconds = watch.Seconds();
  KEL_HsmReport* report = scan->GetReport();
  run.records = report->GetActionCount();
  if (collect) {
    for (const tagKEL_HSM_PREVIEW_LIST* r = report->GetFirstAction(); r;
         r = KEL_HsmReport::GetNextAction(r)) {
      std::string full;
      report->BuildFullName(r->dirId, r->name, &full);
      run.names.insert(full);
    }
  }
  if (!state.empty()) {
    watch.Restart();
    if (!scan->SaveState(state.c_str())) return run;
    run.saveSeconds = watch.Seconds();
  }
  run.ok = true;
  return run;
}

struct ProcRun {
  bool ok = false;
  double seconds = 0;      // load and processing
  double loadSeconds = 0;  // the state file alone
  uint64_t processed = 0;
};

ProcRun Process(KEL_QuorConfigUser* user, const std::string& state, const std::string& dest,
                uint32_t workers) {
  ProcRun run;
  KEL_HsmOperationList list(user);
  if (!MakeList(user, dest, workers, &list)) return run;
  auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, user);
  qrxbench::Stopwatch watch;
  if (!proc->Init(&list) || !proc->LoadState(state.c_str())) return run;
  run.loadSeconds = watch.Seconds();
  if (!RunToEnd(proc.get())) return run;
  run.seconds = watch.Seconds();
  run.processed = proc->GetTotalFiles();
  run.ok = true;
  return run;
}

// A preview of `count` records (1,000 folders of 1,000 files) built in
// memory, saved and loaded again.
void LargePreview(KEL_QuorConfigUser* user, const std::string& work, uint64_t count) {
  KEL_HsmOperationList list(user);
  if (!MakeList(user, work + "/none", 1, &list)) return;
  const KEL_HsmOperation* op = list.GetOperation(0);
  const uint64_t before = qrxbench::ResidentKiB();
  auto report = std::make_unique<KEL_HsmReport>(nullptr, user);
  KEL_FileTask task(KEL_FileTaskKind::kScan);
  task.SetScanRoot("/srv/archive");
  qrxbench::Stopwatch watch;
  char name[64];
  for (uint64_t i = 0; i < count; ++i) {
    if (i % 1000 == 0) {
      const std::string folder = "/srv/archive/year " + std::to_string(i / 1000 % 40) +
                                 "/album " + std::to_string(i / 1000);
      task.SetDirName(folder.c_str());
    }
    std::snprintf(name, sizeof name, "picture %06llu.jpg", static_cast<unsigned long long>(i));
    task.SetFileName(name);
    task.SetSize(i * 7919 % 5000000);
    if (!report->AddAction(&task, op)) return;
  }
  const double build = watch.Seconds();
  const uint64_t built = qrxbench::ResidentKiB();
  const std::string state = work + "/large.state";
  watch.Restart();
  if (!report->Save(state.c_str())) return;
  const double save = watch.Seconds();
  struct stat st {};
  stat(state.c_str(), &st);
  report.reset();
  const uint64_t dropped = qrxbench::ResidentKiB();
  auto loaded = std::make_unique<KEL_HsmReport>(nullptr, user);
  watch.Restart();
  if (!loaded->Load(state.c_str(), &list)) return;
  const double load = watch.Seconds();
  const uint64_t after = qrxbench::ResidentKiB();
  std::printf("\npreview of %s records (1,000 folders):\n", qrxbench::Thousands(count).c_str());
  std::printf("  built in memory   %.2f s, resident memory +%s KiB (%.0f bytes a record)\n", build,
              qrxbench::Thousands(built - before).c_str(),
              (built - before) * 1024.0 / static_cast<double>(count));
  std::printf("  saved             %.2f s, state file %s bytes\n", save,
              qrxbench::Thousands(static_cast<uint64_t>(st.st_size)).c_str());
  std::printf("  loaded            %.2f s, %s records, resident memory +%s KiB over the dropped "
              "report's\n",
              load, qrxbench::Thousands(loaded->GetActionCount()).c_str(),
              qrxbench::Thousands(after > dropped ? after - dropped : 0).c_str());
  qrxbench::RemoveTree(state);
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.rounds = 3;
  options.shape.files = 100000;
  options.shape.fanOut = 8;
  options.shape.depth = 3;
  options.shape.maxFileSize = 8192;
  options.shape.extensions = {".jpg", ".txt", ".dat", ".png"};
  // --shared and --engine-only (taken out before the common options are read).
  std::vector<char*> argList(argv, argv + argc);
  bool engineOnly = false;
  for (size_t i = 1; i < argList.size();) {
    const std::string arg = argList[i];
    if (arg == "--engine-only") {
      engineOnly = true;
    } else if (arg == "--shared") {
      const std::vector<std::string> extensions = options.shape.extensions;
      options.shape = qrxbench::SharedBenchShape();
      options.shape.extensions = extensions;
    } else {
      ++i;
      continue;
    }
    argList.erase(argList.begin() + static_cast<long>(i));
  }
  if (!qrxbench::ParseRunOptions(static_cast<int>(argList.size()), argList.data(), &options)) return 2;
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-preview-", &base)) return 1;
  const std::string tree = options.tree;
  const std::string work = base.empty() ? qrxbench::MakeTempFolder("qrx-preview-work-") : base;
  const std::string name = tree.substr(tree.rfind('/') + 1);
  KEL_QuorConfigUser user(nullptr);

  if (engineOnly) {
    const std::string state = work + "/preview.state";
    const std::string dest = work + "/engine";
    const ScanRun scan = Scan(&user, tree, dest, 8, false, state);
    if (!scan.ok) return 1;
    std::fprintf(stderr, "processing starts\n");
    std::fflush(stderr);
    // The processing's CPU seconds, all threads.
    auto cpu = [](double* userSeconds, double* systemSeconds) {
      struct rusage usage {};
      getrusage(RUSAGE_SELF, &usage);
      *userSeconds = static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
      *systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    };
    double user0 = 0, sys0 = 0, user1 = 0, sys1 = 0;
    cpu(&user0, &sys0);
    const ProcRun p = Process(&user, state, dest, 8);
    cpu(&user1, &sys1);
    if (!p.ok) return 1;
    std::printf("preview scan %.2f s, %s records; processing %.2f s (CPU %.2f s user, %.2f s "
                "system), %s processed\n",
                scan.seconds, qrxbench::Thousands(scan.records).c_str(), p.seconds,
                user1 - user0, sys1 - sys0, qrxbench::Thousands(p.processed).c_str());
    qrxbench::RemoveTree(dest);
    qrxbench::RemoveTree(state);
    if (base.empty()) qrxbench::RemoveTree(work);
    if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
    return 0;
  }

  const std::vector<std::string> findArgs = {"find", tree, "-type", "f", "(", "-iname", "*.jpg",
                                             "-o", "-iname", "*.txt", ")"};
  qrxbench::TimedRow find{"find -type f ( -iname *.jpg -o -iname *.txt )", {}, {}};
  qrxbench::TimedRow scan1{"preview scan, 1 worker", {}, {}};
  qrxbench::TimedRow scan8{"preview scan, 8 workers", {}, {}};
  qrxbench::TimedRow rsync{"rsync -a (include *.jpg *.txt)", {}, {}};
  qrxbench::TimedRow proc{"preview process, all selected, 8 workers", {}, {}};
  const std::vector<std::string> rsyncArgs = {"rsync", "-a", "--prune-empty-dirs",
                                              "--include=*/", "--include=*.jpg",
                                              "--include=*.txt", "--exclude=*"};
  uint64_t records = 0, processed = 0;
  bool sameNames = true, sameTree = true;
  double save = 0, load = 0;
  {
    // Warm the page cache once so every timed row starts alike.
    std::vector<std::string> warm = rsyncArgs;
    warm.push_back(tree);
    warm.push_back(work + "/warm");
    qrxbench::RunTool(warm);
    qrxbench::RemoveTree(work + "/warm");
  }
  for (int round = 0; round < options.rounds; ++round) {
    std::string listing;
    const qrxbench::ToolRun f = qrxbench::RunTool(findArgs, &listing);
    if (!f.ok) {
      std::fprintf(stderr, "find failed\n");
      return 1;
    }
    find.seconds.push_back(f.seconds);
    const std::string state = work + "/preview.state";
    const std::string dest = work + "/engine";
    const ScanRun one = Scan(&user, tree, dest, 1, false, "");
    const ScanRun eight = Scan(&user, tree, dest, 8, round == 0, state);
    if (!one.ok || !eight.ok) return 1;
    scan1.seconds.push_back(one.seconds);
    scan8.seconds.push_back(eight.seconds);
    records = eight.records;
    save = eight.saveSeconds;
    if (round == 0) {
      std::set<std::string> listed;
      for (size_t at = 0; at < listing.size();) {
        const size_t end = listing.find('\n', at);
        listed.insert(listing.substr(at, end - at));
        at = end == std::string::npos ? listing.size() : end + 1;
      }
      sameNames = listed == eight.names && one.records == listed.size();
      if (!sameNames)
        std::fprintf(stderr, "find lists %zu files, the preview %zu records\n", listed.size(),
                     eight.names.size());
    }
    std::fprintf(stderr, "scan: find %.2f s, 1 worker %.2f s, 8 workers %.2f s\n", f.seconds,
                 one.seconds, eight.seconds);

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
    const ProcRun p = Process(&user, state, dest, 8);
    if (!p.ok) return 1;
    proc.seconds.push_back(p.seconds);
    processed = p.processed;
    load = p.loadSeconds;
    std::fprintf(stderr, "process: rsync %.2f s, engine %.2f s\n", r.seconds, p.seconds);
    if (round == 0 && !qrxbench::SameTreeContent(dest + "/" + name, peer + "/" + name)) {
      std::fprintf(stderr, "the processed preview differs from rsync's copy\n");
      sameTree = false;
    }
    qrxbench::RemoveTree(dest);
    qrxbench::RemoveTree(peer);
    qrxbench::RemoveTree(state);
  }

  std::printf("\n%s records of %s files; %s processed\n", qrxbench::Thousands(records).c_str(),
              qrxbench::Thousands(options.shape.files).c_str(),
              qrxbench::Thousands(processed).c_str());
  std::printf("\n%-48s %10s  %20s   %s\n", "tool", "best", "rate over the files", "all rounds (s)");
  for (const auto* row : {&find, &scan1, &scan8}) qrxbench::PrintRow(*row, options.shape.files, 48, 8);
  for (const auto* row : {&rsync, &proc}) qrxbench::PrintRow(*row, records, 48, 8);
  std::printf("\nrecords equal to find's list: %s; processed tree equal to rsync's: %s\n",
              sameNames ? "yes" : "NO", sameTree ? "yes" : "NO");
  std::printf("scan time / find time (aim: at most 1.5): 1 worker %.2f, 8 workers %.2f\n",
              scan1.Best() / find.Best(), scan8.Best() / find.Best());
  std::printf("process time / rsync time: %.2f\n", proc.Best() / rsync.Best());
  std::printf("state file of this preview (%s records): saved %.3f s, loaded %.3f s\n",
              qrxbench::Thousands(records).c_str(), save, load);

  LargePreview(&user, work, 1000000);
  if (base.empty()) qrxbench::RemoveTree(work);
  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return sameNames && sameTree ? 0 : 1;
}
