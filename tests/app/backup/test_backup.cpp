// Configuration backup and restore of the main window over its own user
// configuration (the test process's HOME): what a backup holds, which files
// a restore refuses, and that an accepted restore saves the restored
// configuration and restarts once without writing the window's settings.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "app/mainwindow/KEL_ConfigTools.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// The four fields a backup must lack. SetSecrets fills the same four through their setters, so a
// password added to one list needs adding to the other, or the check for absence passes without
// testing anything.
constexpr const char* kSecrets[] = {"EmailPassword", "OdbcPassword", "ServerPassword",
                                    "ServerConnectPassword"};

// Export and Import drive the window's own slots while a PromptScript answers the file chooser,
// and Saved reads the result back from disk through a fresh object. Comparing user() with Saved()
// therefore tells a change in memory from one that reached the file.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held by pointer and built here, so that a test can destroy the window in the middle with
    // window.reset() and then look at what its going away left in the configuration file.
    window = std::make_unique<KEL_QuorixGui>(context, nullptr);
    ASSERT_EQ(qrxtest::LoadContext(*window), 1) << "product configuration beside the test program";
    user()->SetFirstStart(0);
    ASSERT_EQ(window->InitInterface(), 1);
    // The hook takes the place of the program's restart. It only counts, so the test process lives
    // on and a test can tell no restart from one or from several. The 1 it returns reports success
    // to the caller.
    window->GetHooks()->restartProgram = [this] {
      ++restarts;
      return 1;
    };
  }
  KEL_QuorConfigUser* user() { return window->GetConfigUser(); }
  // All four get the same word, so one search of the backup's bytes for that word covers every
  // password.
  void SetSecrets(const char* value) {
    user()->SetEmailPassword(value);
    user()->SetOdbcPassword(value);
    user()->SetServerPassword(value);
    user()->SetServerConnectPassword(value);
  }
  // Backs the configuration up through the menu's slot.
  std::string Export(const std::string& name = "backup.qzn") {
    PromptScript script;
    const std::string path = dir / name;
    script.ChoosePath(path);
    window->GetConfigTools()->ExportConfig();
    // ASSERT_EQ cannot be used in a function that returns a value. The count is therefore only
    // expected, and the condition below keeps requests()[1] from being read when the confirmation
    // never came.
    EXPECT_EQ(script.count(), 2u);  // the chooser, then the confirmation
    if (script.count() == 2) {
      EXPECT_EQ(script.requests()[0].title, "Export Quorix Configuration File");
      EXPECT_EQ(script.requests()[0].filter, "Quorix Configuration Files (*.qzn)");
      EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
      EXPECT_EQ(script.requests()[1].text, "Quorix configuration exported.");
    }
    return path;
  }
  // Restores `path`; the texts of the boxes shown after the chooser.
  std::vector<QString> Import(const std::string& path) {
    PromptScript script;
    script.ChoosePath(path);
    window->GetConfigTools()->ImportConfig();
    std::vector<QString> texts;
    // Index 0 is taken to be the chooser and is skipped: a chooser followed by one result box
    // gives a vector of one text. A refusal shown before any chooser would be dropped here, so the
    // test with a running task uses its own script.
    for (size_t i = 1; i < script.count(); ++i) texts.push_back(script.requests()[i].text);
    return texts;
  }
  // A user configuration as a new session reads it from its file.
  std::unique_ptr<KEL_QuorConfigUser> Saved() {
    // Tests call this both with the window alive and after window.reset(). Once the window is gone
    // its configuration cannot be reached through the null pointer, and the fixture's own product
    // object is passed instead.
    auto again = std::make_unique<KEL_QuorConfigUser>(window ? window->GetConfig() : &product);
    EXPECT_EQ(again->Init(), 1);
    EXPECT_EQ(again->LoadConfig(), 1);
    return again;
  }

  qrxtest::TempDir dir;
  KEL_QuorConfig product;
  KEL_AppContext context;
  // Declared after context, which its constructor receives, so members are destroyed in the order
  // window first, context later. Moving it above context would leave the window with a destroyed
  // context during its own destruction.
  std::unique_ptr<KEL_QuorixGui> window;
  int restarts = 0;
};

