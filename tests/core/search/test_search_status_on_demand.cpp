// A search by name alone lets the walk hand files on without their status
// and reads it only for what it reports and counts. These tests run the same
// search with and without a rule that needs every file's status (a size
// rule every file passes) on a tree with the walk's hard cases, and expect
// the same report: results with their sizes, times and owners, totals,
// skipped folders and end state.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/search/KEL_SearchEngine.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

namespace test_search_status_on_demand {

using qrxtest::PathList;
using qrxtest::RunToEnd;

// What one run reported.
struct Outcome {
  // full path -> (size, modified date-time, owner)
  std::map<std::string, std::tuple<uint64_t, std::string, std::string>> results;
  uint32_t totalFiles = 0;
  uint64_t totalSpace = 0;
  uint32_t skippedDirs = 0;
  uint32_t status = 0;
  std::string statusText;
};

std::string DateText(const tagKEL_DATE_TIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Runs a search for `pattern` over `root` (excluding `exclude`), with a
// size rule that every file passes when `everyStatus` is set.
Outcome Search(KEL_QuorConfigUser* user, const std::string& root, const std::string& exclude,
               const char* pattern, bool everyStatus) {
  Outcome out;
  KEL_SearchOperation op(user);
  op.SetFileNamePattern(pattern);
  op.SetMaxResult(100000);
  if (everyStatus) {
    KEL_SearchRuleFactory factory(user);
    KEL_SearchRule* rule = nullptr;
    EXPECT_EQ(op.GetSearchRules()->AddRule(&factory, "SIZE", &rule), 1);
    auto* size = static_cast<KEL_SearchRuleSize*>(rule);
    size->SetOperator(KEL_RULE_OP_GE);
    size->SetSize1(0);
  }
  KEL_ConfigObj params("Params");
  params.AddField("exclude_dir", exclude);
  KEL_List<uint32_t> dirs, files;
  PathList(&dirs, {root}, KEL_INPUT_DIRECTORY);
  KEL_SearchEngine engine(nullptr, user);
  EXPECT_EQ(engine.Init(&op, &params, &dirs, &files), 1);
  EXPECT_EQ(engine.StartProcess(), 1);
  EXPECT_TRUE(RunToEnd(&engine));
  KEL_SearchReport* report = engine.GetSearchReport();
  for (uint32_t i = 0; i < report->GetResultCount(); ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!report->GetResult(i, &r)) continue;
    out.results[std::string(report->GetPathHash()->GetPath(r.dirId)) + "/" + r.name] = {
        r.size, DateText(r.modified), r.owner ? r.owner : "(none)"};
  }
  out.totalFiles = engine.GetTotalFiles();
  out.totalSpace = engine.GetTotalSpace();
  out.skippedDirs = report->GetSkippedDirs();
  out.status = engine.GetProcessStatus();
  out.statusText = engine.GetStatusString();
  return out;
}

class SearchStatusOnDemand : public ::testing::Test {
 protected:
  // The walk's hard cases: files of different sizes and owners, a hard
  // link, a link to a file, a dangling link, a link to a folder, a FIFO,
  // an excluded folder and a bind mount below the input.
  void SetUp() override {
    root = dir / "top";
    dir.WriteFile("top/a77.txt", "12345");
    dir.WriteFile("top/b.txt", "1");
    dir.WriteFile("top/sub/c77.dat", std::string(3000, 'c'));
    dir.WriteFile("top/sub/d.dat", "dd");
    dir.WriteFile("top/sub/deep/e77.log", std::string(70, 'e'));
    dir.WriteFile("top/skip/x77.txt", "excluded");
    dir.WriteFile("top/mnt/.keep", "");
    other.WriteFile("m77.txt", "on the mount");
    ASSERT_EQ(::chown((root + "/b.txt").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::link((root + "/a77.txt").c_str(), (root + "/sub/h77.txt").c_str()), 0);
    ASSERT_EQ(::symlink("a77.txt", (root + "/s77.txt").c_str()), 0);
    ASSERT_EQ(::symlink("gone", (root + "/dangling77").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (root + "/dl77").c_str()), 0);
    ASSERT_EQ(::mkfifo((root + "/f77.fifo").c_str(), 0644), 0);
    mount = std::make_unique<qrxtest::BindMount>(other.path(), root + "/mnt");
  }

  KEL_QuorConfigUser user{nullptr};
  qrxtest::TempDir dir;
  qrxtest::TempDir other;
  std::string root;
  std::unique_ptr<qrxtest::BindMount> mount;
};

TEST_F(SearchStatusOnDemand, ANameSearchReportsWhatAFullStatusSearchReports) {
  if (!mount->ok()) GTEST_SKIP() << "bind mount refused: errno " << mount->err();
  for (const char* pattern : {"77", "*.TXT", ""}) {
    SCOPED_TRACE(pattern);
    const Outcome byName = Search(&user, root, root + "/skip", pattern, false);
    const Outcome full = Search(&user, root, root + "/skip", pattern, true);
    EXPECT_EQ(byName.results, full.results);
    EXPECT_EQ(byName.totalFiles, full.totalFiles);
    EXPECT_EQ(byName.totalSpace, full.totalSpace);
    EXPECT_EQ(byName.skippedDirs, full.skippedDirs);
    EXPECT_EQ(byName.status, full.status);
    EXPECT_EQ(byName.statusText, full.statusText);
  }
  // And what both report is the tree: sizes and owners read for each file,
  // the hard link under both names, nothing from the excluded folder, the
  // mount point, the FIFO or through the folder link.
  const Outcome all = Search(&user, root, root + "/skip", "", false);
  ASSERT_EQ(all.results.count(root + "/a77.txt"), 1u);
  EXPECT_EQ(std::get<0>(all.results.at(root + "/a77.txt")), 5u);
  EXPECT_EQ(std::get<0>(all.results.at(root + "/sub/h77.txt")), 5u);
  EXPECT_EQ(std::get<0>(all.results.at(root + "/sub/c77.dat")), 3000u);
  char owner[256] = "";
  KEL_GetUserNameOfId(4321, owner, sizeof owner);
  EXPECT_EQ(std::get<2>(all.results.at(root + "/b.txt")), owner);
  for (const char* left : {"/skip/x77.txt", "/mnt/m77.txt", "/f77.fifo", "/dl77/c77.dat"})
    EXPECT_EQ(all.results.count(root + left), 0u) << left;
  uint64_t space = 0;
  for (const auto& [path, record] : all.results) space += std::get<0>(record);
  EXPECT_EQ(all.totalFiles, all.results.size());
  EXPECT_EQ(all.totalSpace, space);
}

// As a user who may not read a folder, or may list but not search one
// (read without execute), both searches leave the folder out, count it as
// skipped and end with errors: a folder whose names cannot be looked up
// gives no files with a status no one can read.
TEST_F(SearchStatusOnDemand, FoldersAUserCannotReadOrSearchAreSkippedTheSameWay) {
  dir.WriteFile("top/closed/in77.txt", "closed");
  dir.WriteFile("top/listonly/in77.txt", "list only");
  // The tests' own root lets others pass for the length of the test.
  const std::string testRoot = dir.path().substr(0, dir.path().rfind('/'));
  struct stat rootStat {};
  ASSERT_EQ(::stat(testRoot.c_str(), &rootStat), 0);
  ASSERT_EQ(::chmod(testRoot.c_str(), 0711), 0);
  for (const std::string& open : {dir.path(), root, root + "/sub", root + "/sub/deep",
                                   root + "/skip"})
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(other.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root + "/closed").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((root + "/listonly").c_str(), 0744), 0);
  constexpr uid_t kNobody = 65534;
  Outcome byName, full;
  ASSERT_EQ(::setresuid(-1, kNobody, 0), 0);
  byName = Search(&user, root, root + "/skip", "77", false);
  full = Search(&user, root, root + "/skip", "77", true);
  ASSERT_EQ(::setresuid(-1, 0, 0), 0);
  ::chmod(testRoot.c_str(), rootStat.st_mode & 07777);
  EXPECT_EQ(byName.results, full.results);
  EXPECT_EQ(byName.totalFiles, full.totalFiles);
  EXPECT_EQ(byName.totalSpace, full.totalSpace);
  EXPECT_EQ(byName.skippedDirs, 2u);
  EXPECT_EQ(full.skippedDirs, 2u);
  EXPECT_EQ(byName.status, KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(full.status, KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(byName.results.count(root + "/a77.txt"), 1u);
  EXPECT_EQ(byName.results.count(root + "/listonly/in77.txt"), 0u);
}

}  // namespace test_search_status_on_demand
