// The duplicate results window over a real duplicate report of a fixture
// tree: rows and status texts, toolbar states, the bulk commands by scope,
// the category filter, and the preview and run of the action processor
// over the real files, with what the report keeps afterwards.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "core/report/KEL_UserInfo.h"
#include "core/report/KEL_UserList.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/duplicates/KEL_DupSetDlg.h"
#include "gui/duplicates/KEL_DupSetModel.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorixProcessDlg.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/ResultsWindow.h"

namespace {

using duptest::DupReportTree;
using qrxtest::PromptScript;
using M = KEL_DupSetModel;

// Builds the expected status text. Only a count of 1 takes the singular: 1 and 500 give "1 File, "
// and the formatted size, while 0 gives "0 Files, ".
std::string Count(const char* label, uint32_t files, uint64_t space) {
  return std::string(label) + ": " + std::to_string(files) + (files == 1 ? " File, " : " Files, ") +
         KEL_FormatSizeString(space);
}

// access follows symbolic links, so a link whose target is gone counts as missing here.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The selected names of a set in name order ("b c"): newest and oldest
// reorder a set's files.
std::string Chosen(const KEL_DupSet* set) {
  // Returns an empty string when nothing is selected, which the tests use as the expected value
  // for an untouched or cleared set.
  std::vector<std::string> names;
  for (const auto& file : set->GetFileList())
    if (file->GetSelected()) names.push_back(file->GetName());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}
// Unlike Chosen, this lists every file still in the set, the kept original included.
std::vector<std::string> SortedNames(const KEL_DupSet* set) {
  std::vector<std::string> names;
  for (const auto& file : set->GetFileList()) names.push_back(file->GetName());
  std::sort(names.begin(), names.end());
  return names;
}

// Ties a window to its own report tree. Tests reach sets by a relative path such as "two/x" and
// look up rows through Row, because a set's position depends on what the model shows at that
// moment.
struct DupWin : qrxtest::ResultsWindowFixture<DupWin> {
  explicit DupWin(int independent = 0) {
    dlg = std::make_unique<KEL_QuorixDupDlg>(nullptr, tree.context(), tree.report(), independent);
  }
  // Reads the display text through the model, so the checks see what a view would show, not the
  // values behind it.
  std::string Text(int row, int column) const {
    return dlg->GetModel()->index(row, column).data().toString().toStdString();
  }
  // The row showing the set that holds `relative`, -1 when none.
  int Row(const std::string& relative) {
    // A set hidden by a filter also gives -1, since only the rows shown in the model are searched.
    KEL_DupSet* set = tree.SetOf(relative);
    for (int r = 0; r < dlg->GetModel()->RowCount(); ++r)
      if (dlg->GetModel()->GetSet(r) == set) return r;
    return -1;
  }
  std::string Dups() const { return dlg->GetDuplicatesLabel()->text().toStdString(); }
  std::string Sel() const { return dlg->GetSelectedLabel()->text().toStdString(); }

  // The tree is declared before the dialog because members are destroyed in reverse order: the
  // dialog, which was given the tree's context and report, must go first.
  DupReportTree tree;
  std::unique_ptr<KEL_QuorixDupDlg> dlg;
};

// Closes the process dialog whenever one is up and its run has ended.
class DupProcessCloser {
 public:
  // PreviewActions blocks the test while the process dialog is up, so the closing has to come from
  // a timer that fires inside that dialog's event loop. Create the closer before the call that
  // starts the run.
  DupProcessCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // With no modal widget, or with another kind of dialog such as the preview, the cast gives
      // null and the timer simply tries again 20 ms later.
      auto* dialog = dynamic_cast<KEL_QuorixProcessDlg*>(QApplication::activeModalWidget());
      if (!dialog) return;
      QAbstractButton* close = qrxtest::FindButton(dialog, "Close");
      if (close && close->isEnabled()) {
        // Tests compare this with 1 to prove that exactly one run took place and reached its end.
        ++closed;
        close->click();
      }
    });
    timer_.start(20);
  }
  int closed = 0;

 private:
  QTimer timer_;
};

// Answers the preview: `change` may uncheck rows; then Execute and Yes.
void ExecutePreview(PromptScript* prompts, std::function<void(KEL_DupPreviewDlg*)> change = {}) {
  // Both answers are queued ahead, because the preview and its confirmation open only inside the
  // later PreviewActions call. The lambda captures `change` by value since it runs after this
  // function has returned.
  prompts->Answer(QMessageBox::Yes);
  qrxtest::AnswerNextModal([change](QDialog* dialog) {
    auto* preview = dynamic_cast<KEL_DupPreviewDlg*>(dialog);
    ASSERT_NE(preview, nullptr);
    if (change) change(preview);
    preview->ExecuteActions();
  });
}

// Column 1 of the preview model holds the full path. Callers must check for -1 before they build
// an index from the result.
int PreviewRow(KEL_DupPreviewDlg* preview, const std::string& path) {
  for (int r = 0; r < preview->GetModel()->rowCount(); ++r)
    if (preview->GetModel()->index(r, 1).data().toString().toStdString() == path) return r;
  return -1;
}

}  // namespace

