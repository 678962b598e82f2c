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

struct Seen {
  std::string name;
  uint32_t type;
  uint64_t size;
  int isLink;
  int isSpecial;
};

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
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }

  std::vector<Seen> seen;
  uint32_t error = 1;
  ASSERT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, Collect, &seen), 1);
  EXPECT_EQ(error, 0u);
  std::vector<std::string> names;
  for (const Seen& entry : seen) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a dir", "b", "fifo", "sock", "to dir", "to file",
                                             "zz dangling", "\xe9t\xe9"}));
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
  EXPECT_EQ(at("to dir").type, KEL_ENTRY_DIRECTORY);
  EXPECT_EQ(at("to dir").isLink, 1);
  EXPECT_EQ(at("to file").type, KEL_ENTRY_FILE);
  EXPECT_EQ(at("to file").isLink, 1);
  EXPECT_EQ(at("to file").size, 1u) << "the link's own size";
  EXPECT_EQ(at("zz dangling").isLink, 1);
  EXPECT_EQ(at("a dir").isLink, 0);
  EXPECT_EQ(at("b").size, 5u);
  close(sock);

  seen.clear();
  ASSERT_EQ(KEL_ListDirLevel(dir.path().c_str(), KEL_PARSE_SYSTEM, &error, Collect, &seen), 1);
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
  EXPECT_TRUE(found);
}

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

  KEL_FaultArm(KEL_FAULT_DIRREAD, 1, EIO);
  EXPECT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, Collect, &seen), 0);
  KEL_FaultDisarmAll();
  EXPECT_NE(error, 0u);

  EXPECT_EQ(KEL_ListDirLevel((dir / "missing").c_str(), 0, &error, Collect, &seen), 0);
  EXPECT_EQ(error, 113u);

  auto stopAtFirst = [](const tagKEL_LIST_ENTRY*, uint32_t*, void*) { return 0; };
  EXPECT_EQ(KEL_ListDirLevel(dir.path().c_str(), 0, &error, stopAtFirst, nullptr), 0);
  EXPECT_EQ(error, 116u);
}

}  // namespace
