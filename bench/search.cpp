// File search benchmark: builds the engines' shared tree (200,000 small
// files over 11,110 folders with file, dangling and folder links and hard
// links; `bench_gen_tree --shared DIR` writes the same for --tree) and runs
// the search engine over it twice, by a name substring and by an
// extension mask, next to `find -xtype f -iname` and `fdfind` (hidden and
// ignored files included) in the same run, so all share one page-cache state. Each
// engine run goes the whole way a task goes: Init, the run, StopProcess.
//
//   bench_search [--files N] [--rounds R] [--tree DIR] [--keep] [--scan-mode M]
//
// --scan-mode runs the engine with that file scanner mode (1: the parallel
// walk) instead of the operation's default.
//
// The result sets of the three are compared (the engine's MaxResult lies
// above the file count); a difference fails the run. The best of R rounds
// counts; the closing lines print the engine's time over each tool's.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/search/KEL_SearchEngine.h"
#include "platform/time/KEL_Clock.h"

namespace {

// --scan-mode: the operation's file scanner mode (-1: its default).
int g_scanMode = -1;

// A tool's output lines, sorted, and its wall time.
struct Listed {
  bool ok = false;
  double seconds = 0;
  std::vector<std::string> lines;
};

Listed ListTool(const std::vector<std::string>& argv) {
  Listed out;
  int fds[2];
  if (pipe(fds) != 0) return out;
  qrxbench::Stopwatch watch;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  out.seconds = watch.Seconds();
  out.ok = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.lines.push_back(text.substr(start, end - start));
  std::sort(out.lines.begin(), out.lines.end());
  return out;
}

Listed RunEngine(KEL_QuorConfig* product, KEL_QuorConfigUser* user, const std::string& tree,
                 const char* pattern) {
  Listed out;
  KEL_SearchOperation op(user);
  op.SetFileNamePattern(pattern);
  op.SetMaxResult(0xFFFFFFFFu);
  if (g_scanMode >= 0) op.SetScanningMode(static_cast<uint32_t>(g_scanMode));
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, tree.c_str());
  const qrxbench::HeldMemory held = qrxbench::ReadHeldMemory();
  qrxbench::Stopwatch watch;
  KEL_SearchEngine engine(product, user);
  if (!engine.Init(&op, nullptr, &dirs, nullptr) || !engine.StartProcess()) return out;
  while (engine.GetProcessStatus() == KEL_STATE_RUNNING) KEL_Sleep(1);
  engine.StopProcess(0);
  out.seconds = watch.Seconds();
  out.ok = engine.GetProcessStatus() == KEL_STATE_COMPLETED;
  KEL_SearchReport* report = engine.GetSearchReport();
  qrxbench::PrintHeldMemoryOnce((std::string("search memory, ") + pattern).c_str(), held,
                                report->GetResultCount());
  for (uint32_t i = 0; i < report->GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!report->GetResult(i, &r)) {
      out.ok = false;
      break;
    }
    out.lines.push_back(std::string(report->GetPathHash()->GetPath(r.dirId)) + "/" + r.name);
  }
  std::sort(out.lines.begin(), out.lines.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qrxbench::RunOptions options;
  options.shape = qrxbench::SharedBenchShape();
  if (!qrxbench::ParseRunOptions(argc, argv, &options)) return 2;
  g_scanMode = options.scanMode;
  if (g_scanMode >= 0) std::printf("file scanner mode %d\n", g_scanMode);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string base;
  if (!qrxbench::PrepareTree(&options, "qrx-search-", &base)) return 1;
  const std::string& tree = options.tree;
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  user.InitDefaultAdvancedOptions();

  struct Search {
    const char* name;
    const char* pattern;                // the engine's
    std::vector<std::string> find;      // find's test
    std::vector<std::string> fd;        // fdfind's pattern arguments
  };
  const Search searches[] = {
      {"substring \"77\"", "77", {"-iname", "*77*"}, {"--fixed-strings", "77"}},
      {"extension mask \"*.DAT\"", "*.DAT", {"-iname", "*.dat"}, {"--glob", "*.dat"}},
  };
  int status = 0;
  std::printf("\n%-34s %10s  %20s   %s\n", "search", "best", "rate over the files",
              "all rounds (s)");
  for (const Search& s : searches) {
    qrxbench::TimedRow engineRow{std::string("engine ") + s.name, {}, {}};
    qrxbench::TimedRow findRow{std::string("find ") + s.name, {}, {}};
    qrxbench::TimedRow fdRow{std::string("fdfind ") + s.name, {}, {}};
    size_t matches = 0;
    for (int round = 0; round < options.rounds; ++round) {
      Listed engine = RunEngine(&product, &user, tree, s.pattern);
      // The engine lists a link to a file as a file (never a dangling link
      // or a link to a folder): find's -xtype f is that set.
      std::vector<std::string> findArgs = {"find", tree, "-xtype", "f"};
      findArgs.insert(findArgs.end(), s.find.begin(), s.find.end());
      Listed find = ListTool(findArgs);
      // fdfind cannot tell a link's target type: it lists every link, and
      // the patterns here match no dangling link and no folder link of the
      // shared tree.
      std::vector<std::string> fdArgs = {"fdfind", "--hidden", "--no-ignore", "--type", "f",
                                         "--type", "l", "--ignore-case", "--absolute-path"};
      fdArgs.insert(fdArgs.end(), s.fd.begin(), s.fd.end());
      fdArgs.push_back(tree);
      Listed fd = ListTool(fdArgs);
      if (!engine.ok || !find.ok || !fd.ok) {
        std::fprintf(stderr, "%s: a run failed (engine %d, find %d, fdfind %d)\n", s.name,
                     engine.ok, find.ok, fd.ok);
        status = 1;
      }
      if (engine.lines != find.lines || engine.lines != fd.lines) {
        std::fprintf(stderr, "%s: result sets differ (engine %zu, find %zu, fdfind %zu)\n",
                     s.name, engine.lines.size(), find.lines.size(), fd.lines.size());
        status = 1;
      }
      matches = engine.lines.size();
      engineRow.seconds.push_back(engine.seconds);
      findRow.seconds.push_back(find.seconds);
      fdRow.seconds.push_back(fd.seconds);
    }
    const std::string note = qrxbench::Thousands(matches) + " matches";
    engineRow.note = findRow.note = fdRow.note = note;
    qrxbench::PrintRow(engineRow, options.shape.files, 34, 8);
    qrxbench::PrintRow(findRow, options.shape.files, 34, 8);
    qrxbench::PrintRow(fdRow, options.shape.files, 34, 8);
    const auto ratio = [](const qrxbench::TimedRow& a, const qrxbench::TimedRow& b) {
      return b.Best() > 0 ? a.Best() / b.Best() : 0.0;
    };
    std::printf("  engine / find: %.2f   engine / fdfind: %.2f\n\n", ratio(engineRow, findRow),
                ratio(engineRow, fdRow));
  }
  if (!base.empty() && !options.keep) qrxbench::RemoveTree(base);
  return status;
}
