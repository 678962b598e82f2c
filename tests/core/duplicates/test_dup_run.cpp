// The duplicate finder run on real trees: which files are read and how
// often, which sets come out, the counters, the limits on sets, worker and
// digest choices, stops, read and pool failures, and a saved command run
// through the task manager with its automatic report and task state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SavedCommandRun.h"
#include "tests/support/TestEnv.h"

namespace test_dup_run {

// Every content open of the process, by path.
struct OpenLog {
  std::mutex mutex;
  std::map<std::string, int> opens;
  // Called (under the lock) with each path and its count, just before the
  // open: a test swaps names there.
  std::function<void(const std::string&, int)> onOpen;
  static void Hook(void* context, const char* path) {
    auto* self = static_cast<OpenLog*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    const int count = ++self->opens[path ? path : ""];
    if (self->onOpen) self->onOpen(path ? path : "", count);
  }
  int Count(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = opens.find(path);
    return it == opens.end() ? 0 : it->second;
  }
};
OpenLog g_opens;

// Bytes this process has read so far.
uint64_t ReadBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

std::string Bytes(size_t size, char fill, size_t from = 0, char mark = 0) {
  std::string text(size, fill);
  if (mark) text[from] = mark;
  return text;
}

bool WaitUntil(const std::function<bool()>& done, uint32_t ms = 60000) {
  return qrxtest::PollUntil(done, ms);
}

// The sets as sorted lists of full names, the list sorted too.
std::vector<std::vector<std::string>> Sets(KEL_DupReport* report) {
  std::vector<std::vector<std::string>> out;
  for (const auto& set : report->GetSetList()) {
    std::vector<std::string> names;
    for (const auto& f : set->GetFileList()) {
      names.push_back(std::string(report->GetPathHash()->GetPath(f->GetPathId())) + "/" +
                      f->GetName());
    }
    std::sort(names.begin(), names.end());
    out.push_back(names);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class DupRun : public ::testing::Test {
 protected:
  void SetUp() override { KEL_SetFileOpenHook(&OpenLog::Hook, &g_opens); }
  void TearDown() override {
    KEL_FaultDisarmAll();
    std::lock_guard<std::mutex> lock(g_opens.mutex);
    g_opens.onOpen = nullptr;
  }

  // Runs on `dirs` with the parameters to the end (or to `stopAfter`
  // files, then a stop). Returns the final process status.
  uint32_t Run(const std::vector<std::string>& dirs, KEL_ConfigObj* params = nullptr,
               const std::function<void(KEL_DupManager&)>& before = {}, uint32_t stopAfter = 0) {
    engine = std::make_unique<KEL_DupManager>(nullptr, &user);
    KEL_List<uint32_t> inputs;
    for (const auto& d : dirs) inputs.AddItem(KEL_INPUT_DIRECTORY, d.c_str());
    EXPECT_EQ(engine->Init(params, &op, &inputs, nullptr), 1);
    if (before) before(*engine);
    EXPECT_EQ(engine->StartProcess(), 1);
    if (stopAfter) {
      WaitUntil([&] {
        return engine->GetTotalFiles() >= stopAfter ||
               engine->GetProcessStatus() != KEL_STATE_RUNNING;
      });
      engine->StopProcess(1);
      return engine->GetProcessStatus();
    }
    EXPECT_TRUE(qrxtest::WaitForEnd(engine, 60000));
    engine->StopProcess(0);
    return engine->GetProcessStatus();
  }

  qrxtest::TempDir dir;
  KEL_QuorUserData user{nullptr};
  KEL_DupOperation op{&user};
  std::unique_ptr<KEL_DupManager> engine;
};

TEST_F(DupRun, GroupsBySizeQuickCheckAndDigestReadingOnlyWhatItMust) {
  const std::string root = dir / "t";
  struct File {
    std::string name;
    std::string content;
    int opens;  // content opens the run may make
  } files[] = {
      // Unique sizes: never opened.
      {"unique/a", Bytes(5000, 'a'), 0},
      {"unique/b", Bytes(6000, 'b'), 0},
      // Same size, different within the quick-check length: one read each.
      {"quick/x", Bytes(3000, 'q', 10, 'X'), 1},
      {"quick/y", Bytes(3000, 'q', 10, 'Y'), 1},
      // Different only beyond it: both compared byte for byte, no set.
      {"deep/p", Bytes(4000, 'd', 3000, 'X'), 2},
      {"deep/q", Bytes(4000, 'd', 3000, 'Y'), 2},
      // Three identical files: one set.
      {"three/1", Bytes(2500, 't'), 2},
      {"three/2", Bytes(2500, 't'), 2},
      {"three/3", Bytes(2500, 't'), 2},
      // First KiB all zero (sum 0): an ordinary value.
      {"zero/z1", Bytes(1024, '\0') + Bytes(7168, 'z'), 2},
      {"zero/z2", Bytes(1024, '\0') + Bytes(7168, 'z'), 2},
      // Small files too: the quick check, then the byte comparison.
      {"small/s1", Bytes(100, 's'), 2},
      {"small/s2", Bytes(100, 's'), 2},
      // Empty files: counted, never read, never in a set.
      {"empty/e1", "", 0},
      {"empty/e2", "", 0},
  };
  for (const File& f : files) dir.WriteFile("t/" + f.name, f.content);
  ASSERT_EQ(symlink((root + "/three/1").c_str(), (root + "/three/link").c_str()), 0);

  EXPECT_EQ(Run({root}), KEL_STATE_COMPLETED);
  for (const File& f : files) EXPECT_EQ(g_opens.Count(root + "/" + f.name), f.opens) << f.name;
  EXPECT_EQ(g_opens.Count(root + "/three/link"), 0);

  const std::vector<std::vector<std::string>> expected = {
      {root + "/small/s1", root + "/small/s2"},
      {root + "/three/1", root + "/three/2", root + "/three/3"},
      {root + "/zero/z1", root + "/zero/z2"},
  };
  KEL_DupReport* report = engine->GetDupReport();
  EXPECT_EQ(Sets(report), expected);
  EXPECT_EQ(engine->GetTotalFiles(), 16u);
  EXPECT_EQ(engine->GetDupSets(), 3u);
  EXPECT_EQ(engine->GetDupFiles(), 4u);
  EXPECT_EQ(engine->GetWastedSpace(), 2u * 2500 + 8192 + 100);
  EXPECT_EQ(engine->GetErrorFiles(), 0u);
  EXPECT_EQ(engine->GetSubmitted(), engine->GetCompleted());
  // Sets in wasted-space order; the report's path table holds only the
  // folders of kept sets, numbered in set order.
  ASSERT_EQ(report->GetSetList().size(), 3u);
  EXPECT_EQ(report->GetSetList()[0]->GetWastedSpace(), 8192u);
  EXPECT_EQ(report->GetSetList()[1]->GetWastedSpace(), 5000u);
  EXPECT_EQ(std::string(report->GetSetList()[0]->GetSignature()).size(), 64u);
  EXPECT_EQ(report->GetPathHash()->GetPathCount(), 3u);
  EXPECT_STREQ(report->GetPathHash()->GetPath(0), (root + "/zero").c_str());
  EXPECT_EQ(report->GetTotalFiles(), 16u);
  EXPECT_STREQ(engine->GetStatusString().c_str(), "Operation Successfully Completed");
}

// The byte comparison reads only the files the walk listed, from where it
// listed them: a file changed after its quick check, or a folder moved out
// of the tree and replaced by a link, is not compared and makes no set, its
// bytes never counting (the twin outside holds the same bytes, so reading
// it would make a set). Each case with the walk's folders held and with
// none held (each folder then pinned from the input).
TEST_F(DupRun, TheCompareReadsOnlyTheListedFileInTheListedFolder) {
  struct Case {
    const char* name;
    // Swaps, given the tree and the outside folder, at the compare's open.
    std::function<void(const std::string&, const std::string&)> swap;
  };
  const std::string content = Bytes(9000, 'w');
  const std::vector<Case> cases = {
      {"folder moved out, a link in its place",
       [](const std::string& root, const std::string& out) {
         ASSERT_EQ(::rename((root + "/up/d").c_str(), (out + "/d").c_str()), 0);
         ASSERT_EQ(::symlink((out + "/d").c_str(), (root + "/up/d").c_str()), 0);
       }},
      {"a folder above moved out, a link in its place",
       [](const std::string& root, const std::string& out) {
         ASSERT_EQ(::rename((root + "/up").c_str(), (out + "/up").c_str()), 0);
         ASSERT_EQ(::symlink((out + "/up").c_str(), (root + "/up").c_str()), 0);
       }},
      {"file replaced by another with the same bytes",
       [&content](const std::string& root, const std::string&) {
         const std::string path = root + "/up/d/x";
         ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
         std::ofstream(path, std::ios::binary) << content;
       }},
      {"file rewritten in place with the same bytes",
       [&content](const std::string& root, const std::string&) {
         KEL_Sleep(20);
         std::ofstream(root + "/up/d/x", std::ios::binary | std::ios::trunc) << content;
       }},
      {"file replaced by a link to an outside twin",
       [&content](const std::string& root, const std::string& out) {
         std::ofstream(out + "/twin", std::ios::binary) << content;
         ASSERT_EQ(::unlink((root + "/up/d/x").c_str()), 0);
         ASSERT_EQ(::symlink((out + "/twin").c_str(), (root + "/up/d/x").c_str()), 0);
       }},
  };
  int round = 0;
  for (const int64_t limit : {int64_t{-1}, int64_t{0}}) {
    KEL_HeldFolder::SetLimit(limit);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (limit ? ", folders held" : ", none held"));
      const std::string base = dir / ("swap" + std::to_string(round++));
      const std::string root = base + "/t", out = base + "/out";
      dir.WriteFile("swap" + std::to_string(round - 1) + "/t/up/d/x", content);
      dir.WriteFile("swap" + std::to_string(round - 1) + "/t/e/y", content);
      dir.WriteFile("swap" + std::to_string(round - 1) + "/out/keep", "");
      const std::string watched = root + "/up/d/x";
      {
        std::lock_guard<std::mutex> lock(g_opens.mutex);
        // The quick check opens it first; the comparison next.
        g_opens.onOpen = [&](const std::string& path, int count) {
          if (path == watched && count == 2) c.swap(root, out);
        };
      }
      EXPECT_EQ(Run({root}), KEL_STATE_COMPLETED_ERRORS);
      EXPECT_TRUE(Sets(engine->GetDupReport()).empty());
      EXPECT_EQ(engine->GetDupSets(), 0u);
      EXPECT_EQ(engine->GetErrorFiles(), 1u);
      EXPECT_EQ(g_opens.Count(root + "/e/y"), 2);
      std::lock_guard<std::mutex> lock(g_opens.mutex);
      g_opens.onOpen = nullptr;
    }
  }
  KEL_HeldFolder::SetLimit(-1);
  // Unswapped, both ways of reaching a folder find the set.
  for (const int64_t limit : {int64_t{-1}, int64_t{0}}) {
    KEL_HeldFolder::SetLimit(limit);
    const std::string root = dir / ("plain" + std::to_string(limit));
    dir.WriteFile("plain" + std::to_string(limit) + "/up/d/x", content);
    dir.WriteFile("plain" + std::to_string(limit) + "/e/y", content);
    EXPECT_EQ(Run({root}), KEL_STATE_COMPLETED);
    EXPECT_EQ(Sets(engine->GetDupReport()),
              (std::vector<std::vector<std::string>>{{root + "/e/y", root + "/up/d/x"}}));
  }
  KEL_HeldFolder::SetLimit(-1);
}

TEST_F(DupRun, AFileReachedTwiceIsNeverItsOwnDuplicate) {
  const std::string root = dir / "n";
  dir.WriteFile("n/sub/a", Bytes(2000, 'a'));
  dir.WriteFile("n/sub/b", Bytes(2000, 'a'));
  dir.WriteFile("n/h1", Bytes(3000, 'h'));
  ASSERT_EQ(link((root + "/h1").c_str(), (root + "/h2").c_str()), 0);
  // One folder given as two nested inputs, and a hard link pair.
  EXPECT_EQ(Run({root, root + "/sub"}), KEL_STATE_COMPLETED);
  EXPECT_EQ(Sets(engine->GetDupReport()),
            (std::vector<std::vector<std::string>>{{root + "/sub/a", root + "/sub/b"}}));
  EXPECT_EQ(engine->GetDupFiles(), 1u);
  EXPECT_EQ(engine->GetWastedSpace(), 2000u);
  EXPECT_EQ(engine->GetTotalFiles(), 3u);  // the hard link counts once
}

TEST_F(DupRun, TheOperationsExcludedFoldersAreNotSearched) {
  const std::string root = dir / "x";
  dir.WriteFile("x/keep/a", Bytes(2000, 'a'));
  dir.WriteFile("x/keep/b", Bytes(2000, 'a'));
  dir.WriteFile("x/private/c", Bytes(2000, 'a'));
  // Excluded folders are kept by name, as the profile and imports keep them.
  ASSERT_EQ(op.GetExcludeDirs()->AddField((root + "/private").c_str(), "", 1), 1);
  EXPECT_EQ(Run({root}), KEL_STATE_COMPLETED);
  EXPECT_EQ(Sets(engine->GetDupReport()),
            (std::vector<std::vector<std::string>>{{root + "/keep/a", root + "/keep/b"}}));
  EXPECT_EQ(engine->GetTotalFiles(), 2u);
}

TEST_F(DupRun, AnUnreadableFileIsLoggedAndEndsWithErrors) {
  const std::string root = dir / "u";
  dir.WriteFile("u/a", Bytes(500, 'r'));
  dir.WriteFile("u/b", Bytes(500, 'r'));
  EXPECT_EQ(Run({root}, nullptr, [](KEL_DupManager&) { KEL_FaultArm(KEL_FAULT_READ, 1, EIO); }),
            KEL_STATE_COMPLETED_ERRORS);
  EXPECT_EQ(engine->GetErrorFiles(), 1u);
  EXPECT_EQ(engine->GetDupSets(), 0u);
  EXPECT_TRUE(engine->GetDupReport()->GetSetList().empty());
  KEL_ProcessLog* log = engine->GetProcessLog();
  ASSERT_EQ(log->GetErrorCount(), 1u);
  EXPECT_STREQ(engine->GetStatusString().c_str(), "Operation Completed With Errors");
}

TEST_F(DupRun, MaxDupSetAndMinimumWastedSpaceKeepTheLargestSets) {
  const std::string root = dir / "m";
  for (int size : {1100, 1200, 1300, 1400}) {
    for (int copy = 0; copy < 2; ++copy)
      dir.WriteFile("m/" + std::to_string(size) + "_" + std::to_string(copy), Bytes(size, 'm'));
  }
  struct Case {
    const char* maxSets;
    const char* minWasted;
    std::vector<uint64_t> kept;
  } cases[] = {
      {"2", nullptr, {1400, 1300}},
      {"0", nullptr, {1400}},  // 0 acts as 1
      {nullptr, "1250", {1400, 1300}},
      {nullptr, "1401", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.maxSets ? c.maxSets : "-") + "/" + (c.minWasted ? c.minWasted : "-"));
    KEL_ConfigObj params("Params");
    if (c.maxSets) params.AddField("max_dup_set", c.maxSets);
    if (c.minWasted) params.AddField("min_wasted_space", c.minWasted);
    ASSERT_EQ(Run({root}, &params), KEL_STATE_COMPLETED);
    std::vector<uint64_t> kept;
    for (const auto& set : engine->GetDupReport()->GetSetList()) kept.push_back(set->GetWastedSpace());
    EXPECT_EQ(kept, c.kept);
    // The counters count every digest group, kept or not.
    EXPECT_EQ(engine->GetDupSets(), 4u);
    EXPECT_EQ(engine->GetWastedSpace(), 1100u + 1200 + 1300 + 1400);
  }
}

