// The signing and verification run on real trees: what a set records and
// what a later verification reports, the empty-file cases, unreadable
// files, odd and very long names, the run parameters, write and start
// failures, the final counters, the task state, and both starters run
// through the task manager.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engines/KEL_BuiltinEngines.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/file/KEL_File.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/signatures/SigRunRig.h"

namespace {

using sigtest::Exists;
using sigtest::SigRunRig;
using sigtest::WaitFor;

// Signs small trees, changes them on disk, verifies them and compares end states, counters, change
// lists and the stored files. Sign and Verify come from the fixture: they return the end state and
// leave the engine in signer or verifier for later checks, and the set id filled in by Sign is
// what Verify is given. Some tests arm a fault or a file-open hook to strike a run at a chosen
// moment, and this state outlives the single call, so it has to be cleared before a run that
// should succeed. The SigTasks tests start the same work through the task manager and wait for the
// task's status instead.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The return value of GetField is dropped and value starts empty, so the caller's comparison with
// the expected text is the only check that the field is there.
std::string ResultField(KEL_SigManager* engine, const char* name) {
  std::string value;
  engine->GetResults()->GetField(name, &value);
  return value;
}

class SigRun : public SigRunRig {};

TEST_F(SigRun, VerifyReportsEditedAndDeletedFilesButNotAddedOnes) {
  const std::string root = dir / "t";
  dir.WriteFile("t/a.txt", "alpha content");
  dir.WriteFile("t/b", "bravo, no dot in the name");
  // The file is 3,145,745 bytes long; the 17 bytes past the last full MiB leave a short final
  // chunk that the digest must still cover.
  dir.WriteFile("t/sub/c.bin", std::string(3 * 1024 * 1024 + 17, 'c'));  // several chunks
  dir.WriteFile("t/sub/d", "delta");
  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);
  EXPECT_EQ(signer->GetTotalFiles(), 4u);
  // The sum is 3,145,788 bytes: 13 for a.txt, 25 for b, 3,145,745 for c.bin and 5 for d.
  EXPECT_EQ(signer->GetTotalSpace(), 13u + 25u + 3u * 1024 * 1024 + 17 + 5);
  EXPECT_TRUE(Exists(DescrFile(id)));
  EXPECT_EQ(ResultField(signer.get(), "Signature Type"), "SHA256");

  // The stored digest is the file's SHA-256.
  const std::string data = qrxtest::ReadFile(DataFile(id));
  EXPECT_NE(data.find(qrxtest::ToolSum("sha256sum", root + "/sub/c.bin") + " " + root + "/sub/c.bin"),
            std::string::npos)
      << data;
  EXPECT_EQ(Lines(data).size(), 4u);

  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  EXPECT_EQ(verifier->GetChangedFiles(), 0u);
  EXPECT_EQ(verifier->GetStatusString(), "Verification Successfully Completed");

  // Both texts are 13 bytes long, so a comparison of sizes would miss this edit and only the
  // digest can show it.
  dir.WriteFile("t/a.txt", "ALPHA content");  // same size, new content
  ASSERT_EQ(unlink((root + "/sub/d").c_str()), 0);
  // Verification goes by the files in the set, not by a new walk of the tree, so this file is
  // neither counted nor reported and the total stays at 4.
  dir.WriteFile("t/sub/new", "added after signing");
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  EXPECT_EQ(verifier->GetStatusString(), "Verification Completed");
  EXPECT_EQ(verifier->GetTotalFiles(), 4u);
  EXPECT_EQ(verifier->GetChangedFiles(), 2u);
  // An entry starts with 0 when the file's content differs and with 1 when the file is gone,
  // followed by the full path.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + root + "/a.txt", "1 " + root + "/sub/d"}));
  EXPECT_EQ(ResultField(verifier.get(), "Changed Files"), "2");
}

