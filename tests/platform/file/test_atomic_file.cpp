#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/InPlaceSave.h"
#include "tests/support/TestEnv.h"

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// A pid that surely ran and is gone: a reaped child's.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
  ~UmaskScope() { ::umask(old_); }

 private:
  mode_t old_;
};

}  // namespace

TEST(AtomicFile, PiecesCommitWithRequestedModeLessUmask) {
  qrxtest::TempDir dir;
  struct Case {
    mode_t mask;
    unsigned mode;
    unsigned expected;
  };
  for (const Case& c : {Case{022, 0600, 0600}, Case{022, 0644, 0644}, Case{077, 0644, 0600},
                        Case{027, 0666, 0640}}) {
    UmaskScope scope(c.mask);
    // A new file each time: a replaced one keeps its own mode.
    const std::string path = dir / "out.xml";
    ::unlink(path.c_str());
    KEL_AtomicFile file;
    ASSERT_EQ(file.Open(path.c_str(), c.mode), 1);
    EXPECT_EQ(ModeOf(file.GetTempPath()), c.expected) << "the temporary file is never wider";
    ASSERT_EQ(file.Write("<a>", 3), 1);
    ASSERT_EQ(file.Write("</a>", 4), 1);
    ASSERT_EQ(file.Commit(), 1);
    EXPECT_EQ(qrxtest::ReadFile(path), "<a></a>");
    EXPECT_EQ(ModeOf(path), c.expected) << "umask " << c.mask << " mode " << c.mode;
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.xml"}) << "no temporary file left";
}

// A save replaces the content of a regular file, never what the file is:
// its mode, owner and group stay, and every hard link of it shows the new
// bytes (the save then writes in place; its backup is a file of its own).
TEST(AtomicFile, ReplacedFileKeepsModeOwnerAndLinks) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  qrxtest::TempDir dir;
  struct Case {
    const char* name;
    unsigned mode;  // the existing file's
    uid_t uid;
    gid_t gid;
    bool secondLink;
    int keepBackup;
  };
  const Case cases[] = {
      {"private", 0600, 1234, 5678, false, 0},
      {"private-backup", 0600, 1234, 5678, false, 1},
      {"shared-setgid", 02750, 0, 5678, false, 0},
      {"linked", 0640, 0, 0, true, 0},
      {"linked-other-owner", 0600, 1234, 5678, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    const std::string other = path + ".other-name";
    dir.WriteFile(c.name, "old bytes");
    ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    if (c.secondLink) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "new", 3, 0644, c.keepBackup), 1);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(qrxtest::ReadFile(path), "new");
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, c.uid);
    EXPECT_EQ(after.st_gid, c.gid);
    if (c.secondLink) {
      EXPECT_EQ(qrxtest::ReadFile(other), "new") << "the other name sees the new bytes";
      EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
      EXPECT_EQ(after.st_nlink, 2u);
    }
    if (c.keepBackup) {
      EXPECT_EQ(qrxtest::ReadFile(path + ".bak"), "old bytes");
      struct stat backup {};
      ASSERT_EQ(::stat((path + ".bak").c_str(), &backup), 0);
      EXPECT_NE(backup.st_ino, after.st_ino);
      EXPECT_EQ(backup.st_mode & 07777, c.mode) << "the backup is no wider than the file";
    }
  }
  for (const std::string& name : Names(dir.path())) {
    EXPECT_EQ(name.find(".qrxtmp."), std::string::npos) << "temporary file left: " << name;
  }
}

