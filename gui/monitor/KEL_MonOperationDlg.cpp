#include "gui/monitor/KEL_MonOperationDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "core/monitor/KEL_MonOperation.h"
#include "gui/dialogs/KEL_CommandSelectDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/monitor/KEL_MonChangeModel.h"
#include "platform/text/KEL_Text.h"
#include "platform/watch/KEL_FileSystemMonitor.h"

namespace {

constexpr int kTextBytes = 255;
constexpr int kFolderChars = 4096;
constexpr int kPathBytes = 4095;
constexpr int kMaxChangeCount = 10000000;
constexpr uint32_t kMaxListCount = 100000000;
constexpr int kDialogWidth = 440;
constexpr int kDialogHeight = 242;

struct ChangeKind {
  const char* text;
  uint32_t bit;
};
// The order the page lists them in. The creation bit has no Linux event;
// it is kept as stored.
constexpr ChangeKind kChangeKinds[] = {
    {"Monitor File Name Changes", KEL_FSMON_FNAME},
    {"Monitor File Size Changes", KEL_FSMON_SIZE},
    {"Monitor File Write Changes", KEL_FSMON_MTIME},
    {"Monitor File Access Changes", KEL_FSMON_ATIME},
    {"Monitor File Creation Changes", KEL_FSMON_CTIME},
    {"Monitor File Security Changes", KEL_FSMON_SECURITY},
    {"Monitor File Attribute Changes", KEL_FSMON_ATTR},
    {"Monitor Directory Name Changes", KEL_FSMON_DNAME},
};

void Refuse(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
}

QByteArray Utf8(const QLineEdit* edit) { return edit->text().toUtf8(); }

}  // namespace

// --- general page ------------------------------------------------------------

KEL_MonOperationTabG::KEL_MonOperationTabG(QWidget* parent, KEL_QuorConfig*, KEL_QuorConfigUser*,
                                           int width, int height)
    : KEL_MonOperationTab(parent) {
  auto* layout = new QVBoxLayout(this);
  m_flags = new QTreeWidget(this);
  m_flags->setMinimumSize(std::max(width - 46, 0), std::max(height - 102, 0));
  m_flags->setColumnCount(2);
  m_flags->setHeaderLabels({"", "Disk Monitor Options"});
  m_flags->setColumnWidth(0, 22);
  m_flags->setColumnWidth(1, 200);
  m_flags->setRootIsDecorated(false);
  m_flags->setUniformRowHeights(true);
  m_flags->setSortingEnabled(false);
  m_flags->setItemsExpandable(false);
  m_flags->setAllColumnsShowFocus(true);
  KEL_ShowCheckBoxFrames(m_flags);
  layout->addWidget(m_flags, 1);
  // How many of the newest changes the window lists, and what that costs.
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("&Newest changes listed (0 = all):", this);
  m_listCount = new QSpinBox(this);
  m_listCount->setRange(0, kMaxListCount);
  m_listCount->setGroupSeparatorShown(true);
  m_listCount->setAccelerated(true);
  m_listCount->setSingleStep(10000);
  label->setBuddy(m_listCount);
  m_listCost = new QLabel(this);
  // Wide enough for any of its texts, so the dialog grows instead of
  // cutting one.
  m_listCost->setMinimumWidth(std::max(m_listCost->fontMetrics().horizontalAdvance(ListCostText(0)),
                                       m_listCost->fontMetrics().horizontalAdvance("about 999.99 MB of memory")));
  layout->addWidget(label);
  row->addWidget(m_listCount);
  row->addWidget(m_listCost, 1);
  layout->addLayout(row);
  connect(m_listCount, qOverload<int>(&QSpinBox::valueChanged), this, [this](int) { ShowListCost(); });
  m_flags->setFocus();
  connect(m_flags, &QTreeWidget::itemDoubleClicked, this, &KEL_MonOperationTabG::FlagClicked);
}

QString KEL_MonOperationTabG::ListCostText(uint32_t count) {
  if (count == 0) return QStringLiteral("memory grows with every change");
  char size[64];
  KEL_FormatSize(static_cast<uint64_t>(count) * KEL_MonChangeModel::kRowBytes, size, sizeof size);
  return QString("about %1 of memory").arg(QString::fromUtf8(size));
}

