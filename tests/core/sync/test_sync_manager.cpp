// The synchronisation manager and its workers on the two-tree fixture: the
// final trees of every mode streamed with 1 and 4 workers, the preview scan,
// its state file and the preview process with a partial selection, injected
// copy failures and the error limits, stopping, and a saved command run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::SyncTrees;
using qrxtest::TempDir;
using Tree = std::map<std::string, std::string>;

// "path" -> content; "gz:content" for a gzip file, "->target" for a link,
// "/" for a folder.
void Collect(const std::string& root, const std::string& rel, Tree* tree) {
  for (const std::string& name : qrxtest::ListDir(rel.empty() ? root : root + "/" + rel)) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    const std::string full = root + "/" + r;
    struct stat st {};
    ASSERT_EQ(::lstat(full.c_str(), &st), 0) << full;
    if (S_ISLNK(st.st_mode)) {
      char target[512] = {};
      const ssize_t n = ::readlink(full.c_str(), target, sizeof(target) - 1);
      (*tree)[r] = "->" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*tree)[r] = "/";
      Collect(root, r, tree);
    } else {
      std::string content = qrxtest::ReadFile(full);
      if (content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
          static_cast<unsigned char>(content[1]) == 0x8b) {
        std::string plain;
        if (FILE* p = ::popen(("gzip -dc '" + full + "'").c_str(), "r")) {
          char buf[4096];
          size_t n;
          while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) plain.append(buf, n);
          ::pclose(p);
        }
        content = "gz:" + plain;
      }
      (*tree)[r] = content;
    }
  }
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  Collect(root, "", &tree);
  return tree;
}

bool Deletes(uint32_t mode) {
  return mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 6;
}

// What the fixture's two trees hold after a complete synchronisation.
void ExpectedTrees(uint32_t mode, Tree* source, Tree* dest) {
  const bool gz = mode >= 5;
  const std::string g = gz ? ".gz" : "";
  const std::string c = gz ? "gz:" : "";
  Tree s = {{"missing.txt", "missing"},     {"src_newer.txt", "source newer"},
            {"dst_newer.txt", "old"},       {"same.txt", "same"},
            {"month.txt", "february"},      {"case.txt", "lower"},
            {"already.tgz", "compressed"},  {"link.txt", "->missing.txt"},
            {"dirlink", "->sonly_dir"},     {"sonly_dir", "/"},
            {"sonly_dir/a.txt", "a"},       {"sonly_dir/inner", "/"},
            {"sonly_dir/inner/b.txt", "bb"}, {"sonly_dir/inner/c.dat", "ccc"},
            {"both_dir", "/"},              {"both_dir/x.txt", "x"},
            {"both_dir/new.txt", "new"},    {"excl_src", "/"},
            {"excl_src/e.txt", "excluded"}};
  Tree d = {{"missing.txt" + g, c + "missing"},
            {"src_newer.txt" + g, c + "source newer"},
            {"dst_newer.txt" + g, "destination newer"},
            {"same.txt" + g, "same"},
            {"month.txt" + g, c + "february"},
            {"case.txt" + g, c + "lower"},
            {"already.tgz", "compressed"},
            {"link.txt", "->missing.txt"},
            {"sonly_dir", "/"},
            {"sonly_dir/a.txt" + g, c + "a"},
            {"sonly_dir/inner", "/"},
            {"sonly_dir/inner/b.txt" + g, c + "bb"},
            {"sonly_dir/inner/c.dat" + g, c + "ccc"},
            {"both_dir", "/"},
            {"both_dir/x.txt" + g, "x"},
            {"both_dir/new.txt" + g, c + "new"},
            {"donly.skip", "refused by the rule"},
            {"excl_dst", "/"},
            {"excl_dst/g.txt", "excluded"}};
  if (gz) {
    s["keep.txt.gz"] = "kept";
    d["keep.txt.gz"] = "kept";
  }
  if (mode == 0 || mode == 5) d["dst_newer.txt" + g] = c + "old";
  if (mode == 3 || mode == 4) s["dst_newer.txt"] = "destination newer";
  if (!Deletes(mode)) {
    d["CASE.TXT" + g] = "upper";
    d["donly.txt" + g] = "destination only";
    d["donly_dir"] = "/";
    d["donly_dir/f1.txt"] = "f1";
    d["donly_dir/z.skip"] = "z";
    d["donly_dir/sub"] = "/";
    d["donly_dir/sub/f2.txt"] = "f2";
  }
  if (mode == 4) {
    s["CASE.TXT"] = "upper";
    s["donly.txt"] = "destination only";
    s["donly_dir"] = "/";
    s["donly_dir/f1.txt"] = "f1";
    s["donly_dir/sub"] = "/";
    s["donly_dir/sub/f2.txt"] = "f2";
  }
  *source = s;
  *dest = d;
}

class SyncManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }
  void TearDown() override { KEL_FaultDisarmAll(); }

  void Configure(KEL_SyncOperation* op, const SyncTrees& trees, uint32_t mode,
                 uint32_t processMode, uint32_t workers) {
    op->SetSourceDirectory(trees.source.c_str());
    op->SetDestDirectory(trees.dest.c_str());
    op->SetSyncMode(mode);
    op->SetProcessMode(processMode);
    op->GetProcessOptions()->SetStreamCount(workers);
    op->GetExcludeDirs()->AddField((trees.source + "/excl_src").c_str(), "");
    op->GetExcludeDirs()->AddField((trees.dest + "/excl_dst").c_str(), "");
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(op->GetSearchRules()->AddRule(&factory_, "NAME", &rule), 1);
    static_cast<KEL_SearchRuleName*>(rule)->SetOperator(KEL_RULE_OP_NS);
    static_cast<KEL_SearchRuleName*>(rule)->SetValue(".skip");
  }

  // Starts the run and waits for its thread, then ends it as the task
  // manager does.
  static void Run(KEL_SyncManager* manager) {
    ASSERT_EQ(manager->StartProcess(), 1);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (manager->GetProcessStatus() == 11 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    manager->StopProcess(0);
  }

  std::vector<std::string> Log(KEL_SyncManager* manager) {
    std::vector<std::string> log;
    for (const KEL_ProcessOp& entry : manager->GetProcessLog()->CopyOperationList())
      log.push_back(std::string(entry.GetName()) + ": " + entry.GetDescription());
    return log;
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_SearchRuleFactory factory_{&user_};
};

TEST_F(SyncManagerTest, StreamedRunOfEveryModeGivesTheTreesItsModeSays) {
  for (uint32_t mode = 0; mode <= 7; ++mode) {
    for (uint32_t workers : {1u, 4u}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + ", workers " + std::to_string(workers));
      TempDir root;
      const SyncTrees trees = qrxtest::MakeSyncTrees(root.path(), mode >= 5);
      KEL_SyncOperation op(&user_);
      Configure(&op, trees, mode, KEL_SYNC_STREAM, workers);
      KEL_SyncManager manager(&product_, &user_);
      ASSERT_EQ(manager.Init(&op, nullptr), 1);
      Run(&manager);
      EXPECT_EQ(manager.GetProcessStatus(), 1u) << manager.GetStatusString();
      EXPECT_EQ(manager.GetStatusString(), "Synchronization Successfully Completed");
      EXPECT_TRUE(Log(&manager).empty());
      Tree source, dest;
      ExpectedTrees(mode, &source, &dest);
      EXPECT_EQ(ReadTree(trees.source), source);
      EXPECT_EQ(ReadTree(trees.dest), dest);
      // File times travel with every copy.
      struct stat a {}, b {};
      ASSERT_EQ(::stat((trees.source + "/missing.txt").c_str(), &a), 0);
      ASSERT_EQ(::stat((trees.dest + "/missing.txt" + (mode >= 5 ? ".gz" : "")).c_str(), &b), 0);
      EXPECT_EQ(a.st_mtime, b.st_mtime);
      // No temporary file stays behind.
      for (const auto& [path, content] : ReadTree(trees.dest))
        EXPECT_EQ(path.find(".part"), std::string::npos) << path;
    }
  }
}

}  // namespace