// The temporary file of a save that will replace a file is private while
// it is written, whatever mode was asked for.
TEST(AtomicFile, TemporaryFileOfAReplacementIsPrivate) {
  qrxtest::TempDir dir;
  const std::string path = dir / "report.csv";
  dir.WriteFile("report.csv", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  KEL_AtomicFile file;
  ASSERT_EQ(file.Open(path.c_str(), 0666), 1);
  EXPECT_EQ(ModeOf(file.GetTempPath()) & 077, 0u);
  ASSERT_EQ(file.Write("new", 3), 1);
  ASSERT_EQ(file.Commit(), 1);
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(AtomicFile, BackupKeepsThePreviousFile) {
  qrxtest::TempDir dir;
  const std::string path = dir / "settings";
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "one", 3, 0600, 1), 1);
  EXPECT_NE(::access((path + ".bak").c_str(), F_OK), 0) << "nothing to keep the first time";
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "two", 3, 0600, 1), 1);
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "three", 5, 0600, 1), 1);
  EXPECT_EQ(qrxtest::ReadFile(path), "three");
  EXPECT_EQ(qrxtest::ReadFile(path + ".bak"), "two");
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "four", 4, 0600, 0), 1);
  EXPECT_EQ(qrxtest::ReadFile(path + ".bak"), "two") << "no backup asked, none replaced";
  EXPECT_EQ(Names(dir.path()).size(), 2u);
}

// Every way a write can end without Commit leaves the target as it was (or
// missing when it was missing) and no temporary file, with one report where
// something failed.
TEST(AtomicFile, FailedOrAbandonedWriteLeavesTargetAsItWas) {
  qrxtest::TempDir dir;
  const std::string kept = dir / "kept";
  const std::string fresh = dir / "fresh";
  ASSERT_EQ(KEL_WriteFileAtomic(kept.c_str(), "old", 3, 0600, 0), 1);
  for (const std::string& target : {kept, fresh}) {
    {
      KEL_AtomicFile file;
      ASSERT_EQ(file.Open(target.c_str()), 1);
      ASSERT_EQ(file.Write("new", 3), 1);
      file.Abort();
      EXPECT_EQ(file.Commit(), 0) << "nothing left to commit";
    }
    {
      KEL_AtomicFile file;
      ASSERT_EQ(file.Open(target.c_str()), 1);
      ASSERT_EQ(file.Write("new", 3), 1);
    }  // destroyed uncommitted
    {
      qrxtest::ReportCapture capture;
      KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
      EXPECT_EQ(KEL_WriteFileAtomic(target.c_str(), "new", 3, 0600, 1), 0);
      KEL_FaultDisarmAll();
      EXPECT_EQ(capture.count(), 1u);
    }
    {
      qrxtest::ReportCapture capture;
      KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
      EXPECT_EQ(KEL_WriteFileAtomic(target.c_str(), "new", 3, 0600, 1), 0);
      KEL_FaultDisarmAll();
      EXPECT_EQ(capture.count(), 1u);
      EXPECT_EQ(KEL_GetLastOsError(), EACCES);
    }
  }
  EXPECT_EQ(qrxtest::ReadFile(kept), "old");
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"kept"});

  qrxtest::ReportCapture capture;
  EXPECT_EQ(KEL_WriteFileAtomic((dir / "missing/x").c_str(), "x", 1, 0600, 0), 0);
  EXPECT_EQ(KEL_WriteFileAtomic("", "x", 1, 0600, 0), 0);
  EXPECT_EQ(capture.count(), 2u);
}

