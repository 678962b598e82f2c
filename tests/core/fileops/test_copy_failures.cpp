// Failed files of copy runs, by fault injection in the platform layer: an
// existing destination keeps its content, no temporary file remains, and
// the log, counters, retries and error limits follow the run's rules.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "tests/core/fileops/CopyRunRig.h"

using copytest::Bytes;
using copytest::HasTempFiles;
using copytest::Outcome;

namespace {

class CopyFailures : public copytest::CopyRig {};

struct Fault {
  const char* what;
  KEL_FaultKind kind;
  uint32_t nth;
  int err;
  bool move;       // run as a move (renames refused as across file systems)
  bool large;      // through the write thread
  const char* message;  // start of the log's description
  bool onSource;        // the log names the source (else the destination)
  uint32_t status;
};

TEST_F(CopyFailures, InjectedFailuresKeepTheExistingDestinationInEveryMode) {
  const Fault faults[] = {
      {"open", KEL_FAULT_OPEN, 1, EACCES, false, false, "Cannot Open File (Access Denied)", true, 22},
      {"read", KEL_FAULT_READ, 1, EIO, false, false, "Cannot Read File (", true, 22},
      {"read large", KEL_FAULT_READ, 2, EIO, false, true, "Error Reading File (", true, 22},
      {"short read", KEL_FAULT_SHORTREAD, 1, 1, false, false, "Cannot Read File (End Of File)", true, 22},
      {"create", KEL_FAULT_OPEN, 2, EACCES, false, false, "Cannot Create File (Access Denied)", false, 22},
      {"create large", KEL_FAULT_OPEN, 2, EACCES, false, true, "Cannot Create File (Access Denied)", false, 22},
      {"disk full", KEL_FAULT_WRITE, 1, ENOSPC, false, false, "Cannot Write File (Disk Full)", false, 24},
      {"disk full large", KEL_FAULT_WRITE, 2, ENOSPC, false, true, "Cannot Write File (Disk Full)", false, 24},
      {"metadata", KEL_FAULT_META_TIMES, 1, EPERM, false, false, "Cannot Copy Meta Data (Access Denied)", false, 22},
      {"verification", KEL_FAULT_KIND_COUNT, 0, 0, false, false, "Verification Error", false, 22},
      {"verification large", KEL_FAULT_KIND_COUNT, 0, 0, false, true, "Error Verifying Destination File", false, 22},
      {"source unlink", KEL_FAULT_UNLINK, 1, EACCES, true, false, "Cannot Delete File (Access Denied)", true, 22},
  };
  const uint32_t modes[] = {KEL_OVERWRITE_ALWAYS, KEL_OVERWRITE_IF_NEWER, KEL_OVERWRITE_GEN_NAME};
  int n = 0;
  for (const Fault& f : faults) {
    for (uint32_t mode : modes) {
      SCOPED_TRACE(std::string(f.what) + " mode " + std::to_string(mode));
      const std::string tag = std::to_string(n++);
      const std::string content = f.large ? Bytes(2 * 1048576 + 77, n) : "new content";
      const std::string source = dir.WriteFile("s" + tag + "/a.txt", content);
      const std::string existing = dir.WriteFile("d" + tag + "/a.txt", "old content");
      const std::string dest = dir / ("d" + tag);
      timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, existing.c_str(), old, 0), 0);  // older than the source
      KEL_CopyOperation op(&user);
      KEL_ProcessOptions* o = op.GetProcessOptions();
      o->SetOverwriteMode(mode);
      o->SetDoMove(f.move ? 1 : 0);
      if (f.kind == KEL_FAULT_META_TIMES) o->SetCopyMetaData(KEL_COPY_META_TIME);
      if (f.kind == KEL_FAULT_KIND_COUNT) o->SetDoVerify(1);
      const Outcome out = Run(op, {}, {source}, dest, [&](KEL_CopyManager& m) {
        if (f.kind == KEL_FAULT_KIND_COUNT) {
          m.SetBeforeVerifyHook([](const char* temp) {
            FILE* file = std::fopen(temp, "r+b");
            if (!file) return;
            std::fputc('X', file);
            std::fclose(file);
          });
        } else {
          KEL_FaultArm(f.kind, f.nth, f.err);
        }
        // A move's rename is refused as if across file systems, once.
        if (f.move) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
      });
      EXPECT_EQ(out.status, f.status) << out.text;
      if (f.status == 24) {
        EXPECT_EQ(out.text, "Disk Full, Operation Aborted");
      }
      EXPECT_EQ(out.errors, 1u);
      EXPECT_EQ(out.files, 1u);
      ASSERT_EQ(out.log.size(), 1u);
      const std::string finalName =
          dest + (mode == KEL_OVERWRITE_GEN_NAME ? "/a_copy(1).txt" : "/a.txt");
      const std::string object = f.onSource ? source : finalName;
      EXPECT_EQ(out.log[0].rfind(object + " | " + f.message, 0), 0u) << out.log[0];
      EXPECT_FALSE(HasTempFiles(dest));
      if (f.move) {
        // The copy is complete and stays; so does the source it could not
        // remove (ALWAYS and IF-NEWER replaced the older file as asked).
        EXPECT_EQ(qrxtest::ReadFile(source), content);
        EXPECT_EQ(qrxtest::ReadFile(finalName), content);
      } else {
        EXPECT_EQ(qrxtest::ReadFile(existing), "old content") << "the existing destination stays";
        EXPECT_EQ(qrxtest::ListDir(dest), std::vector<std::string>{"a.txt"});
        EXPECT_EQ(qrxtest::ReadFile(source), content);
      }
    }
  }
}

