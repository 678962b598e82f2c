// The result window's file processor over a classification report of a
// real tree: every mode with one and several workers, name clashes, faults,
// pause and stop, crafted names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsDestName.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/gui/clsproc/ClsProcFixture.h"

namespace {

using namespace clsproc;

// The order matters: ModeCaseName uses these values as indexes into its kPicks array, so a new
// pick has to be added at the same position in both, and in the two switches below.
enum Pick { kGroups, kClasses, kFiles, kFilteredGroups };

// Indexes into Files() that a pick selects.
std::vector<size_t> Picked(Pick pick) {
  // These lists are the test's own statement of what each selection should reach, kept apart from
  // what Select builds. Index 0 is "a b.txt", 3 to 5 are the three ".bin" files and 6 is
  // "other.dat". Reordering Files() means updating the numbers here.
  switch (pick) {
    case kGroups: return {0, 1, 2, 3, 4, 5, 6};
    case kClasses: return {3, 4, 5};
    case kFiles: return {0, 1, 2};
    case kFilteredGroups: return {0, 4};
  }
  // Reached only with a value outside the enum; every named pick returns above.
  return {};
}

// Fills the selection that Picked describes. The report objects are looked up by name, so the
// tree's groups and classes must still have the names from the plug-in. Except for the filtered
// pick, the counts and sizes come from the helpers, which add them up from the report itself.
void Select(ClsReportTree* tree, tagKEL_CLS_SELECT* s, Pick pick) {
  switch (pick) {
    case kGroups:
      SelectGroups(s, {tree->Group("Docs"), tree->Group("All")});
      break;
    case kClasses:
      // One class below Docs is chosen, so the files in its sibling group Plain Text must stay
      // untouched although they share the parent.
      SelectClasses(s, tree->Group("Docs"), {tree->Class("Big Data \xc3\xa9")});
      break;
    case kFiles:
      SelectFiles(s, tree, tree->Class("Text"));
      break;
    // Marks two files as kept by the filter and sets the matching counts at each level by hand.
    // The marks and the counts have to agree, since the report is not asked to work either out
    // here.
    case kFilteredGroups: {
      // The view's filter kept "a b.txt" and "d2.bin".
      for (size_t i : Picked(kFilteredGroups)) {
        // Rows are matched by base name over all classes. That finds exactly one row per file only
        // because no two fixture files share a base name.
        const std::string name = BaseName(Files()[i].relative);
        for (auto* c = tree->results()->GetClassList()->GetHead(); c; c = c->GetNext())
          for (auto* f = c->GetItem()->GetFilePool()->GetHead(); f; f = f->GetNext())
            if (name == f->GetItem()->name) f->GetItem()->filterMark = 1;
      }
      tree->Class("Text")->SetFilterFiles(1);
      tree->Class("Big Data \xc3\xa9")->SetFilterFiles(1);
      tree->SubGroup("Docs", "Plain Text")->SetFilterFiles(1);
      // Docs counts the one filtered file of Text and the one of Big Data, so 1 + 1 = 2. The group
      // All is selected as well but has no marked file, so "other.dat" must be left alone.
      tree->Group("Docs")->SetFilterFiles(2);
      SelectGroups(s, {tree->Group("Docs"), tree->Group("All")});
      // SelectGroups has just added up the unfiltered counts, so the filtered values must
      // overwrite them afterwards. They come to 2 files and 100 + 1048576 = 1048676 bytes.
      s->filtered = 1;
      s->fileCount = 2;
      s->totalSpace = Files()[0].size + Files()[4].size;
      break;
    }
  }
}

// One combination of process mode, worker count and selection. By the checks in the test, mode 1
// makes links, 2 copies, 3 moves, 4 moves and leaves a link at the source, and 6 deletes.
struct ModeCase {
  uint32_t mode;
  uint32_t workers;
  Pick pick;
};

class ModeTest : public ::testing::TestWithParam<ModeCase> {};

// Runs one mode over one selection, then compares four things with values computed from Files():
// the processor's counters, the destination tree, the sources and the report's listing. The
// expected sets are built up file by file in the loop and compared once after it, so a surplus
// file or row fails as well as a missing one.
TEST_P(ModeTest, SelectionLandsMirroredAndResultsLoseOnlyMovedAndDeletedFiles) {
  const ModeCase c = GetParam();
  ClsReportTree tree;
  const std::string dest = tree.dir() / "out";
  // Taken before the run, because the run removes or renames rows in this same report.
  const auto before = tree.Listed();
  const uint32_t totalBefore = tree.results()->GetTotalFiles();
  KEL_ClsOperation op(nullptr);
  SetUpOperation(&op, c.mode, dest, c.workers);
  tagKEL_CLS_SELECT select;
  Select(&tree, &select, c.pick);
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
  RunToEnd(&proc);

  const std::vector<size_t> picked = Picked(c.pick);
  EXPECT_EQ(proc.GetProcessStatus(), 1u) << ::testing::PrintToString(LogLines(&proc));
  EXPECT_EQ(proc.GetStatusString(), "Operation Successfully Completed");
  EXPECT_EQ(proc.GetProgress(), 100u);
  EXPECT_EQ(proc.GetTotalFiles(), picked.size());
  EXPECT_EQ(proc.GetProcessedFiles(), picked.size());
  EXPECT_EQ(proc.GetErrorFiles(), 0u);

  std::set<std::string> expectedOut;
  uint64_t pickedSpace = 0;
  std::multiset<std::string> expectedListed = before;
  for (size_t i : picked) {
    const FixtureFile& f = Files()[i];
    const std::string source = tree.Tree(f.relative);
    // The content comes from the copy kept in memory when the file was made, so it can still be
    // compared after a move or delete has taken the source away.
    const std::string content = tree.Contents().at(source);
    const std::string name = BaseName(f.relative);
    // Only the group and class names form the folders; the source's own subfolders are dropped. So
    // "data/sub/d3.bin" lands directly in the folder of its class, beside "d1.bin" from "data".
    const std::string target = dest + "/" + f.groupPath + "/" + name;
    pickedSpace += f.size;
    SCOPED_TRACE(f.relative);
    switch (c.mode) {
      case 1:
        // The suffix is added to the full name, giving "a b.txt.lnk". Reading through the link as
        // well as checking its target shows that the link resolves to the right file.
        EXPECT_TRUE(IsLink(target + ".lnk"));
        EXPECT_EQ(LinkTarget(target + ".lnk"), source);
        EXPECT_EQ(qrxtest::ReadFile(target + ".lnk"), content);
        EXPECT_EQ(qrxtest::ReadFile(source), content);
        expectedOut.insert(std::string(f.groupPath) + "/" + name + ".lnk");
        break;
      case 2:
      case 3:
      case 4:
        EXPECT_FALSE(IsLink(target));
        // Compared as a bool, so that a mismatch prints the short message and not file contents of
        // over a megabyte.
        EXPECT_TRUE(qrxtest::ReadFile(target) == content) << "copy differs";
        expectedOut.insert(std::string(f.groupPath) + "/" + name);
        if (c.mode == 2) {
          EXPECT_EQ(qrxtest::ReadFile(source), content);
        }
        if (c.mode == 3) {
          EXPECT_FALSE(Exists(source));
        }
        // The data is now at the target, and the source folder holds a link to it under the old
        // name plus ".lnk". The old name itself must be gone.
        if (c.mode == 4) {
          EXPECT_TRUE(IsLink(source + ".lnk"));
          EXPECT_EQ(LinkTarget(source + ".lnk"), target);
          EXPECT_FALSE(Exists(source));
        }
        break;
      case 6:
        EXPECT_FALSE(Exists(source));
        break;
    }
    // Erasing through find removes a single entry, where erasing by value would remove every equal
    // name from the multiset. The find cannot miss here, as each picked name is listed before the
    // run and picked once.
    if (c.mode == 3 || c.mode == 6) expectedListed.erase(expectedListed.find(name));
    // After a move-and-link the row names what is left in its place: the link.
    if (c.mode == 4) {
      expectedListed.erase(expectedListed.find(name));
      expectedListed.insert(name + ".lnk");
    }
  }
  // Nothing else was written: only the picked files and their folders.
  std::set<std::string> files;
  // Mode 6 writes nothing, so the destination may not exist at all; the expected set is then empty
  // too.
  if (Exists(dest)) {
    for (const std::string& e : Walk(dest))
      if (e.back() != '/') files.insert(e);
  }
  EXPECT_EQ(files, expectedOut);
  // Unpicked sources stay.
  for (size_t i = 0; i < Files().size(); ++i) {
    // For the filtered pick this covers indexes 1, 2, 3, 5 and 6, which lie in the same selected
    // groups but were not marked.
    if (std::find(picked.begin(), picked.end(), i) == picked.end()) {
      EXPECT_TRUE(Exists(tree.Tree(Files()[i].relative))) << Files()[i].relative;
    }
  }
  EXPECT_EQ(tree.Listed(), expectedListed);
  // Mode 4 does not count as removing: its row stays in the report under the link's name, so the
  // total is unchanged. For mode 3 with the class pick, 3 files and 1048575 + 1048576 + 1310721 =
  // 3407872 bytes are reported as removed, and the total drops by 3.
  const bool removes = c.mode == 3 || c.mode == 6;
  EXPECT_EQ(proc.GetRemovedFiles(), removes ? picked.size() : 0u);
  EXPECT_EQ(proc.GetRemovedSpace(), removes ? pickedSpace : 0u);
  EXPECT_EQ(tree.results()->GetTotalFiles(), totalBefore - (removes ? picked.size() : 0u));
}

// Gives 5 modes x 2 worker counts x 4 picks = 40 cases. Mode 5 is left out because it is not a
// valid process mode; UnknownProcessModeWaitsForTheUserToStop covers it.
std::vector<ModeCase> ModeCases() {
  std::vector<ModeCase> out;
  for (uint32_t mode : {1u, 2u, 3u, 4u, 6u})
    for (uint32_t workers : {1u, 4u})
      for (Pick pick : {kGroups, kClasses, kFiles, kFilteredGroups})
        out.push_back({mode, workers, pick});
  return out;
}

// Builds names such as "Mode3Workers4Filtered". GoogleTest needs them to be unique and made of
// letters, digits and underscores, so all three fields go in without separators.
std::string ModeCaseName(const ::testing::TestParamInfo<ModeCase>& param) {
  static const char* const kPicks[] = {"Groups", "Classes", "Files", "Filtered"};
  return "Mode" + std::to_string(param.param.mode) + "Workers" +
         std::to_string(param.param.workers) + kPicks[param.param.pick];
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(ModeCases()), ModeCaseName);

// --- name clashes -------------------------------------------------------------

std::string g_intruderAt;
// Takes the chosen name just before the processor commits to it, which forces the processor to
// choose again. It acts once per row: after g_intruderAt is set, later calls do nothing, so the
// second choice can succeed. Without that guard each new choice would be taken as well.
void PutIntruder(const char* name) {
  if (g_intruderAt.empty() && !Exists(name)) {
    g_intruderAt = name;
    WriteAt(name, "intruder");
  }
}

// Each row runs one file into a class folder where its name is already taken, or is taken during
// the run. The number goes before the last extension, or at the end when there is none. In the
// large file row "big.txt" exists, so "big_cls(1).txt" is chosen; the hook then takes that name
// and the file ends up as "big_cls(2).txt".
TEST(ClsPreviewProcNames, ClashesTakeTheNextFreeNameAndReplaceNothing) {
  struct Row {
    const char* what;
    uint32_t mode;
    const char* file;                    // in the tree, added to the report
    std::vector<std::string> existing;   // already in the class folder
    bool hook;                           // a file appears at the chosen name before the commit
    const char* expected;                // the name the file gets
  };
  const std::vector<Row> rows = {
      {"taken name and first number", 2, "a.txt", {"a.txt", "a_cls(1).txt"}, false,
       "a_cls(2).txt"},
      {"name taken between choice and commit", 2, "a.txt", {}, true, "a_cls(1).txt"},
      {"large file, name taken between choice and commit", 2, "big.txt", {"big.txt"}, true,
       "big_cls(2).txt"},
      {"no extension", 2, "README.txt.d/README", {"README"}, false, "README_cls(1)"},
      {"link name taken", 1, "a.txt", {"a.txt.lnk"}, false, "a.txt_cls(1).lnk"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClsReportTree tree;
    // A name containing "big" gets 2 x 1048576 + 7 = 2097159 bytes, above the large-copy size; the
    // other files get 33 bytes. This way the late clash is tried on both sides of that size.
    const std::string content = std::string(row.file).find("big") != std::string::npos
                                    ? Pattern(1048576 * 2 + 7, 9)
                                    : Pattern(33, 7);
    tree.Add(row.file, content);
    const std::string name = BaseName(row.file);
    // Must agree with the plug-in's extension rule, because it decides which class and folder the
    // test looks in. Only the base name counts: "README.txt.d/README" has ".txt" in its folder
    // name but belongs to Any. The size check keeps the substr start from wrapping around for
    // short names.
    const bool text = name.size() > 4 && name.substr(name.size() - 4) == ".txt";
    const std::string folderRel = text ? "Docs/Plain Text/Text" : "All/Any";
    const std::string dest = tree.dir() / "out";
    const std::string folder = dest + "/" + folderRel;
    for (const std::string& e : row.existing) WriteAt(folder + "/" + e, "old " + e);
    KEL_ClsOperation op(nullptr);
    SetUpOperation(&op, row.mode, dest, 1);
    tagKEL_CLS_SELECT select;
    SelectFiles(&select, &tree, tree.Class(text ? "Text" : "Any"), {name});
    // Stops the row early if the file was not classified where the lines above assume; the run
    // would otherwise have nothing to do.
    ASSERT_EQ(select.fileCount, 1);
    // Needed before each row, since a name left from an earlier row would keep the hook from
    // acting.
    g_intruderAt.clear();
    KEL_ClsSetBeforeCommitHook(row.hook ? PutIntruder : nullptr);
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
    RunToEnd(&proc);
    // Cleared before the checks and the next row. This line is reached even if an assertion inside
    // RunToEnd fails, as that only returns from RunToEnd.
    KEL_ClsSetBeforeCommitHook(nullptr);
    EXPECT_EQ(proc.GetProcessStatus(), 1u) << ::testing::PrintToString(LogLines(&proc));
    const std::string got = folder + "/" + row.expected;
    if (row.mode == 1) {
      EXPECT_EQ(LinkTarget(got), tree.Tree(row.file));
    } else {
      EXPECT_TRUE(qrxtest::ReadFile(got) == content);
    }
    for (const std::string& e : row.existing)
      EXPECT_EQ(qrxtest::ReadFile(folder + "/" + e), "old " + e) << e;
    if (row.hook) {
      ASSERT_FALSE(g_intruderAt.empty());
      // The hook sees the name through the open class folder.
      EXPECT_EQ(qrxtest::ReadFile(folder + "/" + BaseName(g_intruderAt)), "intruder");
    }
    // Only the old files, the intruder and the new one: no temporary file.
    EXPECT_EQ(qrxtest::ListDir(folder).size(), row.existing.size() + (row.hook ? 1 : 0) + 1)
        << ::testing::PrintToString(qrxtest::ListDir(folder));
  }
}

// --- faults ------------------------------------------------------------------

TEST(ClsPreviewProcFaults, EachFailureLogsItsMessageAndEndsAsTheTableSays) {
  // Each row makes one system call fail while a single file is processed, then checks the logged
  // message, the final status and that nothing was lost. A fatal row must end with status 24 and
  // the text of the abort error, the others with status 22. Both count the file as an error and
  // not as processed.
  struct Row {
    const char* what;
    uint32_t mode;
    uint64_t size;  // of the one selected file "f.txt"
    KEL_FaultKind kind;
    uint32_t nth;
    int err;
    uint32_t meta;
    const char* message;
    int fatal;
  };
  const std::vector<Row> rows = {
      {"folder", 2, 100, KEL_FAULT_MKDIR, 1, EACCES, 0, "Cannot Create Destination Directory", 1},
      {"small source open", 2, 100, KEL_FAULT_OPEN, 1, EACCES, 0, "Cannot Open File", 0},
      {"small read", 2, 300000, KEL_FAULT_READ, 1, EIO, 0, "Error Reading File", 0},
      {"small write", 2, 300000, KEL_FAULT_WRITE, 2, ENOSPC, 0, "Error Writing File", 1},
      {"large source open", 2, 1048576, KEL_FAULT_OPEN, 1, EACCES, 0, "Error Accessing Source File",
       0},
      {"large read after the first block", 2, 1048576 * 2, KEL_FAULT_READ, 2, EIO, 0,
       "Error Reading Source File", 0},
      {"large write", 2, 1048576 * 2, KEL_FAULT_WRITE, 2, ENOSPC, 0, "Error Writing File", 1},
      {"metadata", 2, 100, KEL_FAULT_META_TIMES, 1, EPERM, KEL_META_TIMES, "Cannot Copy Meta Data",
       1},
      {"link", 1, 100, KEL_FAULT_LINK, 1, EACCES, 0, "Error Creating Link File", 1},
      {"move source delete", 3, 100, KEL_FAULT_UNLINK, 1, EACCES, 0, "Error Deleting Source File",
       0},
      {"large move source delete", 3, 1048576 * 2, KEL_FAULT_UNLINK, 1, EBUSY, 0,
       "Error Deleting Source File", 0},
      {"delete", 6, 100, KEL_FAULT_UNLINK, 1, EACCES, 0, "Error Deleting File", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClsReportTree tree;
    const std::string content = Pattern(row.size, 3);
    tree.Add("f.txt", content);
    const std::string source = tree.Tree("f.txt");
    const std::string dest = tree.dir() / "out";
    const std::string folder = dest + "/Docs/Plain Text/Text";
    // An existing destination of that name stays as it is.
    if (row.kind != KEL_FAULT_MKDIR) WriteAt(folder + "/f.txt", "keep");
    KEL_ClsOperation op(nullptr);
    SetUpOperation(&op, row.mode, dest, 1);
    op.GetProcessOptions()->SetCopyMetaData(row.meta);
    tagKEL_CLS_SELECT select;
    SelectFiles(&select, &tree, tree.Class("Text"), {"f.txt"});
    // Taken before the run; a failed file must keep its row, even when a move had already copied
    // it.
    const auto listed = tree.Listed();
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
    // Armed last, so that the count of calls starts with the run and not with the set-up.
    KEL_FaultArm(row.kind, row.nth, row.err, 0);
    // A move renames within one file system; as if across devices, it
    // copies and then removes the source.
    if (row.mode == 3) KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV, 1);
    RunToEnd(&proc);
    // Disarmed before anything is checked, so a fault that is still armed cannot hit the checks
    // below or the next row.
    KEL_FaultDisarmAll();

    const auto lines = LogLines(&proc);
    bool found = false;
    for (const std::string& l : lines) found = found || l.find(row.message) != std::string::npos;
    EXPECT_TRUE(found) << ::testing::PrintToString(lines);
    EXPECT_EQ(proc.GetErrorFiles(), 1u);
    EXPECT_EQ(proc.GetProcessedFiles(), 0u);
    if (row.fatal) {
      // The expected status text is built from the processor's own abort error, so this checks
      // that the two agree rather than a fixed wording for each errno.
      char text[256] = {};
      KEL_QuorGetErrorDescr(static_cast<uint32_t>(proc.GetAbortError()), text, sizeof text);
      EXPECT_EQ(proc.GetProcessStatus(), 24u);
      EXPECT_EQ(proc.GetStatusString(), std::string(text) + ", Operation Aborted");
    } else {
      EXPECT_EQ(proc.GetProcessStatus(), 22u);
      EXPECT_EQ(proc.GetStatusString(), "Operation Completed With Errors");
    }
    // The source, the listing and any existing destination are as before;
    // the only new file a failed move may leave is its whole copy.
    EXPECT_TRUE(qrxtest::ReadFile(source) == content);
    EXPECT_EQ(tree.Listed(), listed);
    EXPECT_EQ(proc.GetRemovedFiles(), 0u);
    // In the folder row the class folder was never made, so there is nothing to list. In the
    // others "f.txt" was taken beforehand, so a move's copy is named "f_cls(1).txt". It stays
    // whole beside the source when only the delete fails; any other failed row must leave no new
    // file.
    if (row.kind != KEL_FAULT_MKDIR) {
      EXPECT_EQ(qrxtest::ReadFile(folder + "/f.txt"), "keep");
      std::vector<std::string> expected = {"f.txt"};
      if (row.mode == 3) expected.push_back("f_cls(1).txt");
      if (row.mode == 3) {
        EXPECT_TRUE(qrxtest::ReadFile(folder + "/f_cls(1).txt") == content);
      }
      EXPECT_EQ(qrxtest::ListDir(folder), expected);
    }
  }
}

// --- pause, stop, empty selection, crafted names -------------------------------

TEST(ClsPreviewProcRun, PauseHoldsContinueResumesStopEndsCanceledWithTheRestListed) {
  // Moves files slowly enough, at 150 ms per file, for the pause and the stop to fall in the
  // middle of the run. Without that delay the seven small files could be finished before either
  // call.
  ClsReportTree tree;
  const std::string dest = tree.dir() / "out";
  KEL_ClsOperation op(nullptr);
  SetUpOperation(&op, 3, dest, 2);
  op.GetProcessOptions()->SetFileDelay(150);
  tagKEL_CLS_SELECT select;
  SelectGroups(&select, {tree.Group("Docs"), tree.Group("All")});
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
  ASSERT_EQ(proc.StartProcess(), 1);
  ASSERT_EQ(proc.Pause(), 1);
  EXPECT_EQ(proc.GetStatusString(), "Paused, Press 'Continue' To Resume ...");
  EXPECT_EQ(proc.GetProcessStatus(), 11u);
  // The first wait lets a file already handed on come to its end before the counters are read. The
  // second lasts over three file delays, so a run that had not really paused would show higher
  // counters afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint32_t held = proc.GetTotalFiles();
  const uint32_t heldDone = proc.GetProcessedFiles() + proc.GetErrorFiles();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(proc.GetTotalFiles(), held);
  // The feeder holds after each hand-off: a slow start of this thread may let
  // it hand on one file and wait out that file's delay before the pause.
  EXPECT_LE(held, 2u);
  EXPECT_EQ(proc.GetProcessedFiles() + proc.GetErrorFiles(), heldDone);
  ASSERT_EQ(proc.Continue(), 1);
  EXPECT_EQ(proc.GetStatusString(), "Operation In Progress, Please Wait ...");
  // Waits for progress rather than for a fixed time, so a slow machine only takes longer; the
  // deadline keeps a run that never resumes from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (proc.GetProcessedFiles() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(proc.GetProcessedFiles(), 2u);
  // Passes 1 for a stop by the user, which gives status 17, where RunToEnd passes 0 to close a run
  // that has ended by itself.
  ASSERT_EQ(proc.StopProcess(1), 1);
  EXPECT_EQ(proc.GetProcessStatus(), 17u);
  EXPECT_EQ(proc.GetStatusString(), "Operation Canceled");
  // Files not moved are still where they were and still listed.
  const uint32_t moved = proc.GetRemovedFiles();
  EXPECT_EQ(moved, proc.GetProcessedFiles());
  EXPECT_LT(moved, Files().size());
  // Each file must be either moved or still present and listed, never both or neither. With 2
  // files moved, 5 sources and 5 rows have to remain.
  size_t stayed = 0;
  for (const FixtureFile& f : Files()) {
    if (!Exists(tree.Tree(f.relative))) continue;
    ++stayed;
    EXPECT_EQ(tree.Listed().count(BaseName(f.relative)), 1u) << f.relative;
  }
  EXPECT_EQ(stayed + moved, Files().size());
  EXPECT_EQ(tree.Listed().size(), Files().size() - moved);
}

// The selections are filled by hand, because the helpers would always supply the parents and the
// counts. A missing parent is reported in both select modes, but only mode 2 ends as failed; in
// mode 1 the run still counts as successful. No row may hand on a file or create the destination.
TEST(ClsPreviewProcRun, EmptySelectionsUnknownModesAndMissingParents) {
  struct Row {
    const char* what;
    int selectMode;
    bool group;
    bool cls;
    uint32_t processMode;
    uint32_t status;
    const char* text;
    const char* report;
  };
  const std::vector<Row> rows = {
      {"no files", 2, true, false, 2, 1, "Operation Successfully Completed", nullptr},
      {"mode 1 without class", 1, true, false, 2, 1, "Operation Successfully Completed",
       "Parent class is not selected."},
      {"mode 1 without group", 1, false, true, 2, 1, "Operation Successfully Completed",
       "Parent group is not selected."},
      {"mode 2 without group", 2, false, true, 2, 0, "Operation Failed",
       "Parent group is not selected."},
      {"unknown select mode", 5, true, true, 2, 0, "Operation Failed",
       "KEL_ClsPreviewProc::DoPreviewProc: invalid select mode - 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ClsReportTree tree;
    KEL_ClsOperation op(nullptr);
    SetUpOperation(&op, row.processMode, tree.dir() / "out", 2);
    tagKEL_CLS_SELECT select;
    select.mode = row.selectMode;
    select.fileCount = 0;
    if (row.group) select.groups.AddItem(tree.Group("Docs"));
    if (row.cls) select.classes.AddItem(tree.Class("Text"));
    // Created anew for each row and before the run, so a message from an earlier row cannot
    // satisfy this one.
    qrxtest::ReportCapture reports;
    KEL_ClsPreviewProc proc(nullptr, nullptr);
    ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
    RunToEnd(&proc);
    EXPECT_EQ(proc.GetProcessStatus(), row.status);
    EXPECT_EQ(proc.GetStatusString(), row.text);
    // Progress must reach 100 although the total is 0, a case that a plain division of done by
    // total cannot give.
    if (row.status == 1) {
      EXPECT_EQ(proc.GetProgress(), 100u);
    }
    if (row.report) {
      EXPECT_TRUE(reports.Has(row.report, 5)) << row.report;
    }
    EXPECT_EQ(proc.GetTotalFiles(), 0u);
    EXPECT_FALSE(Exists(tree.dir() / "out"));
  }
}

// With an unknown process mode the run reports the mode and then stays at status 11 without
// ending. RunToEnd would therefore wait in vain, so the test starts and stops the run itself.
TEST(ClsPreviewProcRun, UnknownProcessModeWaitsForTheUserToStop) {
  ClsReportTree tree;
  KEL_ClsOperation op(nullptr);
  SetUpOperation(&op, 5, tree.dir() / "out", 2);
  tagKEL_CLS_SELECT select;
  SelectFiles(&select, &tree, tree.Class("Text"));
  qrxtest::ReportCapture reports;
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
  ASSERT_EQ(proc.StartProcess(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(proc.GetProcessStatus(), 11u);
  EXPECT_TRUE(reports.Has("Invalid CLS Process Mode - 5", 5));
  ASSERT_EQ(proc.StopProcess(1), 1);
  EXPECT_EQ(proc.GetProcessStatus(), 17u);
  EXPECT_EQ(tree.Listed().size(), Files().size());
  EXPECT_FALSE(Exists(tree.dir() / "out"));
}

// Gives groups and classes names that would lead out of the destination if used as path parts,
// then checks that every file still lands below it.
TEST(ClsPreviewProcRun, CraftedGroupAndClassNamesStayInsideTheDestination) {
  ClsReportTree tree;
  // A report made elsewhere may name groups and classes anything.
  KEL_ClsResultsGroup* docs = tree.Group("Docs");
  // Both top groups are fetched before any renaming, and Plain Text is renamed before its parent,
  // because the lookups go by name and would not find "Docs" once it is called "..".
  KEL_ClsResultsGroup* all = tree.Group("All");
  tree.SubGroup("Docs", "Plain Text")->SetGroupName(".");
  docs->SetGroupName("..");
  tree.Class("Text")->SetClassName("../../../escaped");
  tree.Class("Big Data \xc3\xa9")->SetClassName("/etc");
  tree.Class("Any")->SetClassName("..");
  all->SetGroupName("a/../../b");
  // The destination sits one folder deeper than usual, so a file that climbs one or two levels
  // shows up as an extra entry in one of the two listings below.
  const std::string outer = tree.dir() / "outer";
  const std::string dest = outer + "/dest";
  KEL_ClsOperation op(nullptr);
  SetUpOperation(&op, 2, dest, 4);
  tagKEL_CLS_SELECT select;
  SelectGroups(&select, {docs, all});
  KEL_ClsPreviewProc proc(nullptr, nullptr);
  ASSERT_EQ(proc.Init(&op, tree.report(), &select), 1);
  RunToEnd(&proc);
  EXPECT_EQ(proc.GetProcessStatus(), 1u) << ::testing::PrintToString(LogLines(&proc));
  EXPECT_EQ(qrxtest::ListDir(outer), std::vector<std::string>{"dest"});
  EXPECT_EQ(qrxtest::ListDir(tree.dir().path()),
            (std::vector<std::string>{"outer", "plugin", "tree"}));
  std::vector<std::string> files;
  for (const std::string& e : Walk(dest))
    if (e.back() != '/') files.push_back(e);
  // Catches files that climbed further than the folders listed above: they would be missing from
  // this count of seven.
  EXPECT_EQ(files.size(), Files().size()) << ::testing::PrintToString(Walk(dest));
  // Each slash becomes "_", and a name that is only "." or ".." becomes "_" or "__". Dots inside a
  // longer name are kept, as they are harmless once the slashes are gone: "../../../escaped" turns
  // into the single folder ".._.._.._escaped".
  EXPECT_TRUE(Exists(dest + "/__/_/.._.._.._escaped/a b.txt"));
  EXPECT_TRUE(Exists(dest + "/__/_etc/d1.bin"));
  EXPECT_TRUE(Exists(dest + "/a_.._.._b/__/other.dat"));
}

}  // namespace