TEST(AtomicFile, KilledSaveIsSweptByTheNextSave) {
  qrxtest::TempDir dir;
  const std::string path = dir / "report.cfg";
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "old", 3, 0600, 0), 1);
  // A writer killed after writing its temporary file.
  const pid_t child = ::fork();
  if (child == 0) {
    KEL_AtomicFile file;
    if (file.Open(path.c_str()) && file.Write("half", 4)) ::_exit(0);  // no destructor runs
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(dir.path()).size(), 2u) << "the killed writer left its temporary file";
  // Leftovers of a live process (pid 1 always runs), of another target and
  // of a dead process's backup link.
  const std::string live = dir / ".report.cfg.qrxtmp.1.0123456789abcdef";
  const std::string other = dir / (".other.qrxtmp." + std::to_string(DeadPid()) + ".00");
  const std::string dead =
      dir / (".report.cfg.qrxtmp." + std::to_string(DeadPid()) + ".00000000000000ff.bak");
  for (const std::string& p : {live, other, dead}) ASSERT_EQ(KEL_WriteFileAtomic(p.c_str(), "x", 1, 0600, 0), 1);
  ASSERT_EQ(Names(dir.path()).size(), 5u);

  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "new", 3, 0600, 0), 1);
  EXPECT_EQ(qrxtest::ReadFile(path), "new");
  EXPECT_EQ(::access(dead.c_str(), F_OK), -1);
  EXPECT_EQ(::access(live.c_str(), F_OK), 0) << "a running writer's file stays";
  EXPECT_EQ(::access(other.c_str(), F_OK), 0) << "another target's file stays";
  EXPECT_EQ(Names(dir.path()).size(), 3u);
}

// The sweep cannot know a save made a leftover: in a folder others can
// write, it removes only what a save of this user could have left, a
// regular file of the exact name form, and nothing else put there.
TEST(AtomicFile, SweepTakesOnlyItsOwnNameFormAndOwner) {
  qrxtest::TempDir dir;
  const std::string path = dir / "report.cfg";
  const std::string dead = std::to_string(DeadPid());
  const std::string word = "0123456789abcdef";
  struct Row {
    std::string name;
    uid_t owner;  // 0: this user
    bool swept;
  } rows[] = {
      {".report.cfg.qrxtmp." + dead + "." + word, 0, true},
      {".report.cfg.qrxtmp." + dead + "." + word + ".bak", 0, true},
      {".report.cfg.qrxtmp." + dead + ".ff.bak", 0, false},            // not the form made
      {".report.cfg.qrxtmp." + dead + "." + word + "-keep", 0, false},  // a name of its own
      {".report.cfg.qrxtmp." + dead + ".0123456789ABCDEF", 0, false},
      {".report.cfg.qrxtmp.0" + dead + "." + word, 0, false},
      {".report.cfg.qrxtmp." + dead + "." + word.substr(1) + "0", 65534, false},  // another user's
  };
  // Giving a file away needs root; without it that row is left out.
  const bool root = ::geteuid() == 0;
  for (const Row& row : rows) {
    if (row.owner && !root) continue;
    const std::string p = dir.WriteFile(row.name, "kept");
    if (row.owner) {
      ASSERT_EQ(::chown(p.c_str(), row.owner, row.owner), 0);
    }
  }
  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "new", 3, 0600, 0), 1);
  EXPECT_EQ(qrxtest::ReadFile(path), "new");
  for (const Row& row : rows)
    if (!row.owner || root) {
      EXPECT_EQ(::access((dir / row.name).c_str(), F_OK) == 0, !row.swept) << row.name;
    }
}

TEST(AtomicFile, CallerWritesThroughItsOwnWriterAndLongNames) {
  qrxtest::TempDir dir;
  // A target name of 255 bytes still gets a temporary file in its folder.
  for (const std::string& name : {std::string("stream.txt"), std::string(255, 'n')}) {
    const std::string path = dir / name;
    KEL_AtomicFile file;
    ASSERT_EQ(file.Open(path.c_str(), 0644), 1) << name.size();
    EXPECT_EQ(std::string(file.GetTempPath()).rfind(dir.path() + "/.", 0), 0u);
    FILE* f = ::fdopen(::dup(file.GetHandle()), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 1000; ++i) std::fprintf(f, "line %d\n", i);
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_EQ(file.Commit(), 1);
    const std::string text = qrxtest::ReadFile(path);
    EXPECT_EQ(text.substr(0, 14), "line 0\nline 1\n");
    EXPECT_EQ(text.size(), 8890u);
    EXPECT_EQ(file.GetHandle(), -1);
  }
}