TEST_F(CopyFailures, RetriesWaitTheirTimeOutAndEndLoggedOnce) {
  const std::string source = dir.WriteFile("r/a.txt", "retry me");
  const std::string dest = dir / "rd";
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetRetryCount(2);
  op.GetProcessOptions()->SetRetryTimeOut(60);
  bool waitedFirst = false;
  const Outcome out = Run(
      op, {}, {source}, dest,
      [&](KEL_CopyManager&) { KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0); },
      [&](KEL_CopyManager& m) {
        if (m.GetPendingCount() == 0) return;
        // No retry before its time-out: the record waits while the clock
        // stands, then goes once the clock passed RetryTimeOut + 1 s.
        if (!waitedFirst) {
          KEL_Sleep(300);
          EXPECT_EQ(m.GetPendingCount(), 1u);
          EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_READ), 1u);
          waitedFirst = true;
        }
        m.AdvanceRetryClock(61000);
      });
  EXPECT_TRUE(waitedFirst);
  EXPECT_EQ(out.status, KEL_STATE_COMPLETED_ERRORS) << out.text;
  EXPECT_EQ(out.errors, 1u);
  ASSERT_EQ(out.log.size(), 1u) << "logged once, after the last try";
  EXPECT_EQ(out.log[0].rfind(source + " | Cannot Read File (", 0), 0u);
  EXPECT_TRUE(qrxtest::ListDir(dest).empty());
}

TEST_F(CopyFailures, TheRetryCountIsTriedThreeTimesInAll) {
  const std::string source = dir.WriteFile("r3/a.txt", "retry me");
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetRetryCount(2);
  op.GetProcessOptions()->SetRetryTimeOut(1);
  const Outcome out = Run(
      op, {}, {source}, dir / "r3d", [](KEL_CopyManager&) { KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0); },
      [&](KEL_CopyManager& m) { m.AdvanceRetryClock(2000); });
  // Counted once the run has ended: the last try may come after the last look.
  EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_READ), 3u);
  EXPECT_EQ(out.log.size(), 1u);
  // A pending record left at the end is logged and counted, not retried.
  KEL_CopyOperation slow(&user);
  slow.GetProcessOptions()->SetRetryCount(5);
  slow.GetProcessOptions()->SetRetryTimeOut(3600);
  KEL_CopyManager manager(nullptr, &user);
  ASSERT_EQ(manager.Init(&slow, nullptr, {}, {source}, (dir / "r3e").c_str()), 1);
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0);
  ASSERT_EQ(manager.StartProcess(), 1);
  const uint64_t end = KEL_GetTickCount64() + 30000;
  while (manager.GetPendingCount() == 0 && KEL_GetTickCount64() < end) KEL_Sleep(5);
  ASSERT_EQ(manager.GetPendingCount(), 1u);
  ASSERT_EQ(manager.StopProcess(1), 1);
  KEL_FaultDisarmAll();
  EXPECT_EQ(manager.GetErrorFiles(), 1u);
  EXPECT_EQ(manager.GetProcessLog()->GetErrorCount(), 1u);
}