TEST_F(DupRun, DigestsAndWorkerCountsGiveTheSameSets) {
  const std::string root = dir / "w";
  // 120 files: pairs, triples and loners over a few sizes, small and large.
  for (int i = 0; i < 120; ++i) {
    const int group = i / 3;
    const size_t size = (group % 4 == 0 ? 600 : 70000) + (group % 7) * 13;
    std::string content = Bytes(size, static_cast<char>('a' + group % 20));
    if (i % 5 == 4) content[size - 1] = 'Z';  // breaks some groups late
    dir.WriteFile("w/d" + std::to_string(i % 6) + "/f" + std::to_string(i), content);
  }
  std::vector<std::vector<std::string>> first;
  struct Case {
    const char* type;
    const char* workers;
    uint32_t scanning;  // the parallel walk shares the input's folders
  } cases[] = {{"SHA256", "1", 0}, {"SHA1", "1", 0}, {"MD5", "1", 0}, {"SHA256", "8", 0},
               {"MD5", "8", 0},    {"SHA256", "8", 1}, {"MD5", "1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " x" + c.workers + " scanning mode " +
                 std::to_string(c.scanning));
    op.SetScanningMode(c.scanning);
    KEL_ConfigObj params("Params");
    params.AddField("signature_type", c.type);
    params.AddField("workers", c.workers);
    ASSERT_EQ(Run({root}, &params), KEL_STATE_COMPLETED);
    auto sets = Sets(engine->GetDupReport());
    ASSERT_FALSE(sets.empty());
    if (first.empty()) first = sets;
    EXPECT_EQ(sets, first);
    EXPECT_EQ(engine->GetSubmitted(), engine->GetCompleted());
  }
}

