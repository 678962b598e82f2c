// What a synchronisation must never do, through the real manager, scanner
// and workers: act on a damaged state file, run from a missing or empty
// root, miss a change of size, take a daylight-saving hour for no change,
// delete what the mask leaves out, store two sources on one compressed
// name, or treat links, FIFOs and dangling links as errors or as changed on
// every run; and a file changed after the scan is left alone.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/report/KEL_StateSeal.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "core/sync/KEL_SyncReport.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_GZFile.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::TempDir;
using Tree = qrxtest::SyncTree;

Tree ReadTree(const std::string& root) { return qrxtest::ReadSyncTree(root); }

int64_t MTime(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

bool ModeDeletes(uint32_t mode) { return qrxtest::SyncModeDeletes(mode); }

class SyncSafety : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }

  void Configure(KEL_SyncOperation* op, const std::string& source, const std::string& dest,
                 uint32_t mode, uint32_t processMode) {
    op->SetSourceDirectory(source.c_str());
    op->SetDestDirectory(dest.c_str());
    op->SetSyncMode(mode);
    op->SetProcessMode(processMode);
    op->GetProcessOptions()->SetStreamCount(2);
  }

  using Result = qrxtest::SyncRunResult;

  // Runs `op` to its end as the task manager does; `state` is saved after
  // a preview scan or loaded before a preview process.
  Result Run(const KEL_SyncOperation& op, const std::string& state = "") {
    return qrxtest::RunSyncOperation(&product_, &user_, op, state);
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

TEST_F(SyncSafety, DamagedStateFilesAreRefusedAndNothingIsDeleted) {
  TempDir root;
  root.WriteFile("src/keep.bak", "k");
  root.WriteFile("dst/keep.bak", "k");
  root.WriteFile("dst/old4", "old");
  root.WriteFile("dst/ol", "a file whose name the cut leaves");
  const std::string state = root / "SyncState";
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN);
  qrxtest::SetFileTime(root / "dst/keep.bak", MTime(root / "src/keep.bak"));
  const Result scan = Run(op, state);
  ASSERT_EQ(scan.status, 1u) << scan.text;
  ASSERT_EQ(scan.actions, 2u);  // old4 and ol
  const std::string whole = qrxtest::ReadFile(state);
  const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
  std::string flipped = whole;
  flipped[whole.size() / 3] ^= 0x20;
  const Tree before = ReadTree(root / "dst");
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut inside the last line", whole.substr(0, whole.size() - 3)},
      {"cut at a line end", whole.substr(0, lastLine)},
      {"cut inside a record line", whole.substr(0, whole.find("old4") + 2)},
      {"a flipped byte", flipped},
      {"empty", ""},
  };
  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(state, std::ios::binary | std::ios::trunc) << c.text; }
    qrxtest::ReportCapture reports;
    const Result r = Run(op, state);
    EXPECT_EQ(r.text, "Load failed");
    EXPECT_TRUE(reports.Has("State File Damaged - " + state));
    EXPECT_EQ(ReadTree(root / "dst"), before);
  }
  { std::ofstream(state, std::ios::binary | std::ios::trunc) << whole; }
  const Result r = Run(op, state);
  EXPECT_EQ(r.status, 1u) << r.text;
  EXPECT_EQ(ReadTree(root / "dst"), (Tree{{"keep.bak", "k"}}));
}

