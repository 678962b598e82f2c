/*
 * Builds the modal dialog that edits one process-options record, and the four pages it can hold.
 * The constructor makes the pages the mask asks for and lists them in m_pages; FillDialog and
 * GetData walk that list, so the settings of a page left out are neither shown nor written.
 * FillDialog copies the record into the widgets and GetData copies the widgets back, so a caller
 * that skips GetData keeps the old options. The rules page is different: it ignores the record and
 * works on the rule list given to its constructor.
 */
#include "gui/options/KEL_ProcessOptionsDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/options/KEL_OptionsTab.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Presets of the copy options' performance page (file, block delay).
constexpr int kCopyPresets[4][2] = {{0, 0}, {5, 1}, {50, 10}, {0, 0}};

// The metadata bits the General page shows; the others (folder times and
// permissions of an imported command) are kept as they were.
constexpr uint32_t kProcessShownMetaBits = 0x2F;

// One row of the flag list. The bits form a word local to this page: 1, 2, 4, 8 and 32 are
// metadata bits as the record stores them, while 64 and 128 stand for the progress and verify
// settings, which the record keeps apart.
struct ProcessCopyFlag {
  const char* text;
  uint32_t bit;
};
constexpr ProcessCopyFlag kProcessCopyFlags[] = {
    {"Show Copy Progress", 64},
    {"Copy File Attributes", 1},
    {"Copy File Timestamps", 4},
    {"Copy Owner and Group", 2},
    {"Copy Access Control Lists (ACLs)", 8},
    {"Copy Audit Entries (not kept on Linux)", 32},
    {"Verify After Copy", 128},
};

// The range goes in before the value because a spin box cuts a value to its current range, and
// Qt's default of 0 to 99 would cut a start value of 1000.
QSpinBox* MakeSpin(QWidget* parent, int low, int high, int value, const char* suffix) {
  auto* spin = new QSpinBox(parent);
  spin->setRange(low, high);
  spin->setValue(value);
  spin->setSuffix(suffix);
  spin->setMinimumHeight(24);
  return spin;
}

void AddGridRow(QGridLayout* grid, QWidget* parent, int row, const char* text, QWidget* control) {
  auto* label = new QLabel(text, parent);
  label->setMinimumHeight(24);
  control->setMinimumHeight(24);
  grid->addWidget(label, row, 0);
  grid->addWidget(control, row, 1);
}

}  // namespace

KEL_ProcessOptionsTabG::KEL_ProcessOptionsTabG(QWidget* parent, KEL_ContextView) : KEL_ProcessOptionsTab(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("If Target File Exists:", this);
  label->setMinimumHeight(24);
  m_overwrite = new QComboBox(this);
  m_overwrite->setMinimumHeight(24);
  // The combo's row number is stored as the overwrite mode, so the order of these items is part of
  // the stored data and must not change.
  m_overwrite->addItems({"Overwrite File and Continue", "Skip File and Continue",
                         "Generate Unique File Name", "Overwrite If Source Is Newer"});
  row->addWidget(label);
  row->addWidget(m_overwrite, 1);
  layout->addLayout(row);
  layout->addWidget(KEL_NewSunkenLine(this, 14));
  m_flags = new QTreeWidget(this);
  KEL_MakeFlat(m_flags);
  m_flags->setColumnCount(2);
  KEL_ShowCheckBoxFrames(m_flags);
  m_flags->setHeaderLabels({"", ""});
  m_flags->setColumnWidth(0, 22);
  m_flags->setColumnWidth(1, 200);
  m_flags->header()->hide();
  m_flags->setFocus();
  layout->addWidget(m_flags, 1);
  connect(m_flags, &QTreeWidget::itemDoubleClicked, this, &KEL_ProcessOptionsTabG::FlagClicked);
}

int KEL_ProcessOptionsTabG::FillDialog(KEL_ProcessOptions* options) {
  m_overwrite->setCurrentIndex(static_cast<int>(options->GetOverwriteMode()));
  // Merges the two separate settings into the metadata word so that one test per row can set each
  // check box.
  uint32_t bits = options->GetCopyMetaData();
  if (options->GetShowProgress()) bits |= 64;
  if (options->GetDoVerify()) bits |= 128;
  m_flags->clear();
  for (const ProcessCopyFlag& flag : kProcessCopyFlags) {
    auto* item = new QTreeWidgetItem(m_flags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, (bits & flag.bit) ? Qt::Checked : Qt::Unchecked);
    // The row carries its own bit, so UpdateOptions does not depend on the order of the table.
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(flag.bit));
    item->setText(1, flag.text);
  }
  return 1;
}

