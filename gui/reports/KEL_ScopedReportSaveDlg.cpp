/*
 * Adds a scope choice to the common save form and turns it into two limits, files per entry and
 * tree depth. Control runs in a chain: a format change calls FormatApplied(), which selects a
 * scope, and the scope's change signal calls ExportChanged(), which fills the count boxes.
 * GetData() reads the boxes last, so numbers edited by hand after the scope was chosen win.
 */
#include "gui/reports/KEL_ReportSaveDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"

KEL_ScopedReportSaveDlg::KEL_ScopedReportSaveDlg(QWidget* parent, KEL_AppContext& context,
                                                 const char* name, const char* windowTitle, const char* reportTitle,
                                                 const char* defaultStem, const QStringList& scopes,
                                                 const char* filesSuffix)
    : KEL_ReportSaveDlg(parent, context, name, windowTitle, reportTitle, defaultStem) {
  m_scope = new QComboBox(this);
  m_scope->addItems(scopes);
  m_scope->setMinimumHeight(24);
  Grid()->addWidget(m_scope, 1, 2, 1, 2);

  // 20 files and 3 levels must equal the first entries of the tables in ExportChanged(): scope 0
  // is already selected here, and no signal will set them.
  m_files = NewCountBox("Top ", filesSuffix, 0, 20);
  m_files->setMinimumWidth(150);
  m_levels = NewCountBox("Up To ", " Levels Deep", 1, 3);
  m_exportLabel = NewRowLabel("&Export:", m_files);
  Grid()->addWidget(m_exportLabel, 3, 0);
  Grid()->addWidget(m_files, 3, 1);
  Grid()->addWidget(m_levels, 3, 2, 1, 2);
  // The counts stay hidden until the user asks for more options.
  m_exportLabel->hide();
  m_files->hide();
  m_levels->hide();
  GetCompressBox()->hide();

  m_more = new KEL_DialogButton(this, "&More Options ...", 114);
  m_more->SetSmallIcon(":/images/advanced_options_16px.png");
  BottomRow()->insertWidget(0, m_more);

  // Connected once both count boxes exist, because ExportChanged() writes to them.
  connect(m_scope, &QComboBox::currentIndexChanged, this, &KEL_ScopedReportSaveDlg::ExportChanged);
  connect(m_more, &QPushButton::clicked, this, &KEL_ScopedReportSaveDlg::AdvancedOptions);
  GetSaveButton()->setFocus();
}

// The box signals only a real change. From HTML to text at scope 0, edited counts survive; at
// scope 1 the switch returns to scope 0 and resets them to 20 and 3.
void KEL_ScopedReportSaveDlg::FormatApplied(int format) { m_scope->setCurrentIndex(format <= 2 ? 0 : 3); }

void KEL_ScopedReportSaveDlg::ExportChanged(int index) {
  if (index < 0 || index > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s::ExportChanged: unsupported export fromat - %ld", Name(),
               static_cast<long>(index));
    return;
  }
  // Both tables are indexed by scope, so their order must follow the four scope texts. Scope 2
  // keeps all files but a single level.
  static constexpr int kFiles[] = {20, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL, KEL_REPORT_COUNT_ALL};
  static constexpr int kLevels[] = {3, KEL_REPORT_COUNT_ALL, 1, KEL_REPORT_COUNT_ALL};
  m_files->setValue(kFiles[index]);
  m_levels->setValue(kLevels[index]);
  // Scope 2 means one level by definition, so its box is locked at the 1 just set.
  m_levels->setEnabled(index != 2);
}

// Works one way: the button hides itself and nothing here shows it again. The fixed-size layout
// lets the dialog grow to fit the new row.
void KEL_ScopedReportSaveDlg::AdvancedOptions() {
  m_more->hide();
  m_exportLabel->show();
  m_files->show();
  m_levels->show();
  GetCompressBox()->show();
}

int KEL_ScopedReportSaveDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* scope,
                                     int* compressed, unsigned long* filesPerEntry, unsigned long* levels) const {
  CopyCommon(title, 512, fileName, 4096);
  if (format) *format = static_cast<unsigned long>(GetFormatBox()->currentIndex());
  if (scope) *scope = static_cast<unsigned long>(m_scope->currentIndex());
  if (compressed) *compressed = GetCompressBox()->isChecked() ? 1 : 0;
  // Hidden boxes count too: choosing scope 1 without opening the options gives 2147483647 for both
  // limits.
  if (filesPerEntry) *filesPerEntry = static_cast<unsigned long>(m_files->value());
  if (levels) *levels = static_cast<unsigned long>(m_levels->value());
  return 1;
}
