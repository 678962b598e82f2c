// The delete engine on real trees: whole trees with 1 and 8 workers, a
// table of filters, rules and flags, wiping, injected unlink failures, a
// cancel in the middle and the worker-count rules.

#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/delete/KEL_DelManager.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

using qrxtest::ReadFile;
using qrxtest::TempDir;

namespace {

// nftw hands its callback no context pointer, so ListEntry finds its output through these two
// globals. Two listings must not run at once, and g_listing is valid only while Listing runs.
std::vector<std::string>* g_listing = nullptr;
std::string g_listRoot;

// Strips the root and the slash after it: with root /t/in, the path /t/in/sub/y.tmp becomes
// sub/y.tmp. The root itself is no longer than g_listRoot and is left out. Returning 0 keeps the
// walk going.
int ListEntry(const char* path, const struct stat* /*st*/, int /*flag*/, struct FTW* /*ftw*/) {
  std::string p(path);
  if (p.size() > g_listRoot.size()) g_listing->push_back(p.substr(g_listRoot.size() + 1));
  return 0;
}

// Every entry below `root` (links not followed), relative and sorted.
std::vector<std::string> Listing(const std::string& root) {
  std::vector<std::string> out;
  g_listing = &out;
  g_listRoot = root;
  // The result is not looked at: a root that does not exist just gives an empty list.
  nftw(root.c_str(), ListEntry, 16, FTW_PHYS);
  std::sort(out.begin(), out.end());
  return out;
}

bool ExistsNow(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The fixture:
//   in/a.txt  in/.hidden  in/ro.txt (read-only)  in/"with blank.tmp"
//   in/"new\nline.txt"  in/big.dat (2000 B)  in/hard.txt (hard link of out/hard.txt)
//   in/to_file -> out/target.txt  in/to_dir -> out/dir
//   in/sub/y.tmp  in/sub/keep.dat (500 B)  in/sub/deep/x.tmp
//   in/only_tmp/z.tmp
//   out/target.txt  out/dir/inner.txt  out/hard.txt
struct Tree {
  Tree() {
    dir.WriteFile("in/a.txt", "a");
    dir.WriteFile("in/.hidden", "h");
    dir.WriteFile("in/ro.txt", "r");
    // Unlinking needs write permission on the folder, not on the file, so a plain delete does not
    // mind this mode; wiping has to write into the file.
    chmod((dir / "in/ro.txt").c_str(), 0444);
    dir.WriteFile("in/with blank.tmp", "b");
    dir.WriteFile("in/new\nline.txt", "n");
    dir.WriteFile("in/big.dat", std::string(2000, 'g'));
    dir.WriteFile("in/sub/y.tmp", "y");
    dir.WriteFile("in/sub/keep.dat", std::string(500, 'k'));
    dir.WriteFile("in/sub/deep/x.tmp", "x");
    dir.WriteFile("in/only_tmp/z.tmp", "z");
    dir.WriteFile("out/target.txt", "target data");
    dir.WriteFile("out/dir/inner.txt", "inner data");
    dir.WriteFile("out/hard.txt", "hard data");
    EXPECT_EQ(link((dir / "out/hard.txt").c_str(), (dir / "in/hard.txt").c_str()), 0);
    EXPECT_EQ(symlink((dir / "out/target.txt").c_str(), (dir / "in/to_file").c_str()), 0);
    EXPECT_EQ(symlink((dir / "out/dir").c_str(), (dir / "in/to_dir").c_str()), 0);
  }
  std::string in() const { return dir / "in"; }
  // Content is compared as well as names, because a wipe through a link, or of in/hard.txt, which
  // shares its inode with out/hard.txt, would damage a file and still leave it in place.
  void ExpectOutsideIntact() const {
    EXPECT_EQ(ReadFile(dir / "out/target.txt"), "target data");
    EXPECT_EQ(ReadFile(dir / "out/dir/inner.txt"), "inner data");
    EXPECT_EQ(ReadFile(dir / "out/hard.txt"), "hard data");
    EXPECT_EQ(Listing(dir / "out"),
              (std::vector<std::string>{"dir", "dir/inner.txt", "hard.txt", "target.txt"}));
  }
  TempDir dir;
};

std::vector<std::string> LogLines(KEL_DelManager* engine) {
  std::vector<std::string> lines;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    lines.push_back(std::string(op.GetDescription()) + " | " + op.GetName());
  return lines;
}

class DeleteRun : public ::testing::Test {
 protected:
  // Also runs after a failed ASSERT, so a fault armed by one test cannot reach the next.
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Initialises an engine without starting it, so a test can still change its settings. The lists
  // end with this call, so Init must have taken from them what the run needs. The engine comes
  // back even if Init failed: the check only records it.
  std::unique_ptr<KEL_DelManager> Ready(const KEL_DelOperation& op,
                                        const std::vector<std::string>& dirs,
                                        uint32_t workers) {
    auto engine = std::make_unique<KEL_DelManager>(&product, &user);
    params.Clear();
    params.AddField("workers", static_cast<int32_t>(workers));
    KEL_List<uint32_t> d, f;
    for (const std::string& p : dirs) d.AddItem(KEL_INPUT_DIRECTORY, p.c_str());
    EXPECT_EQ(engine->Init(&params, &op, &d, &f), 1);
    return engine;
  }
  // Returns after waiting for the run to end, so the tests read counters, log and status as final.
  std::unique_ptr<KEL_DelManager> Run(const KEL_DelOperation& op,
                                      const std::vector<std::string>& dirs, uint32_t workers) {
    auto engine = Ready(op, dirs, workers);
    EXPECT_EQ(engine->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::RunToEnd(engine.get()));
    return engine;
  }

  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

}  // namespace

TEST_F(DeleteRun, WholeTreeGoesWithOneAndEightWorkersAndNothingOutside) {
  for (uint32_t workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    Tree tree;
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetShowProgress(1);
    // The second input does not exist; the run must still complete with an empty log.
    auto engine = Run(op, {tree.in(), tree.dir / "no such folder"}, workers);
    EXPECT_EQ(engine->GetWorkerCount(), workers);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << engine->GetStatusString();
    EXPECT_TRUE(LogLines(engine.get()).empty()) << LogLines(engine.get())[0];
    EXPECT_FALSE(ExistsNow(tree.in()));
    tree.ExpectOutsideIntact();
    struct stat st {};
    ASSERT_EQ(stat((tree.dir / "out/hard.txt").c_str(), &st), 0);
    // The count was 2 while in/hard.txt existed; 1 means that name went and the outside one
    // remains.
    EXPECT_EQ(st.st_nlink, 1u);
    // Ten ordinary files plus hard.txt and the two links make 13: links count as files, while
    // folders and the absent input do not.
    EXPECT_EQ(engine->GetTotalFiles(), 13u);
    EXPECT_EQ(engine->GetDeletedFiles(), 13u);
    EXPECT_EQ(engine->GetErrorFiles(), 0u);
    EXPECT_EQ(engine->GetProgress(), 100u);
    EXPECT_EQ(engine->GetStatusString(), "Operation Successfully Completed");
  }
}

TEST_F(DeleteRun, FiltersRulesAndFlagsDeleteExactlyTheExpectedEntries) {
  struct Case {
    const char* what;
    int useFilter;
    const char* filter;
    int deleteEmptyDirs;
    uint64_t largerThan;  // a size rule "more than N bytes"; 0 none
    std::vector<std::string> left;  // below in/; empty: in/ itself is gone
  };
  // In the byte order std::sort gives in Listing, since the vectors are compared element by
  // element; a new entry of the fixture has to go in at its sorted place.
  const std::vector<std::string> all = {
      ".hidden", "a.txt",     "big.dat",       "hard.txt",   "new\nline.txt",   "only_tmp",
      "only_tmp/z.tmp", "ro.txt", "sub", "sub/deep", "sub/deep/x.tmp", "sub/keep.dat",
      "sub/y.tmp", "to_dir", "to_file", "with blank.tmp"};
  auto without = [&](std::vector<std::string> gone) {
    std::vector<std::string> out;
    for (const std::string& e : all)
      if (std::find(gone.begin(), gone.end(), e) == gone.end()) out.push_back(e);
    return out;
  };
  // With *.tmp, only_tmp and sub/deep lose their last file but stay unless deleteEmptyDirs is set;
  // sub stays even then because of keep.dat. The patterns * and *.* restrict nothing, as to_dir
  // without a dot goes too. The size rule takes the files of 2000 and 500 bytes, both over 100.
  const std::vector<Case> cases = {
      {"*.tmp only", 1, "*.tmp", 0, 0,
       without({"only_tmp/z.tmp", "sub/deep/x.tmp", "sub/y.tmp", "with blank.tmp"})},
      {"*.tmp and emptied folders", 1, "*.tmp", 1, 0,
       without({"only_tmp", "only_tmp/z.tmp", "sub/deep", "sub/deep/x.tmp", "sub/y.tmp",
                "with blank.tmp"})},
      {"filter text with the filter off", 0, "*.tmp", 0, 0, {}},
      {"filter *", 1, "*", 0, 0, {}},
      {"filter *.*", 1, "*.*", 0, 0, {}},
      {"size rule", 0, "*", 0, 100, without({"big.dat", "sub/keep.dat"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    KEL_DelOperation op(&user);
    op.SetUseFileFilter(c.useFilter);
    op.SetFileFilter(c.filter);
    op.SetDeleteEmptyDirs(c.deleteEmptyDirs);
    if (c.largerThan) {
      KEL_SearchRuleFactory factory(&user);
      KEL_SearchRule* rule = nullptr;
      ASSERT_EQ(op.GetSearchRules()->AddRule(&factory, "SIZE", &rule), 1);
      auto* size = static_cast<KEL_SearchRuleSize*>(rule);
      size->SetOperator(KEL_RULE_OP_GT);
      size->SetSize1(c.largerThan);
    }
    auto engine = Run(op, {tree.in()}, 4);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << engine->GetStatusString();
    EXPECT_TRUE(LogLines(engine.get()).empty()) << LogLines(engine.get())[0];
    // An empty list stands for the whole input gone, where IsPartial is 0 even with the filter
    // switched on, as long as the pattern takes everything.
    if (c.left.empty()) {
      EXPECT_EQ(engine->IsPartial(), 0);
      EXPECT_FALSE(ExistsNow(tree.in()));
    } else {
      EXPECT_EQ(engine->IsPartial(), 1);
      EXPECT_EQ(Listing(tree.in()), c.left);
    }
    tree.ExpectOutsideIntact();
  }
}

namespace {

struct WipeLog {
  std::mutex mutex;  // guards the members below (workers wipe in parallel)
  std::set<std::string> paths;
  uint32_t passes = 0;
  // Static, so it fits a plain function pointer; the context carries the WipeLog. Pass numbers
  // start at 0, so passes 0, 1 and 2 give 3. The maximum is kept, not a sum, since many files
  // report here.
  static void Hook(void* context, const char* path, uint32_t pass, uint32_t /*count*/) {
    auto* self = static_cast<WipeLog*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->paths.insert(path);
    self->passes = std::max(self->passes, pass + 1);
  }
};

}  // namespace

TEST_F(DeleteRun, WipingOverwritesOwnFilesOnlyBeforeUnlinking) {
  for (uint32_t mode : {0u, 3u}) {
    SCOPED_TRACE(mode);
    Tree tree;
    WipeLog log;
    KEL_SetWipePassHook(&WipeLog::Hook, &log);
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetDoWipe(1);
    op.GetProcessOptions()->SetWipeMode(mode);
    auto engine = Run(op, {tree.in()}, 4);
    // Cleared before log goes out of scope at the end of this round, as the hook was given a
    // pointer to it.
    KEL_SetWipePassHook(nullptr, nullptr);
    EXPECT_FALSE(ExistsNow(tree.in()));
    tree.ExpectOutsideIntact();
    // The ten files that in/ alone owns. to_file, to_dir and hard.txt are left out because
    // overwriting them would reach data under out/.
    std::set<std::string> expected;
    for (const char* f : {"a.txt", ".hidden", "ro.txt", "with blank.tmp", "new\nline.txt",
                          "big.dat", "sub/y.tmp", "sub/keep.dat", "sub/deep/x.tmp",
                          "only_tmp/z.tmp"}) {
      expected.insert(tree.in() + "/" + f);
    }
    EXPECT_EQ(log.paths, expected);
    EXPECT_EQ(log.passes, KEL_FileWiper::GetPassCount(mode));
    // The link and the hard-linked file were unlinked unwiped, and said so.
    int notWiped = 0;
    for (const std::string& line : LogLines(engine.get()))
      if (line.find("File Not Wiped") != std::string::npos) ++notWiped;
    EXPECT_EQ(notWiped, 3);
  }
}

TEST_F(DeleteRun, UnlinkFailuresAreLoggedCountedAndKeepTheirFolder) {
  for (int err : {EACCES, EBUSY, EROFS}) {
    SCOPED_TRACE(err);
    TempDir dir;
    dir.WriteFile("in/sub/f.txt", "f");
    KEL_DelOperation op(&user);
    KEL_FaultArm(KEL_FAULT_UNLINK, 1, err, 1);
    auto engine = Run(op, {dir / "in"}, 1);
    KEL_FaultDisarmAll();
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
    EXPECT_EQ(engine->GetStatusString(), "Operation Completed With Errors");
    EXPECT_EQ(engine->GetDeletedFiles(), 0u);
    const std::vector<std::string> lines = LogLines(engine.get());
    ASSERT_FALSE(lines.empty());
    // The file and the two folders it keeps, each logged once and counted.
    EXPECT_EQ(engine->GetErrorFiles(), 3u);
    EXPECT_EQ(lines.size(), 3u);
    // rfind from position 0 is a starts-with test. The file comes first because its folders can
    // fail only after it stayed.
    EXPECT_EQ(lines[0].rfind("Cannot Delete File (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(dir / "in/sub/f.txt"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadFile(dir / "in/sub/f.txt"), "f");
  }
}

TEST_F(DeleteRun, CancelInTheMiddleEndsCanceledAndRemovesNoFolderWithFiles) {
  TempDir dir;
  for (int d = 0; d < 4; ++d)
    for (int f = 0; f < 20; ++f)
      dir.WriteFile("in/d" + std::to_string(d) + "/f" + std::to_string(f), "x");
  KEL_DelOperation op(&user);
  auto engine = Ready(op, {dir / "in"}, 2);
  // Set between Init and the start. The run must still be going when the stop comes: if all 80
  // files went first, a check below fails.
  ASSERT_EQ(engine->SetPerformanceMode(3, 20, 0), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  const uint64_t end = KEL_GetTickCount64() + 30000;
  while (engine->GetDeletedFiles() < 3 && KEL_GetTickCount64() < end) KEL_Sleep(2);
  // The status is read on the very next line, so the call must not return before the run has
  // ended.
  engine->StopProcess(1);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_CANCELED);
  EXPECT_EQ(engine->GetStatusString(), "Operation Canceled");
  const std::vector<std::string> left = Listing(dir / "in");
  size_t files = 0;
  // Entries with a slash are files here, since the folders d0 to d3 lie directly in the root.
  for (const std::string& e : left)
    if (e.find('/') != std::string::npos) ++files;
  EXPECT_GE(engine->GetDeletedFiles(), 3u);
  EXPECT_LT(engine->GetDeletedFiles(), 80u);
  // Each file is either deleted and counted or still there: 5 deleted must leave 75.
  EXPECT_EQ(files, 80u - engine->GetDeletedFiles());
  EXPECT_TRUE(ExistsNow(dir / "in"));
}

TEST_F(DeleteRun, WorkerCountRules) {
  TempDir dir;
  dir.WriteFile("in/a", "a");
  struct Case {
    int32_t param;  // -1: no "workers" parameter
    uint32_t streams;
    uint32_t expected;
  };
  // 0 and 33 fall back to 1 worker, not to the 4 streams, while 32 is taken. With no parameter the
  // stream count decides, 5 giving 5 and 0 giving 1.
  for (const Case& c : {Case{0, 4, 1}, Case{33, 4, 1}, Case{32, 4, 32}, Case{-1, 0, 1},
                        Case{-1, 5, 5}}) {
    SCOPED_TRACE(c.param);
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetStreamCount(c.streams);
    KEL_DelManager engine(&product, &user);
    params.Clear();
    if (c.param >= 0) params.AddField("workers", c.param);
    KEL_List<uint32_t> d, f;
    d.AddItem(KEL_INPUT_DIRECTORY, (dir / "in").c_str());
    ASSERT_EQ(engine.Init(&params, &op, &d, &f), 1);
    EXPECT_EQ(engine.GetWorkerCount(), c.expected);
  }
  // The engines are initialised but never started, so Init by itself must delete nothing.
  EXPECT_TRUE(ExistsNow(dir / "in/a"));
}
