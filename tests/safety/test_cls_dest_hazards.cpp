// A classification run's destination under attack: the class folder, or
// the level above it, is swapped for a link to an outside look-alike or for
// another folder of the same name after the first file went in; and the
// temporary name of a copy is exchanged, right after it appears, for a link
// to an outside file or for a file that is not the run's. The run writes
// only into the folders it made and holds: nothing outside is written,
// truncated, re-moded or removed, every file it refuses is logged and
// counted, and the run never ends as a plain success.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ClsDestName.h"
#include "core/classify/KEL_ClsManagerW.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/file/KEL_TempDestFile.h"
#include "core/classify/KEL_ClsPreviewProc.h"
#include "tests/core/clsrun/ClsRunFixture.h"
#include "tests/gui/clsproc/ClsProcFixture.h"
#include "tests/safety/SafetyRig.h"

namespace test_cls_dest_hazards {

using qrxsafety::Hazard;
using qrxsafety::SafetyTree;

constexpr const char* kChanged = "Destination Directory Changed, Not Processed";
constexpr const char* kPlugin = "Dest Hazard Notes";

// Every ".txt" file goes to <dest>/Docs/Notes.
class ClsDestHazards : public clsrun::ClsRunTest {
 public:
  void SetUp() override {
    ClsRunTest::SetUp();
    Install(kPlugin,
            "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
            "<group name='Docs'><class>Notes</class></group>");
  }

