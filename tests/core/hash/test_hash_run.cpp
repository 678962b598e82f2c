// The hash run on a real tree: digests against the system's checksum
// tools, failed and empty files, worker counts, stop and start failures,
// the exports and a saved command run through the task manager.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/hash/KEL_HashManager.h"
#include "core/hash/KEL_HashReporter.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/report/KEL_StateSeal.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/BodyEndWatch.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

// What a checksum tool prints for `path` (lower case, as windows and
// exports now show digests).
std::string Printed(const char* tool, const std::string& path) {
  std::string text = qrxtest::ToolSum(tool, path);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

class HashRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("a.txt", "alpha\n");
    dir_.WriteFile("sub/b.bin", std::string(3000000, 'b'));
    dir_.WriteFile("sub/same1", "same");
    dir_.WriteFile("sub/same2", "same");
    dir_.WriteFile("comma, name.txt", "c");
    dir_.WriteFile("empty", "");
  }
  ~HashRunTest() override { KEL_FaultDisarmAll(); }

  // Runs to the end (or a stop after `stopAfterMs`); the final status.
  uint32_t Run(KEL_HashManager* manager, uint32_t type, KEL_ConfigObj* params = nullptr,
               uint32_t streams = 1) {
    KEL_HashOperation op(&user_);
    op.SetSignatureType(type);
    op.GetProcessOptions()->SetStreamCount(streams);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, dir_.path().c_str());
    EXPECT_EQ(manager->Init(&op, params, &dirs, nullptr), 1);
    EXPECT_EQ(manager->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(manager));
    manager->StopProcess(0);
    return manager->GetProcessStatus();
  }

  std::map<std::string, std::string> Listed(KEL_HashManager* manager) {
    return Listed(manager->GetHashReport());
  }
  std::map<std::string, std::string> Listed(KEL_HashReport* report) {
    std::map<std::string, std::string> out;
    for (uint32_t i = 0; i < report->GetSignatureCount(); ++i) {
      tagKEL_HASH_RECORD* record = nullptr;
      EXPECT_EQ(report->GetSignature(i, &record), 1);
      out[report->FullName(record)] = report->DigestText(record);
    }
    return out;
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  qrxtest::TempDir dir_;
};

}  // namespace

TEST_F(HashRunTest, DigestsEqualTheChecksumTools) {
  const char* tools[] = {"sha256sum", "sha1sum", "md5sum"};
  for (uint32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(tools[type]);
    KEL_HashManager manager(&product_, &user_);
    ASSERT_EQ(Run(&manager, type), 1u);
    EXPECT_EQ(manager.GetTotalFiles(), 6u) << "the empty file counts";
    EXPECT_EQ(manager.GetErrorFiles(), 0u);
    const auto listed = Listed(&manager);
    ASSERT_EQ(listed.size(), 5u) << "the empty file is not listed";
    for (const auto& [path, digest] : listed) EXPECT_EQ(digest, Printed(tools[type], path)) << path;
    EXPECT_GE(manager.GetProcessTime(), 1u);
  }
}

TEST_F(HashRunTest, WorkerCountsGiveTheSameList) {
  std::map<std::string, std::string> first;
  struct Case {
    const char* workers;  // parameter, or none
    uint32_t streams;
  };
  const Case cases[] = {{nullptr, 1}, {nullptr, 8}, {nullptr, 0}, {"0", 4}, {"33", 4}, {"32", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.workers ? c.workers : "streams");
    KEL_ConfigObj params("params");
    if (c.workers) params.AddField("workers", static_cast<uint32_t>(std::stoul(c.workers)));
    KEL_HashManager manager(&product_, &user_);
    ASSERT_EQ(Run(&manager, 0, &params, c.streams), 1u);
    const uint32_t expected = c.workers ? (std::stoul(c.workers) == 32 ? 32u : 1u)
                                        : (c.streams == 0 ? 1u : c.streams);
    EXPECT_EQ(manager.GetWorkerCount(), expected);
    if (first.empty()) first = Listed(&manager);
    EXPECT_EQ(Listed(&manager), first);
  }
}

