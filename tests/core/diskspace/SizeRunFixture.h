#pragma once
// Shared pieces of the disk-space run tests: a fixture tree with a hard-link
// pair, a symbolic link, an empty folder and a wide folder; what `du`
// counts for a folder (files and their bytes, without the folder entries
// themselves); running an engine to its end as the task manager does.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/diskspace/KEL_SizeManager.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace sizefix {

// Files and bytes below `path` as du counts them (each file once, hard
// links included, symbolic links by their own size), less the folders.
struct DuFigures {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

inline uint64_t FirstNumber(const std::vector<std::string>& lines) {
  return lines.empty() ? UINT64_MAX : std::stoull(lines.front());
}

inline DuFigures Du(const std::string& path) {
  const uint64_t bytes = FirstNumber(qrxtest::ProgramLines({"du", "-s", "-b", path}));
  const uint64_t inodes = FirstNumber(qrxtest::ProgramLines({"du", "-s", "--inodes", path}));
  const std::vector<std::string> dirs =
      qrxtest::ProgramLines({"find", path, "-type", "d", "-printf", "%s\\n"});
  uint64_t dirBytes = 0;
  for (const std::string& d : dirs) dirBytes += std::stoull(d);
  return DuFigures{inodes - dirs.size(), bytes - dirBytes};
}

using qrxtest::RunToEnd;

// root/top.dat (50 B)
// root/a/one.log (100)  a/two.txt (2000)  a/hard (3000) = a/b/hard2 (one
//   file, two names)  a/link -> one.log  a/b/c/deep.LOG (12345)  a/b/c/zero
// root/e/ (no file)
// root/f/n0 .. n29 (7 x i bytes)
// root/g/x.log (777)
class SizeRunTree {
 public:
  SizeRunTree() {
    dir.WriteFile("root/top.dat", std::string(50, 't'));
    dir.WriteFile("root/a/one.log", std::string(100, 'o'));
    dir.WriteFile("root/a/two.txt", std::string(2000, 'w'));
    dir.WriteFile("root/a/hard", std::string(3000, 'h'));
    dir.WriteFile("root/a/b/c/deep.LOG", std::string(12345, 'd'));
    dir.WriteFile("root/a/b/c/zero", "");
    EXPECT_EQ(link((*this / "a/hard").c_str(), (*this / "a/b/hard2").c_str()), 0);
    EXPECT_EQ(symlink("one.log", (*this / "a/link").c_str()), 0);
    EXPECT_EQ(mkdir((*this / "e").c_str(), 0755), 0);
    for (int i = 0; i < 30; ++i)
      dir.WriteFile("root/f/n" + std::to_string(i), std::string(7 * i, 'n'));
    dir.WriteFile("root/g/x.log", std::string(777, 'x'));
  }
  std::string operator/(const std::string& relative) const { return dir / ("root/" + relative); }
  std::string root() const { return dir / "root"; }
  qrxtest::TempDir dir;
};

}  // namespace sizefix
