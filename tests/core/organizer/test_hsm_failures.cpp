// Failed files of direct organiser runs, by fault injection: which
// failures are retried, the abort codes and error limits, and that a
// failure never costs an existing file.
#include <errno.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/core/fileops/CopyRunRig.h"
#include "tests/core/organizer/HsmRunRig.h"

using hsmtest::AddOp;
using hsmtest::Outcome;

namespace {

class HsmFailures : public hsmtest::HsmRig {};

TEST_F(HsmFailures, DeleteIsRetriedOnlyWhenAccessWasDenied) {
  struct Case {
    int err;
    uint32_t calls;  // unlink attempts
    const char* message;
  } cases[] = {{EACCES, 3, "Cannot Delete File (Access Denied)"},
               {EBUSY, 1, "Cannot Delete File ("},
               {EIO, 1, "Cannot Delete File ("}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const std::string file = dir.WriteFile("d" + std::to_string(n++) + "/x.del", "x");
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "delete", "DEL", KEL_HSM_DELETE, "");
    list.GetOperation(0)->GetOptions()->SetRetryCount(2);
    list.GetOperation(0)->GetOptions()->SetRetryTimeOut(1);
    const Outcome o = Run(
        list, {}, {file}, [&](KEL_HsmEngine&) { KEL_FaultArm(KEL_FAULT_UNLINK, 1, c.err, 0); },
        [&](KEL_HsmEngine& e) { e.AdvanceRetryClock(2500); });
    EXPECT_EQ(o.faultCalls[KEL_FAULT_UNLINK], c.calls);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_EQ(o.errors, 1u);
    ASSERT_EQ(o.log.size(), 1u) << "logged once, after the last try";
    EXPECT_EQ(o.log[0].rfind(file + " | " + c.message, 0), 0u) << o.log[0];
    EXPECT_EQ(qrxtest::ReadFile(file), "x");
  }
}

// The limit of files waiting for a retry may be 0 (a saved or imported
// setting): new files still run, and a failed one is retried before the next.
TEST_F(HsmFailures, APendingLimitOfZeroStillRunsEveryFileAndItsRetries) {
  std::vector<std::string> files;
  for (int i = 0; i < 20; ++i)
    files.push_back(dir.WriteFile("in/" + std::to_string(i) + ".cp", std::to_string(i)));
  const std::string doomed = dir.WriteFile("gone/x.del", "x");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "out");
  AddOp(&list, &user, "delete", "DEL", KEL_HSM_DELETE, "");
  KEL_ProcessOptions* options = list.GetOperation(0)->GetOptions();
  options->SetMaxPendingTask(0);
  options->SetRetryCount(2);
  options->SetRetryTimeOut(1);
  files.push_back(doomed);
  const Outcome o = Run(
      list, {}, files, [&](KEL_HsmEngine&) { KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES, 2); },
      [&](KEL_HsmEngine& e) { e.AdvanceRetryClock(2500); });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
  EXPECT_EQ(o.faultCalls[KEL_FAULT_UNLINK], 3u) << "two refusals, then the retry that works";
  EXPECT_EQ(o.processed, 21u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(qrxtest::ReadFile(dir / ("out/" + std::to_string(i) + ".cp")), std::to_string(i));
  EXPECT_FALSE(std::filesystem::exists(doomed));
}

TEST_F(HsmFailures, DiskFullAndErrorLimitsAbortTheRun) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(dir.WriteFile("in/" + std::to_string(i) + ".cp", "x"));
  struct Case {
    KEL_FaultKind kind;
    int err;
    uint32_t maxTotal, maxCons;
    const char* text;
  } cases[] = {
      {KEL_FAULT_WRITE, ENOSPC, 1000, 100, "Disk Full, Operation Aborted"},
      {KEL_FAULT_OPEN, EACCES, 1000, 1, "Too Many Consecutive Errors, Operation Aborted"},
      {KEL_FAULT_OPEN, EACCES, 2, 100, "Too Many Errors, Operation Aborted"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    user.SetMaxTotalErrors(c.maxTotal);
    user.SetMaxConsErrors(c.maxCons);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / ("out" + std::to_string(n++)));
    const Outcome o =
        Run(list, {}, files, [&](KEL_HsmEngine&) { KEL_FaultArm(c.kind, 1, c.err, 0); });
    EXPECT_EQ(o.status, KEL_STATE_ABORTED);
    EXPECT_EQ(o.text, c.text);
    EXPECT_FALSE(copytest::HasTempFiles(dir.path()));
  }
}

