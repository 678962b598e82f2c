// The navigator's one-level listing: byte order, special files as files,
// links flagged, dot files on request, refusals as errors.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dir/KEL_ParseDir.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/TestEnv.h"

namespace test_list_dir {

// What the tests keep of an entry. The name is copied into a string of its own, so it can be
// compared after the listing has returned.
struct Seen {
  std::string name;
  uint32_t type;
  uint64_t size;
  int isLink;
  int isSpecial;
};

// Listing callback; the context must point to a vector of Seen. Returning 1 lets the listing go
// on, while 0 ends it with an error, as the last test shows.
int Collect(const tagKEL_LIST_ENTRY* entry, uint32_t*, void* context) {
  static_cast<std::vector<Seen>*>(context)->push_back(
      {entry->name, entry->type, entry->size, entry->isLink, entry->isSpecial});
  return 1;
}

TEST(ListDirLevel, NameOrderSpecialFilesLinksAndDotFiles) {
  qrxtest::TempDir dir;
  dir.WriteFile("b", "12345");
  dir.WriteFile("B", "1");
  dir.WriteFile(".dot", "1");
  // The byte 0xE9 is above all ASCII, so this name must come last; compared as signed chars it
  // would come first.
  dir.WriteFile("\xe9t\xe9", "1");
  mkdir((dir / "a dir").c_str(), 0755);
  mkfifo((dir / "fifo").c_str(), 0644);
  symlink("a dir", (dir / "to dir").c_str());
  symlink("b", (dir / "to file").c_str());
  symlink("nowhere", (dir / "zz dangling").c_str());
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = dir / "sock";
  if (socketPath.size() < sizeof address.sun_path) {
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket's name in the folder; nothing has to listen on it.
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }

  std::vector<Seen> seen;
  // Starts non-zero so that the check for 0 proves a successful listing writes it.
  uint32_t error = 1;
  ASSERT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, Collect, &seen), 1);
  EXPECT_EQ(error, 0u);
  std::vector<std::string> names;
  for (const Seen& entry : seen) names.push_back(entry.name);
  // Plain byte order: "B" (0x42) comes before "a dir" (0x61), and a space sorts below letters.
  // ".dot" is absent because no flags were given.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a dir", "b", "fifo", "sock", "to dir", "to file",
                                             "zz dangling", "\xe9t\xe9"}));
  // An unknown name gives a zeroed entry with an empty name, so a check that expects a non-zero
  // value fails instead of crashing.
  auto at = [&](const char* name) {
    for (const Seen& entry : seen) {
      if (entry.name == name) return entry;
    }
    return Seen{};
  };
  EXPECT_EQ(at("fifo").type, KEL_ENTRY_FILE);
  EXPECT_EQ(at("fifo").isSpecial, 1);
  EXPECT_EQ(at("fifo").size, 0u);
  EXPECT_EQ(at("sock").isSpecial, 1);
  // A link to a folder has the folder's type, so only isLink tells it from a real one.
  EXPECT_EQ(at("to dir").type, KEL_ENTRY_DIRECTORY);
  EXPECT_EQ(at("to dir").isLink, 1);
  EXPECT_EQ(at("to file").type, KEL_ENTRY_FILE);
  EXPECT_EQ(at("to file").isLink, 1);
  // The link's text "b" is one byte long, while the file it points to holds five.
  EXPECT_EQ(at("to file").size, 1u) << "the link's own size";
  EXPECT_EQ(at("zz dangling").isLink, 1);
  EXPECT_EQ(at("a dir").isLink, 0);
  EXPECT_EQ(at("b").size, 5u);
  close(sock);

  seen.clear();
  ASSERT_EQ(KEL_ListDirLevel(dir.path().c_str(), KEL_PARSE_SYSTEM, &error, Collect, &seen), 1);
  // "." (0x2E) sorts before "B" (0x42), so the dot file leads the list once it is asked for.
  EXPECT_EQ(seen.front().name, ".dot");
}

TEST(ListDirLevel, AMountPointIsAPlainFolder) {
  // "/proc" is another file system under "/".
  std::vector<Seen> seen;
  uint32_t error = 0;
  ASSERT_EQ(KEL_ListDirLevel("/", 0, &error, Collect, &seen), 1);
  bool found = false;
  for (const Seen& entry : seen) {
    if (entry.name == "proc") {
      found = true;
      EXPECT_EQ(entry.type, KEL_ENTRY_DIRECTORY);
      EXPECT_EQ(entry.isLink, 0);
    }
  }
  // Without this, a listing that left the mount point out would pass, as the checks in the loop
  // would never run.
  EXPECT_TRUE(found);
}

