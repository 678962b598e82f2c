// The change-monitor run on real inotify over temporary trees: recording
// with size and owner, trimming, pause, a vanished folder, and the action
// cycle through the task manager.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/KEL_StringList.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonReporter.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "platform/watch/KEL_FileSystemMonitor.h"
#include "tests/core/monitor/MonTestUtil.h"
#include "tests/support/LocalMail.h"
#include "tests/support/LocalServer.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace test_mon_run {

using montest::WaitUntil;

// Runs the change monitor on real folders and checks what it records and what its actions do.
// MonRun starts a KEL_MonManager directly, while MonTasks and the first MonActions test go through
// the task manager. Changes arrive asynchronously, so a test first makes marker files until one is
// recorded, then makes its own changes and polls until the expected one appears. Snapshot copies
// the report into Rows under the monitor's lock, and Find and FindFirst search such a copy.
// RecordingCtrl notes the commands and mails of an action instead of carrying them out.
struct Row {
  uint32_t kind;
  std::string path;
  uint64_t size;
  std::string owner;
  uint32_t isDir = 0;
};

// A copy of the report's changes, oldest first, taken under its lock.
std::vector<Row> Snapshot(KEL_MonManager& mon) {
  std::vector<Row> rows;
  // The ready object serves as the lock: Wait takes it and Set gives it back. Nothing between the
  // two may return early, or the lock would stay taken and the next endless wait would not end.
  mon.GetReady()->Wait(KEL_INFINITE);
  KEL_MonReport* report = mon.GetMonReport();
  for (const tagKEL_MONITOR_CHANGE* c = report->GetChangeList()->first; c; c = c->newer) {
    const char* dir = report->GetPathHash()->GetPath(c->dirId);
    // The texts are copied into the row because the report's own strings can go away with a trim
    // or a new session once the lock is released.
    rows.push_back({c->kind, std::string(dir ? dir : "") + "/" + c->name, c->size,
                    c->owner ? c->owner : "", c->isDir});
  }
  mon.GetReady()->Set();
  return rows;
}

// The result points into rows, so the vector must outlive it. Passing a temporary is fine only for
// a null check within the same expression.
const Row* Find(const std::vector<Row>& rows, uint32_t kind, const std::string& path) {
  const Row* found = nullptr;
  for (const Row& r : rows) {
    if (r.kind == kind && r.path == path) found = &r;  // the latest
  }
  return found;
}

// The counterpart of Find for the oldest match, needed where a later change of the same kind and
// path may carry different data. The result points into rows here too.
const Row* FindFirst(const std::vector<Row>& rows, uint32_t kind, const std::string& path) {
  for (const Row& r : rows) {
    if (r.kind == kind && r.path == path) return &r;
  }
  return nullptr;
}

// Takes a fresh snapshot at each poll, so the lock is held just for the copy and the monitor can
// go on recording between polls.
bool WaitFor(KEL_MonManager& mon, uint32_t kind, const std::string& path) {
  return WaitUntil([&] { return Find(Snapshot(mon), kind, path) != nullptr; });
}

