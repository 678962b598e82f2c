/*
 * Builds the tabbed dialog that edits a classification operation, together with its General and
 * Actions pages. The constructor adds the pages chosen by a bit mask; a page's FillDialog then
 * copies the operation into its controls, and UpdateOperation copies the controls back. In
 * between, edits on these two pages live in the widgets and in the two export limits held by the
 * General page. Handlers enable or disable controls that depend on a mode or a check box, and the
 * fill code calls them itself because Qt does not signal an unchanged index or a programmatic
 * check.
 */
#include "gui/classify/KEL_ClsOptionsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// Character limits of the edits; the byte limits are the operation's
// stored widths, so nothing typed is cut when the operation is saved.
constexpr int kTitleChars = 128;
constexpr int kFilterChars = 256;
constexpr int kReportFileChars = 2048;
constexpr int kNameBytes = static_cast<int>(KEL_CLS_OP_NAME_MAX);
constexpr int kPathBytes = static_cast<int>(KEL_CLS_OP_PATH_MAX);

// The metadata bits the actions page shows; the others (folder times and
// permissions of an imported command) are kept as they were.
constexpr uint32_t kShownMetaBits = 0x2F;
// Lies outside kShownMetaBits (1 + 2 + 4 + 8 + 32 = 0x2F), so the verify row can share the check
// list with the metadata bits and still be split off and stored through SetDoVerify.
constexpr uint32_t kVerifyBit = 128;

struct CopyFlag {
  const char* text;
  uint32_t bit;
};
// The order here is display order only, because a row carries its own bit. A new metadata bit must
// also be added to kShownMetaBits, or UpdateOperation masks it out.
constexpr CopyFlag kCopyFlags[] = {
    {"Copy File Attributes", 1},
    {"Copy File Timestamps", 4},
    {"Copy Owner and Group", 2},
    {"Copy Access Control Lists (ACLs)", 8},
    {"Copy Audit Entries (not kept on Linux)", 32},
    {"Verify After Copy", kVerifyBit},
};

// The index is the stored process mode, so reordering the texts would change what saved operations
// mean. ProcessModeChanged and BrowseActionValue test the same numbers: 1 to 4 take a folder, 5
// takes a command.
constexpr const char* kProcessModes[] = {
    "Display Classification Results",       "Classify and Build Links Hierarchy In",
    "Classify and Copy File Hierarchy To",  "Classify and Move File Hierarchy To",
    "Move Files To and Link Originals",     "Execute Custom Command",
};
// Must equal the number of texts above; an index at or past it is treated as unsupported.
constexpr int kModeCount = 6;

// The result owns its bytes, so c_str() on an unnamed result is valid only to the end of the
// statement that passes it on.
std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// --- actions page ------------------------------------------------------------

KEL_ClsOptionsTabA::KEL_ClsOptionsTabA(QWidget* parent, KEL_AppContext& context)
    : KEL_OptionsTabT<KEL_ClsOperation>(parent),
      m_config(context.GetConfig()) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_mode = new QComboBox(this);
  m_mode->setMinimumHeight(24);
  for (const char* text : kProcessModes) m_mode->addItem(text);
  m_value = new QLineEdit(this);
  m_value->setMinimumHeight(24);
  m_value->setValidator(new KEL_Utf8LimitValidator(m_value, 32767, kPathBytes));
  row->addWidget(m_mode);
  row->addWidget(m_value, 1);
  // Client and server installations have no local folders to browse: the
  // value is typed in.
  if (!(m_config && (m_config->IsClient() || m_config->IsServer()))) {
    // m_browse stays null when this branch is skipped, so code that uses it must test it first, as
    // ProcessModeChanged does.
    m_browse = new KEL_BrowseButton(this);
    row->addWidget(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &KEL_ClsOptionsTabA::BrowseActionValue);
  }
  layout->addLayout(row);
  layout->addWidget(KEL_NewSunkenLine(this, 14));
  m_flags = new QTreeWidget(this);
  m_flags->setColumnCount(2);
  m_flags->setHeaderLabels({"", ""});
  m_flags->setColumnWidth(0, 22);
  m_flags->setColumnWidth(1, 200);
  m_flags->header()->hide();
  KEL_MakeFlat(m_flags);
  KEL_ShowCheckBoxFrames(m_flags);
  layout->addWidget(m_flags, 1);
  m_flags->setFocus();
  // Connected only after the combo is filled: the first addItem moves the index from -1 to 0, and
  // the slot would then have run before m_value and m_flags were created.
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_ClsOptionsTabA::ProcessModeChanged);
  connect(m_flags, &QTreeWidget::itemDoubleClicked, this, &KEL_ClsOptionsTabA::FlagClicked);
}