namespace {

struct NodeFacts {
  bool exists = false;
  mode_t type = 0;
  dev_t rdev = 0;
  ino_t ino = 0;
};

NodeFacts Lstat(const std::string& path) {
  NodeFacts facts;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    facts.exists = true;
    facts.type = st.st_mode & S_IFMT;
    facts.rdev = st.st_rdev;
    facts.ino = st.st_ino;
  }
  return facts;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// Opens the read end of a FIFO without waiting for a writer, then lets its
// reads wait again.
int OpenFifoReader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
  return fd;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

// What the target path holds decides how a save writes it; none of them
// turns a link, device or FIFO into a regular file.
TEST(AtomicFile, TargetKindsFollowTheSaveTable) {
  qrxtest::TempDir dir;
  const std::string links = dir / "links";
  const std::string real = dir / "real";
  ASSERT_EQ(::mkdir(links.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);

  // Missing, then regular with a backup.
  const std::string plain = links + "/plain";
  ASSERT_EQ(KEL_WriteFileAtomic(plain.c_str(), "one", 3, 0600, 1), 1);
  ASSERT_EQ(KEL_WriteFileAtomic(plain.c_str(), "two", 3, 0600, 1), 1);
  EXPECT_EQ(qrxtest::ReadFile(plain), "two");
  EXPECT_EQ(qrxtest::ReadFile(plain + ".bak"), "one");

  // A link (and a chain of two) into another folder: the link stays, its
  // final target is replaced in its own folder, backed up there.
  dir.WriteFile("real/cfg", "old");
  ASSERT_EQ(::symlink("../real/cfg", (links + "/cfg").c_str()), 0);
  ASSERT_EQ(::symlink("cfg", (links + "/chain").c_str()), 0);
  ASSERT_EQ(KEL_WriteFileAtomic((links + "/cfg").c_str(), "new", 3, 0600, 1), 1);
  ASSERT_EQ(KEL_WriteFileAtomic((links + "/chain").c_str(), "newer", 5, 0600, 1), 1);
  EXPECT_EQ(Lstat(links + "/cfg").type, S_IFLNK);
  EXPECT_EQ(LinkText(links + "/cfg"), "../real/cfg");
  EXPECT_EQ(Lstat(links + "/chain").type, S_IFLNK);
  EXPECT_EQ(qrxtest::ReadFile(real + "/cfg"), "newer");
  EXPECT_EQ(qrxtest::ReadFile(real + "/cfg.bak"), "new");

  // A dangling link gets its target created.
  ASSERT_EQ(::symlink((real + "/fresh").c_str(), (links + "/dangling").c_str()), 0);
  ASSERT_EQ(KEL_WriteFileAtomic((links + "/dangling").c_str(), "made", 4, 0600, 1), 1);
  EXPECT_EQ(Lstat(links + "/dangling").type, S_IFLNK);
  EXPECT_EQ(qrxtest::ReadFile(real + "/fresh"), "made");
  EXPECT_EQ(qrxtest::ListDir(real), (std::vector<std::string>{"cfg", "cfg.bak", "fresh"}))
      << "no temporary file left beside the link's target";

  // A FIFO with a reader: the reader gets the bytes, the FIFO stays, no backup.
  const std::string fifo = links + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    const int reader = OpenFifoReader(fifo);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(KEL_WriteFileAtomic(fifo.c_str(), "through", 7, 0600, 1), 1);
    EXPECT_EQ(ReadAll(reader), "through");
    ::close(reader);
  }
  EXPECT_EQ(Lstat(fifo).type, S_IFIFO);

  // Without a reader: a clear error at once, nothing written or left.
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(KEL_WriteFileAtomic(fifo.c_str(), "lost", 4, 0600, 1), 0);
    EXPECT_EQ(KEL_GetLastOsError(), ENXIO);
    EXPECT_TRUE(capture.HasSubstring("no reader"));
    EXPECT_EQ(capture.count(), 1u);
  }
  EXPECT_EQ(Lstat(fifo).type, S_IFIFO);

