// Two runs of the program on one user configuration file: the window and a
// headless command run each load the file, change their own part and save.
// Neither save may lose what the other saved.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/libsig.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/support/TestEnv.h"

using ucfgtest::UserConfigTest;

namespace {

int BookmarkCount(KEL_QuorConfigUser* user, const char* name) {
  return user->GetBookmark(name, nullptr);
}

// The second run's save, started while the first one's is written but not
// yet in place.
KEL_QuorConfigUser* g_secondRun = nullptr;
std::thread g_secondSave;
std::atomic<int> g_secondSaved{-1};

void StartSecondSave(const char*) {
  KEL_SetConfigSaveHook(nullptr);
  g_secondSave = std::thread([] { g_secondSaved = g_secondRun->SaveConfig(); });
  // Long enough for a save that does not wait to end first.
  for (int i = 0; i < 30 && g_secondSaved < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

// The window changes settings and its lists while a command run, started
// beside it, finds the data folder gone and saves the reset one.
TEST_F(UserConfigTest, WindowAndCommandRunSavingTheSameFileKeepBothChanges) {
  Start();  // first start: the defaults on disk
  EditFile([](KEL_ConfigObj* object) { object->SetField("DataDirectory", "/nonexistent/data"); });
  auto window = Start();
  auto command = Start();

  window->SetMaxTaskCount(17);
  ASSERT_EQ(1, window->AddBookmark("Projects", "/srv/projects", nullptr));
  KEL_Job* job = nullptr;
  ASSERT_EQ(1, window->GetJobList()->AddJobA(&job));
  job->SetCommandName("Weekly");
  ASSERT_EQ(1, window->SaveConfig());

  // The command run's own load-modify-save.
  ASSERT_EQ(1, KEL_SigValidateDataDir(command.get()));
  const std::string dataDir = ConfigDir() + "/data";
  EXPECT_EQ(dataDir, command->GetDataDirectory());

  auto after = Start();
  EXPECT_EQ(17u, after->GetMaxTaskCount());
  EXPECT_EQ(1, BookmarkCount(after.get(), "Projects"));
  EXPECT_EQ(1u, after->GetJobList()->GetCount());
  EXPECT_EQ(dataDir, after->GetDataDirectory());

  // The window saves again (on exit): the command run's reset stays, and
  // so does everything the window changed before and now.
  window->SetViewMode(3);
  ASSERT_EQ(1, window->SaveConfig());
  auto last = Start();
  EXPECT_EQ(dataDir, last->GetDataDirectory());
  EXPECT_EQ(3u, last->GetViewMode());
  EXPECT_EQ(17u, last->GetMaxTaskCount());
  EXPECT_EQ(1, BookmarkCount(last.get(), "Projects"));
  EXPECT_EQ(1u, last->GetJobList()->GetCount());

  // A save with nothing changed on disk in between is the plain one: the
  // file reads back byte for byte as its own save wrote it.
  const std::string stored = qrxtest::ReadFile(ConfigFile());
  ASSERT_EQ(1, last->SaveConfig());
  EXPECT_TRUE(stored == qrxtest::ReadFile(ConfigFile()));
}

// A command run that found the file damaged resets to the defaults; the
// window saves a good file meanwhile. The defaults are nobody's choice and
// never replace the window's file.
TEST_F(UserConfigTest, ResetToDefaultsNeverReplacesAFileAnotherRunSaved) {
  Start();
  auto window = Start();
  { std::ofstream(ConfigFile(), std::ios::trunc) << "not a configuration"; }
  qrxtest::ReportCapture capture;
  auto command = Make();
  ASSERT_EQ(0, command->LoadConfig());
  ASSERT_STRNE("", command->GetDamagedBackupName());

  window->SetMaxTaskCount(17);
  ASSERT_EQ(1, window->SaveConfig());

  // The reset the program makes after a failed load.
  ASSERT_EQ(1, command->Init());
  ASSERT_EQ(1, command->InitDefConfig());
  ASSERT_EQ(1, command->SaveConfig());

  EXPECT_EQ(17u, Start()->GetMaxTaskCount());
}

// A run that keeps the lock makes a save wait a bounded time and then fail
// with a report, the file untouched; loading still works meanwhile.
TEST_F(UserConfigTest, SaveWaitsForAnotherRunsLockThenFailsWithAReport) {
  Start();
  const std::string before = qrxtest::ReadFile(ConfigFile());
  const int fd = ::open((ConfigFile() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
  KEL_QuorConfigUser::SetFileLockWait(200);
  qrxtest::ReportCapture capture;

  auto user = Start();
  user->SetViewMode(3);
  EXPECT_EQ(0, user->SaveConfig());
  EXPECT_TRUE(capture.HasSubstring("another run of the program keeps it locked"));
  EXPECT_TRUE(capture.Has("Cannot save user configuration - " + ConfigFile(), KEL_LEVEL_ERROR));
  EXPECT_TRUE(before == qrxtest::ReadFile(ConfigFile()));

  ::close(fd);
  KEL_QuorConfigUser::SetFileLockWait(0);
  EXPECT_EQ(1, user->SaveConfig());
  EXPECT_EQ(3u, Start()->GetViewMode());
  EXPECT_EQ(0600, ucfgtest::Mode(ConfigFile() + ".lock"));
}

// Two saves at the same moment: the second waits for the first to be in
// place, then keeps it.
TEST_F(UserConfigTest, SaveStartedDuringAnotherSaveWaitsAndKeepsIt) {
  Start();
  auto window = Start();
  auto command = Start();
  window->SetMaxTaskCount(17);
  command->SetViewMode(3);
  g_secondRun = command.get();
  g_secondSaved = -1;
  KEL_SetConfigSaveHook(&StartSecondSave);
  const int saved = window->SaveConfig();
  KEL_SetConfigSaveHook(nullptr);
  if (g_secondSave.joinable()) g_secondSave.join();
  ASSERT_EQ(1, saved);
  ASSERT_EQ(1, g_secondSaved.load());
  auto after = Start();
  EXPECT_EQ(17u, after->GetMaxTaskCount());
  EXPECT_EQ(3u, after->GetViewMode());
}