TEST_F(HashRunTest, UnreadableFileIsListedFailedAndLoggedOnce) {
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(Run(&manager, 0), 22u);
  EXPECT_EQ(manager.GetErrorFiles(), 1u);
  const auto log = manager.GetProcessLog()->CopyOperationList();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_STREQ(log[0].GetDescription(), "File Access Error");
  std::string failedPath;
  for (const auto& [path, digest] : Listed(&manager))
    if (digest == "!!! Error Accessing File !!!") {
      EXPECT_TRUE(failedPath.empty()) << "a second failed file: " << path;
      failedPath = path;
    }
  EXPECT_EQ(failedPath, log[0].GetName());
  tagKEL_HASH_RECORD* record = nullptr;
  for (uint32_t i = 0; i < manager.GetSignatureCount(); ++i) {
    ASSERT_EQ(manager.GetHashReport()->GetSignature(i, &record), 1);
    if (manager.GetHashReport()->FullName(record) == failedPath) break;
  }
  EXPECT_EQ(record->status, 0u);
}

// A folder with nothing in it: the run completes with an empty list, a
// process time of at least 1 ms and no rates, and every export of it is
// written (the digest list empty).
TEST_F(HashRunTest, RunOfNoFilesCompletesWithAnEmptyList) {
  qrxtest::TempDir empty;
  std::filesystem::create_directories(empty.path() + "/in/sub");
  KEL_HashOperation op(&user_);
  KEL_List<uint32_t> dirs;
  dirs.AddItem(0, (empty.path() + "/in").c_str());
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(manager.Init(&op, nullptr, &dirs, nullptr), 1);
  ASSERT_EQ(manager.StartProcess(), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&manager));
  manager.StopProcess(0);
  EXPECT_EQ(manager.GetProcessStatus(), 1u);
  EXPECT_EQ(manager.GetTotalFiles(), 0u);
  EXPECT_EQ(manager.GetErrorFiles(), 0u);
  EXPECT_EQ(manager.GetSignatureCount(), 0u);
  EXPECT_EQ(manager.GetProcessLogErrorCount(), 0u);
  EXPECT_GE(manager.GetProcessTime(), 1u);
  EXPECT_EQ(manager.GetMBPerSec(), 0.0);
  EXPECT_EQ(manager.GetFilesPerSec(), 0.0);

  KEL_HashReport* report = manager.GetHashReport();
  for (uint32_t type : {0u, 1u, 2u, 6u}) {
    SCOPED_TRACE(type);
    const std::string path = empty / ("out" + std::to_string(type));
    KEL_HashReporter reporter;
    ASSERT_EQ(reporter.StartExport(report, type, path.c_str()), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
    ASSERT_EQ(reporter.GetProcessStatus(), 1u);
    const std::string text = qrxtest::ReadFile(path);
    if (type == 6) {
      EXPECT_EQ(text, "");
    }
    if (type == 1) {
      EXPECT_NE(text.find("SHA256 Signatures:\n\n"), std::string::npos) << text;
      EXPECT_EQ(text.find(empty.path() + "/"), std::string::npos) << text;
    }
  }
  const std::string state = empty / "state";
  ASSERT_EQ(manager.SaveState(state.c_str()), 1);
  ASSERT_EQ(manager.LoadState(state.c_str()), 1);
  EXPECT_EQ(manager.GetSignatureCount(), 0u);
}

