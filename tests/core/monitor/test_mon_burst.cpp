// The change-monitor run under conditions that lose changes elsewhere:
// folders that arrive by a move and are filled at once, a real overflow of
// the kernel's queue (the reader held back by the test gate) and its
// rescan, with the loss recorded in the report and its exports, and a name
// holding a line break in the text export.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_StringList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonReporter.h"
#include "platform/sync/KEL_Event.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_mon_burst {

using montest::WaitUntil;

// The report's changes as "kind path", under its lock.
std::vector<std::pair<uint32_t, std::string>> Snapshot(KEL_MonManager& mon) {
  std::vector<std::pair<uint32_t, std::string>> rows;
  KEL_MonReportLock lock(mon.GetMonReport());
  KEL_MonReport* report = mon.GetMonReport();
  for (const tagKEL_MONITOR_CHANGE* c = report->GetChangeList()->first; c; c = c->newer) {
    const char* dir = report->GetPathHash()->GetPath(c->dirId);
    rows.emplace_back(c->kind, std::string(dir ? dir : "") + "/" + c->name);
  }
  return rows;
}

bool Has(KEL_MonManager& mon, uint32_t kind, const std::string& path) {
  for (const auto& [k, p] : Snapshot(mon)) {
    if (k == kind && p == path) return true;
  }
  return false;
}

void Touch(const std::string& path, const std::string& content = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  if (!content.empty()) {
    ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
  }
  ::close(fd);
}