TEST(DupWindow, ListsEverySetWithItsTextsAndCountsInTheStatusBar) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  // Fatal mode aborts the run as soon as the model breaks the Qt model rules, also during the
  // updates and set changes further down.
  QAbstractItemModelTester tester(d.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(d.UpdateDialog(), 1);
  EXPECT_EQ(d.windowTitle(), "Duplicate Files");
  EXPECT_NE(dynamic_cast<KEL_Object*>(&d), nullptr);
  EXPECT_TRUE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
  // The temporary window is created as independent, which adds the minimize button, and it is
  // destroyed at the end of this statement.
  EXPECT_TRUE(DupWin(1).dlg->windowFlags() & Qt::WindowMinimizeButtonHint);
  KEL_DupSet* two = w.tree.SetOf("two/x");
  // Without an original there is no link target to name, so the action column is expected to read
  // plain "Link". With an original it reads "Link To: " and the path, as the bulk commands test
  // shows.
  w.tree.DropOriginal(two);
  two->SetActionType(KEL_DUP_ACTION_LINK);
  d.UpdateDupView();
  // The count includes the original, and the size is that of one file, not of the whole set:
  // "three" has 3 files of 3000 bytes each and shows 3000. The larger set comes first.
  struct Expect {
    const char* original;
    const char* action;
    const char* files;
    uint64_t size;
  } rows[] = {{"three/a", "None", "3", 3000}, {"two/x", "Link", "2", 500}};
  ASSERT_EQ(d.GetModel()->RowCount(), 2);
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(w.Text(r, M::kOriginalColumn), w.tree.Path(rows[r].original)) << r;
    EXPECT_EQ(w.Text(r, M::kActionColumn), rows[r].action) << r;
    EXPECT_EQ(w.Text(r, M::kCountColumn), rows[r].files) << r;
    EXPECT_EQ(w.Text(r, M::kSizeColumn), KEL_FormatSizeString(rows[r].size)) << r;
  }
  KEL_DupReport* report = w.tree.report();
  // Duplicates leave the originals out: two in "three" and one in "two" make 3.
  EXPECT_EQ(w.Dups(), Count("Duplicates", 3, report->GetWastedSpace()));
  EXPECT_EQ(w.Sel(), "Selected: 0 Files, " + KEL_FormatSizeString(0));
  w.Classified();
  for (const char* name : {"Actions", "Select", "Preview", "Charts", "Save"})
    EXPECT_TRUE(d.GetButton(name)->isEnabled()) << name;
  // Plurals: one duplicate file left, then none (a new window: all off).
  ASSERT_EQ(report->DeleteSet(w.tree.SetOf("three/a")->GetSetId()), 1);
  // The set was deleted directly in the report, behind the window's back, so the labels have to be
  // refreshed by hand.
  d.UpdateStatusBar();
  EXPECT_EQ(w.Dups(), Count("Duplicates", 1, 500));
  EXPECT_EQ(w.Dups(), "Duplicates: 1 File, " + KEL_FormatSizeString(500));
  ASSERT_EQ(report->DeleteSet(two->GetSetId()), 1);
  KEL_QuorixDupDlg empty(nullptr, w.tree.context(), report, 0);
  ASSERT_EQ(empty.UpdateDialog(), 1);
  EXPECT_EQ(empty.GetModel()->RowCount(), 0);
  for (const char* name : {"Actions", "Select", "Preview", "Charts", "Save"})
    EXPECT_FALSE(empty.GetButton(name)->isEnabled()) << name;
  EXPECT_EQ(empty.GetDuplicatesLabel()->text().toStdString(), "Duplicates: 0 Files, " + KEL_FormatSizeString(0));
  PromptScript prompts;
  // With nothing selected, the command ends in a prompt and no preview opens. No modal answer is
  // armed here, so an opened dialog would hang the test.
  empty.PreviewActions();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "No duplicate files selected.");
}