void KEL_MonOperationTabG::ShowListCost() {
  m_listCost->setText(ListCostText(static_cast<uint32_t>(m_listCount->value())));
}

int KEL_MonOperationTabG::FillDialog(KEL_MonOperation* operation) {
  m_flags->clear();
  auto add = [this](const char* text, uint32_t bit, bool checked) {
    auto* item = new QTreeWidgetItem(m_flags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(bit));
    item->setText(1, text);
  };
  add("Monitor All Subdirectories", 0, operation->GetRecursive() != 0);
  for (const ChangeKind& kind : kChangeKinds)
    add(kind.text, kind.bit, (operation->GetFlags() & kind.bit) != 0);
  m_listCount->setValue(static_cast<int>(std::min<uint32_t>(operation->GetListChanges(), kMaxListCount)));
  ShowListCost();
  return 1;
}

uint32_t KEL_MonOperationTabG::CheckedFlags(int* recursive) const {
  uint32_t flags = 0;
  for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_flags->topLevelItem(i);
    const bool checked = item->checkState(0) == Qt::Checked;
    const auto bit = static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
    if (bit == 0)
      *recursive = checked ? 1 : 0;
    else if (checked)
      flags |= bit;
  }
  return flags;
}

int KEL_MonOperationTabG::Validate() {
  int recursive = 0;
  if (CheckedFlags(&recursive) != 0) return 1;
  Refuse(this, "No change types selected for monitoring.");
  return 0;
}

int KEL_MonOperationTabG::UpdateOperation(KEL_MonOperation* operation) {
  int recursive = operation->GetRecursive();
  const uint32_t flags = CheckedFlags(&recursive);
  if (flags == 0) {
    Refuse(this, "No change types selected for monitoring.");
    return 0;
  }
  operation->SetFlags(flags);
  operation->SetRecursive(recursive);
  operation->SetListChanges(static_cast<uint32_t>(m_listCount->value()));
  return 1;
}

void KEL_MonOperationTabG::FlagClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_flags->currentItem();
  if (!item || !item->isSelected()) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// --- actions page ------------------------------------------------------------

