// Two or three runs of the program on one user configuration, each editing
// the same entries: after their saves every entry is there once, under its
// own number, names and keys are unique again, what one run removed stays
// removed unless another changed it, and every saved command's file holds
// the command its header names.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/support/TestEnv.h"

using ucfgtest::UserConfigTest;
using ucfgtest::Visit;

namespace ucfgident {

using Session = KEL_QuorUserData;

KEL_QuorBookmark* BookmarkAt(Session* run, const std::string& address) {
  for (auto* node = run->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    if (node->GetItem()->GetType() != KEL_BOOKMARK_SEPARATOR && address == node->GetItem()->GetAddress())
      return node->GetItem();
  }
  return nullptr;
}

int CountAt(Session* run, const std::string& address) {
  int count = 0;
  for (auto* node = run->GetBookmarks()->GetHead(); node; node = node->GetNext())
    count += node->GetItem()->GetType() != KEL_BOOKMARK_SEPARATOR && address == node->GetItem()->GetAddress();
  return count;
}

int Separators(Session* run) {
  int count = 0;
  for (auto* node = run->GetBookmarks()->GetHead(); node; node = node->GetNext())
    count += node->GetItem()->GetType() == KEL_BOOKMARK_SEPARATOR;
  return count;
}

KEL_CommandInfo* CommandNamed(Session* run, const std::string& name) {
  KEL_CommandInfo* info = nullptr;
  return run->GetCommandList()->GetCommandInfo(name.c_str(), &info) ? info : nullptr;
}

void AddCommand(Session* run, const std::string& name, uint32_t type = 5) {
  KEL_Command command(run);
  command.SetName(name.c_str());
  command.SetType(type);
  ASSERT_EQ(1, run->GetCommandList()->AddCommand(&command, nullptr));
}

// As the window binds a key to a saved command: the header, then the file.
// A command another run deleted has no file to load.
void BindCommandKey(Session* run, const std::string& name, const std::string& key) {
  KEL_CommandInfo* info = CommandNamed(run, name);
  ASSERT_NE(nullptr, info);
  info->SetShortcut(key.c_str());
  KEL_Command command(run);
  qrxtest::ReportCapture quiet;
  if (!run->GetCommandList()->LoadCommand(info, &command)) return;
  command.SetShortcut(key.c_str());
  EXPECT_EQ(1, run->GetCommandList()->SaveCommand(&command));
}

void BindBookmarkKey(Session* run, const std::string& address, const std::string& key) {
  KEL_QuorBookmark* bookmark = BookmarkAt(run, address);
  ASSERT_NE(nullptr, bookmark);
  ASSERT_EQ(0, run->IsShortcutInUse(key.c_str()));
  bookmark->SetShortcut(key.c_str());
}

KEL_Job* OnlyJob(Session* run) {
  return run->GetJobList()->GetCount() == 1 ? run->GetJobList()->GetHead()->GetItem() : nullptr;
}

std::vector<std::string> History(Session* run) {
  std::vector<std::string> paths;
  for (KEL_Field* f = run->GetHistory()->GetFieldList()->GetHead(); f; f = f->GetNextField())
    paths.push_back(f->GetName() ? f->GetName() : "");
  return paths;
}

size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

// What holds in every run's view after any merge: each entry once under
// its own number, names and keys unique, every header's file its own.
void ExpectConsistent(Session* run) {
  std::set<uint32_t> bookmarkIds;
  std::set<std::string> names;
  std::multiset<std::string> keys;
  for (auto* node = run->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext())
    keys.insert(node->GetItem()->GetKey());
  for (auto* node = run->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    const KEL_QuorBookmark* b = node->GetItem();
    EXPECT_TRUE(bookmarkIds.insert(b->GetId()).second) << "bookmark id " << b->GetId();
    if (b->GetType() == KEL_BOOKMARK_SEPARATOR) continue;
    EXPECT_TRUE(names.insert(b->GetName()).second) << "bookmark name " << b->GetName();
    if (*b->GetShortcut()) keys.insert(b->GetShortcut());
  }
  std::set<uint32_t> commandIds;
  names.clear();
  KEL_CommandList* commands = run->GetCommandList();
  for (auto* node = commands->GetHead(); node; node = node->GetNext()) {
    const KEL_CommandInfo* info = node->GetItem();
    EXPECT_TRUE(commandIds.insert(info->GetId()).second) << "command id " << info->GetId();
    EXPECT_TRUE(names.insert(info->GetName()).second) << "command name " << info->GetName();
    if (*info->GetShortcut()) keys.insert(info->GetShortcut());
    KEL_Command command(run);
    EXPECT_EQ(1, commands->LoadCommand(info, &command)) << info->GetName();
    EXPECT_EQ(info->GetId(), command.GetId());
    EXPECT_STREQ(info->GetName(), command.GetName());
    EXPECT_STREQ(info->GetShortcut(), command.GetShortcut()) << info->GetName();
    EXPECT_LE(info->GetId() + 1, commands->GetNextCommandId());
  }
  for (const std::string& key : keys) EXPECT_EQ(1u, keys.count(key)) << "key " << key;
  std::set<uint32_t> jobIds;
  for (auto* node = run->GetJobList()->GetHead(); node; node = node->GetNext())
    EXPECT_TRUE(jobIds.insert(node->GetItem()->GetJobId()).second);
  EXPECT_LE(run->GetHistory()->GetFieldCount(), KEL_HISTORY_MAX);
}

// One case: the file every run loads, each run's edit (made before its
// save, the runs saving one after the other in `order` or its reverse),
// and what a fresh load holds afterwards (`later`: which of runs 0 and 1
// saved after the other).
struct Case {
  const char* what;
  std::function<void(Session*)> seed;
  std::function<void(Session*, int which)> edit;
  std::function<void(Session*, int later)> holds;
  std::vector<int> order = {0, 1};
  // Runs that start only at their turn, after the others' saves before it.
  std::set<int> late = {};
  // Each run's step before its second save, and what holds after those.
  std::function<void(Session*, int which, int later)> after = nullptr;
  std::function<void(Session*, int later)> holdsAfter = nullptr;
};

// The reports of the runs' first saves, while a case's checks run on them.
qrxtest::ReportCapture* g_saveReports = nullptr;

void ExpectReported(const std::string& text) {
  if (g_saveReports) {
    EXPECT_TRUE(g_saveReports->HasSubstring(text)) << text;
  }
}

// What the task manager does when it starts the job.
void RunJob(Session*, KEL_Job* job) {
  job->SetRunning(1);
  job->SetAbsStartTime(5000);
}

void PointAtY(Session*, KEL_Job* job) { job->SetCommandName("Y"); }

// A case of the one job on command X (Y beside it): run 0 makes the first
// change to it, run 1 the second; `holds` gets the only job left (none).
Case JobCase(const char* what, std::function<void(Session*, KEL_Job*)> first,
             std::function<void(Session*, KEL_Job*)> second, std::function<void(KEL_Job*)> holds) {
  return {what,
          [](Session* r) {
            AddCommand(r, "X");
            AddCommand(r, "Y");
            KEL_Job* job = nullptr;
            ASSERT_EQ(1, r->GetJobList()->AddJobA(&job));
            job->SetCommandName("X");
            job->SetEnable(1);
            job->SetAbsStartTime(1000);
          },
          [first, second](Session* r, int w) {
            KEL_Job* job = OnlyJob(r);
            ASSERT_NE(nullptr, job);
            (w == 0 ? first : second)(r, job);
          },
          [holds](Session* r, int) {
            ASSERT_GE(1u, r->GetJobList()->GetCount());
            holds(OnlyJob(r));
          }};
}

const char* Tag(int which) { return which == 0 ? "A" : which == 1 ? "B" : "C"; }

std::vector<Case> Cases() {
  return {
      {"both add a bookmark of one name",
       [](Session*) {},
       [](Session* r, int w) {
         ASSERT_EQ(1, r->AddBookmark("Work", (std::string("/srv/") + Tag(w)).c_str(), nullptr));
       },
       [](Session* r, int later) {
         for (int w : {0, 1}) {
           SCOPED_TRACE(Tag(w));
           KEL_QuorBookmark* b = BookmarkAt(r, std::string("/srv/") + Tag(w));
           ASSERT_NE(nullptr, b);
           EXPECT_EQ(1, CountAt(r, std::string("/srv/") + Tag(w)));
           EXPECT_STREQ(w == later ? "Work (2)" : "Work", b->GetName());
         }
         ExpectReported("Name already in use, renamed - Work to Work (2)");
       }},
      {"three runs add a bookmark of one name",
       [](Session*) {},
       [](Session* r, int w) {
         ASSERT_EQ(1, r->AddBookmark("Work", (std::string("/srv/") + Tag(w)).c_str(), nullptr));
       },
       [](Session* r, int) {
         std::set<std::string> names;
         for (int w : {0, 1, 2}) {
           KEL_QuorBookmark* b = BookmarkAt(r, std::string("/srv/") + Tag(w));
           ASSERT_NE(nullptr, b);
           names.insert(b->GetName());
         }
         EXPECT_EQ((std::set<std::string>{"Work", "Work (2)", "Work (3)"}), names);
       },
       {0, 1, 2}},
      {"both add a command of one name",
       [](Session*) {},
       [](Session* r, int w) { AddCommand(r, "Nightly", 5 + w); },
       [](Session* r, int later) {
         ASSERT_NE(nullptr, CommandNamed(r, "Nightly"));
         ASSERT_NE(nullptr, CommandNamed(r, "Nightly (2)"));
         EXPECT_EQ(5u + later, CommandNamed(r, "Nightly (2)")->GetType());
         EXPECT_EQ(2u, r->GetCommandList()->GetCount());
       }},
      {"both bind one key to a bookmark",
       [](Session* r) {
         ASSERT_EQ(1, r->AddBookmark("P", "/srv/p", nullptr));
         ASSERT_EQ(1, r->AddBookmark("Q", "/srv/q", nullptr));
       },
       [](Session* r, int w) { BindBookmarkKey(r, w == 0 ? "/srv/p" : "/srv/q", "Ctrl+Alt+5"); },
       [](Session* r, int later) {
         EXPECT_STREQ(later == 0 ? "" : "Ctrl+Alt+5", BookmarkAt(r, "/srv/p")->GetShortcut());
         EXPECT_STREQ(later == 1 ? "" : "Ctrl+Alt+5", BookmarkAt(r, "/srv/q")->GetShortcut());
         ExpectReported(std::string("Keyboard shortcut already in use, cleared - Ctrl+Alt+5 (") +
                        (later == 0 ? "P)" : "Q)"));
       }},
      {"both bind one key to a command",
       [](Session* r) {
         AddCommand(r, "C1");
         AddCommand(r, "C2");
       },
       [](Session* r, int w) { BindCommandKey(r, w == 0 ? "C1" : "C2", "Ctrl+Alt+7"); },
       [](Session* r, int later) {
         EXPECT_STREQ(later == 0 ? "" : "Ctrl+Alt+7", CommandNamed(r, "C1")->GetShortcut());
         EXPECT_STREQ(later == 1 ? "" : "Ctrl+Alt+7", CommandNamed(r, "C2")->GetShortcut());
       }},
      {"one run edits a bookmark's address, the other renames it",
       [](Session* r) { ASSERT_EQ(1, r->AddBookmark("R1", "/srv/s1", nullptr)); },
       [](Session* r, int w) {
         KEL_QuorBookmark* b = BookmarkAt(r, "/srv/s1");
         ASSERT_NE(nullptr, b);
         if (w == 0) b->SetAddress("/srv/s1new");
         else b->SetName("S1");
       },
       [](Session* r, int) {
         EXPECT_EQ(0, CountAt(r, "/srv/s1"));
         ASSERT_EQ(1, CountAt(r, "/srv/s1new"));
         EXPECT_STREQ("S1", BookmarkAt(r, "/srv/s1new")->GetName());
       }},
      JobCase("one run runs a job, the other points it at another command", &RunJob, &PointAtY,
              [](KEL_Job* job) {
                ASSERT_NE(nullptr, job);
                EXPECT_STREQ("Y", job->GetCommandName());
                EXPECT_EQ(5000u, job->GetAbsStartTime());
              }),
      JobCase("one run edits a job, the other points it at another command",
              [](Session*, KEL_Job* job) { job->SetUnitsValue(5); }, &PointAtY,
              [](KEL_Job* job) {
                ASSERT_NE(nullptr, job);
                EXPECT_STREQ("Y", job->GetCommandName());
                EXPECT_EQ(5u, job->GetUnitsValue());
              }),
      JobCase("one run runs a job, the other deletes it", &RunJob,
              [](Session* r, KEL_Job* job) { ASSERT_EQ(1, r->GetJobList()->DeleteJob(job->GetJobId())); },
              [](KEL_Job* job) { EXPECT_EQ(nullptr, job); }),
      // A run adds a command and deletes it again: a stale run's next
      // command never takes its id.
      {"an id handed out and deleted by another run",
       [](Session* r) { AddCommand(r, "C1"); },
       [](Session* r, int w) {
         static uint32_t deleted = KEL_COMMAND_NONE;
         if (w == 0) {
           AddCommand(r, "Mine");
           if (deleted != KEL_COMMAND_NONE) {
             EXPECT_NE(deleted, CommandNamed(r, "Mine")->GetId());
           }
           deleted = KEL_COMMAND_NONE;
           return;
         }
         AddCommand(r, "Temp");
         deleted = CommandNamed(r, "Temp")->GetId();
         ASSERT_EQ(1, r->GetCommandList()->DeleteCommand("Temp"));
       },
       [](Session* r, int) {
         EXPECT_EQ(2u, r->GetCommandList()->GetCount());
         EXPECT_NE(nullptr, CommandNamed(r, "Mine"));
       },
       {1, 0}},
      // A stale run binds a key to C2, another deletes C2, a new run adds
      // a command: it never gets C2's id, and C2 stays deleted.
      {"an id handed out again after a delete, with a stale run",
       [](Session* r) {
         AddCommand(r, "C1");
         AddCommand(r, "C2");
       },
       [](Session* r, int w) {
         if (w == 0) BindCommandKey(r, "C2", "Ctrl+Alt+9");
         if (w == 1) {
           ASSERT_EQ(1, r->GetCommandList()->DeleteCommand("C2"));
         }
         if (w == 2) AddCommand(r, "Fresh", 6);
       },
       [](Session* r, int) {
         EXPECT_EQ(nullptr, CommandNamed(r, "C2"));
         ASSERT_NE(nullptr, CommandNamed(r, "C1"));
         ASSERT_NE(nullptr, CommandNamed(r, "Fresh"));
         EXPECT_EQ(6u, CommandNamed(r, "Fresh")->GetType());
         EXPECT_GT(CommandNamed(r, "Fresh")->GetId(), CommandNamed(r, "C1")->GetId() + 1);
         EXPECT_EQ(2u, r->GetCommandList()->GetCount());
       },
       {1, 2, 0},
       {2}},
      {"both add a separator, then each deletes its own",
       [](Session* r) { ASSERT_EQ(1, r->AddBookmark("P", "/srv/p", nullptr)); },
       [](Session* r, int) { ASSERT_EQ(1, r->AddBookmarkSeparator()); },
       [](Session* r, int) { EXPECT_EQ(2, Separators(r)); },
       {0, 1},
       {},
       [](Session* r, int w, int later) {
         // The later saver holds both; its own was renumbered to the newer.
         uint32_t own = 0;
         for (auto* node = r->GetBookmarks()->GetHead(); node; node = node->GetNext()) {
           if (node->GetItem()->GetType() == KEL_BOOKMARK_SEPARATOR &&
               (w != later || node->GetItem()->GetId() >= own))
             own = node->GetItem()->GetId();
         }
         ASSERT_EQ(1, r->DeleteBookmark(own));
       },
       [](Session* r, int) {
         EXPECT_EQ(0, Separators(r));
         EXPECT_EQ(1, CountAt(r, "/srv/p"));
       }},
      {"one run binds a key to a command, the other renames it",
       [](Session* r) { AddCommand(r, "Old"); },
       [](Session* r, int w) {
         if (w == 0) BindCommandKey(r, "Old", "Ctrl+Alt+8");
         else ASSERT_EQ(1, r->GetCommandList()->RenameCommand("Old", "New"));
       },
       [](Session* r, int) {
         EXPECT_EQ(1u, r->GetCommandList()->GetCount());
         ASSERT_NE(nullptr, CommandNamed(r, "New"));
         EXPECT_STREQ("Ctrl+Alt+8", CommandNamed(r, "New")->GetShortcut());
       }},
      {"both visit places in a full history",
       [](Session* r) {
         for (int i = 0; i < 10; ++i) Visit(r, "/h" + std::to_string(i));
       },
       [](Session* r, int w) {
         Visit(r, w == 0 ? "/h2" : "/h5");
         Visit(r, w == 0 ? "/a" : "/b");
       },
       [](Session* r, int) {
         const auto paths = History(r);
         EXPECT_EQ(KEL_HISTORY_MAX, paths.size());
         for (const char* visited : {"/h2", "/h5", "/a", "/b"}) {
           EXPECT_LT(IndexOf(paths, visited), paths.size()) << visited;
           // Newer than every place neither run went back to.
           EXPECT_GT(IndexOf(paths, visited), IndexOf(paths, "/h9")) << visited;
         }
         EXPECT_EQ(paths.size(), IndexOf(paths, "/h0"));
       }},
      {"both change an option of the processing profile",
       [](Session*) {},
       [](Session* r, int w) {
         if (w == 0) r->GetDefaultProfile()->SetWorkerCount(4);
         else r->GetDefaultProfile()->SetMaxDupSet(77);
       },
       [](Session* r, int) {
         EXPECT_EQ(4u, r->GetDefaultProfile()->GetWorkerCount());
         EXPECT_EQ(77u, r->GetDefaultProfile()->GetMaxDupSet());
       }},
  };
}


// Each case in both save orders: a fresh load and every run after its own
// save hold one consistent merge; a second save of each run (in the same
// order) keeps it.
TEST_F(UserConfigTest, MergedSavesKeepEachEntryOnceUnderItsOwnIdentity) {
  for (const Case& row : Cases()) {
    for (const bool reversed : {false, true}) {
      std::vector<int> order = row.order;
      if (reversed) std::reverse(order.begin(), order.end());
      SCOPED_TRACE(std::string(row.what) + (reversed ? ", saved in reverse order" : ""));
      std::filesystem::remove_all(ConfigDir());
      {
        auto seed = Start();
        row.seed(seed.get());
        ASSERT_EQ(1, seed->SaveConfig());
      }
      std::map<int, std::unique_ptr<Session>> runs;
      for (int which : order) {
        if (!row.late.count(which)) runs[which] = Start();
      }
      qrxtest::ReportCapture reports;
      g_saveReports = &reports;
      for (int which : order) {
        if (!runs[which]) runs[which] = Start();
        row.edit(runs[which].get(), which);
        ASSERT_EQ(1, runs[which]->SaveConfig());
      }
      // Of the first two runs, the one that saved later.
      auto place = [&order](int which) { return std::find(order.begin(), order.end(), which); };
      const int later = place(0) > place(1) ? 0 : 1;
      auto fresh = Start();
      ExpectConsistent(fresh.get());
      row.holds(fresh.get(), later);
      {
        SCOPED_TRACE("the last saver");
        ExpectConsistent(runs[order.back()].get());
        row.holds(runs[order.back()].get(), later);
      }
      g_saveReports = nullptr;
      for (int which : order) {
        if (row.after) row.after(runs[which].get(), which, later);
        ASSERT_EQ(1, runs[which]->SaveConfig());
      }
      SCOPED_TRACE("after a second save of each run");
      fresh = Start();
      ExpectConsistent(fresh.get());
      (row.holdsAfter ? row.holdsAfter : row.holds)(fresh.get(), later);
    }
  }
}

// A file written by an earlier release carries no bookmark or job ids and
// no mark of the command ids: every run derives the same ids, so two runs'
// saves still keep each entry once.
TEST_F(UserConfigTest, AFileWithoutEntryIdsLoadsAndMergesUnderDerivedIds) {
  {
    auto seed = Start();
    ASSERT_EQ(1, seed->AddBookmark("P", "/srv/p", nullptr));
    ASSERT_EQ(1, seed->AddBookmark("Q", "/srv/q", nullptr));
    for (const char* command : {"X", "Y"}) {
      KEL_Job* job = nullptr;
      ASSERT_EQ(1, seed->GetJobList()->AddJobA(&job));
      job->SetCommandName(command);
    }
    AddCommand(seed.get(), "C1");
    ASSERT_EQ(1, seed->SaveConfig());
  }
  EditFile([](KEL_ConfigObj* file) {
    for (const auto& [list, id] : {std::pair{"Bookmarks", "Id"}, std::pair{"Jobs", "JobId"}}) {
      KEL_ConfigObj* entries = file->GetChildObj(list);
      for (KEL_Field* f = entries->GetFieldList()->GetHead(); f; f = f->GetNextField())
        ASSERT_EQ(1, f->AsObject()->DeleteField(id));
    }
    ASSERT_EQ(1, file->GetChildObj("CommandList")->DeleteField("NextCommandId"));
  });
  auto a = Start();
  auto b = Start();
  ExpectConsistent(a.get());
  EXPECT_EQ(1u, a->GetCommandList()->GetNextCommandId());
  ASSERT_EQ(1, a->AddBookmark("A", "/srv/a", nullptr));
  ASSERT_EQ(1, b->AddBookmark("B", "/srv/b", nullptr));
  KEL_Job* job = nullptr;
  ASSERT_EQ(1, a->GetJobList()->GetJobByCommandName("X", &job));
  job->SetUnitsValue(5);
  ASSERT_EQ(1, a->SaveConfig());
  ASSERT_EQ(1, b->SaveConfig());
  auto fresh = Start();
  ExpectConsistent(fresh.get());
  for (const char* place : {"/srv/p", "/srv/q", "/srv/a", "/srv/b"}) EXPECT_EQ(1, CountAt(fresh.get(), place)) << place;
  EXPECT_EQ(2u, fresh->GetJobList()->GetCount());
  ASSERT_EQ(1, fresh->GetJobList()->GetJobByCommandName("X", &job));
  EXPECT_EQ(5u, job->GetUnitsValue());
}

// A command file that holds another command (an id an earlier release
// handed out again) is neither read as this header's, nor written over,
// nor exported.
TEST_F(UserConfigTest, LoadAndSaveCommandRefuseAFileOfAnotherCommand) {
  auto run = Start();
  AddCommand(run.get(), "C1");
  AddCommand(run.get(), "C2");
  KEL_CommandList* commands = run->GetCommandList();
  std::string first, second;
  ASSERT_EQ(1, commands->BuildCommandFileName(CommandNamed(run.get(), "C1")->GetId(), &first));
  ASSERT_EQ(1, commands->BuildCommandFileName(CommandNamed(run.get(), "C2")->GetId(), &second));
  std::filesystem::copy_file(first, second, std::filesystem::copy_options::overwrite_existing);
  const std::string stored = qrxtest::ReadFile(second);

  qrxtest::ReportCapture reports;
  KEL_Command command(run.get());
  EXPECT_EQ(0, commands->LoadCommand(CommandNamed(run.get(), "C2"), &command));
  EXPECT_TRUE(reports.Has("Command file belongs to another command - C1", KEL_LEVEL_ERROR));

  KEL_Command own(run.get());
  own.SetName("C2");
  own.SetType(5);
  own.SetId(CommandNamed(run.get(), "C2")->GetId());
  EXPECT_EQ(0, commands->SaveCommand(&own));
  EXPECT_TRUE(stored == qrxtest::ReadFile(second));

  // Nor exported under this header's name.
  const std::string exported = (std::filesystem::path(second).parent_path() / "c2.xml").string();
  EXPECT_EQ(0, commands->ExportCommandXml("C2", exported.c_str()));
  EXPECT_FALSE(std::filesystem::exists(exported));
}

}  // namespace ucfgident
