// The synchronisation scanner: the decision table of every mode on the
// two-tree fixture, its order rules, walk errors, stopping, and a scan of
// identical trees.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/sync/KEL_SyncActionQueue.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "core/sync/KEL_SyncRoots.h"
#include "core/sync/KEL_SyncScanner.h"
#include "core/sync/KEL_SyncScannerHost.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::SyncTrees;
using qrxtest::TempDir;

// Gives records from the report's pool, holding the scanner back while 63
// wait, as a preview scan's manager does; after `limit` records it gives
// none, standing for a manager that no longer takes actions.
class TestHost : public KEL_SyncScannerHost {
 public:
  TestHost(KEL_SyncReport* report, KEL_SyncActionQueue* queue, KEL_QuorConfigUser* user)
      : m_report(report), m_queue(queue), m_log(user) {}
  tagKEL_SYNC_ACTION* GetAction(uint32_t ms) override {
    if (m_limit >= 0 && m_given.load() >= m_limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return nullptr;
    }
    while (m_queue->GetCount() >= 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++m_given;
    return m_report->NewAction();
  }
  KEL_ProcessLog* GetProcessLog() override { return &m_log; }
  void SetLimit(int limit) { m_limit = limit; }
  int Given() const { return m_given.load(); }
  KEL_ProcessLog* Log() { return &m_log; }

 private:
  KEL_SyncReport* m_report;
  KEL_SyncActionQueue* m_queue;
  KEL_ProcessLog m_log;
  int m_limit = -1;
  std::atomic<int> m_given{0};
};

struct Action {
  uint32_t type;
  std::string source;  // "S/..." or "D/..." or "-"
  std::string dest;
  std::string name;
  int gz;
  int link;
  std::string Text() const {
    return std::to_string(type) + "|" + source + "|" + dest + "|" + name + "|gz" +
           std::to_string(gz) + "|l" + std::to_string(link);
  }
};

struct ScanResult {
  std::vector<Action> actions;  // in order; the end marker included
  uint32_t status = 0;
  int aborted = 0;
  uint32_t lastError = 0;
  uint32_t totalFiles = 0;
  uint64_t totalSpace = 0;
  std::vector<std::string> log;  // "name: description"
  int selectedAll = 1;
};

std::vector<std::string> Texts(const std::vector<Action>& actions) {
  std::vector<std::string> texts;
  for (const Action& a : actions) texts.push_back(a.Text());
  return texts;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class SyncScannerTest : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }
  void TearDown() override { KEL_FaultDisarmAll(); }

  // An operation on the fixture: the excluded folders of each side and a
  // rule that refuses names ending in ".skip".
  void Configure(KEL_SyncOperation* op, const SyncTrees& trees, uint32_t mode) {
    op->SetSourceDirectory(trees.source.c_str());
    op->SetDestDirectory(trees.dest.c_str());
    op->SetSyncMode(mode);
    op->GetExcludeDirs()->AddField((trees.source + "/excl_src").c_str(), "");
    op->GetExcludeDirs()->AddField((trees.dest + "/excl_dst").c_str(), "");
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(op->GetSearchRules()->AddRule(&factory_, "NAME", &rule), 1);
    static_cast<KEL_SearchRuleName*>(rule)->SetOperator(KEL_RULE_OP_NS);
    static_cast<KEL_SearchRuleName*>(rule)->SetValue(".skip");
    ASSERT_EQ(op->GetSearchRules()->Init(&product_, &user_, nullptr), 1);
  }

  std::string Relative(const std::string& path, const SyncTrees& trees) {
    for (const auto& [root, mark] : {std::pair{trees.source, "S"}, std::pair{trees.dest, "D"}}) {
      if (path == root) return mark;
      if (path.compare(0, root.size() + 1, root + "/") == 0)
        return std::string(mark) + path.substr(root.size());
    }
    return "?" + path;
  }

