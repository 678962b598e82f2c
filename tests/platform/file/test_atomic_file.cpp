#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/report/KEL_Report.h"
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
  const std::string path = dir / "out.xml";
  struct Case {
    mode_t mask;
    unsigned mode;
    unsigned expected;
  };
  for (const Case& c : {Case{022, 0600, 0600}, Case{022, 0644, 0644}, Case{077, 0644, 0600},
                        Case{027, 0666, 0640}}) {
    UmaskScope scope(c.mask);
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
  // of a dead process with an odd suffix.
  const std::string live = dir / ".report.cfg.qrxtmp.1.0123456789abcdef";
  const std::string other = dir / (".other.qrxtmp." + std::to_string(DeadPid()) + ".00");
  const std::string dead = dir / (".report.cfg.qrxtmp." + std::to_string(DeadPid()) + ".ff.bak");
  for (const std::string& p : {live, other, dead}) ASSERT_EQ(KEL_WriteFileAtomic(p.c_str(), "x", 1, 0600, 0), 1);
  ASSERT_EQ(Names(dir.path()).size(), 5u);

  ASSERT_EQ(KEL_WriteFileAtomic(path.c_str(), "new", 3, 0600, 0), 1);
  EXPECT_EQ(qrxtest::ReadFile(path), "new");
  EXPECT_EQ(::access(dead.c_str(), F_OK), -1);
  EXPECT_EQ(::access(live.c_str(), F_OK), 0) << "a running writer's file stays";
  EXPECT_EQ(::access(other.c_str(), F_OK), 0) << "another target's file stays";
  EXPECT_EQ(Names(dir.path()).size(), 3u);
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
