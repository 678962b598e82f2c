// A walk whose files' statuses are read by helper threads hands on the
// same entries, with the same statuses, in the same order as a walk that
// reads each status itself; with the statuses left for later, each file
// comes without its status and with the one the helpers read for it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dir/KEL_ParseDir.h"
#include "platform/dir/KEL_StatAhead.h"
#include "tests/support/TestEnv.h"

namespace test_stat_ahead {

std::string InfoText(uint32_t type, int isLink, uint32_t attributes, uint64_t size,
                     const tagKEL_FILE_DATE& times, uint32_t uid, uint64_t inode,
                     uint32_t links) {
  char text[256];
  std::snprintf(text, sizeof text, "type %u link %d attr %#x size %llu mod %u-%u-%u %u:%u:%u "
                "uid %u ino %llu names %u",
                type, isLink, attributes, static_cast<unsigned long long>(size),
                times.modified.year, times.modified.month, times.modified.day,
                times.modified.hour, times.modified.minute, times.modified.second, uid,
                static_cast<unsigned long long>(inode), links);
  return text;
}

// Walks as the scanner does (each folder opened from its parent's held
// descriptor, subfolders first) and writes one line per entry.
struct Walker : KEL_DirVisitor {
  uint32_t flags = 0;
  KEL_StatAhead* ahead = nullptr;
  // Called for each folder entry before the walk goes into it.
  std::function<void(const std::string& path)> onFolder;
  std::vector<std::string> lines;
  std::vector<int> fds;

