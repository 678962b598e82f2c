/*
 * Carries the settings of a disk-space analysis from a KEL_SizeOperation into the pages of a
 * tabbed dialog and back again. The general page copies values both ways and holds the two report
 * depth numbers in members, since no control on it shows them. The actions page works directly on
 * the action list of the operation it was last filled with, and rebuilds its rows from that list
 * after a change. The dialog picks its pages by bit mask. A small start window opens the full
 * dialog on the same operation and writes the values back once it is accepted.
 */
#include "gui/diskspace/KEL_SizeOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdint>

#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "gui/diskspace/KEL_SizeActionDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Character limits of the edits; the byte limits are the operation's
// stored widths, so nothing typed is cut when the operation keeps it.
constexpr int kTitleChars = 128;
constexpr int kFilterChars = 256;
constexpr int kFolderChars = 4096;
// A limit in characters does not bound the stored size, because one character may take several
// bytes in UTF-8: 256 two-byte letters need 512 bytes. That is why each edit has a byte limit as
// well.
constexpr int kFilterBytes = static_cast<int>(KEL_SIZE_OP_NAME_MAX);
constexpr int kPathBytes = 4095;

// A stored value beyond the entries of the box selects the first one. With three entries, 2
// selects the last and 3 falls back to 0. The comparison is unsigned, so a huge value such as
// 0xFFFFFFFF is caught too and does not turn into -1, which in Qt means no selection.
void SetComboIndex(QComboBox* combo, uint32_t value) {
  combo->setCurrentIndex(value < static_cast<uint32_t>(combo->count()) ? static_cast<int>(value) : 0);
}

}  // namespace

// --- general page ------------------------------------------------------------

KEL_SizeOptionsTabG::KEL_SizeOptionsTabG(QWidget* parent, KEL_AppContext&) : KEL_SizeOptionsTab(parent) {
  // The limits go in pairs, characters before bytes, for the title, the report file and the
  // filter. FillDialog passes the same pairs when it shows the stored texts, so change both places
  // together.
  m_page = KEL_MakeReportGeneralPage(
      this, {"Report &Title:", "Analyze &Files Matching:", kTitleChars, kPathBytes, kFolderChars, kPathBytes,
             kFilterChars, kFilterBytes});
  // The tooltip doubles as the name a screen reader announces for the button.
  m_page.options->setAccessibleName(m_page.options->toolTip());
  m_page.browse->setAccessibleName(m_page.browse->toolTip());
  connect(m_page.browse, &QToolButton::clicked, this, &KEL_SizeOptionsTabG::BrowseReportFile);
  // QCheckBox::clicked comes from the user and not from setChecked, so code that ticks a box must
  // call the matching slot itself, as FillDialog does.
  connect(m_page.save, &QCheckBox::clicked, this, &KEL_SizeOptionsTabG::SaveReportClicked);
  connect(m_page.useFilter, &QCheckBox::clicked, this, &KEL_SizeOptionsTabG::UseFilterClicked);
  connect(m_page.options, &QToolButton::clicked, this, &KEL_SizeOptionsTabG::ReportOptions);
  connect(m_page.type, &QComboBox::currentIndexChanged, this, &KEL_SizeOptionsTabG::ReportTypeChanged);
  // Brings the dependent controls in line with the boxes before the page has been filled.
  SaveReportClicked();
  UseFilterClicked();
}

int KEL_SizeOptionsTabG::FillDialog(KEL_SizeOperation* operation) {
  // Kept in members until UpdateOperation; ReportOptions edits these copies and not the operation.
  m_exportLevels = operation->GetExportLevels();
  m_itemsPerLevel = operation->GetExportPerLevel();
  SetComboIndex(m_page.scanning, operation->GetScanningMode());
  m_page.useFilter->setChecked(operation->GetUseFileFilter() != 0);
  KEL_ShowOptionText(m_page.filter, operation->GetFileFilter(), kFilterChars, kFilterBytes);
  KEL_ShowOptionText(m_page.title, operation->GetReportTitle(), kTitleChars, kPathBytes);
  m_page.save->setChecked(operation->GetSaveReport() != 0);
  SetComboIndex(m_page.type, operation->GetReportType());
  KEL_ShowOptionText(m_page.file, operation->GetReportFile(), kFolderChars, kPathBytes);
  // Run by hand after the values are set: setChecked sends no clicked signal, and the type box
  // sends currentIndexChanged only if its index really changes, which it does not when the stored
  // type equals the one already shown.
  SaveReportClicked();
  ReportTypeChanged(m_page.type->currentIndex());
  UseFilterClicked();
  return 1;
}

