// Copies and moves that never lose or expose data: a source that changes
// while (or after) it is read, a destination folder that is a link, folder
// modes after copies and moves, sparse files, FIFOs and sockets.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "platform/file/KEL_File.h"
#include "tests/core/fileops/CopyRunRig.h"

using copytest::Outcome;
using copytest::Tree;

namespace {

class CopySafety : public copytest::CopyRig {
 protected:
  void TearDown() override {
    KEL_SetCopyReadEndHook(nullptr, nullptr);
    KEL_SetFileOpenHook(nullptr, nullptr);
    CopyRig::TearDown();
  }
};

void Append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

void MakeDirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
    mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

std::string Joined(const Outcome& o) {
  std::string text;
  for (const std::string& line : o.log) text += line + "\n";
  return text;
}

// A folder on another file system than the test's, or "" when there is none
// to write to.
std::string OtherFileSystemFolder(const std::string& near) {
  struct stat a {}, b {};
  if (stat("/dev/shm", &a) != 0 || stat(near.c_str(), &b) != 0 || a.st_dev == b.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    return "";
  }
  char name[] = "/dev/shm/qrxsafeXXXXXX";
  return mkdtemp(name) ? name : "";
}

}  // namespace

TEST_F(CopySafety, ASourceThatChangesIsNeverCountedCopiedNorRemoved) {
  struct Case {
    const char* what;
    int move;
    int verify;
    size_t size;
    bool afterRead;  // changed once the copy was read, before the removal
  } cases[] = {
      {"copy, small, changed during the read", 0, 0, 1000, false},
      {"copy, large, verified, changed during the read", 0, 1, 3 << 20, false},
      {"move, small, changed during the read", 1, 0, 1000, false},
      {"move, large, changed during the read", 1, 0, 3 << 20, false},
      {"move, changed between the copy and the removal", 1, 1, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = dir.WriteFile(std::string("src") + std::to_string(&c - cases) + "/f.bin",
                                          copytest::Bytes(c.size, 3));
    const std::string dest = dir / ("dest" + std::to_string(&c - cases));
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    op.GetProcessOptions()->SetDoVerify(c.verify);
    op.GetProcessOptions()->SetRetryCount(0);
    struct Hook {
      std::string path;
      int calls = 0;
      static void OnReadEnd(void* self, const char*) {
        auto* h = static_cast<Hook*>(self);
        if (h->calls++ == 0) Append(h->path, "appended");
      }
    } hook{src};
    const Outcome o = Run(op, {}, {src}, dest, [&](KEL_CopyManager& m) {
      // A move takes the copy path only where the rename is refused.
      if (c.move) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
      if (c.afterRead) {
        m.SetBeforeVerifyHook([&](const char*) {
          if (hook.calls++ == 0) Append(src, "appended");
        });
      } else {
        KEL_SetCopyReadEndHook(&Hook::OnReadEnd, &hook);
      }
    });
    KEL_SetCopyReadEndHook(nullptr, nullptr);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_EQ(o.errors, 1u);
    EXPECT_NE(Joined(o).find("Source File Changed During Copy"), std::string::npos) << Joined(o);
    // The source is whole, with what was added.
    EXPECT_EQ(qrxtest::ReadFile(src), copytest::Bytes(c.size, 3) + "appended");
    struct stat st {};
    if (c.afterRead) {
      // The copy of what was read is in place; the source stays.
      EXPECT_EQ(qrxtest::ReadFile(dest + "/f.bin"), copytest::Bytes(c.size, 3));
    } else {
      EXPECT_NE(lstat((dest + "/f.bin").c_str(), &st), 0) << "no short copy left";
    }
    EXPECT_FALSE(copytest::HasTempFiles(dest));
  }
}

TEST_F(CopySafety, ADestinationFolderThatIsALinkIsNeverWrittenThrough) {
  dir.WriteFile("src/a.txt", "a");
  dir.WriteFile("src/sub/b.txt", "b");
  dir.WriteFile("src/sub/deeper/c.txt", "c");
  dir.WriteFile("outside/keep.txt", "keep");
  const std::string dest = dir / "dest";
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dest + "/src").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dest + "/src/sub").c_str()), 0);
  const auto outside = Tree(dir / "outside");
  for (int move : {0, 1}) {
    SCOPED_TRACE(move ? "move" : "copy");
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(move);
    op.GetProcessOptions()->SetStreamCount(2);
    const Outcome o = Run(op, {dir / "src"}, {}, dest);
    EXPECT_EQ(Tree(dir / "outside"), outside);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_NE(Joined(o).find("Destination Is A Link"), std::string::npos) << Joined(o);
    EXPECT_EQ(qrxtest::ReadFile(dest + "/src/a.txt"), "a");
    // Nothing below the refused folder went anywhere.
    EXPECT_EQ(qrxtest::ReadFile(dir / "src/sub/b.txt"), "b");
    EXPECT_EQ(qrxtest::ReadFile(dir / "src/sub/deeper/c.txt"), "c");
  }
}