// Opening with "wb" creates a missing file but only empties an existing one, so a create change
// (kind 0) comes just for a new name. Empty content makes the file without writing data to it.
void Touch(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// Makes marker files until one is recorded: the watches are in place.
void Settle(KEL_MonManager& mon, const std::string& dir) {
  // The counter lives across calls, so no marker name is used twice. A marker that already existed
  // would be rewritten, not created, and the kind 0 looked for below would not come.
  static int n = 0;
  for (int tries = 0; tries < 50; ++tries) {
    // ".txt": a marker passes an extension rule of the tests.
    const std::string marker = dir + "/.settle" + std::to_string(++n) + ".txt";
    Touch(marker, "");
    // A marker made before the watch was in place is never reported, so after a short wait a new
    // one is made instead of waiting longer for the old one.
    if (WaitUntil([&] { return Find(Snapshot(mon), 0, marker) != nullptr; }, 200)) return;
  }
  FAIL() << "the monitor recorded no marker in " << dir;
}

std::string UserName() {
  const passwd* pw = getpwuid(getuid());
  // An account without a password entry gives "", the same text a row has for a missing owner.
  return pw ? pw->pw_name : "";
}

class MonRun : public ::testing::Test {
 protected:
  void SetUp() override {
    watched = dir / "watched";
    ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  }
  void TearDown() override {
    if (mon) {
      // The run is stopped before its manager is freed, and both happen while the user data and
      // the temporary folder still exist. mon is null when a test never called Start.
      mon->StopProcess(0);
      mon.reset();
    }
  }
  void Start(const KEL_MonOperation& op) {
    mon = std::make_unique<KEL_MonManager>(nullptr, &user);
    ASSERT_EQ(mon->Init(&op, {watched}, nullptr), 1);
    ASSERT_EQ(mon->StartProcess(), 1);
    // The markers are recorded like other changes, so a test starts with at least one change in
    // the report and must not count from zero.
    Settle(*mon, watched);
  }
  qrxtest::TempDir dir;
  std::string watched;
  KEL_QuorUserData user{nullptr};
  std::unique_ptr<KEL_MonManager> mon;
};

TEST_F(MonRun, RecordsCreateWriteRenameDeleteWithSizeAndOwner) {
  KEL_MonOperation op(&user);
  Start(op);
  const std::string c = watched + "/c.txt", d = watched + "/d.txt";
  Touch(c, "hello");
  // Waiting for each step before the next keeps the file in place while its size and owner are
  // read. A rename made at once could leave the write with nothing to look up.
  ASSERT_TRUE(WaitFor(*mon, 2, c));
  // One rename gives two changes: kind 3 with the old name and kind 4 with the new one.
  ASSERT_EQ(rename(c.c_str(), d.c_str()), 0);
  ASSERT_TRUE(WaitFor(*mon, 4, d));
  ASSERT_EQ(unlink(d.c_str()), 0);
  ASSERT_TRUE(WaitFor(*mon, 1, d));

  const std::vector<Row> rows = Snapshot(*mon);
  ASSERT_NE(Find(rows, 0, c), nullptr);
  // A write comes as two events (the data, then the close): the first was
  // recorded before the rename; the second may be read after it, when the
  // file is no longer there to tell its size.
  const Row* written = FindFirst(rows, 2, c);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->size, 5u);
  EXPECT_EQ(written->owner, UserName());
  const Row* from = Find(rows, 3, c);
  ASSERT_NE(from, nullptr);
  // The old name no longer exists when the change is handled, so there is no file to take a size
  // or owner from. The delete below ends with 0 and "" for the same reason.
  EXPECT_EQ(from->size, 0u);
  EXPECT_EQ(from->owner, "");
  const Row* to = Find(rows, 4, d);
  EXPECT_EQ(to->size, 5u);
  EXPECT_EQ(to->owner, UserName());
  const Row* deleted = Find(rows, 1, d);
  EXPECT_EQ(deleted->size, 0u);
  EXPECT_EQ(deleted->owner, "");
  // With no limit set nothing is trimmed, so the running total equals the rows still in the
  // report.
  EXPECT_EQ(mon->GetTotalFiles(), rows.size());
  for (const Row& row : rows) EXPECT_EQ(row.isDir, 0u) << row.path;

  // A folder's changes are marked as a folder's.
  const std::string folder = watched + "/new.folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WaitFor(*mon, 0, folder));
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ASSERT_TRUE(WaitFor(*mon, 1, folder));
  const std::vector<Row> later = Snapshot(*mon);
  EXPECT_EQ(Find(later, 0, folder)->isDir, 1u);
  // A removed folder can no longer be looked up on disk, yet its delete must still carry the
  // folder mark.
  EXPECT_EQ(Find(later, 1, folder)->isDir, 1u);
}

TEST_F(MonRun, MaxChangeKeepsTheNewestAndAdvancesTheStartId) {
  KEL_MonOperation op(&user);
  // Watching names alone gives one create change per new file, without further ones for the write
  // or close, so the count of changes is known.
  op.SetFlags(KEL_FSMON_FNAME);
  op.SetMaxChange(5);
  Start(op);
  for (int i = 0; i < 8; ++i) Touch(watched + "/f" + std::to_string(i), "");
  ASSERT_TRUE(WaitFor(*mon, 0, watched + "/f7"));
  const std::vector<Row> rows = Snapshot(*mon);
  ASSERT_EQ(rows.size(), 5u);
  // Of f0 to f7 the newest five are f3 to f7, oldest first. The marker files came earlier and were
  // trimmed before them.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i].path, watched + "/f" + std::to_string(i + 3));
  // Ids count from 0 over all recorded changes, and the total includes the trimmed ones. With one
  // marker and eight files the total is 9 and the oldest of the five left has id 4.
  EXPECT_EQ(mon->GetMonReport()->GetStartId(), mon->GetTotalFiles() - 5);
}