// Rebuilds the check list from scratch, so the page can be filled more than once without doubling
// rows. Metadata bits and the separate verify setting are first merged into one word, which lets a
// single loop set the check marks.
int KEL_ClsOptionsTabA::FillDialog(KEL_ClsOperation* operation) {
  const KEL_ProcessOptions* options = operation->GetProcessOptions();
  uint32_t bits = options->GetCopyMetaData();
  if (options->GetDoVerify()) bits |= kVerifyBit;
  m_flags->clear();
  for (const CopyFlag& flag : kCopyFlags) {
    auto* item = new QTreeWidgetItem(m_flags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, (bits & flag.bit) ? Qt::Checked : Qt::Unchecked);
    // UpdateOperation reads the bit back from this role and so needs neither the row number nor
    // the text.
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(flag.bit));
    item->setText(1, flag.text);
  }
  // The clamp keeps a large stored value from turning negative in the cast: 0x80000000 becomes
  // 0x7FFFFFFF. The combo has no such row and ends up with no selection, which ProcessModeChanged
  // reports.
  m_mode->setCurrentIndex(static_cast<int>(std::min<uint32_t>(operation->GetProcessMode(), 0x7FFFFFFF)));
  m_value->setText(QString::fromUtf8(operation->GetActionValue()));
  // Needed even though the signal is connected: for mode 0 the combo already stands at row 0, no
  // change is signalled, and the controls would keep their old enabled state.
  ProcessModeChanged(m_mode->currentIndex());
  return 1;
}

int KEL_ClsOptionsTabA::UpdateOperation(KEL_ClsOperation* operation) {
  KEL_ProcessOptions* options = operation->GetProcessOptions();
  uint32_t checked = 0;
  for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_flags->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked)
      checked |= static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  }
  // Example: with 0x50 stored and the rows for 1 and 128 checked, checked is 0x81. The hidden bits
  // 0x50 survive, 0x81 & 0x2F adds 0x01, and 0x51 is written; the 128 goes to SetDoVerify instead.
  options->SetCopyMetaData((options->GetCopyMetaData() & ~kShownMetaBits) | (checked & kShownMetaBits));
  options->SetDoVerify(checked & kVerifyBit);
  operation->SetProcessMode(static_cast<uint32_t>(m_mode->currentIndex()));
  operation->SetActionValue(Utf8(m_value->text()).c_str());
  return 1;
}

// Reads the combo rather than the argument, so a signal and a direct call act alike. Mode 0 uses
// neither value nor flags, mode 1 the value only, modes 2 to 4 both, and mode 5 the value only. An
// unsupported index leaves the enabled states as they were.
void KEL_ClsOptionsTabA::ProcessModeChanged(int) {
  const int mode = m_mode->currentIndex();
  if (mode < 0 || mode >= kModeCount) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsOptionsTabA::ProcessModeChanged: unsupported process mode - %ld",
               static_cast<long>(mode));
    return;
  }
  const bool value = mode >= 1;
  const bool flags = mode >= 2 && mode <= 4;
  // Disabling does not clear anything: UpdateOperation still stores the text and check marks of
  // disabled controls, so they are there again when the user returns to a mode that uses them.
  m_value->setEnabled(value);
  if (m_browse) m_browse->setEnabled(value);
  m_flags->setEnabled(flags);
}