  // Runs a scan to its end (or until `stopAfter` records were taken, then
  // stops it) and collects what it pushed.
  // `roots`: the roots held for the scan (else it opens its own).
  ScanResult Scan(const KEL_SyncOperation& op, const SyncTrees& trees, int stopAfter = -1,
                  const KEL_SyncRoots* roots = nullptr) {
    KEL_SyncReport report(&product_, &user_);
    KEL_SyncActionQueue queue;
    KEL_Event pause(1, 1);
    TestHost host(&report, &queue, &user_);
    host.SetLimit(stopAfter);
    KEL_SyncScanner scanner(&host, &op, &user_, &queue, &pause, &report);
    if (roots) scanner.SetRoots(roots);
    ScanResult result;
    // The open-file limit is lowered for the run alone: everything around it
    // (and the sanitizers' checks, which open descriptors of their own) runs
    // with the usual one.
    struct rlimit usual {};
    if (runDescriptorLimit_) {
      EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
      struct rlimit tight = usual;
      tight.rlim_cur = runDescriptorLimit_;
      EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    EXPECT_EQ(scanner.Start(), 1);
    std::vector<tagKEL_SYNC_ACTION*> taken;
    for (;;) {
      tagKEL_SYNC_ACTION* action = queue.Pop(20);
      if (action) {
        taken.push_back(action);
        if (action->type == KEL_SYNC_CANCEL) break;
        continue;
      }
      if (scanner.GetStatus() != 11 && queue.GetCount() == 0) break;
      if (stopAfter >= 0 && host.Given() >= stopAfter) break;
    }
    if (runDescriptorLimit_) {
      EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
    }
    EXPECT_EQ(scanner.Stop(), 1);
    while (tagKEL_SYNC_ACTION* action = queue.Pop(0)) taken.push_back(action);
    for (const tagKEL_SYNC_ACTION* a : taken) {
      std::string source = "-", dest = "-";
      if (a->sourceId >= 0) {
        EXPECT_EQ(report.GetPath(static_cast<uint32_t>(a->sourceId), &source), 1);
        source = Relative(source, trees);
      }
      if (a->destId >= 0) {
        EXPECT_EQ(report.GetPath(static_cast<uint32_t>(a->destId), &dest), 1);
        dest = Relative(dest, trees);
      }
      result.actions.push_back({a->type, source, dest, a->name ? a->name : "", a->gz, a->link});
      if (a->selected != 1) result.selectedAll = 0;
    }
    result.aborted = scanner.IsAborted();
    result.lastError = scanner.GetLastError();
    result.totalFiles = report.GetTotalFiles();
    result.totalSpace = report.GetTotalSpace();
    for (const KEL_ProcessOp& entry : host.Log()->CopyOperationList())
      result.log.push_back(std::string(entry.GetName()) + ": " + entry.GetDescription());
    return result;
  }

  // When set, the open-file limit of Scan's run (not of its set-up).
  rlim_t runDescriptorLimit_ = 0;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_SearchRuleFactory factory_{&user_};
  TempDir dir_;
};

bool Deletes(uint32_t mode) {
  return mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 6;
}

// The decision table on the fixture, in no particular order.
std::vector<Action> Expected(uint32_t mode, bool gzForm) {
  const int gz = mode >= 5 && mode <= 7;
  const std::string suffix = gzForm ? ".gz" : "";
  std::vector<Action> e;
  auto add = [&](uint32_t type, const char* s, const char* d, std::string name, int g = 0,
                 int link = 0) { e.push_back({type, s, d, std::move(name), g, link}); };
  add(1, "S", "D", "missing.txt", gz);
  add(1, "S", "D", "src_newer.txt", gz);
  if (mode == 0 || mode == 5) add(1, "S", "D", "dst_newer.txt", gz);
  if (mode == 3 || mode == 4) add(2, "S", "D", "dst_newer.txt");
  add(1, "S", "D", "month.txt", gz);  // a day newer, though a month end lies between
  add(1, "S", "D", "case.txt", gz);
  add(1, "S", "D", "already.tgz");    // compressed already: its own name
  add(1, "S", "D", "link.txt", 0, 1);
  add(1, "S", "D", "dirlink", 0, 1);  // a folder link not followed goes as a link
  add(4, "S/sonly_dir", "D/sonly_dir", "");
  add(1, "S/sonly_dir", "D/sonly_dir", "a.txt", gz);
  add(4, "S/sonly_dir/inner", "D/sonly_dir/inner", "");
  add(1, "S/sonly_dir/inner", "D/sonly_dir/inner", "b.txt", gz);
  add(1, "S/sonly_dir/inner", "D/sonly_dir/inner", "c.dat", gz);
  add(1, "S/both_dir", "D/both_dir", "new.txt", gz);
  for (const std::string& name : {"CASE.TXT" + suffix, "donly.txt" + suffix}) {
    if (Deletes(mode)) add(6, "S", "D", name);
    if (mode == 4) add(2, "S", "D", name);
  }
  if (Deletes(mode)) {
    // The rule holds inside a removed tree too: z.skip stays, and with it
    // its folder.
    add(6, "-", "D/donly_dir", "f1.txt");
    add(6, "-", "D/donly_dir/sub", "f2.txt");
    add(8, "-", "D/donly_dir/sub", "");
  }
  if (mode == 4) {
    add(4, "D/donly_dir", "S/donly_dir", "");
    add(1, "D/donly_dir", "S/donly_dir", "f1.txt");
    add(4, "D/donly_dir/sub", "S/donly_dir/sub", "");
    add(1, "D/donly_dir/sub", "S/donly_dir/sub", "f2.txt");
  }
  add(0, "-", "-", "");
  return e;
}

bool Under(const std::string& path, const std::string& dir) {
  return path == dir || path.compare(0, dir.size() + 1, dir + "/") == 0;
}

// The order rules: the end marker last; a new folder's type 4 before
// everything in it; a removed folder's type 8 after everything below it;
// the root's destination-only entries after everything its source walk
// found.
void CheckOrder(const std::vector<Action>& a) {
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back().type, 0u);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) {
      if (i == j) continue;
      if (a[i].type == 4 && Under(a[j].source, a[i].source)) {
        EXPECT_LT(i, j) << a[i].Text() << " before " << a[j].Text();
      }
      if (a[i].type == 8 && Under(a[j].dest, a[i].dest)) {
        EXPECT_GT(i, j) << a[i].Text() << " after " << a[j].Text();
      }
    }
  }
  auto destWalk = [](const Action& x) {
    return x.source.find("donly_dir") != std::string::npos ||
           x.dest.find("donly_dir") != std::string::npos ||
           (x.dest == "D" && (x.name.rfind("CASE.TXT", 0) == 0 || x.name.rfind("donly", 0) == 0));
  };
  size_t lastSource = 0, firstDest = a.size();
  for (size_t i = 0; i + 1 < a.size(); ++i) {
    if (destWalk(a[i]))
      firstDest = std::min(firstDest, i);
    else
      lastSource = i;
  }
  EXPECT_LT(lastSource, firstDest);
}

}  // namespace