  // A character device is written in place and stays what it was.
  const NodeFacts null = Lstat("/dev/null");
  ASSERT_EQ(null.type, S_IFCHR);
  ASSERT_EQ(KEL_WriteFileAtomic("/dev/null", "gone", 4, 0644, 1), 1);
  const NodeFacts after = Lstat("/dev/null");
  EXPECT_EQ(after.type, S_IFCHR);
  EXPECT_EQ(after.rdev, null.rdev);
  EXPECT_EQ(after.ino, null.ino);
  EXPECT_NE(::access("/dev/null.bak", F_OK), 0);

  // A folder and a socket are refused, naming the path.
  const std::string folder = links + "/folder";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string socketPath = links + "/sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (const std::string& refused : {folder, socketPath}) {
    const NodeFacts before = Lstat(refused);
    qrxtest::ReportCapture capture;
    EXPECT_EQ(KEL_WriteFileAtomic(refused.c_str(), "x", 1, 0600, 1), 0) << refused;
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_TRUE(capture.HasSubstring(refused)) << refused;
    EXPECT_EQ(Lstat(refused).type, before.type);
    EXPECT_EQ(Lstat(refused).ino, before.ino);
  }
  ::close(sock);
  EXPECT_EQ(qrxtest::ListDir(links),
            (std::vector<std::string>{"cfg", "chain", "dangling", "fifo", "folder", "plain",
                                      "plain.bak", "sock"}));
}

// A reader that goes away while a save streams into its FIFO fails the save
// with EPIPE; the process is not killed by SIGPIPE.
TEST(AtomicFile, FifoReaderGoneFailsTheWrite) {
  qrxtest::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = OpenFifoReader(fifo);
  ASSERT_GE(reader, 0);
  KEL_AtomicFile file;
  ASSERT_EQ(file.Open(fifo.c_str()), 1);
  EXPECT_EQ(file.IsInPlace(), 1);
  EXPECT_STREQ(file.GetTempPath(), "");
  ::close(reader);
  const std::string block(256 * 1024, 'x');
  qrxtest::ReportCapture capture;
  EXPECT_EQ(file.Write(block.data(), block.size()), 0);
  EXPECT_EQ(KEL_GetLastOsError(), EPIPE);
  file.Abort();
  EXPECT_EQ(Lstat(fifo).type, S_IFIFO);
}

// A target written in place (another hard link, or an owner this process
// cannot give a new file) on a file system with room for the temporary
// file only: the new size cannot be reserved, so the save fails with
// "Disk Full" before a byte of the target changes, and leaves no temporary
// file. With room enough the same saves go through in place.
TEST(AtomicFile, InPlaceSaveWithoutRoomKeepsTheOldBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  qrxtest::TempDir dir;
  qrxtest::NearlyFullDisk disk(dir / "small");
  if (!disk.ok()) GTEST_SKIP() << "no tmpfs mount here";
  const std::string oldBytes(100000, 'o');
  std::string newBytes(300000, 'n');
  newBytes.back() = '\n';
  struct Case {
    const char* name;
    bool secondLink;
    bool otherOwner;
    int keepBackup;
  };
  for (const Case& c : {Case{"hard-linked", true, false, 0}, Case{"hard-linked-backup", true, false, 1},
                        Case{"other-owner", false, true, 0}}) {
    SCOPED_TRACE(c.name);
    const std::string path = disk / c.name;
    const std::string other = path + ".other-name";
    for (const bool room : {false, true}) {
      ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), oldBytes.data(), oldBytes.size(), 0666, 0), 1);
      if (c.secondLink) {
        ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
      }
      if (c.otherOwner) {
        ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
      }
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      ASSERT_TRUE(disk.LeaveRoom(room ? 3 * newBytes.size() : newBytes.size()));
      qrxtest::NoChownScope noChown;
      ASSERT_TRUE(noChown.ok());
      qrxtest::ReportCapture capture;
      const int saved =
          KEL_WriteFileAtomic(path.c_str(), newBytes.data(), newBytes.size(), 0666, c.keepBackup);
      disk.Empty();
      struct stat after {};
      ASSERT_EQ(::stat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
      EXPECT_EQ(after.st_uid, before.st_uid);
      const std::string& expected = room ? newBytes : oldBytes;
      EXPECT_EQ(saved, room ? 1 : 0);
      EXPECT_TRUE(qrxtest::ReadFile(path) == expected) << qrxtest::ReadFile(path).size() << " bytes";
      if (c.secondLink) {
        EXPECT_TRUE(qrxtest::ReadFile(other) == expected) << "the other name sees the same bytes";
      }
      if (!room) {
        EXPECT_EQ(KEL_GetLastOsError(), ENOSPC);
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_TRUE(capture.HasSubstring("Disk Full")) << capture.texts().front();
      }
      for (const std::string& name : Names(disk / "")) {
        EXPECT_EQ(name.find(".qrxtmp."), std::string::npos) << "temporary file left: " << name;
      }
      ::unlink(path.c_str());
      ::unlink(other.c_str());
      ::unlink((path + ".bak").c_str());
    }
  }
}