int KEL_SizeOptionsTabG::UpdateOperation(KEL_SizeOperation* operation) {
  operation->SetScanningMode(static_cast<uint32_t>(m_page.scanning->currentIndex()));
  operation->SetUseFileFilter(m_page.useFilter->isChecked() ? 1 : 0);
  // A named copy, because the pointer from constData is used in the next statement and must still
  // be valid there.
  const QByteArray filter = m_page.filter->text().toUtf8();
  operation->SetFileFilter(filter.isEmpty() ? "*" : filter.constData());
  // The temporary UTF-8 bytes live until the end of this statement, so the pointer is good for the
  // duration of the call and no longer.
  operation->SetReportTitle(m_page.title->text().toUtf8().constData());
  // The type and file below are written whether or not saving is ticked, so unticking the box does
  // not blank them in the operation.
  operation->SetSaveReport(m_page.save->isChecked() ? 1 : 0);
  operation->SetReportType(static_cast<uint32_t>(m_page.type->currentIndex()));
  operation->SetReportFile(m_page.file->text().toUtf8().constData());
  operation->SetExportLevels(static_cast<uint32_t>(m_exportLevels));
  operation->SetExportPerLevel(static_cast<uint32_t>(m_itemsPerLevel));
  return 1;
}

void KEL_SizeOptionsTabG::SaveReportClicked() { KEL_SaveReportClicked(m_page.Controls()); }

void KEL_SizeOptionsTabG::UseFilterClicked() { KEL_UseFilterClicked(m_page.Controls()); }

void KEL_SizeOptionsTabG::ReportTypeChanged(int) { KEL_ReportTypeChanged(m_page.Controls()); }

// The depth dialog starts from the page's current numbers. GetData runs after acceptance, so
// cancelling leaves both as they were.
void KEL_SizeOptionsTabG::ReportOptions() {
  KEL_ReportOptionsDlg dialog(this);
  dialog.FillDialog(m_exportLevels, m_itemsPerLevel);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetData(&m_exportLevels, &m_itemsPerLevel);
}

// Each step that yields an empty string ends the call and leaves the edit unchanged: no start
// folder, a cancelled chooser, or a choice that cannot be normalized.
void KEL_SizeOptionsTabG::BrowseReportFile() {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 1);
  if (!normalized.isEmpty()) m_page.file->setText(normalized);
}

// --- actions page ------------------------------------------------------------

KEL_SizeOptionsTabA::KEL_SizeOptionsTabA(QWidget* parent, KEL_AppContext& context)
    : KEL_SizeOptionsTab(parent), m_context(context) {
  auto* layout = new QVBoxLayout(this);
  m_list = new QTreeWidget(this);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"", "Description"});
  // The first column holds just the action icon, hence its empty heading and narrow width.
  m_list->setColumnWidth(0, 20);
  m_list->setColumnWidth(1, 120);
  KEL_MakeFlat(m_list);
  layout->addWidget(m_list, 1);
  m_add = new KEL_DialogButton(this, "A&dd", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  m_delete = new KEL_DialogButton(this, "De&lete", 60);
  m_mode = new QComboBox(this);
  // The position of an entry is the mode number that UpdateOperation stores, so reordering these
  // entries would change the meaning of saved operations.
  m_mode->addItems({"Preview", "Execute"});
  m_mode->setMinimumHeight(24);
  auto* modeLabel = new QLabel("&Mode:", this);
  modeLabel->setMinimumHeight(24);
  modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Makes Alt+M on the label move the focus to the mode box.
  modeLabel->setBuddy(m_mode);
  auto* row = new QHBoxLayout;
  row->addWidget(m_add);
  row->addWidget(m_edit);
  row->addWidget(m_delete);
  row->addStretch(1);
  row->addWidget(modeLabel);
  row->addWidget(m_mode);
  layout->addLayout(row);
  m_list->setFocus();
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_SizeOptionsTabA::ActionClicked);
  connect(m_add, &QPushButton::clicked, this, &KEL_SizeOptionsTabA::AddAction);
  connect(m_edit, &QPushButton::clicked, this, &KEL_SizeOptionsTabA::EditAction);
  connect(m_delete, &QPushButton::clicked, this, &KEL_SizeOptionsTabA::DeleteAction);
}

int KEL_SizeOptionsTabA::FillDialog(KEL_SizeOperation* operation) {
  // Borrowed: the operation must outlive the use of this page. Until it is set, AddAction and
  // DeleteAction return at once and the list stays empty.
  m_operation = operation;
  const uint32_t mode = operation->GetActionList()->GetActionsMode();
  m_mode->setCurrentIndex(mode < static_cast<uint32_t>(m_mode->count()) ? static_cast<int>(mode) : 0);
  FillActionList();
  return 1;
}

int KEL_SizeOptionsTabA::UpdateOperation(KEL_SizeOperation* operation) {
  operation->GetActionList()->SetActionsMode(static_cast<uint32_t>(m_mode->currentIndex()));
  return 1;
}

