// The duplicate window and the action preview at scale: rows live in
// models without an item per row, so 100,000 sets and 100,000 actions
// rebuild, scroll, select and repaint with every row right (how long that
// takes is measured in bench/; a walk over every row per paint or per
// selection step still shows here as the test running out of time); above
// 2000 rows a rebuild shows the wait dialog, at 2000 it does not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/duplicates/KEL_DupSet.h"
#include "gui/duplicates/KEL_DupPreviewDlg.h"
#include "gui/duplicates/KEL_DupSetModel.h"
#include "gui/duplicates/KEL_QuorixDupDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// `sets` sets of two 1000-byte files each (an original and a selected
// duplicate to delete), largest wasted space first.
void Fill(KEL_DupReport* report, int sets) {
  const uint32_t folder = report->GetPathHash()->GetPathId("/nonexistent/scale");
  for (int i = 0; i < sets; ++i) {
    KEL_DupSet* set = nullptr;
    ASSERT_EQ(report->AddSet(&set), 1);
    set->SetFileSize(1000);
    set->SetWastedSpace(static_cast<uint64_t>(2 * sets - i));
    for (int k = 0; k < 2; ++k) {
      KEL_DupFile* file = nullptr;
      set->AddFile(KEL_DUP_NO_ID, &file);
      file->SetName(("f" + std::to_string(i) + "_" + std::to_string(k)).c_str());
      file->SetPathId(folder);
      file->SetFileSize(1000);
      if (k == 0) {
        set->SetOriginalFile(file);
        set->SetOriginalFileId(file->GetFileId());
      } else {
        file->SetSelected(1);
      }
    }
    set->SetActionType(KEL_DUP_ACTION_DELETE);
  }
  report->SetDupSets(static_cast<uint32_t>(sets));
  report->SetDupFiles(static_cast<uint32_t>(sets));
  report->SetWastedSpace(static_cast<uint64_t>(sets) * 1000);
  report->UpdateSelectedCounters();
}

}  // namespace

TEST(DupWindowScale, AWaitDialogAboveTwoThousandRowsOnly) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  for (int sets : {2000, 2001}) {
    KEL_DupReport report(nullptr, &user);
    Fill(&report, sets);
    KEL_QuorixDupDlg d(nullptr, context, &report, 0);
    d.UpdateDupView();
    EXPECT_EQ(d.GetModel()->RowCount(), sets);
    EXPECT_EQ(d.GetWaitShown(), sets > 2000 ? 1 : 0) << sets;
  }
}

TEST(DupWindowScale, AHundredThousandSetsAndActionsStayResponsive) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_DupReport report(nullptr, &user);
  Fill(&report, 100000);
  KEL_QuorixDupDlg d(nullptr, context, &report, 0);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.UpdateDupView();
  EXPECT_EQ(d.GetModel()->RowCount(), 100000);
  d.GetView()->scrollToBottom();
  d.GetView()->selectAll();
  d.GetView()->viewport()->repaint();
  EXPECT_EQ(d.GetView()->selectionModel()->selectedRows(0).size(), 100000);
  // A row command over every selected row.
  EXPECT_EQ(d.UnselectAll(1), 1);
  EXPECT_EQ(report.GetSelectedFiles(), 0u);
  d.hide();

  d.DeleteDuplicates(0);
  KEL_DupActionProc processor(nullptr, &user);
  ASSERT_EQ(processor.Init(&report, nullptr), 1);
  KEL_DupPreviewDlg preview(nullptr, context, &processor);
  preview.FillDialog();
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  EXPECT_EQ(preview.GetModel()->rowCount(), 100000);
  preview.GetView()->scrollToBottom();
  preview.GetView()->selectAll();
  preview.UnselectActions();
  preview.GetView()->viewport()->repaint();
  EXPECT_EQ(preview.GetModel()->GetSelectedCount(), 0u);
  EXPECT_EQ(processor.GetSelectedFiles(), 0u);
  preview.SelectAllActions();
  EXPECT_EQ(processor.GetSelectedSpace(), 100000u * 1000u);
}