// The destination folder is swapped for a link to a folder outside just as
// the temporary copy is about to be created in it: nothing goes outside,
// and the copy, made in the folder that was there (now under another
// name), is not put in place there either: the file is refused and counted.
struct SwapOnTempOpen {
  std::string folder, held, outside;
  int swapped = 0;
};

void SwapFolderForLink(void* context, const char* path) {
  auto* swap = static_cast<SwapOnTempOpen*>(context);
  if (swap->swapped || !std::strstr(path, ".part")) return;
  swap->swapped = 1;
  if (rename(swap->folder.c_str(), swap->held.c_str()) == 0)
    symlink(swap->outside.c_str(), swap->folder.c_str());
}

TEST_F(CopySafety, ADestinationFolderSwappedForALinkDuringTheCopyIsNotFollowed) {
  for (const size_t size : {size_t{5}, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string base = dir / ("run" + std::to_string(size));
    MakeDirs(base + "/src/sub");
    MakeDirs(base + "/outside");
    const std::string content(size, 'b');
    std::ofstream(base + "/src/sub/b.bin", std::ios::binary) << content;
    SwapOnTempOpen swap{base + "/dest/src/sub", base + "/dest/src/sub.held", base + "/outside"};
    KEL_SetFileOpenHook(&SwapFolderForLink, &swap);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetStreamCount(1);
    const Outcome o = Run(op, {base + "/src"}, {}, base + "/dest");
    KEL_SetFileOpenHook(nullptr, nullptr);
    ASSERT_EQ(swap.swapped, 1) << o.text;
    EXPECT_TRUE(Tree(base + "/outside").empty()) << "written through the swapped-in link";
    EXPECT_TRUE(Tree(swap.held).empty()) << "put in place in a folder moved away";
    EXPECT_NE(Joined(o).find("Destination Directory Changed, Not Processed"), std::string::npos)
        << Joined(o);
    EXPECT_EQ(o.errors, 1u) << Joined(o);
  }
}

// The temporary copy is replaced by a link to a file outside with the same
// content just before it is verified: verification passes, but the mode and
// times meant for the copy never reach the link's target (they go through
// the descriptor the copy was made with), and the link is never committed
// as the copy: the file fails where it would be put in place.
TEST_F(CopySafety, MetadataGoesOnlyToTheCopyNeverThroughALinkSwappedForIt) {
  const std::string src = dir.WriteFile("src/s.txt", "same");
  const std::string outside = dir.WriteFile("outside/o.txt", "same");
  ASSERT_EQ(chmod(src.c_str(), 0755), 0);
  ASSERT_EQ(chmod(outside.c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(stat(outside.c_str(), &before), 0);
  const struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), old, 0), 0);
  const std::string dest = dir / "dest";
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoVerify(1);
  op.GetProcessOptions()->SetRetryCount(0);
  op.GetProcessOptions()->SetCopyMetaData(KEL_COPY_META_TIME | KEL_COPY_META_PERM);
  int swapped = 0;
  const Outcome o = Run(op, {}, {src}, dest, [&](KEL_CopyManager& m) {
    m.SetBeforeVerifyHook([&](const char* temp) {
      if (swapped++ == 0 && unlink(temp) == 0) symlink(outside.c_str(), temp);
    });
  });
  ASSERT_EQ(swapped, 1) << o.text;
  struct stat after {};
  ASSERT_EQ(stat(outside.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(qrxtest::ReadFile(outside), "same");
  struct stat copy {};
  EXPECT_FALSE(lstat((dest + "/s.txt").c_str(), &copy) == 0 && S_ISLNK(copy.st_mode));
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_NE(Joined(o).find(dest + "/s.txt | Cannot Create File"), std::string::npos) << Joined(o);
}

TEST_F(CopySafety, FolderModesAreKeptByCopiesAndMoves) {
  const std::string other = OtherFileSystemFolder(dir.path());
  struct Case {
    const char* what;
    int move;
    bool crossDisk;
  } cases[] = {{"copy", 0, false}, {"move on one disk", 1, false}, {"move across disks", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.crossDisk && other.empty()) {
      ADD_FAILURE() << "no second file system (/dev/shm) to move across";
      continue;
    }
    const std::string base = c.crossDisk ? other : dir.path();
    const std::string src = base + "/modes" + std::to_string(&c - cases);
    MakeDirs(src + "/private/inner");
    MakeDirs(src + "/group");
    std::ofstream(src + "/private/secret.txt") << "secret";
    std::ofstream(src + "/private/inner/deep.txt") << "deep";
    std::ofstream(src + "/group/shared.txt") << "shared";
    ASSERT_EQ(chmod((src + "/private").c_str(), 0700), 0);
    ASSERT_EQ(chmod((src + "/private/inner").c_str(), 0711), 0);
    ASSERT_EQ(chmod((src + "/group").c_str(), 0750), 0);
    const std::string dest = dir / ("modesdest" + std::to_string(&c - cases));
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    const Outcome o = Run(op, {src}, {}, dest);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << Joined(o);
    const std::string out = dest + "/modes" + std::to_string(&c - cases);
    struct {
      const char* rel;
      mode_t mode;
    } want[] = {{"/private", 0700}, {"/private/inner", 0711}, {"/group", 0750}};
    for (const auto& w : want) {
      struct stat st {};
      ASSERT_EQ(lstat((out + w.rel).c_str(), &st), 0) << w.rel;
      EXPECT_EQ(st.st_mode & 07777, w.mode) << w.rel;
    }
    EXPECT_EQ(qrxtest::ReadFile(out + "/private/inner/deep.txt"), "deep");
  }
  if (!other.empty()) qrxtest::RemoveTree(other);
}

TEST_F(CopySafety, SparseFilesKeepTheirHoles) {
  struct Case {
    const char* what;
    off_t size;
    int verify;
  } cases[] = {{"1 GiB through the kernel", off_t(1) << 30, 0},
               {"64 MiB verified, through the write thread", off_t(64) << 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = dir / ("sparse" + std::to_string(&c - cases));
    MakeDirs(src);
    const std::string file = src + "/image.bin";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    const std::string block(4096, 'x');
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), c.size / 2), 4096);
    close(fd);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_LT(before.st_blocks * 512, c.size / 100) << "the file system made no hole";

    const std::string dest = dir / ("sparsedest" + std::to_string(&c - cases));
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoVerify(c.verify);
    const Outcome o = Run(op, {}, {file}, dest);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << Joined(o);
    struct stat after {};
    ASSERT_EQ(stat((dest + "/image.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, c.size);
    EXPECT_LE(after.st_blocks, 2 * before.st_blocks + 8);
    // The data block is where it was.
    const int in = open((dest + "/image.bin").c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    std::string got(4096, '\0');
    EXPECT_EQ(pread(in, got.data(), got.size(), c.size / 2), 4096);
    EXPECT_EQ(got, block);
    char zero = 1;
    EXPECT_EQ(pread(in, &zero, 1, c.size - 1), 1);
    EXPECT_EQ(zero, 0);
    close(in);
  }
}

TEST_F(CopySafety, FifosAndSocketsAreRecreatedNeverOpened) {
  dir.WriteFile("special/plain.txt", "plain");
  ASSERT_EQ(mkfifo((dir / "special/pipe").c_str(), 0640), 0);
  // A socket left behind by a server that is gone.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "special/sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(sock);
  ASSERT_EQ(chmod(sockPath.c_str(), 0600), 0);

  struct Case {
    const char* what;
    int move;
    bool refusedRename;  // stands for another file system
  } cases[] = {{"copy", 0, false}, {"move", 1, false}, {"move across disks", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = dir / ("special" + std::to_string(&c - cases));
    ASSERT_EQ(system(("cp -a '" + (dir / "special") + "' '" + src + "'").c_str()), 0);
    const std::string dest = dir / ("specialdest" + std::to_string(&c - cases));
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move);
    std::vector<std::string> dirs = {src}, files;
    if (c.refusedRename) {
      // Only the run's first rename is refused: one entry takes the copy path.
      dirs.clear();
      files = {src + "/pipe"};
    }
    const Outcome o = Run(op, dirs, files, dest, [&](KEL_CopyManager&) {
      if (c.refusedRename) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
    });
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << Joined(o);
    const std::string out = c.refusedRename ? dest : dest + "/special" + std::to_string(&c - cases);
    struct stat st {};
    ASSERT_EQ(lstat((out + "/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (!c.refusedRename) {
      ASSERT_EQ(lstat((out + "/sock").c_str(), &st), 0);
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      EXPECT_EQ(qrxtest::ReadFile(out + "/plain.txt"), "plain");
    }
    EXPECT_EQ(lstat((src + "/pipe").c_str(), &st) == 0, c.move == 0);
    // Names only: reading a FIFO would block.
    for (const std::string& name : qrxtest::ListDir(out)) EXPECT_NE(name.rfind(".qrx", 0), 0u) << name;
  }
}