// Every file given the same quick-check sum and digest, as a collision
// would: only files equal byte for byte share a set.
TEST_F(DupRun, ADigestCollisionNeverMakesASet) {
  const std::string root = dir / "c";
  dir.WriteFile("c/a", Bytes(5000, 'a'));
  dir.WriteFile("c/copy of a", Bytes(5000, 'a'));
  dir.WriteFile("c/b", Bytes(5000, 'b'));
  dir.WriteFile("c/lone/x", Bytes(300, 'x'));
  dir.WriteFile("c/lone/y", Bytes(300, 'y'));
  KEL_DupManager::SetDigestHook([](KEL_FileTask* task) {
    task->SetCrc(7);
    const unsigned char zeros[64] = {};
    if (task->GetSigLength()) task->SetSignature(zeros, task->GetSigLength());
  });
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(workers);
    KEL_ConfigObj params("Params");
    params.AddField("workers", workers);
    EXPECT_EQ(Run({root}, &params), KEL_STATE_COMPLETED);
    EXPECT_EQ(Sets(engine->GetDupReport()),
              (std::vector<std::vector<std::string>>{{root + "/a", root + "/copy of a"}}));
    EXPECT_EQ(engine->GetDupSets(), 1u);
    EXPECT_EQ(engine->GetDupFiles(), 1u);
    EXPECT_EQ(engine->GetWastedSpace(), 5000u);
    EXPECT_EQ(engine->GetDupReport()->GetWastedSpace(), 5000u);
  }
  KEL_DupManager::SetDigestHook(nullptr);
}