KEL_MonOperationTabA::KEL_MonOperationTabA(QWidget* parent, KEL_QuorConfig*, KEL_QuorConfigUser* user,
                                           KEL_ConfigObj*)
    : KEL_MonOperationTab(parent), m_user(user) {
  auto* grid = new QGridLayout(this);
  m_enable = new QCheckBox("&Execute Selected Actions After Each", this);
  m_enable->setMinimumWidth(240);
  m_count = new QSpinBox(this);
  m_count->setRange(1, kMaxChangeCount);
  m_count->setValue(1000);
  m_count->setSingleStep(100);
  m_count->setSuffix(" Changes");
  m_emailCheck = new QCheckBox("Send E-&Mail Notification To", this);
  m_emailEdit = new QLineEdit(this);
  KEL_LimitOptionEdit(m_emailEdit, kTextBytes, kTextBytes);
  m_userCheck = new QCheckBox("Execute &User-Defined Command", this);
  m_userEdit = new QLineEdit(this);
  m_userEdit->setReadOnly(true);
  KEL_LimitOptionEdit(m_userEdit, kTextBytes, kTextBytes);
  m_userBrowse = new KEL_BrowseButton(this);
  m_userBrowse->setToolTip("Select User-Defined Command");
  m_customCheck = new QCheckBox("Execute &Custom Command", this);
  m_customEdit = new QLineEdit(this);
  KEL_LimitOptionEdit(m_customEdit, kTextBytes, kTextBytes);
  m_customBrowse = new KEL_BrowseButton(this);
  m_customBrowse->setToolTip("Select Command To Execute");
  // The type combo names the report; the box before it keeps a short text
  // so it can be reached from the keyboard.
  m_reportCheck = new QCheckBox("Re&port:", this);
  m_reportType = new QComboBox(this);
  m_reportType->addItems({"Save HTML Report", "Save Text Report", "Save CSV Report", "Save Quorix Report"});
  m_reportFile = new QLineEdit(this);
  KEL_LimitOptionEdit(m_reportFile, kFolderChars, kPathBytes);
  m_reportBrowse = new KEL_BrowseButton(this);
  m_reportBrowse->setToolTip("Select Destination Directory");
  for (QWidget* widget : std::initializer_list<QWidget*>{
           m_enable, m_count, m_emailCheck, m_emailEdit, m_userCheck, m_userEdit, m_customCheck,
           m_customEdit, m_reportCheck, m_reportType, m_reportFile}) {
    widget->setMinimumHeight(24);
  }
  const Qt::Alignment top = Qt::AlignTop;
  grid->addWidget(m_enable, 0, 0, 1, 3, top);
  grid->addWidget(m_count, 0, 3, 1, 2, top);
  grid->addWidget(m_emailCheck, 1, 0, 1, 2, top);
  grid->addWidget(m_emailEdit, 1, 2, 1, 3, top);
  grid->addWidget(m_userCheck, 2, 0, 1, 2, top);
  grid->addWidget(m_userEdit, 2, 2, 1, 2, top);
  grid->addWidget(m_userBrowse, 2, 4, top);
  grid->addWidget(m_customCheck, 3, 0, 1, 2, top);
  grid->addWidget(m_customEdit, 3, 2, 1, 2, top);
  grid->addWidget(m_customBrowse, 3, 4, top);
  grid->addWidget(m_reportCheck, 4, 0, top);
  grid->addWidget(m_reportType, 4, 1, top);
  grid->addWidget(m_reportFile, 4, 2, 1, 2, top);
  grid->addWidget(m_reportBrowse, 4, 4, top);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(5, 1);
  for (QCheckBox* box : {m_enable, m_emailCheck, m_userCheck, m_customCheck, m_reportCheck})
    connect(box, &QCheckBox::clicked, this, &KEL_MonOperationTabA::CheckBoxClicked);
  connect(m_userBrowse, &QPushButton::clicked, this, &KEL_MonOperationTabA::BrowseUserCommandClicked);
  connect(m_customBrowse, &QPushButton::clicked, this,
          &KEL_MonOperationTabA::BrowseCustomCommandClicked);
  connect(m_reportBrowse, &QPushButton::clicked, this, &KEL_MonOperationTabA::BrowseReportClicked);
  CheckBoxClicked();
}

int KEL_MonOperationTabA::FillDialog(KEL_MonOperation* operation) {
  m_enable->setChecked(operation->GetEnableActions() != 0);
  m_count->setValue(static_cast<int>(std::min<uint32_t>(operation->GetActionChangeCount(), kMaxChangeCount)));
  m_reportCheck->setChecked(operation->GetSaveReport() != 0);
  const uint32_t type = operation->GetReportType();
  // A type the combo does not offer shows as its first (and is written back so).
  m_reportType->setCurrentIndex(type < static_cast<uint32_t>(m_reportType->count()) ? static_cast<int>(type) : 0);
  KEL_ShowOptionText(m_reportFile, operation->GetReportFile(), kFolderChars, kPathBytes);
  m_userCheck->setChecked(operation->GetExecuteUserCommand() != 0);
  KEL_ShowOptionText(m_userEdit, operation->GetUserCommandName(), kTextBytes, kTextBytes);
  m_customCheck->setChecked(operation->GetExecuteCustomCommand() != 0);
  KEL_ShowOptionText(m_customEdit, operation->GetCustomCommandName(), kTextBytes, kTextBytes);
  m_emailCheck->setChecked(operation->GetSendNotification() != 0);
  KEL_ShowOptionText(m_emailEdit, operation->GetEmailAddress(), kTextBytes, kTextBytes);
  CheckBoxClicked();
  return 1;
}

int KEL_MonOperationTabA::UpdateOperation(KEL_MonOperation* operation) {
  operation->SetEnableActions(m_enable->isChecked() ? 1 : 0);
  operation->SetActionChangeCount(static_cast<uint32_t>(m_count->value()));
  operation->SetSaveReport(m_reportCheck->isChecked() ? 1 : 0);
  operation->SetReportType(static_cast<uint32_t>(m_reportType->currentIndex()));
  operation->SetReportFile(Utf8(m_reportFile).constData());
  operation->SetExecuteUserCommand(m_userCheck->isChecked() ? 1 : 0);
  operation->SetUserCommandName(Utf8(m_userEdit).constData());
  operation->SetExecuteCustomCommand(m_customCheck->isChecked() ? 1 : 0);
  operation->SetCustomCommandName(Utf8(m_customEdit).constData());
  operation->SetSendNotification(m_emailCheck->isChecked() ? 1 : 0);
  operation->SetEmailAddress(Utf8(m_emailEdit).constData());
  return 1;
}

