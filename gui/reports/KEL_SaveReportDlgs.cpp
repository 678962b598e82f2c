/*
 * Adapts the common save form to disk-space, search and change-monitor reports by adding a count
 * box or choosing a starting scope. The base constructor has already connected its signals when
 * these constructors run, so changing a selection here takes effect at once. The disk-space dialog
 * relies on that: with 9999 files it selects scope 1, which raises both counts to "all", while
 * with 10000 it stays at the compact scope.
 */
#include "gui/reports/KEL_SaveReportDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QSpinBox>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/search/KEL_SearchReport.h"
#include "gui/foundation/KEL_DialogButtons.h"

namespace {

// Shared by the dialogs with one count box. The box is a parameter because it is a private member
// of each dialog, while the format and compression boxes have public getters. Null outputs are
// skipped.
template <class Dialog>
int CopyCounted(const Dialog* dialog, unsigned long* format, unsigned long* count, int* compressed,
                const QSpinBox* box) {
  if (format) *format = static_cast<unsigned long>(dialog->GetFormatBox()->currentIndex());
  if (count) *count = static_cast<unsigned long>(box->value());
  if (compressed) *compressed = dialog->GetCompressBox()->isChecked() ? 1 : 0;
  return 1;
}

}  // namespace

// The disk-space dialog.

KEL_SizeReportDlg::KEL_SizeReportDlg(QWidget* parent, KEL_AppContext& context,
                                     KEL_SizeReport* report, KEL_SizeTree* current)
    : KEL_ScopedReportSaveDlg(parent, context, "KEL_SizeReportDlg", "Save Disk Space Analysis Report",
                              report ? report->GetReportTitle() : "", "Disk Space Analysis Report",
                              {"Current Dir Compact", "Current Dir Full", "Current Level", "Full Report"},
                              " Files/Dir") {
  // A small current directory is offered whole at first.
  if (current && current->GetTotalFiles() < KEL_SIZE_REPORT_FULL_BELOW) GetScopeBox()->setCurrentIndex(1);
  GetSaveButton()->setFocus();
}

// The search dialog.

KEL_SearchReportDlg::KEL_SearchReportDlg(QWidget* parent, KEL_AppContext& context,
                                         KEL_SearchReport* report)
    : KEL_ReportSaveDlg(parent, context, "KEL_SearchReportDlg", "Save File Search Report",
                       report ? report->GetReportTitle() : "", "File Search Report") {
  m_count = NewCountBox("Top ", " Results", 1, 10000);
  // Takes columns 2 and 3 of row 1, which the base form leaves free beside the format box.
  Grid()->addWidget(m_count, 1, 2, 1, 2);
  SetBrowseForDatabase(1);
  GetSaveButton()->setFocus();
}

// Called from FormatChanged(), so the box exists by then. Disabling it doesn't alter the value
// GetData() returns.
void KEL_SearchReportDlg::FormatApplied(int format) { m_count->setEnabled(format <= 2); }

int KEL_SearchReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* count,
                                 int* compressed) const {
  CopyCommon(title, 512, fileName, 4096);
  return CopyCounted(this, format, count, compressed, m_count);
}

// The change-monitor dialog.

KEL_MonReportDlg::KEL_MonReportDlg(QWidget* parent, KEL_AppContext& context,
                                   KEL_MonReport* report)
    : KEL_ReportSaveDlg(parent, context, "KEL_MonReportDlg", "Save Disk Monitoring Report",
                       report ? report->GetReportTitle() : "", "Disk Monitoring Report") {
  // This class doesn't override FormatApplied(), so the box stays enabled whatever the format.
  m_count = NewCountBox("Last ", " Changes", 1, 10000);
  Grid()->addWidget(m_count, 1, 2, 1, 2);
  GetSaveButton()->setFocus();
}

int KEL_MonReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* count,
                              int* compressed) const {
  // The caller's buffers must hold at least these sizes; the copy is bounded by them and not by
  // what was really allocated.
  CopyCommon(title, 512, fileName, 4096);
  return CopyCounted(this, format, count, compressed, m_count);
}
