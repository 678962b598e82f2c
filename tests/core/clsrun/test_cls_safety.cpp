// Classification on a hostile tree: files its rules cannot read, folders
// the walk may not enter, hard-linked names, and a shortcut name that
// cannot be made. Every case must end in a counted, logged error or in the
// one sound action, never in a plain success with something left out.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/clsrun/ClsRunFixture.h"
#include "tests/support/Acl.h"
#include "tests/support/RunToEnd.h"

namespace test_cls_safety {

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
  if (engine->StartProcess()) qrxtest::WaitForEnd(engine, 60000);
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

// The classification process of a file ends in the class folder
// Docs/Data for ".dat" files (plug-in kManual).
std::string DataFolder(const std::string& dest) { return dest + "/Docs/Data"; }

// Swaps `src`/sub for a link to `outside` before the first action on a
// file in it.
std::string g_swapFolder, g_swapTarget;
void SwapForLink(const KEL_FileTask* task) {
  const std::string dir = task->GetDirName() ? task->GetDirName() : "";
  if (g_swapFolder.empty() || dir.rfind(g_swapFolder, 0) != 0) return;
  if (::rename(g_swapFolder.c_str(), (g_swapFolder + ".old").c_str()) == 0)
    ::symlink(g_swapTarget.c_str(), g_swapFolder.c_str());
  g_swapFolder.clear();
}

TEST_F(ClsRunTest, AFolderSwappedForALinkBeforeAMoveLeadsNowhere) {
  qrxtest::TempDir outside;
  for (int i = 0; i < 5; ++i) {
    src_.WriteFile("sub/f" + std::to_string(i) + ".dat", "inside");
    outside.WriteFile("f" + std::to_string(i) + ".dat", "outside");
  }
  const std::set<std::string> before = Tree(outside.path());
  for (uint32_t mode : {3u, 2u}) {
    SCOPED_TRACE(mode == 3 ? "move" : "copy");
    g_swapFolder = src_.path() + "/sub";
    g_swapTarget = outside.path();
    KEL_ClsManagerW::SetBeforeActionHook(&SwapForLink);
    KEL_ClsManager engine(&product_, user_.get());
    const uint32_t status = Run(&engine, Operation(clsrun::kManual, mode, 1, dest_.path()), {src_.path()});
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine.GetErrorFiles(), 5u);
    EXPECT_EQ(Tree(outside.path()), before) << "nothing outside moved or removed";
    for (const std::string& f : Tree(outside.path())) EXPECT_EQ(Read(outside.path() + "/" + f), "outside");
    EXPECT_TRUE(Tree(dest_.path()).empty()) << "nothing of the outside copied in";
    for (const std::string& line : LogLines(&engine)) {
      EXPECT_EQ(line.rfind("Source File Changed Since It Was Scanned, Not Processed | ", 0), 0u) << line;
    }
    // Put the tree back for the next mode.
    ASSERT_EQ(::unlink((src_.path() + "/sub").c_str()), 0);
    ASSERT_EQ(::rename((src_.path() + "/sub.old").c_str(), (src_.path() + "/sub").c_str()), 0);
  }
}