TEST_F(SigRun, DigestTypesFromTheParameterMatchTheTools) {
  const std::string root = dir / "t";
  const std::string file = dir.WriteFile("t/f", std::string(100000, 'x') + "end");
  struct Case {
    const char* type;
    const char* tool;
  } cases[] = {{"SHA256", "sha256sum"}, {"SHA1", "sha1sum"}, {"MD5", "md5sum"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    KEL_ConfigObj params;
    params.AddField("signature_type", c.type);
    int32_t id = -1;
    ASSERT_EQ(Sign({root}, &id, &params, {}, c.type), KEL_STATE_COMPLETED);
    // The whole data file is compared, so it must hold exactly one line made of size, digest and
    // path; the size is 100000 + 3 = 100003.
    EXPECT_EQ(qrxtest::ReadFile(DataFile(id)),
              "100003 " + qrxtest::ToolSum(c.tool, file) + " " + file + "\n");
    // Only the last three bytes differ and the length stays 100003, so a digest that stopped short
    // of the end would miss the change.
    dir.WriteFile("t/f", std::string(100000, 'x') + "END");
    // Verify is given no parameters, so the digest type has to come from the stored set; with a
    // fixed default, the unchanged file below would fail for the other types.
    ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
    // Putting the old content back shows that the finding came from the edit, and gives the next
    // digest type the same file to sign.
    dir.WriteFile("t/f", std::string(100000, 'x') + "end");
    ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  }
}

TEST_F(SigRun, EmptyFilesAreRecordedWithoutDigestAndJudgedByTheirSizeNow) {
  const std::string root = dir / "t";
  dir.WriteFile("t/stays empty", "");
  dir.WriteFile("t/gets content", "");
  dir.WriteFile("t/becomes empty", "some content");
  dir.WriteFile("t/empty and deleted", "");
  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);
  EXPECT_EQ(signer->GetTotalFiles(), 4u);
  const std::string data = qrxtest::ReadFile(DataFile(id));
  // An empty file has NA in the place of its digest, so verification has nothing to compare but
  // the size.
  EXPECT_NE(data.find("0 NA " + root + "/stays empty"), std::string::npos) << data;

  dir.WriteFile("t/gets content", "now something");
  dir.WriteFile("t/becomes empty", "");
  ASSERT_EQ(unlink((root + "/empty and deleted").c_str()), 0);
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  // The file that stays empty is missing from this list because 0 bytes then and 0 bytes now count
  // as unchanged; the other three differ in size or are gone.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + root + "/becomes empty",
                                                 "0 " + root + "/gets content",
                                                 "1 " + root + "/empty and deleted"}));
}

TEST_F(SigRun, AnUnreadableFileGetsNoLineAndAnErrorButTheSetIsKept) {
  const std::string root = dir / "t";
  WriteFiles(5, "content ");
  int32_t id = -1;
  // Permissions do not stop root: the first file read fails instead.
  KEL_ConfigObj params;
  // With one worker the file reads follow one another, so the single armed failure hits one file
  // and the other four are read normally.
  params.AddField("workers", "1");
  const uint32_t status = Sign({root}, &id, &params, {}, "set", [](KEL_SigManager&) {
    KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  });
  EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
  // The failed file still counts in the total: 5 files seen, 1 of them in error, 4 lines in the
  // data file.
  EXPECT_EQ(signer->GetTotalFiles(), 5u);
  EXPECT_EQ(signer->GetErrorFiles(), 1u);
  const std::vector<KEL_ProcessOp> log = signer->GetProcessLog()->CopyOperationList();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_STREQ(log[0].GetDescription(), "File Access Error");
  EXPECT_EQ(log[0].GetType(), 4u);
  const std::string data = qrxtest::ReadFile(DataFile(id));
  EXPECT_EQ(Lines(data).size(), 4u);
  // Which file is read first depends on the walk, so its path is taken from the log. An empty name
  // would be found at position 0 and fail this check too.
  EXPECT_EQ(data.find(log[0].GetName()), std::string::npos);
  EXPECT_TRUE(Exists(DescrFile(id)));
  // The count is asked of another engine than the one that signed, so it does not rest on what
  // signer holds in memory.
  EXPECT_EQ(NewEngine()->GetSignatureCount(), 1u);
}

