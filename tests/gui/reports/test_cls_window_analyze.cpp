// Analyze in the classification results window: what the main window's
// analysis gets for files, classes and groups (every file of a group or
// class, also under a filter), and the refusal without a main window.

#include <QComboBox>
#include <QTreeWidget>

#include "core/diskspace/KEL_SizeOperation.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "tests/gui/reports/ClsWindowFixture.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Stands in for the main window's manager. DoAnalyze copies what it is given, so a test can
// inspect the request after AnalyzeFiles has returned and the caller's lists may be gone.
class FakeManager : public KEL_QuorixManager {
 public:
  int DoAnalyze(const KEL_PathList* dirs, const KEL_PathList* files, KEL_SizeOperation* operation,
                const char* title) override {
    // The count is cumulative over a test. Checking it after each command proves that the recorded
    // lists come from a new call and not from the one before.
    ++calls;
    // A null list is stored as an empty one, so an empty lastDirs covers both cases.
    lastDirs = dirs ? *dirs : KEL_PathList{};
    lastFiles = files ? *files : KEL_PathList{};
    command = operation ? operation->GetCommandName() : "";
    hadTitle = title != nullptr;
    return 1;
  }
  // The other commands only return 0 and leave calls alone, so a request sent to the wrong one
  // shows up as a missing analysis.
  int DoClassify(const KEL_PathList*, const KEL_PathList*, KEL_ClsOperation*) override { return 0; }
  int DoCopy(const KEL_PathList*, const KEL_PathList*, KEL_CopyOperation*) override { return 0; }
  int DoDelete(const KEL_PathList*, const KEL_PathList*, KEL_DelOperation*) override { return 0; }
  int HandBack(const KEL_HandBack&) override { return 0; }
  int ExecuteUserCommand(const char*, uint32_t, const KEL_PathList*, const KEL_PathList*) override { return 0; }

  int calls = 0;
  KEL_PathList lastDirs;
  KEL_PathList lastFiles;
  std::string command;
  bool hadTitle = false;
};

// Comparing as sets ignores the order of the files, but also hides a file sent twice.
std::set<std::string> AsSet(const KEL_PathList& list) { return {list.begin(), list.end()}; }

}  // namespace

TEST(ClsWindowAnalyze, SendsTheFilesOfEachSelectionKind) {
  FakeManager manager;
  clswin::Window w(&manager);
  KEL_QuorixClsDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  // Six files are expected from the one selected group. The \xff byte is never valid in UTF-8, so
  // that name must reach the manager as raw bytes, without a lossy conversion on the way.
  const std::set<std::string> docs = {w.tree.Tree("docs/a b.txt"), w.tree.Tree("docs/\xc3\xbcn\xc3\xaf \xff.txt"),
                                      w.tree.Tree("empty.txt"),    w.tree.Tree("data/d1.bin"),
                                      w.tree.Tree("data/d2.bin"),  w.tree.Tree("data/sub/d3.bin")};

  // Groups (the Docs group with its subgroup and class).
  w.Select({w.Row("Docs")});
  d.AnalyzeFiles();
  ASSERT_EQ(manager.calls, 1);
  EXPECT_TRUE(manager.lastDirs.empty());
  EXPECT_EQ(AsSet(manager.lastFiles), docs);
  EXPECT_EQ(manager.command, "Disk Space Analysis");
  EXPECT_FALSE(manager.hadTitle);
  // The command clears the selection, which is why each later part selects its rows again.
  EXPECT_TRUE(d.GetView()->selectionModel()->selectedRows().isEmpty());

  // Classes, under a filter that keeps only the text files: still every file.
  w.Open("Docs");
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "TXT Files") list->topLevelItem(i)->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  d.GetPanel()->ClsClearFilters();
  w.Select({w.Row("Big Data \xc3\xa9")});
  d.AnalyzeFiles();
  ASSERT_EQ(manager.calls, 2);
  EXPECT_EQ(AsSet(manager.lastFiles),
            (std::set<std::string>{w.tree.Tree("data/d1.bin"), w.tree.Tree("data/d2.bin"),
                                   w.tree.Tree("data/sub/d3.bin")}));

  // Files: exactly the selected ones.
  w.Open("Big Data \xc3\xa9");
  // The open class holds three files, and rows 0 and 2 leave out the middle one. A size of 2
  // therefore rules out both the whole class and the current row alone.
  w.Select({0, 2});
  d.AnalyzeFiles();
  ASSERT_EQ(manager.calls, 3);
  EXPECT_EQ(manager.lastFiles.size(), 2u);
  EXPECT_EQ(manager.lastFiles[0], w.Names()[0].toStdString());
}

TEST(ClsWindowAnalyze, WithoutAMainWindowItWarnsAndWithoutASelectionItAsksForOne) {
  clswin::Window w;
  ASSERT_EQ(w.dlg->UpdateDialog(), 1);
  qrxtest::PromptScript prompts;
  // This window has no manager in either call. The first still asks for a selection, so the
  // selection is checked before the manager, and the prompts must come in this order.
  w.dlg->AnalyzeFiles();
  w.Select({0});
  w.dlg->AnalyzeFiles();
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(prompts.requests()[0].text, "Select one or more groups, classes or files to analyze.");
  EXPECT_EQ(prompts.requests()[1].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[1].text, "The selected operation is available for local reports only.");
}