int KEL_ProcessOptionsTabG::UpdateOptions(KEL_ProcessOptions* options) {
  options->SetOverwriteMode(static_cast<uint32_t>(m_overwrite->currentIndex()));
  uint32_t f = 0;
  for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_flags->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked)
      f |= static_cast<uint32_t>(item->data(0, Qt::UserRole).toULongLong());
  }
  // Bits the page does not show come from the record, the shown ones from the list; the second
  // mask keeps 64 and 128 out of the metadata. With 0x15 stored and timestamps (4) unticked, 0x15
  // & ~0x2F leaves 0x10, f & 0x2F gives 1, and 0x11 is stored.
  options->SetCopyMetaData((options->GetCopyMetaData() & ~kProcessShownMetaBits) | (f & kProcessShownMetaBits));
  options->SetDoVerify(f & 128);
  options->SetShowProgress(f & 64);
  return 1;
}

// Toggles the current row whichever column the double click fell in; the arguments are not used. A
// row that is current but not selected is left alone.
void KEL_ProcessOptionsTabG::FlagClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* item = m_flags->currentItem();
  if (!item || !item->isSelected()) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

KEL_ProcessOptionsTabP::KEL_ProcessOptionsTabP(QWidget* parent, KEL_ContextView) : KEL_ProcessOptionsTab(parent) {
  auto* grid = new QGridLayout(this);
  m_streams = MakeSpin(this, 1, 16, 1, "");
  m_mode = new QComboBox(this);
  m_mode->addItems({"Full Speed", "Medium Speed", "Low Speed", "Manual Control"});
  m_fileDelay = MakeSpin(this, 0, 100, 0, " ms.");
  m_blockDelay = MakeSpin(this, 0, 100, 0, " ms.");
  AddGridRow(grid, this, 0, "Stream Count:", m_streams);
  AddGridRow(grid, this, 1, "Performance Mode:", m_mode);
  AddGridRow(grid, this, 2, "File Delay:", m_fileDelay);
  AddGridRow(grid, this, 3, "Block Delay:", m_blockDelay);
  grid->setRowStretch(4, 1);
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_ProcessOptionsTabP::PerfModeChanged);
  // The combo took row 0 before the signal was connected, so the first preset and the enabled
  // state of the delay boxes are applied by hand.
  PerfModeChanged(m_mode->currentIndex());
}

void KEL_ProcessOptionsTabP::PerfModeChanged(int) {
  KEL_ApplyPerfPreset(m_mode->currentIndex(), kCopyPresets, m_fileDelay, m_blockDelay);
}

int KEL_ProcessOptionsTabP::FillDialog(KEL_ProcessOptions* options) {
  // The mode comes first: changing the row runs PerfModeChanged, which puts the preset into both
  // delay boxes, and the stored delays set afterwards replace it. In the other order a manual
  // setting of 30 and 5 ms would end as 0 and 0.
  m_mode->setCurrentIndex(static_cast<int>(options->GetPerfMode()));
  m_streams->setValue(static_cast<int>(options->GetStreamCount()));
  m_fileDelay->setValue(static_cast<int>(options->GetFileDelay()));
  m_blockDelay->setValue(static_cast<int>(options->GetBlockDelay()));
  return 1;
}

// The delays are stored along with the mode even when a preset filled them: picking medium speed
// stores 5 and 1.
int KEL_ProcessOptionsTabP::UpdateOptions(KEL_ProcessOptions* options) {
  options->SetPerfMode(static_cast<uint32_t>(m_mode->currentIndex()));
  options->SetStreamCount(static_cast<uint32_t>(m_streams->value()));
  options->SetFileDelay(static_cast<uint32_t>(m_fileDelay->value()));
  options->SetBlockDelay(static_cast<uint32_t>(m_blockDelay->value()));
  return 1;
}