TEST_F(HashRunTest, StartFailureEndsFailedAndStopEndsCanceled) {
  {
    const std::string state = dir_ / "state";
    {
      KEL_HashManager filled(&product_, &user_);
      ASSERT_EQ(Run(&filled, 0), 1u);
      ASSERT_EQ(filled.SaveState(state.c_str()), 1);
    }
    qrxtest::ReportCapture capture;
    KEL_HashOperation op(&user_);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, dir_.path().c_str());
    qrxtest::BodyEndWatch<KEL_HashManager> manager(
        [](KEL_HashManager& m) { return m.GetSignatureCount(); }, &product_, &user_);
    ASSERT_EQ(manager.Init(&op, nullptr, &dirs, nullptr), 1);
    // A list in hand when the run fails.
    ASSERT_EQ(manager.LoadState(state.c_str()), 1);
    ASSERT_GT(manager.GetSignatureCount(), 0u);
    // The manager thread's own start takes the first allocation; the
    // processor's start is the next one.
    KEL_FaultArm(KEL_FAULT_ALLOC, 2, ENOMEM);
    ASSERT_EQ(manager.StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&manager));
    KEL_FaultDisarmAll();
    // Cleared before the status says failed, not behind it.
    EXPECT_EQ(manager.StatusAtEnd(), KEL_STATE_RUNNING);
    EXPECT_EQ(manager.ResultsAtEnd(), 0u);
    manager.StopProcess(0);
    EXPECT_EQ(manager.GetProcessStatus(), 0u);
    EXPECT_EQ(manager.GetSignatureCount(), 0u);
  }
  {
    dir_.WriteFile("big", std::string(64 * 1024 * 1024, 'x'));
    KEL_HashOperation op(&user_);
    op.GetProcessOptions()->SetBlockDelay(50);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, dir_.path().c_str());
    KEL_HashManager manager(&product_, &user_);
    ASSERT_EQ(manager.Init(&op, nullptr, &dirs, nullptr), 1);
    ASSERT_EQ(manager.StartProcess(), 1);
    KEL_Sleep(100);
    manager.StopProcess(1);
    EXPECT_EQ(manager.GetProcessStatus(), 17u);
    EXPECT_EQ(manager.GetProcessLogErrorCount(), 0u) << "an interrupted file is not logged";
  }
}