TEST_F(SyncSafety, AMissingOrEmptyRootEndsTheRunBeforeAnyAction) {
  for (uint32_t mode = 0; mode <= 7; ++mode) {
    // A missing destination folder is made (see below), but never a chain
    // of them: its parent missing too ends the run, the folder named; so
    // does a dangling link in its place (nothing is made where it points).
    for (const char* what : {"missing source", "missing destination parent",
                             "destination a dangling link", "empty source"}) {
      SCOPED_TRACE(std::string(what) + ", mode " + std::to_string(mode));
      TempDir root;
      const std::string what_s = what;
      const bool dangling = what_s == "destination a dangling link";
      const bool noParent = what_s == "missing destination parent" || dangling;
      if (what_s != "missing source") {
        ASSERT_EQ(::mkdir((root / "src").c_str(), 0755), 0);
      }
      if (!noParent) {
        root.WriteFile("dst/a.txt", "a");
        root.WriteFile("dst/sub/b.txt", "b");
      }
      if (noParent) root.WriteFile("src/c.txt", "c");
      if (dangling) {
        ASSERT_EQ(::symlink((root / "target").c_str(), (root / "dst").c_str()), 0);
      }
      const std::string dest = noParent && !dangling ? root / "gone/dst" : root / "dst";
      const Tree before = ReadTree(root.path());
      KEL_SyncOperation op(&user_);
      Configure(&op, root / "src", dest, mode, KEL_SYNC_STREAM);
      qrxtest::ReportCapture reports;
      const Result r = Run(op);
      const bool fails = what_s != "empty source" || ModeDeletes(mode);
      if (noParent) {
        EXPECT_TRUE(reports.Has("Destination path does not exist - " + dest));
      }
      if (fails) {
        EXPECT_EQ(r.status, 24u) << r.text;
        EXPECT_EQ(r.text, what_s == "empty source"
                              ? "Source Directory Is Empty, Operation Aborted"
                              : "File Not Found, Operation Aborted");
        EXPECT_EQ(ReadTree(root.path()), before);
      } else {
        EXPECT_EQ(r.status, 1u) << r.text;
      }
      if (what_s == "empty source" && ModeDeletes(mode)) {
        // A preview lists the deletions for the user to confirm.
        op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
        const Result scan = Run(op);
        EXPECT_EQ(scan.status, 1u) << scan.text;
        EXPECT_EQ(scan.actions, 3u);  // two files and a folder
      }
    }
  }
}