TEST(DupWindow, BulkCommandsChangeTheSetsOfTheirScope) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  const std::string moveDir = w.tree.dir() / "moved";
  ASSERT_EQ(::mkdir(moveDir.c_str(), 0755), 0);
  KEL_DupSet* three = w.tree.SetOf("three/a");
  KEL_DupSet* two = w.tree.SetOf("two/x");
  // The rows are looked up once and used for highlighting in all steps, which relies on the two
  // sets keeping their places. The checks below look the row up again.
  const int r3 = w.Row("three/a"), r2 = w.Row("two/x");
  const std::string linkThree = "Link To: " + w.tree.Path("three/b");
  // Each step starts from the state the previous one left, so the order is part of the test. The
  // argument passed to a command is 1 for the highlighted rows and 0 for all shown rows.
  struct Step {
    const char* name;
    std::vector<int> rows;  // highlighted; empty = every shown row
    std::function<int()> run;
    const char* threeSel;
    std::string threeAction;  // empty: not looked at
    const char* twoSel;
    std::string twoAction;
  } steps[] = {
      {"delete, one row", {r2}, [&] { return d.DeleteDuplicates(1); }, "", "None", "y", "Delete"},
      // Oldest: the newest file (b) becomes the original.
      {"oldest, one row", {r3}, [&] { return d.SelectOldestDuplicates(1); }, "a c", "None", "y", "Delete"},
      // Delete and links keep a selection there is.
      {"delete, all", {}, [&] { return d.DeleteDuplicates(0); }, "a c", "Delete", "y", "Delete"},
      {"unselect, one row", {r2}, [&] { return d.UnselectAll(1); }, "a c", "Delete", "", "None"},
      // Links fill an empty selection with the newest files.
      {"links, all", {}, [&] { return d.ReplaceWithLinks(0); }, "a c", linkThree, "y",
       "Link To: " + w.tree.Path("two/x")},
      {"newest, all", {}, [&] { return d.SelectNewestDuplicates(0); }, "b c", "", "y", ""},
      {"unselect, all", {}, [&] { return d.UnselectAll(0); }, "", "None", "", "None"},
  };
  // For example, the second step leaves a and c of "three" selected and still has y from the
  // first. The later links to "three" name b, because that step made b the original.
  for (const Step& s : steps) {
    if (s.rows.empty())
      w.Select({});
    else
      w.Select({s.rows[0]});
    EXPECT_EQ(s.run(), 1) << s.name;
    EXPECT_EQ(Chosen(three), s.threeSel) << s.name;
    EXPECT_EQ(Chosen(two), s.twoSel) << s.name;
    if (!s.threeAction.empty()) {
      EXPECT_EQ(w.Text(w.Row("three/a"), M::kActionColumn), s.threeAction) << s.name;
    }
    if (!s.twoAction.empty()) {
      EXPECT_EQ(w.Text(w.Row("two/x"), M::kActionColumn), s.twoAction) << s.name;
    }
    // The expected totals are computed from the sets themselves. After the second step they are 2
    // x 3000 + 1 x 500 = 6500 bytes in 3 files, whichever rows are highlighted.
    uint32_t files = 0;
    uint64_t space = 0;
    for (KEL_DupSet* set : {three, two}) {
      files += set->GetSelectedFileCount();
      space += set->GetSelectedFileCount() * set->GetFileSize();
    }
    EXPECT_EQ(w.Sel(), Count("Selected", files, space)) << s.name;
  }
  EXPECT_EQ(three->GetActionType(), static_cast<uint32_t>(KEL_DUP_NO_ACTION));
  // Move asks for the folder first: cancel changes nothing.
  PromptScript prompts;
  // An empty path stands for a cancelled folder dialog. MoveDuplicates then returns 0 and must
  // leave the action as it was.
  prompts.ChoosePath("");
  w.Select({r2});
  EXPECT_EQ(d.MoveDuplicates(1), 0);
  EXPECT_EQ(two->GetActionType(), static_cast<uint32_t>(KEL_DUP_NO_ACTION));
  prompts.ChoosePath(moveDir);
  EXPECT_EQ(d.MoveDuplicates(1), 1);
  EXPECT_EQ(w.Text(w.Row("two/x"), M::kActionColumn), "Move To: " + moveDir);
  // Move fills an empty selection just as the links do, while "three", which is not highlighted,
  // stays without one.
  EXPECT_EQ(Chosen(two), "y");
  EXPECT_EQ(Chosen(three), "");
  // The row menu offers the row commands only on a selected current row.
  std::unique_ptr<QMenu> menu(d.BuildContextMenu());
  ASSERT_NE(menu, nullptr);
  // QMenu counts separators among its actions, so adding or removing one changes this number too.
  EXPECT_EQ(menu->actions().size(), 10);
  w.Select({});
  EXPECT_EQ(std::unique_ptr<QMenu>(d.BuildContextMenu()), nullptr);
}