TEST_F(CopyFailures, ConsecutiveErrorsAbortOnlyWhenInARow) {
  user.SetMaxConsErrors(1);
  std::vector<std::string> files;
  for (int i = 0; i < 3; ++i) files.push_back(dir.WriteFile("c/" + std::to_string(i), "x"));
  {
    // First and third fail (an open, then a read), the second succeeds.
    KEL_CopyOperation op(&user);
    const Outcome out = Run(op, {}, files, dir / "c1", [](KEL_CopyManager&) {
      KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
      KEL_FaultArm(KEL_FAULT_READ, 2, EIO);
    });
    EXPECT_EQ(out.status, KEL_STATE_COMPLETED_ERRORS) << out.text;
    EXPECT_EQ(out.errors, 2u);
    EXPECT_EQ(qrxtest::ListDir(dir / "c1"), std::vector<std::string>{"1"});
  }
  {
    KEL_CopyOperation op(&user);
    const Outcome out = Run(op, {}, files, dir / "c2", [](KEL_CopyManager&) {
      KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES, 0);
    });
    EXPECT_EQ(out.status, KEL_STATE_ABORTED);
    EXPECT_EQ(out.text, "Too Many Consecutive Errors, Operation Aborted");
  }
}

}  // namespace

namespace {

// A destination folder that can be neither used nor made (only its last
// level is made): the refusal names what stands in the way, the level
// above it that is missing or the entry of its name that is no folder.
TEST_F(CopyFailures, ADestinationThatCannotBeMadeNamesWhatStandsInTheWay) {
  dir.WriteFile("in/a.txt", "a");
  dir.WriteFile("plain", "p");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    std::string dest;
    std::string told;
  } rows[] = {
      {dir / "fifo", "Unable to create destination directory '" + (dir / "fifo") +
                         "' (Not a directory)"},
      {dir / "plain", "Unable to create destination directory '" + (dir / "plain") +
                          "' (Not a directory)"},
      {dir / "nopar/newC", "Unable to create destination directory '" + (dir / "nopar/newC") +
                               "' (" + (dir / "nopar") + " does not exist)"},
      {dir / "plain/newC", "Unable to create destination directory '" + (dir / "plain/newC") +
                               "' (" + (dir / "plain") + ": Not a directory)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dest);
    KEL_CopyOperation op(&user);
    KEL_CopyManager manager(nullptr, &user);
    qrxtest::ReportCapture reports;
    EXPECT_EQ(manager.Init(&op, nullptr, {dir / "in"}, {}, row.dest.c_str()), 0);
    EXPECT_EQ(reports.texts(), std::vector<std::string>{row.told});
    struct stat st {};
    EXPECT_NE(::lstat((dir / "nopar").c_str(), &st), 0);
  }
}

}  // namespace

namespace {

// A file or a link whose destination name is held by a folder: the folder
// stays as it is, the source too, and the log says why the entry is not
// there.
TEST_F(CopyFailures, AFolderHoldingTheDestinationNameIsSaidSo) {
  const struct {
    const char* what;
    bool link;
    bool move;
  } rows[] = {{"file, copy", false, false},
              {"file, move", false, true},
              {"link, copy", true, false},
              {"link, move", true, true}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string at = "r" + std::to_string(n++);
    const std::string in = dir / (at + "/in"), out = dir / (at + "/out");
    dir.WriteFile(at + "/in/keep.txt", "k");
    if (row.link) {
      ASSERT_EQ(::symlink("elsewhere", (in + "/x").c_str()), 0);
    } else {
      dir.WriteFile(at + "/in/x", "file");
    }
    dir.WriteFile(at + "/out/in/x/inside", "i");
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(row.move ? 1 : 0);
    op.GetProcessOptions()->SetRetryCount(0);
    const Outcome o = Run(op, {in}, {}, out);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(o.log, std::vector<std::string>{
                         out + "/in/x | Cannot Create File (A Directory Of That Name Exists)"});
    EXPECT_EQ(qrxtest::ReadFile(out + "/in/x/inside"), "i");
    struct stat st {};
    EXPECT_EQ(::lstat((in + "/x").c_str(), &st), 0);
  }
}

}  // namespace