std::string Export(KEL_MonManager& mon, uint32_t type) {
  KEL_MonReporter reporter;
  KEL_StringList lines;
  {
    KEL_MonReportLock lock(mon.GetMonReport());
    mon.GetMonReport()->UpdateResults();
  }
  EXPECT_EQ(reporter.StartExport(mon.GetMonReport(), type, &lines), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
  EXPECT_EQ(reporter.GetProcessStatus(), KEL_STATE_COMPLETED);
  std::string text;
  for (uint32_t i = 0; i < lines.GetCount(); ++i) text += std::string(lines.GetString(i)) + "\n";
  return text;
}

class MonBurst : public ::testing::Test {
 protected:
  void SetUp() override {
    watched = dir / "watched";
    ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  }
  void TearDown() override {
    KEL_FsMonSetReadGate(nullptr);
    if (mon) mon->StopProcess(0);
  }
  void Start() {
    KEL_MonOperation op(&user);
    op.SetFlags(KEL_FSMON_FNAME | KEL_FSMON_DNAME | KEL_FSMON_SIZE);
    op.SetMaxChange(1000000);
    mon = std::make_unique<KEL_MonManager>(nullptr, &user);
    ASSERT_EQ(mon->Init(&op, {watched}, nullptr), 1);
    ASSERT_EQ(mon->StartProcess(), 1);
    // Markers until one is recorded: the watches are in place.
    for (int i = 0; i < 100; ++i) {
      const std::string marker = watched + "/.settle" + std::to_string(i);
      Touch(marker);
      if (WaitUntil([&] { return Has(*mon, 0, marker); }, 200)) return;
    }
    FAIL() << "the monitor recorded no marker";
  }
  qrxtest::TempDir dir;
  std::string watched;
  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<KEL_MonManager> mon;
};

TEST_F(MonBurst, FoldersThatArriveByAMoveAreWatchedAndEveryFileInThemIsReported) {
  Start();
  struct Case {
    const char* name;
    std::string made;  // where the folder is made before its move
    // What it held before the move is reported under its new name (made
    // inside, it may be reported under the temporary one, then renamed).
    bool broughtUnderNewName;
  };
  const std::vector<Case> cases = {
      {"made outside, moved in", dir / "outside.part", true},
      {"made inside under a temporary name", watched + "/.incoming.tmp", false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string final = watched + "/arrived" + std::to_string(round++);
    ASSERT_EQ(mkdir(c.made.c_str(), 0755), 0);
    Touch(c.made + "/brought");
    ASSERT_EQ(rename(c.made.c_str(), final.c_str()), 0);
    for (int i = 0; i < 200; ++i) Touch(final + "/f" + std::to_string(i), "x");
    std::set<std::string> missing;
    const bool all = WaitUntil(
        [&] {
          std::set<std::string> seen;
          for (const auto& [kind, path] : Snapshot(*mon)) {
            if (kind == 0 || kind == 2) seen.insert(path);
          }
          missing.clear();
          for (int i = 0; i < 200; ++i) {
            const std::string path = final + "/f" + std::to_string(i);
            if (!seen.count(path)) missing.insert(path);
          }
          if (c.broughtUnderNewName && !seen.count(final + "/brought")) {
            missing.insert(final + "/brought");
          }
          return missing.empty();
        },
        20000);
    EXPECT_TRUE(all) << missing.size() << " files missing, e.g. " << *missing.begin();
  }
}

TEST_F(MonBurst, AnOverflowIsRescannedAndRecordedInTheReportAndEveryExport) {
  const std::string burst = watched + "/burst";
  ASSERT_EQ(mkdir(burst.c_str(), 0755), 0);
  Touch(watched + "/kept", "old");
  Touch(watched + "/gone", "old");
  Start();

  // The reader holds back; the kernel's queue (16384 events by default)
  // fills with the burst, and what follows it is lost.
  KEL_Event gate(1, 0);
  KEL_FsMonSetReadGate(&gate);
  KEL_Sleep(300);  // a read under way finishes; the next waits at the gate
  for (int i = 0; i < 20000; ++i) Touch(burst + "/b" + std::to_string(i));
  const std::string newDir = watched + "/new";
  ASSERT_EQ(mkdir(newDir.c_str(), 0755), 0);
  Touch(newDir + "/lost", "made while the queue was full");
  KEL_Sleep(1100);  // a later second than the last read
  Touch(watched + "/kept", "new content");
  ASSERT_EQ(unlink((watched + "/gone").c_str()), 0);
  gate.Set();

  ASSERT_TRUE(WaitUntil([&] { return Has(*mon, 5, watched); }, 60000));
  EXPECT_TRUE(WaitUntil([&] { return Has(*mon, 0, newDir + "/lost"); }, 60000));
  EXPECT_TRUE(Has(*mon, 0, newDir));
  EXPECT_TRUE(WaitUntil([&] { return Has(*mon, 1, watched + "/gone"); }, 60000));
  EXPECT_TRUE(WaitUntil([&] { return Has(*mon, 2, watched + "/kept"); }, 60000));
  // Every burst file is in the report, from its event or from the rescan.
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::set<std::string> seen;
        for (const auto& [kind, path] : Snapshot(*mon)) {
          if (kind == 0) seen.insert(path);
        }
        for (int i = 0; i < 20000; ++i) {
          if (!seen.count(burst + "/b" + std::to_string(i))) return false;
        }
        return true;
      },
      60000));
  // Watching goes on in the folder found by the rescan.
  Touch(newDir + "/after");
  EXPECT_TRUE(WaitUntil([&] { return Has(*mon, 0, newDir + "/after"); }));

  for (uint32_t type : {KEL_MON_EXPORT_HTML, KEL_MON_EXPORT_TEXT, KEL_MON_EXPORT_CSV}) {
    SCOPED_TRACE(type);
    EXPECT_NE(Export(*mon, type).find("Changes may have been lost"), std::string::npos);
  }
  const std::string native = dir / "report.qmr";
  {
    KEL_MonReporter reporter;
    ASSERT_EQ(reporter.StartExport(mon->GetMonReport(), KEL_MON_EXPORT_NATIVE, native.c_str()), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&reporter));
  }
  KEL_MonReport loaded;
  ASSERT_EQ(loaded.Load(native.c_str(), nullptr), 1);
  EXPECT_FALSE(loaded.GetChangesLost().empty());
  std::string row;
  ASSERT_EQ(loaded.GetResults()->GetField("Changes may have been lost", &row), 1);
  EXPECT_EQ(row, mon->GetMonReport()->GetChangesLost());
  EXPECT_EQ(mon->StopProcess(0), 1);
  EXPECT_EQ(mon->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
}

TEST_F(MonBurst, TheTextExportKeepsANameWithALineBreakOnOneLine) {
  Start();
  const std::string odd = watched + "/two\nlines";
  Touch(odd);
  ASSERT_TRUE(WaitUntil([&] { return Has(*mon, 0, odd); }));
  const std::string text = Export(*mon, KEL_MON_EXPORT_TEXT);
  EXPECT_NE(text.find(watched + "/two\\nlines\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\nlines\n"), std::string::npos);
}

}  // namespace