// A destination folder that does not exist yet (its parent does) is made
// by the run, as rsync -a src/ new/ makes it, and filled as an empty
// destination would be: in every mode, streamed and through a preview.
TEST_F(SyncSafety, AMissingDestinationFolderIsMadeAndFilledAsAnEmptyOne) {
  for (uint32_t mode = 0; mode <= 7; ++mode) {
    for (const bool preview : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (preview ? ", preview" : ", streamed"));
      Tree made[2];
      for (const bool missing : {true, false}) {
        TempDir root;
        root.WriteFile("src/a.txt", "a");
        root.WriteFile("src/sub/b.txt", "b");
        if (!missing) {
          ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
        }
        KEL_SyncOperation op(&user_);
        Configure(&op, root / "src", root / "dst", mode,
                  preview ? KEL_SYNC_PREVIEW_SCAN : KEL_SYNC_STREAM);
        const std::string state = root / "SyncState";
        Result r = Run(op, preview ? state : "");
        ASSERT_EQ(r.status, 1u) << r.text;
        if (preview) {
          op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
          r = Run(op, state);
          ASSERT_EQ(r.status, 1u) << r.text;
        }
        made[missing ? 0 : 1] = ReadTree(root / "dst");
        struct stat st {};
        EXPECT_TRUE(::lstat((root / "dst").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      }
      EXPECT_EQ(made[0], made[1]);
    }
  }
}

TEST_F(SyncSafety, ChangesOfSizeAndOfTheDaylightSavingHourAreSeen) {
  // The autumn hour that happens twice in central Europe.
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  const int64_t firstPass = 1792888200;  // 2026-10-25 00:30 UTC, 02:30 summer time
  TempDir root;
  // Cut short after a copy: same time, fewer bytes.
  qrxtest::WriteFileAt(root / "src/grown.log", "line 1\nline 2\n", 1700000000);
  qrxtest::WriteFileAt(root / "dst/grown.log", "line 1\n", 1700000000);
  // Rewritten with another size within the 2-second tolerance.
  qrxtest::WriteFileAt(root / "src/rewritten.txt", "new longer text", 1700000001);
  qrxtest::WriteFileAt(root / "dst/rewritten.txt", "old", 1700000000);
  // One real hour newer, the same local wall-clock time.
  qrxtest::WriteFileAt(root / "src/autumn.txt", "second pass", firstPass + 3600);
  qrxtest::WriteFileAt(root / "dst/autumn.txt", "first pass", firstPass);
  // Really the same: nothing to do.
  qrxtest::WriteFileAt(root / "src/same.txt", "same", 1700000000);
  qrxtest::WriteFileAt(root / "dst/same.txt", "same", 1700000002);
  for (uint32_t mode : {KEL_SYNC_MODE_SD, KEL_SYNC_MODE_SUD, KEL_SYNC_MODE_SAD,
                        KEL_SYNC_MODE_STW, KEL_SYNC_MODE_STA}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TempDir run;
    ASSERT_EQ(std::system(("cp -a '" + root.path() + "/.' '" + run.path() + "'").c_str()), 0);
    KEL_SyncOperation op(&user_);
    Configure(&op, run / "src", run / "dst", mode, KEL_SYNC_STREAM);
    const Result r = Run(op);
    EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
    EXPECT_EQ(r.synced, 3u);
    EXPECT_EQ(ReadTree(run / "dst"), ReadTree(run / "src"));
    EXPECT_EQ(qrxtest::ReadFile(run / "dst/grown.log"), "line 1\nline 2\n");
    EXPECT_EQ(qrxtest::ReadFile(run / "dst/autumn.txt"), "second pass");
    EXPECT_EQ(qrxtest::ReadFile(run / "src/rewritten.txt"), "new longer text");
    // Run again: nothing left to do.
    const Result again = Run(op);
    EXPECT_EQ(again.status, 1u) << again.text;
    EXPECT_EQ(again.synced, 0u);
  }
  if (oldTz)
    ::setenv("TZ", savedTz.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(SyncSafety, AFilteredMirrorKeepsWhatTheMaskLeavesOutInRemovedFolders) {
  TempDir root;
  root.WriteFile("src/p.jpg", "p");
  root.WriteFile("dst/p.jpg", "p");
  qrxtest::SetFileTime(root / "dst/p.jpg", MTime(root / "src/p.jpg"));
  root.WriteFile("dst/q.txt", "kept at the top");
  root.WriteFile("dst/gone/mixed/a.jpg", "a");
  root.WriteFile("dst/gone/mixed/b.txt", "kept inside a removed folder");
  root.WriteFile("dst/gone/only/c.jpg", "c");
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_STREAM);
  op.SetFileFilter("*.jpg");
  const Result r = Run(op);
  EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
  EXPECT_TRUE(r.log.empty()) << testing::PrintToString(r.log);
  EXPECT_EQ(ReadTree(root / "dst"), (Tree{{"p.jpg", "p"},
                                          {"q.txt", "kept at the top"},
                                          {"gone", "/"},
                                          {"gone/mixed", "/"},
                                          {"gone/mixed/b.txt", "kept inside a removed folder"}}));
}

TEST_F(SyncSafety, APlainAndACompressedSourceOfOneNameDoNotShareTheCompressedName) {
  for (uint32_t mode : {KEL_SYNC_MODE_SD_GZ, KEL_SYNC_MODE_SAD_GZ}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TempDir root;
    root.WriteFile("src/a", "plain a");
    {
      KEL_GZFile gz((root / "src/a.gz").c_str(), "wb");
      ASSERT_TRUE(gz.IsValid());
      ASSERT_EQ(gz.Write("the compressed one", 18), 1);
      ASSERT_EQ(gz.Close(), 1);
    }
    ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
    KEL_SyncOperation op(&user_);
    Configure(&op, root / "src", root / "dst", mode, KEL_SYNC_STREAM);
    const Result r = Run(op);
    EXPECT_EQ(r.status, 22u) << r.text;
    ASSERT_EQ(r.log.size(), 1u) << testing::PrintToString(r.log);
    EXPECT_NE(r.log[0].find("Destination Name Taken By " + root / "src/a.gz"), std::string::npos)
        << r.log[0];
    EXPECT_EQ(qrxtest::ReadFile(root / "dst/a.gz"), qrxtest::ReadFile(root / "src/a.gz"));
    EXPECT_EQ(ReadTree(root / "dst").size(), 1u);
  }
}

TEST_F(SyncSafety, LinksFifosAndSocketsGoAcrossAsWhatTheyAreAndOnlyOnce) {
  for (uint32_t mode : {KEL_SYNC_MODE_SD, KEL_SYNC_MODE_SAD, KEL_SYNC_MODE_STA}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    TempDir root;
    root.WriteFile("src/real/f.txt", "f");
    ASSERT_EQ(::symlink("real", (root / "src/dirlink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root / "src/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("real/f.txt", (root / "src/timed").c_str()), 0);
    qrxtest::SetFileTime(root / "src/timed", 1500000000);  // the link's own time
    ASSERT_EQ(::symlink("loop", (root / "src/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((root / "src/pipe").c_str(), 0640), 0);
    ASSERT_EQ(::mknod((root / "src/sock").c_str(), S_IFSOCK | 0600, 0), 0);
    ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
    // A destination-only folder link and FIFO go in a mirror.
    ASSERT_EQ(::symlink("/", (root / "dst/stale_link").c_str()), 0);
    ASSERT_EQ(::mkfifo((root / "dst/stale_pipe").c_str(), 0600), 0);
    KEL_SyncOperation op(&user_);
    Configure(&op, root / "src", root / "dst", mode, KEL_SYNC_STREAM);
    const Result first = Run(op);
    EXPECT_EQ(first.status, 1u) << first.text << testing::PrintToString(first.log);
    Tree expected = ReadTree(root / "src");
    if (mode != KEL_SYNC_MODE_SD) {
      expected["stale_link"] = "->/";
      expected["stale_pipe"] = "fifo";
    }
    EXPECT_EQ(ReadTree(root / "dst"), expected);
    EXPECT_EQ(MTime(root / "dst/timed"), 1500000000);
    struct stat st {};
    ASSERT_EQ(::lstat((root / "dst/pipe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const Result second = Run(op);
    EXPECT_EQ(second.status, 1u) << second.text << testing::PrintToString(second.log);
    EXPECT_EQ(second.synced, 0u) << "nothing changed";
  }
}

TEST_F(SyncSafety, AFileChangedAfterThePreviewIsLeftAlone) {
  TempDir root;
  root.WriteFile("src/s.txt", "source");
  qrxtest::WriteFileAt(root / "dst/s.txt", "old", 1000000000);
  root.WriteFile("dst/only.txt", "destination only");
  root.WriteFile("dst/only2.txt", "destination only too");
  const std::string state = root / "SyncState";
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN);
  ASSERT_EQ(Run(op, state).actions, 3u);
  // Written to after the scan: neither deleted nor replaced.
  root.WriteFile("dst/only.txt", "written after the scan");
  root.WriteFile("dst/s.txt", "also written after the scan");
  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const Result r = Run(op, state);
  EXPECT_EQ(r.status, 22u) << r.text;
  EXPECT_EQ(r.errors, 2u);
  EXPECT_EQ(ReadTree(root / "dst"), (Tree{{"only.txt", "written after the scan"},
                                          {"s.txt", "also written after the scan"}}));
  ASSERT_EQ(r.log.size(), 2u);
  for (const std::string& line : r.log)
    EXPECT_NE(line.find("File Changed Since Scan"), std::string::npos) << line;
}

// A source replaced after the preview by another file of the same size
// and time is not the file the scan decided to copy: it is not read, the
// destination keeps what it had, and the file counts as an error.
TEST_F(SyncSafety, ASourceReplacedAfterThePreviewIsNotCopied) {
  TempDir root;
  qrxtest::WriteFileAt(root / "src/s.txt", "scanned", 1700000000);
  qrxtest::WriteFileAt(root / "src/t.txt", "also copied", 1700000000);
  qrxtest::WriteFileAt(root / "dst/s.txt", "old", 1000000000);
  const std::string state = root / "SyncState";
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN);
  ASSERT_EQ(Run(op, state).actions, 2u);
  qrxtest::WriteFileAt(root / "other.txt", "swapped", 1700000000);
  ASSERT_EQ(::rename((root / "other.txt").c_str(), (root / "src/s.txt").c_str()), 0);
  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const Result r = Run(op, state);
  EXPECT_EQ(r.status, 22u) << r.text;
  EXPECT_EQ(r.errors, 1u);
  EXPECT_EQ(r.log, std::vector<std::string>{root / "src/s.txt" + ": File Changed Since Scan"});
  EXPECT_EQ(ReadTree(root / "dst"), (Tree{{"s.txt", "old"}, {"t.txt", "also copied"}}));
}

// A state file of the format before the roots and the read file's identity
// were kept: an operation on another pair of folders refuses it (its
// folders lie under neither root), its own pair processes it.
TEST_F(SyncSafety, AStateFileOfTheEarlierFormatIsCheckedAndProcessed) {
  TempDir root;
  root.WriteFile("src/a.txt", "a");
  root.WriteFile("src/sub/b.txt", "b");
  qrxtest::WriteFileAt(root / "dst/old.txt", "old", 1000000000);
  root.WriteFile("other/src/x.txt", "x");
  root.WriteFile("other/dst/y.txt", "y");
  const std::string state = root / "SyncState";
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN);
  ASSERT_EQ(Run(op, state).actions, 4u);

  // The earlier form: no root fields, no "OriginIds", six numbers less
  // before each action's name.
  const std::string text = qrxtest::ReadFile(state);
  std::string older;
  size_t at = 0;
  bool actions = false, skipValue = false;
  int counted = -1;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("End ", 0) == 0) break;
    if (skipValue) {
      skipValue = false;
      continue;
    }
    bool drop = false;
    for (const char* field : {"SourceRoot", "SourceReal", "DestRoot", "DestReal", "SourceDevice",
                              "SourceInode", "DestDevice", "DestInode", "OriginIds"}) {
      const std::string tail = std::string(" ") + field;
      if (!actions && line.size() > tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
        drop = true;
        skipValue = line[0] == 't';
      }
    }
    if (drop) continue;
    if (actions && counted > 0) {
      // Fields 16 to 21 are the read file's identity.
      size_t from = 0;
      for (int k = 0; k < 16; ++k) from = line.find(' ', from) + 1;
      size_t to = from;
      for (int k = 0; k < 6; ++k) to = line.find(' ', to) + 1;
      older += line.substr(0, from) + line.substr(to) + "\n";
      --counted;
      continue;
    }
    if (actions && counted < 0) counted = std::stoi(line);
    if (line == "EOH") actions = true;
    older += line + "\n";
  }
  ASSERT_EQ(counted, 0) << text;
  for (const char* gone : {"SourceRoot", "DestReal", "SourceInode", "OriginIds"})
    ASSERT_EQ(older.find(gone), std::string::npos) << gone << "\n" << older;
  const std::string olderPath = root / "older.state";
  {
    std::ofstream out(olderPath, std::ios::binary);
    out << older;
  }
  ASSERT_EQ(KEL_SealStateFile(olderPath.c_str(), 4), 1);

  KEL_SyncOperation other(&user_);
  Configure(&other, root / "other/src", root / "other/dst", KEL_SYNC_MODE_SD,
            KEL_SYNC_PREVIEW_PROCESS);
  EXPECT_EQ(Run(other, olderPath).text, "Load failed");
  EXPECT_EQ(ReadTree(root / "other/dst"), (Tree{{"y.txt", "y"}}));

  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const Result r = Run(op, olderPath);
  EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
  EXPECT_EQ(ReadTree(root / "dst"), ReadTree(root / "src"));
}

}  // namespace

// Two destination names of one file, both older than their sources: the
// first update removes one name, which moves the change time of the other;
// that name is still the file the scan decided on. Mirrors that delete
// both names likewise, in a streamed run and in a preview then processed
// (the state file keeps the link count the decision saw).
TEST_F(SyncSafety, TwoHardLinkedDestinationNamesAreBothUpdatedOrDeleted) {
  for (const char* what : {"update", "delete"}) {
    SCOPED_TRACE(what);
    TempDir run;
    const bool update = std::string(what) == "update";
    qrxtest::WriteFileAt(run / "src/keep.txt", "keep", 1700000000);
    if (update) {
      qrxtest::WriteFileAt(run / "src/a.txt", "new a", 1700000100);
      qrxtest::WriteFileAt(run / "src/b.txt", "new b", 1700000100);
    }
    qrxtest::WriteFileAt(run / "dst/keep.txt", "keep", 1700000000);
    for (int round = 0; round < 4; ++round) {
      const bool preview = round >= 2;
      const uint32_t workers = 1u + round % 2;
      SCOPED_TRACE(std::string(preview ? "preview, " : "streamed, ") + std::to_string(workers));
      ::unlink((run / "dst/a.txt").c_str());
      ::unlink((run / "dst/b.txt").c_str());
      qrxtest::WriteFileAt(run / "dst/a.txt", "old", 1700000000);
      ASSERT_EQ(::link((run / "dst/a.txt").c_str(), (run / "dst/b.txt").c_str()), 0);
      KEL_SyncOperation op(&user_);
      Configure(&op, run / "src", run / "dst", KEL_SYNC_MODE_SD,
                preview ? KEL_SYNC_PREVIEW_SCAN : KEL_SYNC_STREAM);
      op.GetProcessOptions()->SetStreamCount(workers);
      const std::string state = run / "SyncState";
      if (preview) {
        ASSERT_EQ(Run(op, state).actions, 2u);
        op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
      }
      const Result r = preview ? Run(op, state) : Run(op);
      EXPECT_EQ(r.status, 1u) << r.text << testing::PrintToString(r.log);
      EXPECT_EQ(r.errors, 0u) << testing::PrintToString(r.log);
      EXPECT_EQ(ReadTree(run / "dst"), ReadTree(run / "src"));
    }
  }
}

namespace test_sync_safety {

// Runs `swap` once, at the first open of a file whose path holds `when`
// (the sync's files are opened by their full paths: the read source, the
// destination's temporary file).
struct SyncOpenSwap {
  std::string when;
  std::function<bool()> swap;
  bool done = false;
  bool ok = false;
  static void Hook(void* context, const char* path) {
    auto* self = static_cast<SyncOpenSwap*>(context);
    if (self->done || !path || std::string(path).find(self->when) == std::string::npos) return;
    self->done = true;
    self->ok = self->swap();
  }
};

}  // namespace test_sync_safety

// The folder of the previous file stays held while its path leads to it.
// That folder moved out of the tree while the first of its files is
// copied, a link to it put in its place (on the source side or the
// destination's), no longer leads there: the next file is neither read
// from nor written to the folder outside, and it counts as an error.
TEST_F(SyncSafety, AHeldFolderMovedOutAndLinkedBackIsNotUsedForTheNextFile) {
  for (const bool destSide : {false, true}) {
    SCOPED_TRACE(destSide ? "destination" : "source");
    TempDir root;
    root.WriteFile("src/sub/a.txt", "first");
    root.WriteFile("src/sub/b.txt", "second");
    ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root / "dst/sub").c_str(), 0755), 0);
    const std::string state = root / "SyncState";
    KEL_SyncOperation op(&user_);
    Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD, KEL_SYNC_PREVIEW_SCAN);
    op.GetProcessOptions()->SetStreamCount(1);  // one worker: the folder stays held
    ASSERT_EQ(Run(op, state).actions, 2u);
    const std::string level = root / (destSide ? "dst/sub" : "src/sub");
    const std::string away = root / "away";
    std::string first;
    test_sync_safety::SyncOpenSwap swap{"/src/sub/", [&] {
      return ::rename(level.c_str(), away.c_str()) == 0 &&
             ::symlink(away.c_str(), level.c_str()) == 0;
    }};
    KEL_SetFileOpenHook(&test_sync_safety::SyncOpenSwap::Hook, &swap);
    op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
    const Result r = Run(op, state);
    KEL_SetFileOpenHook(nullptr, nullptr);
    ASSERT_TRUE(swap.ok) << testing::PrintToString(r.log);
    EXPECT_EQ(r.errors, 1u) << testing::PrintToString(r.log);
    EXPECT_NE(r.status, 1u) << r.text;
    if (destSide) {
      // Only the file under way when the folder went is in it.
      EXPECT_EQ(ReadTree(away).size(), 1u) << testing::PrintToString(ReadTree(away));
    } else {
      // The source folder outside stays as it was, and one file came.
      EXPECT_EQ(ReadTree(away), (Tree{{"a.txt", "first"}, {"b.txt", "second"}}));
      EXPECT_EQ(ReadTree(root / "dst/sub").size(), 1u)
          << testing::PrintToString(ReadTree(root / "dst/sub"));
    }
  }
}

