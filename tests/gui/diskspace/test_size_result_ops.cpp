// The disk-space window's tree operations over a real size report: removing
// moved or deleted items keeps every total (full and filtered, each folder,
// each folder's item in its parent, the report) equal to sums recomputed
// from the tree; the selected rows' paths; the program-file question.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"
#include "gui/diskspace/KEL_SizeResultOps.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace test_size_result_ops {

// Feeds one file into the report through a task filled by hand; the folders on the way come from
// the path. The report's own totals are not relied on here, so callers that need them copy them
// from the tree. A failed ASSERT only leaves this function, not the test.
void Add(KEL_SizeReport* report, const std::string& dir, const std::string& name, uint64_t size) {
  KEL_FileTask task;
  tagKEL_QUOR_DIR_INFO info{};
  std::snprintf(info.path, sizeof info.path, "/");
  info.attributes = 0x10;
  task.SetDirInfo(&info);
  task.SetFileName(name.c_str());
  task.SetDirName(dir.c_str());
  task.SetSize(size);
  task.SetUserName("ann");
  ASSERT_EQ(report->AddFile(nullptr, &task), 1) << name;
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A missing path is
// reported with its name, and null may come back.
KEL_SizeTree* Dir(KEL_SizeReport* report, const char* path) {
  KEL_SizeTree* node = nullptr;
  EXPECT_EQ(report->GetDirectory(path, &node), 1) << path;
  return node;
}

struct Sums {
  uint32_t files = 0;
  uint64_t space = 0;
  uint32_t filterFiles = 0;
  uint64_t filterSpace = 0;
};

// Recomputes every folder's totals from its items and checks the stored
// ones; the filtered totals only below `filtered` (where the filter ran).
Sums ExpectSound(const KEL_SizeTree* node, bool filtered) {
  Sums own;
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    if (item->subtree) {
      // The sums handed up are built from the items, never from stored totals, so a wrong total in
      // a subfolder is reported there and does not spoil the check of its parents.
      const Sums sub = ExpectSound(item->subtree, filtered);
      // The item for a folder in its parent's list carries a size of its own, a second copy that a
      // removal has to correct as well.
      EXPECT_EQ(item->size, sub.space) << item->name;
      own.files += sub.files;
      own.space += sub.space;
      own.filterFiles += sub.filterFiles;
      own.filterSpace += sub.filterSpace;
    } else {
      own.files += 1;
      own.space += item->size;
      if (item->filterMark) {
        own.filterFiles += 1;
        own.filterSpace += item->size;
      }
    }
  }
  EXPECT_EQ(node->GetTotalFiles(), own.files) << node->FullName();
  EXPECT_EQ(node->GetTotalSpace(), own.space) << node->FullName();
  if (filtered) {
    EXPECT_EQ(node->GetFilterFiles(), own.filterFiles) << node->FullName();
    EXPECT_EQ(node->GetFilterSpace(), own.filterSpace) << node->FullName();
  }
  return own;
}

// /data/a holds "gone" (10 files, 5 MB, two levels), "keep" and x.txt;
// /data/b and /other stay. The filter (files over 1000 bytes: the ten, k2
// and x.txt) ran on /data.
class SizeRemoval : public ::testing::Test {
 protected:
  // The tree has 16 files: ten in "gone", k1, k2, x.txt, y.txt, z and o. Twelve of them exceed
  // 1000 bytes: the ten, k2 with 3000 and x.txt with 7000.
  void SetUp() override {
    for (int i = 0; i < 10; ++i)
      Add(&report, i < 6 ? "/data/a/gone" : "/data/a/gone/deep", "f" + std::to_string(i), 524288);
    Add(&report, "/data/a/keep", "k1", 100);
    Add(&report, "/data/a/keep", "k2", 3000);
    Add(&report, "/data/a", "x.txt", 7000);
    Add(&report, "/data/a", "y.txt", 7);
    Add(&report, "/data/b", "z", 11);
    Add(&report, "/other", "o", 13);
    report.SetTotalFiles(report.GetSizeTree()->GetTotalFiles());
    report.SetTotalSpace(report.GetSizeTree()->GetTotalSpace());
    KEL_SearchRuleFactory factory;
    KEL_SearchRuleList rules;
    ASSERT_EQ(ruletest::ImportText("<rules><size op='GT'>Bytes(1000)</size></rules>", &rules, &factory), 1);
    ASSERT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
    // Declared after the rules it is given, so it is destroyed before them.
    KEL_SizeFilter filter(nullptr, nullptr, nullptr);
    ASSERT_EQ(filter.SetFilter(&report, Dir(&report, "/data"), &rules), 1);
    ASSERT_EQ(filter.Wait(60000), 1);
    filter.StopProcess();
    // Makes sure the filter has really marked its files; with nothing marked, the checks on
    // filtered totals would prove little.
    ASSERT_EQ(Dir(&report, "/data")->GetFilterFiles(), 12u);
  }