void KEL_SizeOptionsTabA::FillActionList() {
  m_list->clear();
  if (!m_operation) return;
  for (auto* node = m_operation->GetActionList()->GetHead(); node; node = node->GetNext()) {
    KEL_SizeAction* action = node->GetItem();
    char description[256] = {};
    action->BuildDescription(description, sizeof(description));
    auto* item = new QTreeWidgetItem(m_list);
    item->setIcon(0, KEL_ImageIcon(":/images/quor_action_16px.png"));
    // The row carries the address of the action itself, so rows must be rebuilt once an action
    // leaves the list. It is stored as void* in column 0, and SelectedAction has to read it back
    // with that same type and column.
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(action)));
    item->setText(1, QString::fromUtf8(description));
    item->setToolTip(1, QString::fromUtf8(description));
  }
}

KEL_SizeAction* KEL_SizeOptionsTabA::SelectedAction() const {
  QTreeWidgetItem* item = m_list->currentItem();
  // Qt keeps the current row and the selection apart, so a row can be current without being
  // highlighted. Asking for both keeps Edit and Delete away from a row the user does not see as
  // chosen.
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<KEL_SizeAction*>(item->data(0, Qt::UserRole).value<void*>());
}

void KEL_SizeOptionsTabA::ActionClicked(QTreeWidgetItem*, int) { EditAction(); }

void KEL_SizeOptionsTabA::AddAction() {
  if (!m_operation) return;
  KEL_SizeAction* action = nullptr;
  // The action joins the list before the editor opens, because the editor works on an existing
  // action.
  if (!m_operation->GetActionList()->AddAction(&action) || !action) return;
  KEL_SizeActionDlg editor(this, m_context, action);
  editor.FillDialog();
  if (editor.exec() == QDialog::Accepted) {
    editor.UpdateAction();
    FillActionList();
  } else {
    // The rows need no rebuild here, as the new action was never shown among them.
    m_operation->GetActionList()->DeleteAction(action->GetActionId());
  }
}

void KEL_SizeOptionsTabA::EditAction() {
  KEL_SizeAction* action = SelectedAction();
  if (!action) return;
  KEL_SizeActionDlg editor(this, m_context, action);
  editor.FillDialog();
  if (editor.exec() != QDialog::Accepted) return;
  // The edited fields reach the action here, and the rebuild that follows refreshes its
  // description.
  editor.UpdateAction();
  FillActionList();
}

void KEL_SizeOptionsTabA::DeleteAction() {
  KEL_SizeAction* action = SelectedAction();
  if (!action || !m_operation) return;
  // A rebuild after success drops the row that still points to the removed action; on failure the
  // rows and the selection stay.
  if (m_operation->GetActionList()->DeleteAction(action->GetActionId()) == 1) FillActionList();
}

// --- dialog ------------------------------------------------------------------

KEL_SizeOptionsDlg::KEL_SizeOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeOperation* operation,
                                       unsigned long tabMask, int saveMode, int)
    : KEL_OptionsDlgT<KEL_SizeOperation>(parent, "Disk Space Analysis - Advanced Options", QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  if (tabMask & KEL_SIZE_TAB_GENERAL)
    AddPage(new KEL_SizeOptionsTabG(tabs, context), "&General", ":/images/quor_options_16px.png");
  // This page is built around the operation's rule list, so without an operation it is left out
  // even when its bit is set. The other pages get the operation later through FillDialog.
  if ((tabMask & KEL_SIZE_TAB_RULES) && operation) {
    AddPage(new KEL_OptionsTabR(tabs, context,
                                operation->GetSearchRules(), "Analyze Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  }
  // The masked bits are passed on as they are, giving 0 or 2 and 0 or 4, not 0 or 1.
  AddPerformanceExcludePages(context, tabMask & KEL_SIZE_TAB_PERF, tabMask & KEL_SIZE_TAB_EXCLUDE);
  if (tabMask & KEL_SIZE_TAB_ACTIONS) {
    AddPage(new KEL_SizeOptionsTabA(tabs, context), "&Actions", ":/images/quor_action_16px.png");
  }
  AddOkOrSaveButtons(saveMode);
}

// --- confirmation ------------------------------------------------------------

KEL_SizeOperationDlg::KEL_SizeOperationDlg(QWidget* parent, KEL_AppContext& context,
                                           KEL_SizeOperation* operation)
    : QDialog(parent), m_context(context), m_operation(operation) {
  setModal(true);
  setWindowTitle("Analyze Disk Space Utilization");
  setMinimumSize(400, 128);
  const KEL_StartQuestion question = KEL_BuildStartQuestion(this, "Analyze Disk Space Utilization");
  m_status = question.status;
  m_advanced = question.advanced;
  m_start = question.start;
  m_cancel = question.cancel;
  connect(m_advanced, &QPushButton::clicked, this, &KEL_SizeOperationDlg::AdvancedOptions);
}

void KEL_SizeOperationDlg::AdvancedOptions() {
  // The operation is handed over twice: the constructor needs it for the rule list, FillDialog for
  // the values of the other pages.
  KEL_SizeOptionsDlg options(this, m_context, m_operation, KEL_SIZE_TAB_ALL, 0, 0);
  options.FillDialog(m_operation);
  if (options.exec() != QDialog::Accepted) return;
  options.UpdateOperation(m_operation);
}
