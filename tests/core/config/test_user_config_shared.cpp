// Two runs of the program on one user configuration file: the window and a
// headless command run each load the file, change their own part and save.
// Neither save may lose what the other saved.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/libsig.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/support/TestEnv.h"

using ucfgtest::UserConfigTest;
using ucfgtest::Visit;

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

// --- two runs' changes to the lists and settings ------------------------------------

namespace {

using UserRun = KEL_QuorUserData;

int HasBookmark(UserRun* run, const std::string& name, const std::string& address) {
  KEL_QuorBookmark* bookmark = nullptr;
  return run->GetBookmark(name.c_str(), &bookmark) && address == bookmark->GetAddress();
}

// A saved command of that name whose own file holds it.
int HasCommand(UserRun* run, const std::string& name) {
  KEL_CommandInfo* info = nullptr;
  KEL_Command command(run);
  qrxtest::ReportCapture quiet;
  return run->GetCommandList()->GetCommandInfo(name.c_str(), &info) &&
         run->GetCommandList()->LoadCommand(info, &command) && name == command.GetName();
}

void AddCommand(UserRun* run, const std::string& name) {
  KEL_Command command(run);
  command.SetName(name.c_str());
  command.SetType(5);
  ASSERT_EQ(1, run->GetCommandList()->AddCommand(&command, nullptr));
}

KEL_Job* JobFor(UserRun* run, const std::string& command) {
  KEL_Job* job = nullptr;
  return run->GetJobList()->GetJobByCommandName(command.c_str(), &job) ? job : nullptr;
}

void AddJob(UserRun* run, const std::string& command) {
  KEL_Job* job = nullptr;
  ASSERT_EQ(1, run->GetJobList()->AddJobA(&job));
  job->SetCommandName(command.c_str());
}

std::vector<std::string> HistoryOf(UserRun* run) {
  std::vector<std::string> paths;
  for (KEL_Field* field = run->GetHistory()->GetFieldList()->GetHead(); field;
       field = field->GetNextField())
    paths.push_back(field->GetName() ? field->GetName() : "");
  return paths;
}

size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == item) return i;
  }
  return list.size();
}

// One kind of change each run makes to its own entry (tag "A" or "B").
struct OwnChange {
  const char* what;
  std::function<void(UserRun*)> seed;  // on the file both runs load
  std::function<void(UserRun*, const std::string& tag)> change;
  std::function<bool(UserRun*, const std::string& tag)> holds;
};

const std::vector<OwnChange>& OwnChanges() {
  static const std::vector<OwnChange> rows = {
      {"a bookmark", [](UserRun*) {},
       [](UserRun* r, const std::string& t) {
         ASSERT_EQ(1, r->AddBookmark(("Place " + t).c_str(), ("/srv/" + t).c_str(), nullptr));
       },
       [](UserRun* r, const std::string& t) { return HasBookmark(r, "Place " + t, "/srv/" + t) == 1; }},
      {"a saved command", [](UserRun*) {},
       [](UserRun* r, const std::string& t) { AddCommand(r, "Command " + t); },
       [](UserRun* r, const std::string& t) { return HasCommand(r, "Command " + t) == 1; }},
      {"a periodic job", [](UserRun*) {},
       [](UserRun* r, const std::string& t) { AddJob(r, "Command " + t); },
       [](UserRun* r, const std::string& t) { return JobFor(r, "Command " + t) != nullptr; }},
      // A goes back to a place both had seen (it becomes the newest), B
      // visits a new one.
      {"a visited place",
       [](UserRun* r) {
         Visit(r, "/h1");
         Visit(r, "/h2");
       },
       [](UserRun* r, const std::string& t) { Visit(r, t == "A" ? "/h1" : "/srv/B"); },
       [](UserRun* r, const std::string& t) {
         const auto paths = HistoryOf(r);
         if (t == "A") return IndexOf(paths, "/h2") < IndexOf(paths, "/h1") &&
                              IndexOf(paths, "/h1") < paths.size();
         return IndexOf(paths, "/srv/B") < paths.size() && IndexOf(paths, "/h2") < paths.size();
       }},
      {"a setting",
       [](UserRun*) {},
       [](UserRun* r, const std::string& t) {
         if (t == "A") r->SetMaxTaskCount(17);
         else r->SetViewMode(3);
       },
       [](UserRun* r, const std::string& t) {
         return t == "A" ? r->GetMaxTaskCount() == 17u : r->GetViewMode() == 3u;
       }},
  };
  return rows;
}

}  // namespace