  // Two walks are needed because the filter ran on /data only: that part is checked with its
  // filtered totals, the whole tree without them.
  void ExpectAllSound() {
    ExpectSound(Dir(&report, "/data"), true);
    const Sums all = ExpectSound(report.GetSizeTree(), false);
    EXPECT_EQ(report.GetTotalFiles(), all.files);
    EXPECT_EQ(report.GetTotalSpace(), all.space);
    // Above the filtered folder nothing wrapped below 0.
    EXPECT_LE(Dir(&report, "/")->GetFilterFiles(), 12u);
    // The totals are unsigned, so taking off more than a folder had counted would give a huge
    // number instead of a negative one. Filtered space above total space reveals that.
    EXPECT_LE(report.GetSizeTree()->GetFilterSpace(), report.GetSizeTree()->GetTotalSpace());
  }

  KEL_SizeReport report{nullptr, nullptr};
};

TEST_F(SizeRemoval, FolderAndFileGoWithEveryTotalCorrected) {
  KEL_SizeTree* a = Dir(&report, "/data/a");
  const uint32_t files = a->GetTotalFiles();
  const uint64_t space = a->GetTotalSpace();
  const uint32_t reportFiles = report.GetTotalFiles();
  KEL_SizeRemovedTotals removed;
  EXPECT_EQ(KEL_SizeRemoveItems(&report, a, {"gone", "x.txt"}, &removed), 1);
  EXPECT_EQ(removed.files, 11u);
  EXPECT_EQ(removed.space, 5242880u + 7000u);
  // Both removed items pass the filter completely, so the filtered numbers equal the full ones: 10
  // + 1 files and 5242880 + 7000 bytes. Of the 12 marked files only k2 is left.
  EXPECT_EQ(removed.filterFiles, 11u);
  EXPECT_EQ(removed.filterSpace, 5242880u + 7000u);
  EXPECT_EQ(a->GetTotalFiles(), files - 11);
  EXPECT_EQ(a->GetTotalSpace(), space - 5242880 - 7000);
  EXPECT_EQ(a->GetFilterFiles(), 1u);  // k2
  EXPECT_EQ(report.GetTotalFiles(), reportFiles - 11);
  tagKEL_SIZE_LIST_ITEM* item = nullptr;
  EXPECT_EQ(a->GetItem("gone", &item), 0);
  KEL_SizeTree* gone = nullptr;
  report.GetDirectory("/data/a/gone", &gone);
  // The lookup may leave the pointer as it was, so it starts as null; what matters is that no node
  // comes back for the removed path.
  EXPECT_EQ(gone, nullptr);
  ExpectAllSound();
}