TEST(SyncTime, WholeSecondsAcrossAMonthEnd) {
  tagKEL_FILE_DATE jan{}, feb{};
  jan.modified = {2026, 1, 31, 12, 0, 0};
  feb.modified = {2026, 2, 1, 12, 0, 0};
  EXPECT_EQ(KEL_SyncManager::CalcModificationTime(&feb) -
                KEL_SyncManager::CalcModificationTime(&jan),
            86400);
  feb.modified = {2026, 1, 31, 12, 0, 3};
  EXPECT_EQ(KEL_SyncManager::CalcModificationTime(&feb) -
                KEL_SyncManager::CalcModificationTime(&jan),
            3);
}

TEST_F(SyncScannerTest, DecisionTableOfEveryMode) {
  for (bool gzForm : {false, true}) {
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), gzForm);
    for (uint32_t mode = gzForm ? 5 : 0; mode <= (gzForm ? 7u : 4u); ++mode) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      KEL_SyncOperation op(&user_);
      Configure(&op, trees, mode);
      const ScanResult result = Scan(op, trees);
      EXPECT_EQ(Sorted(Texts(result.actions)), Sorted(Texts(Expected(mode, gzForm))));
      CheckOrder(result.actions);
      EXPECT_EQ(result.aborted, 0);
      EXPECT_EQ(result.selectedAll, 1);
      EXPECT_TRUE(result.log.empty());
      // Every file examined is counted, but not a file the rule refuses:
      // 14 source files (the folder link among them), 2 destination-only
      // files and, where the folder is removed, the 2 files it gives up.
      if (mode == 0 || mode == 2) {
        EXPECT_EQ(result.totalFiles, mode == 0 ? 18u : 16u);
      }
    }
  }
}

