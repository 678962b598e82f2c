// Hazard rows of the writers that make a name up themselves: the process
// log of a task with errors, the disk-space action's report, the monitor's
// time-stamped report, and the private folder the report database stages
// an export or a backup in.
//
// (a) A link to an outside file put under the very name a writer is about
//     to make (the clock is fixed, so the name is known): the outside file
//     stays as it was, the link stays a link, and the file is made under
//     the next free name.
// (b) The staging folder of an export or a backup renamed aside right
//     after it appears and a link to outside/ put at its name: nothing
//     outside is written, re-moded or removed, and the report reaches the
//     chosen folder only.
// (c) A save under a made-up name killed half-way (a child process killed
//     while it writes): nothing is left under a report's name.
// (d) A drop folder (mode 0333: write and enter, no listing) saved into by
//     another user: the search, hash, disk-space action, monitor and
//     process-log saves all take it.
// (e) A report folder spelled "reports/" that is missing at save time: the
//     save is refused, nothing is made, and the run does not read as plain
//     success.
// (f) A name the user chose in a sticky folder anyone may write, where a
//     link sits: another user's link is refused and its target stays as it
//     was; a link of the user's own, or of the folder's owner, is followed.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeActionCtrl.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/engines/KEL_SqlReportTypes.h"
#include "core/hash/KEL_HashReport.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReporter.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchReport.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/diskspace/SizeTestCtrl.h"
#include "tests/core/search/SearchRunFixture.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/SqlTestDb.h"
#include "tests/support/TestEnv.h"

namespace test_made_up_name_hazards {

using qrxsafety::SafetyTree;

// ---- (a) a link under the coming name --------------------------------------------

enum class Writer { kProcessLog, kAnalysisReport, kMonitorReport, kSearchReport, kHashReport };

const char* WriterName(Writer writer) {
  switch (writer) {
    case Writer::kProcessLog: return "process log";
    case Writer::kAnalysisReport: return "analysis report";
    case Writer::kSearchReport: return "search report";
    case Writer::kHashReport: return "hash report";
    default: return "monitor report";
  }
}

constexpr const char kOutsideText[] = "outside, not to be replaced\n";

class MadeUpNames : public qrxtest::TaskManagerRig {
 protected:
  // The name the writer makes in `folder` at the fixed time.
  std::string ComingName(Writer writer, const std::string& folder) {
    switch (writer) {
      case Writer::kProcessLog: return "quorix_duplicates_errors_02032026_080509.txt";
      case Writer::kAnalysisReport: return "quorix_analysis_02032026_080509.txt";
      default: {
        char path[4096] = "";
        EXPECT_EQ(KEL_QuorBuildReportFileName(1, "Disk Monitor", folder.c_str(), path, sizeof path),
                  1);
        const std::string made = path;
        return made.substr(made.rfind('/') + 1);
      }
    }
  }