// The byte comparison reads a group's files side by side and splits it
// where blocks differ, deep inside large files too; each set is signed
// with the digest of its own content, also when two sets parted late.
TEST_F(DupRun, GroupsSplitWhereTheirBytesDifferAndEachSetCarriesItsOwnDigest) {
  const std::string root = dir / "g";
  const size_t size = 3 * 1024 * 1024 + 17;
  std::string a = Bytes(size, 'g');
  std::string b = a, c = a;
  b[1536 * 1024] = 'B';  // parts from a in the second block
  c[size - 1] = 'C';     // in the last byte
  for (int i = 0; i < 3; ++i) {
    dir.WriteFile("g/a" + std::to_string(i), a);
    dir.WriteFile("g/b" + std::to_string(i), b);
  }
  dir.WriteFile("g/c0", c);
  std::string sa(2 * KEL_SHA256_LENGTH + 1, '\0'), sb = sa;
  unsigned char digest[KEL_DIGEST_MAX_LENGTH];
  ASSERT_EQ(KEL_Digest::Calc(KEL_DIGEST_SHA256, a.data(), a.size(), digest), 1);
  KEL_Digest::ToHex(digest, KEL_SHA256_LENGTH, sa.data(), sa.size());
  ASSERT_EQ(KEL_Digest::Calc(KEL_DIGEST_SHA256, b.data(), b.size(), digest), 1);
  KEL_Digest::ToHex(digest, KEL_SHA256_LENGTH, sb.data(), sb.size());
  sa.resize(2 * KEL_SHA256_LENGTH);
  sb.resize(2 * KEL_SHA256_LENGTH);
  for (const char* workers : {"1", "8"}) {
    SCOPED_TRACE(workers);
    KEL_ConfigObj params("Params");
    params.AddField("workers", workers);
    const uint64_t before = ReadBytes();
    ASSERT_EQ(Run({root}, &params), KEL_STATE_COMPLETED);
    const uint64_t read = ReadBytes() - before;
    EXPECT_EQ(Sets(engine->GetDupReport()),
              (std::vector<std::vector<std::string>>{{root + "/a0", root + "/a1", root + "/a2"},
                                                     {root + "/b0", root + "/b1", root + "/b2"}}));
    std::set<std::string> signatures;
    for (const auto& set : engine->GetDupReport()->GetSetList())
      signatures.insert(set->GetSignature());
    EXPECT_EQ(signatures, (std::set<std::string>{sa, sb}));
    EXPECT_EQ(engine->GetDupSets(), 2u);
    EXPECT_EQ(engine->GetWastedSpace(), 4u * size);
    // Each file once (and its quick-check block), never a second full pass;
    // a little room for the process's other reads.
    EXPECT_LE(read, 7u * (size + 1024) + 65536);
    EXPECT_GE(read, 6u * size);
  }
}

