// Move runs: renames within one file system (inodes kept, emptied folders
// and the input folder removed), copies across file systems, and moves
// where a file fails.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/RunToEnd.h"

using copytest::Bytes;
using copytest::HasTempFiles;
using copytest::Outcome;
using copytest::Tree;

namespace {

class MoveRun : public copytest::CopyRig {
 protected:
  // A tree under `root`/in and its expected copy.
  std::map<std::string, std::string> MakeTree(const std::string& root) {
    const std::string in = root + "/in";
    auto write = [&](const std::string& rel, const std::string& content) {
      const std::string path = in + "/" + rel;
      const std::string parent = path.substr(0, path.rfind('/'));
      for (size_t i = 1; i <= parent.size(); ++i) {
        if (i == parent.size() || parent[i] == '/') mkdir(parent.substr(0, i).c_str(), 0755);
      }
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    };
    write("a.txt", "alpha");
    write("empty", "");
    write("x/b.dat", Bytes(1048576 + 5, 4));
    write("x/y/c.txt", "c");
    write("z/d.txt", "d");
    symlink("a.txt", (in + "/link").c_str());
    return Tree(in);
  }
  std::map<std::string, ino_t> Inodes(const std::string& root) {
    std::map<std::string, ino_t> out;
    for (const auto& [rel, kind] : Tree(root)) {
      struct stat st;
      if (kind != "D" && lstat((root + rel).c_str(), &st) == 0) out[rel] = st.st_ino;
    }
    return out;
  }
};

TEST_F(MoveRun, WithinOneFileSystemEveryFileKeepsItsInodeAndTheInputFolderGoes) {
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    const std::string root = dir / ("same" + std::to_string(workers));
    mkdir(root.c_str(), 0755);
    const auto expected = MakeTree(root);
    const auto inodes = Inodes(root + "/in");
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(1);
    op.GetProcessOptions()->SetStreamCount(workers);
    const Outcome o = Run(op, {root + "/in"}, {}, root + "/out");
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << (o.log.empty() ? "" : o.log[0]);
    EXPECT_EQ(o.files, 6u);
    EXPECT_EQ(Tree(root + "/out/in"), expected);
    EXPECT_EQ(Inodes(root + "/out/in"), inodes) << "moved by renaming, not copied";
    struct stat st;
    EXPECT_NE(lstat((root + "/in").c_str(), &st), 0) << "the emptied input folder is removed";
  }
}

TEST_F(MoveRun, AcrossFileSystemsFilesAreCopiedThenRemoved) {
  // The shared-memory file system when it is another one, else refused
  // renames stand for it.
  std::string root = dir / "cross";
  bool injected = true;
  struct stat a, b;
  if (stat("/dev/shm", &a) == 0 && stat(dir.path().c_str(), &b) == 0 && a.st_dev != b.st_dev &&
      access("/dev/shm", W_OK) == 0) {
    char name[] = "/dev/shm/qrxmoveXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    injected = false;
  }
  mkdir(root.c_str(), 0755);
  const std::string out = dir / "crossout";
  const auto expected = MakeTree(root);
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  op.GetProcessOptions()->SetStreamCount(2);
  op.GetProcessOptions()->SetDoVerify(1);
  std::vector<std::string> dirs = {root + "/in"}, files;
  if (injected) {
    // One file is enough to take the copy path: only the run's first rename
    // is refused (the commit of the copy renames too).
    dirs.clear();
    files = {root + "/in/a.txt"};
  }
  const Outcome o = Run(op, dirs, files, out, [&](KEL_CopyManager&) {
    if (injected) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
  });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << (o.log.empty() ? "" : o.log[0]);
  struct stat st;
  if (injected) {
    EXPECT_EQ(qrxtest::ReadFile(out + "/a.txt"), "alpha");
    EXPECT_NE(lstat((root + "/in/a.txt").c_str(), &st), 0);
  } else {
    EXPECT_EQ(Tree(out + "/in"), expected);
    EXPECT_NE(lstat((root + "/in").c_str(), &st), 0);
    qrxtest::RemoveTree(root);
  }
  EXPECT_FALSE(HasTempFiles(out));
}

