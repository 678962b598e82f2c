#pragma once
// Shared pieces of the search run tests: a fixture tree, running the engine
// to its end, the result paths of a report and the file lists `find`
// selects for comparison.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/search/KEL_SearchEngine.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace qrxtest {

// `find` (or any program) with an argument vector; its stdout lines, sorted.
inline std::vector<std::string> ProgramLines(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The report's results as full paths, sorted.
inline std::vector<std::string> ResultPaths(KEL_SearchReport* report) {
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < report->GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!report->GetResult(i, &r)) continue;
    std::string dir = report->GetPathHash()->GetPath(r.dirId);
    paths.push_back(dir + (dir == "/" ? "" : "/") + r.name);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}


inline void PathList(KEL_List<uint32_t>* list, const std::vector<std::string>& paths,
                     uint32_t kind) {
  for (const std::string& p : paths) list->AddItem(kind, p.c_str());
}

// A small tree with names of every case, hidden files and two levels:
//   a.txt  B.TXT  annual_report.doc  notes.md  .hidden.txt  big.txt (300 B)
//   sub/c.txt  sub/MyREPORTS  sub/deep/d.TxT  sub/deep/e.log (500 B)
//   skip/s.txt  skip/report.txt
//   other/f.txt  other/report.TXT
//   loose/g.txt  loose/report_g.md   (given as input files)
class SearchTree {
 public:
  SearchTree() {
    for (const char* f : {"a.txt", "B.TXT", "annual_report.doc", "notes.md", ".hidden.txt",
                          "sub/c.txt", "sub/MyREPORTS", "sub/deep/d.TxT", "skip/s.txt",
                          "skip/report.txt", "other/f.txt", "other/report.TXT", "loose/g.txt",
                          "loose/report_g.md"}) {
      dir.WriteFile(std::string("root/") + f, "x");
    }
    dir.WriteFile("root/big.txt", std::string(300, 'b'));
    dir.WriteFile("root/sub/deep/e.log", std::string(500, 'e'));
  }
  std::string operator/(const std::string& relative) const { return dir / ("root/" + relative); }
  std::string root() const { return dir / "root"; }
  TempDir dir;
};

}  // namespace qrxtest
