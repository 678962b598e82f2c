// The pinned-folder helpers: a folder chain never follows a link, a file is
// acted on only while it is the scanned one, changes stay in the pinned
// folder after it moved, and mount points (bind mounts too) are recognised.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

using qrxtest::BindMount;
using qrxtest::ReadFile;
using qrxtest::TempDir;

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

KEL_FileIdentity IdOf(const std::string& path) {
  KEL_FileIdentity id;
  EXPECT_TRUE(KEL_FileIdentityOfPath(path.c_str(), &id, nullptr)) << path;
  return id;
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app) << text;
}

}  // namespace

TEST(PinnedFile, FolderChainRefusesLinksAndPathsOutsideTheRoot) {
  TempDir dir;
  dir.WriteFile("root/a/b/f.txt", "f");
  dir.WriteFile("outside/f.txt", "o");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root/link").c_str()), 0);
  const std::string root = dir / "root";

  struct Case {
    std::string path;
    uint32_t error;  // 0: opens
  } cases[] = {
      {root, 0},
      {root + "/a/b", 0},
      {root + "/a/b/", 0},
      {root + "/link", KEL_PINNED_ERR_NOT_FOLDER},
      {root + "/a/b/f.txt", KEL_PINNED_ERR_NOT_FOLDER},
      {root + "/a/../link", KEL_PINNED_ERR_OUTSIDE},
      {root + "x/a", KEL_PINNED_ERR_OUTSIDE},
      {dir / "outside", KEL_PINNED_ERR_OUTSIDE},
      {root + "/missing", 113},
  };
  for (const Case& c : cases) {
    KEL_PinnedDir pinned;
    uint32_t error = 99;
    const int ok = pinned.OpenPath((root + "/").c_str(), c.path.c_str(), &error);
    EXPECT_EQ(ok, c.error == 0 ? 1 : 0) << c.path;
    EXPECT_EQ(error, c.error) << c.path;
    EXPECT_EQ(pinned.IsOpen(), ok) << c.path;
  }
  KEL_PinnedDir parent;
  KEL_PinnedDir child;
  ASSERT_TRUE(parent.OpenRoot(root.c_str(), nullptr));
  uint32_t error = 0;
  EXPECT_FALSE(child.OpenChild(parent, "link", &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_NOT_FOLDER);
  EXPECT_FALSE(child.OpenChild(parent, "..", &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_OUTSIDE);
  EXPECT_TRUE(child.OpenChild(parent, "a", &error));
}

TEST(PinnedFile, ActsOnlyOnTheScannedFile) {
  TempDir dir;
  const std::string path = dir.WriteFile("f.txt", "0123456789");
  KEL_PinnedDir pinned;
  ASSERT_TRUE(pinned.OpenRoot(dir.path().c_str(), nullptr));

  // Each change makes the recorded identity stale.
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
  } cases[] = {
      {"appended", [](const std::string& p) { Append(p, "more"); }},
      {"rewritten, same size",
       [](const std::string& p) {
         std::fstream f(p, std::ios::in | std::ios::out);
         f << "X";
       }},
      {"attributes changed", [](const std::string& p) { chmod(p.c_str(), 0600); }},
      {"replaced",
       [](const std::string& p) {
         const std::string other = p + ".new";
         std::ofstream(other) << "0123456789";
         rename(other.c_str(), p.c_str());
       }},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::trunc) << "0123456789";
    chmod(path.c_str(), 0644);
    const KEL_FileIdentity scanned = IdOf(path);
    uint32_t error = 0;
    EXPECT_TRUE(pinned.IsScanned("f.txt", scanned, &error)) << c.what;
    // Nanosecond times: wait so that the change gets another time stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.change(path);
    EXPECT_FALSE(pinned.IsScanned("f.txt", scanned, &error)) << c.what;
    EXPECT_EQ(error, KEL_PINNED_ERR_CHANGED) << c.what;
    EXPECT_EQ(pinned.OpenRead("f.txt", &scanned, &error), -1) << c.what;
    EXPECT_FALSE(pinned.Unlink("f.txt", &scanned, &error)) << c.what;
    EXPECT_FALSE(pinned.Chmod("f.txt", 0600, &scanned, &error)) << c.what;
    EXPECT_TRUE(Exists(path)) << c.what;
  }
  const KEL_FileIdentity scanned = IdOf(path);
  uint32_t error = 0;
  const int fd = pinned.OpenRead("f.txt", &scanned, &error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
  EXPECT_TRUE(pinned.Unlink("f.txt", &scanned, &error));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(pinned.Unlink("f.txt", nullptr, &error));
  EXPECT_EQ(error, 113u);
}

TEST(PinnedFile, OpensOnlyRegularFilesWithoutFollowingLinks) {
  TempDir dir;
  dir.WriteFile("plain", "p");
  dir.WriteFile("outside/target", "t");
  dir.WriteFile("linked", "l");
  ASSERT_EQ(link((dir / "linked").c_str(), (dir / "linked2").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside/target").c_str(), (dir / "symlink").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  KEL_PinnedDir pinned;
  ASSERT_TRUE(pinned.OpenRoot(dir.path().c_str(), nullptr));

  struct Case {
    const char* name;
    bool read;
    bool write;
  } cases[] = {
      {"plain", true, true},   {"linked", true, false},  // other names show its data
      {"symlink", false, false}, {"fifo", false, false},  // never blocks on the FIFO
      {"outside", false, false}, {"../plain", false, false},
  };
  for (const Case& c : cases) {
    uint32_t error = 0;
    const int r = pinned.OpenRead(c.name, nullptr, &error);
    EXPECT_EQ(r >= 0, c.read) << c.name;
    if (r >= 0) close(r);
    const int w = pinned.OpenWrite(c.name, nullptr, &error);
    EXPECT_EQ(w >= 0, c.write) << c.name;
    if (w >= 0) close(w);
  }
  uint32_t error = 0;
  EXPECT_FALSE(pinned.Chmod("symlink", 0600, nullptr, &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_CHANGED);
  EXPECT_TRUE(pinned.Chmod("plain", 0400, nullptr, &error));
  EXPECT_TRUE(pinned.MakeWritable("plain", &error));
  struct stat st {};
  ASSERT_EQ(stat((dir / "plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(dir / "outside/target"), "t");
}

// A worker's held folder is used again only while its path leads to it
// from the held input without a link: the folder itself or one above it
// moved out of the tree with a link to it in its place leads there through
// a link, so the folder is pinned again, which the link refuses.
TEST(PinnedFile, AHeldFolderIsKeptOnlyWhileItsPathLeadsToItWithoutALink) {
  const struct {
    const char* what;
    const char* moved;  // below in/, "" for none
    const char* aside;  // its name in away/
  } cases[] = {{"unchanged", "", ""},
               {"the folder itself", "a/b", "b"},
               {"a folder above it", "a", "a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.WriteFile("in/a/b/f", "f");
    mkdir((dir / "away").c_str(), 0755);
    const std::string in = dir / "in";
    const std::string folder = in + "/a/b";
    KEL_PinnedInputs inputs;
    ASSERT_TRUE(inputs.Pin(in.c_str(), nullptr));
    KEL_PinnedFolderCache cache;
    uint32_t error = 0;
    ASSERT_NE(cache.Get(inputs, in, folder, &error), nullptr) << error;
    const KEL_FileIdentity held = IdOf(folder);
    int rootFd = open(in.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(rootFd, 0);
    EXPECT_EQ(KEL_PinnedLeadsTo(rootFd, "a/b", held.device, held.inode), 1);
    EXPECT_EQ(KEL_PinnedLeadsTo(rootFd, "/a/b/", held.device, held.inode), 1);
    EXPECT_EQ(KEL_PinnedLeadsTo(rootFd, "a", held.device, held.inode), 0);
    const bool moved = *c.moved != 0;
    if (moved) {
      const std::string from = in + "/" + c.moved;
      const std::string to = dir / "away" + "/" + c.aside;
      ASSERT_EQ(rename(from.c_str(), to.c_str()), 0);
      ASSERT_EQ(symlink(to.c_str(), from.c_str()), 0);
      // Through the link the path still names the very folder.
      EXPECT_EQ(IdOf(folder + "/.").inode, held.inode);
    }
    EXPECT_EQ(KEL_PinnedLeadsTo(rootFd, "a/b", held.device, held.inode), moved ? 0 : 1);
    EXPECT_EQ(KEL_PinnedPathLeadsTo(in, folder, held.device, held.inode), moved ? 0 : 1);
    close(rootFd);
    error = 0;
    const KEL_PinnedDir* again = cache.Get(inputs, in, folder, &error);
    EXPECT_EQ(again != nullptr, !moved);
    if (moved) {
      EXPECT_EQ(error, KEL_PINNED_ERR_NOT_FOLDER);
    }
  }
}

TEST(PinnedFile, ChangesStayInThePinnedFolderAfterItWasSwappedForALink) {
  TempDir dir;
  dir.WriteFile("root/sub/a", "a");
  dir.WriteFile("root/sub/b", "b");
  dir.WriteFile("outside/a", "outside a");
  dir.WriteFile("outside/b", "outside b");
  const std::string root = dir / "root";
  KEL_PinnedDir sub;
  ASSERT_TRUE(sub.OpenPath(root.c_str(), (root + "/sub").c_str(), nullptr));
  const KEL_FileIdentity a = IdOf(root + "/sub/a");
  // The folder goes aside and a link to an outside folder takes its name.
  ASSERT_EQ(rename((root + "/sub").c_str(), (root + "/aside").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside").c_str(), (root + "/sub").c_str()), 0);

  uint32_t error = 0;
  EXPECT_TRUE(sub.Unlink("a", &a, &error));
  KEL_PinnedDir to;
  ASSERT_TRUE(to.OpenPath(root.c_str(), (root + "/aside").c_str(), nullptr));
  EXPECT_TRUE(sub.Rename("b", to, "c", nullptr, 1, &error));
  EXPECT_FALSE(Exists(root + "/aside/a"));
  EXPECT_EQ(ReadFile(root + "/aside/c"), "b");
  EXPECT_EQ(ReadFile(dir / "outside/a"), "outside a");
  EXPECT_EQ(ReadFile(dir / "outside/b"), "outside b");
  // A fresh chain refuses the link.
  EXPECT_FALSE(KEL_PinnedDeleteFile(root.c_str(), (root + "/sub/a").c_str(), nullptr, 0, nullptr,
                                    nullptr, &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_NOT_FOLDER);
  EXPECT_EQ(ReadFile(dir / "outside/a"), "outside a");
  // Folders go only when empty, and never through the link.
  mkdir((dir / "outside/empty").c_str(), 0755);
  EXPECT_FALSE(KEL_PinnedRemoveDir(root.c_str(), (root + "/sub/empty").c_str(), &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_NOT_FOLDER);
  EXPECT_TRUE(Exists(dir / "outside/empty"));
  EXPECT_FALSE(KEL_PinnedRemoveDir(root.c_str(), (root + "/sub").c_str(), &error));
  EXPECT_FALSE(KEL_PinnedRemoveDir(root.c_str(), (root + "/aside").c_str(), &error));
  EXPECT_EQ(error, 127u);
  mkdir((root + "/aside/empty").c_str(), 0755);
  EXPECT_TRUE(KEL_PinnedRemoveDir(root.c_str(), (root + "/aside/empty").c_str(), &error));
  // Rename without replacing keeps an existing name.
  dir.WriteFile("root/aside/d", "d");
  EXPECT_FALSE(to.Rename("c", to, "d", nullptr, 1, &error));
  EXPECT_EQ(error, 128u);
}

namespace {

struct SwapContext {
  std::string folder;
  std::string aside;
  std::string outside;
  bool swapped = false;
};

void SwapOnFirstPass(void* context, const char*, uint32_t pass, uint32_t) {
  auto* c = static_cast<SwapContext*>(context);
  if (pass != 0 || c->swapped) return;
  c->swapped = rename(c->folder.c_str(), c->aside.c_str()) == 0 &&
               symlink(c->outside.c_str(), c->folder.c_str()) == 0;
}

}  // namespace

TEST(PinnedFile, DeleteRemovesLinksAsLinksAndWipesOnlyThePinnedFile) {
  TempDir dir;
  dir.WriteFile("outside/victim", "keep me");
  dir.WriteFile("root/sub/victim", "secret");
  ASSERT_EQ(symlink((dir / "outside/victim").c_str(), (dir / "root/sub/link").c_str()), 0);
  const std::string root = dir / "root";
  KEL_ProcessOptions options;
  options.SetDoWipe(1);
  options.SetWipeMode(1);

  uint32_t error = 0;
  // A link is removed as a link; its target keeps its bytes.
  EXPECT_TRUE(KEL_PinnedDeleteFile(root.c_str(), (root + "/sub/link").c_str(), nullptr, 1,
                                   &options, nullptr, &error));
  EXPECT_FALSE(Exists(root + "/sub/link"));
  EXPECT_EQ(ReadFile(dir / "outside/victim"), "keep me");

  // The folder is swapped for a link to the outside folder during the wipe:
  // the wiped and removed file is the one inside the tree.
  SwapContext swap{root + "/sub", root + "/aside", dir / "outside"};
  KEL_SetWipePassHook(&SwapOnFirstPass, &swap);
  const KEL_FileIdentity scanned = IdOf(root + "/sub/victim");
  const int ok = KEL_PinnedDeleteFile(root.c_str(), (root + "/sub/victim").c_str(), &scanned, 1,
                                      &options, nullptr, &error);
  KEL_SetWipePassHook(nullptr, nullptr);
  ASSERT_TRUE(swap.swapped);
  EXPECT_TRUE(ok) << error;
  EXPECT_FALSE(Exists(root + "/aside/victim"));
  EXPECT_EQ(ReadFile(dir / "outside/victim"), "keep me");

  // A file changed since its scan is neither wiped nor removed.
  const std::string changed = dir.WriteFile("root/changed", "data");
  const KEL_FileIdentity old = IdOf(changed);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Append(changed, "+");
  EXPECT_FALSE(KEL_PinnedDeleteFile(root.c_str(), changed.c_str(), &old, 1, &options, nullptr,
                                    &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_CHANGED);
  EXPECT_EQ(ReadFile(changed), "data+");
}

TEST(PinnedFile, MountListAndBindMountsAreMountPoints) {
  KEL_MountList mounts;
  ASSERT_TRUE(mounts.Load());
  EXPECT_TRUE(mounts.IsMountPoint("/"));
  EXPECT_TRUE(mounts.IsMountPoint("/proc"));
  EXPECT_TRUE(mounts.HasMountBelow("/"));

  TempDir dir;
  dir.WriteFile("outside/keep", "k");
  dir.WriteFile("root/plain/x", "x");
  ASSERT_EQ(mkdir((dir / "root/bound").c_str(), 0755), 0);
  KEL_PinnedDir root;
  ASSERT_TRUE(root.OpenRoot((dir / "root").c_str(), nullptr));
  EXPECT_FALSE(root.IsMountPoint("plain", (dir / "root/plain").c_str(), &mounts));
  EXPECT_FALSE(KEL_IsMountPoint((dir / "root/bound").c_str()));

  BindMount bind(dir / "outside", dir / "root/bound");
  if (!bind.ok()) {
    GTEST_SKIP() << "mount --bind refused here (" << std::strerror(bind.err())
                 << "): the bind-mount case needs a root that may mount";
  }
  KEL_MountList after;
  ASSERT_TRUE(after.Load());
  const std::string bound = dir / "root/bound";
  EXPECT_TRUE(after.IsMountPoint(bound.c_str()));
  EXPECT_TRUE(after.HasMountBelow((dir / "root").c_str()));
  // Same file system, same device: the kernel's mount data still tells.
  EXPECT_TRUE(root.IsMountPoint("bound", nullptr, nullptr));
  EXPECT_TRUE(root.IsMountPoint("bound", bound.c_str(), &after));
  EXPECT_TRUE(KEL_IsMountPoint(bound.c_str()));
  EXPECT_FALSE(root.IsMountPoint("plain", nullptr, nullptr));
  // A chain for changes does not cross it; a plain chain does.
  KEL_PinnedDir through;
  uint32_t error = 0;
  EXPECT_FALSE(through.OpenBelowNoMounts(root, (dir / "root").c_str(), bound.c_str(), &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_MOUNT);
  EXPECT_TRUE(through.OpenBelowNoMounts(root, (dir / "root").c_str(), (dir / "root/plain").c_str(),
                                        &error));
  EXPECT_TRUE(through.OpenBelow(root, (dir / "root").c_str(), bound.c_str(), &error));
  EXPECT_FALSE(KEL_PinnedRemoveDir((dir / "root").c_str(), bound.c_str(), &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_MOUNT);
  EXPECT_EQ(ReadFile(dir / "outside/keep"), "k");
}

TEST(PinnedFile, MountListDecodesEscapedNames) {
  TempDir dir;
  const std::string odd = dir / "with space\nand newline";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  BindMount bind(dir.path(), odd);
  if (!bind.ok()) GTEST_SKIP() << "mount --bind refused here (" << std::strerror(bind.err()) << ")";
  KEL_MountList mounts;
  ASSERT_TRUE(mounts.Load());
  EXPECT_TRUE(mounts.IsMountPoint(odd.c_str()));
  EXPECT_TRUE(mounts.IsMountPoint((odd + "/").c_str()));
}

TEST(PinnedFile, FolderCacheHoldsParentsAndConfirmsPathsOncePerBatch) {
  // Each case swaps root/a for a link to outside/ once b1 is held, then asks
  // for a folder again: a folder entered anew is always confirmed; the held
  // one again only on a new batch (or on every call without batches).
  struct Case {
    const char* what;
    bool batches;
    bool newBatch;
    const char* folder;  // asked for after the swap
    bool reached;
  } cases[] = {
      {"same folder, same batch: the held folder", true, false, "a/b1", true},
      {"same folder, next batch: confirmed, refused", true, true, "a/b1", false},
      {"same folder without batches: confirmed, refused", false, false, "a/b1", false},
      {"sibling below the swapped parent: refused", true, false, "a/b2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"root/a/b1/f", "root/a/b2/f", "outside/b1/f", "outside/b2/f"})
      dir.WriteFile(name, name);
    const std::string root = dir / "root";
    KEL_PinnedInputs inputs;
    ASSERT_TRUE(inputs.Pin(root.c_str(), nullptr));
    KEL_PinnedFolderCache cache;
    if (c.batches) cache.BeginBatch();
    uint32_t error = 0;
    const KEL_PinnedDir* b1 = cache.Get(inputs, root, root + "/a/b1", &error);
    ASSERT_NE(b1, nullptr) << error;
    uint64_t device = 0, inode = 0;
    ASSERT_TRUE(b1->FolderStatus(&device, &inode));
    EXPECT_EQ(inode, IdOf(root + "/a/b1").inode);
    // A sibling comes from the held parent, which GetParent gives.
    const KEL_PinnedDir* b2 = cache.Get(inputs, root, root + "/a/b2", &error);
    ASSERT_NE(b2, nullptr) << error;
    ASSERT_TRUE(b2->FolderStatus(&device, &inode));
    EXPECT_EQ(inode, IdOf(root + "/a/b2").inode);
    std::string name;
    const KEL_PinnedDir* parent = cache.GetParent(&name);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(name, "b2");
    ASSERT_TRUE(parent->FolderStatus(&device, &inode));
    EXPECT_EQ(inode, IdOf(root + "/a").inode);
    ASSERT_NE(cache.Get(inputs, root, root + "/a/b1", &error), nullptr) << error;

    ASSERT_EQ(rename((root + "/a").c_str(), (dir / "aside").c_str()), 0);
    ASSERT_EQ(symlink((dir / "outside").c_str(), (root + "/a").c_str()), 0);
    if (c.newBatch) cache.BeginBatch();
    const KEL_PinnedDir* now = cache.Get(inputs, root, root + "/" + c.folder, &error);
    if (!c.reached) {
      EXPECT_EQ(now, nullptr);
      EXPECT_EQ(error, KEL_PINNED_ERR_NOT_FOLDER);
      continue;
    }
    ASSERT_NE(now, nullptr);
    // Still the scanned folder (now under aside/), never outside/.
    KEL_FileIdentity f;
    ASSERT_TRUE(now->Stat("f", &f, &error));
    EXPECT_EQ(f.inode, IdOf(dir / "aside/b1/f").inode);
  }
}

TEST(PinnedFile, OneStatusReadTellsMountPointsAndTheAcceptedFileGoes) {
  TempDir dir;
  dir.WriteFile("outside/bound.txt", "outside");
  dir.WriteFile("outside/sub/keep", "k");
  dir.WriteFile("root/bound.txt", "placeholder");
  dir.WriteFile("root/plain.txt", "plain");
  dir.WriteFile("root/kept.txt", "kept");
  ASSERT_EQ(mkdir((dir / "root/mnt").c_str(), 0755), 0);
  KEL_PinnedDir root;
  ASSERT_TRUE(root.OpenRoot((dir / "root").c_str(), nullptr));

  // What `accept` refuses stays, with its code; what it accepts goes.
  uint32_t error = 0;
  uint64_t seenInode = 0;
  EXPECT_FALSE(KEL_PinnedDeleteAtIf(
      root, "kept.txt", "kept.txt",
      [&](const KEL_FileIdentity& now) -> uint32_t {
        seenInode = now.inode;
        return KEL_PINNED_ERR_CHANGED;
      },
      0, nullptr, nullptr, &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_CHANGED);
  EXPECT_EQ(seenInode, IdOf(dir / "root/kept.txt").inode);
  EXPECT_TRUE(Exists(dir / "root/kept.txt"));
  EXPECT_TRUE(KEL_PinnedDeleteAtIf(
      root, "kept.txt", "kept.txt", [](const KEL_FileIdentity&) -> uint32_t { return 0; }, 0,
      nullptr, nullptr, &error));
  EXPECT_FALSE(Exists(dir / "root/kept.txt"));

  BindMount file(dir / "outside/bound.txt", dir / "root/bound.txt");
  BindMount folder(dir / "outside/sub", dir / "root/mnt");
  if (!file.ok() || !folder.ok()) {
    GTEST_SKIP() << "mount --bind refused here (" << std::strerror(file.err())
                 << "): the bind-mount cases need a root that may mount";
  }
  KEL_FileIdentity id;
  int mounted = -1;
  ASSERT_TRUE(root.StatEntry("plain.txt", &id, &mounted, &error));
  EXPECT_EQ(mounted, 0);
  EXPECT_TRUE(KEL_SameScannedFile(id, IdOf(dir / "root/plain.txt")));
  ASSERT_TRUE(root.StatEntry("bound.txt", &id, &mounted, &error));
  EXPECT_EQ(mounted, 1);
  EXPECT_EQ(id.inode, IdOf(dir / "outside/bound.txt").inode);
  // A mounted file is never removed, whatever accept says; a mounted folder
  // is never entered.
  EXPECT_FALSE(KEL_PinnedDeleteAtIf(
      root, "bound.txt", "bound.txt", [](const KEL_FileIdentity&) -> uint32_t { return 0; }, 0,
      nullptr, nullptr, &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_MOUNT);
  KEL_PinnedDir child;
  EXPECT_FALSE(child.OpenChildNoMounts(root, "mnt", &error));
  EXPECT_EQ(error, KEL_PINNED_ERR_MOUNT);
  KEL_PinnedInputs inputs;
  ASSERT_TRUE(inputs.Pin((dir / "root").c_str(), nullptr));
  KEL_PinnedFolderCache cache;
  EXPECT_EQ(cache.Get(inputs, dir / "root", dir / "root/mnt", &error), nullptr);
  EXPECT_EQ(error, KEL_PINNED_ERR_MOUNT);
  EXPECT_EQ(ReadFile(dir / "outside/bound.txt"), "outside");
  EXPECT_EQ(ReadFile(dir / "outside/sub/keep"), "k");
}

TEST(PinnedFile, AHeldFolderIsReadByManyThreadsAtOnce) {
  // A run's held input is shared by its workers: the folder's own status it
  // learns on first use is read and kept from every thread alike.
  TempDir dir;
  for (int i = 0; i < 8; ++i) dir.WriteFile("root/f" + std::to_string(i), "x");
  KEL_PinnedInputs inputs;
  ASSERT_TRUE(inputs.Pin((dir / "root").c_str(), nullptr));
  const KEL_PinnedDir* held = inputs.Find((dir / "root").c_str());
  ASSERT_NE(held, nullptr);
  std::vector<std::thread> threads;
  std::atomic<int> plain{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      KEL_FileIdentity id;
      int mounted = -1;
      uint32_t error = 0;
      if (held->StatEntry(("f" + std::to_string(i)).c_str(), &id, &mounted, &error) &&
          mounted == 0)
        plain.fetch_add(1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(plain.load(), 8);
  uint64_t device = 0, inode = 0;
  ASSERT_TRUE(held->FolderStatus(&device, &inode));
  EXPECT_EQ(inode, IdOf(dir / "root").inode);
}

namespace {

// Makes openat2 fail with `err` in this process from now on (a filter as a
// sandbox or an old kernel would answer it); false when it cannot.
bool RefuseOpenat2(int err) {
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

// A folder below a root opened with no link followed gives the same answer
// whether the kernel resolves the path in one openat2 or the walk goes one
// name at a time (no openat2, or one refused by a filter where the caller
// walks on); a caller that does not walk on a refusal gets EPERM.
TEST(PinnedFile, NoLinksOpenAnswersAlikeWithAndWithoutOpenat2) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the filter is written for x86-64";
#endif
  TempDir dir;
  dir.WriteFile("root/a/b/f.txt", "f");
  dir.WriteFile("outside/c/f.txt", "o");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "root/a/link").c_str()), 0);
  const KEL_FileIdentity b = IdOf(dir / "root/a/b");
  struct Case {
    const char* rel;
    int err;  // 0: opens the folder `want`
    const KEL_FileIdentity* want;
  } cases[] = {
      {"a/b", 0, &b},
      {"a//b/", 0, &b},
      {"a/link", ELOOP, nullptr},
      {"a/link/c", ELOOP, nullptr},
      {"a/b/f.txt", ENOTDIR, nullptr},
      {"a/none", ENOENT, nullptr},
      {"../root/a", EXDEV, nullptr},
  };
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  // What each case gave: 0 for the wanted folder, -1 for another, else errno.
  auto run = [&](KEL_Openat2Refused refused) {
    std::vector<int> got;
    const int rootFd = open((dir / "root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const Case& c : cases) {
      errno = 0;
      const int fd = KEL_PinnedOpenNoLinks(rootFd, c.rel, refused);
      if (fd < 0) {
        got.push_back(errno);
        continue;
      }
      KEL_FileIdentity id;
      const bool same = KEL_FileIdentityOfFd(fd, &id, nullptr) && c.want && KEL_SameInode(id, *c.want);
      got.push_back(same ? 0 : -1);
      close(fd);
    }
    close(rootFd);
    return got;
  };
  std::vector<int> expected;
  for (const Case& c : cases) expected.push_back(c.err);
  EXPECT_EQ(run(KEL_Openat2Refused::kFail), expected) << "openat2 as the kernel has it";

  struct Mode {
    const char* what;
    int refusal;
    KEL_Openat2Refused refused;
    bool walks;
  } modes[] = {
      {"no openat2, walk on a refusal", ENOSYS, KEL_Openat2Refused::kWalk, true},
      {"no openat2, fail on a refusal", ENOSYS, KEL_Openat2Refused::kFail, true},
      {"openat2 refused, walk on a refusal", EPERM, KEL_Openat2Refused::kWalk, true},
      {"openat2 refused, fail on a refusal", EPERM, KEL_Openat2Refused::kFail, false},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.what);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(out[0]);
      std::vector<int> got(kCases, -2);
      // Twice: the second call of each kind goes by what the first learnt.
      if (RefuseOpenat2(m.refusal)) {
        run(m.refused);
        got = run(m.refused);
      }
      const ssize_t n = write(out[1], got.data(), got.size() * sizeof(int));
      _exit(n == static_cast<ssize_t>(got.size() * sizeof(int)) ? 0 : 1);
    }
    close(out[1]);
    std::vector<int> got(kCases, -3);
    size_t have = 0;
    while (have < got.size() * sizeof(int)) {
      const ssize_t n = read(out[0], reinterpret_cast<char*>(got.data()) + have,
                             got.size() * sizeof(int) - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, m.walks ? expected : std::vector<int>(kCases, EPERM));
  }
}
