// The action preview over the action list of a real processor initialised
// from a real duplicate report: rows and texts, boxes by mouse and Space
// with the counters of the dialog and of the processor, the select
// commands, Execute and the performance options.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "gui/duplicates/KEL_DupOptionsDlg.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_PathElideDelegate.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/text/KEL_Text.h"
#include "tests/gui/duplicates/DupDlgFixture.h"
#include "tests/support/gui/GuiTest.h"
#include "tests/support/gui/PreviewFit.h"

namespace {

using duptest::DupReportTree;
using qrxtest::PromptScript;

// Set "three" deletes b and c, set "two" links y to x.
struct Preview {
  // The files below `below` in the tree's folder (deep folders, for long
  // paths).
  explicit Preview(const std::string& below = "") : tree(below) {
    KEL_DupSet* three = tree.SetOf("three/a");
    three->SelectNewestDuplicates();
    three->SetActionType(KEL_DUP_ACTION_DELETE);
    KEL_DupSet* two = tree.SetOf("two/x");
    two->SelectNewestDuplicates();
    two->SetActionType(KEL_DUP_ACTION_LINK);
    tree.report()->UpdateSelectedCounters();
    EXPECT_EQ(processor.Init(tree.report(), nullptr), 1);
    dialog = std::make_unique<KEL_DupPreviewDlg>(nullptr, tree.context(), &processor);
    EXPECT_EQ(dialog->FillDialog(), 1);
  }
  // Row of the file `relative`, -1 when none.
  int Row(const std::string& relative) const {
    KEL_DupPreviewModel* model = dialog->GetModel();
    for (int r = 0; r < model->rowCount(); ++r)
      if (model->index(r, 1).data().toString().toStdString() == tree.Path(relative)) return r;
    return -1;
  }
  std::string Boxes() const {
    std::string out;
    KEL_DupPreviewModel* model = dialog->GetModel();
    for (int r = 0; r < model->rowCount(); ++r)
      out += model->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked ? "x" : ".";
    return out;
  }
  std::string Status() const { return dialog->GetStatusLabel()->text().toStdString(); }
  void Highlight(std::initializer_list<int> rows) {
    QTreeView* view = dialog->GetView();
    view->clearSelection();
    bool first = true;
    for (int r : rows) {
      const QModelIndex index = dialog->GetModel()->index(r, 0);
      if (first) view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      first = false;
    }
  }

  DupReportTree tree;
  KEL_DupActionProc processor{nullptr, tree.user()};
  std::unique_ptr<KEL_DupPreviewDlg> dialog;
};

std::string Selected(uint32_t files, uint64_t space) {
  return std::to_string(files) + (files > 1 ? " Files, " : " File, ") + KEL_FormatSizeString(space) +
         " - Selected For Process";
}

void TriggerMenu(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text().remove('&') == text) {
      action->trigger();
      return;
    }
  ADD_FAILURE() << "no entry " << text.toStdString();
}

}  // namespace

