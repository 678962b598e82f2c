#include "gui/diskspace/KEL_SizeOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <initializer_list>

#include "core/diskspace/KEL_SizeOperation.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Character limits of the edits; the byte limits are the operation's
// stored widths, so nothing typed is cut when the operation keeps it.
constexpr int kTitleChars = 128;
constexpr int kFilterChars = 256;
constexpr int kFolderChars = 4096;
constexpr int kFilterBytes = static_cast<int>(KEL_SIZE_OP_NAME_MAX);
constexpr int kPathBytes = 4095;

void SetComboIndex(QComboBox* combo, uint32_t value) {
  combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value) : 0);
}

QToolButton* IconButton(QWidget* parent, const char* icon, const char* tip) {
  auto* button = new QToolButton(parent);
  button->setIcon(KEL_ImageIcon(icon));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setFixedSize(24, 24);
  return button;
}

}  // namespace

// --- general page ------------------------------------------------------------

KEL_SizeOptionsTabG::KEL_SizeOptionsTabG(QWidget* parent, KEL_QuorConfig*, KEL_QuorConfigUser*)
    : KEL_SizeOptionsTab(parent) {
  auto* grid = new QGridLayout(this);
  auto label = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setMinimumHeight(24);
    l->setBuddy(buddy);
    return l;
  };
  m_scanning = new QComboBox(this);
  m_scanning->addItems({"Sequential", "Parallel"});
  m_title = new QLineEdit(this);
  KEL_LimitOptionEdit(m_title, kTitleChars, kPathBytes);
  m_options = IconButton(this, ":/images/quor_file_16px.png", "Advanced Reporting Options");
  m_options->setMinimumWidth(24);
  m_save = new QCheckBox("Sa&ve", this);
  m_type = new QComboBox(this);
  m_type->addItems({"HTML Report", "Text Report", "CSV Report", "Quorix Report", "SQL Database"});
  m_file = new QLineEdit(this);
  KEL_LimitOptionEdit(m_file, kFolderChars, kPathBytes);
  m_browse = IconButton(this, ":/images/dir_16px.png", "Select Destination Directory or File Name");
  m_useFilter = new QCheckBox("&Analyze Files Matching:", this);
  m_filter = new QLineEdit("*", this);
  KEL_LimitOptionEdit(m_filter, kFilterChars, kFilterBytes);
  for (QWidget* widget : std::initializer_list<QWidget*>{m_scanning, m_title, m_save, m_type, m_file,
                                                         m_useFilter, m_filter}) {
    widget->setMinimumHeight(24);
  }
  grid->addWidget(label("File Sca&nning Mode:", m_scanning), 0, 0, 1, 2);
  grid->addWidget(m_scanning, 0, 2, 1, 2);
  grid->addWidget(label("Report &Title:", m_title), 1, 0, 1, 2);
  grid->addWidget(m_title, 1, 2);
  grid->addWidget(m_options, 1, 3);
  grid->addWidget(m_save, 2, 0);
  grid->addWidget(m_type, 2, 1);
  grid->addWidget(m_file, 2, 2);
  grid->addWidget(m_browse, 2, 3);
  grid->addWidget(m_useFilter, 3, 0, 1, 2);
  grid->addWidget(m_filter, 3, 2, 1, 2);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
  connect(m_browse, &QToolButton::clicked, this, &KEL_SizeOptionsTabG::BrowseReportFile);
  connect(m_save, &QCheckBox::clicked, this, &KEL_SizeOptionsTabG::SaveReportClicked);
  connect(m_useFilter, &QCheckBox::clicked, this, &KEL_SizeOptionsTabG::UseFilterClicked);
  connect(m_options, &QToolButton::clicked, this, &KEL_SizeOptionsTabG::ReportOptions);
  connect(m_type, &QComboBox::currentIndexChanged, this, &KEL_SizeOptionsTabG::ReportTypeChanged);
  SaveReportClicked();
  UseFilterClicked();
}

KEL_ReportSaveControls KEL_SizeOptionsTabG::Controls() const {
  KEL_ReportSaveControls c;
  c.save = m_save;
  c.type = m_type;
  c.file = m_file;
  c.browse = m_browse;
  c.useFilter = m_useFilter;
  c.filter = m_filter;
  return c;
}

int KEL_SizeOptionsTabG::FillDialog(KEL_SizeOperation* operation) {
  m_exportLevels = operation->GetExportLevels();
  m_itemsPerLevel = operation->GetExportPerLevel();
  SetComboIndex(m_scanning, operation->GetScanningMode());
  m_useFilter->setChecked(operation->GetUseFileFilter() != 0);
  KEL_ShowOptionText(m_filter, operation->GetFileFilter(), kFilterChars, kFilterBytes);
  KEL_ShowOptionText(m_title, operation->GetReportTitle(), kTitleChars, kPathBytes);
  m_save->setChecked(operation->GetSaveReport() != 0);
  SetComboIndex(m_type, operation->GetReportType());
  KEL_ShowOptionText(m_file, operation->GetReportFile(), kFolderChars, kPathBytes);
  SaveReportClicked();
  ReportTypeChanged(m_type->currentIndex());
  UseFilterClicked();
  return 1;
}