// A pause holds changes back, it drops none: a change handed in while
// paused is left to its caller (2), and what the watcher saw meanwhile is
// recorded after the continue.
TEST_F(MonRun, PausedChangesAreHeldAndFollowTheContinue) {
  KEL_MonOperation op(&user);
  op.SetFlags(KEL_FSMON_FNAME);
  Start(op);
  const std::string direct = watched + "/direct.txt";
  Touch(direct, "abc");
  ASSERT_TRUE(WaitFor(*mon, 0, direct));
  const size_t before = Snapshot(*mon).size();

  // Only the kind and path are filled in, so the size found at the end must have been read from
  // the file itself.
  tagKEL_FSMON_CHANGE change{};
  change.kind = 2;
  std::snprintf(change.path, sizeof change.path, "%s", direct.c_str());
  ASSERT_EQ(mon->Pause(), 1);
  EXPECT_EQ(mon->MonitorCallback(&change), 2);
  const std::string queued = watched + "/queued.txt";
  Touch(queued, "");
  // Leaves time for the watcher to see the new file. Without the wait the count could be unchanged
  // merely because the event had not come yet.
  KEL_Sleep(150);
  EXPECT_EQ(Snapshot(*mon).size(), before);

  ASSERT_EQ(mon->Continue(), 1);
  ASSERT_TRUE(WaitFor(*mon, 0, queued));
  EXPECT_EQ(mon->MonitorCallback(&change), 1);
  // Keep the copy: the row found must outlive the search.
  const std::vector<Row> after = Snapshot(*mon);
  // The run watches names only, so a change of kind 2 can come from nothing but the direct call
  // above. That call was refused once and taken once.
  const Row* modified = Find(after, 2, direct);
  ASSERT_NE(modified, nullptr);
  EXPECT_EQ(modified->size, 3u);
}

TEST_F(MonRun, RemovingTheWatchedFolderEndsTheRunAsFailed) {
  KEL_MonOperation op(&user);
  Start(op);
  // Takes away the watched root itself, not just what is in it, so the run has nothing left to
  // watch and ends without being told to stop.
  qrxtest::RemoveTree(watched);
  ASSERT_TRUE(qrxtest::WaitForEnd(mon, 10000));
  EXPECT_EQ(mon->StopProcess(0), 1);
  // The stop after the end succeeds but leaves the status alone: a run that failed by itself must
  // not turn into a stopped or completed one.
  EXPECT_EQ(mon->GetProcessStatus(), KEL_STATE_FAILED);
  EXPECT_EQ(mon->GetStatusString(), "Operation Failed");
}

TEST_F(MonRun, WithARuleDeletedFilesAndFilesThatFailItAreNotRecorded) {
  KEL_MonOperation op(&user);
  // Size and write-time changes are watched too, so other.bin has several chances to be recorded
  // and the rule has to hold for each of them.
  op.SetFlags(KEL_FSMON_FNAME | KEL_FSMON_SIZE | KEL_FSMON_MTIME);
  KEL_SearchRuleFactory factory(&user);
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(op.GetSearchRules()->AddRule(&factory, "EXTENSION", &rule), 1);
  // The rule is given in capitals while the files end in ".txt", so the match must ignore case.
  // The settling markers have to pass it as well.
  static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
  Start(op);
  const std::string kept = watched + "/kept.txt", other = watched + "/other.bin";
  Touch(kept, "12345");
  ASSERT_TRUE(WaitFor(*mon, 0, kept));
  Touch(other, "x");
  ASSERT_EQ(unlink(kept.c_str()), 0);
  // Changes are handled in order: once this one is in, the others were seen.
  const std::string after = watched + "/after.txt";
  Touch(after, "");
  ASSERT_TRUE(WaitFor(*mon, 0, after));
  const std::vector<Row> rows = Snapshot(*mon);
  // The file did match the rule while it existed, but once deleted it cannot be tested against it,
  // so its delete is left out.
  EXPECT_EQ(Find(rows, 1, kept), nullptr);
  for (const Row& r : rows) EXPECT_NE(r.path, other);
}