TEST_F(SigRun, InputsWithoutFilesLeaveNoSet) {
  ASSERT_EQ(mkdir((dir / "empty").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "empty/sub").c_str(), 0700), 0);
  int32_t id = -1;
  ASSERT_EQ(Sign({dir / "empty"}, &id), KEL_STATE_COMPLETED);
  EXPECT_EQ(signer->GetTotalFiles(), 0u);
  // A tree of nothing but folders is no failure: the run ends as completed, yet neither the data
  // file nor the descriptor stays behind for its id.
  EXPECT_FALSE(Exists(DataFile(id)));
  EXPECT_FALSE(Exists(DescrFile(id)));
  EXPECT_EQ(NewEngine()->GetSignatureCount(), 0u);
}

TEST_F(SigRun, LongPathsAndNamesWithBlanksAndLineBreaksVerify) {
  std::string deep = "t";
  while (deep.size() < 3800) deep += "/" + std::string(180, 'd');
  // The loop stops at 3802 characters (1 + 21 * 181), so the name gets 196 minus the length of the
  // temporary folder's path. That path must be shorter than 196, or the unsigned subtraction wraps
  // around.
  const std::string longName = std::string(4000 - (dir.path().size() + 1 + deep.size() + 1), 'n');
  const std::string longFile = dir.WriteFile(deep + "/" + longName, "deep");
  ASSERT_EQ(longFile.size(), 4000u);
  dir.WriteFile("t/with blank", "1");
  // A path starts right after the one blank behind the digest, so a reader that skipped several
  // blanks would look for another file here.
  dir.WriteFile("t/ leading blank", "2");
  dir.WriteFile("t/line\nbreak", "3");
  int32_t id = -1;
  ASSERT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
  EXPECT_EQ(signer->GetTotalFiles(), 4u);
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  EXPECT_EQ(verifier->GetTotalFiles(), 4u);

  dir.WriteFile("t/line\nbreak", "4");
  dir.WriteFile(deep + "/" + longName, "DEEP");
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  // The path comes back with its real line break, although the data file has to keep each record
  // on one line.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + longFile, "0 " + (dir / "t/line\nbreak")}));
}

TEST_F(SigRun, Parameters) {
  const std::string root = dir / "t";
  dir.WriteFile("t/a", "alpha");
  // Worker counts run from 1 to 32 and a value outside falls back to 1 without failing, while a
  // signature type must match exactly, upper case included, or Init fails.
  struct Case {
    const char* name;
    const char* value;
    uint32_t workers;           // expected worker count, when Init succeeds
    const char* error;          // expected report when it fails
  } cases[] = {
      {"workers", "0", 1, nullptr},
      {"workers", "33", 1, nullptr},
      {"workers", "32", 32, nullptr},
      {"signature_type", "sha1", 0, "Invalid signature type - sha1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    KEL_ConfigObj params;
    params.AddField(c.name, c.value);
    qrxtest::ReportCapture reports;
    int32_t id = -1;
    // The value doubles as the set's name, which keeps the names in this loop distinct.
    const uint32_t status = Sign({root}, &id, &params, {}, c.value);
    if (c.error) {
      // 0xFFFF marks a run that never got past Init, so it cannot be mistaken for an end state of
      // the process.
      EXPECT_EQ(status, 0xFFFFu);
      EXPECT_TRUE(reports.Has(c.error));
      EXPECT_FALSE(Exists(DescrFile(id)));
      continue;
    }
    EXPECT_EQ(status, KEL_STATE_COMPLETED);
    EXPECT_EQ(signer->GetWorkerCount(), c.workers);
    // The engine's own number and that of its file processor are both checked, since the value has
    // to reach the part that starts the threads.
    EXPECT_EQ(signer->GetFileProcessor()->GetWorkerCount(), c.workers);
  }

  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id, nullptr, {}, "for verify"), KEL_STATE_COMPLETED);
  {
    KEL_ConfigObj params;
    params.AddField("reporter", "xml");
    qrxtest::ReportCapture reports;
    EXPECT_EQ(Verify(id, &params), 0xFFFFu);
    EXPECT_TRUE(reports.Has("Invalid reporter type - xml"));
  }
  dir.WriteFile("t/a", "ALPHA");
  dir.WriteFile("t/b", "added");
  // This set records a as ALPHA and also b. The two steps after it turn a into a content change
  // and b into a missing file, so the report covers both kinds.
  ASSERT_EQ(Sign({root}, &id, nullptr, {}, "two files"), KEL_STATE_COMPLETED);
  dir.WriteFile("t/a", "alpha");
  ASSERT_EQ(unlink((root + "/b").c_str()), 0);
  KEL_ConfigObj params;
  params.AddField("reporter", "file");
  const std::string report = dir / "changes.txt";
  params.AddField("save_text_report", report.c_str());
  ASSERT_EQ(Verify(id, &params), KEL_STATE_COMPLETED_FINDINGS);
  std::vector<std::string> lines = Lines(qrxtest::ReadFile(report));
  // Several workers may find the changes in either order, so the lines are sorted before they are
  // compared.
  std::sort(lines.begin(), lines.end());
  // The text report holds bare paths, without the leading 0 or 1 of the entries that Changes
  // returns.
  EXPECT_EQ(lines, (std::vector<std::string>{root + "/a", root + "/b"}));
  // With the file reporter the findings go to the report alone, and the engine's own change list
  // stays empty.
  EXPECT_EQ(Changes(), std::vector<std::string>{});
}