TEST(DupWindow, UnselectAllUnderAFilterSparesTheHiddenSetsWhichThePreviewLists) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Classified();
  // This runs before the filter is set, so it selects b, c and y. The hidden set thus has a
  // selection that a wrong UnselectAll could lose.
  EXPECT_EQ(d.DeleteDuplicates(0), 1);
  // Size categories: the 500-byte files of set "two" apart from the rest.
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_SIZE);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  QTreeWidgetItem* small = nullptr;
  // Column 2 holds the number of files in a category. Set "two" has two files and "three" has
  // three, so the text "2" finds the right category without relying on its label.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(2) == "2") small = list->topLevelItem(i);
  ASSERT_NE(small, nullptr);
  small->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  ASSERT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(d.GetFilteredSets(), 1u);
  EXPECT_EQ(d.GetFilteredLargest(), w.tree.SetOf("two/x")->GetWastedSpace());
  ASSERT_EQ(d.GetModel()->RowCount(), 1);
  EXPECT_EQ(d.GetModel()->GetSet(0), w.tree.SetOf("two/x"));
  // The share is measured within the filter. The only shown set has the full share, although the
  // hidden one wastes 6000 bytes against its 500.
  EXPECT_DOUBLE_EQ(d.GetModel()->GetRow(0)->share, 1.0);
  EXPECT_EQ(d.UnselectAll(0), 1);
  EXPECT_EQ(Chosen(w.tree.SetOf("two/x")), "");
  EXPECT_EQ(Chosen(w.tree.SetOf("three/a")), "b c");
  // The selected label still counts the hidden set: b and c at 3000 bytes each.
  EXPECT_EQ(w.Sel(), Count("Selected", 2, 6000));
  // The preview lists the hidden set's files; Close runs nothing.
  std::vector<std::string> listed;
  // The handler has to be armed before PreviewActions, which blocks until the dialog closes. The
  // captured vector outlives that call, so the paths can be checked afterwards.
  qrxtest::AnswerNextModal([&](QDialog* dialog) {
    auto* preview = dynamic_cast<KEL_DupPreviewDlg*>(dialog);
    ASSERT_NE(preview, nullptr);
    for (int r = 0; r < preview->GetModel()->rowCount(); ++r)
      listed.push_back(preview->GetModel()->index(r, 1).data().toString().toStdString());
    dialog->reject();
  });
  d.PreviewActions();
  // Sorting keeps the check independent of the order in which the preview lists its rows.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{w.tree.Path("three/b"), w.tree.Path("three/c")}));
  EXPECT_TRUE(Exists(w.tree.Path("three/b")));
  // Escape in the category list ends the filter: every set again.
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_EQ(d.IsFilterActive(), 0);
  EXPECT_EQ(d.GetModel()->RowCount(), 2);
  // A mode change under a filter also shows every set.
  small = nullptr;
  // The category is looked up again after the classification, because the earlier item pointer
  // need not survive a refill of the list.
  w.Classified();
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(2) == "2") small = list->topLevelItem(i);
  ASSERT_NE(small, nullptr);
  small->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_EQ(d.GetModel()->RowCount(), 1);
  // The checks that follow do not wait for the new classification: the filter has to end with the
  // mode change itself, not with the new result.
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_EXTENSION);
  EXPECT_EQ(d.IsFilterActive(), 0);
  EXPECT_EQ(d.GetModel()->RowCount(), 2);
}

TEST(DupWindow, ACancelledFilterLeavesTheAcceptedOneAsItWas) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_SIZE);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  QTreeWidgetItem* small = nullptr;
  QTreeWidgetItem* other = nullptr;
  // The two sets fall into two size categories, so one item ends up in each pointer. The asserts
  // below stop the test if either is missing.
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    (item->text(2) == "2" ? small : other) = item;
  }
  ASSERT_NE(small, nullptr);
  ASSERT_NE(other, nullptr);
  small->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  KEL_DupSet* two = w.tree.SetOf("two/x");
  KEL_DupSet* three = w.tree.SetOf("three/a");
  // IsFiltered is a mark on the set itself, 1 for a set the filter lets through. These two values
  // are the accepted state that must come back after the cancel.
  ASSERT_EQ(two->IsFiltered(), 1);
  ASSERT_EQ(three->IsFiltered(), 0);

  // Another category, its wait dialog left with Cancel: the run may have
  // marked the sets already; none of it counts.
  list->clearSelection();
  // Selecting only the other category asks for the exact opposite marks, so leftovers of the
  // cancelled run would show in both sets.
  other->setSelected(true);
  qrxtest::AnswerNextModal([](QDialog* wait) { wait->reject(); });
  EXPECT_EQ(d.GetPanel()->ClsSetFilters(), 0);
  // The return value 0 says that the new filter was not taken. The earlier one still counts as
  // active, so both checks are needed.
  EXPECT_EQ(d.IsFilterActive(), 1);
  EXPECT_EQ(two->IsFiltered(), 1);
  EXPECT_EQ(three->IsFiltered(), 0);
  // A later refresh still shows the accepted filter and its counts.
  d.RefreshView(0);
  // The counts could come from the cancelled run even when the marks are right, which is why the
  // refresh checks them as well as the row.
  EXPECT_EQ(d.GetFilteredSets(), 1u);
  EXPECT_EQ(d.GetFilteredLargest(), two->GetWastedSpace());
  ASSERT_EQ(d.GetModel()->RowCount(), 1);
  EXPECT_EQ(d.GetModel()->GetSet(0), two);
}