TEST_F(SyncScannerTest, TheMaskFiltersBothWalksAndRemovedAndNewFolders) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, 0);
  op.SetFileFilter("*.TXT");  // ASCII case does not matter to a mask
  std::vector<std::string> expected;
  for (const Action& a : Expected(0, false)) {
    // A new folder's files pass the mask as those of shared folders do.
    if (a.name != "already.tgz" && a.name != "dirlink" && a.name != "c.dat")
      expected.push_back(a.Text());
  }
  EXPECT_EQ(Sorted(Texts(Scan(op, trees).actions)), Sorted(expected));
}

TEST_F(SyncScannerTest, OtherModeValuesOnlyCopyMissingFilesAndNewFolders) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, 9);
  std::vector<std::string> expected;
  for (const Action& a : Expected(2, false)) {
    if (a.name != "src_newer.txt" && a.name != "month.txt") expected.push_back(a.Text());
  }
  EXPECT_EQ(Sorted(Texts(Scan(op, trees).actions)), Sorted(expected));
}

TEST_F(SyncScannerTest, RecursiveOffComparesOnlyTheRootsAndAMissingDestinationRootStops) {
  TempDir root;
  SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, 0);
  op.SetRecursive(0);
  std::vector<std::string> expected;
  for (const Action& a : Expected(0, false)) {
    const bool rootLevel = (a.source == "S" || a.source == "-") && (a.dest == "D" || a.dest == "-");
    if (rootLevel && a.type != 8) expected.push_back(a.Text());
  }
  const ScanResult existing = Scan(op, trees);
  EXPECT_EQ(Sorted(Texts(existing.actions)), Sorted(expected));
  CheckOrder(existing.actions);

  // A missing destination root ends the scan before any decision: a run
  // never builds a tree in a place that is not there.
  trees.dest = root.path() + "/new_dest";
  op.SetDestDirectory(trees.dest.c_str());
  const ScanResult created = Scan(op, trees);
  EXPECT_TRUE(created.actions.empty());
  EXPECT_EQ(created.aborted, 1);
  EXPECT_EQ(created.lastError, 113u);
  ASSERT_EQ(created.log.size(), 1u);
  EXPECT_NE(created.log[0].find("Cannot Parse Directory (File Not Found)"), std::string::npos);
}