TEST_F(HsmFailures, FailedCopiesAndMovesKeepEveryExistingFile) {
  // A copy whose read fails leaves the older destination as it was.
  {
    const std::string source = dir.WriteFile("c/a.cp", "new");
    const std::string existing = dir.WriteFile("cout/a.cp", "old");
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "cout");
    const Outcome o =
        Run(list, {}, {source}, [](KEL_HsmEngine&) { KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0); });
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS);
    ASSERT_EQ(o.log.size(), 1u);
    EXPECT_EQ(o.log[0].rfind(source + " | Cannot Read File (", 0), 0u) << o.log[0];
    EXPECT_EQ(qrxtest::ReadFile(existing), "old");
    EXPECT_EQ(qrxtest::ListDir(dir / "cout"), std::vector<std::string>{"a.cp"});
  }
  // A move whose source cannot be removed keeps both files and fails.
  for (uint32_t type : {KEL_HSM_MOVE_TO, KEL_HSM_COMPRESSED_MOVE}) {
    SCOPED_TRACE(type);
    const std::string tag = std::to_string(type);
    const std::string source = dir.WriteFile("m" + tag + "/a.mv", "moving");
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "move", "MV", type, dir / ("mout" + tag));
    const Outcome o = Run(list, {}, {source}, [type](KEL_HsmEngine&) {
      // The one-step move is refused as across file systems.
      if (type == KEL_HSM_MOVE_TO) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);
      KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES, 0);
    });
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(o.errors, 1u);
    ASSERT_EQ(o.log.size(), 1u);
    EXPECT_NE(o.log[0].find("Delete"), std::string::npos) << o.log[0];
    EXPECT_EQ(qrxtest::ReadFile(source), "moving");
    const std::string dest = dir / ("mout" + tag + "/a.mv");
    if (type == KEL_HSM_MOVE_TO) {
      EXPECT_EQ(qrxtest::ReadFile(dest), "moving");
    } else {
      struct stat st;
      EXPECT_EQ(stat((dest + ".gz").c_str(), &st), 0);
    }
  }
}

TEST_F(HsmFailures, RunsEndWithoutWorkersAndOnUnknownActions) {
  const std::string file = dir.WriteFile("z/a.cp", "a");
  // No worker asked for: one works anyway.
  {
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "zout");
    list.GetOperation(0)->GetOptions()->SetStreamCount(0);
    const Outcome o = Run(list, {}, {file});
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED);
    EXPECT_EQ(qrxtest::ReadFile(dir / "zout/a.cp"), "a");
  }
  // An action type the worker does not know fails the file; the run ends.
  {
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "odd", "CP", 8, "");
    qrxtest::ReportCapture reports;
    const Outcome o = Run(list, {}, {file});
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(o.errors, 1u);
    EXPECT_TRUE(reports.Has("Invalid HSM Action Type - 8"));
  }
  // Speed presets, and a mode that does not exist changes nothing.
  {
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "CP", KEL_HSM_COPY_TO, dir / "pout");
    KEL_HsmEngine engine(nullptr, &user);
    ASSERT_EQ(engine.Init(&list, nullptr, {}, {file}), 1);
    uint32_t fileDelay = 9, blockDelay = 9;
    EXPECT_EQ(engine.SetPerformanceMode(2, 0, 0), 1);
    EXPECT_EQ(engine.GetPerformanceMode(&fileDelay, &blockDelay), 2u);
    EXPECT_EQ(fileDelay, 50u);
    EXPECT_EQ(blockDelay, 20u);
    qrxtest::ReportCapture reports;
    EXPECT_EQ(engine.SetPerformanceMode(4, 1, 1), 0);
    EXPECT_TRUE(reports.Has("KEL_HsmEngine::SetPerformanceMode: invalid performance mode - 4"));
    EXPECT_EQ(engine.GetPerformanceMode(&fileDelay, &blockDelay), 2u);
    char name[256], value[256];
    EXPECT_EQ(engine.GetStatusCount(), 5u);
    ASSERT_EQ(engine.GetStatusInfo(1, name, value), 1);
    EXPECT_STREQ(name, "Process Files");
    EXPECT_EQ(engine.GetStatusInfo(5, name, value), 0);
  }
  // Nothing to run: refused before the start.
  {
    KEL_HsmOperationList list(&user);
    qrxtest::ReportCapture reports;
    KEL_HsmEngine engine(nullptr, &user);
    EXPECT_EQ(engine.Init(&list, nullptr, {}, {file}), 0);
    EXPECT_TRUE(reports.Has("No file organizing operations defined."));
  }
}

// A folder the run would make below the action folder is a link already
// (to a folder outside): nothing is written through it, the file stays,
// and the log says the level is a link, for copies and moves alike.
TEST_F(HsmFailures, ADestinationFolderThatIsALinkIsSaidSo) {
  const struct {
    const char* what;
    uint32_t type;
  } rows[] = {{"copy", KEL_HSM_COPY_TO}, {"move", KEL_HSM_MOVE_TO}};
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string at = "r" + std::to_string(n++);
    const std::string file = dir.WriteFile(at + "/in/a.txt", "a");
    const std::string out = dir / (at + "/out"), elsewhere = dir / (at + "/elsewhere");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (out + "/in").c_str()), 0);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, row.what, nullptr, row.type, out);
    const Outcome o = Run(list, {dir / (at + "/in")}, {});
    EXPECT_EQ(o.log, (std::vector<std::string>{
                         out + "/in | Cannot Create Directory (It Is A Link)",
                         file + " | Cannot Create Directory (A Destination Folder Is A Link Or "
                                "No Folder)"}));
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_EQ(qrxtest::ReadFile(file), "a");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  }
}

}  // namespace
