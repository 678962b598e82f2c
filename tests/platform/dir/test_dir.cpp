/*
 * Builds small trees in temporary directories and checks mask matching, directory walks, file
 * information and listings against them. KEL_ParseDirEx goes through one directory and hands each
 * entry to a visitor; going deeper is up to the visitor, which calls it again with depth + 1. A
 * visitor returns 1 to go on, or 0 to end the walk with an error code that travels up through the
 * nested calls. Injected faults outlast the call they were armed for, so they have to be disarmed
 * before unrelated work follows.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir/KEL_Dir.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/dir/KEL_FileMask.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/TestEnv.h"

namespace test_dir {

// An empty or null mask matches any name, "*.*" does not insist on a dot, and letters fold in
// ASCII only. A "?" takes exactly one byte: in "?\x84.TXT" it stands for the first half of a
// two-byte character.
TEST(FileMask, MatchesLikeTheUserExpects) {
  struct Case {
    const char* name;
    const char* mask;
    int expected;
  } cases[] = {
      {"readme", "*.*", 1},          {"a.b.c", "*.*", 1},        {"x", "*", 1},
      {"x", "", 1},                  {"x", nullptr, 1},          {"photo.JPG", "*.jpg", 1},
      {"photo.jpg", "*.JPG", 1},     {"photo.jpeg", "*.jpg", 0}, {"a.txt", "?.txt", 1},
      {"ab.txt", "?.txt", 0},        {"report01.qzr", "report??.qzr", 1},
      {"report1.qzr", "report??.qzr", 0},
      {"abcabd", "*abd", 1},         {"aaa", "a*a*a", 1},        {"aa", "a*a*a", 0},
      {"name", "n*e*", 1},           {"", "*", 1},               {"", "?", 0},
      // Bytes beyond ASCII compare exactly and do not fold.
      {"\xc3\x84.txt", "\xc3\xa4.txt", 0}, {"\xc3\x84.txt", "?\x84.TXT", 1},
      {"\xff\xfe", "*\xfe", 1},
  };
  // "abcabd" against "*abd" needs a second try: with the star empty, "ab" fits but "c" is not "d",
  // so the star has to grow to "abc". "a*a*a" needs three letters, which is why "aa" fails.
  for (const Case& c : cases) {
    // A null mask is replaced by a text because streaming a null char pointer is undefined.
    EXPECT_EQ(KEL_MatchFileMask(c.name, c.mask), c.expected)
        << "name '" << c.name << "' mask '" << (c.mask ? c.mask : "(null)") << "'";
  }
}

// A tree with nested folders, odd names, links and a FIFO:
//   a/a1/deep.txt  a/a.txt  a/b.DAT  "with blank"/"file with blank.txt"
//   "new\nline.txt"  "\xff\xfe.bin"  top.TXT  .hidden  fifo
//   loop -> .   linkA -> a   filelink -> top.TXT   fifolink -> fifo
class DirTree : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so every one starts from its own fresh tree.
  void SetUp() override {
    dir.WriteFile("a/a1/deep.txt", "deep");
    dir.WriteFile("a/a.txt", "aa");
    dir.WriteFile("a/b.DAT", "bbb");
    dir.WriteFile("with blank/file with blank.txt", "blank");
    dir.WriteFile("new\nline.txt", "nl");
    dir.WriteFile("\xff\xfe.bin", "bytes");
    dir.WriteFile("top.TXT", "top-level");
    dir.WriteFile(".hidden", "h");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Points to the directory that holds it, so a walk that followed it without remembering where
    // it had been would go round in circles.
    ASSERT_EQ(symlink(".", (dir / "loop").c_str()), 0);
    ASSERT_EQ(symlink("a", (dir / "linkA").c_str()), 0);
    ASSERT_EQ(symlink("top.TXT", (dir / "filelink").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "fifolink").c_str()), 0);
  }
  // Also runs after a failed ASSERT has left a test early, so an armed fault does not leak into
  // the next test.
  void TearDown() override { KEL_FaultDisarmAll(); }
  qrxtest::TempDir dir;
};

// What a recursive walk saw, in order.
struct Seen {
  std::string path;
  uint32_t type;
  int isLink;
  int isLast;
  uint64_t size;
  // Device and inode together identify a file or directory whatever path led to it.
  uint64_t device;
  uint64_t inode;
  unsigned long depth;
};

// Records each entry and walks into subdirectories by calling itself through Walk. Set mask, flags
// and follow before the first Walk, since each nested call reads them again; seen keeps growing
// over several walks.
struct Walker : KEL_DirVisitor {
  const char* mask = "*";
  uint32_t flags = KEL_PARSE_FILE_SIZE | KEL_PARSE_FILE_ATTRIBUTES;
  bool follow = false;
  std::vector<Seen> seen;

  // Walks like the scanner: a directory's subtree, then its own files.
  int Walk(const std::string& path, unsigned long depth, uint32_t* error) {
    return KEL_ParseDirEx(path.c_str(), mask, flags | (follow ? static_cast<uint32_t>(KEL_PARSE_FOLLOW_LINKS) : 0u),
                          depth, error, *this);
  }
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override {
    std::string full = std::string(entry.dirPath) + "/" + entry.name;
    // The entry is recorded before the descent, so a directory stands ahead of its contents in
    // seen. The values are given by position and must keep the order of the fields in Seen.
    seen.push_back(Seen{full, entry.type, entry.isLink, entry.isLast, entry.size, entry.device,
                        entry.inode, depth});
    // A link to a directory has the directory type too, so without follow it is recorded but not
    // entered.
    if (entry.type == KEL_ENTRY_DIRECTORY && (!entry.isLink || follow)) {
      uint32_t inner = 0;
      // A failure below is copied to this level's error and ends this walk as well, which carries
      // the innermost code up to the first caller.
      if (!Walk(full, depth + 1, &inner)) {
        *error = inner;
        return 0;
      }
    }
    return 1;
  }
  // Gives paths relative to root by cutting its length plus one for the slash, so root must be the
  // string the walk began with. Being a set, it hides repeats; tests that look for duplicates go
  // through seen.
  std::set<std::string> Files(const std::string& root) const {
    std::set<std::string> out;
    for (const Seen& s : seen) {
      if (s.type == KEL_ENTRY_FILE) out.insert(s.path.substr(root.size() + 1));
    }
    return out;
  }
};

TEST_F(DirTree, WalkYieldsEveryFileOnceSubtreesFirstAndNoSpecialFiles) {
  Walker walker;
  // A value other than 0 shows that a successful walk resets the code.
  uint32_t error = 77;
  ASSERT_EQ(walker.Walk(dir.path(), 0, &error), 1);
  EXPECT_EQ(error, 0u);
  // loop and linkA are missing because links to directories are not files here, and the FIFO
  // because it is not reported; the link to it is.
  std::set<std::string> expected = {"a/a1/deep.txt", "a/a.txt",  "a/b.DAT",
                                    "with blank/file with blank.txt", "new\nline.txt",
                                    "\xff\xfe.bin",  "top.TXT", ".hidden", "filelink",
                                    "fifolink"};
  EXPECT_EQ(walker.Files(dir.path()), expected)
      << "links not followed, no FIFO, links to files as link entries";

  // A directory's own files come after everything below it, and the last
  // file of each listing carries the last-file flag.
  std::map<std::string, size_t> lastFileIndex;
  for (size_t i = 0; i < walker.seen.size(); ++i) {
    const Seen& s = walker.seen[i];
    if (s.type != KEL_ENTRY_FILE) continue;
    std::string parent = s.path.substr(0, s.path.rfind('/'));
    // Looks for a later entry with a further slash after the parent's path, one from a subfolder.
    // After a/a.txt, a/b.DAT is a sibling and passes, while a/a1/deep.txt would fail.
    for (size_t j = i + 1; j < walker.seen.size(); ++j) {
      const std::string& later = walker.seen[j].path;
      EXPECT_FALSE(later.size() > parent.size() + 1 && later.compare(0, parent.size() + 1,
                                                                     parent + "/") == 0 &&
                   later.find('/', parent.size() + 1) != std::string::npos)
          << later << " below " << parent << " came after its file " << s.path;
    }
    // Overwritten by each further file of the same parent, so the last index stays.
    lastFileIndex[parent] = i;
  }
  // A second pass is needed because the last file of a directory is known only once the whole list
  // has been gone through.
  for (size_t i = 0; i < walker.seen.size(); ++i) {
    const Seen& s = walker.seen[i];
    if (s.type != KEL_ENTRY_FILE) continue;
    std::string parent = s.path.substr(0, s.path.rfind('/'));
    EXPECT_EQ(s.isLast, lastFileIndex[parent] == i ? 1 : 0) << s.path;
  }

  // Sizes, and the link flags of the links that were seen but not entered.
  // A link to a file carries its own size (the length of its text), never
  // the target's.
  for (const Seen& s : walker.seen) {
    if (s.path == dir / "top.TXT") {
      // "top-level" has 9 bytes.
      EXPECT_EQ(s.size, 9u) << s.path;
    }
    if (s.path == dir / "filelink") {
      // The link's text "top.TXT" has 7 characters; the target's size would be 9.
      EXPECT_EQ(s.size, 7u) << s.path;
    }
    if (s.path == dir / "fifolink") {
      EXPECT_EQ(s.isLink, 1) << s.path;
    }
    if (s.path == dir / "loop" || s.path == dir / "linkA" || s.path == dir / "filelink") {
      EXPECT_EQ(s.isLink, 1) << s.path;
    }
  }
}

TEST_F(DirTree, FollowingLinksNeverWalksADirectoryTwice) {
  Walker walker;
  walker.follow = true;
  uint32_t error = 0;
  ASSERT_EQ(walker.Walk(dir.path(), 0, &error), 1) << error;
  // Keyed by device and inode, so a and linkA count as one directory and reporting both makes the
  // insert fail.
  std::set<std::pair<uint64_t, uint64_t>> dirs;
  // A multiset keeps repeats, so a file met by two paths gets a count above 1 in the check further
  // down.
  std::multiset<std::pair<uint64_t, uint64_t>> files;
  for (const Seen& s : walker.seen) {
    if (s.type == KEL_ENTRY_DIRECTORY) {
      EXPECT_TRUE(dirs.insert({s.device, s.inode}).second) << "second path into " << s.path;
    } else if (!s.isLink) {
      files.insert({s.device, s.inode});
    }
    // The deepest real folder, a/a1, is listed at depth 2; larger values mean that the walk went
    // through loop.
    EXPECT_LT(s.depth, 3u) << s.path << ": the loop was entered";
  }
  // a/ is reached either as itself or through linkA, never both.
  std::set<std::string> names;
  for (const std::string& f : walker.Files(dir.path())) names.insert(f.substr(f.find('/') + 1));
  // The file may be reported below a or below linkA, depending on which comes first, so just the
  // end of its path is looked for.
  EXPECT_EQ(std::count_if(walker.seen.begin(), walker.seen.end(),
                          [](const Seen& s) { return s.path.find("deep.txt") != std::string::npos; }),
            1);
  for (const auto& id : files) EXPECT_EQ(files.count(id), 1u);
  // The same number as without following: three files below a, one in "with blank" and six at the
  // top, two of them links.
  EXPECT_EQ(walker.Files(dir.path()).size(), 10u);
}

TEST(DirVisitSet, OneSetForSeveralInputsAndThreadsWalksEachFolderOnce) {
  // in1 holds a link into in2 and in1/sub is an input of its own; "second"
  // is another path to in2. Two threads walk the inputs with one set.
  qrxtest::TempDir dir;
  // Each file has a name of its own, so a folder walked twice shows as a repeated name.
  for (const char* name : {"in1/a", "in1/sub/b", "in1/sub/deep/c", "in2/d", "in2/inner/e"}) {
    dir.WriteFile(name, "x");
  }
  // A relative target is resolved from the folder holding the link, here in1, hence the "..".
  ASSERT_EQ(symlink("../in2", (dir / "in1/to2").c_str()), 0);
  ASSERT_EQ(symlink("in2", (dir / "second").c_str()), 0);
  // in1/sub can be reached from in1 or as an input, and in2 through to2, directly or through
  // second. Which path wins depends on the threads, so the test checks the names and not the
  // paths.
  const std::vector<std::string> inputs = {dir / "in1", dir / "in1/sub", dir / "in2",
                                           dir / "second"};
  // Repeated with a fresh set each time to give the two threads more chances to meet in different
  // orders.
  for (int round = 0; round < 20; ++round) {
    KEL_DirVisitSet visited;
    std::mutex mutex;  // guards names
    std::multiset<std::string> names;
    std::atomic<size_t> next{0};
    struct Walk : KEL_DirVisitor {
      // Both threads use this one visitor. It holds nothing but pointers that stay unchanged, and
      // the names behind them are written under the mutex.
      Walk(KEL_DirVisitSet* v, std::mutex* m, std::multiset<std::string>* n)
          : visited(v), mutex(m), names(n) {}
      KEL_DirVisitSet* visited;
      std::mutex* mutex;
      std::multiset<std::string>* names;
      int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override {
        if (entry.type == KEL_ENTRY_FILE) {
          std::lock_guard<std::mutex> lock(*mutex);
          names->insert(entry.name);
          return 1;
        }
        std::string path = std::string(entry.dirPath) + "/" + entry.name;
        // The same set goes down with each nested walk; without it a subfolder could be walked
        // again from another input. The result is returned as it is, so a failure below ends the
        // walk above.
        return KEL_ParseDirEx(path.c_str(), "*", KEL_PARSE_FOLLOW_LINKS, depth + 1, error, *this,
                              visited);
      }
    } walk{&visited, &mutex, &names};
    auto worker = [&] {
      // fetch_add returns the old value, so each index goes to one thread; the loop ends at the
      // first index past the inputs.
      for (size_t i; (i = next.fetch_add(1)) < inputs.size();) {
        // A starting folder has to be entered in the set by hand before its walk; 1 means that
        // this call added it.
        if (visited.VisitPath(inputs[i].c_str()) != 1) continue;  // reached already
        uint32_t error = 0;
        EXPECT_EQ(
            KEL_ParseDirEx(inputs[i].c_str(), "*", KEL_PARSE_FOLLOW_LINKS, 0, &error, walk, &visited),
            1);
      }
    };
    std::thread one(worker), two(worker);
    one.join();
    two.join();
    // Both threads have been joined, so names can be read without the lock.
    EXPECT_EQ(names, (std::multiset<std::string>{"a", "b", "c", "d", "e"})) << "round " << round;
  }
  KEL_DirVisitSet visited;
  EXPECT_EQ(visited.VisitPath(dir.path().c_str()), 1);
  EXPECT_EQ(visited.VisitPath((dir.path() + "/.").c_str()), 0) << "another path, same folder";
  EXPECT_EQ(visited.VisitPath((dir / "missing").c_str()), -1);
  // Neither the repeated folder nor the missing one adds to the count.
  EXPECT_EQ(visited.GetCount(), 1u);
}

// The mask filters files, but directories only when they alone are asked for: "*.txt" without a
// kind flag still gives all four directories, while "w*" with KEL_PARSE_DIRS_ONLY gives one. Links
// to directories count as directories.
TEST_F(DirTree, MaskAndKindFlagsSelectEntries) {
  struct Case {
    const char* mask;
    uint32_t flags;
    std::set<std::string> expected;  // names at the top level
  } cases[] = {
      {"*.txt", KEL_PARSE_FILES_ONLY, {"top.TXT", "new\nline.txt"}},
      {"*.txt", 0, {"top.TXT", "new\nline.txt", "a", "with blank", "loop", "linkA"}},
      {"*", KEL_PARSE_DIRS_ONLY, {"a", "with blank", "loop", "linkA"}},
      {"w*", KEL_PARSE_DIRS_ONLY, {"with blank"}},
      {"*.bin", KEL_PARSE_FILES_ONLY, {"\xff\xfe.bin"}},
      {"*.*", KEL_PARSE_FILES_ONLY,
       {"top.TXT", "new\nline.txt", "\xff\xfe.bin", ".hidden", "filelink", "fifolink"}},
  };
  for (const Case& c : cases) {
    std::set<std::string> got;
    uint32_t error = 0;
    // Returns 1 without descending, so just the top level is collected.
    auto collect = KEL_DirVisitorOf([&](const tagKEL_DIR_ENTRY& e, unsigned long, uint32_t*) {
      got.insert(e.name);
      return 1;
    });
    ASSERT_EQ(KEL_ParseDirEx(dir.path().c_str(), c.mask, c.flags, 0, &error, collect), 1);
    EXPECT_EQ(got, c.expected) << "mask " << c.mask << " flags " << c.flags;
  }
}

TEST_F(DirTree, FailuresGiveTheirCodes) {
  auto none = KEL_DirVisitorOf([](const tagKEL_DIR_ENTRY&, unsigned long, uint32_t*) { return 1; });
  struct Case {
    KEL_FaultKind kind;
    int err;
    uint32_t expected;
  } cases[] = {
      {KEL_FAULT_OPEN, EACCES, 109},
      {KEL_FAULT_DIRREAD, EIO, 118},
      {KEL_FAULT_STAT, EPERM, 109},
  };
  for (const Case& c : cases) {
    // Makes the first call of this kind fail with the given errno.
    KEL_FaultArm(c.kind, 1, c.err);
    uint32_t error = 0;
    EXPECT_EQ(KEL_ParseDirEx(dir.path().c_str(), "*", 31, 0, &error, none), 0);
    EXPECT_EQ(error, c.expected) << "fault kind " << c.kind;
    EXPECT_EQ(KEL_GetLastError(), c.expected);
    // Disarmed before the next case so that one fault cannot disturb another.
    KEL_FaultDisarmAll();
  }
  uint32_t error = 0;
  EXPECT_EQ(KEL_ParseDirEx((dir / "missing").c_str(), "*", 31, 0, &error, none), 0);
  EXPECT_EQ(error, 113u);
  EXPECT_EQ(KEL_ParseDirEx((dir / "top.TXT").c_str(), "*", 31, 0, &error, none), 0);
  EXPECT_EQ(error, 107u);
  // The limit itself is refused already, so the deepest directory that can be listed has depth
  // KEL_PARSE_MAX_DEPTH - 1.
  EXPECT_EQ(KEL_ParseDirEx(dir.path().c_str(), "*", 31, KEL_PARSE_MAX_DEPTH, &error, none), 0);
  EXPECT_EQ(error, 135u);

  // A visitor that ends the walk ends it with its code (116 when it gives none).
  auto stopWith123 = KEL_DirVisitorOf([](const tagKEL_DIR_ENTRY&, unsigned long, uint32_t* e) {
    *e = 123;
    return 0;
  });
  auto stopSilently =
      KEL_DirVisitorOf([](const tagKEL_DIR_ENTRY&, unsigned long, uint32_t*) { return 0; });
  EXPECT_EQ(KEL_ParseDirEx(dir.path().c_str(), "*", 31, 0, &error, stopWith123), 0);
  EXPECT_EQ(error, 123u);
  // error still holds 123 from the call before, so reading 116 shows that the walk filled in a
  // code of its own.
  EXPECT_EQ(KEL_ParseDirEx(dir.path().c_str(), "*", 31, 0, &error, stopSilently), 0);
  EXPECT_EQ(error, 116u);
}

TEST_F(DirTree, UnreadableSubfolderFailsOnlyItsOwnWalk) {
  // The first open is the top folder; the second is the first subfolder the
  // walk enters. Its failure reaches the caller's visitor as 109.
  KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES);
  Walker walker;
  uint32_t error = 0;
  // The nested call fails, Walker::Visit passes its 109 on and returns 0, and so the outer walk
  // ends with the same code.
  EXPECT_EQ(walker.Walk(dir.path(), 0, &error), 0);
  EXPECT_EQ(error, 109u);
  KEL_FaultDisarmAll();
}

// The number of names comes with a file whose status the walk read, and
// is 0 when it read none: engines that count a file once skip their
// (device, inode) set for a file of one name.
TEST(DirWalk, FilesCarryTheirNumberOfNamesWhenTheirStatusWasRead) {
  qrxtest::TempDir dir;
  dir.WriteFile("one", "1");
  dir.WriteFile("two", "2");
  // A hard link is a second name for the same inode, so both names report 2. The symbolic link
  // below has an inode of its own and reports 1.
  ASSERT_EQ(::link((dir / "two").c_str(), (dir / "two.hl").c_str()), 0);
  ASSERT_EQ(::symlink("two", (dir / "sl").c_str()), 0);
  struct Case {
    uint32_t flags;
    std::map<std::string, uint32_t> expected;
  };
  const Case cases[] = {
      {KEL_PARSE_FILE_SIZE, {{"one", 1}, {"two", 2}, {"two.hl", 2}, {"sl", 1}}},
      // A link's status is always read; a plain file's only when asked for.
      {0, {{"one", 0}, {"two", 0}, {"two.hl", 0}, {"sl", 1}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, uint32_t> seen;
    uint32_t error = 0;
    auto collect = KEL_DirVisitorOf([&](const tagKEL_DIR_ENTRY& entry, unsigned long, uint32_t*) {
      seen[entry.name] = entry.linkCount;
      return 1;
    });
    ASSERT_EQ(KEL_ParseDirEx(dir.path().c_str(), "*", c.flags, 0, &error, collect), 1);
    EXPECT_EQ(seen, c.expected) << "flags " << c.flags;
  }
}

TEST(DirWalk, NestingDeeperThanTheLimitEndsWith135) {
  qrxtest::TempDir dir;
  std::string path = dir.path();
  // Makes one directory more than the limit. With a limit of 3 there would be four: depths 0, 1
  // and 2 each report one, and the call at depth 3 is refused before the fourth is seen.
  for (unsigned long i = 0; i <= KEL_PARSE_MAX_DEPTH; ++i) {
    path += "/d";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << i;
  }
  Walker walker;
  uint32_t error = 0;
  EXPECT_EQ(walker.Walk(dir.path(), 0, &error), 0);
  EXPECT_EQ(error, 135u);
  EXPECT_EQ(walker.seen.size(), KEL_PARSE_MAX_DEPTH);
}

TEST(DirWalk, PseudoFileSystemIsNeverWalked) {
  size_t count = 0;
  auto counter = KEL_DirVisitorOf([&](const tagKEL_DIR_ENTRY&, unsigned long, uint32_t*) {
    ++count;
    return 1;
  });
  uint32_t error = 0;
  // Skipping the file system counts as success with nothing visited, so the caller gets no error
  // to handle.
  EXPECT_EQ(KEL_ParseDirEx("/proc", "*", 31, 0, &error, counter), 1);
  EXPECT_EQ(count, 0u);
}

TEST(FileInfo, AttributesTimesAndOwnerComeFromTheFile) {
  qrxtest::TempDir dir;
  std::string plain = dir.WriteFile("plain.txt", "12345");
  std::string readOnly = dir.WriteFile("ro.txt", "x");
  // Root could still write to this file, so the read-only flag has to come from the mode bits if
  // the test is to hold for root too.
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  std::string hidden = dir.WriteFile(".dot", "");
  std::string sparse = dir / "sparse.bin";
  // Extends the empty file to 8 MiB without writing data, which leaves a hole where the file
  // system supports it.
  ASSERT_EQ(truncate(dir.WriteFile("sparse.bin", "").c_str(), 8 << 20), 0);
  std::string sub = dir / "sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  std::string link = dir / "link";
  // The text "plain.txt" has 9 characters, the size expected for the link; the target has 5 bytes.
  ASSERT_EQ(symlink("plain.txt", link.c_str()), 0);

  struct Case {
    std::string path;
    uint32_t attributes;
    uint64_t size;
    int isLink;
  } cases[] = {
      {plain, KEL_FILE_ATTRIBUTE_ARCHIVE, 5, 0},
      {readOnly, KEL_FILE_ATTRIBUTE_ARCHIVE | KEL_FILE_ATTRIBUTE_READONLY, 1, 0},
      {hidden, KEL_FILE_ATTRIBUTE_ARCHIVE | KEL_FILE_ATTRIBUTE_HIDDEN, 0, 0},
      {sparse, KEL_FILE_ATTRIBUTE_ARCHIVE | KEL_FILE_ATTRIBUTE_SPARSE, 8u << 20, 0},
      {sub, KEL_FILE_ATTRIBUTE_DIRECTORY, 0, 0},
      // A link entry: its own status, never the target's size.
      {link, KEL_FILE_ATTRIBUTE_REPARSE_POINT, 9, 1},
  };
  for (const Case& c : cases) {
    tagKEL_FILE_INFO info{};
    ASSERT_EQ(KEL_GetFileInfo(c.path.c_str(), &info), 1) << c.path;
    // Compression and encryption depend on the file system under the test.
    uint32_t masked = info.attributes & ~(KEL_FILE_ATTRIBUTE_COMPRESSED | KEL_FILE_ATTRIBUTE_ENCRYPTED);
    EXPECT_EQ(masked, c.attributes) << c.path;
    EXPECT_EQ(info.size, c.size) << c.path;
    EXPECT_EQ(info.isLink, c.isLink) << c.path;
  }

  // 2024-03-05 14:30:07 CET, access time a day later.
  struct timespec times[2] = {{1709731807, 0}, {1709645407, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
  tagKEL_FILE_INFO info{};
  ASSERT_EQ(KEL_GetFileInfo(plain.c_str(), &info), 1);
  const tagKEL_DATE_TIME& m = info.times.modified;
  EXPECT_EQ(std::vector<int>({m.year, m.month, m.day, m.hour, m.minute, m.second}),
            std::vector<int>({2024, 3, 5, 14, 30, 7}));
  EXPECT_EQ(info.times.accessed.day, 6);
  EXPECT_GE(info.times.created.year, 2024) << "birth time, or the modification time";

  char owner[256] = "stale";
  ASSERT_EQ(KEL_GetFileUser(plain.c_str(), owner, sizeof owner), 1);
  char expected[256];
  KEL_GetUserNameOfId(getuid(), expected, sizeof expected);
  EXPECT_STREQ(owner, expected);
  // Giving a file to another user takes root's rights, so this part is left out for other users.
  // It relies on 54321 having no account on the machine.
  if (getuid() == 0) {
    ASSERT_EQ(lchown(plain.c_str(), 54321, 54321), 0);
    ASSERT_EQ(KEL_GetFileUser(plain.c_str(), owner, sizeof owner), 1);
    EXPECT_STREQ(owner, "54321") << "an id without an account reads as its number";
  }
  // Filled again so that the next check can tell an emptied buffer from an untouched one.
  strcpy(owner, "stale");
  EXPECT_EQ(KEL_GetFileUser((dir / "missing").c_str(), owner, sizeof owner), 0);
  EXPECT_STREQ(owner, "");
  EXPECT_EQ(KEL_GetLastError(), 113u);
  EXPECT_EQ(KEL_GetFileInfo((dir / "missing").c_str(), &info), 0);
}

TEST_F(DirTree, ListingGivesFullPathsForTheMask) {
  KEL_Dir all(dir.path().c_str(), "*");
  ASSERT_EQ(all.IsValid(), 1);
  std::set<std::string> names;
  for (uint32_t i = 0; i < all.GetCount(); ++i) {
    names.insert(all.GetName(i));
    // An entry is the folder's path joined with the name, and both calls take the same index.
    EXPECT_EQ(std::string(all.GetEntry(i)), dir / all.GetName(i));
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "with blank", "new\nline.txt", "\xff\xfe.bin",
                                          "top.TXT", ".hidden", "loop", "linkA", "filelink",
                                          "fifolink"}));
  KEL_Dir txt(dir.path().c_str(), "*.TXT", KEL_DIR_FILES_ONLY);
  // "*.TXT" also finds "new\nline.txt", since case is ignored.
  EXPECT_EQ(txt.GetCount(), 2u);
  KEL_Dir dirs(dir.path().c_str(), "*", KEL_DIR_DIRS_ONLY);
  EXPECT_EQ(dirs.GetCount(), 4u);
  for (uint32_t i = 0; i < dirs.GetCount(); ++i) EXPECT_EQ(dirs.IsDirectory(i), 1);
  // An index equal to the count is already past the end and gives null.
  EXPECT_EQ(dirs.GetEntry(dirs.GetCount()), nullptr);

  KEL_Dir missing((dir / "missing").c_str(), "*");
  // A constructor has no return value, so a failed listing shows through IsValid and GetErrorCode.
  EXPECT_EQ(missing.IsValid(), 0);
  EXPECT_EQ(missing.GetErrorCode(), 113u);
  // Armed right before the constructor so that the first open to fail is the listing's own;
  // TearDown disarms it.
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  KEL_Dir refused(dir.path().c_str(), "*");
  EXPECT_EQ(refused.IsValid(), 0);
  EXPECT_EQ(refused.GetErrorCode(), 109u);
}

}  // namespace