TEST_F(BackupTest, BackupHoldsNoPasswordAndOnlyTheUserCanReadIt) {
  SetSecrets("s3cr3t-word");
  const std::string path = Export();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask 07777 keeps the set-id and sticky bits as well as the nine permission bits, so the
  // mode must be exactly read and write for the owner and nothing else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(qrxtest::ReadFile(path).find("s3cr3t-word"), std::string::npos);
  KEL_ConfigObj object("Config");
  ASSERT_EQ(object.Load(path.c_str()), 1);
  // The byte search above would miss a password written in some encoded form, so the parsed file
  // is checked for the fields themselves. Even an empty password field counts as a failure.
  for (const char* field : kSecrets) EXPECT_FALSE(object.IsFieldExists(field)) << field;
  std::string platform;
  ASSERT_EQ(object.GetField("Platform", &platform), 1);
  EXPECT_EQ(platform, KEL_QuorConfigUser::GetPlatformTag());
  // The running configuration keeps its passwords.
  EXPECT_STREQ(user()->GetEmailPassword(), "s3cr3t-word");
}

TEST_F(BackupTest, RestoreOfTheSameVersionSavesItAndRestartsOnceWithoutWindowSettings) {
  user()->SetMaxTaskCount(7);
  user()->SetLayoutId(2);
  SetSecrets("");
  const std::string path = Export();
  // The values now differ from those in the backup. A MaxTaskCount of 7 at the end can then only
  // have come from the backup, and "kept-word" can only be the password set after the export.
  user()->SetMaxTaskCount(3);
  SetSecrets("kept-word");
  ASSERT_EQ(user()->SaveConfig(), 1);

  const std::vector<QString> texts = Import(path);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0],
            "Quorix configuration imported.\nThe folders of this account were kept (folder "
            "settings in the backup are ignored).\nIn order to apply changes, the application "
            "should be restarted.");
  EXPECT_EQ(restarts, 1);
  // The window changes after the restore and goes away: none of it is saved.
  window->GetLayout()->ApplyLayout(0);
  // Destroying the window is the moment at which its own settings could be written over the
  // restored ones. From here on user() must not be called, since it goes through the window
  // pointer.
  window.reset();
  auto saved = Saved();
  EXPECT_EQ(saved->GetMaxTaskCount(), 7u);
  EXPECT_EQ(saved->GetLayoutId(), 2u);
  // Passwords are never restored: the present ones stay.
  EXPECT_STREQ(saved->GetEmailPassword(), "kept-word");
}