// Fills the value edit from a file chooser for mode 5 and a folder chooser for modes 1 to 4. A
// cancelled chooser or a path that cannot be normalised returns before setText, so the typed value
// survives.
void KEL_ClsOptionsTabA::BrowseActionValue() {
  const int mode = m_mode->currentIndex();
  if (mode < 1 || mode >= kModeCount) return;
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  QString chosen;
  // Tells KEL_OptionsNormalized what was chosen: 1 for a folder, 0 for the command file.
  int flag = 1;
  if (mode == 5) {
    // Any file may be a command here: no extension names a program.
    chosen = KEL_GuiPrompt::GetOpenFileName(this, "Select Command To Execute", start, QString());
    flag = 0;
  } else {
    chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  }
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, flag);
  if (normalized.isEmpty()) return;
  m_value->setText(normalized);
}

// Toggles the current row on a double click in either column, so the text works as well as the
// small check box. The arguments are ignored; a current row that is not selected is left alone.
void KEL_ClsOptionsTabA::FlagClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_flags->currentItem();
  if (!item || !item->isSelected()) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// --- general page ------------------------------------------------------------

KEL_ClsOptionsTabG::KEL_ClsOptionsTabG(QWidget* parent, KEL_AppContext& context)
    : KEL_OptionsTabT<KEL_ClsOperation>(parent),
      m_config(context.GetConfig()) {
  // After the two labels come pairs of character and byte limits for title, report file and
  // filter, in that order. FillDialog passes the same pairs to KEL_ShowOptionText, so change both
  // places together.
  m_page = KEL_MakeReportGeneralPage(
      this, {"Classification Report &Title:", "&Classify Files Matching:", kTitleChars, kNameBytes,
             kReportFileChars, kPathBytes, kFilterChars, kNameBytes});
  connect(m_page.browse, &QToolButton::clicked, this, &KEL_ClsOptionsTabG::BrowseReportFile);
  connect(m_page.save, &QCheckBox::clicked, this, &KEL_ClsOptionsTabG::SaveReportClicked);
  connect(m_page.useFilter, &QCheckBox::clicked, this, &KEL_ClsOptionsTabG::UseFilterClicked);
  connect(m_page.options, &QToolButton::clicked, this, &KEL_ClsOptionsTabG::ReportOptions);
  connect(m_page.type, &QComboBox::currentIndexChanged, this, &KEL_ClsOptionsTabG::ReportTypeChanged);
  // Brings the dependent controls in line with the initial check boxes, before an operation has
  // been loaded.
  SaveReportClicked();
  UseFilterClicked();
}

int KEL_ClsOptionsTabG::FillDialog(KEL_ClsOperation* operation) {
  // The export limits are kept in members until UpdateOperation, since ReportOptions edits them in
  // a dialog of its own.
  m_exportLevels = operation->GetExportLevels();
  m_itemsPerLevel = operation->GetExportPerLevel();
  m_page.scanning->setCurrentIndex(static_cast<int>(std::min<uint32_t>(operation->GetScanningMode(), 0x7FFFFFFF)));
  m_page.useFilter->setChecked(operation->GetUseFileFilter() != 0);
  KEL_ShowOptionText(m_page.filter, operation->GetFileFilter(), kFilterChars, kNameBytes);
  KEL_ShowOptionText(m_page.title, operation->GetReportTitle(), kTitleChars, kNameBytes);
  m_page.save->setChecked(operation->GetSaveReport() != 0);
  m_page.type->setCurrentIndex(static_cast<int>(std::min<uint32_t>(operation->GetReportType(), 0x7FFFFFFF)));
  KEL_ShowOptionText(m_page.file, operation->GetReportFile(), kReportFileChars, kPathBytes);
  // The check boxes are connected through clicked, which setChecked does not emit, so the
  // dependent controls must be refreshed by hand once the values are in place.
  SaveReportClicked();
  ReportTypeChanged(m_page.type->currentIndex());
  UseFilterClicked();
  return 1;
}

