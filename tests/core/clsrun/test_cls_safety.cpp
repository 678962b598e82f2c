// Classification on a hostile tree: files its rules cannot read, folders
// the walk may not enter, hard-linked names, and a shortcut name that
// cannot be made. Every case must end in a counted, logged error or in the
// one sound action, never in a plain success with something left out.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/clsrun/ClsRunFixture.h"

namespace {

using clsrun::ClsRunTest;
namespace fs = std::filesystem;

std::map<std::string, uint32_t> Classes(KEL_ClsManager* engine) {
  std::map<std::string, uint32_t> out;
  auto* list = engine->GetClsReport()->GetResultsModule()->GetClassList();
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetFileCount()) out[node->GetItem()->GetClassNameA()] = node->GetItem()->GetFileCount();
  }
  return out;
}

// Init, then `arm` (faults meant for the run, not for loading the plug-in),
// then the run to its end.
uint32_t RunArmed(KEL_ClsManager* engine, const KEL_ClsOperation& op, const std::string& dir,
                  const std::function<void()>& arm) {
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, dir.c_str());
  KEL_List<uint32_t> files;
  if (!engine->Init(nullptr, &inputs, &files, &op, 0)) return 0xFFFFu;
  arm();
  if (engine->StartProcess()) {
    const uint64_t start = KEL_GetTickCount64();
    while (engine->GetProcessStatus() == 11 && KEL_GetTickCount64() - start < 60000) KEL_Sleep(5);
  }
  engine->StopProcess(0);
  KEL_FaultDisarmAll();
  return engine->GetProcessStatus();
}

TEST_F(ClsRunTest, AFileTheTextRulesCannotReadIsAnErrorInNoClass) {
  Install("Words",
          "<class name='With'><rules><text>needle</text></rules></class>"
          "<class name='Without'><rules><text op='NC'>needle</text></rules></class>"
          "<group name='G'><class>With</class><class>Without</class></group>"
          "<group name='Unknown Files'></group>");
  src_.WriteFile("with.txt", "a needle");
  src_.WriteFile("without.txt", "nothing");
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "readable" : "unreadable");
    KEL_ClsManager engine(&product_, user_.get());
    // Only the rules read file data in mode 0 (folder listings are not reads).
    const uint32_t status = RunArmed(&engine, Operation("Words", 0, 2), src_.path(), [&] {
      if (!readable) KEL_FaultArm(KEL_FAULT_READ, 1, EIO, 0);
    });
    if (readable) {
      EXPECT_EQ(status, KEL_STATE_COMPLETED);
      EXPECT_EQ(Classes(&engine), (std::map<std::string, uint32_t>{{"With", 1}, {"Without", 1}}));
      continue;
    }
    EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_TRUE(Classes(&engine).empty()) << "neither class nor the unknown files";
    EXPECT_EQ(engine.GetErrorFiles(), 2u);
    std::vector<std::string> lines = LogLines(&engine);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"File Access Error | " + src_.path() + "/with.txt",
                                               "File Access Error | " + src_.path() + "/without.txt"}));
  }
}

TEST_F(ClsRunTest, AFolderThatCannotBeReadIsCountedReportedAndEndsWithErrors) {
  src_.WriteFile("a.txt", "a");
  src_.WriteFile("locked/b.txt", "b");
  KEL_ClsManager engine(&product_, user_.get());
  // Default settings: the access-denied log lines are off.
  ASSERT_EQ(user_->GetAdvancedOption("Show Scanning Access Denied Errors"), 0);
  // The walk opens the input, then its one subfolder.
  EXPECT_EQ(RunArmed(&engine, Operation(clsrun::kManual, 0, 1), src_.path(),
                     [] { KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES); }),
            KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(engine.GetStatusString(), "Operation Completed With Errors");
  EXPECT_EQ(engine.GetTotalFiles(), 1u);
  EXPECT_TRUE(LogLines(&engine).empty());
  EXPECT_EQ(engine.GetClsReport()->GetSkippedDirs(), 1u);
  std::string skipped;
  EXPECT_EQ(engine.GetResults()->GetField("Skipped Directories (Access Denied)", &skipped), 1);
  EXPECT_EQ(skipped, "1");
}

TEST_F(ClsRunTest, AHardLinkedPairIsOneFileToTheRun) {
  const std::string first = src_.WriteFile("a.dat", "linked data");
  ASSERT_EQ(::link(first.c_str(), (src_.path() + "/b.dat").c_str()), 0);
  src_.WriteFile("c.dat", "single");
  {  // Mode 0: counted once, in totals and in its class.
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 0, 4), {src_.path()}), KEL_STATE_COMPLETED);
    EXPECT_EQ(engine.GetTotalFiles(), 2u);
    EXPECT_EQ(Classes(&engine), (std::map<std::string, uint32_t>{{"Data", 2}}));
    tagKEL_QUOR_COUNTERS counters;
    ASSERT_EQ(engine.UpdateCounters(&counters), 1);
    EXPECT_EQ(counters.TotalSpace, std::string("linked data").size() + std::string("single").size());
  }
  {  // Copy: one copy of the pair, under whichever name came first.
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 2, 4, dest_.path()), {src_.path()}),
              KEL_STATE_COMPLETED);
    const std::set<std::string> copied = Tree(dest_.path());
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_TRUE(copied.count("Docs/Data/c.dat"));
    EXPECT_TRUE(copied.count("Docs/Data/a.dat") != copied.count("Docs/Data/b.dat"));
  }
}

TEST_F(ClsRunTest, MoveAndLinkLeavesAFileWhoseShortcutNameIsTooLongWhereItIs) {
  // 254 bytes: the file fits, "<name>.lnk" does not.
  const std::string name = std::string(250, 'n') + ".dat";
  ASSERT_EQ(name.size(), 254u);
  const std::string source = src_.WriteFile(name, "keep me");
  src_.WriteFile("short.dat", "move me");
  KEL_ClsManager engine(&product_, user_.get());
  EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 4, 1, dest_.path()), {src_.path()}),
            KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(Read(source), "keep me") << "not moved";
  EXPECT_FALSE(fs::exists(dest_.path() + "/Docs/Data/" + name));
  EXPECT_EQ(engine.GetErrorFiles(), 1u);
  EXPECT_EQ(LogLines(&engine),
            std::vector<std::string>{
                "Error Creating Link File (File Name is Too Long), File Not Moved | " + source +
                ".lnk"});
  // The other file went its normal way.
  EXPECT_FALSE(fs::exists(src_.path() + "/short.dat"));
  EXPECT_EQ(Read(src_.path() + "/short.dat.lnk"), "move me");
}

}  // namespace