TEST_F(MonRun, InitRefusesAMissingDirectory) {
  qrxtest::ReportCapture reports;
  KEL_MonOperation op(&user);
  KEL_MonManager m(nullptr, &user);
  const std::string missing = dir / "missing";
  EXPECT_EQ(m.Init(&op, {missing}, nullptr), 0);
  EXPECT_TRUE(reports.Has("Disk Monitor: input directory (" + missing + ") does not exist."));
  // A second Init on the same manager, this time with an empty list, has to give its own message
  // after the failed first one.
  EXPECT_EQ(m.Init(&op, {}, nullptr), 0);
  EXPECT_TRUE(reports.Has("Disk Monitor: No input directories specified."));
}

// --- the action cycle through the task manager ------------------------------

class RecordingCtrl : public KEL_ActionCtrl {
 public:
  int ExecuteUserCommand(const char* name, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t startMode) override {
    // The calls can come from the run's thread while the test reads the results, so the fields are
    // guarded by the mutex.
    std::lock_guard<std::mutex> lock(mutex);
    userCommands.push_back(name ? name : "");
    // Counts the lists that are not null, so 0 means that the command was started without inputs.
    userInputs += (dirs ? 1 : 0) + (files ? 1 : 0);
    userStartMode = startMode;
    return 1;
  }
  int ExecuteCustomCommand(const char* line) override {
    std::lock_guard<std::mutex> lock(mutex);
    customCommands.push_back(line ? line : "");
    return 1;
  }
  int ExecuteAction(KEL_ProgressObj*) override { return 1; }
  int SendTextNotification(KEL_QuorConfigUser*, const char*, const char*,
                           KEL_StringList*) override {
    // Reports failure and records nothing, so a notification sent as plain text would leave mails
    // at 0 and the waiting test would fail.
    return 0;
  }
  int SendHtmlNotification(KEL_QuorConfigUser*, const char* to, const char* title,
                           KEL_StringList* lines) override {
    std::lock_guard<std::mutex> lock(mutex);
    recipient = to ? to : "";
    subject = title ? title : "";
    // Emptied for each mail, so body holds the latest one only and does not join several.
    body.clear();
    for (uint32_t i = 0; i < lines->GetCount(); ++i) body += std::string(lines->GetString(i)) + "\n";
    // Raised after the texts are filled in. A test can poll it without the mutex, but it takes the
    // mutex before it reads the strings.
    ++mails;
    return 1;
  }
  std::mutex mutex;
  std::vector<std::string> userCommands, customCommands;
  int userInputs = 0;
  // A start value the action does not use, so the expected 1 must come from a real call.
  uint32_t userStartMode = 99;
  std::string recipient, subject, body;
  std::atomic<int> mails{0};
};

