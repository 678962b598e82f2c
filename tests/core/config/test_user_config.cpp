/*
 * Exercises the per-user configuration through its whole life: the first start that writes
 * defaults, saving and reloading, cloning for a dialog, repair of stored sections and recovery
 * from files that cannot be read. A start is Init, which makes folders and a missing file,
 * followed by LoadConfig, which reads the file, repairs it and registers plug-ins. Tests change
 * state through one object, save it, then look at the file itself or at a second start, since the
 * file is the state that successive objects share. Damage is made by editing the stored object, by
 * replacing the file or by arming faults in file calls.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/support/TestEnv.h"

using ucfgtest::FieldNames;
using ucfgtest::UserConfigTest;

namespace {

// Walks from the head, so the result shows list order as well as content; a separator appears
// under its 36 dashes.
std::vector<std::string> BookmarkNames(KEL_QuorConfigUser* user) {
  std::vector<std::string> names;
  for (auto* node = user->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    names.push_back(node->GetItem()->GetName());
  }
  return names;
}

// Gives every kind of setting a value other than its default.
void FillEverything(KEL_QuorUserData* user) {
  user->SetFirstStart(0);
  user->SetViewMode(3);
  user->SetLayoutId(2);
  user->SetRMultiView(5);
  user->SetLMultiView(0);
  user->SetSMultiView(3);
  user->SetMaxTaskCount(4);
  user->SetMaxLogMessage(77);
  user->SetErrorMode(2);
  user->SetMaxTotalErrors(12);
  user->SetMaxConsErrors(3);
  user->SetSaveLogFile(1);
  user->SetMaxLogSize(4096);
  user->SetSaveProcessLogs(1);
  user->SetProcessLogsDirectory("/var/tmp/logs");
  user->SetConnectMode(2);
  user->SetProxyServer("proxy.example");
  user->SetProxyPort(3128);
  user->SetServerUserName("srvuser");
  user->SetServerPassword("srv-secret");
  user->SetServerControlPort(9001);
  user->SetServerDataPort(9002);
  user->SetServerConnectHost("host.example");
  user->SetServerConnectUser("connuser");
  user->SetServerConnectPassword("conn-secret");
  user->SetServerConnectPort(9003);
  user->SetGuiGeometry("10,20,300,400");
  user->SetSplitterSizes("1 2 3");
  user->SetViewSizes("4 5");
  user->SetEnableEmail(1);
  user->SetEmailServer("smtp.example");
  user->SetEmailServerPort(587);
  user->SetEmailAccount("mailer");
  user->SetEmailPassword("mail-secret");
  user->SetEmailAddress("me@example.org");
  user->SetEnableOdbc(1);
  user->SetOdbcDataSource("reports");
  user->SetOdbcUser("dbuser");
  user->SetOdbcPassword("db-secret");
  user->SetMonitorFileSize(1);
  user->SetMonitorUserName(1);
  KEL_QuorConfigProfile* profile = user->GetDefaultProfile();
  profile->SetProfileName("Mine");
  profile->SetSignatureType(2);
  profile->SetWorkerCount(4);
  profile->GetInputDirs()->AddField("/home/a", "first");
  profile->GetExcludeDirs()->AddField("/home/a/tmp", "");
  // After a first start the ids 0 to 3 are taken, so the separator gets 4 and Projects gets 5. The
  // reload test relies on both numbers.
  ASSERT_EQ(1, user->AddBookmarkSeparator());
  ASSERT_EQ(1, user->AddBookmark("Projects", "/srv/projects", "Ctrl+1"));
  user->GetHistory()->AddField("/srv/projects", "");
  ASSERT_EQ(1, user->SetAdvancedOption("Hide File Extensions", 1));
  user->GetExifTags()->AddField("My Tag", "4242");
  // One key on top of the 34 defaults; tests that reload these settings count 35.
  ASSERT_EQ(1, user->AddShortcut(9, "F4", 1));
  auto* info = new KEL_CommandInfo();
  info->SetName("Weekly");
  info->SetId(3);
  // The next command id follows from this one: 3 here means that 4 is expected after a reload.
  info->SetType(0);
  info->SetShortcut("Ctrl+7");
  ASSERT_EQ(1, user->GetCommandList()->AddCommandInfo(info));
  KEL_Job* job = nullptr;
  // The list makes the job and passes back a pointer to it, so the lines below fill in the entry
  // inside the list.
  ASSERT_EQ(1, user->GetJobList()->AddJobA(&job));
  job->SetCommandName("Weekly");
  job->SetJobUnits(KEL_JOB_DAYS);
  job->SetTimeOfDay("18:30");
}

}  // namespace

TEST_F(UserConfigTest, FirstStartWritesDefaultsInPrivateFolders) {
  auto user = Make();
  EXPECT_EQ(ConfigFile(), user->GetConfigFileName());
  // The file can hold passwords, so just the owner may read it, and the folders around it are
  // closed to others as well.
  EXPECT_EQ(0600, ucfgtest::Mode(ConfigFile()));
  for (const std::string& dir : {ConfigDir(), ConfigDir() + "/plugins", ConfigDir() + "/data"}) {
    EXPECT_EQ(0700, ucfgtest::Mode(dir)) << dir;
  }
  EXPECT_EQ(ConfigDir() + "/data/tasks", user->GetTasksDirectory());
  EXPECT_EQ(root_.path() + "/httpd", user->GetHttpdDirectory());
  EXPECT_EQ(root_.path() + "/templates", user->GetTemplatesDirectory());
  EXPECT_EQ(ConfigDir() + "/quorix_log.txt", user->GetLogFileName());

  // The file is complete before any load.
  auto stored = StoredFile();
  std::string text;
  ASSERT_TRUE(stored->GetField("Platform", &text));
  EXPECT_EQ("Morvanta", text);
  ASSERT_TRUE(stored->GetField("Version", &text));
  EXPECT_EQ("5.0.25", text);
  EXPECT_EQ(34u, stored->GetChildObj("Shortcuts")->GetFieldCount());
  EXPECT_EQ(23u, stored->GetChildObj("AdvancedOptions")->GetFieldCount());
  EXPECT_EQ(36u, stored->GetChildObj("ExifTags")->GetFieldCount());
  // Each stored bookmark is a child object named by its id.
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3"}),
            FieldNames(stored->GetChildObj("Bookmarks")));

  // Local disks only, in the list's order, after the two fixed bookmarks.
  EXPECT_EQ((std::vector<std::string>{"Computer Home", "Home Folder", "Disk /", "Disk /srv/data"}),
            BookmarkNames(user.get()));
  KEL_QuorBookmark* home = nullptr;
  ASSERT_EQ(1, user->GetBookmark("Computer Home", &home));
  // The computer's bookmark holds a lone backslash and no file system path; the XML export test
  // uses the same address.
  EXPECT_STREQ("\\", home->GetAddress());
  // Ids 0 to 3 are in use, and the next one is the highest plus one.
  EXPECT_EQ(4u, user->GetNextBookmarkId());

  // The first load registers the 14 default plug-ins in table order and
  // saves them at once.
  ASSERT_EQ(1, user->LoadConfig());
  std::vector<std::string> modules;
  for (auto* node = user->GetModuleList()->GetHead(); node; node = node->GetNext()) {
    modules.push_back(node->GetItem()->GetModuleName());
  }
  EXPECT_EQ(std::vector<std::string>(std::begin(ucfgtest::kDefaultPluginNames),
                                     std::end(ucfgtest::kDefaultPluginNames)),
            modules);
  KEL_ClsModuleInfo* video = nullptr;
  ASSERT_EQ(1, user->GetModuleInfo("Movies and Video Files", &video));
  EXPECT_STREQ("quor_video_16px.png", video->GetIconName());
  EXPECT_EQ(PluginsDir() + "/Movies and Video Files.qzn", video->GetFileName());
  auto saved = StoredFile();
  EXPECT_EQ(14u, saved->GetChildObj("ModuleList")->GetFieldCount());
  EXPECT_EQ(user->GetSavedProductVersion(), std::string("5.0.25"));
  // Loading does not end the first start: the flag stays 1 until SetFirstStart(0) is called and
  // saved, as FillEverything does.
  EXPECT_EQ(1, user->IsFirstStart());
}

TEST_F(UserConfigTest, SuffixNamesAnotherFile) {
  KEL_QuorUserData user(&product_);
  ASSERT_EQ(1, user.Init("2"));
  // The suffix goes between the base name and the extension. The empty read below shows that the
  // usual file was not made as well.
  EXPECT_EQ(ConfigDir() + "/quorix2.qzn", user.GetConfigFileName());
  EXPECT_TRUE(qrxtest::ReadFile(ConfigFile()).empty());
}

TEST_F(UserConfigTest, ReloadKeepsEverySetting) {
  {
    auto user = Start();
    FillEverything(user.get());
    ASSERT_EQ(1, user->SaveConfig());
  }
  auto first = Start();
  auto again = Start();
  // Two loads of one file would also be equal if both had lost the same setting or fallen back to
  // defaults, which is why single values are checked below.
  EXPECT_EQ(1, Stored(first.get())->IsEqual(*Stored(again.get())));

  // Spot checks that the values are the user's, not the defaults.
  EXPECT_EQ(3u, first->GetViewMode());
  EXPECT_EQ(3128, first->GetProxyPort());
  EXPECT_STREQ("mail-secret", first->GetEmailPassword());
  EXPECT_STREQ("db-secret", first->GetOdbcPassword());
  EXPECT_STREQ("conn-secret", first->GetServerConnectPassword());
  EXPECT_STREQ("/var/tmp/logs", first->GetProcessLogsDirectory());
  EXPECT_STREQ("Mine", first->GetDefaultProfile()->GetProfileName());
  char list[256];
  first->GetDefaultProfile()->BuildInputDirList(list, sizeof(list));
  // Each folder is listed with its description in brackets after it.
  EXPECT_STREQ("/home/a (first)", list);
  EXPECT_EQ(1u, first->GetExcludeDirs()->GetFieldCount());
  EXPECT_EQ(1, first->GetAdvancedOption("Hide File Extensions"));
  // The tag was stored as the decimal text 4242 and is looked up here by number.
  EXPECT_STREQ("My Tag", first->GetExifTagDescription(4242));
  EXPECT_EQ(1u, first->GetHistory()->GetFieldCount());
  EXPECT_EQ(35u, first->GetKeyboardShortcuts()->GetCount());
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(1, first->GetCommandList()->GetCommandInfo("Weekly", &info));
  EXPECT_EQ(3u, info->GetId());
  // The highest stored command id is 3, so counting goes on at 4 and a new command cannot take
  // over the id of a saved one.
  EXPECT_EQ(4u, first->GetCommandList()->GetNextCommandId());
  KEL_Job* job = nullptr;
  ASSERT_EQ(1, first->GetJobList()->GetJobByCommandName("Weekly", &job));
  EXPECT_STREQ("18:30", job->GetTimeOfDay());
  EXPECT_EQ(1u, first->GetJobList()->GetNextJobId());
  KEL_QuorBookmark* projects = nullptr;
  ASSERT_EQ(1, first->GetBookmark("Projects", &projects));
  // The separator added just before holds id 4, so the ids of the record and of the list both
  // survive the reload.
  EXPECT_EQ(5u, projects->GetId());
  EXPECT_EQ(6u, first->GetNextBookmarkId());
}

// The saved commands, the plug-ins and the jobs belong to the user's data,
// not to the configuration, yet keep their place and form in its file: a
// stored file with all three loads and saves back byte for byte, with the
// lists attached and through a bare configuration that only carries them.
TEST_F(UserConfigTest, StoredListsSaveBackByteForByte) {
  {
    auto user = Start();
    FillEverything(user.get());
    ASSERT_EQ(1, user->SaveConfig());
  }
  const std::string stored = qrxtest::ReadFile(ConfigFile());
  std::vector<std::string> children;
  auto file = StoredFile();
  for (auto* field = file->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    // Plain fields are skipped; what remains is the order of the nested sections, which must stay
    // fixed for the byte comparison below to hold.
    if (field->IsObject()) children.push_back(field->GetName());
  }
  EXPECT_EQ((std::vector<std::string>{"DefaultProfile", "Bookmarks", "DetailedColumns", "FileTypeList",
                                      "CommandList", "DiskList", "Shortcuts", "History",
                                      "AdvancedOptions", "ExifTags", "ModuleList", "Jobs"}),
            children);
  // One header and the mark of the next command id.
  EXPECT_EQ(2u, file->GetChildObj("CommandList")->GetFieldCount());
  EXPECT_NE(nullptr, file->GetChildObj("CommandList")->GetChildObj("Weekly"));
  EXPECT_EQ(14u, file->GetChildObj("ModuleList")->GetFieldCount());
  EXPECT_EQ(1u, file->GetChildObj("Jobs")->GetFieldCount());

  // The first round has the lists attached, the second does not. The second reads the file that
  // the first has just written, and both are compared with the bytes from before the loop.
  for (const bool attached : {true, false}) {
    std::unique_ptr<KEL_QuorConfigUser> user;
    if (attached) {
      user = std::make_unique<KEL_QuorUserData>(&product_);
    } else {
      // The base class has no command, plug-in or job lists of its own to fill, so it must carry
      // these three sections from load to save unchanged.
      user = std::make_unique<KEL_QuorConfigUser>(&product_);
    }
    ASSERT_EQ(1, user->Init()) << attached;
    ASSERT_EQ(1, user->LoadConfig()) << attached;
    ASSERT_EQ(1, user->SaveConfig()) << attached;
    EXPECT_EQ(stored, qrxtest::ReadFile(ConfigFile())) << attached;
  }
}

TEST_F(UserConfigTest, InitNeverWritesAnExistingFile) {
  {
    auto user = Start();
    user->SetViewMode(2);
    ASSERT_EQ(1, user->SaveConfig());
  }
  const std::string before = qrxtest::ReadFile(ConfigFile());
  // Init has two duties, making missing folders and writing a missing file. Removing a folder
  // while keeping the file separates them: the folder must return with mode 0700 and the file must
  // stay as it was.
  qrxtest::RemoveTree(ConfigDir() + "/data");
  KEL_QuorUserData user(&product_);
  ASSERT_EQ(1, user.Init());
  EXPECT_EQ(0700, ucfgtest::Mode(ConfigDir() + "/data"));
  EXPECT_EQ(before, qrxtest::ReadFile(ConfigFile()));
  ASSERT_EQ(1, user.LoadConfig());
  EXPECT_EQ(2u, user.GetViewMode());
}

TEST_F(UserConfigTest, CloneAndSetConfigKeepEverything) {
  auto user = Start();
  FillEverything(user.get());
  ASSERT_EQ(1, user->SaveConfig());
  const std::string fileBefore = qrxtest::ReadFile(ConfigFile());

  // Clone returns a plain pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<KEL_QuorConfigUser> copy(user->Clone());
  ASSERT_TRUE(copy);
  // The empty file name is what keeps a copy from writing to disk: SaveConfig on it returns 1 and
  // leaves the file alone.
  EXPECT_STREQ("", copy->GetConfigFileName());
  EXPECT_EQ(1, Stored(copy.get())->IsEqual(*Stored(user.get())));

  // The copy saves nothing; the dialog changes it and the user confirms.
  copy->SetEmailServer("other.example");
  ASSERT_EQ(1, copy->AddBookmark("Later", "/srv/later", nullptr));
  EXPECT_EQ(1, copy->SaveConfig());
  EXPECT_EQ(fileBefore, qrxtest::ReadFile(ConfigFile()));

  // Copied into a string first, since a pointer into the object would show the new value if
  // SetConfig changed it, and the comparison would pass regardless.
  const std::string pluginsDir = user->GetPluginsDirectory();
  // Takes over the settings but not the copy's identity: the file name, empty in the copy, and the
  // plug-in folder must remain those of the receiving object.
  ASSERT_EQ(1, user->SetConfig(copy.get()));
  EXPECT_STREQ("other.example", user->GetEmailServer());
  EXPECT_EQ(1, user->IsBookmarkExists("Later"));
  EXPECT_EQ(ConfigFile(), user->GetConfigFileName());
  EXPECT_EQ(pluginsDir, user->GetPluginsDirectory());
  EXPECT_EQ(1, Stored(user.get())->IsEqual(*Stored(copy.get())));
}

TEST_F(UserConfigTest, DamagedFileIsKeptBesideTheDefaults) {
  // The returned object is dropped at once; the call is made for the file it leaves behind.
  Start();
  const std::string damaged = "QZCF but not a configuration";
  qrxtest::TempDir scratch;
  // Puts the bad file in place of the good one in a single step. rename works within one file
  // system, so the scratch folder and the configuration folder must share one.
  ASSERT_EQ(0, rename(scratch.WriteFile("bad", damaged).c_str(), ConfigFile().c_str()));

  qrxtest::ReportCapture capture;
  KEL_QuorUserData user(&product_);
  ASSERT_EQ(1, user.Init());
  EXPECT_EQ(0, user.LoadConfig());
  const std::string backup = ConfigFile() + ".damaged";
  EXPECT_EQ(backup, user.GetDamagedBackupName());
  EXPECT_EQ(damaged, qrxtest::ReadFile(backup));
  // A damaged file may still contain readable passwords, so the kept copy has to be as private as
  // the original.
  EXPECT_EQ(0600, ucfgtest::Mode(backup));

  // The program's reset, then a normal start.
  ASSERT_EQ(1, user.Init());
  ASSERT_EQ(1, user.InitDefConfig());
  ASSERT_EQ(1, user.SaveConfig());
  EXPECT_EQ(damaged, qrxtest::ReadFile(backup));
  auto restarted = Start();
  EXPECT_EQ(34u, restarted->GetKeyboardShortcuts()->GetCount());

  // A later failure never overwrites the first backup.
  ASSERT_EQ(0, rename(scratch.WriteFile("bad2", "again").c_str(), ConfigFile().c_str()));
  KEL_QuorUserData later(&product_);
  ASSERT_EQ(1, later.Init());
  EXPECT_EQ(0, later.LoadConfig());
  // The plain name is already taken, so a number is added: quorix.qzn.damaged first, then
  // quorix.qzn.damaged.1.
  EXPECT_EQ(ConfigFile() + ".damaged.1", later.GetDamagedBackupName());
  EXPECT_EQ(damaged, qrxtest::ReadFile(backup));
}

// A configuration that is a link (into a dotfiles checkout, say) and
// cannot be read: the link is moved aside as it is, and the file it names
// keeps its bytes and its mode.
TEST_F(UserConfigTest, DamagedLinkIsMovedAsideAndItsTargetKeepsItsMode) {
  Start();
  qrxtest::TempDir dotfiles;
  const std::string target = dotfiles.WriteFile("quorix.conf", "QZCF but not a configuration");
  // A mode other than 0600, so that a chmod meant for the backup but following the link to its
  // target would be noticed below.
  ASSERT_EQ(0, chmod(target.c_str(), 0644));
  ASSERT_EQ(0, unlink(ConfigFile().c_str()));
  ASSERT_EQ(0, symlink(target.c_str(), ConfigFile().c_str()));

  qrxtest::ReportCapture capture;
  KEL_QuorUserData user(&product_);
  ASSERT_EQ(1, user.Init());
  EXPECT_EQ(0, user.LoadConfig());
  const std::string backup = ConfigFile() + ".damaged";
  ASSERT_EQ(backup, user.GetDamagedBackupName());
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file even with the
  // link moved correctly.
  ASSERT_EQ(0, lstat(backup.c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(0644, ucfgtest::Mode(target));
  EXPECT_EQ("QZCF but not a configuration", qrxtest::ReadFile(target));
}

// A file that exists but cannot be opened (left root-owned by a run under
// sudo, say) is moved aside whole; the reset that follows writes a new file
// and never touches the kept one.
TEST_F(UserConfigTest, UnreadableFileIsMovedAsideAndNeverOverwritten) {
  {
    auto user = Start();
    ASSERT_EQ(1, user->AddBookmark("Mine", "/srv/mine", nullptr));
    ASSERT_EQ(1, user->SaveConfig());
  }
  const std::string bytes = qrxtest::ReadFile(ConfigFile());
  // One error is a refused permission, the other a failing device; both must lead to the same move
  // aside.
  for (int err : {EACCES, EIO}) {
    qrxtest::ReportCapture capture;
    KEL_QuorUserData user(&product_);
    ASSERT_EQ(1, user.Init());
    // Armed after Init, so that the failure hits an open made by LoadConfig and not one of Init's
    // own, and disarmed right after the load because the saves below need working files.
    KEL_FaultArm(KEL_FAULT_OPEN, 1, err);
    EXPECT_EQ(0, user.LoadConfig());
    KEL_FaultDisarmAll();
    EXPECT_TRUE(capture.HasSubstring("Damaged user configuration kept as"));
    ASSERT_EQ(1, user.Init());
    ASSERT_EQ(1, user.InitDefConfig());
    ASSERT_EQ(1, user.SaveConfig());
    ASSERT_EQ(1, user.SaveConfig());
    // The backup must equal the bytes from before the loop even after two saves, which shows that
    // neither went to the kept file.
    EXPECT_EQ(bytes, qrxtest::ReadFile(user.GetDamagedBackupName())) << err;
    EXPECT_EQ(0600, ucfgtest::Mode(user.GetDamagedBackupName()));
    // The reset file is a normal one again: a later start reads it, and the
    // user's data survive only in the kept file.
    KEL_QuorUserData after(&product_);
    // A separate object, as the one above has been through the failure and its state would say
    // little about a normal start.
    ASSERT_EQ(1, after.Init());
    ASSERT_EQ(1, after.LoadConfig());
    EXPECT_EQ(0, after.IsBookmarkExists("Mine"));
    // Put the user's file back for the next round.
    ASSERT_EQ(0, rename(user.GetDamagedBackupName(), ConfigFile().c_str()));
  }
  EXPECT_NE(0, access((ConfigFile() + ".damaged.1").c_str(), F_OK));
}

// When even the move aside fails (a folder the user cannot write, say), the
// run goes on the defaults and never saves over the user's file.
TEST_F(UserConfigTest, UnreadableFileThatCannotBeMovedIsNeverSavedOver) {
  {
    auto user = Start();
    ASSERT_EQ(1, user->AddBookmark("Mine", "/srv/mine", nullptr));
    ASSERT_EQ(1, user->SaveConfig());
  }
  const std::string bytes = qrxtest::ReadFile(ConfigFile());
  qrxtest::ReportCapture capture;
  KEL_QuorUserData user(&product_);
  ASSERT_EQ(1, user.Init());
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  // With the rename failing as well there is no way to save the user's file from being overwritten
  // except not to write at all, which is what the rest of the test checks.
  KEL_FaultArm(KEL_FAULT_RENAME, 1, EPERM, 0);
  EXPECT_EQ(0, user.LoadConfig());
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has("Cannot move the unreadable user configuration aside - " + ConfigFile() +
                              " (" + std::strerror(EPERM) +
                              "); running on defaults, settings will not be saved",
                          KEL_LEVEL_ERROR));
  // An empty backup name tells the caller that nothing was kept elsewhere.
  EXPECT_STREQ("", user.GetDamagedBackupName());
  EXPECT_NE(0, access((ConfigFile() + ".damaged").c_str(), F_OK));

  // The program's reset and every later save of this run leave the file be.
  ASSERT_EQ(1, user.Init());
  ASSERT_EQ(1, user.InitDefConfig());
  EXPECT_EQ(0, user.IsBookmarkExists("Mine"));
  ASSERT_EQ(1, user.SaveConfig());
  user.SetViewMode(3);
  // Returns 1 although nothing is written, so the result of SaveConfig does not show whether the
  // settings reached the disk.
  ASSERT_EQ(1, user.SaveConfig());
  EXPECT_EQ(bytes, qrxtest::ReadFile(ConfigFile()));

  // Once the file can be read again, the next run has the user's settings.
  auto next = Start();
  EXPECT_EQ(1, next->IsBookmarkExists("Mine"));
}

// An installed tree without its plug-in files (or a moved product folder) is
// no damage: every start keeps the user's settings and warns.
TEST_F(UserConfigTest, StartsWithoutAnyPluginFolderKeepTheSettings) {
  // Removed before the first start, so no plug-in has ever been registered in this configuration.
  qrxtest::RemoveTree(PluginsDir());
  // Each round leaves a bookmark named after its number and looks for those of earlier rounds:
  // round 2 expects "Start 0" and "Start 1". A silent return to defaults would lose them.
  for (int start = 0; start < 3; ++start) {
    qrxtest::ReportCapture capture;
    KEL_QuorUserData user(&product_);
    ASSERT_EQ(1, user.Init());
    ASSERT_EQ(1, user.LoadConfig()) << start;
    EXPECT_TRUE(capture.Has("No classification plug-ins found in " + PluginsDir(), KEL_LEVEL_WARNING));
    EXPECT_EQ(0u, user.GetModuleList()->GetCount());
    for (int earlier = 0; earlier < start; ++earlier)
      EXPECT_EQ(1, user.IsBookmarkExists(("Start " + std::to_string(earlier)).c_str()));
    ASSERT_EQ(1, user.AddBookmark(("Start " + std::to_string(start)).c_str(), "/srv", nullptr));
    user.SetViewMode(3);
    ASSERT_EQ(1, user.SaveConfig());
    // Cloning must work with an empty plug-in list too, and must not treat it as a failed load.
    std::unique_ptr<KEL_QuorConfigUser> copy(user.Clone());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(3u, copy->GetViewMode());
  }
  EXPECT_NE(0, access((ConfigFile() + ".damaged").c_str(), F_OK));
}

// Each repair of a stored section, applied on the next load.
struct RepairCase {
  const char* name;
  std::function<void(KEL_ConfigObj*)> edit;
  std::function<void(KEL_QuorUserData*, const KEL_ConfigObj& saved)> check;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of RepairCase; without
// it a failure would print the raw bytes of the structure.
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }

class UserConfigRepair : public UserConfigTest,
                         public ::testing::WithParamInterface<RepairCase> {};

TEST_P(UserConfigRepair, LoadRepairs) {
  // Writes the default file that the next line edits; there would be nothing to edit without it.
  Start();
  EditFile(GetParam().edit);
  auto user = Start();
  // The second argument is a temporary that lives until the check returns, so a check must not
  // keep a pointer into it.
  GetParam().check(user.get(), *StoredFile());
}

namespace {

// Leaves an empty section under the same name and returns it for filling. The pointer belongs to
// the file object, so it must not be deleted or used after that object is gone.
KEL_ConfigObj* Replace(KEL_ConfigObj* file, const char* name) {
  file->DeleteField(name);
  return file->AddChildObj(name);
}

std::vector<RepairCase> RepairCases() {
  return {
      {"OptionsOneShort",
       [](KEL_ConfigObj* f) { f->GetChildObj("AdvancedOptions")->DeleteField("Start Minimized"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // With 22 entries in place of 23 the defaults are put back. That the option can be set
         // again proves its return, because setting an unknown name gives 0.
         EXPECT_EQ(23u, u->GetAdvancedOptions()->GetFieldCount());
         EXPECT_EQ(1, u->SetAdvancedOption("Start Minimized", 1));
       }},
      {"OptionsOneMore",
       [](KEL_ConfigObj* f) { f->GetChildObj("AdvancedOptions")->AddField("Extra", "1"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // 24 entries are also a wrong count, so the list is rebuilt and the extra name is gone.
         EXPECT_EQ(23u, u->GetAdvancedOptions()->GetFieldCount());
         EXPECT_EQ(0, u->GetAdvancedOption("Extra"));
       }},
      {"OptionsOtherNamesRightCount",
       [](KEL_ConfigObj* f) {
         KEL_ConfigObj* o = Replace(f, "AdvancedOptions");
         for (int i = 0; i < 23; ++i) o->AddField(("Opt" + std::to_string(i)).c_str(), "1");
       },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // The number of entries decides the repair, not their names: 23 unknown options are kept
         // as they are, and a default option then reads 0 for want of an entry.
         EXPECT_EQ(1, u->GetAdvancedOption("Opt22"));
         EXPECT_EQ(0, u->GetAdvancedOption("Show Main Toolbar"));
       }},
      {"ExifTagsEmpty", [](KEL_ConfigObj* f) { Replace(f, "ExifTags"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         EXPECT_EQ(36u, u->GetExifTags()->GetFieldCount());
       }},
      {"NoBookmarks", [](KEL_ConfigObj* f) { f->DeleteField("Bookmarks"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // A missing bookmark list is not refilled with defaults; it loads as empty and numbering
         // starts at 0.
         EXPECT_EQ(0u, u->GetBookmarks()->GetCount());
         EXPECT_EQ(0u, u->GetNextBookmarkId());
       }},
      {"BookmarkIdsContinue",
       [](KEL_ConfigObj* f) {
         KEL_ConfigObj* list = Replace(f, "Bookmarks");
         // The higher id is stored first, which tells two rules apart: the list keeps the stored
         // order, while the next id follows the highest one and is 6, not 3.
         for (uint32_t id : {5u, 2u}) {
           KEL_QuorBookmark b;
           b.SetId(id);
           b.SetName(("B" + std::to_string(id)).c_str());
           b.Serialize(list->AddChildObj(std::to_string(id).c_str()));
         }
       },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         EXPECT_EQ((std::vector<std::string>{"B5", "B2"}), BookmarkNames(u));
         ASSERT_EQ(1, u->AddBookmark("New", "/new", nullptr));
         KEL_QuorBookmark* b = nullptr;
         ASSERT_EQ(1, u->GetBookmark("New", &b));
         EXPECT_EQ(6u, b->GetId());
       }},
      {"ShortcutsOnlyUp",
       [](KEL_ConfigObj* f) { Replace(f, "Shortcuts")->AddField("Up", uint32_t{3}); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj& saved) {
         // The first default key of every other command with defaults.
         EXPECT_EQ(30u, u->GetKeyboardShortcuts()->GetCount());
         EXPECT_EQ(30u, saved.GetChildObj("Shortcuts")->GetFieldCount());
         EXPECT_EQ(0, u->IsShortcutInUse("Left"));
         EXPECT_EQ(0, u->IsShortcutInUse("Return"));
         EXPECT_EQ(0, u->IsShortcutInUse("Right"));
         EXPECT_EQ(1, u->IsShortcutInUse("Down"));
         // Command 9 has no default key, so the repair adds none for it.
         EXPECT_EQ(0, u->IsKeyboardShortcutExists(9));
       }},
      {"ShortcutsDuplicateKey",
       [](KEL_ConfigObj* f) {
         KEL_ConfigObj* s = Replace(f, "Shortcuts");
         s->AddField("F5", uint32_t{10});
         s->AddField("F5", uint32_t{11});
         // Stored after the duplicate on purpose, to show whether entries behind it are still
         // read.
         s->AddField("F1", uint32_t{6});
       },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         KEL_KeyCommand* f5 = nullptr;
         ASSERT_EQ(1, u->GetKeyboardShortcuts()->GetItemByName("F5", &f5));
         // The first entry with a key wins, so F5 stays with command 10 and command 11 does not
         // take it over.
         EXPECT_EQ(10u, f5->GetCmdId());
         // Reading stopped at the second F5: the repair's keys follow it in
         // default order, F1 among them.
         EXPECT_STREQ("Esc", u->GetKeyboardShortcuts()->GetHead()->GetNext()->GetName());
         EXPECT_EQ(1, u->IsShortcutInUse("F1"));
         EXPECT_EQ(30u, u->GetKeyboardShortcuts()->GetCount());
       }},
      {"ShortcutsEmpty", [](KEL_ConfigObj* f) { Replace(f, "Shortcuts"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         EXPECT_EQ(34u, u->GetKeyboardShortcuts()->GetCount());
       }},
      {"ShortcutsThirtyFiveKept",
       [](KEL_ConfigObj* f) {
         KEL_ConfigObj* s = Replace(f, "Shortcuts");
         // All 35 keys belong to command 6, so one command may have many keys, while a key may
         // occur once.
         for (int i = 0; i < 35; ++i) s->AddField(("Ctrl+F" + std::to_string(i)).c_str(), uint32_t{6});
       },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         EXPECT_EQ(35u, u->GetKeyboardShortcuts()->GetCount());
         // Command 0 has no key here and still gets none: a list of this length is taken as it is,
         // without the filling seen in the shorter ones.
         EXPECT_EQ(0, u->IsKeyboardShortcutExists(0));
       }},
      {"ColumnsMissing", [](KEL_ConfigObj* f) { f->DeleteField("DetailedColumns"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj& saved) {
         EXPECT_GT(u->GetDetailedColumns()->GetCount(), 0u);
         EXPECT_NE(nullptr, saved.GetChildObj("DetailedColumns"));
       }},
      {"FileTypesMissing", [](KEL_ConfigObj* f) { f->DeleteField("FileTypeList"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj& saved) {
         EXPECT_GT(u->GetFileTypeList()->GetCount(), 0u);
         EXPECT_NE(nullptr, saved.GetChildObj("FileTypeList"));
       }},
      {"CommandHeaderUnreadable",
       [](KEL_ConfigObj* f) { Replace(f, "CommandList")->AddChildObj("Broken")->AddField("Name", "Broken"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // The child holds a name and nothing else. It is left out, and the start as a whole still
         // succeeds.
         EXPECT_EQ(0u, u->GetCommandList()->GetCount());
       }},
      {"NoHistory",
       [](KEL_ConfigObj* f) { f->DeleteField("History"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         EXPECT_EQ(0u, u->GetHistory()->GetFieldCount());
       }},
      {"EmptyProcessLogsDirectory",
       [](KEL_ConfigObj* f) { f->DeleteField("ProcessLogsDirectory"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj&) {
         // A load fills a missing folder with the user's home folder, whereas the reset in a later
         // test leaves the setting empty.
         EXPECT_EQ(KEL_GetUserDirString(), u->GetProcessLogsDirectory());
       }},
      {"OlderVersionSavedAsCurrent",
       [](KEL_ConfigObj* f) { f->SetField("Version", "5.0.24"); },
       [](KEL_QuorUserData* u, const KEL_ConfigObj& saved) {
         // Two versions are involved: the object remembers the one it read, 5.0.24, while the file
         // has already been rewritten with the program's 5.0.25.
         EXPECT_STREQ("5.0.24", u->GetSavedProductVersion());
         std::string version;
         saved.GetField("Version", &version);
         EXPECT_EQ("5.0.25", version);
         EXPECT_EQ(14u, u->GetModuleList()->GetCount());
       }},
  };
}

}  // namespace

// The case name becomes part of the test name, so each must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Sections, UserConfigRepair, ::testing::ValuesIn(RepairCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(UserConfigTest, DuplicateShortcutReportsBothLines) {
  Start();
  EditFile([](KEL_ConfigObj* f) {
    KEL_ConfigObj* s = f->GetChildObj("Shortcuts");
    s->Clear();
    s->AddField("F5", uint32_t{10});
    s->AddField("F5", uint32_t{11});
  });
  // The reports come out while the file is loading, so the capture has to exist before the start
  // below.
  qrxtest::ReportCapture capture;
  Start();
  EXPECT_TRUE(capture.Has("Duplicate shortcut key sequence - F5", 5));
  EXPECT_TRUE(capture.Has("Cannot load keyboard shortcuts.", 5));
  EXPECT_TRUE(capture.Has("Reseting to default keyboard shortcuts.", 5));
}

TEST_F(UserConfigTest, AdvancedOptionsByName) {
  auto user = Start();
  EXPECT_EQ(1, user->GetAdvancedOption("Show Main Toolbar"));
  EXPECT_EQ(0, user->GetAdvancedOption("Start Minimized"));
  // Names are matched with their case, and an unknown, empty or null name reads as 0, the same as
  // an option that is switched off.
  EXPECT_EQ(0, user->GetAdvancedOption("show main toolbar"));
  EXPECT_EQ(0, user->GetAdvancedOption(""));
  EXPECT_EQ(0, user->GetAdvancedOption(nullptr));
  // Setting changes existing entries and adds none, so the count stays at the 23 that the check on
  // the next load expects.
  EXPECT_EQ(0, user->SetAdvancedOption("No Such Option", 1));
  EXPECT_EQ(0, user->GetAdvancedOption("No Such Option"));
  EXPECT_EQ(23u, user->GetAdvancedOptions()->GetFieldCount());
  EXPECT_EQ(1, user->SetAdvancedOption("Show Main Toolbar", 0));
  EXPECT_EQ(0, user->GetAdvancedOption("Show Main Toolbar"));
  EXPECT_EQ(1, user->SetAdvancedOption("Start Minimized", 7));
  // A value other than 0 reads back as 1: the option was set with 7.
  EXPECT_EQ(1, user->GetAdvancedOption("Start Minimized"));
  // Defaults come back in table order.
  ASSERT_EQ(1, user->InitDefaultAdvancedOptions());
  auto names = FieldNames(user->GetAdvancedOptions());
  EXPECT_EQ("Show Main Toolbar", names.front());
  EXPECT_EQ("Scramble File Names in Error Logs", names.back());
  EXPECT_EQ(1, user->GetAdvancedOption("Show Main Toolbar"));
}

TEST_F(UserConfigTest, ExifTagNames) {
  auto user = Start();
  EXPECT_STREQ("EXIF Version", user->GetExifTagDescription(0x9000));
  EXPECT_STREQ("Image Width", user->GetExifTagDescription(0xA002));
  EXPECT_STREQ("User Comment", user->GetExifTagDescription(0x9286));
  EXPECT_STREQ("Unknown", user->GetExifTagDescription(0x9999));
  // 36864 is 0x9000 in decimal, so that tag now has two names. The lookup returns the first in the
  // list, and the added one does not hide the default.
  user->GetExifTags()->AddField("Second Name", "36864");
  EXPECT_STREQ("EXIF Version", user->GetExifTagDescription(0x9000));
  EXPECT_EQ(37u, user->GetExifTags()->GetFieldCount());
  ASSERT_EQ(1, user->InitDefaultExifTags());
  EXPECT_EQ(36u, user->GetExifTags()->GetFieldCount());
}

TEST_F(UserConfigTest, BookmarkOperations) {
  auto user = Start();
  // Clearing also restarts the numbering, so Docs gets 0, the separator 1 and Music 2.
  ASSERT_EQ(1, user->ClearBookmarks());
  ASSERT_EQ(1, user->AddBookmark("Docs", "/home/u/docs", "Ctrl+D"));
  ASSERT_EQ(1, user->AddBookmarkSeparator());
  ASSERT_EQ(1, user->AddBookmark("Music", "/home/u/music", ""));
  EXPECT_EQ(3u, user->GetNextBookmarkId());

  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(0, user->AddBookmark("Docs", "/elsewhere", nullptr));
    EXPECT_TRUE(capture.Has("Duplicate bookmark name - Docs", 5));
  }
  // The refused duplicate used up no id; the next bookmark still gets 3.
  EXPECT_EQ(3u, user->GetNextBookmarkId());
  EXPECT_EQ(3u, user->GetBookmarks()->GetCount());
  // Names differ by case, so "docs" may stand beside "Docs".
  EXPECT_EQ(1, user->AddBookmark("docs", "/lower", nullptr));

  KEL_QuorBookmark* found = nullptr;
  ASSERT_EQ(1, user->GetBookmarkByKey("Ctrl+D", &found));
  EXPECT_STREQ("Docs", found->GetName());
  // Music has an empty shortcut, yet an empty key finds no bookmark; otherwise it would open
  // whichever one has no key.
  EXPECT_EQ(0, user->GetBookmarkByKey("", &found));
  // The unsigned literal picks the lookup by id, as the same method also accepts a name.
  ASSERT_EQ(1, user->GetBookmark(1u, &found));
  EXPECT_EQ(KEL_BOOKMARK_SEPARATOR, found->GetType());
  EXPECT_STREQ("------------------------------------", found->GetName());
  // The lookup by name passes over separators. They share one text, so a list could hold just one
  // if they counted as duplicates.
  EXPECT_EQ(0, user->IsBookmarkExists(found->GetName()));

  EXPECT_EQ(1, user->DeleteBookmark(1));
  EXPECT_EQ(0, user->GetBookmark(1u, &found));
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(0, user->DeleteBookmark(99));
    EXPECT_TRUE(capture.Has("Invalid bookmark id - 99", 5));
  }
  EXPECT_EQ((std::vector<std::string>{"Docs", "Music", "docs"}), BookmarkNames(user.get()));
  user->ClearBookmarks();
  EXPECT_EQ(0u, user->GetNextBookmarkId());

  // A stored id of 0xFFFFFFFF: the next ids skip the ones in use after the
  // wrap, so every id stays unique.
  EditFile([](KEL_ConfigObj* object) {
    object->DeleteField("Bookmarks");
    KEL_ConfigObj* list = object->AddChildObj("Bookmarks");
    // The highest id is 0xFFFFFFFE and the value after it is the one a record has before it is
    // numbered, so that is not given out. Counting wraps to 0, finds 0 and 1 in use and settles on
    // 2; the two later bookmarks get 3 and 4.
    for (uint32_t id : {0u, 0xFFFFFFFEu, 1u}) {
      KEL_QuorBookmark b;
      b.SetName(("B" + std::to_string(id)).c_str());
      b.SetAddress("/srv");
      b.SetId(id);
      b.Serialize(list->AddChildObj(std::to_string(id).c_str()));
    }
  });
  auto loaded = Start();
  ASSERT_EQ(1, loaded->AddBookmark("Next", "/a", nullptr));
  ASSERT_EQ(1, loaded->AddBookmarkSeparator());
  ASSERT_EQ(1, loaded->AddBookmark("Later", "/b", nullptr));
  std::vector<uint32_t> ids;
  for (auto* node = loaded->GetBookmarks()->GetHead(); node; node = node->GetNext())
    ids.push_back(node->GetItem()->GetId());
  EXPECT_EQ((std::vector<uint32_t>{0u, 0xFFFFFFFEu, 1u, 2u, 3u, 4u}), ids);

  // Shortcut keys and column names are compared as they are stored (cut to
  // 255 bytes).
  const std::string longKey(300, 'k');
  ASSERT_EQ(1, loaded->AddShortcut(3, longKey.c_str(), 1));
  // Differs from the first key after byte 300 only, and both are cut to the same 255 bytes.
  // Comparing the uncut texts would let two equal keys into the list, which the next load would
  // reject as a duplicate.
  EXPECT_EQ(0, loaded->AddShortcut(4, (longKey + "other").c_str(), 1));
  KEL_InfoFieldList* columns = loaded->GetDetailedColumns();
  ASSERT_EQ(1, columns->AddField(longKey.c_str(), 1, 10, 1));
  EXPECT_EQ(0, columns->AddField((longKey + "other").c_str(), 1, 10, 1));
}

TEST_F(UserConfigTest, ResetEmptiesHistoryAndKeepsUntouchedSettings) {
  auto user = Start();
  FillEverything(user.get());
  // The reset falls into two groups, checked in turn below: settings with a default go back to it,
  // such as view mode 3 to 1 and task count 4 to 10, and the others keep the user's value.
  ASSERT_EQ(1, user->InitDefConfig());
  EXPECT_EQ(0u, user->GetHistory()->GetFieldCount());
  EXPECT_EQ(0u, user->GetLayoutId());
  EXPECT_EQ(1u, user->GetViewMode());
  EXPECT_EQ(10u, user->GetMaxTaskCount());
  EXPECT_STREQ("", user->GetGuiGeometry());
  EXPECT_STREQ("", user->GetProcessLogsDirectory());
  EXPECT_EQ(34u, user->GetKeyboardShortcuts()->GetCount());
  // New settings show extensions and keep a copy's times.
  EXPECT_EQ(0, user->GetAdvancedOption("Hide File Extensions"));
  EXPECT_EQ(1, user->GetAdvancedOption("Copy File Timestamps"));
  EXPECT_EQ(0u, user->GetDefaultProfile()->GetInputDirs()->GetFieldCount());
  // Settings without a reset value stay.
  EXPECT_STREQ("smtp.example", user->GetEmailServer());
  EXPECT_STREQ("db-secret", user->GetOdbcPassword());
  // Commands, jobs and plug-ins are the user's data, so a reset of the settings leaves these lists
  // alone.
  EXPECT_EQ(1u, user->GetCommandList()->GetCount());
  EXPECT_EQ(1u, user->GetJobList()->GetCount());
  EXPECT_EQ(14u, user->GetModuleList()->GetCount());
  EXPECT_EQ(5u, user->GetRMultiView());
}

TEST_F(UserConfigTest, ResetWithoutVolumeListStopsAfterFileTypes) {
  auto user = Start();
  // Both lists are emptied first, because the reset would refill them if it got that far. Their
  // zero counts at the end show that it stopped before them.
  user->ClearShortcuts();
  user->GetExifTags()->Clear();
  // A static function, so the replacement applies to each configuration object and not just to
  // this one.
  KEL_QuorConfigUser::SetVolumeListFunction(&ucfgtest::NoVolumes);
  qrxtest::ReportCapture capture;
  // Returns 1 even though it stopped early, so the report is the sign that the volume list failed.
  EXPECT_EQ(1, user->InitDefConfig());
  EXPECT_TRUE(capture.Has("Unable to get disk volume list", 5));
  EXPECT_EQ((std::vector<std::string>{"Computer Home", "Home Folder"}), BookmarkNames(user.get()))
      << "no documents folder: the bookmark is named for the home folder it opens";
  // With the desktop's documents folder, the bookmark opens it by its name.
  const std::string documents = std::string(getenv("HOME")) + "/Documents";
  // Needs a home folder without a Documents folder, or mkdir fails and the test stops.
  ASSERT_EQ(0, mkdir(documents.c_str(), 0700));
  EXPECT_EQ(1, user->InitDefConfig());
  // Removed before the checks that can end the test, so a failure there does not leave the folder
  // behind for others.
  rmdir(documents.c_str());
  EXPECT_EQ((std::vector<std::string>{"Computer Home", "Documents"}), BookmarkNames(user.get()));
  KEL_QuorBookmark* bookmark = nullptr;
  ASSERT_EQ(1, user->GetBookmark("Documents", &bookmark));
  EXPECT_EQ(documents, bookmark->GetAddress());
  EXPECT_GT(user->GetFileTypeList()->GetCount(), 0u);
  EXPECT_EQ(0u, user->GetKeyboardShortcuts()->GetCount());
  EXPECT_EQ(0u, user->GetExifTags()->GetFieldCount());
}

TEST_F(UserConfigTest, PluginRegistrationSkipsBadFilesAndRebuildsAfterVersionChange) {
  // One default fails its check, one needs a newer program.
  ucfgtest::WritePlugin(PluginsDir(), ucfgtest::kDefaultPluginNames[1], "");
  ucfgtest::WritePlugin(PluginsDir(), ucfgtest::kDefaultPluginNames[2], "1.0", "5.0.26");
  auto user = Start();
  EXPECT_EQ(12u, user->GetModuleList()->GetCount());
  EXPECT_EQ(0, user->IsModuleExists(ucfgtest::kDefaultPluginNames[1]));

  // An imported plug-in and a stale one in the user's plug-in folder.
  const std::string userPlugins = KEL_GetUserDirString() + "/Quorix/plugins";
  ucfgtest::WritePlugin(KEL_GetUserDirString() + "/Quorix", "unused");
  ucfgtest::WritePlugin(userPlugins, "Mine");
  KEL_ClsModuleInfo mine;
  mine.SetModuleName("Mine");
  mine.SetModuleVersion("1.0");
  mine.SetFileName((userPlugins + "/Mine.qzn").c_str());
  ASSERT_EQ(1, user->GetModuleList()->AddModule(&mine));
  // The same local object is changed and added again, which works because the list keeps its own
  // copy of each entry. The file name still points to Mine.qzn, so no plug-in file stands behind
  // the name Gone.
  mine.SetModuleName("Gone");
  ASSERT_EQ(1, user->GetModuleList()->AddModule(&mine));
  ASSERT_EQ(1, user->SaveConfig());

  // Same version: nothing is re-registered.
  ucfgtest::WritePlugin(PluginsDir(), ucfgtest::kDefaultPluginNames[1]);
  // 12 defaults plus Mine and Gone. The file repaired above is not picked up and the stale entry
  // is not dropped, as neither happens without a version change.
  EXPECT_EQ(14u, Start()->GetModuleList()->GetCount());

  // An older version with an uninstalled product file rebuilds the list.
  EditFile([](KEL_ConfigObj* f) { f->SetField("Version", "5.0.24"); });
  auto rebuilt = Start();
  std::vector<std::string> names;
  for (auto* node = rebuilt->GetModuleList()->GetHead(); node; node = node->GetNext()) {
    names.push_back(node->GetItem()->GetModuleName());
  }
  // 14 again, but with other members: 13 defaults, the one for a newer program still being left
  // out, and Mine. The names checked below tell this apart from the earlier 14.
  ASSERT_EQ(14u, names.size());
  // The repaired default returns to its place in the table rather than to the end of the list.
  EXPECT_EQ(ucfgtest::kDefaultPluginNames[1], names[1]);
  EXPECT_EQ("Mine", names.back());
  KEL_ClsModuleInfo* header = nullptr;
  ASSERT_EQ(1, rebuilt->GetModuleInfo("Mine", &header));
  EXPECT_STREQ("quor_plugin_16px.png", header->GetIconName());
  EXPECT_EQ(0, rebuilt->IsModuleExists("Gone"));
}

// A configuration folder given by XDG_CONFIG_HOME may be long and may not
// exist yet: the start makes it and its parents, private to the user.
TEST_F(UserConfigTest, LongConfigurationFolderWithMissingParentsIsMade) {
  // Copied into a string, as the setenv below may invalidate the pointer from getenv. The variable
  // must already be set, because a null pointer cannot be turned into a string.
  const std::string old = getenv("XDG_CONFIG_HOME");
  qrxtest::TempDir dir;
  std::string deep = dir.path();
  while (deep.size() < 600) deep += "/" + std::string(60, 'd');
  // Each level added above is 61 bytes long, so the path passes 600 bytes after about ten levels,
  // well over the 255 that many texts here are limited to. None of those folders exists yet.
  setenv("XDG_CONFIG_HOME", deep.c_str(), 1);
  {
    KEL_QuorUserData user(&product_);
    ASSERT_EQ(1, user.Init());
    EXPECT_EQ(1, user.LoadConfig());
    EXPECT_EQ(deep + "/Morvanta/Quorix/quorix.qzn", user.GetConfigFileName());
    EXPECT_EQ(0, access(user.GetConfigFileName(), F_OK));
    EXPECT_EQ(0700, ucfgtest::Mode(deep));
    // The outermost folder that was made, checked along with the innermost so that the parents are
    // known to be private too.
    EXPECT_EQ(0700, ucfgtest::Mode(dir.path() + "/" + std::string(60, 'd')));
  }
  // The environment belongs to the whole process, so the old folder must be put back for whatever
  // runs later. The block above ends first, which keeps the object from outliving its setting.
  setenv("XDG_CONFIG_HOME", old.c_str(), 1);
}

// 50,000 exclude folders once took seconds to write and read back: every
// list is walked from its head now. The time is recorded, not bounded:
// bench_user_config measures it (a loaded or instrumented build is slow).
TEST_F(UserConfigTest, FiftyThousandExcludeFoldersSaveAndLoadQuickly) {
  auto user = Start();
  KEL_ConfigObj* excludes = user->GetDefaultProfile()->GetExcludeDirs();
  constexpr int kCount = 50000;
  for (int i = 0; i < kCount; ++i) excludes->AddField(("/srv/data/folder" + std::to_string(i)).c_str(), "");
  // Started after the folders are added, so the time covers one save and one full start.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(1, user->SaveConfig());
  auto again = Start();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(50000u, again->GetDefaultProfile()->GetExcludeDirs()->GetFieldCount());
  KEL_Field* last = nullptr;
  // The last entry has the right name at the right index, so the order was kept along with the
  // count.
  ASSERT_EQ(1, again->GetDefaultProfile()->GetExcludeDirs()->GetFieldByIndex(49999, &last));
  EXPECT_STREQ("/srv/data/folder49999", last->GetName());
  // Goes into the test report as a property and cannot fail the test.
  RecordProperty("save_and_load_ms", static_cast<int>(seconds * 1000));
}
