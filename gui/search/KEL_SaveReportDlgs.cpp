/*
 * Builds three dialogs that ask how to save a disk-space, file-search or disk-monitoring report.
 * The shared base KEL_ReportSaveDlg supplies the layout grid, format box, compress box and save
 * button; each constructor places its own limit controls into that grid. A null report is accepted
 * and gives an empty title. After the dialog has run, GetData copies the choices through the
 * caller's pointers. In the disk-space dialog, format and scope changes pass through
 * ExportChanged, which resets the two limits.
 */
#include "gui/search/KEL_SaveReportDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/search/KEL_SearchReport.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"

namespace {

// KEL_REPORT_COUNT_ALL is the top of every range made here, so "everything" is an ordinary value
// of the box.
QSpinBox* CountBox(QWidget* parent, const char* prefix, const char* suffix, int minimum, int value) {
  auto* box = new QSpinBox(parent);
  // The range comes before the value because QSpinBox clamps to its current range, 0 to 99 by
  // default: a start value of 10000 would otherwise become 99.
  box->setRange(minimum, KEL_REPORT_COUNT_ALL);
  box->setValue(value);
  box->setPrefix(prefix);
  box->setSuffix(suffix);
  box->setMinimumHeight(24);
  return box;
}

// Shared tail of the search and monitor GetData. An output whose pointer is null is skipped.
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

KEL_SizeReportDlg::KEL_SizeReportDlg(QWidget* parent, KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                     KEL_SizeReport* report, KEL_SizeTree* current)
    : KEL_ReportSaveDlg(parent, config, user, "KEL_SizeReportDlg", "Save Disk Space Analysis Report",
                       report ? report->GetReportTitle() : "", "Disk Space Analysis Report") {
  m_scope = new QComboBox(this);
  // The item order is a contract: ExportChanged uses the index for its tables, and the constructor
  // and FormatApplied select items by number.
  m_scope->addItems({"Current Dir Compact", "Current Dir Full", "Current Level", "Full Report"});
  m_scope->setMinimumHeight(24);
  Grid()->addWidget(m_scope, 1, 2, 1, 2);

  // 20 files and 3 levels equal the first entries of ExportChanged's tables, since "Current Dir
  // Compact" is selected before the signal is connected.
  m_files = CountBox(this, "Top ", " Files/Dir", 0, 20);
  m_files->setMinimumWidth(150);
  m_levels = CountBox(this, "Up To ", " Levels Deep", 1, 3);
  m_exportLabel = new QLabel("&Export:", this);
  m_exportLabel->setMinimumSize(60, 24);
  m_exportLabel->setBuddy(m_files);
  Grid()->addWidget(m_exportLabel, 3, 0);
  Grid()->addWidget(m_files, 3, 1);
  Grid()->addWidget(m_levels, 3, 2, 1, 2);
  // Hidden boxes still count: GetData reads their values whether or not the user has opened them.
  m_exportLabel->hide();
  m_files->hide();
  m_levels->hide();
  GetCompressBox()->hide();

  m_more = new KEL_DialogButton(this, "&More Options ...", 114);
  m_more->SetSmallIcon(":/images/advanced_options_16px.png");
  BottomRow()->insertWidget(0, m_more);

  connect(m_scope, &QComboBox::currentIndexChanged, this, &KEL_SizeReportDlg::ExportChanged);
  connect(m_more, &QPushButton::clicked, this, &KEL_SizeReportDlg::AdvancedOptions);
  // A current tree with fewer files than the threshold starts on "Current Dir Full". The signal is
  // already connected, so this also moves both limits to KEL_REPORT_COUNT_ALL.
  if (current && current->GetTotalFiles() < KEL_SIZE_REPORT_FULL_BELOW) m_scope->setCurrentIndex(1);
  GetSaveButton()->setFocus();
}

// Formats 0 to 2 start on the compact scope, higher ones on "Full Report". A changed index reaches
// ExportChanged and overwrites typed limits; an unchanged one sends no signal and leaves them.
void KEL_SizeReportDlg::FormatApplied(int format) { m_scope->setCurrentIndex(format <= 2 ? 0 : 3); }

void KEL_SizeReportDlg::ExportChanged(int index) {
  // QComboBox reports -1 when nothing is current; the check keeps such an index out of the
  // four-entry tables.
  if (index < 0 || index > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReportDlg::ExportChanged: unsupported export fromat - %ld",
               static_cast<long>(index));
    return;
  }
  // Both tables are indexed by scope. Scope 2, "Current Level", gives all files but one level;
  // scope 0 gives 20 files and 3 levels.
  static constexpr int kFiles[] = {20, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL};
  static constexpr int kLevels[] = {3, KEL_REPORT_COUNT_ALL, 1, KEL_REPORT_COUNT_ALL};
  m_files->setValue(kFiles[index]);
  m_levels->setValue(kLevels[index]);
  // "Current Level" means a depth of 1, so the level box is locked there and released for the
  // other scopes.
  m_levels->setEnabled(index != 2);
}

void KEL_SizeReportDlg::AdvancedOptions() {
  m_more->hide();
  m_exportLabel->show();
  m_files->show();
  m_levels->show();
  GetCompressBox()->show();
}

// `title` must have room for 512 bytes and `fileName` for 4096, the sizes passed on below. Null
// number pointers are skipped.
int KEL_SizeReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* scope,
                               int* compressed, unsigned long* filesPerDir, unsigned long* levels) const {
  CopyCommon(title, 512, fileName, 4096);
  if (format) *format = static_cast<unsigned long>(GetFormatBox()->currentIndex());
  if (scope) *scope = static_cast<unsigned long>(m_scope->currentIndex());
  if (compressed) *compressed = GetCompressBox()->isChecked() ? 1 : 0;
  if (filesPerDir) *filesPerDir = static_cast<unsigned long>(m_files->value());
  if (levels) *levels = static_cast<unsigned long>(m_levels->value());
  return 1;
}

// The search dialog.

KEL_SearchReportDlg::KEL_SearchReportDlg(QWidget* parent, KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                         KEL_SearchReport* report)
    : KEL_ReportSaveDlg(parent, config, user, "KEL_SearchReportDlg", "Save File Search Report",
                       report ? report->GetReportTitle() : "", "File Search Report") {
  m_count = CountBox(this, "Top ", " Results", 1, 10000);
  Grid()->addWidget(m_count, 1, 2, 1, 2);
  SetBrowseForDatabase(1);
  GetSaveButton()->setFocus();
}

// The result limit can be edited for formats 0 to 2. A disabled box keeps its value, and GetData
// still returns it.
void KEL_SearchReportDlg::FormatApplied(int format) { m_count->setEnabled(format <= 2); }

int KEL_SearchReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* count,
                                 int* compressed) const {
  CopyCommon(title, 512, fileName, 4096);
  return CopyCounted(this, format, count, compressed, m_count);
}

// The change-monitor dialog.

KEL_MonReportDlg::KEL_MonReportDlg(QWidget* parent, KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                   KEL_MonReport* report)
    : KEL_ReportSaveDlg(parent, config, user, "KEL_MonReportDlg", "Save Disk Monitoring Report",
                       report ? report->GetReportTitle() : "", "Disk Monitoring Report") {
  m_count = CountBox(this, "Last ", " Changes", 1, 10000);
  Grid()->addWidget(m_count, 1, 2, 1, 2);
  GetSaveButton()->setFocus();
}

int KEL_MonReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* count,
                              int* compressed) const {
  CopyCommon(title, 512, fileName, 4096);
  return CopyCounted(this, format, count, compressed, m_count);
}