  KEL_ClsOperation Op(uint32_t mode, const std::string& dest, uint32_t blockDelay = 0) {
    KEL_ClsOperation op = Operation(kPlugin, mode, 1, dest);
    op.GetProcessOptions()->SetBlockDelay(blockDelay);
    op.GetProcessOptions()->SetCopyMetaData(0);
    op.GetProcessOptions()->SetDoWipe(0);
    return op;
  }
};

int CountLog(KEL_ClsManager* engine, const std::string& text) {
  int n = 0;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    n += std::string(op.GetDescription()).find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Regular files and links below `root` (relative names).
std::set<std::string> Entries(const std::string& root) { return clsrun::ClsRunTest::Tree(root); }

// --- a destination level swapped after the first file ------------------------

std::mutex g_swapMutex;
std::set<std::string> g_seen;
std::function<void()> g_swap;

// Before the second file's actions: the swap, once.
void SwapBeforeSecondFile(const KEL_FileTask* task) {
  std::lock_guard<std::mutex> lock(g_swapMutex);
  g_seen.insert(task->GetFullName());
  if (g_seen.size() == 2 && g_swap) {
    g_swap();
    g_swap = nullptr;
  }
}

void Mkdir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

TEST_F(ClsDestHazards, ADestinationLevelSwappedAfterTheFirstFileGetsNothingMoreAndNothingLeavesIt) {
  enum class Swap { kClassToLink, kParentToLink, kClassToFolder, kParentToFolder };
  struct Mode {
    const char* name;
    uint32_t mode;
    bool otherDisk;
  };
  const Mode modes[] = {{"copy", KEL_CLS_PROCESS_COPY, false},
                        {"move, one disk", KEL_CLS_PROCESS_MOVE, false},
                        {"move, across disks", KEL_CLS_PROCESS_MOVE, true},
                        {"link", KEL_CLS_PROCESS_LINK, false}};
  const struct {
    const char* name;
    Swap swap;
  } swaps[] = {{"class folder -> link outside", Swap::kClassToLink},
               {"level above -> link outside", Swap::kParentToLink},
               {"class folder -> another folder", Swap::kClassToFolder},
               {"level above -> another folder", Swap::kParentToFolder}};
  for (const Mode& m : modes) {
    for (const auto& s : swaps) {
      SCOPED_TRACE(std::string(m.name) + ", " + s.name);
      SafetyTree tree;
      std::string why;
      if (m.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
      // An outside look-alike of the level above, with a class folder in it.
      Mkdir(tree.Outside() + "/Docs");
      Mkdir(tree.Outside() + "/Docs/Notes");
      std::ofstream(tree.Outside() + "/Docs/Notes/f0.txt") << "outside note";
      // Only for the outside snapshot: the swap here is the destination's.
      ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
      const std::string parent = tree.Dest() + "/Docs";
      const std::string cls = parent + "/Notes";
      const std::string level = s.swap == Swap::kClassToLink || s.swap == Swap::kClassToFolder
                                    ? cls
                                    : parent;
      // Moved aside on the destination's own file system.
      const std::string aside = tree.Dest() + "/.aside";
      {
        std::lock_guard<std::mutex> lock(g_swapMutex);
        g_seen.clear();
        g_swap = [&] {
          ::rename(level.c_str(), aside.c_str());
          switch (s.swap) {
            case Swap::kClassToLink:
              ::symlink((tree.Outside() + "/sub").c_str(), level.c_str());
              break;
            case Swap::kParentToLink:
              ::symlink((tree.Outside() + "/Docs").c_str(), level.c_str());
              break;
            case Swap::kClassToFolder:
              ::mkdir(level.c_str(), 0755);
              break;
            case Swap::kParentToFolder:
              ::mkdir(level.c_str(), 0755);
              ::mkdir(cls.c_str(), 0755);
              break;
          }
        };
      }
      const size_t files = tree.InputFiles().size();
      KEL_ClsManagerW::SetBeforeActionHook(&SwapBeforeSecondFile);
      KEL_ClsManager engine(&product_, user_.get());
      const uint32_t status = Run(&engine, Op(m.mode, tree.Dest()), {tree.Input()});
      KEL_ClsManagerW::SetBeforeActionHook(nullptr);
      {
        std::lock_guard<std::mutex> lock(g_swapMutex);
        ASSERT_FALSE(g_swap) << "the swap happened";
      }

      EXPECT_EQ(tree.OutsideUnchanged(), "");
      EXPECT_EQ(status, KEL_STATE_COMPLETED_ERRORS) << engine.GetStatusString();
      EXPECT_EQ(engine.GetErrorFiles(), files - 1);
      EXPECT_EQ(CountLog(&engine, kChanged), static_cast<int>(files - 1));
      // What the first file left is in the level moved away, and the folder
      // put in its place got nothing.
      EXPECT_EQ(Entries(aside).size(), 1u);
      if (s.swap == Swap::kClassToFolder || s.swap == Swap::kParentToFolder) {
        EXPECT_TRUE(Entries(level).empty());
      }
      if (m.mode == KEL_CLS_PROCESS_MOVE) {
        EXPECT_EQ(tree.InputFilesLeft().size(), files - 1) << "the refused files stay";
      }
    }
  }
}

// --- a class folder that is a link before the run ----------------------------

// The class folder is a link to an outside folder already when the run
// starts: nothing goes through it, the files stay, and the log says the
// level is a link.
TEST_F(ClsDestHazards, AClassFolderThatIsALinkAlreadyIsSaidSo) {
  const struct {
    const char* name;
    uint32_t mode;
  } modes[] = {{"copy", KEL_CLS_PROCESS_COPY}, {"move", KEL_CLS_PROCESS_MOVE}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    SafetyTree tree;
    std::string why;
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
    Mkdir(tree.Dest() + "/Docs");
    const std::string cls = tree.Dest() + "/Docs/Notes";
    ASSERT_EQ(::symlink((tree.Outside() + "/sub").c_str(), cls.c_str()), 0);
    const size_t files = tree.InputFiles().size();
    KEL_ClsManager engine(&product_, user_.get());
    const uint32_t status = Run(&engine, Op(m.mode, tree.Dest()), {tree.Input()});
    EXPECT_EQ(tree.OutsideUnchanged(), "");
    // Every file fails alike: the run may stop at its error limit.
    EXPECT_TRUE(status == KEL_STATE_COMPLETED_ERRORS || status == KEL_STATE_ABORTED)
        << engine.GetStatusString();
    int said = 0;
    for (const KEL_ProcessOp& op : engine.GetProcessLog()->CopyOperationList()) {
      EXPECT_EQ(std::string(op.GetDescription()).find("Path Not Found"), std::string::npos);
      said += std::string(op.GetDescription()) == "Cannot Create Directory (It Is A Link)" &&
                      std::string(op.GetName()) == cls
                  ? 1
                  : 0;
    }
    EXPECT_GE(said, 1);
    EXPECT_EQ(tree.InputFilesLeft().size(), files) << "every file stays";
  }
}

// The same for the result window's processor: its class folder is a link
// already.
TEST_F(ClsDestHazards, TheWindowProcessorSaysAClassFolderIsALink) {
  clsproc::ClsReportTree tree;
  const std::string file = tree.Tree("private/h.dat");
  clsproc::WriteAt(file, "h");
  tree.Classify(file, true);
  const std::string dest = tree.dir() / "dest", outside = tree.dir() / "outside";
  Mkdir(dest);
  Mkdir(outside);
  Mkdir(dest + "/All");
  ASSERT_EQ(::symlink(outside.c_str(), (dest + "/All/Any").c_str()), 0);
  KEL_ClsOperation op(nullptr);
  clsproc::SetUpOperation(&op, KEL_CLS_PROCESS_COPY, dest, 1);
  tagKEL_CLS_SELECT select;
  clsproc::SelectClasses(&select, tree.Group("All"), {tree.Class("Any")});
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
  clsproc::RunToEnd(&proc);
  const std::vector<std::string> lines = clsproc::LogLines(&proc);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "0 Cannot Create Directory (It Is A Link) | " + dest + "/All/Any"),
            lines.end())
      << testing::PrintToString(lines);
  EXPECT_EQ(qrxtest::ReadFile(file), "h");
  struct stat st {};
  EXPECT_NE(::lstat((outside + "/h.dat").c_str(), &st), 0);
}

// --- the temporary name exchanged right after it appears ----------------------

// The temporary name of a copy in `folder`, "" while there is none.
std::string TempIn(const std::string& folder) {
  std::string found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (KEL_IsTempDestName(entry->d_name)) found = folder + "/" + entry->d_name;
    }
    ::closedir(dir);
  }
  return found;
}