TEST(DupPreview, RowsShowEachActionWithItsPathIconAndOperation) {
  Preview p;
  KEL_DupPreviewDlg& d = *p.dialog;
  QAbstractItemModelTester tester(d.GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(d.windowTitle(), "Duplicate Files Removal Actions Preview");
  ASSERT_EQ(d.GetModel()->rowCount(), 3);
  struct Expect {
    const char* file;
    std::string operation;
  } rows[] = {{"three/b", "Delete Duplicate"},
              {"three/c", "Delete Duplicate"},
              {"two/y", "Link To: " + p.tree.Path("two/x")}};
  for (const Expect& e : rows) {
    const int r = p.Row(e.file);
    ASSERT_GE(r, 0) << e.file;
    EXPECT_EQ(d.GetModel()->index(r, 3).data().toString().toStdString(), e.operation) << e.file;
    EXPECT_FALSE(d.GetModel()->index(r, 2).data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(d.GetModel()->flags(d.GetModel()->index(r, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_NE(d.GetModel()->index(r, 1).data(KEL_DupPreviewModel::kRecordRole).value<void*>(), nullptr);
  }
  EXPECT_EQ(p.Boxes(), "xxx");
  EXPECT_EQ(p.Status(), Selected(3, 6500));
  EXPECT_TRUE(d.GetExecuteButton()->isEnabled());
  // A record of an unknown type is listed as such and stays checkable.
  const_cast<tagKEL_DUP_ACTION&>(p.processor.GetActionList()[0]).actionType = 9;
  EXPECT_EQ(d.GetModel()->index(0, 3).data().toString(), "Invalid action type - 9");
  EXPECT_TRUE(d.GetModel()->flags(d.GetModel()->index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(d.GetModel()->setData(d.GetModel()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(p.processor.GetActionList()[0].pending, 0u);
}

TEST(DupPreview, MouseAndSpaceChangeTheFlagAndBothCountersTogether) {
  Preview p;
  KEL_DupPreviewDlg& d = *p.dialog;
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTreeView* view = d.GetView();
  const int y = p.Row("two/y");
  const QModelIndex box = d.GetModel()->index(y, 0);
  // A click on the box: the record is spared, both counters drop 500 bytes.
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.rect = view->visualRect(box);
  option.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QRect check = view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, check.center());
  EXPECT_EQ(p.processor.GetActionList()[static_cast<size_t>(y)].pending, 0u);
  EXPECT_EQ(p.Status(), Selected(2, 6000));
  EXPECT_EQ(p.processor.GetSelectedFiles(), 2u);
  EXPECT_EQ(p.processor.GetSelectedSpace(), 6000u);
  // Space on the focused list checks it again: back to where it was.
  view->setFocus();
  view->setCurrentIndex(box);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_EQ(p.processor.GetActionList()[static_cast<size_t>(y)].pending, 1u);
  EXPECT_EQ(p.Status(), Selected(3, 6500));
  EXPECT_EQ(p.processor.GetSelectedFiles(), 3u);
  EXPECT_EQ(p.processor.GetSelectedSpace(), 6500u);
}

TEST(DupPreview, SelectCommandsChangeOnlyTheirRowsAndNeverCountTwice) {
  Preview p;
  KEL_DupPreviewDlg& d = *p.dialog;
  const int b = p.Row("three/b"), c = p.Row("three/c"), y = p.Row("two/y");
  auto boxes = [&] {
    std::string s;
    for (int r : {b, c, y}) s += p.Boxes()[static_cast<size_t>(r)];
    return s;
  };
  struct Step {
    const char* command;
    std::vector<int> highlighted;
    const char* boxes;  // b c y
    uint32_t files;
    uint64_t space;
  } steps[] = {
      {"Unselect All Actions", {}, "...", 0, 0},
      {"Select All Delete Actions", {}, "xx.", 2, 6000},
      {"Select All Delete Actions", {}, "xx.", 2, 6000},
      {"Select Actions", {y, b}, "xxx", 3, 6500},
      {"Unselect Actions", {c}, "x.x", 2, 3500},
      {"Unselect All Delete Actions", {}, "..x", 1, 500},
      {"Select All Actions", {}, "xxx", 3, 6500},
  };
  for (const Step& s : steps) {
    p.Highlight({});
    for (int r : s.highlighted) {
      const QModelIndex index = d.GetModel()->index(r, 0);
      d.GetView()->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      d.GetView()->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (s.highlighted.empty()) {
      TriggerMenu(d.GetSelectMenu(), s.command);
    } else {
      std::unique_ptr<QMenu> menu(d.BuildContextMenu());
      ASSERT_NE(menu, nullptr);
      TriggerMenu(menu.get(), s.command);
    }
    EXPECT_EQ(boxes(), s.boxes) << s.command;
    EXPECT_EQ(p.processor.GetSelectedFiles(), s.files) << s.command;
    EXPECT_EQ(p.processor.GetSelectedSpace(), s.space) << s.command;
    EXPECT_EQ(p.Status(), s.files ? Selected(s.files, s.space) : "No Files Selected For Process") << s.command;
    EXPECT_EQ(d.GetExecuteButton()->isEnabled(), s.files != 0) << s.command;
  }
  // The row menu needs a selected current row.
  p.Highlight({});
  EXPECT_EQ(d.BuildContextMenu(), nullptr);
}

TEST(DupPreview, ExecuteAsksAndOnlyYesAccepts) {
  Preview p;
  KEL_DupPreviewDlg& d = *p.dialog;
  PromptScript prompts;
  prompts.Answer(QMessageBox::No);
  d.ExecuteActions();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text,
            "There will be no way to restore deleted or moved files.\nAre you sure you want to continue?");
  EXPECT_EQ(d.result(), 0);
  // Escape rejects; Return on the focused Execute asks, Yes accepts.
  qrxtest::AnswerNextModal([](QDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
  EXPECT_EQ(d.exec(), QDialog::Rejected);
  prompts.Answer(QMessageBox::Yes);
  qrxtest::AnswerNextModal([&d](QDialog*) {
    qrxtest::Focused(&d);
    d.GetExecuteButton()->setFocus();
    QTest::keyClick(qrxtest::Focused(&d), Qt::Key_Return);
  });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  EXPECT_EQ(prompts.count(), 2u);
  // Every box off: Execute is off and asks nothing.
  d.UnselectAllActions();
  EXPECT_FALSE(d.GetExecuteButton()->isEnabled());
  d.ExecuteActions();
  EXPECT_EQ(prompts.count(), 2u);
}

TEST(DupPreview, OptionsShowOnlyThePerformancePageAndKeepAcceptedValues) {
  Preview p;
  KEL_DupPreviewDlg& d = *p.dialog;
  EXPECT_EQ(d.GetOptionsAccepted(), 0);
  qrxtest::AnswerNextModal([](QDialog* dialog) {
    auto* options = dynamic_cast<KEL_DupOptionsDlg*>(dialog);
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(options->GetTabs()->count(), 1);
    EXPECT_EQ(options->GetTabs()->tabText(0).remove('&'), "Performance");
    dialog->findChild<QComboBox*>()->setCurrentIndex(3);  // manual
    const QList<QSpinBox*> spins = dialog->findChildren<QSpinBox*>();
    ASSERT_EQ(spins.size(), 3);
    spins[0]->setValue(2);    // threads
    spins[1]->setValue(120);  // file delay
    spins[2]->setValue(7);    // block delay
    dialog->accept();
  });
  d.AdvancedOptions();
  EXPECT_EQ(d.GetOptionsAccepted(), 1);
  const KEL_ProcessOptions* options = d.GetOperation()->GetProcessOptions();
  EXPECT_EQ(options->GetPerfMode(), 3u);
  EXPECT_EQ(options->GetStreamCount(), 2u);
  EXPECT_EQ(options->GetFileDelay(), 120u);
  EXPECT_EQ(options->GetBlockDelay(), 7u);
}

// Over deep folders it opens sized to its columns within nine tenths of the
// screen and never below its minimum, at the default font and at one and
// a half times it; the file takes the room the box and icon leave, the
// operation (a link's target is a path too) its text or a third of it,
// long paths elided in the middle.
TEST(DupPreview, OpensSizedToItsColumnsWithLongPathsElidedInTheMiddle) {
  std::vector<std::unique_ptr<Preview>> previews;  // each outlives its dialog
  qrxtest::ExpectWindowFitsItsColumns(
      [&](QTreeView** view) -> std::unique_ptr<QWidget> {
        previews.push_back(std::make_unique<Preview>(qrxtest::LongRelativeFolder()));
        Preview& p = *previews.back();
        EXPECT_GE(p.dialog->GetModel()->rowCount(), 3);
        *view = p.dialog->GetView();
        return std::move(p.dialog);
      },
      {1, 3}, 1);
}

// Two copies that go lie in long paths that differ only in a middle folder.
// At the default font and at one and a half times it, the file column takes
// the room and the operation column ("Delete Duplicate") fits its text, and
// each row's path, as the list shortens it into its column, still names
// its own folder.
TEST(DupPreview, PathsThatDifferInAMiddleFolderStayReadable) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    qrxtest::ScaledFont font(scale);
    duptest::DeletePreview preview("deepdups", duptest::MiddleFolderFiles(), 1);
    KEL_DupPreviewDlg& dialog = *preview.dialog;
    dialog.show();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return dialog.isVisible(); }));
    QTreeView* view = dialog.GetView();
    ASSERT_EQ(dialog.GetModel()->rowCount(), 2);
    const int file = view->columnWidth(1);
    const int operation = view->columnWidth(3);
    const int operationNeed = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(3),
                                       view->header()->sectionSizeHint(3));
    EXPECT_GE(operation, operationNeed) << "the operation's text is whole";
    EXPECT_LE(operation, operationNeed + 1) << "and the operation takes no more";
    EXPECT_GE(file + operation + view->columnWidth(0) + view->columnWidth(2),
              view->viewport()->width() - 1)
        << "the file takes the rest";
    // What the list draws: the path shortened into the column less the
    // text margins of a cell.
    ASSERT_NE(qobject_cast<KEL_PathElideDelegate*>(view->itemDelegateForColumn(1)), nullptr);
    std::vector<std::string> shown;
    for (int row = 0; row < 2; ++row) {
      const QString path = dialog.GetModel()->index(row, 1).data().toString();
      EXPECT_GE(path.size(), 70) << "a long path";
      shown.push_back(KEL_PathElideDelegate::ElidePath(path, view->fontMetrics(),
                                                       KEL_PathElideDelegate::TextWidth(view, file))
                          .toStdString());
    }
    std::sort(shown.begin(), shown.end());
    EXPECT_NE(shown[0].find("/north branch/"), std::string::npos) << shown[0] << " in " << file << " px";
    EXPECT_NE(shown[1].find("/south branch/"), std::string::npos) << shown[1] << " in " << file << " px";
    for (const std::string& text : shown)
      EXPECT_NE(text.find(duptest::kMiddleFolderName), std::string::npos) << "the name whole: " << text;
  }
}

// Three sets of copies in long folders, differing in their first folder, in
// a middle folder and in their last folder, the oldest of each kept. At the
// default font and at one and a half times it, every row as the list draws
// it names the folder its copy alone is in and the whole file name; the
// tool tip is the whole path.
TEST(DupPreview, EachRowNamesTheFolderThatTellsItsCopyApart) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    qrxtest::ScaledFont font(scale);
    duptest::DeletePreview preview("", duptest::DifferingFolderFiles(), 3);
    KEL_DupPreviewDlg& dialog = *preview.dialog;
    // A window 810 x 540 at the default font, grown with the font (a
    // screen larger than the test's own).
    dialog.resize(QSize(810, 540) * scale);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTreeView* view = dialog.GetView();
    auto* delegate = qobject_cast<KEL_PathElideDelegate*>(view->itemDelegateForColumn(1));
    ASSERT_NE(delegate, nullptr);
    ASSERT_EQ(dialog.GetModel()->rowCount(), 6);
    std::set<std::string> named;
    for (int row = 0; row < 6; ++row) {
      const QModelIndex index = dialog.GetModel()->index(row, 1);
      const std::string path = index.data().toString().toStdString();
      EXPECT_EQ(index.data(Qt::ToolTipRole).toString().toStdString(), path);
      // The copy's own folder and name, from its path.
      std::string folder, name;
      for (const duptest::DifferingCopies& set : duptest::DifferingFolderSets())
        for (size_t copy = 1; copy < set.folders.size(); ++copy)
          if (path.find("/" + set.folders[copy] + "/") != std::string::npos) {
            folder = set.folders[copy];
            name = set.name;
          }
      ASSERT_FALSE(folder.empty()) << path;
      // What the list draws in the row's cell.
      QStyleOptionViewItem option;
      option.initFrom(view);
      option.font = view->font();
      option.rect = view->visualRect(index);
      option.widget = view;
      const std::string shown = delegate->ShownText(option, index).toStdString();
      EXPECT_LT(shown.size(), path.size()) << "too long for its cell: " << path;
      EXPECT_NE(shown.find("/" + folder + "/"), std::string::npos) << shown << " in " << option.rect.width() << " px";
      ASSERT_GT(shown.size(), name.size());
      EXPECT_EQ(shown.substr(shown.size() - name.size() - 1), "/" + name) << "the name whole: " << shown;
      named.insert(folder);
    }
    EXPECT_EQ(named.size(), 6u) << "every copy that goes is a row";
  }
}