// A save to one of the process's own open files ("/dev/stdout" while the
// output goes to a file) writes through that descriptor at its offset, as
// any program's output would: what the file held before stays, and no
// temporary file is made.
TEST(AtomicFile, AnOpenDescriptorIsWrittenAtItsOffset) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("output.log", "written before\n");
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), (dir / "stdout").c_str()), 0);
  std::string expected = "written before\n";
  for (const std::string& name : {"/proc/self/fd/" + std::to_string(fd),
                                  "/dev/fd/" + std::to_string(fd), dir / "stdout"}) {
    SCOPED_TRACE(name);
    const std::string line = "saved through " + name + "\n";
    KEL_AtomicFile file;
    ASSERT_EQ(file.Open(name.c_str()), 1);
    EXPECT_EQ(file.IsInPlace(), 1);
    EXPECT_STREQ(file.GetTempPath(), "");
    ASSERT_EQ(file.Write(line.data(), line.size()), 1);
    ASSERT_EQ(file.Commit(), 1);
    expected += line;
    EXPECT_EQ(qrxtest::ReadFile(path), expected);
  }
  EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << "the process's own descriptor stays open";
  ::close(fd);
  EXPECT_EQ(Names(dir.path()).size(), 2u) << "no temporary file";
  // A descriptor open for reading only is refused.
  const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  qrxtest::ReportCapture capture;
  KEL_AtomicFile refused;
  EXPECT_EQ(refused.Open(("/proc/self/fd/" + std::to_string(reader)).c_str()), 0);
  EXPECT_EQ(capture.count(), 1u);
  ::close(reader);
  EXPECT_EQ(qrxtest::ReadFile(path), expected);
}

namespace {

// Right after the temporary file is made, the target's folder is renamed
// away and another folder, with a file of the target's name, is put at its
// path; with `carryTemp` the temporary file is moved into that folder too.
struct FolderSwap {
  std::string folder, away;
  bool carryTemp = false;
  bool done = false;
  static void OnTemp(void* context, const char* tempPath) {
    auto* swap = static_cast<FolderSwap*>(context);
    if (swap->done) return;
    swap->done = true;
    const std::string temp = tempPath;
    const std::string name = temp.substr(temp.rfind('/') + 1);
    if (::rename(swap->folder.c_str(), swap->away.c_str()) != 0 ||
        ::mkdir(swap->folder.c_str(), 0755) != 0)
      return;
    const int fd = ::open((swap->folder + "/report").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      (void)!::write(fd, "other", 5);
      ::close(fd);
    }
    if (swap->carryTemp)
      ::rename((swap->away + "/" + name).c_str(), (swap->folder + "/" + name).c_str());
  }
};

bool AnyTempName(const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.find(".qrxtmp.") != std::string::npos) return true;
  return false;
}

}  // namespace