  int Walk(int atFd, const char* open, const std::string& path, unsigned long depth) {
    uint32_t error = 0;
    int fd = -1;
    fds.push_back(-1);
    const int ok = KEL_ParseDirAt(atFd, open, path.c_str(), "*", flags, depth, &error, *this,
                                  nullptr, &fds.back(), ahead);
    fd = fds.back();
    fds.pop_back();
    if (fd >= 0) ::close(fd);
    if (!ok) lines.push_back("failed " + path + " " + std::to_string(error));
    return ok;
  }
  int Visit(const tagKEL_DIR_ENTRY& e, unsigned long depth, uint32_t* error) override {
    const std::string full = std::string(e.dirPath) + "/" + e.name;
    std::string line = full + " last " + std::to_string(e.isLast) + " " +
                       InfoText(e.type, e.isLink, e.attributes, e.size, e.times, e.uid, e.inode,
                                e.linkCount);
    if (e.readAhead) {
      const tagKEL_FILE_INFO& i = *e.readAhead;
      line += " | ahead " + InfoText(i.type, i.isLink, i.attributes, i.size, i.times, i.uid,
                                     i.inode, i.linkCount);
    }
    if (e.readAheadError) line += " | ahead error " + std::to_string(e.readAheadError);
    lines.push_back(line);
    if (e.type == KEL_ENTRY_DIRECTORY && !e.isLink) {
      if (onFolder) onFolder(full);
      if (!Walk(fds.back(), e.name, full, depth + 1)) {
        *error = 116;
        return 0;
      }
    }
    return 1;
  }
};

class StatAheadWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    // Folders with more files than the helpers take in one piece, one with
    // fewer than they take at all, links, a FIFO and hard links.
    for (const char* sub : {"", "/a", "/a/deep", "/b", "/small"}) {
      const std::string folder = root_ + sub;
      if (sub[0]) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
      }
      const int count = std::string(sub) == "/small" ? 3 : 150;
      for (int i = 0; i < count; ++i)
        dir_.WriteFile(std::string(sub).substr(sub[0] ? 1 : 0) + (sub[0] ? "/" : "") + "f" +
                           std::to_string(i) + ".txt",
                       std::string(static_cast<size_t>(i), 'x'));
    }
    ASSERT_EQ(::symlink("f1.txt", (root_ + "/a/flink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root_ + "/a/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("b", (root_ + "/dlink").c_str()), 0);
    ASSERT_EQ(::mkfifo((root_ + "/b/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::link((root_ + "/b/f7.txt").c_str(), (root_ + "/a/hard.txt").c_str()), 0);
  }

  std::vector<std::string> Run(uint32_t flags, KEL_StatAhead* ahead,
                               std::function<void(const std::string&)> onFolder = nullptr) {
    Walker walker;
    walker.flags = flags;
    walker.ahead = ahead;
    walker.onFolder = std::move(onFolder);
    walker.Walk(AT_FDCWD, root_.c_str(), root_, 0);
    return walker.lines;
  }

  qrxtest::TempDir dir_;
  std::string root_;
};

TEST_F(StatAheadWalk, HelpersGiveTheSameEntriesInTheSameOrder) {
  const uint32_t status = KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;
  const uint32_t cases[] = {status | KEL_PARSE_DIR_INFO, KEL_PARSE_FILE_SIZE,
                            status | KEL_PARSE_SPECIAL};
  for (const uint32_t flags : cases) {
    SCOPED_TRACE(flags);
    const std::vector<std::string> plain = Run(flags, nullptr);
    ASSERT_GT(plain.size(), 600u);
    for (const unsigned helpers : {0u, 3u}) {
      KEL_StatAhead ahead(helpers);
      EXPECT_EQ(Run(flags, &ahead), plain) << helpers << " helpers";
    }
  }
}

TEST_F(StatAheadWalk, StatusLeftForLaterComesWithWhatTheHelpersRead) {
  const uint32_t status = KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;
  // What a walk without the files' statuses gives, and what one with them
  // gives each regular file.
  const std::vector<std::string> bare = Run(KEL_PARSE_DIR_INFO, nullptr);
  const std::vector<std::string> full = Run(status | KEL_PARSE_DIR_INFO, nullptr);
  ASSERT_EQ(bare.size(), full.size());
  KEL_StatAhead ahead(3);
  const std::vector<std::string> later =
      Run(status | KEL_PARSE_DIR_INFO | KEL_PARSE_STATUS_LATER, &ahead);
  ASSERT_EQ(later.size(), bare.size());
  size_t withAhead = 0;
  for (size_t i = 0; i < later.size(); ++i) {
    const size_t mark = later[i].find(" | ahead ");
    EXPECT_EQ(later[i].substr(0, mark), bare[i]);
    if (mark == std::string::npos) continue;
    ++withAhead;
    // The full walk's line after the name and the last-file flag.
    const std::string& f = full[i];
    const std::string statusText = f.substr(f.find(" type "));
    EXPECT_EQ(later[i].substr(mark + 8), statusText) << f;
  }
  // Every regular file (links are read by the walk, as before).
  EXPECT_EQ(withAhead, 4u * 150u + 1u + 3u);
  // Without helpers the same walk reads no file's status.
  EXPECT_EQ(Run(status | KEL_PARSE_DIR_INFO | KEL_PARSE_STATUS_LATER, nullptr), bare);
}

// The statuses are read after the subfolders are walked (no helper: the
// walking thread reads each one as it hands the file on): a file gone by
// then, or one whose name is now a folder, is passed over, and the last
// file handed on says it is the last; left for later, each comes with what
// its read gave.
TEST_F(StatAheadWalk, AFileThatChangedWhileTheSubfoldersWereWalked) {
  const uint32_t status = KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "later" : "walk");
    // A small folder of its own: the files f0 to f2, and a subfolder.
    const std::string small = root_ + "/small";
    for (int i = 0; i < 3; ++i) dir_.WriteFile("small/f" + std::to_string(i) + ".txt", "abc");
    ::rmdir((small + "/sub").c_str());
    ASSERT_EQ(::mkdir((small + "/sub").c_str(), 0755), 0);
    KEL_StatAhead ahead(0);
    const uint32_t flags = status | (later ? KEL_PARSE_STATUS_LATER : 0u);
    const std::vector<std::string> lines = Run(flags, &ahead, [&](const std::string& path) {
      if (path != small + "/sub") return;
      ::unlink((small + "/f2.txt").c_str());
      ::unlink((small + "/f0.txt").c_str());
      ::mkdir((small + "/f0.txt").c_str(), 0755);
    });
    // name -> (last-file flag, the read's error); in the order handed on.
    std::vector<std::string> order;
    std::map<std::string, std::pair<int, std::string>> seen;
    for (const std::string& line : lines) {
      if (line.compare(0, small.size() + 2, small + "/f") != 0) continue;
      const size_t name = small.size() + 1;
      const std::string file = line.substr(name, line.find(' ', name) - name);
      const size_t err = line.find(" | ahead error ");
      order.push_back(file);
      seen[file] = {line[line.find(" last ") + 6] - '0',
                    err == std::string::npos ? "" : line.substr(err + 15)};
    }
    using Seen = std::map<std::string, std::pair<int, std::string>>;
    if (later) {
      ASSERT_EQ(order.size(), 3u);
      Seen expected = {{"f0.txt", {0, ""}}, {"f1.txt", {0, ""}},
                       {"f2.txt", {0, std::to_string(ENOENT)}}};
      expected[order.back()].first = 1;
      EXPECT_EQ(seen, expected);
    } else {
      EXPECT_EQ(seen, (Seen{{"f1.txt", {1, ""}}}));
    }
    ::rmdir((small + "/f0.txt").c_str());
  }
}

}  // namespace test_stat_ahead