TEST_F(SigRun, WriteFailuresEndTheRunAsAbortedWithoutHanging) {
  const std::string root = dir / "t";
  WriteFiles(20, "content ");
  int32_t id = -1;
  const uint32_t signStatus = Sign({root}, &id, nullptr, {}, "write fails", [](KEL_SigManager&) {
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  });
  // The fault must be gone before the next signing, which has to complete so that there is a set
  // to verify.
  KEL_FaultDisarmAll();
  EXPECT_EQ(signStatus, KEL_STATE_ABORTED);
  EXPECT_EQ(signer->GetStatusString(), "Error Writing Destination File, Operation Aborted");

  ASSERT_EQ(Sign({root}, &id, nullptr, {}, "good"), KEL_STATE_COMPLETED);
  // All 20 files change so that the verification has lines to write to its report; without
  // findings the armed write failure might never be reached.
  WriteFiles(20, "CONTENT ");
  KEL_ConfigObj params;
  params.AddField("reporter", "file");
  params.AddField("save_text_report", (dir / "changes.txt").c_str());
  const uint32_t verifyStatus = Verify(id, &params, [](KEL_SigManager&) {
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  });
  EXPECT_EQ(verifyStatus, KEL_STATE_ABORTED);
}

TEST_F(SigRun, AProcessorThatCannotStartFailsTheRun) {
  dir.WriteFile("t/a", "alpha");
  int32_t id = -1;
  ASSERT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
  qrxtest::ReportCapture reports;
  // The engine thread and the output's thread start; the workers do not.
  const uint32_t status = Verify(id, nullptr, [](KEL_SigManager&) {
    // The count of 3 lets two thread starts pass and fails the next one, the first worker. A
    // further thread started ahead of the workers would shift this, and the count would have to
    // follow.
    KEL_FaultArm(KEL_FAULT_ALLOC, 3, ENOMEM, 0);
  });
  KEL_FaultDisarmAll();
  EXPECT_EQ(status, KEL_STATE_FAILED);
  EXPECT_TRUE(reports.Has("Cannot start file processor"));
  EXPECT_EQ(verifier->GetStatusString(), "Operation Failed");
  // A second stop changes nothing.
  EXPECT_EQ(verifier->StopProcess(1), 1);
  // The later stop must not turn the failure into a cancellation.
  EXPECT_EQ(verifier->GetProcessStatus(), KEL_STATE_FAILED);
}

TEST_F(SigRun, AChangeFoundAtTheVeryEndIsCounted) {
  const std::string root = dir / "t";
  WriteFiles(40, "content ");
  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);
  dir.WriteFile("t/f39", "changed");
  KEL_ConfigObj params;
  params.AddField("workers", "8");
  // With 8 workers, one can still be comparing its file while the others have run out of work, and
  // the final figures must wait for it. The order varies from run to run, so 15 runs give a lost
  // change more chances to show.
  for (int run = 0; run < 15; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Verify(id, &params), KEL_STATE_COMPLETED_FINDINGS);
    EXPECT_EQ(verifier->GetChangedFiles(), 1u);
    // The counter and the result field are filled separately, so a total copied into the results
    // too early would show only here.
    EXPECT_EQ(ResultField(verifier.get(), "Changed Files"), "1");
    EXPECT_EQ(verifier->GetTotalFiles(), 40u);
  }
}