TEST(DupWindow, ExecuteRunsExactlyTheCheckedActionsAndOnlyFinishedSetsLeave) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  const std::string moveDir = w.tree.dir() / "moved";
  ASSERT_EQ(::mkdir(moveDir.c_str(), 0755), 0);
  // Deleting from the empty selection picks b and c here, and the move below picks y, so the
  // preview opens with three checked actions.
  w.Select({w.Row("three/a")});
  d.DeleteDuplicates(1);
  PromptScript prompts;
  prompts.ChoosePath(moveDir);
  w.Select({w.Row("two/x")});
  ASSERT_EQ(d.MoveDuplicates(1), 1);
  DupProcessCloser closer;
  ExecutePreview(&prompts, [&](KEL_DupPreviewDlg* preview) {
    // Space on c's row spares it.
    const int c = PreviewRow(preview, w.tree.Path("three/c"));
    ASSERT_GE(c, 0);
    preview->GetView()->setFocus();
    // Space acts on the current row, so the row must be made current before the key is sent. Of
    // three checked actions two remain: the delete of b and the move of y.
    preview->GetView()->setCurrentIndex(preview->GetModel()->index(c, 0));
    QTest::keyClick(preview->GetView(), Qt::Key_Space);
    EXPECT_EQ(preview->GetModel()->GetSelectedCount(), 2u);
  });
  d.PreviewActions();
  // PreviewActions returns only after the process dialog is closed, so from here on the files on
  // disk and the report are final.
  EXPECT_EQ(closer.closed, 1);
  EXPECT_FALSE(Exists(w.tree.Path("three/b")));
  EXPECT_TRUE(Exists(w.tree.Path("three/c")));
  EXPECT_TRUE(Exists(w.tree.Path("three/a")));
  EXPECT_FALSE(Exists(w.tree.Path("two/y")));
  EXPECT_TRUE(Exists(moveDir + "/y"));
  EXPECT_TRUE(Exists(w.tree.Path("two/x")));
  // Set "two" is done; "three" keeps a and its spared, still selected c.
  KEL_DupReport* report = w.tree.report();
  // A set leaves once no duplicate remains in it. Moving y leaves only x in "two", while "three"
  // still has the pair a and c.
  ASSERT_EQ(report->GetSetList().size(), 1u);
  KEL_DupSet* three = report->GetSetList().front().get();
  EXPECT_EQ(SortedNames(three), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Chosen(three), "c");
  ASSERT_EQ(d.GetModel()->RowCount(), 1);
  EXPECT_EQ(w.Text(0, M::kCountColumn), "2");
  EXPECT_EQ(w.Sel(), Count("Selected", 1, 3000));
  EXPECT_EQ(w.Dups(), Count("Duplicates", report->GetDupFiles(), report->GetWastedSpace()));
  EXPECT_TRUE(d.GetButton("Preview")->isEnabled());
}

TEST(DupWindow, AFailedAndAChangedActionKeepTheirSetsAndASaveHoldsThem) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  EXPECT_EQ(d.DeleteDuplicates(0), 1);  // deletes b, c and y
  // y changes after the report: same size, another time.
  {
    // Rewriting the file with the same 500 bytes of length means that a comparison of sizes alone
    // could not notice the change.
    std::ofstream out(w.tree.Path("two/y"), std::ios::binary | std::ios::trunc);
    out << std::string(500, 'Z');
  }
  // One worker; the first delete (b or c) fails.
  d.SetBeforeProcessHook([](KEL_DupActionProc* processor) {
    processor->GetProcessOptions()->SetStreamCount(1);
    KEL_FaultArm(KEL_FAULT_UNLINK, 1, EACCES, 1);
  });
  PromptScript prompts;
  DupProcessCloser closer;
  ExecutePreview(&prompts);
  d.PreviewActions();
  // An armed fault does not belong to the window, so it is disarmed before the save below and
  // before other tests run.
  KEL_FaultDisarmAll();
  EXPECT_EQ(closer.closed, 1);
  // Exactly one of b and c is gone; the failed one stays, selected.
  const bool bLeft = Exists(w.tree.Path("three/b"));
  // Which of the two is deleted first is left open. Unequal results mean that exactly one is gone,
  // and the later checks follow the one that stayed.
  EXPECT_NE(bLeft, Exists(w.tree.Path("three/c")));
  const std::string left = bLeft ? "b" : "c";
  EXPECT_TRUE(Exists(w.tree.Path("two/y")));
  KEL_DupReport* report = w.tree.report();
  ASSERT_EQ(report->GetSetList().size(), 2u);
  EXPECT_EQ(SortedNames(w.tree.SetOf("three/a")), (std::vector<std::string>{"a", left}));
  EXPECT_EQ(Chosen(w.tree.SetOf("three/a")), left);
  EXPECT_EQ(Chosen(w.tree.SetOf("two/x")), "y");
  EXPECT_EQ(d.GetModel()->RowCount(), 2);
  // One remaining file of 3000 bytes and the 500 bytes of y make 3500.
  EXPECT_EQ(w.Sel(), Count("Selected", 2, 3500));

  const std::string saved = w.tree.dir() / "left.qdr";
  ASSERT_EQ(report->Save(saved.c_str()), 1);
  // Loading into a second report shows that the state after the run is in the saved file and not
  // only in memory.
  KEL_DupReport back(nullptr, w.tree.user());
  ASSERT_EQ(back.Load(saved.c_str()), 1);
  ASSERT_EQ(back.GetSetList().size(), 2u);
  uint32_t files = 0, selected = 0;
  for (const auto& set : back.GetSetList()) {
    files += set->GetFileCount();
    selected += set->GetSelectedFileCount();
  }
  // The four files are a, the undeleted one of b and c, x and y. The two selected ones are the
  // undeleted file and y.
  EXPECT_EQ(files, 4u);
  EXPECT_EQ(selected, 2u);
}