TEST(MonActions, ActionCycleSavesRunsMailsAndStartsANewSession) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  qrxtest::TempDir dir;
  const std::string watched = dir / "watched";
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  KEL_QuorUserData user{nullptr};
  user.SetTasksDirectory((dir.path() + "/tasks").c_str());
  user.SetMaxTaskCount(10);
  user.SetEnableEmail(1);
  auto manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
  ASSERT_EQ(manager->Init(1), 1);

  KEL_MonCommandOperation command(&user);
  KEL_MonOperation* op = command.GetOperation();
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  // The third recorded change sets off the action. The save, both commands and the mail are all
  // switched on, to be seen in one cycle.
  op->SetActionChangeCount(3);
  op->SetSaveReport(1);
  op->SetReportType(0);
  const std::string reportFile = dir / "action.html";
  op->SetReportFile(reportFile.c_str());
  op->SetExecuteUserCommand(1);
  op->SetUserCommandName("Follow Up");
  op->SetExecuteCustomCommand(1);
  op->SetCustomCommandName("/bin/true");
  op->SetSendNotification(1);
  op->SetEmailAddress("ops@example.test");

  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
  auto* ctrl = new RecordingCtrl;
  KEL_TaskRef task;
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &command, &dirs, "Watch", &task, KEL_START_NOW, ctrl),
            1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);
  const uint32_t session = mon->GetSessionId();

  // Markers until one is recorded (the watches are in place then); two
  // more files reach the action count.
  for (int i = 0; i < 50 && mon->GetTotalFiles() == 0 && ctrl->mails == 0; ++i) {
    // The angle brackets in the name let the report and the mail show that file names are escaped
    // for HTML.
    Touch(watched + "/m" + std::to_string(i) + "<x>.txt", "");
    WaitUntil([&] { return mon->GetTotalFiles() > 0; }, 200);
  }
  ASSERT_GT(mon->GetTotalFiles(), 0u);
  Touch(watched + "/two.txt", "");
  Touch(watched + "/three.txt", "");
  ASSERT_TRUE(WaitUntil([&] { return ctrl->mails.load() > 0; }));
  // The mail goes out before the new session begins, so having seen it is not enough: the empty
  // report checked below exists only once the session id has moved on.
  ASSERT_TRUE(WaitUntil([&] { return mon->GetSessionId() == session + 1; }));

  {
    std::lock_guard<std::mutex> lock(ctrl->mutex);
    EXPECT_EQ(ctrl->userCommands, std::vector<std::string>{"Follow Up"});
    EXPECT_EQ(ctrl->userInputs, 0);
    EXPECT_EQ(ctrl->userStartMode, 1u);
    EXPECT_EQ(ctrl->customCommands, std::vector<std::string>{"/bin/true"});
    EXPECT_EQ(ctrl->recipient, "ops@example.test");
    EXPECT_EQ(ctrl->subject, "Quorix Disk Monitor Notification");
    EXPECT_NE(ctrl->body.find("<title>Quorix Disk Monitoring Report</title>"), std::string::npos);
    EXPECT_NE(ctrl->body.find("&lt;x&gt;.txt"), std::string::npos);
    EXPECT_EQ(ctrl->body.find("<x>.txt"), std::string::npos);
    // One recorded marker, two.txt and three.txt make the three changes of this session.
    EXPECT_NE(ctrl->body.find("3 File System Changes"), std::string::npos);
  }
  const std::string saved = qrxtest::ReadFile(reportFile);
  EXPECT_NE(saved.find("&lt;x&gt;.txt"), std::string::npos);
  EXPECT_NE(saved.find("three.txt"), std::string::npos);
  // The new session starts with an empty report and a total of 0, as the changes of the old one
  // were saved and mailed.
  EXPECT_EQ(Snapshot(*mon).size(), 0u);
  EXPECT_EQ(mon->GetTotalFiles(), 0u);

  // A stopped monitor ends like a finished one, never canceled.
  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(task->GetShowResults(), 1);
  EXPECT_EQ(task->GetResultCount(), mon->GetTotalFiles());
  manager.reset();
}

// A task manager over a temporary tasks folder, with the engines
// registered, and a watched folder.
class MonTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs again for each test of the fixture, so registering engines that are already registered
    // must also return 1.
    ASSERT_EQ(KEL_RegisterEngines(), 1);
    watched = dir / "watched";
    ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir.path() + "/data").c_str(), 0700), 0);
    user.SetDataDirectory((dir.path() + "/data").c_str());
    user.SetTasksDirectory((dir.path() + "/tasks").c_str());
    user.SetMaxTaskCount(10);
    manager = std::make_unique<KEL_TaskManager>(nullptr, &user, nullptr);
    ASSERT_EQ(manager->Init(1), 1);
  }
  // Ends the manager while the user data and the folders it works with still exist.
  void TearDown() override { manager.reset(); }
  // The newest task, once it runs, and its engine.
  KEL_MonManager* RunningMonitor(KEL_TaskRef* task) {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The empty
    // list is therefore checked again below, before back() is called on it.
    EXPECT_TRUE(WaitUntil([&] { return manager->GetTaskCount() > 0; }));
    auto tasks = manager->GetTaskList()->GetTasks();
    if (tasks.empty()) return nullptr;
    *task = tasks.back();
    EXPECT_TRUE(WaitUntil([&] { return (*task)->GetStatus() == KEL_STATE_RUNNING; }));
    return dynamic_cast<KEL_MonManager*>((*task)->GetProcessManager());
  }
  // Makes files until the monitor recorded one (its watches are in place).
  void Settle(KEL_MonManager* mon, const std::string& prefix) {
    // An action empties the report and sets the total back to 0, so the total alone could miss a
    // marker that has already been handled. A session id of 2 or more also ends the loop.
    for (int i = 0; i < 50 && mon->GetTotalFiles() == 0 && mon->GetSessionId() < 2; ++i) {
      Touch(watched + "/" + prefix + std::to_string(i) + ".txt", "");
      WaitUntil([&] { return mon->GetTotalFiles() > 0; }, 200);
    }
  }
  qrxtest::TempDir dir;
  std::string watched;
  KEL_QuorUserData user{nullptr};
  std::unique_ptr<KEL_TaskManager> manager;
};