// Successful runs make no error-level report, whatever the worker count
// (the end-of-run check once counted the workers' stop tasks as work left).
TEST_F(DupRun, SuccessfulRunsReportNoError) {
  const std::string root = dir / "e";
  for (int i = 0; i < 60; ++i)
    dir.WriteFile("e/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                  Bytes(static_cast<size_t>(200 + (i % 9) * 50), static_cast<char>('a' + i % 3)));
  for (int round = 0; round < 10; ++round) {
    for (const char* workers : {"1", "8"}) {
      SCOPED_TRACE(std::string(workers) + " workers, round " + std::to_string(round));
      KEL_ConfigObj params("Params");
      params.AddField("workers", workers);
      qrxtest::ReportCapture capture;
      EXPECT_EQ(Run({root}, &params), KEL_STATE_COMPLETED);
      EXPECT_FALSE(engine->GetDupReport()->GetSetList().empty());
      for (const qrxtest::CapturedReport& r : capture.reports())
        EXPECT_LT(r.level, KEL_LEVEL_ERROR) << r.text;
    }
  }
}

TEST_F(DupRun, SettingsFromParametersAndPerformanceModes) {
  const std::string root = dir / "s";
  dir.WriteFile("s/a", "x");
  for (const char* workers : {"0", "65"}) {
    KEL_ConfigObj params("Params");
    params.AddField("workers", workers);
    engine = std::make_unique<KEL_DupManager>(nullptr, &user);
    KEL_List<uint32_t> inputs;
    inputs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    ASSERT_EQ(engine->Init(&params, &op, &inputs, nullptr), 1);
    EXPECT_EQ(engine->GetWorkerCount(), 1u) << workers;
  }
  qrxtest::ReportCapture reports;
  {
    KEL_ConfigObj params("Params");
    params.AddField("signature_type", "sha1");
    engine = std::make_unique<KEL_DupManager>(nullptr, &user);
    KEL_List<uint32_t> inputs;
    inputs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine->Init(&params, &op, &inputs, nullptr), 0);
    EXPECT_TRUE(reports.Has("Invalid signature type - sha1"));
  }
  EXPECT_EQ(engine->SetSignatureType(2u), 1);
  EXPECT_EQ(engine->SetSignatureType(7u), 0);
  EXPECT_EQ(engine->GetSignatureType(), 2u);
  EXPECT_TRUE(reports.Has("Invalid signature type - 7"));

  struct Mode {
    uint32_t mode;
    uint32_t file, block;
  } modes[] = {{0, 0, 0}, {1, 5, 1}, {2, 50, 20}, {3, 7, 9}};
  for (const Mode& m : modes) {
    ASSERT_EQ(engine->SetPerformanceMode(m.mode, 7, 9), 1);
    uint32_t file = 99, block = 99;
    EXPECT_EQ(engine->GetPerformanceMode(&file, &block), m.mode);
    EXPECT_EQ(file, m.file);
    EXPECT_EQ(block, m.block);
    EXPECT_EQ(engine->GetFileScanner()->GetFileDelay(), m.file);
  }
  EXPECT_EQ(engine->SetPerformanceMode(4, 0, 0), 0);
  EXPECT_TRUE(reports.Has("KEL_DupManager::SetPerformanceMode: invalid performance mode - 4"));
}