TEST_F(SigRun, TaskStateRoundTripsTheChangeList) {
  const std::string root = dir / "t";
  WriteFiles(1200, "c");
  int32_t id = -1;
  KEL_ConfigObj params;
  params.AddField("workers", "4");
  ASSERT_EQ(Sign({root}, &id, &params), KEL_STATE_COMPLETED);
  const std::string state = dir / "task.qzt";

  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  EXPECT_EQ(verifier->SaveState(state.c_str()), 1);
  // With no changes SaveState succeeds without creating a file, so LoadState has to take a missing
  // file as an empty list.
  EXPECT_FALSE(Exists(state));
  EXPECT_EQ(verifier->LoadState(state.c_str()), 1);
  EXPECT_EQ(verifier->GetOutput()->GetChangeCount(), 0u);

  WriteFiles(1200, "C");
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  EXPECT_EQ(verifier->GetChangedFiles(), 1200u);
  const std::vector<std::string> before = Changes();
  // The list keeps at most 999 entries while the counter goes on, so 201 of the 1200 changes are
  // counted but not listed.
  ASSERT_EQ(before.size(), 999u);
  ASSERT_EQ(verifier->SaveState(state.c_str()), 1);
  // Saving empties the list in memory, which proves that the entries compared below were read from
  // the file.
  EXPECT_EQ(verifier->GetOutput()->GetChangeCount(), 0u);
  ASSERT_EQ(verifier->LoadState(state.c_str()), 1);
  EXPECT_EQ(Changes(), before);
}

// --- through the task manager ------------------------------------------------------------

std::atomic<int> g_opened{0};
// The hook sets g_opened and waits for g_proceed, which the test sets after it has sent the stop.
// Both go from 0 to 1 and are not set back, so another test that wants the hold must reset them
// first.
std::atomic<int> g_proceed{0};

// Holds the digest workers' opens of files below the tree (`context`).
void HoldFirstOpen(void* context, const char* path) {
  const std::string& tree = *static_cast<const std::string*>(context);
  // A plain prefix comparison: the tree has to end in a slash, or a sibling such as t2 would match
  // t as well.
  if (!path || std::string(path).compare(0, tree.size(), tree) != 0) return;
  g_opened.store(1);
  // The number of sleeps is limited, so a test that fails before it sets g_proceed does not leave
  // a worker waiting forever.
  for (int i = 0; i < 2000 && !g_proceed.load(); ++i) KEL_Sleep(5);
}