TEST_F(SyncScannerTest, WalkErrorsFollowTheErrorTable) {
  struct Case {
    const char* what;
    KEL_FaultKind kind;
    int err;
    int abortOption;
    bool sviRoot;
    const char* logged;  // description, or none
    bool ends;           // end marker pushed
  };
  const Case cases[] = {
      {"refused listing", KEL_FAULT_DIRREAD, EACCES, 1, false,
       "Cannot Parse Directory (Access Denied)", true},
      {"refused under System Volume Information", KEL_FAULT_DIRREAD, EACCES, 1, true, nullptr,
       true},
      {"vanished folder", KEL_FAULT_OPEN, ENOENT, 1, false, nullptr, true},
      {"refused open", KEL_FAULT_OPEN, EACCES, 0, false, "Cannot Parse Directory (Access Denied)",
       true},
      {"device error, going on", KEL_FAULT_STAT, EIO, 0, false, "Cannot Parse Directory", true},
      {"device error, aborting", KEL_FAULT_STAT, EIO, 1, false, "Cannot Parse Directory", false},
      {"read error, aborting", KEL_FAULT_DIRREAD, EIO, 1, false, "Cannot Parse Directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
    std::string source = trees.source;
    if (c.sviRoot) {
      source = root.path() + "/System Volume Information";
      ASSERT_EQ(::rename(trees.source.c_str(), source.c_str()), 0);
    }
    ASSERT_EQ(user_.SetAdvancedOption("Abort Operation on Critical Errors", c.abortOption), 1);
    KEL_SyncOperation op(&user_);
    op.SetSourceDirectory(source.c_str());
    op.SetDestDirectory(trees.dest.c_str());
    // Every call of the kind fails, so the first walk of the source root
    // does.
    KEL_FaultArm(c.kind, 1, c.err, 0);
    const ScanResult result = Scan(op, SyncTrees{source, trees.dest});
    KEL_FaultDisarmAll();
    const bool ended = !result.actions.empty() && result.actions.back().type == 0;
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(result.aborted, c.ends ? 0 : 1);
    // Nothing of the destination is touched after a failed source walk.
    for (const Action& a : result.actions) EXPECT_NE(a.type, 6u) << a.Text();
    if (c.logged) {
      ASSERT_EQ(result.log.size(), 1u);
      EXPECT_NE(result.log[0].find(c.logged), std::string::npos) << result.log[0];
      EXPECT_EQ(result.log[0].rfind(source, 0), 0u) << result.log[0];
    } else {
      EXPECT_TRUE(result.log.empty());
    }
    if (c.err == EIO) {
      EXPECT_EQ(result.lastError, 118u);
    }
  }
}

TEST_F(SyncScannerTest, TooDeepATreeStopsTheScanWithAShortenedLogEntry) {
  TempDir root;
  const std::string source = root.path() + "/source";
  std::string deep = source + "/new";
  for (int i = 0; i < 260; ++i) deep += "/d";
  qrxtest::WriteFileAt(deep + "/f.txt", "deep", 0);
  KEL_SyncOperation op(&user_);
  op.SetSourceDirectory(source.c_str());
  op.SetDestDirectory((root.path() + "/dest").c_str());
  ::mkdir((root.path() + "/dest").c_str(), 0755);
  const ScanResult result = Scan(op, SyncTrees{source, root.path() + "/dest"});
  EXPECT_EQ(result.aborted, 1);
  EXPECT_EQ(result.lastError, 135u);
  ASSERT_FALSE(result.actions.empty());
  EXPECT_NE(result.actions.back().type, 0u);
  ASSERT_EQ(result.log.size(), 1u);
  const std::string name = result.log[0].substr(0, result.log[0].find(": Cannot"));
  EXPECT_LE(name.size(), 246u);
  EXPECT_NE(result.log[0].find("Too Many Nested Folders"), std::string::npos) << result.log[0];
}

TEST_F(SyncScannerTest, AStopDuringTheScanEndsWithoutAnEndMarker) {
  TempDir root;
  const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), false);
  KEL_SyncOperation op(&user_);
  Configure(&op, trees, 0);
  const ScanResult result = Scan(op, trees, 3);
  EXPECT_EQ(result.actions.size(), 3u);
  for (const Action& a : result.actions) EXPECT_NE(a.type, 0u);
  EXPECT_EQ(result.aborted, 1);
}

TEST_F(SyncScannerTest, IdenticalTreesMakeNoActionAndCountLikeFind) {
  TempDir root;
  const std::string s = root.path() + "/source", d = root.path() + "/dest";
  const int64_t t = qrxtest::LocalEpoch(2025, 6, 1, 8, 30, 0);
  for (int i = 0; i < 3000; ++i) {
    const std::string rel = "/d" + std::to_string(i % 37) + "/e" + std::to_string(i % 5) + "/f" +
                            std::to_string(i) + (i % 3 ? ".txt" : ".bin");
    const std::string content(static_cast<size_t>(i % 251), 'x');
    qrxtest::WriteFileAt(s + rel, content, t + i);
    qrxtest::WriteFileAt(d + rel, content, t + i);
  }
  KEL_SyncOperation op(&user_);
  op.SetSourceDirectory(s.c_str());
  op.SetDestDirectory(d.c_str());
  const ScanResult result = Scan(op, SyncTrees{s, d});
  ASSERT_EQ(result.actions.size(), 1u);
  EXPECT_EQ(result.actions[0].type, 0u);

  uint64_t files = 0, space = 0;
  FILE* find = ::popen(("find '" + s + "' -type f -printf '%s\\n'").c_str(), "r");
  ASSERT_NE(find, nullptr);
  unsigned long long size = 0;
  while (std::fscanf(find, "%llu", &size) == 1) {
    ++files;
    space += size;
  }
  ::pclose(find);
  EXPECT_EQ(files, 3000u);
  EXPECT_EQ(result.totalFiles, files);
  EXPECT_EQ(result.totalSpace, space);
}