void TakeName(const char* name) { std::ofstream(name) << "taken"; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ClsDestHazards, ATemporaryNameExchangedForAnOutsideFileOrALinkToOneLeavesThatFileAlone) {
  struct Mode {
    const char* name;
    uint32_t mode;
    bool otherDisk;
  };
  // A link is made at its final name, never under a temporary one: only
  // the copies have a temporary name to exchange.
  const Mode modes[] = {{"copy", KEL_CLS_PROCESS_COPY, false},
                        {"move, across disks", KEL_CLS_PROCESS_MOVE, true}};
  struct Row {
    Mode m;
    bool link;   // a link to an outside file, else a foreign file itself
    bool taken;  // the final name taken right before the commit
  };
  std::vector<Row> rows;
  for (const Mode& m : modes)
    for (const bool link : {true, false})
      for (const bool taken : {false, true}) rows.push_back({m, link, taken});
  for (const Row& row : rows) {
    const Mode& m = row.m;
    const bool link = row.link;
    const bool taken = row.taken;
    SCOPED_TRACE(std::string(m.name) + (link ? ", link to an outside file" : ", a foreign file") +
                 (taken ? ", final name taken before the commit" : ""));
    SafetyTree tree;
    std::string why;
    if (m.otherDisk && !tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
    // One large file (written block by block, slowly): its temporary name
    // stays long enough to be found.
    qrxtest::TempDir src;
    const std::string big(4u << 20, 'b');
    src.WriteFile("big.txt", big);
    const std::string victim = tree.Outside() + "/victim.txt";
    std::ofstream(victim) << "outside victim";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    // A file that is not the run's, on the destination's file system.
    const std::string foreign = tree.Dest() + "/foreign.txt";
    std::ofstream(foreign) << "foreign file";
    ASSERT_EQ(::chmod(foreign.c_str(), 0600), 0);
    struct stat foreignBefore {};
    ASSERT_EQ(::stat(foreign.c_str(), &foreignBefore), 0);
    ASSERT_TRUE(tree.Arm(Hazard::kFolderSwapped, &why)) << why;
    const std::string cls = tree.Dest() + "/Docs/Notes";
    std::string exchanged;
    qrxsafety::SwapWhen swap([&] { return !(exchanged = TempIn(cls)).empty(); },
                             [&] {
                               if (link) {
                                 const std::string made = tree.Dest() + "/made.lnk";
                                 ::symlink(victim.c_str(), made.c_str());
                                 ::rename(made.c_str(), exchanged.c_str());
                               } else {
                                 ::rename(foreign.c_str(), exchanged.c_str());
                               }
                             });
    // The final name taken right before the commit: the copy goes to the
    // next free name instead.
    KEL_ClsSetBeforeCommitHook(taken ? &TakeName : nullptr);
    KEL_ClsManager engine(&product_, user_.get());
    const uint32_t status = Run(&engine, Op(m.mode, tree.Dest(), 40), {src.path()});
    KEL_ClsSetBeforeCommitHook(nullptr);
    ASSERT_TRUE(swap.Fired());
    EXPECT_EQ(Entries(cls).count("big_cls(1).txt"), 0u) << "nothing put in place";

    EXPECT_EQ(tree.OutsideUnchanged(), "");
    EXPECT_NE(status, static_cast<uint32_t>(KEL_STATE_COMPLETED)) << engine.GetStatusString();
    EXPECT_EQ(engine.GetErrorFiles(), 1u);
    EXPECT_EQ(ReadAll(src.path() + "/big.txt"), big) << "the source stays whole";
    if (!link) {
      // Still there (under the temporary name it took), as it was.
      struct stat now {};
      ASSERT_EQ(::stat(exchanged.c_str(), &now), 0) << "not removed";
      EXPECT_EQ(now.st_ino, foreignBefore.st_ino);
      EXPECT_EQ(now.st_mode, foreignBefore.st_mode);
      EXPECT_EQ(ReadAll(exchanged), "foreign file");
    }
  }
}

}  // namespace test_cls_dest_hazards