// A run's later saves keep what another run saved in between: the window
// adds a bookmark and a task limit, the command run beside it switches the
// view twice, then the window saves on exit.
TEST_F(UserConfigTest, ChangesTakenFromAnotherRunSurviveTheNextSaves) {
  Start();
  auto a = Start();
  auto b = Start();
  ASSERT_EQ(1, a->AddBookmark("Projects", "/srv/projects", nullptr));
  a->SetMaxTaskCount(17);
  ASSERT_EQ(1, a->SaveConfig());
  auto onDisk = [&](const char* when) {
    SCOPED_TRACE(when);
    auto fresh = Start();
    EXPECT_EQ(1, HasBookmark(fresh.get(), "Projects", "/srv/projects"));
    EXPECT_EQ(17u, fresh->GetMaxTaskCount());
  };
  onDisk("after the window's save");
  for (uint32_t view : {2u, 3u}) {
    b->SetViewMode(view);
    ASSERT_EQ(1, b->SaveConfig());
    onDisk(view == 2 ? "after the command run's first save" : "after its second save");
    // The run holds what it merged.
    EXPECT_EQ(1, HasBookmark(b.get(), "Projects", "/srv/projects"));
    EXPECT_EQ(17u, b->GetMaxTaskCount());
  }
  ASSERT_EQ(1, a->SaveConfig());
  onDisk("after the window's last save");
  EXPECT_EQ(3u, Start()->GetViewMode());
}

// Each run adds or changes its own entry, both save, in either order: both
// entries are in the file, in the later saver and in a fresh load, and
// stay there through each run's next save.
TEST_F(UserConfigTest, EachRunsOwnEntriesAreKeptWhateverTheSaveOrder) {
  for (const OwnChange& row : OwnChanges()) {
    for (bool aFirst : {true, false}) {
      SCOPED_TRACE(std::string(row.what) + (aFirst ? ", A saves first" : ", B saves first"));
      std::filesystem::remove_all(ConfigDir());
      {
        auto seed = Start();
        row.seed(seed.get());
        ASSERT_EQ(1, seed->SaveConfig());
      }
      auto a = Start();
      auto b = Start();
      row.change(a.get(), "A");
      row.change(b.get(), "B");
      UserRun* first = aFirst ? a.get() : b.get();
      UserRun* second = aFirst ? b.get() : a.get();
      ASSERT_EQ(1, first->SaveConfig());
      ASSERT_EQ(1, second->SaveConfig());
      EXPECT_TRUE(row.holds(second, "A") && row.holds(second, "B"));
      auto fresh = Start();
      EXPECT_TRUE(row.holds(fresh.get(), "A"));
      EXPECT_TRUE(row.holds(fresh.get(), "B"));
      ASSERT_EQ(1, second->SaveConfig());
      ASSERT_EQ(1, first->SaveConfig());
      fresh = Start();
      EXPECT_TRUE(row.holds(fresh.get(), "A"));
      EXPECT_TRUE(row.holds(fresh.get(), "B"));
    }
  }
}

// Both runs add a bookmark under the same next number: each keeps a
// number of its own, so deleting one never takes the other.
TEST_F(UserConfigTest, BookmarksBothRunsAddedKeepNumbersOfTheirOwn) {
  Start();
  auto a = Start();
  auto b = Start();
  ASSERT_EQ(1, a->AddBookmark("Place A", "/srv/A", nullptr));
  ASSERT_EQ(1, b->AddBookmark("Place B", "/srv/B", nullptr));
  ASSERT_EQ(1, a->SaveConfig());
  ASSERT_EQ(1, b->SaveConfig());
  auto fresh = Start();
  KEL_QuorBookmark* placeA = nullptr;
  KEL_QuorBookmark* placeB = nullptr;
  ASSERT_EQ(1, fresh->GetBookmark("Place A", &placeA));
  ASSERT_EQ(1, fresh->GetBookmark("Place B", &placeB));
  ASSERT_NE(placeA->GetId(), placeB->GetId());
  ASSERT_EQ(1, fresh->DeleteBookmark(placeB->GetId()));
  EXPECT_EQ(1, HasBookmark(fresh.get(), "Place A", "/srv/A"));
  EXPECT_EQ(0, fresh->GetBookmark("Place B", nullptr));
}