// The folder a save found is the one it writes: another folder put at its
// path between the temporary file's creation and the commit never gets the
// save, its backup or a leftover, and its file keeps its bytes.
TEST(AtomicFile, AFolderSwappedInAtItsPathIsNeverWritten) {
  enum class End { kLands, kRefused, kAbandoned };
  struct Case {
    const char* name;
    const char* old;  // the target's bytes before, or null for none
    bool secondLink;  // the target has another hard link (written in place)
    int keepBackup;
    bool carryTemp;
    End end;
  };
  const Case cases[] = {
      {"new file", nullptr, false, 0, false, End::kLands},
      {"replaced, with backup", "old", false, 1, false, End::kLands},
      {"second hard link, in place, with backup", "old", true, 1, false, End::kLands},
      {"temporary file carried into the other folder", "old", false, 1, true, End::kRefused},
      {"abandoned", "old", false, 1, false, End::kAbandoned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::TempDir dir;
    FolderSwap swap;
    swap.folder = dir / "reports";
    swap.away = dir / "held";
    swap.carryTemp = c.carryTemp;
    ASSERT_EQ(::mkdir(swap.folder.c_str(), 0755), 0);
    const std::string target = swap.folder + "/report";
    if (c.old) {
      ASSERT_EQ(KEL_WriteFileAtomic(target.c_str(), c.old, 3, 0644, 0), 1);
    }
    if (c.secondLink) {
      ASSERT_EQ(::link(target.c_str(), (swap.folder + "/alias").c_str()), 0);
    }

    qrxtest::ReportCapture capture;
    KEL_SetTempMadeHook(&FolderSwap::OnTemp, &swap);
    int committed = -1;
    {
      KEL_AtomicFile file;
      const int opened = file.Open(target.c_str(), 0644, c.keepBackup);
      KEL_SetTempMadeHook(nullptr, nullptr);
      ASSERT_EQ(opened, 1);
      ASSERT_TRUE(swap.done);
      struct stat other {};
      ASSERT_EQ(::stat(target.c_str(), &other), 0) << "the other folder is in place";
      ASSERT_EQ(file.Write("new", 3), 1);
      if (c.end != End::kAbandoned) committed = file.Commit();
      if (c.end == End::kRefused) {
        EXPECT_EQ(KEL_GetLastError(), KEL_ERR_DEST_CHANGED);
      }
      struct stat after {};
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, other.st_ino) << "the other folder's file was replaced";
    }
    EXPECT_EQ(qrxtest::ReadFile(target), "other");
    const std::vector<std::string> others = Names(swap.folder);
    EXPECT_EQ(others.size(), c.carryTemp ? 2u : 1u) << "something was made in the other folder";
    EXPECT_EQ(::access((swap.folder + "/report.bak").c_str(), F_OK), -1);

    const std::string held = swap.away + "/report";
    const std::vector<std::string> names = Names(swap.away);
    EXPECT_FALSE(AnyTempName(names)) << "a temporary name was left in the held folder";
    switch (c.end) {
      case End::kLands:
        EXPECT_EQ(committed, 1);
        EXPECT_EQ(qrxtest::ReadFile(held), "new");
        if (c.keepBackup) {
          EXPECT_EQ(qrxtest::ReadFile(held + ".bak"), "old");
        }
        if (c.secondLink) {
          EXPECT_EQ(qrxtest::ReadFile(swap.away + "/alias"), "new");
        }
        break;
      case End::kRefused:
        EXPECT_EQ(committed, 0);
        EXPECT_EQ(capture.count(), 1u);
        EXPECT_EQ(qrxtest::ReadFile(held), c.old);
        break;
      case End::kAbandoned:
        EXPECT_EQ(qrxtest::ReadFile(held), c.old);
        EXPECT_EQ(names, std::vector<std::string>{"report"});
        break;
    }
  }
}