TEST(DupWindow, AStopPartWayKeepsTheUnreachedFilesSelected) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  EXPECT_EQ(d.DeleteDuplicates(0), 1);  // b, c and y
  // Manual delays chosen in the preview's Options reach the processor:
  // one worker, 400 ms between files.
  uint32_t fileDelay = 0;
  // Only values are read here, nothing is set: the worker count and the delay have to arrive from
  // the options dialog through the window.
  d.SetBeforeProcessHook([&](KEL_DupActionProc* processor) {
    processor->GetPerformanceMode(&fileDelay, nullptr);
    EXPECT_EQ(processor->GetProcessOptions()->GetStreamCount(), 1u);
  });
  PromptScript prompts;
  // The answers are used in the order they are queued, so the one for Execute must come before the
  // one for the stop question.
  prompts.Answer(QMessageBox::Yes);  // Execute
  prompts.Answer(QMessageBox::Yes);  // stop?
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* preview = dynamic_cast<KEL_DupPreviewDlg*>(dialog);
    ASSERT_NE(preview, nullptr);
    // This second handler is armed inside the first, because the options dialog opens on top of
    // the preview and blocks AdvancedOptions until it is accepted.
    qrxtest::AnswerNextModal([](QDialog* options) {
      options->findChild<QComboBox*>()->setCurrentIndex(3);
      // The fields are found by their order among the dialog's children: first the worker count,
      // then the file delay. A spin box added ahead of them would shift both.
      const QList<QSpinBox*> spins = options->findChildren<QSpinBox*>();
      spins[0]->setValue(1);
      spins[1]->setValue(400);
      options->accept();
    });
    preview->AdvancedOptions();
    preview->ExecuteActions();
  });
  bool stopped = false;
  int closed = 0;
  QTimer poll;
  // Polling every 10 ms against a delay of 400 ms between files leaves ample time to press Stop
  // after the first delete and before the second.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<KEL_QuorixProcessDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    QAbstractButton* close = qrxtest::FindButton(dialog, "Close");
    // Close is tried first. Once the run has ended there is nothing left to stop, and the dialog
    // must still go away so that PreviewActions can return.
    if (close && close->isEnabled()) {
      ++closed;
      close->click();
    } else if (!stopped && (!Exists(w.tree.Path("three/b")) || !Exists(w.tree.Path("three/c")))) {
      // The flag is set before the click, because Stop asks for confirmation and the timer may
      // fire again while that is being answered.
      stopped = true;
      if (QAbstractButton* stop = qrxtest::FindButton(dialog, "Stop")) stop->click();
    }
  });
  poll.start(10);
  d.PreviewActions();
  EXPECT_EQ(fileDelay, 400u);
  // Had the run ended before the stop, the remaining checks would say nothing about unreached
  // files.
  ASSERT_TRUE(stopped);
  EXPECT_EQ(closed, 1);
  // The first delete ran, the stop came before the second.
  const bool bLeft = Exists(w.tree.Path("three/b"));
  EXPECT_NE(bLeft, Exists(w.tree.Path("three/c")));
  EXPECT_TRUE(Exists(w.tree.Path("two/y")));
  KEL_DupReport* report = w.tree.report();
  ASSERT_EQ(report->GetSetList().size(), 2u);
  EXPECT_EQ(Chosen(w.tree.SetOf("two/x")), "y");
  EXPECT_EQ(Chosen(w.tree.SetOf("three/a")), bLeft ? "b" : "c");
  EXPECT_EQ(d.GetModel()->RowCount(), 2);
}