int KEL_MonOperationTabA::Validate() {
  if (m_customCheck->isChecked() && m_customEdit->text().isEmpty()) {
    Refuse(this, "Custom command is missing.");
    return 0;
  }
  if (m_userCheck->isChecked() && m_userEdit->text().isEmpty()) {
    Refuse(this, "User-defined command is missing.");
    return 0;
  }
  if (m_emailCheck->isChecked() && m_emailEdit->text().isEmpty()) {
    Refuse(this, "Notification e-mail address is missing.");
    return 0;
  }
  if (m_enable->isChecked() && !m_customCheck->isChecked() && !m_userCheck->isChecked() &&
      !m_reportCheck->isChecked() && !m_emailCheck->isChecked()) {
    Refuse(this, "At least one action should be selected.");
    return 0;
  }
  return 1;
}

void KEL_MonOperationTabA::CheckBoxClicked() {
  const bool on = m_enable->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{m_count, m_reportCheck, m_userCheck,
                                                         m_customCheck, m_emailCheck})
    widget->setEnabled(on);
  const bool report = on && m_reportCheck->isChecked();
  m_reportType->setEnabled(report);
  m_reportFile->setEnabled(report);
  m_reportBrowse->setEnabled(report);
  const bool user = on && m_userCheck->isChecked();
  m_userEdit->setEnabled(user);
  m_userBrowse->setEnabled(user);
  const bool custom = on && m_customCheck->isChecked();
  m_customEdit->setEnabled(custom);
  m_customBrowse->setEnabled(custom);
  m_emailEdit->setEnabled(on && m_emailCheck->isChecked());
}

void KEL_MonOperationTabA::BrowseUserCommandClicked() {
  KEL_CommandSelectDlg picker(this, m_user);
  if (!picker.FillDialog() || picker.exec() != QDialog::Accepted) return;
  unsigned long type = 0;
  char name[kTextBytes + 1] = {};
  if (!picker.GetData(&type, name, sizeof(name))) return;
  m_userEdit->setText(QString::fromUtf8(name));
}

void KEL_MonOperationTabA::BrowseCustomCommandClicked() {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  // Any file may be a program here: no extension names one.
  const QString chosen = KEL_GuiPrompt::GetOpenFileName(this, "Select Command To Execute", start, QString());
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 0);
  if (!normalized.isEmpty()) m_customEdit->setText(KEL_CommandLineForProgram(normalized));
}

void KEL_MonOperationTabA::BrowseReportClicked() {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 1);
  if (!normalized.isEmpty()) m_reportFile->setText(normalized);
}

// --- dialog ------------------------------------------------------------------

KEL_MonOperationDlg::KEL_MonOperationDlg(QWidget* parent, KEL_QuorConfig* config,
                                         KEL_QuorConfigUser* user, KEL_ConfigObj* configObj,
                                         KEL_MonOperation* operation, const char* okCaption,
                                         const char* okIcon, unsigned long tabMask)
    : KEL_OptionsDlgT<KEL_MonOperation>(parent, "Disk Monitor", QSize(kDialogWidth, kDialogHeight)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_MON_TAB_GENERAL) {
    AddPage(new KEL_MonOperationTabG(tabs, config, user, kDialogWidth, kDialogHeight), "&General",
            ":/images/quor_options_16px.png");
  }
  if ((tabMask & KEL_MON_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, config, user, operation->GetSearchRules(),
                                "Monitor Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  if (tabMask & KEL_MON_TAB_ACTIONS) {
    AddPage(new KEL_MonOperationTabA(tabs, config, user, configObj), "&Actions",
            ":/images/quor_action_16px.png");
  }
  const QString caption = QString::fromUtf8(okCaption ? okCaption : "");
  AddButtons(okCaption ? okCaption : "", okIcon, KEL_PlainButtonText(caption) == "Save" ? 60 : 62,
             KEL_OK_VALIDATES);
}