TEST_F(DupRun, AStopEndsCanceledWithAConsistentReport) {
  const std::string root = dir / "c";
  for (int i = 0; i < 60; ++i) dir.WriteFile("c/f" + std::to_string(i), Bytes(2000 + i % 10, 'c'));
  // Slowed down (a file delay per file), so the stop lands mid-run.
  const uint32_t status = Run(
      {root}, nullptr, [](KEL_DupManager& e) { e.SetPerformanceMode(2, 0, 0); }, 5);
  EXPECT_EQ(status, KEL_STATE_CANCELED);
  EXPECT_STREQ(engine->GetStatusString().c_str(), "Operation Canceled");
  KEL_DupReport* report = engine->GetDupReport();
  EXPECT_LE(report->GetSetList().size(), engine->GetDupSets());
  for (const auto& set : report->GetSetList()) {
    EXPECT_GE(set->GetFileCount(), 2u);
    EXPECT_EQ(set->GetWastedSpace(), (set->GetFileCount() - 1) * set->GetFileSize());
    EXPECT_NE(set->GetOriginalFile(), nullptr);
  }
  EXPECT_EQ(report->GetTotalFiles(), engine->GetTotalFiles());
  EXPECT_LT(engine->GetTotalFiles(), 60u);
}

TEST_F(DupRun, APoolFailureFailsTheRun) {
  const std::string root = dir / "p";
  // Enough file records to need more than the pool's first page.
  for (int i = 0; i < 400; ++i)
    dir.WriteFile("p/a_rather_long_file_name_to_fill_pool_pages_" + std::to_string(i),
                  Bytes(100 + i % 50, 'p'));
  qrxtest::ReportCapture reports;
  engine = std::make_unique<KEL_DupManager>(nullptr, &user);
  KEL_List<uint32_t> inputs;
  inputs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
  ASSERT_EQ(engine->Init(nullptr, &op, &inputs, nullptr), 1);
  engine->SetPerformanceMode(1, 0, 0);  // a file delay: the run is still young below
  ASSERT_EQ(engine->StartProcess(), 1);
  // Armed once every thread is made (threads count as allocations too).
  ASSERT_TRUE(WaitUntil([&] { return engine->GetTotalFiles() >= 1; }));
  KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 0);
  ASSERT_TRUE(qrxtest::WaitForEnd(engine, 60000));
  engine->StopProcess(0);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_FAILED);
  KEL_FaultDisarmAll();
  EXPECT_STREQ(engine->GetStatusString().c_str(), "Operation Failed");
  EXPECT_TRUE(reports.HasSubstring("Cannot create")) << testing::PrintToString(reports.texts());
}