int KEL_ClsOptionsTabG::UpdateOperation(KEL_ClsOperation* operation) {
  operation->SetScanningMode(static_cast<uint32_t>(m_page.scanning->currentIndex()));
  operation->SetUseFileFilter(m_page.useFilter->isChecked() ? 1 : 0);
  const std::string filter = Utf8(m_page.filter->text());
  // The mask is stored whether or not its check box is set. The named string keeps c_str() valid
  // throughout the call.
  operation->SetFileFilter(filter.empty() ? "*" : filter.c_str());
  operation->SetReportTitle(Utf8(m_page.title->text()).c_str());
  operation->SetSaveReport(m_page.save->isChecked() ? 1 : 0);
  operation->SetReportType(static_cast<uint32_t>(m_page.type->currentIndex()));
  operation->SetReportFile(Utf8(m_page.file->text()).c_str());
  operation->SetExportLevels(static_cast<uint32_t>(m_exportLevels));
  operation->SetExportPerLevel(static_cast<uint32_t>(m_itemsPerLevel));
  return 1;
}

void KEL_ClsOptionsTabG::SaveReportClicked() { KEL_SaveReportClicked(m_page.Controls()); }

void KEL_ClsOptionsTabG::UseFilterClicked() { KEL_UseFilterClicked(m_page.Controls()); }

void KEL_ClsOptionsTabG::ReportTypeChanged(int) { KEL_ReportTypeChanged(m_page.Controls()); }

// Edits copies of the two limits. Cancel returns before GetData and leaves them alone; accepted
// values reach the operation only through UpdateOperation.
void KEL_ClsOptionsTabG::ReportOptions() {
  KEL_ReportOptionsDlg dialog(this);
  dialog.FillDialog(m_exportLevels, m_itemsPerLevel);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetData(&m_exportLevels, &m_itemsPerLevel);
}

// The chosen folder replaces the whole text of the edit. With no start folder, a cancelled chooser
// or a failed normalisation the text stays as it was.
void KEL_ClsOptionsTabG::BrowseReportFile() {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  const QString chosen = KEL_GuiPrompt::GetExistingDirectory(this, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 1);
  if (normalized.isEmpty()) return;
  m_page.file->setText(normalized);
}

// --- dialog -----------------------------------------------------------------

KEL_ClsOptionsDlg::KEL_ClsOptionsDlg(QWidget* parent, KEL_AppContext& context, KEL_ClsOperation* operation,
                                     unsigned long tabMask, int commandMode)
    : KEL_OptionsDlgT<KEL_ClsOperation>(
          parent,
          commandMode ? "File System Classification" : "File System Classification - Advanced Options",
          QSize(440, 232)) {
  QTabWidget* tabs = GetTabs();
  // Page order follows these calls, not the bit values: Rules (0x08) comes before Performance
  // (0x02). A mask of 0x11 gives General and Actions only.
  if (tabMask & KEL_CLS_TAB_GENERAL)
    AddPage(new KEL_ClsOptionsTabG(tabs, context), "&General", ":/images/quor_options_16px.png");
  // This page takes its rule list from the operation at construction, while General and Actions
  // first see the operation in FillDialog. A null operation therefore drops the Rules page even
  // when its bit is set.
  if ((tabMask & KEL_CLS_TAB_RULES) && operation)
    AddPage(new KEL_OptionsTabR(tabs, context,
                                operation->GetSearchRules(), "Classify Files Matching Criteria"),
            "&Rules", ":/images/quor_plugin_16px.png");
  AddPerformanceExcludePages(context, tabMask & KEL_CLS_TAB_PERF, tabMask & KEL_CLS_TAB_EXCLUDE);
  if (tabMask & KEL_CLS_TAB_ACTIONS)
    AddPage(new KEL_ClsOptionsTabA(tabs, context), "&Actions", ":/images/quor_action_16px.png");
  AddOkOrSaveButtons(commandMode);
}