// A compressed copy takes the metadata of the file it read, from that open
// file: the source's name swapped for a link to another file while the
// copy is made (the file read stays the same, unchanged) gives the copy
// neither that file's mode nor its time.
TEST_F(SyncSafety, ACompressedCopyTakesTheMetadataOfTheFileItRead) {
  TempDir root;
  qrxtest::WriteFileAt(root / "src/s.txt", "scanned", 1600000000);
  ASSERT_EQ(::chmod((root / "src/s.txt").c_str(), 0640), 0);
  qrxtest::WriteFileAt(root / "other.txt", "another file", 1700000000);
  ASSERT_EQ(::chmod((root / "other.txt").c_str(), 0604), 0);
  ASSERT_EQ(::mkdir((root / "dst").c_str(), 0755), 0);
  KEL_SyncOperation op(&user_);
  Configure(&op, root / "src", root / "dst", KEL_SYNC_MODE_SD_GZ, KEL_SYNC_STREAM);
  op.SetSyncPermissions(1);
  // The source is open when the destination's temporary file is made
  // (through its pinned folder).
  test_sync_safety::SyncOpenSwap swap{"/proc/self/fd/", [&] {
    return ::rename((root / "src/s.txt").c_str(), (root / "kept.txt").c_str()) == 0 &&
           ::symlink((root / "other.txt").c_str(), (root / "src/s.txt").c_str()) == 0;
  }};
  KEL_SetFileOpenHook(&test_sync_safety::SyncOpenSwap::Hook, &swap);
  const Result r = Run(op);
  KEL_SetFileOpenHook(nullptr, nullptr);
  ASSERT_TRUE(swap.ok) << testing::PrintToString(r.log);
  EXPECT_EQ(r.errors, 0u) << testing::PrintToString(r.log);
  const std::string copy = root / "dst/s.txt.gz";
  struct stat st {};
  ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << testing::PrintToString(r.log);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtime, 1600000000);
  KEL_GZFile in(copy.c_str(), "rb");
  char text[64] = {};
  uint32_t count = 0;
  ASSERT_TRUE(in.IsValid());
  EXPECT_EQ(in.Read(text, sizeof text, &count), 1);
  EXPECT_EQ(std::string(text, count), "scanned");
}