  // Runs the writer into `folder`; 1 when it says it saved.
  int Run(Writer writer, const std::string& folder) {
    switch (writer) {
      case Writer::kProcessLog: {
        user.SetSaveProcessLogs(1);
        user.SetProcessLogsDirectory(folder.c_str());
        qrxtest::TaskTestEngine* errors = NewEngine();
        errors->AddLogError("broken");
        KEL_TaskRef task = Start(errors, KEL_START_NOW, KEL_TASK_DUPLICATES);
        errors->Finish();
        EXPECT_TRUE(qrxtest::WaitFor([&] { return manager->GetRunningTaskCount() == 0; }));
        return task->GetStatus() != 0;
      }
      case Writer::kAnalysisReport: {
        KEL_SizeActionCtrl actions(nullptr, &user);
        KEL_SizeReport report(nullptr, nullptr);
        sizefix::RecordingCtrl ctrl;
        return actions.SaveReport(&report, 1, folder.c_str(), &ctrl);
      }
      case Writer::kSearchReport: {
        KEL_SearchReport report(nullptr, &user);
        return report.SaveReport(1, folder.c_str());
      }
      case Writer::kHashReport: {
        KEL_HashReport report(nullptr, &user);
        return report.SaveReport(1, folder.c_str());
      }
      default: {
        const std::string watched = dir / "watched";
        ::mkdir(watched.c_str(), 0777);
        KEL_MonOperation op(&user);
        op.SetEnableActions(1);
        op.SetActionChangeCount(1);
        op.SetSaveReport(1);
        op.SetReportType(1);
        op.SetReportFile(folder.c_str());
        KEL_MonManager mon(nullptr, &user);
        EXPECT_EQ(mon.Init(&op, {watched}, nullptr), 1);
        tagKEL_FSMON_CHANGE change{};
        std::snprintf(change.path, sizeof change.path, "%s/changed.txt", watched.c_str());
        EXPECT_EQ(mon.MonitorCallback(&change), 1);
        return mon.SaveReport(1, folder.c_str());
      }
    }
  }
};

TEST_F(MadeUpNames, ALinkUnderTheComingNameIsNeverFollowed) {
  for (Writer writer : {Writer::kProcessLog, Writer::kAnalysisReport, Writer::kMonitorReport}) {
    SCOPED_TRACE(WriterName(writer));
    KEL_SetTestClockLocal(2026, 3, 2, 8, 5, 9);
    qrxtest::TempDir area;
    const std::string folder = area / "shared";
    const std::string outside = area / "outside.txt";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    {
      std::ofstream(outside) << kOutsideText;
    }
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    const std::string name = ComingName(writer, folder);
    const std::string planted = folder + "/" + name;
    ASSERT_EQ(::symlink(outside.c_str(), planted.c_str()), 0);

    EXPECT_EQ(Run(writer, folder), 1);
    KEL_ClearTestClock();

    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(qrxtest::ReadFile(outside), kOutsideText);
    EXPECT_TRUE(::lstat(planted.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    // Made under the next free name instead.
    const std::string stem = name.substr(0, name.rfind('.'));
    const std::string next = folder + "/" + stem + "_2.txt";
    if (::lstat(next.c_str(), &st) != 0) {
      ADD_FAILURE() << "no " << next << " in " << testing::PrintToString(qrxtest::ListDir(folder));
      continue;
    }
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_GT(st.st_size, 0);
    if (writer == Writer::kProcessLog) {
      EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    EXPECT_EQ(qrxtest::ListDir(folder).size(), 2u);
  }
}

// ---- (c) a save killed half-way ----------------------------------------------------

// The size of the file `pid` holds open in `folder`, or -1 while it holds
// none there.
long long OpenFileSizeIn(pid_t pid, const std::string& folder) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(fds.c_str());
  if (!d) return -1;
  long long size = -1;
  while (struct dirent* e = ::readdir(d)) {
    const std::string fd = fds + "/" + e->d_name;
    char link[4096];
    const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    struct stat st {};
    if (std::strncmp(link, (folder + "/").c_str(), folder.size() + 1) == 0 &&
        ::stat(fd.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      size = std::max<long long>(size, st.st_size);
  }
  ::closedir(d);
  return size;
}

TEST_F(MadeUpNames, ASaveKilledHalfWayLeavesNothingUnderAReportName) {
  qrxtest::TempDir area;
  const std::string folder = area / "reports";
  const std::string watched = area / "watched";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(watched.c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A monitor report of many changes, long enough to be killed while it
    // is written.
    KEL_MonOperation op(&user);
    KEL_MonManager mon(nullptr, &user);
    if (mon.Init(&op, {watched}, nullptr) != 1) ::_exit(2);
    const tagKEL_DATE date{2026, 1, 5, 0};
    const tagKEL_TIME time{10, 0, 4};
    for (int i = 0; i < 400000; ++i) {
      const std::string name = "file" + std::to_string(i) + ".txt";
      mon.GetMonReport()->AddChange("/data", name.c_str(), "me", 0, 1, date, time, nullptr);
    }
    ::_exit(mon.SaveReport(0, folder.c_str()) == 1 ? 0 : 1);
  }
  // Killed once 150 KB of it are written.
  const bool written =
      qrxtest::PollUntil([&] { return OpenFileSizeIn(child, folder) >= 150000; }, 120000);
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(written) << "the save ended before it could be killed";
  ASSERT_TRUE(WIFSIGNALED(status));
  // At most a hidden temporary file; no report name.
  for (const std::string& name : qrxtest::ListDir(folder)) EXPECT_EQ(name[0], '.') << name;
}

// ---- (d) a drop folder --------------------------------------------------------------

TEST_F(MadeUpNames, ADropFolderTakesEveryMadeUpSaveOfAnotherUser) {
  constexpr uid_t kOther = 65534;
  const std::vector<Writer> writers = {Writer::kSearchReport, Writer::kHashReport,
                                       Writer::kAnalysisReport, Writer::kMonitorReport,
                                       Writer::kProcessLog};
  // The other user reaches the test's folders.
  const std::string root = qrxtest::ProcessTempRoot();
  struct stat rootStat {};
  ASSERT_EQ(::stat(root.c_str(), &rootStat), 0);
  ASSERT_EQ(::chmod(root.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string tasks = dir / "other-tasks";
  const std::string watched = dir / "watched";
  const std::string drop = dir / "drop";
  for (const std::string& made : {tasks, watched})
    ASSERT_EQ(::mkdir(made.c_str(), 0777) == 0 || errno == EEXIST, true);
  ASSERT_EQ(::chmod(tasks.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(watched.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(drop.c_str(), 0333), 0);
  ASSERT_EQ(::chmod(drop.c_str(), 0333), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0)
      ::_exit(255);
    // The parent's task thread is not in this process: a task manager of
    // its own (the old one is left as it is).
    (void)manager.release();
    user.SetTasksDirectory(tasks.c_str());
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    if (manager->Init(1) != 1) ::_exit(254);
    int failed = 0;
    for (size_t i = 0; i < writers.size(); ++i)
      if (Run(writers[i], drop) != 1) failed |= 1 << i;
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(root.c_str(), rootStat.st_mode & 07777);
  ASSERT_TRUE(WIFEXITED(status));
  for (size_t i = 0; i < writers.size(); ++i)
    EXPECT_EQ(WEXITSTATUS(status) & (1 << i), 0) << WriterName(writers[i]) << " refused";
  // One whole file each, owned by the other user, nothing hidden left.
  const std::vector<std::string> names = qrxtest::ListDir(drop);
  EXPECT_EQ(names.size(), writers.size()) << testing::PrintToString(names);
  for (const std::string& name : names) {
    struct stat st {};
    ASSERT_EQ(::lstat((drop + "/" + name).c_str(), &st), 0);
    EXPECT_NE(name[0], '.');
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_size > 0 && st.st_uid == kOther) << name;
  }
}

// ---- (e) a report folder missing at save time ----------------------------------------

TEST_F(MadeUpNames, AMissingReportFolderIsRefusedAndNothingIsMade) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  qrxtest::TempDir area;
  const std::string folder = area / "reports/";
  // Every writer of a report folder refuses it, naming it.
  for (Writer writer : {Writer::kSearchReport, Writer::kHashReport, Writer::kAnalysisReport,
                        Writer::kMonitorReport}) {
    SCOPED_TRACE(WriterName(writer));
    qrxtest::ReportCapture reports;
    EXPECT_EQ(Run(writer, folder), 0);
    EXPECT_TRUE(reports.HasSubstring("The report folder " + folder + " does not exist"))
        << testing::PrintToString(reports.texts());
    EXPECT_EQ(qrxtest::ListDir(area.path()), std::vector<std::string>{});
  }
  // A run that saves its report there ends with an error, not as success.
  qrxtest::SearchTree tree;
  KEL_SearchCommandOperation search(&user);
  KEL_SearchOperation* op = search.GetOperation();
  op->SetSaveReport(1);
  op->SetReportType(0);
  op->SetReportFile(folder.c_str());
  op->SetFileNamePattern("report");
  KEL_List<uint32_t> dirs;
  qrxtest::PathList(&dirs, {tree.root()}, KEL_INPUT_DIRECTORY);
  KEL_TaskRef task;
  ASSERT_EQ(KEL_DoSearch(manager.get(), &search, &dirs, nullptr, "Find", &task, KEL_START_NOW,
                         nullptr),
            1);
  ASSERT_TRUE(task && qrxtest::WaitFor(
                          [&] {
                            const uint32_t s = task->GetStatus();
                            return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING;
                          },
                          30000));
  EXPECT_NE(task->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(qrxtest::ListDir(area.path()), std::vector<std::string>{});
}

// ---- (f) a link in a sticky folder anyone may write ------------------------------------

TEST_F(MadeUpNames, ALinkInASharedFolderIsFollowedOnlyAsTheKernelWould) {
  constexpr uid_t kOther = 65534;
  const struct {
    const char* what;
    uid_t linkOwner;
    uid_t folderOwner;
    bool followed;
  } kCases[] = {
      {"another user's link", kOther, 0, false},
      {"the user's own link", 0, kOther, true},
      {"the folder owner's link", kOther, kOther, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    qrxtest::TempDir area;
    const std::string shared = area / "shared";
    const std::string notes = area.WriteFile("notes.txt", "the user's notes\n");
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string chosen = shared + "/report.txt";
    ASSERT_EQ(::symlink(notes.c_str(), chosen.c_str()), 0);
    ASSERT_EQ(::lchown(chosen.c_str(), c.linkOwner, c.linkOwner), 0);

    qrxtest::ReportCapture reports;
    EXPECT_EQ(Run(Writer::kSearchReport, chosen), c.followed ? 1 : 0);
    struct stat st {};
    EXPECT_TRUE(::lstat(chosen.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    if (c.followed) {
      EXPECT_NE(qrxtest::ReadFile(notes), "the user's notes\n");
    } else {
      EXPECT_EQ(qrxtest::ReadFile(notes), "the user's notes\n");
      EXPECT_TRUE(reports.HasSubstring("the link " + chosen + " belongs to another user"))
          << testing::PrintToString(reports.texts());
    }
  }
}

// ---- (b) the staging folder swapped for a link -----------------------------------

// Watches `folders` and, as soon as a staging folder (".quorix_report.*")
// appears in one, renames it into `aside` and puts a link to `outside` at
// its name. Writers that make a temporary file meanwhile wait for the
// swap (bounded), so the swap always comes before the report is written.
class StagingSwapper {
 public:
  StagingSwapper(const std::vector<std::string>& folders, std::string aside, std::string outside)
      : m_aside(std::move(aside)), m_outside(std::move(outside)) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& folder : folders) {
      const int wd = inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_ONLYDIR);
      if (wd >= 0) m_watched.push_back({wd, folder});
    }
    KEL_SetTempMadeHook(&StagingSwapper::WaitForSwap, this);
    m_thread = std::thread([this] { Watch(); });
  }
  ~StagingSwapper() {
    KEL_SetTempMadeHook(nullptr, nullptr);
    m_stop = true;
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Swapped() const { return m_swapped.load(); }
  bool Ready() const { return m_fd >= 0 && !m_watched.empty(); }

 private:
  static void WaitForSwap(void* context, const char*) {
    auto* self = static_cast<StagingSwapper*>(context);
    qrxtest::PollUntil([self] { return self->m_swapped.load(); }, 2000);
  }
  void Watch() {
    alignas(struct inotify_event) char buffer[8192];
    while (!m_stop && !m_swapped) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0) continue;
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n && !m_swapped;) {
        const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        if (!e->len || std::strncmp(e->name, ".quorix_report.", 15) != 0) continue;
        for (const auto& [wd, folder] : m_watched) {
          if (wd != e->wd) continue;
          const std::string made = folder + "/" + e->name;
          if (::rename(made.c_str(), (m_aside + "/" + e->name).c_str()) == 0 &&
              ::symlink(m_outside.c_str(), made.c_str()) == 0)
            m_swapped = true;
        }
      }
    }
  }

  int m_fd = -1;
  std::vector<std::pair<int, std::string>> m_watched;
  std::string m_aside, m_outside;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_swapped{false};
  std::thread m_thread;
};

enum class Staged { kExport, kBackup };

TEST(ReportStagingHazards, AStagingFolderSwappedForALinkLeadsNothingOutside) {
  qrxtest::TestDb db;
  if (!qrxtest::GetTestDb(&db)) {
    if (std::getenv("CI")) FAIL() << "QRX_TEST_DSN is not set: test services missing";
    GTEST_SKIP() << "no test database";
  }
  ASSERT_EQ(KEL_RegisterSqlReportTypes(), 1);
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorUserData user{&product};
  for (Staged staged : {Staged::kExport, Staged::kBackup}) {
    SCOPED_TRACE(staged == Staged::kExport ? "export" : "backup");
    ASSERT_TRUE(qrxtest::EmptyTestDb(db));
    KEL_SqlManager m;
    ASSERT_EQ(m.Connect(db.dsn.c_str(), db.user.c_str(), db.password.c_str()), 1);
    // A report big enough that writing it takes a while.
    {
      KEL_MonReport report;
      report.SetDate("2026/01/05");
      report.SetTime("10:00:04");
      report.SetHostName("host-m");
      report.SetUserName("me");
      report.SetReportTitle("watched");
      const tagKEL_DATE date{2026, 1, 5, 0};
      const tagKEL_TIME time{10, 0, 4};
      for (int i = 0; i < 5000; ++i) {
        const std::string name = "file" + std::to_string(i) + ".txt";
        ASSERT_EQ(report.AddChange("/data", name.c_str(), "me", 0, 1, date, time, nullptr), 1);
      }
      report.SetTotals(report.GetChangeCount(), 5000);
      ASSERT_EQ(report.Save(&m, nullptr), 1);
    }
    uint32_t id = 0;
    {
      uint32_t st = 0;
      ASSERT_TRUE(m.CreateStatement(&st));
      ASSERT_TRUE(m.Execute(st, "SELECT MAX(id) FROM reports") && m.Fetch(st) == 1 &&
                  m.GetUInt32(st, 1, &id));
      m.DeleteStatement(st);
    }

    SafetyTree tree;
    const std::string chosen = tree.Dest();
    ASSERT_EQ(::chmod(chosen.c_str(), 0777), 0);  // others may write there
    const auto outsideBefore = qrxsafety::TakeSnapshot(tree.Outside());
    uint32_t status = 0;
    {
      // The chosen folder and the one above it: a staging folder is looked
      // for wherever it is made.
      StagingSwapper swapper({chosen, tree.Base()}, tree.Aside(), tree.Outside());
      ASSERT_TRUE(swapper.Ready());
      KEL_SqlReporter reporter(&product, &user, &m);
      ASSERT_EQ(staged == Staged::kExport ? reporter.ExportReports({id}, chosen.c_str())
                                          : reporter.BackupDatabase(chosen.c_str(), 1),
                1);
      status = qrxtest::EndStatus(&reporter);
      EXPECT_TRUE(swapper.Swapped());
    }
    EXPECT_EQ(qrxsafety::CompareSnapshots(outsideBefore, qrxsafety::TakeSnapshot(tree.Outside())),
              "");
    // Completed into the chosen folder, or refused: never elsewhere.
    const std::string file = KEL_SqlReporter::BuildReportFileName(chosen, id);
    struct stat st {};
    if (status == KEL_STATE_COMPLETED) {
      ASSERT_EQ(::lstat(file.c_str(), &st), 0) << testing::PrintToString(qrxtest::ListDir(chosen));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      uint32_t type = 0;
      EXPECT_EQ(KEL_QuorGetReportType(file.c_str(), &type), 1);
    }
    // Besides the report only the link put there.
    for (const std::string& name : qrxtest::ListDir(chosen)) {
      if (name == file.substr(file.rfind('/') + 1)) continue;
      ASSERT_EQ(::lstat((chosen + "/" + name).c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    }
  }
}

}  // namespace test_made_up_name_hazards