KEL_ProcessOptionsTabE::KEL_ProcessOptionsTabE(QWidget* parent, KEL_ContextView) : KEL_ProcessOptionsTab(parent) {
  auto* grid = new QGridLayout(this);
  m_retryCount = MakeSpin(this, 0, 10, 0, "");
  m_retryDelay = MakeSpin(this, 0, 3600, 60, " Sec");
  m_maxPending = MakeSpin(this, 1000, 100000, 1000, "");
  AddGridRow(grid, this, 0, "Error Retry Count:", m_retryCount);
  AddGridRow(grid, this, 1, "Error Retry Delay:", m_retryDelay);
  AddGridRow(grid, this, 2, "Max Pending Task:", m_maxPending);
  grid->setRowStretch(3, 1);
}

namespace {
// A spin box shows a stored value out of its range at the nearest bound.
int Clamped(uint32_t value) { return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(value); }
}  // namespace

// Clamped keeps a huge stored value positive, so the box stops at its upper bound and not its
// lower one. A stored retry delay of 5000 shows as 3600 and a task limit of 0 as 1000, and
// UpdateOptions then writes those shown values back.
int KEL_ProcessOptionsTabE::FillDialog(KEL_ProcessOptions* options) {
  m_retryCount->setValue(Clamped(options->GetRetryCount()));
  m_retryDelay->setValue(Clamped(options->GetRetryTimeOut()));
  m_maxPending->setValue(Clamped(options->GetMaxPendingTask()));
  return 1;
}

int KEL_ProcessOptionsTabE::UpdateOptions(KEL_ProcessOptions* options) {
  options->SetRetryCount(static_cast<uint32_t>(m_retryCount->value()));
  options->SetRetryTimeOut(static_cast<uint32_t>(m_retryDelay->value()));
  options->SetMaxPendingTask(static_cast<uint32_t>(m_maxPending->value()));
  return 1;
}

KEL_ProcessOptionsTabR::KEL_ProcessOptionsTabR(QWidget* parent, KEL_ContextView context,
                                               KEL_SearchRuleList* rules)
    : KEL_ProcessOptionsTab(parent) {
  auto* layout = new QVBoxLayout(this);
  m_rules = new KEL_QuorixSearchRules(this, context, rules, 0, "Copy Files Matching Criteria", 0);
  layout->addWidget(m_rules, 1);
}

int KEL_ProcessOptionsTabR::FillDialog(KEL_ProcessOptions*) { return m_rules->UpdateWidget(); }

int KEL_ProcessOptionsTabR::UpdateOptions(KEL_ProcessOptions*) { return m_rules->UpdateRuleList(); }

KEL_ProcessOptionsDlg::KEL_ProcessOptionsDlg(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules,
                                             const char* title, unsigned long tabMask)
    : QDialog(parent) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));
  auto* layout = new QVBoxLayout(this);
  m_tabs = new KEL_TabWidget(this);
  layout->addWidget(m_tabs, 1);
  // Adds a page to the tabs and to m_pages together, so both keep the same order. The list holds
  // plain pointers; the tab widget owns the pages.
  auto add = [&](KEL_ProcessOptionsTab* page, const char* text, const char* icon) {
    m_tabs->addTab(page, KEL_ImageIcon(icon), text);
    m_pages.push_back({page, QString(text)});
  };
  if (tabMask & KEL_PO_TAB_GENERAL)
    add(new KEL_ProcessOptionsTabG(m_tabs, context), "&General", ":/images/quor_options_16px.png");
  // Without a rule list the bit is ignored: mask 0x0F then gives three pages, General, Performance
  // and Error Handling.
  if ((tabMask & KEL_PO_TAB_RULES) && rules)
    add(new KEL_ProcessOptionsTabR(m_tabs, context, rules), "&Rules", ":/images/quor_plugin_16px.png");
  if (tabMask & KEL_PO_TAB_PERF)
    add(new KEL_ProcessOptionsTabP(m_tabs, context), "&Performance", ":/images/quor_perf_16px.png");
  if (tabMask & KEL_PO_TAB_ERRORS)
    add(new KEL_ProcessOptionsTabE(m_tabs, context), "&Error Handling", ":/images/quor_folder_lock_16px.png");
  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_ok->setFocus();
  setMinimumSize(440, 232);
}

int KEL_ProcessOptionsDlg::FillDialog(KEL_ProcessOptions* options) {
  for (Page& page : m_pages) page.widget->FillDialog(options);
  return 1;
}

int KEL_ProcessOptionsDlg::GetData(KEL_ProcessOptions* options) {
  for (Page& page : m_pages) page.widget->UpdateOptions(options);
  return 1;
}