int KEL_SizeOptionsTabG::UpdateOperation(KEL_SizeOperation* operation) {
  operation->SetScanningMode(static_cast<uint32_t>(m_scanning->currentIndex()));
  operation->SetUseFileFilter(m_useFilter->isChecked() ? 1 : 0);
  const QByteArray filter = m_filter->text().toUtf8();
  operation->SetFileFilter(filter.isEmpty() ? "*" : filter.constData());
  operation->SetReportTitle(m_title->text().toUtf8().constData());
  operation->SetSaveReport(m_save->isChecked() ? 1 : 0);
  operation->SetReportType(static_cast<uint32_t>(m_type->currentIndex()));
  operation->SetReportFile(m_file->text().toUtf8().constData());
  operation->SetExportLevels(static_cast<uint32_t>(m_exportLevels));
  operation->SetExportPerLevel(static_cast<uint32_t>(m_itemsPerLevel));
  return 1;
}

void KEL_SizeOptionsTabG::SaveReportClicked() { KEL_SaveReportClicked(Controls()); }

void KEL_SizeOptionsTabG::UseFilterClicked() { KEL_UseFilterClicked(Controls()); }

void KEL_SizeOptionsTabG::ReportTypeChanged(int) { KEL_ReportTypeChanged(Controls()); }

void KEL_SizeOptionsTabG::ReportOptions() {
  KEL_ReportOptionsDlg dialog(this);
  dialog.FillDialog(m_exportLevels, m_itemsPerLevel);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetData(&m_exportLevels, &m_itemsPerLevel);
}

void KEL_SizeOptionsTabG::BrowseReportFile() {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 1);
  if (!normalized.isEmpty()) m_file->setText(normalized);
}

// --- dialog ------------------------------------------------------------------

KEL_SizeOptionsDlg::KEL_SizeOptionsDlg(QWidget* parent, KEL_QuorConfig* config,
                                       KEL_QuorConfigUser* user, KEL_ConfigObj*,
                                       KEL_SizeOperation* operation, unsigned long tabMask,
                                       int saveMode, int)
    : KEL_OptionsDlgT<KEL_SizeOperation>(parent, "Disk Space Analysis - Advanced Options",
                                         QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_SIZE_TAB_GENERAL)
    AddPage(new KEL_SizeOptionsTabG(tabs, config, user), "&General", ":/images/quor_options_16px.png");
  if ((tabMask & KEL_SIZE_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, config, user, operation->GetSearchRules(),
                                "Analyze Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  if (tabMask & KEL_SIZE_TAB_PERF)
    AddPage(new KEL_OptionsTabP(tabs, config, user), "&Performance", ":/images/quor_perf_16px.png");
  if (tabMask & KEL_SIZE_TAB_EXCLUDE)
    AddPage(new KEL_OptionsTabE(tabs, config), "E&xclude", ":/images/quor_exclude_16px.png");
  if (saveMode)
    AddButtons(KEL_ButtonText::kSave, ":/images/quor_floppy_disk_16px.png", 60, KEL_OK_ACCEPTS);
  else
    AddButtons(KEL_ButtonText::kOk, nullptr, 60, KEL_OK_ACCEPTS);
}

// --- confirmation ------------------------------------------------------------

KEL_SizeOperationDlg::KEL_SizeOperationDlg(QWidget* parent, KEL_QuorConfig* config,
                                           KEL_QuorConfigUser* user, KEL_ConfigObj* configObj,
                                           KEL_SizeOperation* operation)
    : QDialog(parent), m_config(config), m_user(user), m_configObj(configObj), m_operation(operation) {
  setModal(true);
  setWindowTitle("Analyze Disk Space Utilization");
  setMinimumSize(400, 128);
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_INFO, "Analyze Disk Space Utilization");
  layout->addWidget(m_status, 1);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);
  m_advanced = new KEL_DialogButton(this, "&Advanced Options ...", 140);
  m_advanced->SetSmallIcon(":/images/quor_options_16px.png");
  m_start = new KEL_DialogButton(this, "&Start", 60);
  m_start->SetSmallIcon(":/images/quor_play_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({m_advanced}, {m_start, m_cancel}, m_start));
  connect(m_advanced, &QPushButton::clicked, this, &KEL_SizeOperationDlg::AdvancedOptions);
  connect(m_start, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_start->setFocus();
}

void KEL_SizeOperationDlg::AdvancedOptions() {
  KEL_SizeOptionsDlg options(this, m_config, m_user, m_configObj, m_operation, KEL_SIZE_TAB_ALL, 0, 0);
  options.FillDialog(m_operation);
  if (options.exec() != QDialog::Accepted) return;
  options.UpdateOperation(m_operation);
}