// A place on another file system, where one is at hand.
std::string OtherFileSystem(const std::string& near) {
  struct stat a, b;
  if (::stat(near.c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    return {};
  }
  return "/dev/shm/qrx-cls-" + std::to_string(::getpid());
}

using qrxtest::OneUserAcl;

std::string Xattr(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = ::lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

TEST_F(ClsRunTest, AMovedPrivateFileKeepsModeOwnerTimesAclAndAttributesOnOneAndAcrossFileSystems) {
  const std::string other = OtherFileSystem(dest_.path());
  struct Case {
    const char* what;
    std::string dest;
  };
  std::vector<Case> cases = {{"same file system", dest_.path() + "/same"}};
  if (!other.empty()) cases.push_back({"across file systems", other});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = src_.WriteFile("private.dat", "secret");
    ASSERT_EQ(::chown(source.c_str(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(source.c_str(), 0600), 0);
    // An ACL entry for one more user and a user attribute, kept as mv keeps
    // them.
    const std::string acl = OneUserAcl(4323);
    ASSERT_EQ(::setxattr(source.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0)
        << std::strerror(errno);
    ASSERT_EQ(::setxattr(source.c_str(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    const struct timespec times[2] = {{1000000000, 5}, {1100000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    {
      KEL_ClsManager engine(&product_, user_.get());
      EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 3, 1, c.dest), {src_.path()}),
                KEL_STATE_COMPLETED);
      EXPECT_TRUE(LogLines(&engine).empty());
    }
    EXPECT_FALSE(fs::exists(source));
    const std::string moved = DataFolder(c.dest) + "/private.dat";
    struct stat after {};
    ASSERT_EQ(::stat(moved.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 4322u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(Read(moved), "secret");
    EXPECT_EQ(Xattr(moved, "system.posix_acl_access"), acl);
    EXPECT_EQ(Xattr(moved, "user.note"), "kept");
    if (c.dest == dest_.path() + "/same") {
      EXPECT_EQ(after.st_ino, before.st_ino) << "a rename, not a copy";
    }
  }
  if (!other.empty()) fs::remove_all(other);
}

TEST_F(ClsRunTest, AMovedHardLinkedPairKeepsBothNamesOnOneFile) {
  const std::string first = src_.WriteFile("a.dat", "linked");
  const std::string second = src_.path() + "/b.dat";
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  KEL_ClsManager engine(&product_, user_.get());
  // The name left behind still shows the file where it was: said so.
  EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 3, 2, dest_.path()), {src_.path()}),
            KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(engine.GetTotalFiles(), 1u);
  const std::vector<std::string> lines = LogLines(&engine);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Not Moved: Hard Link of "), std::string::npos) << lines[0];
  const std::set<std::string> moved = Tree(DataFolder(dest_.path()));
  ASSERT_EQ(moved.size(), 1u);
  const std::string there = DataFolder(dest_.path()) + "/" + *moved.begin();
  const std::string left = fs::exists(first) ? first : second;
  EXPECT_NE(fs::exists(first), fs::exists(second)) << "the other name is left as it was";
  struct stat a {}, b {};
  ASSERT_EQ(::stat(there.c_str(), &a), 0);
  ASSERT_EQ(::stat(left.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(a.st_nlink, 2u);
}

TEST_F(ClsRunTest, CopiesAndMovesKeepASparseFileSparse) {
  const std::string other = OtherFileSystem(dest_.path());
  // Under the thread sanitizer every byte the engine reads is instrumented: a
  // smaller file has the same holes to keep and runs in seconds.
#if defined(__SANITIZE_THREAD__)
  constexpr off_t kSize = off_t{64} << 20;
#else
  constexpr off_t kSize = off_t{1} << 30;
#endif
  for (uint32_t mode : {2u, 3u}) {
    for (bool across : {false, true}) {
      if (across && other.empty()) continue;
      SCOPED_TRACE(std::string(mode == 2 ? "copy" : "move") + (across ? " across" : " same"));
      const std::string source = src_.path() + "/sparse.dat";
      {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, kSize / 2), 4);
        ::close(fd);
      }
      const std::string dest = across ? other : dest_.path() + "/sparse";
      KEL_ClsManager engine(&product_, user_.get());
      EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, mode, 1, dest), {src_.path()}),
                KEL_STATE_COMPLETED)
          << ::testing::PrintToString(LogLines(&engine));
      struct stat st {};
      ASSERT_EQ(::stat((DataFolder(dest) + "/sparse.dat").c_str(), &st), 0);
      EXPECT_EQ(st.st_size, kSize);
      EXPECT_LT(st.st_blocks * 512, 1 << 20) << "holes kept";
      fs::remove_all(dest);
      fs::remove(source);
    }
  }
}

// Adds a rule that takes every file with content: a run with a rule has
// the walk hand each file over with the folder it listed it in.
bool AddSizeRule(KEL_ClsOperation* op, KEL_QuorConfigUser* user) {
  KEL_SearchRuleFactory factory(user);
  KEL_SearchRule* rule = nullptr;
  if (op->GetSearchRules()->AddRule(&factory, "SIZE", &rule) != 1) return false;
  auto* size = static_cast<KEL_SearchRuleSize*>(rule);
  size->SetOperator(KEL_RULE_OP_GT);
  size->SetSize1(0);
  return true;
}

// Files seen by the action hook, and how many of them came with the folder
// the walk listed them in.
std::atomic<int> g_seenTasks{0};
std::atomic<int> g_heldTasks{0};
void CountHeld(const KEL_FileTask* task) {
  g_seenTasks.fetch_add(1);
  if (task->GetHeldFolder()) g_heldTasks.fetch_add(1);
}

// A run with rules hands its files over with the folder the walk listed
// them in (the rules read them there), and so does one whose plug-in
// classes read the file itself; every folder is given back by the run's
// end. A run that classifies by names alone holds none. The copies are the
// same either way.
TEST_F(ClsRunTest, RunsWithRulesHoldTheWalksFoldersAndGiveThemBack) {
  BuildTree();
  Install("Run By Content",
          "<class name='Notes'><rules><text>content</text></rules></class>"
          "<group name='Docs'><class>Notes</class></group>"
          "<group name='Unknown Files'></group>");
  struct Case {
    const char* what;
    const char* plugin;
    bool rule;  // the run's own rule
    bool held;
  };
  const Case cases[] = {
      {"classes by extension, no rule", clsrun::kManual, false, false},
      {"classes by extension, a rule", clsrun::kManual, true, true},
      {"classes by content, no rule", "Run By Content", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::TempDir dest;
    KEL_ClsOperation op = Operation(c.plugin, 2, 2, dest.path());
    if (c.rule) {
      ASSERT_TRUE(AddSizeRule(&op, user_.get()));
    }
    g_seenTasks.store(0);
    g_heldTasks.store(0);
    KEL_ClsManagerW::SetBeforeActionHook(&CountHeld);
    KEL_ClsManager engine(&product_, user_.get());
    const uint32_t status = Run(&engine, op, {src_.path()});
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    EXPECT_EQ(status, KEL_STATE_COMPLETED);
    EXPECT_GT(g_seenTasks.load(), 0);
    EXPECT_EQ(g_heldTasks.load(), c.held ? g_seenTasks.load() : 0);
    EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), 0u) << "every folder given back";
    // The files copied into their class folders either way.
    size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest.path()))
      if (entry.is_regular_file()) ++copies;
    EXPECT_GE(copies, 6u);
  }
}

}  // namespace