TEST_F(MonTasks, ASavedMonitorCommandRunsWithItsSettingsAndStopsCompleted) {
  KEL_Command command(&user);
  command.SetName("Watch saved");
  command.SetType(10);
  // The command brings its own input list, which is why it can be executed below with null for
  // both lists.
  command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
  ASSERT_EQ(command.SetInputs(std::vector<std::string>{watched}, std::vector<std::string>{}), 1);
  KEL_MonCommandOperation saved(&user);
  saved.GetOperation()->SetFlags(KEL_FSMON_FNAME);
  saved.GetOperation()->SetMaxChange(2);
  // Writes the monitor's settings into the command's data. This has to come before AddCommand, so
  // that the stored command contains them.
  ASSERT_EQ(saved.Serialize(command.GetData()), 1);
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(user.GetCommandList()->AddCommand(&command, &info), 1);

  // The cast picks one overload, since a bare nullptr would not say which list type is meant.
  ASSERT_EQ(manager->ExecuteCommand("Watch saved", static_cast<const KEL_List<uint32_t>*>(nullptr),
                                    nullptr, KEL_START_QUEUE),
            1);
  KEL_TaskRef task;
  KEL_MonManager* mon = RunningMonitor(&task);
  ASSERT_NE(mon, nullptr);
  EXPECT_EQ(task->GetTaskType(), static_cast<uint32_t>(KEL_TASK_MONITOR));
  EXPECT_EQ(task->GetCommandName(), "Watch saved");
  Settle(mon, "s");
  for (int i = 0; i < 4; ++i) Touch(watched + "/n" + std::to_string(i), "");
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<Row> rows = Snapshot(*mon);
    // The snapshot can be empty, so that is tested before back(). Waiting for the last file, n3,
    // means the others have been handled too.
    return !rows.empty() && rows.back().path == watched + "/n3";
  }));
  // The saved MaxChange holds.
  EXPECT_EQ(Snapshot(*mon).size(), 2u);

  ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
  ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }));
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(task->GetShowResults(), 1);
  // At least one settling file and the four others were recorded. The result count includes
  // trimmed changes, so it is 5 or more although only 2 remain in the report.
  EXPECT_GE(task->GetResultCount(), 5u);
}

TEST_F(MonTasks, TheNotificationReachesALocalMailServer) {
  qrxtest::TempDir mails;
  qrxtest::LocalServer server("smtp_server.py", qrxtest::LocalMailArgs(mails.path()));
  ASSERT_TRUE(server.ok()) << server.errors();
  user.SetEnableEmail(1);
  qrxtest::UseLocalMail(&user, server.port());

  KEL_MonCommandOperation command(&user);
  KEL_MonOperation* op = command.GetOperation();
  op->SetFlags(KEL_FSMON_FNAME);
  op->SetEnableActions(1);
  op->SetActionChangeCount(3);
  op->SetSendNotification(1);
  op->SetEmailAddress("ops@example.org");
  KEL_List<uint32_t> dirs;
  dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
  KEL_TaskRef task;
  // No controller of its own: the core one sends the mail.
  ASSERT_EQ(KEL_DoMonitor(manager.get(), &command, &dirs, "Mail", &task, KEL_START_NOW, nullptr),
            1);
  ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
  auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
  ASSERT_NE(mon, nullptr);
  Settle(mon, "m");
  Touch(watched + "/a<b>.txt", "");
  Touch(watched + "/c.txt", "");
  // The mail of the session that recorded "a<b>.txt" (the settling files
  // may have filled an earlier one).
  int n = 0;
  // The lambda captures n by reference, so when it returns true n is still the number of the
  // matching mail and the checks below read that same one. After a scan without a match n is 6,
  // and the next poll starts again at 1.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (n = 1; n <= 5; ++n) {
          // The server writes the message's parts first, its ".json" last.
          const std::string json = qrxtest::ReadFile(mails / (std::to_string(n) + ".json"));
          if (qrxtest::ReadFile(mails / (std::to_string(n) + ".part0")).find("a&lt;b&gt;.txt") !=
                  std::string::npos &&
              !json.empty() && json.back() == '}') {
            return true;
          }
        }
        return false;
      },
      20000));
  const std::string info = qrxtest::ReadFile(mails / (std::to_string(n) + ".json"));
  EXPECT_NE(info.find("\"to\": [\"ops@example.org\"]"), std::string::npos) << info;
  EXPECT_NE(info.find("\"subject\": \"Quorix Disk Monitor Notification\""), std::string::npos)
      << info;
  EXPECT_NE(info.find("text/html"), std::string::npos) << info;
  const std::string body = qrxtest::ReadFile(mails / (std::to_string(n) + ".part0"));
  EXPECT_NE(body.find("<title>Quorix Disk Monitoring Report</title>"), std::string::npos);
  // The name must appear in its escaped form only, so the raw text may not be found anywhere in
  // the body.
  EXPECT_EQ(body.find("a<b>.txt"), std::string::npos);
  // No category section in the mail.
  EXPECT_EQ(body.find("File Categor"), std::string::npos);
  // The settling files may have completed a session of their own, so the id can be past 2 and is
  // not compared for equality.
  ASSERT_TRUE(WaitUntil([&] { return mon->GetSessionId() >= 2; }));
}