// Adds a real task manager on top of the signing rig, with its own tasks folder inside the
// temporary one and room for ten tasks.
class SigTasks : public SigRunRig {
 protected:
  void SetUp() override {
    SigRunRig::SetUp();
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    tasksDir = dir / "tasks";
    ASSERT_EQ(mkdir(tasksDir.c_str(), 0700), 0);
    user.SetTasksDirectory(tasksDir.c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  void TearDown() override {
    // The hook goes first so that no later open starts a wait, then the manager, which was given a
    // pointer to user and works in the temporary folder; the rig that owns both comes last.
    KEL_SetFileOpenHook(nullptr, nullptr);
    manager.reset();
    SigRunRig::TearDown();
  }
  uint32_t WaitEnd(const KEL_TaskRef& task) {
    // A timeout is recorded as a failure, but the status is still returned, so the caller's
    // comparison shows where the task got stuck.
    EXPECT_TRUE(WaitFor([&] {
      const uint32_t s = task->GetStatus();
      return s != KEL_STATE_RUNNING && s != KEL_STATE_PENDING;
    }));
    return task->GetStatus();
  }

  std::string tasksDir;
  std::string holdTree;  // the hook's, until TearDown removes the hook
  std::unique_ptr<KEL_TaskManager> manager;
};

TEST_F(SigTasks, SignAndVerifyRunAsTasks) {
  const std::string root = dir / "t";
  dir.WriteFile("t/a", "alpha");
  dir.WriteFile("t/b", "bravo");
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, root.c_str());
  KEL_TaskRef sign;
  ASSERT_EQ(KEL_DoSign(manager.get(), "my set", &inputs, nullptr, nullptr, &sign, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(sign);
  EXPECT_EQ(WaitEnd(sign), KEL_STATE_COMPLETED);
  EXPECT_EQ(sign->GetTaskType(), static_cast<uint32_t>(KEL_TASK_SIGNATURE));

  // The task ran its own engine, so another one is opened to look up the finished set by its name.
  auto engine = NewEngine();
  int32_t id = -1;
  ASSERT_EQ(engine->GetSignatureId("my set", &id), 1);
  KEL_SigDescriptorFile* set = nullptr;
  ASSERT_EQ(engine->GetSigList()->GetSignature(id, &set), 1);
  std::string files;
  EXPECT_EQ(set->GetProperties()->GetField("Total Files", &files), 1);
  EXPECT_EQ(files, "2");

  dir.WriteFile("t/a", "ALPHA");
  KEL_TaskRef verify;
  ASSERT_EQ(KEL_DoSigVerify(manager.get(), static_cast<uint32_t>(id), nullptr, &verify, KEL_START_NOW, nullptr), 1);
  EXPECT_EQ(WaitEnd(verify), KEL_STATE_COMPLETED_FINDINGS);
  EXPECT_EQ(verify->GetTaskType(), static_cast<uint32_t>(KEL_TASK_VERIFY));
  EXPECT_EQ(NewEngine()->GetSignatureCount(), 1u);  // verification keeps the set as it was
}

TEST_F(SigTasks, ASigningThatCannotBeQueuedOrIsCanceledLeavesNoSet) {
  const std::string root = dir / "t";
  for (int i = 0; i < 10; ++i) dir.WriteFile("t/f" + std::to_string(i), "content");
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, root.c_str());

  // A limit of 0 makes the manager refuse the task, and KEL_DoSign then has to take back whatever
  // it had prepared for the set.
  user.SetMaxTaskCount(0);
  EXPECT_EQ(KEL_DoSign(manager.get(), "not queued", &inputs, nullptr, nullptr, nullptr, KEL_START_NOW, nullptr), 0);
  EXPECT_EQ(NewEngine()->GetSignatureCount(), 0u);
  // The folder must be empty as well as the count zero, since a leftover file need not show up as
  // a set.
  EXPECT_EQ(qrxtest::ListDir(dataDir), std::vector<std::string>{});
  user.SetMaxTaskCount(10);

  // The first file read is held until the stop has been sent.
  holdTree = root + "/";
  KEL_SetFileOpenHook(&HoldFirstOpen, &holdTree);
  KEL_TaskRef task;
  ASSERT_EQ(KEL_DoSign(manager.get(), "canceled", &inputs, nullptr, nullptr, &task, KEL_START_NOW, nullptr), 1);
  ASSERT_TRUE(WaitFor([] { return g_opened.load() != 0; }));
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  // Releasing the worker only after the stop keeps ten tiny files from being finished first, which
  // would end the task as completed.
  g_proceed.store(1);
  EXPECT_EQ(WaitEnd(task), KEL_STATE_CANCELED);
  EXPECT_EQ(NewEngine()->GetSignatureCount(), 0u);
  EXPECT_EQ(qrxtest::ListDir(dataDir), std::vector<std::string>{});
}

}  // namespace

TEST_F(SigRun, SuccessfulRunsReportNoError) {
  const std::string root = dir / "t";
  WriteFiles(60, "content ");
  for (int round = 0; round < 10; ++round) {
    // One worker and eight take turns in 10 rounds, giving 20 signings and verifications in which
    // an error report from start-up or shutdown could appear.
    for (const char* workers : {"1", "8"}) {
      SCOPED_TRACE(std::string(workers) + " workers, round " + std::to_string(round));
      KEL_ConfigObj params;
      params.AddField("workers", workers);
      qrxtest::ReportCapture capture;
      int32_t id = -1;
      const std::string name = std::string("round ") + workers + " " + std::to_string(round);
      ASSERT_EQ(Sign({root}, &id, &params, {}, name.c_str()), KEL_STATE_COMPLETED);
      ASSERT_EQ(Verify(id, &params), KEL_STATE_COMPLETED);
      for (const qrxtest::CapturedReport& r : capture.reports())
        EXPECT_LT(r.level, KEL_LEVEL_ERROR) << r.text;
      // The set is removed after its round so that sets do not pile up over the 20 passes.
      signer->DeleteSignature(id);
    }
  }
}

namespace {

// Changes the file `target` once, from the open hook, just before a digest
// worker opens it: after the walk listed it.
struct ListedThenChanged {
  std::string target;
  std::function<void()> change;
  // Several workers may call the hook at once, so the flag is atomic; the test also reads it to
  // prove that the change really took place.
  std::atomic<int> fired{0};
  static void Hook(void* context, const char* path) {
    auto* self = static_cast<ListedThenChanged*>(context);
    // exchange sets the flag before change runs and returns the old value, so only the first open
    // of exactly this path makes the change, even if the change opens the file itself.
    if (path && self->target == path && !self->fired.exchange(1)) self->change();
  }
};

}  // namespace

// The walk only lists a file; its record takes the size of the file the
// worker opens, so size and digest describe the same content, and a name
// that is a link (or gone) by then gets no line and an error.
TEST_F(SigRun, AFileChangedAfterTheListingIsRecordedAsItWasRead) {
  const std::string root = dir / "t";
  // This file lies beside the signed tree, so its digest can get into the set only if the link to
  // it is followed.
  const std::string secret = dir.WriteFile("secret", "not part of the set");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    const char* line;  // the record expected ("" none: an error)
  } cases[] = {
      {"grown", [&](const std::string&) { dir.WriteFile("t/f", "longer content now"); },
       "18 "},
      {"emptied", [&](const std::string&) { dir.WriteFile("t/f", ""); }, "0 NA "},
      {"link", [&](const std::string& f) {
         ASSERT_EQ(unlink(f.c_str()), 0);
         ASSERT_EQ(symlink(secret.c_str(), f.c_str()), 0);
       }, ""},
      {"gone", [&](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left f as a link, and writing through it could overwrite secret.
    // remove_all deletes the link itself, not the file it points to.
    std::filesystem::remove_all(root);
    const std::string file = dir.WriteFile("t/f", "short");
    dir.WriteFile("t/other", "other");
    ListedThenChanged swap;
    swap.target = file;
    swap.change = [&] { c.change(file); };
    KEL_SetFileOpenHook(&ListedThenChanged::Hook, &swap);
    int32_t id = -1;
    const uint32_t status = Sign({root}, &id, nullptr, {}, c.name);
    // swap lives for one pass of the loop, so the hook that holds its address must be removed
    // before the pass ends.
    KEL_SetFileOpenHook(nullptr, nullptr);
    EXPECT_EQ(swap.fired.load(), 1);
    const std::string data = qrxtest::ReadFile(DataFile(id));
    EXPECT_NE(data.find(root + "/other"), std::string::npos) << data;
    if (*c.line) {
      EXPECT_EQ(status, KEL_STATE_COMPLETED);
      std::string expected = c.line;
      // The emptied case already has NA for its digest. The grown one becomes 18, then the digest
      // of the new text, although the file had 5 bytes when the tree was set up.
      if (expected != "0 NA ") expected += qrxtest::ToolSum("sha256sum", file) + " ";
      EXPECT_NE(data.find(expected + file + "\n"), std::string::npos) << data;
    } else {
      EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
      EXPECT_EQ(signer->GetErrorFiles(), 1u);
      EXPECT_EQ(data.find(file), std::string::npos) << data;
      // Looking for the path alone would not be enough: the digest of the link's target must not
      // appear under any other name either.
      EXPECT_EQ(data.find(qrxtest::ToolSum("sha256sum", secret)), std::string::npos) << data;
    }
    signer->DeleteSignature(id);
  }
}