TEST(DupWindow, ThePanelClassifiesByEachModeAndChartsAndSaveWaitForIt) {
  // Every classification waits at its start until the test lets it go.
  auto go = std::make_shared<std::promise<void>>();
  // A shared future lets any number of runs wait for the same signal. Once it is set it stays
  // ready, so all later classifications pass the gate at once.
  std::shared_future<void> released = go->get_future().share();
  KEL_DupClassifier::SetRunGateForTest([released] { released.wait(); });
  // Go may be called repeatedly: the flag prevents a second set_value, which would throw. The
  // destructor removes the gate, which is static and would otherwise stay in place for the tests
  // that follow.
  struct Release {
    std::shared_ptr<std::promise<void>> promise;
    bool done = false;
    void Go() {
      if (!done) promise->set_value();
      done = true;
    }
    ~Release() {
      Go();
      KEL_DupClassifier::SetRunGateForTest({});
    }
  } release{go};
  {
    DupWin w;
    KEL_QuorixDupDlg& d = *w.dlg;
    // The plugin is registered in the user's module list before UpdateDialog starts the first
    // classification.
    KEL_ClsModuleInfo plugin;
    plugin.SetModuleName(KEL_DUPCAT_PLUGIN_NAME);
    plugin.SetFileName(
        (std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/Default File Classification Plugin.xml").c_str());
    ASSERT_EQ(KEL_ClsModuleList::Of(w.tree.user())->AddModule(&plugin), 1);
    QComboBox* combo = d.GetPanel()->GetModeCombo();
    QStringList modes;
    // The order of these entries matters beyond the texts: the loop below uses the combo index
    // directly as the mode number.
    for (int i = 0; i < combo->count(); ++i) modes << combo->itemText(i);
    EXPECT_EQ(modes, (QStringList{"Categorize By Extension", "Categorize By File Size", "Categorize By Access Time",
                                  "Categorize By Modification Time", "Categorize By Creation Time",
                                  "Categorize By User Name", "Categorize By Type"}));
    ASSERT_EQ(d.UpdateDialog(), 1);
    // The closed gate keeps the worker in the running state, so the checks on the buttons cannot
    // race with its end.
    ASSERT_EQ(d.GetClassifier()->GetProcessStatus(), KEL_CategoryWorker::kRunning);
    d.Tick();
    EXPECT_FALSE(d.GetButton("Charts")->isEnabled());
    EXPECT_FALSE(d.GetButton("Save")->isEnabled());
    // Charts and the save refuse while the classifier writes its table.
    bool opened = false;
    QTimer closer;
    // Any dialog that opens against expectation is noted and rejected at once. Without this, a
    // wrongly opened chart or save dialog would block the test instead of failing it.
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        opened = true;
        modal->reject();
      }
    });
    closer.start(10);
    d.ShowCharts();
    d.SaveReport();
    // A dialog might also open a little later from the event loop. 50 ms give the 10 ms timer
    // several chances to see it.
    QTest::qWait(50);
    closer.stop();
    EXPECT_FALSE(opened);
    release.Go();
    w.Classified();
    EXPECT_TRUE(d.GetButton("Charts")->isEnabled());
    EXPECT_TRUE(d.GetButton("Save")->isEnabled());
    std::vector<std::string> titles;
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* chart = dynamic_cast<KEL_ChartDlg*>(dialog);
      ASSERT_NE(chart, nullptr);
      for (auto* n = chart->GetCharts()->GetHead(); n; n = n->GetNext()) titles.push_back(n->GetItem()->m_title);
      dialog->reject();
    });
    d.ShowCharts();
    EXPECT_EQ(titles, (std::vector<std::string>{"Wasted Disk Space Per Extension", "Numbers of Duplicates Per Extension"}));

    // Every mode sorts all five files of the sets; the report has no owner
    // names, which mode 5 says before it runs.
    QTreeWidget* list = d.GetPanel()->GetCategoryList();
    for (int mode = 0; mode <= 6; ++mode) {
      PromptScript prompts;
      // A QComboBox sends no change signal for the index it already has, so the first pass looks
      // again at the extension result from above.
      combo->setCurrentIndex(mode);
      w.Classified();
      EXPECT_EQ(d.GetClassifier()->GetMode(), mode);
      int files = 0;
      // The file counts must add up to 3 + 2 = 5 in every mode. A file missing from all categories
      // or counted in two would change the sum.
      for (int i = 0; i < list->topLevelItemCount(); ++i) files += list->topLevelItem(i)->text(2).toInt();
      EXPECT_EQ(files, 5) << mode;
      EXPECT_GT(list->topLevelItemCount(), 0) << mode;
      // The prompt script is new in each pass, so the one prompt expected in owner mode cannot
      // carry over into the next mode.
      EXPECT_EQ(prompts.count(), mode == KEL_DUPCAT_OWNER ? 1u : 0u) << mode;
    }
    titles.clear();
    qrxtest::AnswerNextModal([&](QDialog* dialog) {
      auto* chart = dynamic_cast<KEL_ChartDlg*>(dialog);
      ASSERT_NE(chart, nullptr);
      for (auto* n = chart->GetCharts()->GetHead(); n; n = n->GetNext()) titles.push_back(n->GetItem()->m_title);
      dialog->reject();
    });
    // The last pass left the window in type mode, where the chart titles speak of categories in
    // general and no longer of extensions.
    d.ShowCharts();
    EXPECT_EQ(titles, (std::vector<std::string>{"Wasted Disk Space Per Category", "Numbers of Duplicates Per Category"}));
    // Filtering by a type category marks the sets of its files.
    list->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
    // Which category comes first is not fixed here, so the check only asks that its files lead to
    // at least one set.
    EXPECT_GT(d.GetModel()->RowCount(), 0);
  }
}