TEST_F(SizeRemoval, MissingNameStopsTheWalkWithTotalsStillRight) {
  KEL_SizeTree* a = Dir(&report, "/data/a");
  KEL_SizeRemovedTotals removed;
  // The names are handled in order. y.txt goes, "no such" ends the walk with 0, and "keep" is
  // never reached. The totals cover what was removed until then: one file of 7 bytes, too small
  // for the filter.
  EXPECT_EQ(KEL_SizeRemoveItems(&report, a, {"y.txt", "no such", "keep"}, &removed), 0);
  EXPECT_EQ(removed.files, 1u);
  EXPECT_EQ(removed.space, 7u);
  EXPECT_EQ(removed.filterFiles, 0u);
  tagKEL_SIZE_LIST_ITEM* item = nullptr;
  EXPECT_EQ(a->GetItem("keep", &item), 1);
  ExpectAllSound();
  // Nothing named, nothing changes; no folder, nothing done.
  EXPECT_EQ(KEL_SizeRemoveItems(&report, a, {}, &removed), 1);
  // Was 1 after the call above, so the totals are set anew by each call and not added up.
  EXPECT_EQ(removed.files, 0u);
  EXPECT_EQ(KEL_SizeRemoveItems(&report, nullptr, {"keep"}, &removed), 0);
  ExpectAllSound();
}

TEST_F(SizeRemoval, RemovalAtTheTopAndBelowTheFilterLevel) {
  // A folder below the filtered one: the filter totals of its ancestors
  // up to the filtered folder follow.
  EXPECT_EQ(KEL_SizeRemoveItems(&report, Dir(&report, "/data/a/gone"), {"deep", "f0"}, nullptr), 1);
  ExpectAllSound();
  // "deep" holds the four files f6 to f9, and f0 is the fifth; all passed the filter, which leaves
  // 12 - 5 = 7.
  EXPECT_EQ(Dir(&report, "/data")->GetFilterFiles(), 12u - 5u);
  // A folder of the first level, above the filter.
  EXPECT_EQ(KEL_SizeRemoveItems(&report, Dir(&report, "/"), {"other"}, nullptr), 1);
  ExpectAllSound();
  // 16 files at the start, less the five from "gone" and the one in /other.
  EXPECT_EQ(report.GetTotalFiles(), 10u);
}

// The join must not double the slash below "/" nor put anything before the root's own item, whose
// name already is "/".
TEST(SizeItemPaths, RootNameAloneElseOneSlashJoin) {
  KEL_SizeReport report(nullptr, nullptr);
  Add(&report, "/data/a b", "f", 1);
  std::string path;
  const struct {
    const char* folder;  // "" = the root
    const char* name;
    const char* path;
  } cases[] = {
      {"", "/", "/"},
      {"/", "data", "/data"},
      {"/data", "a b", "/data/a b"},
      {"/data/a b", "f", "/data/a b/f"},
  };
  for (const auto& c : cases) {
    const KEL_SizeTree* folder = *c.folder ? Dir(&report, c.folder) : report.GetSizeTree();
    EXPECT_EQ(KEL_SizeItemPath(folder, c.name, &path), 1) << c.name;
    EXPECT_EQ(path, c.path);
  }
  // An empty name is refused and the output is cleared; it still held "/data/a b/f" from the last
  // case.
  EXPECT_EQ(KEL_SizeItemPath(report.GetSizeTree(), "", &path), 0);
  EXPECT_TRUE(path.empty());
}

// A name decides by its last extension in any letter case, even when the file does not exist.
// Otherwise the execute bits count, but not for a folder, which normally has them too. "exe" has
// no dot and "a.exe.txt" ends in another extension, so neither is a program.
TEST(SizeProgramFiles, NamesAndExecuteBits) {
  const qrxtest::TempDir dir;
  const std::string script = dir.WriteFile("run.sh", "#!/bin/sh\n");
  ASSERT_EQ(::chmod(script.c_str(), 0744), 0);
  const std::string text = dir.WriteFile("notes.txt", "x");
  const std::string setup = dir.WriteFile("SETUP.EXE", "MZ");
  const struct {
    std::string path;
    const char* name;
    int program;
  } cases[] = {
      {setup, "SETUP.EXE", 1},
      {dir / "absent.Com", "absent.Com", 1},
      {dir / "a.bat", "a.bat", 1},
      {dir / "tool.desktop", "tool.desktop", 1},
      {script, "run.sh", 1},
      {text, "notes.txt", 0},
      {dir.path(), "folder", 0},
      {dir / "exe", "exe", 0},
      {dir / "a.exe.txt", "a.exe.txt", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KEL_SizeIsProgramFile(c.path.c_str(), c.name), c.program) << c.name;
}

}  // namespace