// Both runs change one entry: the later saver's value stands.
TEST_F(UserConfigTest, AnEntryBothRunsChangedTakesTheLaterSaversValue) {
  struct SameEntry {
    const char* what;
    std::function<void(UserRun*, const std::string& tag)> change;
    std::function<std::string(UserRun*)> value;
  };
  const SameEntry rows[] = {
      {"a setting", [](UserRun* r, const std::string& t) { r->SetMaxTaskCount(t == "A" ? 17 : 23); },
       [](UserRun* r) { return std::to_string(r->GetMaxTaskCount()); }},
      {"a bookmark's name",
       [](UserRun* r, const std::string& t) {
         KEL_QuorBookmark* bookmark = nullptr;
         ASSERT_EQ(1, r->GetBookmark("Shared", &bookmark));
         bookmark->SetName(("Shared " + t).c_str());
       },
       [](UserRun* r) {
         std::string names;
         for (auto* node = r->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
           if (std::string(node->GetItem()->GetAddress()) == "/srv/shared")
             names += node->GetItem()->GetName();
         }
         return names;
       }},
      {"a job's interval",
       [](UserRun* r, const std::string& t) { JobFor(r, "Shared")->SetUnitsValue(t == "A" ? 5 : 7); },
       [](UserRun* r) {
         KEL_Job* job = JobFor(r, "Shared");
         return job ? std::to_string(job->GetUnitsValue()) : std::string("none");
       }},
  };
  const std::string expected[][2] = {{"17", "23"}, {"Shared A", "Shared B"}, {"5", "7"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    for (bool aFirst : {true, false}) {
      SCOPED_TRACE(std::string(rows[i].what) + (aFirst ? ", A saves first" : ", B saves first"));
      std::filesystem::remove_all(ConfigDir());
      {
        auto seed = Start();
        ASSERT_EQ(1, seed->AddBookmark("Shared", "/srv/shared", nullptr));
        AddJob(seed.get(), "Shared");
        ASSERT_EQ(1, seed->SaveConfig());
      }
      auto a = Start();
      auto b = Start();
      rows[i].change(a.get(), "A");
      rows[i].change(b.get(), "B");
      ASSERT_EQ(1, (aFirst ? a : b)->SaveConfig());
      ASSERT_EQ(1, (aFirst ? b : a)->SaveConfig());
      const std::string later = expected[i][aFirst ? 1 : 0];
      EXPECT_EQ(later, rows[i].value(Start().get()));
      EXPECT_EQ(later, rows[i].value((aFirst ? b : a).get()));
    }
  }
}

// A merged save that reads the other run's commands and jobs back keeps
// this process's marks of what is running now.
TEST_F(UserConfigTest, MergedSaveKeepsWhatThisRunHasRunning) {
  {
    auto seed = Start();
    AddCommand(seed.get(), "Nightly");
    AddJob(seed.get(), "Nightly");
    ASSERT_EQ(1, seed->SaveConfig());
  }
  auto window = Start();
  auto command = Start();
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(1, window->GetCommandList()->GetCommandInfo("Nightly", &info));
  info->SetRunning(1);
  info->SetTaskId(42);
  JobFor(window.get(), "Nightly")->SetRunning(1);

  AddCommand(command.get(), "Weekly");
  AddJob(command.get(), "Weekly");
  ASSERT_EQ(1, command->SaveConfig());
  window->SetViewMode(3);
  ASSERT_EQ(1, window->SaveConfig());

  ASSERT_NE(nullptr, JobFor(window.get(), "Weekly"));
  ASSERT_EQ(1, window->GetCommandList()->GetCommandInfo("Nightly", &info));
  EXPECT_EQ(1, info->IsRunning());
  EXPECT_EQ(42u, info->GetTaskId());
  EXPECT_EQ(1, JobFor(window.get(), "Nightly")->IsRunning());
  EXPECT_EQ(0, JobFor(window.get(), "Weekly")->IsRunning());
}