// A folder that can be read but not entered: every name is listed with the
// kind its listing gave and nothing else; other refusals of an entry's
// status still end the listing. Run as root the refusal is injected.
TEST(ListDirLevel, AFolderThatCannotBeEnteredStillListsItsNames) {
  qrxtest::TempDir dir;
  dir.WriteFile("box/file.txt", "12345");
  mkdir((dir / "box/sub").c_str(), 0755);
  symlink("file.txt", (dir / "box/link").c_str());
  mkfifo((dir / "box/pipe").c_str(), 0644);
  const std::string box = dir / "box";
  // Root passes permission checks, so taking away the execute bit would refuse it nothing.
  const bool injected = geteuid() == 0;
  if (injected) {
    KEL_FaultArm(KEL_FAULT_STAT, 1, EACCES, 0);
  } else {
    // Read without execute: the names can be read, but the status of an entry can't.
    ASSERT_EQ(chmod(box.c_str(), 0444), 0);
  }
  struct Entry {
    std::string name;
    uint32_t type;
    uint64_t size;
    int isLink, isSpecial, nameOnly;
    int64_t modified;
    // Compares member by member, which lets the whole listing be checked against the expected one
    // in a single step.
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> seen;
  auto collect = [](const tagKEL_LIST_ENTRY* e, uint32_t*, void* context) {
    static_cast<std::vector<Entry>*>(context)->push_back(
        {e->name, e->type, e->size, e->isLink, e->isSpecial, e->nameOnly, e->modifiedEpoch});
    return 1;
  };
  uint32_t error = 1;
  const int listed = KEL_ListDirLevel(box.c_str(), 0, &error, collect, &seen);
  // Disarming and restoring the mode come before the assertion, because a failed ASSERT leaves the
  // test at once and would skip them.
  KEL_FaultDisarmAll();
  chmod(box.c_str(), 0755);
  ASSERT_EQ(listed, 1);
  EXPECT_EQ(error, 0u);
  // The size is 0 although file.txt holds five bytes, and the time is 0 too, since both need a
  // status. The kind still tells the link, the pipe and the folder apart, and nameOnly is 1
  // throughout.
  const std::vector<Entry> expected = {{"file.txt", KEL_ENTRY_FILE, 0, 0, 0, 1, 0},
                                       {"link", KEL_ENTRY_FILE, 0, 1, 0, 1, 0},
                                       {"pipe", KEL_ENTRY_FILE, 0, 0, 1, 1, 0},
                                       {"sub", KEL_ENTRY_DIRECTORY, 0, 0, 0, 1, 0}};
  EXPECT_EQ(seen, expected);

  // Another failure of a status is still an error.
  seen.clear();
  KEL_FaultArm(KEL_FAULT_STAT, 1, EIO);
  EXPECT_EQ(KEL_ListDirLevel(box.c_str(), 0, &error, collect, &seen), 0);
  KEL_FaultDisarmAll();
  EXPECT_NE(error, 0u);
  // The failure is reported before any name reaches the callback, so a caller gets no partial list
  // here.
  EXPECT_TRUE(seen.empty());

  // The check before a folder is entered gives the refusal's errno.
  int err = 0;
  // Succeeds with nothing armed, which shows that the refusal that follows comes from the injected
  // fault and not from the folder.
  EXPECT_EQ(KEL_CanListDirectory(box.c_str(), &err), 1);
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  EXPECT_EQ(KEL_CanListDirectory(box.c_str(), &err), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(KEL_CanListDirectory((dir / "missing").c_str(), &err), 0);
  EXPECT_EQ(err, ENOENT);
}

// Each way a listing can fail returns 0 and sets an error: 109 for a refused open, 113 for a
// missing folder and 116 when the callback stops it. For a failed read only a non-zero code is
// required.
TEST(ListDirLevel, RefusalsAndStopsComeBackAsErrors) {
  qrxtest::TempDir dir;
  dir.WriteFile("a", "1");
  dir.WriteFile("b", "1");
  std::vector<Seen> seen;
  uint32_t error = 0;
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  EXPECT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, Collect, &seen), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(error, 109u);
  EXPECT_TRUE(seen.empty());

  // Here the fault hits the reading of the folder's entries, not the opening of the folder as
  // above.
  KEL_FaultArm(KEL_FAULT_DIRREAD, 1, EIO);
  EXPECT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, Collect, &seen), 0);
  KEL_FaultDisarmAll();
  EXPECT_NE(error, 0u);

  EXPECT_EQ(KEL_ListDirLevel((dir / "missing").c_str(), 0, &error, Collect, &seen), 0);
  EXPECT_EQ(error, 113u);

  // Never touches its context, so a null one can be passed. Two files exist, so the stop comes
  // with an entry still to go.
  auto stopAtFirst = [](const tagKEL_LIST_ENTRY*, uint32_t*, void*) { return 0; };
  EXPECT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, stopAtFirst, nullptr), 0);
  EXPECT_EQ(error, 116u);
}

}  // namespace