namespace test_cls_safety {

// Swaps `g_midFolder` for a link to `g_midTarget` just before the action on
// the `g_midAt`-th file (from 0) below it: the files before it were acted on
// through the folder, the ones after must not reach the link's target.
std::string g_midFolder, g_midTarget;
std::atomic<int> g_midAt{0}, g_midSeen{0};
void SwapForLinkMidFolder(const KEL_FileTask* task) {
  const std::string dir = task->GetDirName() ? task->GetDirName() : "";
  if (g_midFolder.empty() || dir.rfind(g_midFolder, 0) != 0) return;
  if (g_midSeen.fetch_add(1) != g_midAt.load()) return;
  if (::rename(g_midFolder.c_str(), (g_midFolder + ".old").c_str()) == 0)
    ::symlink(g_midTarget.c_str(), g_midFolder.c_str());
}

// The worker keeps the folder of the last source for the next file of that
// folder (the walk's own descriptor when the run holds them, else one
// opened from the held input): every file still confirms that the folder's
// path leads to it with no link on the way. A folder, or a folder above
// it, swapped for a link to a look-alike tree outside, before the first
// file or after some were done, leaves the outside as it was; the files
// after the swap are logged as changed and counted as errors.
TEST_F(ClsRunTest, AFolderSwappedForALinkMidRunLeavesTheRestAndTheOutsideAlone) {
  struct Case {
    const char* what;
    uint32_t mode;
    bool rule;         // a rule: the walk hands its folders with the files
    const char* files;  // where the files lie below the swapped "sub"
    int at;            // the file before whose action the swap comes
  };
  const Case cases[] = {
      {"copy, walk's folder, first file", 2, true, "", 0},
      {"copy, walk's folder, third file", 2, true, "", 2},
      {"copy, held input, third file", 2, false, "", 2},
      {"move, walk's folder, third file", 3, true, "", 2},
      {"move, held input, third file", 3, false, "", 2},
      {"move, walk's folder, parent swapped", 3, true, "deep/", 2},
      {"move, held input, parent swapped", 3, false, "deep/", 2},
      {"move and link, walk's folder, third file", 4, true, "", 2},
      {"move and link, held input, parent swapped", 4, false, "deep/", 2},
  };
  constexpr int kFiles = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::TempDir src, outside, dest;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "f" + std::to_string(i) + ".dat";
      src.WriteFile(std::string("sub/") + c.files + name, "inside");
      outside.WriteFile(name, "outside");
      outside.WriteFile("deep/" + name, "outside");
    }
    const std::set<std::string> before = Tree(outside.path());
    KEL_ClsOperation op = Operation(clsrun::kManual, c.mode, 1, dest.path());
    if (c.rule) {
      ASSERT_TRUE(AddSizeRule(&op, user_.get()));
    }
    g_midFolder = src.path() + "/sub";
    g_midTarget = outside.path();
    g_midAt = c.at;
    g_midSeen = 0;
    KEL_ClsManagerW::SetBeforeActionHook(&SwapForLinkMidFolder);
    KEL_ClsManager engine(&product_, user_.get());
    const uint32_t status = Run(&engine, op, {src.path()});
    KEL_ClsManagerW::SetBeforeActionHook(nullptr);
    g_midFolder.clear();
    ASSERT_TRUE(fs::is_symlink(src.path() + "/sub")) << "the swap happened";
    EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine.GetErrorFiles(), static_cast<uint32_t>(kFiles - c.at));
    EXPECT_EQ(Tree(outside.path()), before) << "nothing outside moved, removed or added";
    for (const std::string& f : Tree(outside.path()))
      EXPECT_EQ(Read(outside.path() + "/" + f), "outside") << f;
    const std::set<std::string> done = Tree(dest.path());
    EXPECT_EQ(done.size(), static_cast<size_t>(c.at)) << "only the files before the swap";
    for (const std::string& f : done) EXPECT_EQ(Read(dest.path() + "/" + f), "inside") << f;
    const std::vector<std::string> lines = LogLines(&engine);
    EXPECT_EQ(lines.size(), static_cast<size_t>(kFiles - c.at));
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind("Source File Changed Since It Was Scanned, Not Processed | ", 0), 0u)
          << line;
  }
}

}  // namespace test_cls_safety