TEST(DupCommand, ASavedCommandRunsSavesItsReportAndItsStateLoadsBack) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  qrxtest::TempDir dir;
  const std::string root = dir / "in";
  dir.WriteFile("in/a", Bytes(3000, 'k'));
  dir.WriteFile("in/b", Bytes(3000, 'k'));
  dir.WriteFile("in/c", Bytes(10, 'z'));
  KEL_QuorUserData user{nullptr};
  ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0700), 0);
  user.SetDataDirectory((dir.path() + "/data").c_str());
  user.SetTasksDirectory((dir.path() + "/tasks").c_str());
  ASSERT_EQ(mkdir((dir.path() + "/tasks").c_str(), 0700), 0);
  user.SetMaxTaskCount(10);

  KEL_DupCommandOperation settings(&user);
  KEL_DupOperation* op = settings.GetOperation();
  op->SetSaveReport(1);
  op->SetReportType(1);
  const std::string reportFile = dir / "dups.txt";
  op->SetReportFile(reportFile.c_str());
  auto command = std::make_unique<KEL_Command>(&user);
  command->SetName("Find dups");
  command->SetType(4);
  command->SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  command->SetInputs(std::vector<std::string>{root}, std::vector<std::string>{});
  ASSERT_EQ(settings.Serialize(command->GetData()), 1);
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(user.GetCommandList()->AddCommand(command.get(), &info), 1);

  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  ASSERT_EQ(manager->Init(1), 1);
  KEL_TaskRef task = qrxtest::RunSavedCommand(manager.get(), "Find dups", 60000);
  ASSERT_TRUE(task);
  ASSERT_TRUE(qrxtest::TaskEnded(task));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(task->GetTaskType(), KEL_TASK_DUPLICATES);
  EXPECT_EQ(task->GetResultCount(), 1u);
  const std::string text = qrxtest::ReadFile(reportFile);
  EXPECT_NE(text.find("1 Duplicate File Sets:"), std::string::npos) << text;
  EXPECT_NE(text.find(root + "/a"), std::string::npos);

  // The task was not shown, so its state was saved: the native report
  // file, which loads back into an engine.
  const std::string state = task->BuildTaskFileName(user.GetTasksDirectory());
  KEL_DupManager loaded(nullptr, &user);
  ASSERT_EQ(loaded.LoadState(state.c_str()), 1);
  EXPECT_EQ(Sets(loaded.GetDupReport()),
            (std::vector<std::vector<std::string>>{{root + "/a", root + "/b"}}));
  EXPECT_EQ(loaded.LoadState((dir / "missing.qzr").c_str()), 0);
  manager.reset();
}

}  // namespace