TEST_F(BackupTest, RestoreRefusesFilesOfAnotherPlatformOrANewerVersion) {
  const std::string good = Export();
  std::string tag = KEL_QuorConfigUser::GetPlatformTag();
  std::string otherCase = tag;
  // Flipping bit 0x20 changes the case of an ASCII letter, for example 'A' (0x41) to 'a' (0x61).
  // The tag then differs from the right one in case alone, which shows that the comparison is
  // exact.
  otherCase[0] = static_cast<char>(otherCase[0] ^ 0x20);
  const std::string invalid = "The specified Quorix configuration file is invalid.";
  // The version and platform members are plain pointers, some of them into tag and otherCase, so
  // both strings must stay unchanged while the table is used. The one accepted case stands last,
  // so the refusals run on a window that has not been through a restore.
  const struct {
    const char* what;
    const char* version;   // none: the field is removed
    const char* platform;  // none: the field is removed
    std::string message;   // empty: accepted
  } cases[] = {
      {"newer version", "99.1.0", tag.c_str(),
       "Unable to import Quorix configuration.\nThe specified configuration file is saved by a "
       "newer Quorix v99.1.0"},
      {"no platform", KEL_QUOR_PRODUCT_VERSION, nullptr, invalid},
      {"platform in another case", KEL_QUOR_PRODUCT_VERSION, otherCase.c_str(), invalid},
      {"no version", nullptr, tag.c_str(), invalid},
      {"version without numbers", "beta", tag.c_str(), invalid},
      {"older version", "4.2.0", tag.c_str(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_ConfigObj object("Config");
    // Each case starts again from the good backup, so a field removed or altered for one case does
    // not carry over to the next.
    ASSERT_EQ(object.Load(good.c_str()), 1);
    // Both fields are deleted first and set again only where the case gives a value. A null entry
    // thus means that the field is absent, which is not the same as a field with an empty value.
    object.DeleteField("Version");
    object.DeleteField("Platform");
    if (c.version) {
      ASSERT_EQ(object.SetField("Version", c.version), 1);
    }
    if (c.platform) {
      ASSERT_EQ(object.SetField("Platform", c.platform), 1);
    }
    const std::string path = dir / "case.qzn";
    ASSERT_EQ(object.Save(path.c_str()), 1);
    // The counter belongs to the fixture and adds up over the loop, so it is cleared for each case
    // before the import.
    restarts = 0;
    const std::vector<QString> texts = Import(path);
    ASSERT_EQ(texts.size(), 1u);
    if (c.message.empty()) {
      EXPECT_EQ(restarts, 1);
      EXPECT_TRUE(texts[0].startsWith("Quorix configuration imported."));
    } else {
      EXPECT_EQ(restarts, 0);
      EXPECT_EQ(texts[0].toStdString(), c.message);
    }
  }
}

TEST_F(BackupTest, RestoreIsRefusedWhileATaskRuns) {
  const std::string path = Export();
  // The raw pointer is kept because the test decides when the task ends: the task runs until
  // Finish is called further down.
  auto* engine = new qrxtest::TaskTestEngine(user());
  KEL_TaskRef task;
  ASSERT_EQ(window->GetTaskManager()->StartTask(KEL_TASK_HASH, engine, nullptr, KEL_START_NOW,
                                                new qrxtest::TaskTestCtrl, &task),
            1);
  // Waits up to three seconds for the task to be under way. Without this the import could be tried
  // before the task runs, and the refusal would depend on timing.
  ASSERT_TRUE(task && task->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
  {
    PromptScript script;
    script.ChoosePath(path);
    window->GetConfigTools()->ImportConfig();
    // A single request means that the refusal came instead of the chooser. The path queued for the
    // chooser stays unused, and the block ends the script before Import makes its own.
    ASSERT_EQ(script.count(), 1u);  // told at once, no file asked for
    EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Information);
    EXPECT_TRUE(script.requests()[0].text.startsWith("Unable to import Quorix configuration while"));
  }
  EXPECT_EQ(restarts, 0);
  engine->Finish();
  // The count is polled because the task need not have ended when Finish returns. The import that
  // follows uses the same file and succeeds, so the earlier refusal was due to the task and not to
  // the backup.
  ASSERT_TRUE(qrxtest::WaitFor([&] { return window->GetTaskManager()->GetRunningTaskCount() == 0; }));
  EXPECT_EQ(Import(path).size(), 1u);
  EXPECT_EQ(restarts, 1);
}

// The settings a restore must not lose: five bookmarks, a changed
// advanced option and the data folder, as the configuration file holds them.
struct Settings {
  size_t bookmarks;
  int option;
  std::string dataDir;
  std::string file;  // the configuration file's bytes
};

// Adds known bookmarks and an advanced option to the base fixture and saves them. A test takes a
// snapshot with Now, provokes a failing restore and hands the snapshot to ExpectUnchanged, which
// compares both the running configuration and the file on disk.
class RestoreGuardTest : public BackupTest {
 protected:
  void SetUp() override {
    // Must come first: it creates the window through which user() reaches the configuration used
    // in the rest of this method.
    BackupTest::SetUp();
    for (int i = 0; i < 5; ++i) {
      const std::string name = "mark" + std::to_string(i);
      if (!user()->IsBookmarkExists(name.c_str())) {  // the configuration outlives a test
        ASSERT_EQ(user()->AddBookmark(name.c_str(), "/srv/data", ""), 1);
      }
    }
    KEL_Field* field = nullptr;
    // The name of the first advanced option is looked up at run time, so the test does not depend
    // on one particular option. Now later reads the value back under that name.
    ASSERT_EQ(user()->GetAdvancedOptions()->GetFieldByIndex(0, &field), 1);
    option_ = field->GetName();
    ASSERT_EQ(user()->SetAdvancedOption(option_.c_str(), 7), 1);
    // Brings the file in line with memory, so that a snapshot taken later describes the same
    // settings in both places.
    ASSERT_EQ(user()->SaveConfig(), 1);
  }
  Settings Now() {
    // The values are matched to the members of Settings by position, so this list must follow
    // their order of declaration.
    return {static_cast<size_t>(user()->GetBookmarks()->GetCount()),
            user()->GetAdvancedOption(option_.c_str()), user()->GetDataDirectory(),
            qrxtest::ReadFile(user()->GetConfigFileName())};
  }
  void ExpectUnchanged(const Settings& before) {
    const Settings after = Now();
    EXPECT_EQ(after.bookmarks, before.bookmarks);
    EXPECT_EQ(after.option, before.option);
    EXPECT_EQ(after.dataDir, before.dataDir);
    // Compared as a boolean so that a failure prints the short message and not two whole
    // configuration files.
    EXPECT_EQ(after.file == before.file, true) << "the configuration file byte for byte";
    EXPECT_EQ(restarts, 0);
  }
  // The armed fault is not held by any member of the fixture, so one left over from a test would
  // make a write fail in a later test.
  void TearDown() override { KEL_FaultDisarmAll(); }
  std::string option_;
};

// Incomplete, cut or damaged backups are refused with a message naming what
// is missing; the settings in use and their file stay as they were.
TEST_F(RestoreGuardTest, IncompleteCutOrDamagedBackupsAreRefused) {
  const std::string whole = Export("whole.qzn");
  const Settings before = Now();
  KEL_ConfigObj good("Config");
  ASSERT_EQ(good.Load(whole.c_str()), 1);
  // Each make function writes its own file when the loop calls it and returns the path. The
  // entries capture good and whole by reference and must leave them as they are, because later
  // entries start from them too.
  const struct {
    const char* what;
    std::function<std::string()> make;  // writes the backup, gives its path
    std::string says;                   // a part of the message
  } cases[] = {
      {"only Version and Platform",
       [&] {
         KEL_ConfigObj bare("Config");
         std::string v, p;
         good.GetField("Version", &v);
         good.GetField("Platform", &p);
         bare.AddField("Version", v);
         bare.AddField("Platform", p);
         const std::string path = dir / "bare.qzn";
         EXPECT_EQ(bare.Save(path.c_str()), 1);
         return path;
       },
       "it lacks: ProductType, FirstStart, DataDirectory"},
      {"no bookmarks section",
       [&] {
         KEL_ConfigObj copy("Config");
         copy.CopyFrom(good);
         copy.DeleteField("Bookmarks");
         const std::string path = dir / "nomarks.qzn";
         EXPECT_EQ(copy.Save(path.c_str()), 1);
         return path;
       },
       "it lacks: Bookmarks."},
      {"a value where the advanced options belong",
       [&] {
         KEL_ConfigObj copy("Config");
         copy.CopyFrom(good);
         copy.DeleteField("AdvancedOptions");
         // The field is present again but holds plain text where a section is expected. Its name
         // alone must not satisfy the check, and the message is expected to list it as lacking.
         copy.AddField("AdvancedOptions", "none");
         const std::string path = dir / "flat.qzn";
         EXPECT_EQ(copy.Save(path.c_str()), 1);
         return path;
       },
       "it lacks: AdvancedOptions."},
      {"cut short",
       [&] {
         const std::string bytes = qrxtest::ReadFile(whole);
         // Keeps the first half of the file: of 1001 bytes, the first 500.
         return dir.WriteFile("cut.qzn", bytes.substr(0, bytes.size() / 2));
       },
       "damaged or cut short"},
      {"damaged",
       [&] {
         std::string bytes = qrxtest::ReadFile(whole);
         // XOR with a value other than zero changes the byte whatever it was, for example 0x41 to
         // 0x1B. The file keeps its length, so this case differs from the cut one.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
         return dir.WriteFile("bent.qzn", bytes);
       },
       "damaged or cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<QString> texts = Import(c.make());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].startsWith("Unable to import Quorix configuration.")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QString::fromStdString(c.says))) << texts[0].toStdString();
    // The snapshot dates from before the first case, so a change that slipped through in an
    // earlier case shows up here as well.
    ExpectUnchanged(before);
  }
}

// A backup made by another account names that account's folders: the
// restore takes everything else and keeps this account's folders.
TEST_F(RestoreGuardTest, AnotherAccountsFoldersAreNotAdopted) {
  // Copied into a string because the window, and with it the configuration that returned the text,
  // is gone by the time of the comparison.
  const std::string own = user()->GetDataDirectory();
  const std::string path = Export();
  KEL_ConfigObj object("Config");
  ASSERT_EQ(object.Load(path.c_str()), 1);
  for (const char* field : {"DataDirectory", "HttpdDirectory", "TemplatesDirectory",
                            "ProcessLogsDirectory"})
    ASSERT_EQ(object.SetField(field, "/home/someone-else/.quorix"), 1);
  // A value that has nothing to do with folders, used to show that the restore takes the rest of
  // the file and does not refuse it as a whole.
  ASSERT_EQ(object.SetField("MaxTaskCount", 9u), 1);
  ASSERT_EQ(object.Save(path.c_str()), 1);

  const std::vector<QString> texts = Import(path);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].contains("The folders of this account were kept")) << texts[0].toStdString();
  EXPECT_EQ(restarts, 1);
  window.reset();
  auto saved = Saved();
  EXPECT_EQ(saved->GetMaxTaskCount(), 9u) << "the rest is restored";
  EXPECT_EQ(std::string(saved->GetDataDirectory()), own);
  for (const char* dirText : {saved->GetHttpdDirectory(), saved->GetTemplatesDirectory(),
                              saved->GetProcessLogsDirectory()})
    EXPECT_EQ(std::string(dirText).find("someone-else"), std::string::npos) << dirText;
}

// A restore whose save fails puts the configuration in use back.
TEST_F(RestoreGuardTest, AFailedSaveOfTheRestorePutsThePresentSettingsBack) {
  const std::string path = Export();
  KEL_ConfigObj object("Config");
  ASSERT_EQ(object.Load(path.c_str()), 1);
  // The section stays but is emptied. The backup is thus not refused for lacking Bookmarks and
  // gets as far as the save, while a restore that was not undone would show as a changed bookmark
  // count.
  object.GetChildObj("Bookmarks")->Clear();
  ASSERT_EQ(object.Save(path.c_str()), 1);
  const Settings before = Now();
  // Armed only after the altered backup has been written and the snapshot taken, so that the
  // failing write falls into the import. It is disarmed before the configuration file is read
  // again.
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  const std::vector<QString> texts = Import(path);
  KEL_FaultDisarmAll();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].toStdString(),
            "Unable to import Quorix configuration.\nThe present configuration was restored.");
  ExpectUnchanged(before);
}

// A backup that cannot be written leaves the earlier backup as it was, no
// temporary file, and says so.
TEST_F(RestoreGuardTest, ABackupThatCannotBeWrittenKeepsTheOldOne) {
  const std::string old = dir.WriteFile("backup.qzn", "last week's backup");
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  // Export is not used here because it expects the message of a successful export.
  PromptScript script;
  script.ChoosePath(old);
  window->GetConfigTools()->ExportConfig();
  KEL_FaultDisarmAll();
  ASSERT_EQ(script.count(), 2u);
  EXPECT_TRUE(script.requests()[1].text.startsWith("Unable to export Quorix configuration."));
  EXPECT_EQ(qrxtest::ReadFile(old), "last week's backup");
  // Compares the whole listing, so any file left beside the old backup fails the test whatever its
  // name is.
  EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"backup.qzn"});
}

}  // namespace