TEST(DupWindow, OpeningASetRefreshesItsRowAndAnotherHostsReportAsksBeforeRunning) {
  DupWin w;
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  const int r2 = w.Row("two/x");
  // Double-click on a selected row: the set dialog; its choice shows at once.
  w.Select({r2});
  // This selects y without giving the set an action, so the "Delete" shown afterwards can only
  // come from the set dialog.
  ASSERT_EQ(d.SelectNewestDuplicates(1), 1);
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* set = dynamic_cast<KEL_DupSetDlg*>(dialog);
    ASSERT_NE(set, nullptr);
    QComboBox* combo = set->GetActionCombo();
    // The entry is found by its text, not by its position. Rejecting the dialog afterwards does
    // not undo the choice, which is applied as soon as the combo changes.
    combo->setCurrentIndex(combo->findText("Delete All Duplicate Files"));
    dialog->reject();
  });
  // Calls the handler directly with a column other than the first, in place of a real
  // double-click.
  d.SetClicked(d.GetModel()->index(r2, 1));
  EXPECT_EQ(w.Text(r2, M::kActionColumn), "Delete");
  EXPECT_EQ(Chosen(w.tree.SetOf("two/x")), "y");
  EXPECT_EQ(w.Sel(), Count("Selected", 1, 500));

  // A report of another computer: the run asks first; No runs nothing.
  w.tree.report()->SetHostName("elsewhere-host");
  KEL_QuorixDupDlg other(nullptr, w.tree.context(), w.tree.report(), 0);
  ASSERT_EQ(other.UpdateDialog(), 1);
  PromptScript prompts;
  // Set "two" still has y selected for deletion, so there is something to run. No answer for a
  // preview is armed, so one that opened before the question would hang the test.
  prompts.Answer(QMessageBox::No);
  other.PreviewActions();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_TRUE(prompts.requests()[0].text.contains("elsewhere-host"));
  EXPECT_TRUE(Exists(w.tree.Path("two/y")));
  EXPECT_EQ(w.tree.report()->GetSetList().size(), 2u);
}

// Owners whose names differ only in case are two accounts: the owner
// filter takes one of them, and a Delete under it leaves the other's files.
TEST(DupWindow, TheOwnerFilterTellsOwnersApartByCaseAndDeleteSparesTheOther) {
  DupWin w;
  KEL_DupReport* report = w.tree.report();
  report->SetShowUsers(1);
  // The totals of the users already in the report are cleared, so that the numbers come only from
  // the AddFile calls below.
  for (auto* node = report->GetUserList()->GetHead(); node; node = node->GetNext()) {
    node->GetItem()->SetTotalFiles(0);
    node->GetItem()->SetTotalSpace(0);
  }
  KEL_UserInfo* lower = nullptr;
  KEL_UserInfo* upper = nullptr;
  ASSERT_EQ(report->GetUserList()->AddUser("alice", &lower), 1);
  ASSERT_EQ(report->GetUserList()->AddUser("Alice", &upper), 1);
  // The whole test depends on this: if the list merged the two names, every file would have the
  // same owner id and the filter could not separate them.
  ASSERT_NE(lower->GetUserId(), upper->GetUserId());
  for (const auto& set : report->GetSetList())
    for (const auto& file : set->GetFileList()) {
      // All files of a set get one owner, the original too: alice receives three files of 3000
      // bytes and Alice two of 500.
      KEL_UserInfo* owner = set.get() == w.tree.SetOf("three/a") ? lower : upper;
      file->SetUserId(owner->GetUserId());
      owner->AddFile(file->GetFileSize());
    }
  KEL_QuorixDupDlg& d = *w.dlg;
  ASSERT_EQ(d.UpdateDialog(), 1);
  w.Classified();
  // Starting with nothing selected makes sure that a selection seen later was made by the command
  // under the filter.
  EXPECT_EQ(d.UnselectAll(0), 1);
  d.GetPanel()->GetModeCombo()->setCurrentIndex(KEL_DUPCAT_OWNER);
  w.Classified();
  QTreeWidget* list = d.GetPanel()->GetCategoryList();
  QTreeWidgetItem* alice = nullptr;
  // QString compares with regard to case, so this finds only the lower-case owner.
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(1) == "alice") alice = list->topLevelItem(i);
  ASSERT_NE(alice, nullptr);
  // Two rows mean that the names were not merged, and that users left with no files are not
  // listed.
  EXPECT_EQ(list->topLevelItemCount(), 2);
  alice->setSelected(true);
  ASSERT_EQ(d.GetPanel()->ClsSetFilters(), 1);
  EXPECT_EQ(d.GetFilteredSets(), 1u);
  ASSERT_EQ(d.GetModel()->RowCount(), 1);
  EXPECT_EQ(d.GetModel()->GetSet(0), w.tree.SetOf("three/a"));
  EXPECT_EQ(w.tree.SetOf("two/x")->IsFiltered(), 0);

  // Delete of every shown set's duplicates: Alice's set is not touched.
  EXPECT_EQ(d.DeleteDuplicates(0), 1);
  EXPECT_EQ(Chosen(w.tree.SetOf("two/x")), "");
  PromptScript prompts;
  DupProcessCloser closer;
  ExecutePreview(&prompts);
  // The preview also lists selected files of hidden sets, so y on disk is the real proof: had the
  // command selected it, this run would delete it.
  d.PreviewActions();
  EXPECT_FALSE(Exists(w.tree.Path("three/b")));
  EXPECT_FALSE(Exists(w.tree.Path("three/c")));
  EXPECT_TRUE(Exists(w.tree.Path("three/a")));
  EXPECT_TRUE(Exists(w.tree.Path("two/x")));
  EXPECT_TRUE(Exists(w.tree.Path("two/y")));
}