// Many walking threads hand on exactly what one walk decides, in the same
// order: a tree with shared, new and removed folders several levels deep,
// files to copy both ways and files to delete, in a deleting and a two-way
// mode, and in a streamed run (records pushed in batches).
TEST_F(SyncScannerTest, ManyWalkersHandOnTheOrderOfOneWalk) {
  TempDir root;
  const std::string s = root.path() + "/source", d = root.path() + "/dest";
  const int64_t t = qrxtest::LocalEpoch(2025, 6, 1, 8, 30, 0);
  for (int i = 0; i < 1200; ++i) {
    const std::string folder = "/a" + std::to_string(i % 6) + "/b" + std::to_string(i % 4) + "/c" +
                               std::to_string(i % 3);
    const std::string rel = folder + "/f" + std::to_string(i) + ".txt";
    const std::string content(static_cast<size_t>(i % 97), 's');
    switch (i % 5) {
      case 0:  // the same on both sides
        qrxtest::WriteFileAt(s + rel, content, t + i);
        qrxtest::WriteFileAt(d + rel, content, t + i);
        break;
      case 1:  // newer on the source
        qrxtest::WriteFileAt(s + rel, content, t + i + 60);
        qrxtest::WriteFileAt(d + rel, content + "d", t + i);
        break;
      case 2:  // newer on the destination
        qrxtest::WriteFileAt(s + rel, content, t + i);
        qrxtest::WriteFileAt(d + rel, content + "d", t + i + 60);
        break;
      case 3:  // only on the source, in folders only the source has
        qrxtest::WriteFileAt(s + "/new" + rel, content, t + i);
        break;
      default:  // only on the destination, in folders only it has
        qrxtest::WriteFileAt(d + "/gone" + rel, content, t + i);
        qrxtest::WriteFileAt(d + rel + ".old", content, t + i);
        break;
    }
  }
  for (uint32_t mode : {0u, 4u}) {
    for (uint32_t process : {0u, 2u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", process mode " + std::to_string(process));
      std::vector<std::string> runs[2];
      const uint32_t walkers[2] = {1, 8};
      for (int w = 0; w < 2; ++w) {
        KEL_SyncOperation op(&user_);
        op.SetSourceDirectory(s.c_str());
        op.SetDestDirectory(d.c_str());
        op.SetSyncMode(mode);
        op.SetProcessMode(process);
        op.GetProcessOptions()->SetStreamCount(walkers[w]);
        const ScanResult result = Scan(op, SyncTrees{s, d});
        EXPECT_EQ(result.aborted, 0);
        CheckOrder(result.actions);
        runs[w] = Texts(result.actions);
      }
      EXPECT_GT(runs[0].size(), 1000u);
      EXPECT_EQ(runs[1], runs[0]);
    }
  }
}

// A run that cannot hold its roots for the walk (the process has no
// descriptor left) ends failed, with the reason logged: it never reads as a
// walk that found both sides empty.
TEST_F(SyncScannerTest, RootsThatCannotBeHeldForTheWalkEndTheRunFailed) {
  TempDir root;
  const std::string s = root.path() + "/source", d = root.path() + "/dest";
  qrxtest::WriteFileAt(s + "/a.txt", "new", qrxtest::LocalEpoch(2025, 6, 1, 8, 30, 0));
  ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
  KEL_SyncRoots roots;
  uint32_t code = 0;
  std::string failed;
  ASSERT_EQ(roots.Open(s.c_str(), d.c_str(), &code, &failed), 1) << failed;
  KEL_SyncOperation op(&user_);
  op.SetSourceDirectory(s.c_str());
  op.SetDestDirectory(d.c_str());
  op.SetSyncMode(0);
  op.SetProcessMode(2);
  // Every descriptor number below the limit is taken: no new one opens.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  // First a run whose opens are refused as if no descriptor were left, with
  // descriptors to spare: it logs them. It also lets the undefined-behaviour
  // sanitizer meet the types of a run that fails, while it still can: its
  // check of a type not seen before needs descriptors of its own.
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EMFILE, 0);
  const ScanResult injected = Scan(op, SyncTrees{s, d}, -1, &roots);
  KEL_FaultDisarmAll();
  EXPECT_FALSE(injected.log.empty()) << "the refused opens went unlogged";
  runDescriptorLimit_ = static_cast<rlim_t>(lowest);
  const ScanResult result = Scan(op, SyncTrees{s, d}, -1, &roots);
  EXPECT_EQ(result.aborted, 1) << "the run read as complete with nothing to do";
  EXPECT_NE(result.lastError, 0xFFFFFFFFu);
  EXPECT_FALSE(result.log.empty());
}