TEST_F(HashRunTest, ExportsOfTheList) {
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(Run(&manager, 0), 1u);
  KEL_HashReport* report = manager.GetHashReport();
  tagKEL_HASH_RECORD* record = nullptr;
  for (uint32_t i = 0; i < report->GetSignatureCount(); ++i) {
    ASSERT_EQ(report->GetSignature(i, &record), 1);
    if (std::string(record->name) == "a.txt") break;
  }
  record->status = 0;  // one failed file
  record->digest = nullptr;

  auto exportAs = [&](uint32_t type, const std::string& path) {
    KEL_HashReporter reporter;
    if (!reporter.StartExport(report, type, path.c_str())) return 0u;
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.StartExport(report, type, path.c_str()), 0) << "one export per reporter";
    return reporter.GetProcessStatus();
  };
  const std::string text = dir_ / "out.txt";
  const std::string csv = dir_ / "out.csv";
  const std::string html = dir_ / "out.html";
  const std::string digests = dir_ / "out.lst";
  ASSERT_EQ(exportAs(1, text), 1u);
  ASSERT_EQ(exportAs(2, csv), 1u);
  ASSERT_EQ(exportAs(0, html), 1u);
  ASSERT_EQ(exportAs(6, digests), 1u);
  EXPECT_NE(qrxtest::ReadFile(text).find("!!! Error Accessing File !!!"), std::string::npos);
  EXPECT_NE(qrxtest::ReadFile(html).find("!!! Error Accessing File !!!"), std::string::npos);
  EXPECT_NE(qrxtest::ReadFile(csv).find("\"" + dir_.path() + "/comma, name.txt\""),
            std::string::npos);
  // The summary counts the rows listed: the empty file is read but not listed.
  ASSERT_EQ(report->GetSignatureCount(), 5u);
  for (const std::string& path : {text, csv})
    EXPECT_NE(qrxtest::ReadFile(path).find(path == csv ? "Total Files,5\n" : "Total Files      5\n"),
              std::string::npos)
        << qrxtest::ReadFile(path);
  // The CSV writes the date as the windows show it; the text keeps its own form.
  EXPECT_TRUE(std::regex_search(qrxtest::ReadFile(csv), std::regex("\nDate,\\d{4}-\\d\\d-\\d\\d\n")))
      << qrxtest::ReadFile(csv);
  EXPECT_TRUE(std::regex_search(qrxtest::ReadFile(text), std::regex("\nDate +\\d{4}/\\d\\d/\\d\\d\n")))
      << qrxtest::ReadFile(text);
  const std::string list = qrxtest::ReadFile(digests);
  EXPECT_EQ(list.find("!!!"), std::string::npos);
  const std::string same = Printed("sha256sum", dir_ / "sub/same1");
  EXPECT_NE(list.find(same + "\n" + same + "\n"), std::string::npos) << list;

  report->SetExportSelected(1);
  ASSERT_EQ(exportAs(1, text), 1u);
  const std::string selected = qrxtest::ReadFile(text);
  EXPECT_NE(selected.find("Selected SHA256 Signatures:\n\n"), std::string::npos);
  EXPECT_EQ(selected.find(dir_.path() + "/"), std::string::npos) << selected;

  qrxtest::ReportCapture capture;
  EXPECT_EQ(exportAs(3, text), 0u);
  EXPECT_EQ(qrxtest::ReadFile(text), selected) << "a refused type leaves the file as it was";
  report->SetExportSelected(0);
  for (uint32_t type : {0u, 1u, 2u, 6u}) {
    SCOPED_TRACE(type);
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
    EXPECT_EQ(exportAs(type, text), 0u);
    KEL_FaultDisarmAll();
    EXPECT_EQ(qrxtest::ReadFile(text), selected) << "a failed write leaves the file as it was";
  }
}

TEST_F(HashRunTest, StateSavesAndLoadsTheList) {
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(Run(&manager, 1), 1u);
  const auto listed = Listed(&manager);
  const std::string state = dir_ / "state";
  ASSERT_EQ(manager.SaveState(state.c_str()), 1);
  EXPECT_EQ(manager.GetSignatureCount(), 0u);
  ASSERT_EQ(manager.LoadState(state.c_str()), 1);
  EXPECT_EQ(Listed(&manager), listed);
}