TEST(MonActions, AStopOfTheTaskEndsTheActionBeforeItsCommandsAndMail) {
  qrxtest::TempDir dir;
  const std::string watched = dir / "watched";
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  const std::string file = watched + "/x.txt";
  Touch(file, "1");
  KEL_QuorUserData user{nullptr};
  user.SetEnableEmail(1);
  KEL_MonOperation op(&user);
  op.SetEnableActions(1);
  // A single change is enough for an action, so the one handed in by the test will do.
  op.SetActionChangeCount(1);
  op.SetSaveReport(1);
  op.SetReportType(0);
  const std::string reportFile = dir / "r.html";
  op.SetReportFile(reportFile.c_str());
  op.SetExecuteUserCommand(1);
  op.SetUserCommandName("Follow Up");
  op.SetSendNotification(1);
  op.SetEmailAddress("ops@example.test");
  tagKEL_FSMON_CHANGE change{};
  change.kind = 0;
  std::snprintf(change.path, sizeof change.path, "%s", file.c_str());

  struct Case {
    bool stopped;
    int result;
  } cases[] = {{true, 0}, {false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopped);
    // Removes what the case before may have written, so a report found afterwards belongs to this
    // case.
    std::remove(reportFile.c_str());
    KEL_MonManager mon(nullptr, &user);
    ASSERT_EQ(mon.Init(&op, {watched}, nullptr), 1);
    // The run is never started, so there is no watcher. The change and the action are handled by
    // direct calls from the test, which makes the order certain.
    ASSERT_EQ(mon.MonitorCallback(&change), 1);
    RecordingCtrl ctrl;
    KEL_Task task(nullptr);
    ctrl.SetTask(&task);
    mon.SetActionCtrl(&ctrl);
    // The stop is requested before the action begins. The action must notice it through the
    // controller's task and return 0 without reaching the command or the mail.
    if (c.stopped) task.RequestStop();
    EXPECT_EQ(mon.ExecuteAction(), c.result);
    EXPECT_EQ(ctrl.userCommands.size(), c.stopped ? 0u : 1u);
    EXPECT_EQ(ctrl.mails.load(), c.stopped ? 0 : 1);
    // (A stopped export may still complete its document.)
    if (!c.stopped) {
      EXPECT_FALSE(qrxtest::ReadFile(reportFile).empty());
    }
    if (c.stopped) {
      // The save at the end takes the changes: no "failed" warning.
      qrxtest::ReportCapture reports;
      EXPECT_EQ(mon.ActionFailed(), 1);
      EXPECT_FALSE(reports.HasSubstring("Action Failed")) << testing::PrintToString(reports.texts());
      // The change is kept as carried over and is not dropped, so the save at the end of a run can
      // still write it.
      EXPECT_EQ(mon.GetCarriedChanges(), 1u);
    }
    // The controller and its task were declared after the manager and are destroyed before it, so
    // the manager must let go of the pointer first.
    mon.SetActionCtrl(nullptr);
  }
}

}  // namespace