TEST_F(MoveRun, AFailedFileKeepsItselfItsFolderAndTheInputFolder) {
  const std::string root = dir / "fail";
  mkdir(root.c_str(), 0755);
  MakeTree(root);
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  // The second rename is refused, so a worker copies that file, and its
  // read fails: one file stays behind.
  const Outcome o = Run(op, {root + "/in"}, {}, root + "/out", [](KEL_CopyManager&) {
    KEL_FaultArm(KEL_FAULT_RENAME, 2, EACCES);
    KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_EQ(o.errors, 1u);
  ASSERT_EQ(o.log.size(), 1u);
  const std::string failed = o.log[0].substr(0, o.log[0].find(" | "));
  struct stat st;
  EXPECT_EQ(lstat(failed.c_str(), &st), 0) << "the failed file stays: " << failed;
  EXPECT_EQ(lstat((root + "/in").c_str(), &st), 0) << "and so does the input folder";
  // Every other file was moved.
  size_t left = 0;
  for (const auto& [rel, kind] : Tree(root + "/in")) left += kind != "D";
  EXPECT_EQ(left, 1u);
  // The failed file counts among the files handled, not among those moved.
  size_t moved = 0;
  for (const auto& [rel, kind] : Tree(root + "/out")) moved += kind != "D";
  EXPECT_EQ(o.done, moved);
  EXPECT_EQ(o.done + 1, o.files);
}

}  // namespace

namespace {

// A whole input folder moved on one file system is one rename of the folder
// (its own node kept, as mv keeps it); it ends as the file-by-file move of
// the same tree ends (here made to go file by file by an empty folder of
// that name at the destination): the same entries, counts, bytes and log.
TEST_F(MoveRun, AWholeFolderMovesInOneRenameAndCountsAsFileByFile) {
  struct Result {
    uint32_t status = 0, files = 0, errors = 0, done = 0;
    uint64_t bytes = 0;
    size_t logged = 0;
    std::map<std::string, std::string> tree;
    ino_t folder = 0;
  };
  auto move = [&](const std::string& root, bool taken) {
    Result r;
    mkdir(root.c_str(), 0755);
    MakeTree(root);
    mkfifo((root + "/in/x/fifo").c_str(), 0640);
    mkdir((root + "/in/empty-folder").c_str(), 0700);
    link((root + "/in/a.txt").c_str(), (root + "/in/z/a-again.txt").c_str());
    struct stat st {};
    EXPECT_EQ(lstat((root + "/in").c_str(), &st), 0);
    r.folder = st.st_ino;
    const std::string dest = root + "/dest";
    mkdir(dest.c_str(), 0755);
    if (taken) mkdir((dest + "/in").c_str(), 0755);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(1);
    op.GetProcessOptions()->SetStreamCount(2);
    KEL_CopyManager manager(nullptr, &user);
    EXPECT_EQ(manager.Init(&op, nullptr, {root + "/in"}, {}, dest.c_str()), 1);
    EXPECT_EQ(manager.StartProcess(), 1);
    qrxtest::WaitForEnd(&manager, 60000);
    manager.StopProcess(0);
    r.status = manager.GetProcessStatus();
    r.files = manager.GetTotalFiles();
    r.bytes = manager.GetTotalSpace();
    r.errors = manager.GetErrorFiles();
    r.done = manager.GetDoneFiles();
    r.logged = manager.GetProcessLog()->CopyOperationList().size();
    // The FIFO moved too (then goes: reading the tree would open it).
    EXPECT_EQ(lstat((dest + "/in/x/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    unlink((dest + "/in/x/fifo").c_str());
    r.tree = Tree(dest + "/in");
    EXPECT_NE(access((root + "/in").c_str(), F_OK), 0) << "the input folder is gone";
    if (lstat((dest + "/in").c_str(), &st) == 0 && st.st_ino == r.folder) r.folder = 0;
    EXPECT_EQ(r.tree.count("/empty-folder"), 1u);
    return r;
  };
  const Result whole = move(dir / "whole", false);
  const Result byFile = move(dir / "byfile", true);
  EXPECT_EQ(whole.folder, 0u) << "the folder itself moved";
  // Every file handled was moved, one rename or file by file.
  EXPECT_EQ(whole.done, whole.files);
  EXPECT_EQ(byFile.done, byFile.files);
  EXPECT_NE(byFile.folder, 0u);
  EXPECT_EQ(whole.status, KEL_STATE_COMPLETED);
  EXPECT_EQ(byFile.status, KEL_STATE_COMPLETED);
  EXPECT_EQ(whole.tree, byFile.tree);
  EXPECT_EQ(whole.files, byFile.files);
  EXPECT_EQ(whole.bytes, byFile.bytes);
  EXPECT_EQ(whole.errors, 0u);
  EXPECT_EQ(byFile.errors, 0u);
  EXPECT_EQ(whole.logged, byFile.logged);
  EXPECT_GT(whole.files, 0u);
}

}  // namespace