// A list saved and loaded into a fresh report exports the summary of the
// run that made it; lists written before the summary was kept (with and
// without the end line) load and export what their records tell.
TEST_F(HashRunTest, AReloadedListExportsTheSummaryOfItsRun) {
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(Run(&manager, 0), 1u);
  KEL_HashReport* live = manager.GetHashReport();
  ASSERT_EQ(live->GetSignatureCount(), 5u);
  const std::string saved = dir_ / "list";
  ASSERT_EQ(live->Save(saved.c_str()), 1);

  auto exported = [&](KEL_HashReport* report, uint32_t type) {
    const std::string path = dir_ / ("export" + std::to_string(type));
    KEL_HashReporter reporter;
    EXPECT_EQ(reporter.StartExport(report, type, path.c_str()), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
    EXPECT_EQ(reporter.GetProcessStatus(), 1u);
    return qrxtest::ReadFile(path);
  };
  KEL_HashReport back(&product_, &user_);
  ASSERT_EQ(back.Load(saved.c_str()), 1);
  EXPECT_EQ(back.GetTotalSpace(), live->GetTotalSpace()) << "the result window shows it";
  EXPECT_EQ(back.GetProcessTime(), live->GetProcessTime());
  for (uint32_t type : {0u, 1u, 2u}) {
    SCOPED_TRACE(type);
    const std::string want = exported(live, type);
    for (const char* row : {"Date", "Time", "Total Files", "Total Space", "Performance",
                            "Process Time"})
      EXPECT_NE(want.find(row), std::string::npos) << row;
    EXPECT_EQ(exported(&back, type), want);
  }

  // The earlier writer's forms: records and (version 2) the end line, no
  // summary lines.
  const std::string text = qrxtest::ReadFile(saved);
  const size_t summary = text.find("\nSummary\n");
  ASSERT_NE(summary, std::string::npos) << text;
  const std::string records = text.substr(0, summary + 1);
  const std::string sealed = dir_.WriteFile("sealed", records);
  ASSERT_EQ(KEL_SealStateFile(sealed.c_str(), 5), 1);
  std::string unversioned = records;
  const size_t counts = unversioned.find(" 5 2\n");
  ASSERT_NE(counts, std::string::npos) << text;
  unversioned.replace(counts, 5, " 5\n");
  const struct {
    const char* what;
    std::string path;
  } older[] = {{"version 2 with its end line", sealed},
               {"before the version", dir_.WriteFile("unversioned", unversioned)}};
  for (const auto& c : older) {
    SCOPED_TRACE(c.what);
    KEL_HashReport old(&product_, &user_);
    ASSERT_EQ(old.Load(c.path.c_str()), 1);
    EXPECT_EQ(old.GetSignatureCount(), 5u);
    EXPECT_NE(exported(&old, 1).find("\nTotal Files      5\n"), std::string::npos)
        << exported(&old, 1);
    EXPECT_NE(exported(&old, 2).find("Total Files,5\n"), std::string::npos) << exported(&old, 2);
    EXPECT_NE(exported(&old, 0).find("Total Files"), std::string::npos);
  }
}

TEST_F(HashRunTest, LinksAreListedAsLinksAndDanglingOrLoopingOnesAreNoErrors) {
  namespace fs = std::filesystem;
  fs::create_symlink("nowhere", dir_ / "dangling");
  fs::create_symlink("loop", dir_ / "loop");
  fs::create_symlink(dir_ / "a.txt", dir_ / "to a");
  fs::create_symlink("two\nlines", dir_ / "odd target");
  KEL_HashManager manager(&product_, &user_);
  ASSERT_EQ(Run(&manager, 0), 1u);
  EXPECT_EQ(manager.GetErrorFiles(), 0u);
  EXPECT_TRUE(manager.GetProcessLog()->CopyOperationList().empty());
  // Each link shows its own target text, as it holds it (a line break
  // escaped), never what it points to; a saved list keeps it.
  const std::map<std::string, std::string> links = {
      {"dangling", "Symbolic Link -> nowhere"},
      {"loop", "Symbolic Link -> loop"},
      {"to a", "Symbolic Link -> " + (dir_ / "a.txt")},
      {"odd target", "Symbolic Link -> two\\nlines"},
  };
  const std::string saved = dir_ / "list.state";
  ASSERT_EQ(manager.GetHashReport()->Save(saved.c_str()), 1);
  KEL_HashReport loaded(&product_, &user_);
  ASSERT_EQ(loaded.Load(saved.c_str()), 1);
  for (const auto& listed : {Listed(manager.GetHashReport()), Listed(&loaded)}) {
    for (const auto& [name, shown] : links) {
      ASSERT_TRUE(listed.count(dir_ / name)) << name;
      EXPECT_EQ(listed.at(dir_ / name), shown) << name;
    }
    EXPECT_EQ(listed.at(dir_ / "a.txt"), Printed("sha256sum", dir_ / "a.txt"));
  }
}

// Swaps `tree`/sub for a link to a look-alike copy at the first read below
// `tree`, once the scan has listed every file.
struct FolderSwap {
  std::string tree;
  std::string away;  // outside the tree: the moved folder and the copy
  std::atomic<int> done{0};

  static void Hook(void* context, const char* path) {
    auto* swap = static_cast<FolderSwap*>(context);
    if (!path || std::string(path).rfind(swap->tree + "/", 0) != 0 || swap->done.exchange(1)) {
      return;
    }
    // The walk of this small tree has ended long before this wait is over.
    // The scanner's worker list belongs to the scanning thread (it grows
    // while the first walker already hands out files), so it is not read
    // from this worker.
    KEL_Sleep(500);
    namespace fs = std::filesystem;
    fs::rename(swap->tree + "/sub", swap->away + "/moved");
    fs::copy(swap->away + "/moved", swap->away + "/copy", fs::copy_options::recursive);
    // Same names and sizes, other bytes: only so that a read through the
    // link shows in the listed digests.
    for (const auto& entry : fs::recursive_directory_iterator(swap->away + "/copy")) {
      if (!entry.is_regular_file()) continue;
      const std::string other(static_cast<size_t>(entry.file_size()), 'X');
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << other;
    }
    fs::create_directory_symlink(swap->away + "/copy", swap->tree + "/sub");
  }
};

// A folder swapped for a link between the scan and the reads: its files are
// read from the folder scanned (held open) or listed as unreadable, never
// digested from what the link leads to.
TEST_F(HashRunTest, AFolderSwappedForALinkAfterTheScanIsNeverReadThrough) {
  dir_.WriteFile("sub/deep/d.txt", "delta");
  for (const uint32_t workers : {1u, 8u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    qrxtest::TempDir away;
    std::map<std::string, std::string> before;
    {
      KEL_HashManager manager(&product_, &user_);
      ASSERT_EQ(Run(&manager, 0), 1u);
      before = Listed(&manager);
    }
    KEL_HashManager manager(&product_, &user_);
    FolderSwap swap;
    swap.tree = dir_.path();
    swap.away = away.path();
    KEL_SetFileOpenHook(&FolderSwap::Hook, &swap);
    KEL_ConfigObj params;
    params.AddField("workers", workers);
    const uint32_t status = Run(&manager, 0, &params);
    KEL_SetFileOpenHook(nullptr, nullptr);
    ASSERT_EQ(swap.done.load(), 1);

    std::map<std::string, std::string> logged;
    for (const auto& entry : manager.GetProcessLog()->CopyOperationList()) {
      logged[entry.GetName()] = entry.GetDescription();
    }
    uint32_t failed = 0;
    for (const std::string name : {"sub/b.bin", "sub/same1", "sub/same2", "sub/deep/d.txt"}) {
      const std::string path = dir_ / name;
      const std::string digest = Listed(&manager)[path];
      if (digest == "!!! Error Accessing File !!!") {
        ++failed;
        EXPECT_EQ(logged[path], "File Access Error") << name;
      } else {
        EXPECT_EQ(digest, before[path]) << name;
      }
    }
    EXPECT_EQ(manager.GetErrorFiles(), failed);
    EXPECT_EQ(status, failed ? 22u : 1u);
    // Every file is read from the folder the walk listed it in, which the
    // task holds open: the folder moved away is still that folder, so no
    // file is lost and none is read through the link.
    EXPECT_EQ(failed, 0u);
    std::filesystem::remove(dir_ / "sub");
    std::filesystem::rename(away / "moved", dir_ / "sub");
  }
}

TEST_F(HashRunTest, SuccessfulRunsReportNoError) {
  for (int i = 0; i < 60; ++i)
    dir_.WriteFile("many/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                   std::string(static_cast<size_t>(100 + i * 7), static_cast<char>('a' + i % 5)));
  for (int round = 0; round < 15; ++round) {
    for (uint32_t streams : {1u, 8u}) {
      SCOPED_TRACE(std::to_string(streams) + " workers, round " + std::to_string(round));
      qrxtest::ReportCapture capture;
      KEL_HashManager manager(&product_, &user_);
      ASSERT_EQ(Run(&manager, 0, nullptr, streams), 1u);
      EXPECT_EQ(manager.GetErrorFiles(), 0u);
      EXPECT_EQ(Listed(&manager).size(), 65u);
      for (const qrxtest::CapturedReport& r : capture.reports())
        EXPECT_LT(r.level, KEL_LEVEL_ERROR) << r.text;
    }
  }
}

namespace {

// What a listed file becomes between the walk and its read.
enum class Became { kLink, kFifo, kFolder, kDevice };

struct Replace {
  std::string victim;
  Became what = Became::kLink;
  std::atomic<int> done{0};

  static void Hook(void* context, const char* path) {
    auto* replace = static_cast<Replace*>(context);
    if (!path || replace->victim != path || replace->done.exchange(1)) return;
    const char* at = replace->victim.c_str();
    ::unlink(at);
    switch (replace->what) {
      case Became::kLink: (void)::symlink("elsewhere", at); break;
      case Became::kFifo: (void)::mkfifo(at, 0644); break;
      case Became::kFolder: (void)::mkdir(at, 0755); break;
      case Became::kDevice: (void)::mknod(at, S_IFCHR | 0644, ::makedev(1, 3)); break;
    }
  }
};

}  // namespace

// A listed file that is something else when it is read (a link, a FIFO, a
// folder, a device) is never read and is one error row of the list, with
// its log line, whatever it became: below a folder input and as a file
// input. (The device only where this process may make one.)
TEST_F(HashRunTest, AListedFileThatBecameSomethingElseIsAnErrorRow) {
  const std::vector<std::pair<Became, const char*>> cases = {
      {Became::kLink, "link"},
      {Became::kFifo, "fifo"},
      {Became::kFolder, "folder"},
      {Became::kDevice, "device"}};
  for (const auto& [what, name] : cases) {
    for (const bool asFile : {false, true}) {
      SCOPED_TRACE(std::string(name) + (asFile ? ", a file input" : ", below a folder input"));
      const std::string victim = dir_.WriteFile(std::string("v/") + name, "listed data");
      Replace replace;
      replace.victim = victim;
      replace.what = what;
      KEL_HashManager manager(&product_, &user_);
      KEL_HashOperation op(&user_);
      op.SetSignatureType(0);
      KEL_List<uint32_t> dirs, files;
      if (asFile) files.AddItem(1, victim.c_str());
      else dirs.AddItem(0, (dir_ / "v").c_str());
      ASSERT_EQ(manager.Init(&op, nullptr, asFile ? nullptr : &dirs, asFile ? &files : nullptr), 1);
      KEL_SetFileOpenHook(&Replace::Hook, &replace);
      ASSERT_EQ(manager.StartProcess(), 1);
      EXPECT_TRUE(qrxtest::WaitForEnd(&manager));
      manager.StopProcess(0);
      KEL_SetFileOpenHook(nullptr, nullptr);
      if (what == Became::kDevice && !replace.done.load()) GTEST_SKIP() << "no device made";
      ASSERT_EQ(replace.done.load(), 1);
      struct stat st {};
      if (what == Became::kDevice && (::lstat(victim.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)))
        GTEST_SKIP() << "a device cannot be made here";

      const auto listed = Listed(&manager);
      ASSERT_EQ(listed.count(victim), 1u) << "the file has a row";
      EXPECT_EQ(listed.at(victim), "!!! Error Accessing File !!!");
      std::vector<std::string> lines;
      for (const auto& entry : manager.GetProcessLog()->CopyOperationList())
        lines.push_back(std::string(entry.GetDescription()) + " | " + entry.GetName());
      EXPECT_EQ(lines, std::vector<std::string>{"File Access Error | " + victim});
      EXPECT_EQ(manager.GetErrorFiles(), 1u);
      EXPECT_EQ(manager.GetProcessStatus(), 22u);
      std::filesystem::remove_all(dir_ / "v");
    }
  }
}