namespace test_mon_run {

// What a save-report action was to keep is never lost: a save that fails
// keeps the changes for the next action or the end of the run, which then
// ends with errors and says why; a stop saves what no action saved yet.
TEST_F(MonTasks, TheChangesASaveActionCouldNotWriteOrDidNotReachAreSavedAtTheEnd) {
  // The two cases cover the two ways changes can be left over at a stop: the action count was
  // never reached, or it was reached and the save failed. Only the second leaves an error, hence
  // the different final status.
  struct Case {
    const char* name;
    uint32_t actionCount;
    bool blocked;  // the report's folder is a file until the action failed
    uint32_t status;
  } cases[] = {
      {"below the action count", 100, false, KEL_STATE_COMPLETED},
      {"the save fails", 3, true, KEL_STATE_COMPLETED_ERRORS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir / ("out" + std::to_string(++n));
    const std::string reportFile = folder + "/changes.html";
    if (c.blocked) {
      // With a plain file where the folder should be, the report below it cannot be created,
      // whatever rights the test runs with.
      Touch(folder, "not a folder");
    } else {
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    KEL_MonCommandOperation command(&user);
    KEL_MonOperation* op = command.GetOperation();
    op->SetFlags(KEL_FSMON_FNAME);
    op->SetEnableActions(1);
    op->SetActionChangeCount(c.actionCount);
    op->SetSaveReport(1);
    op->SetReportType(0);
    op->SetReportFile(reportFile.c_str());
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, watched.c_str());
    KEL_TaskRef task;
    ASSERT_EQ(
        KEL_DoMonitor(manager.get(), &command, &dirs, c.name, &task, KEL_START_NOW, nullptr), 1);
    ASSERT_TRUE(WaitUntil([&] { return task->GetStatus() == KEL_STATE_RUNNING; }));
    auto* mon = dynamic_cast<KEL_MonManager*>(task->GetProcessManager());
    ASSERT_NE(mon, nullptr);
    // Both cases share one watched folder, so each needs names of its own. They are then newly
    // created files, and a match in the report cannot come from the other case.
    const std::string prefix = "c" + std::to_string(n) + "-";
    Settle(mon, prefix + "settle");
    for (int i = 0; i < 3; ++i) Touch(watched + "/" + prefix + std::to_string(i) + ".txt", "");
    if (c.blocked) {
      ASSERT_TRUE(WaitUntil([&] { return mon->GetProcessLogErrorCount() > 0; }));
      // The action's changes stay, and the log says why it failed.
      ASSERT_TRUE(WaitUntil([&] { return mon->GetCarriedChanges() >= 3; }));
      // A failed save must not clear the report, so the first file is still there to be written
      // later.
      EXPECT_NE(Find(Snapshot(*mon), 0, watched + "/" + prefix + "0.txt"), nullptr);
      const std::vector<KEL_ProcessOp> log = mon->GetProcessLog()->CopyOperationList();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(std::string(log.front().GetDescription()), "Cannot save the report - " + reportFile);
      // The obstacle is replaced by a real folder, so from here on a save to the same path can
      // succeed.
      ASSERT_EQ(std::remove(folder.c_str()), 0);
      ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
      Touch(watched + "/" + prefix + "after.txt", "");
    }
    // The stop must not overtake the last file: its change has to be in the report before the task
    // is told to end.
    ASSERT_TRUE(WaitUntil([&] {
      return Find(Snapshot(*mon), 0, watched + "/" + prefix + (c.blocked ? "after" : "2") +
                                         ".txt") != nullptr;
    }));
    ASSERT_EQ(manager->StopTask(task->GetTaskId()), 1);
    ASSERT_TRUE(WaitUntil([&] { return !task->IsRunning(); }));
    // In the blocked case the later save succeeds, yet the run still ends with errors because the
    // earlier failure stays in its log.
    EXPECT_EQ(task->GetStatus(), c.status);
    EXPECT_EQ(mon->GetStatusString(), c.status == KEL_STATE_COMPLETED
                                          ? "Operation Completed"
                                          : "Operation Completed With Errors");
    const std::string saved = qrxtest::ReadFile(reportFile);
    // The files that first set off the failed action must be in the final report, along with the
    // one made after it.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NE(saved.find(prefix + std::to_string(i) + ".txt"), std::string::npos) << i;
    }
    if (c.blocked) {
      EXPECT_NE(saved.find(prefix + "after.txt"), std::string::npos);
    }
  }
}

}  // namespace test_mon_run