// A destination folder the preview listed and another folder put in its
// place before the processing (the old one renamed away): the actions
// there are refused and counted; neither folder gets a copy or loses a
// file.
TEST(SyncSafetyFolders, ADestinationFolderReplacedAfterThePreviewIsNotProcessed) {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  user.InitDefaultAdvancedOptions();
  TempDir root;
  root.WriteFile("src/sub/a.txt", "a");
  root.WriteFile("src/top.txt", "top");
  root.WriteFile("dst/sub/old.txt", "only in the destination");
  const std::string state = root / "SyncState";
  KEL_SyncOperation op(&user);
  op.SetSourceDirectory((root / "src").c_str());
  op.SetDestDirectory((root / "dst").c_str());
  op.SetSyncMode(KEL_SYNC_MODE_SD);
  op.SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  ASSERT_EQ(qrxtest::RunSyncOperation(&product, &user, op, state).actions, 3u);
  ASSERT_EQ(::rename((root / "dst/sub").c_str(), (root / "dst/was_sub").c_str()), 0);
  ASSERT_EQ(::mkdir((root / "dst/sub").c_str(), 0755), 0);
  op.SetProcessMode(KEL_SYNC_PREVIEW_PROCESS);
  const qrxtest::SyncRunResult r = qrxtest::RunSyncOperation(&product, &user, op, state);
  EXPECT_EQ(r.status, 22u) << r.text;
  EXPECT_EQ(r.errors, 2u) << testing::PrintToString(r.log);
  std::vector<std::string> log = r.log;  // the copy and the delete go side by side
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{
                       root / "dst/sub/a.txt" + ": Destination Directory Changed, Not Processed",
                       root / "dst/sub/old.txt" + ": Destination Directory Changed, Not Processed"}));
  EXPECT_EQ(ReadTree(root / "dst"), (Tree{{"sub", "/"},
                                          {"top.txt", "top"},
                                          {"was_sub", "/"},
                                          {"was_sub/old.txt", "only in the destination"}}));
}
