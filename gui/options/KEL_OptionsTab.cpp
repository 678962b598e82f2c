/*
 * Implements the walks that fill and update a list of pages, and three ready pages: excluded
 * directories, performance settings and search rules. The first two copy values from the operation
 * into widgets on a fill and write them back on an update, so until then edits live in the widgets
 * alone. The rules page instead hands both steps to an editor bound to a rule list at
 * construction. The operation travels as an untyped pointer that a page casts back itself.
 */
#include "gui/options/KEL_OptionsTab.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

#include "core/tasks/KEL_Operation.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/path/KEL_Path.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// Presets of the operation dialogs' performance page (file, block delay).
constexpr int kOperationPresets[4][2] = {{0, 0}, {1, 1}, {10, 10}, {0, 0}};

QToolButton* DirButton(QWidget* parent, const char* text, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setMinimumSize(40, 58);
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);  // never narrower than its text
  button->setIconSize(QSize(32, 32));
  // The icon holds the folder drawn at 32 x 32 as well.
  button->setIcon(KEL_ImageIcon(icon));
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  return button;
}

}  // namespace

// Modes 0 to 2 show their preset with the boxes locked; mode 3 shows its row's numbers and unlocks
// them. With the operation presets, mode 2 gives 10 and 10, locked. A mode outside 0 to 3, such as
// the -1 of a combo without a selection, gives 0 and 0, locked.
void KEL_ApplyPerfPreset(int mode, const int presets[4][2], QSpinBox* fileDelay,
                         QSpinBox* blockDelay) {
  const bool known = mode >= 0 && mode < 4;
  fileDelay->setValue(known ? presets[mode][0] : 0);
  blockDelay->setValue(known ? presets[mode][1] : 0);
  fileDelay->setEnabled(mode == 3);
  blockDelay->setEnabled(mode == 3);
}

int OptionsDlgFillTabs(const KEL_OptionsPageList& pages, void* operation) {
  // The pages' results are not looked at, so one page giving 0 does not keep the later ones from
  // being filled.
  for (const KEL_OptionsPage& page : pages) page.widget->FillDialog(operation);
  return 1;
}

int OptionsDlgUpdateTabs(const KEL_OptionsPageList& pages, void* operation) {
  for (const KEL_OptionsPage& page : pages) page.widget->UpdateOperation(operation);
  return 1;
}

KEL_OptionsTabE::KEL_OptionsTabE(QWidget* parent, KEL_ContextView) : KEL_OptionsTab(parent) {
  auto* layout = new QHBoxLayout(this);
  m_list = new QTreeWidget(this);
  KEL_MakeFlat(m_list);
  // Several rows can be selected at once, which DeleteExcludeDir relies on to remove them in one
  // go.
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"", "Exclude Directories"});
  m_list->setColumnWidth(0, 22);
  m_list->setColumnWidth(1, 120);
  m_list->setFocus();
  layout->addWidget(m_list);
  auto* column = new QVBoxLayout;
  QToolButton* add = DirButton(this, "Add", ":/images/quor_add_dir.png");
  QToolButton* del = DirButton(this, "Del", ":/images/quor_del_dir.png");
  connect(add, &QToolButton::clicked, this, &KEL_OptionsTabE::AddExcludeDir);
  connect(del, &QToolButton::clicked, this, &KEL_OptionsTabE::DeleteExcludeDir);
  column->addWidget(add);
  column->addWidget(del);
  column->addStretch(1);
  layout->addLayout(column);
}

void KEL_OptionsTabE::AddRow(const QString& path) {
  // Constructing the item with the list as parent appends it and makes the list its owner. The
  // path sits in column 1, where the other methods read it back.
  auto* item = new QTreeWidgetItem(m_list);
  item->setIcon(0, KEL_ImageIcon(":/images/quor_folder_16px.png"));
  item->setText(1, path);
  m_list->scrollToItem(item);
}

int KEL_OptionsTabE::FillDialog(void* operation) {
  m_list->clear();
  // A cast from void* adjusts no address, so the KEL_Operation part must lie at the very start of
  // the object the caller passed.
  const KEL_ConfigObj* dirs = static_cast<KEL_Operation*>(operation)->GetExcludeDirs();
  for (size_t i = 0; i < dirs->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // A directory is stored as the name of a field and the field's value is not used. Entries
    // without a name are skipped.
    if (dirs->GetFieldByIndex(i, &field) && field && field->GetName())
      AddRow(QString::fromUtf8(field->GetName()));
  }
  return 1;
}

int KEL_OptionsTabE::UpdateOperation(void* operation) {
  KEL_ConfigObj* dirs = static_cast<KEL_Operation*>(operation)->GetExcludeDirs();
  // The set is emptied and rebuilt from the rows, which is how deleted rows leave the operation
  // too.
  dirs->Clear();
  for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    dirs->AddField(m_list->topLevelItem(i)->text(1).toUtf8().constData(), "");
  return 1;
}

void KEL_OptionsTabE::AddExcludeDir() {
  const QString answer = KEL_GuiPrompt::GetExistingDirectory(this, QString(), QString());
  if (answer.isEmpty()) return;
  char normal[4096];
  // Normalising comes before the comparison, so two spellings of one folder that normalise alike
  // count as duplicates. A path that cannot be normalised is dropped without a message.
  if (!KEL_NormalizePath(answer.toUtf8().constData(), normal, sizeof normal, 1)) return;
  const QString path = QString::fromUtf8(normal);
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    // The match is exact, byte by byte: a folder inside one already listed is still accepted as a
    // new row.
    if (m_list->topLevelItem(i)->text(1).toUtf8() == QByteArray(normal)) {
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                             "The specified input directory already exists.");
      return;
    }
  }
  AddRow(path);
}

void KEL_OptionsTabE::DeleteExcludeDir() {
  // Holds copies of the texts, since clearing the list destroys its items. With five rows and two
  // selected, three are kept and added again in their old order.
  std::vector<QString> kept;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (!item->isSelected()) kept.push_back(item->text(1));
  }
  // Nothing was selected, so the list is left alone and does not scroll.
  if (static_cast<int>(kept.size()) == m_list->topLevelItemCount()) return;
  m_list->clear();
  for (const QString& path : kept) AddRow(path);
}

KEL_OptionsTabP::KEL_OptionsTabP(QWidget* parent, KEL_ContextView) : KEL_OptionsTab(parent) {
  auto* grid = new QGridLayout(this);
  auto addRow = [&](int row, const char* text, QWidget* control) {
    auto* label = new QLabel(text, this);
    label->setMinimumHeight(24);
    control->setMinimumHeight(24);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
  };
  auto makeSpin = [&](int low, int high, const char* suffix) {
    auto* spin = new QSpinBox(this);
    spin->setRange(low, high);
    // The box starts at its lowest value, so threads show 1 and delays 0 until a fill.
    spin->setValue(low);
    spin->setSuffix(suffix);
    return spin;
  };
  m_threads = makeSpin(1, 32, "");
  m_mode = new QComboBox(this);
  m_mode->addItems({"Full Speed", "Medium Speed", "Low Speed", "Manual Control"});
  m_fileDelay = makeSpin(0, 1000, " ms.");
  m_blockDelay = makeSpin(0, 1000, " ms.");
  addRow(0, "Processing Threads:", m_threads);
  addRow(1, "Performance Mode:", m_mode);
  addRow(2, "File Delay:", m_fileDelay);
  addRow(3, "Block Delay:", m_blockDelay);
  grid->setRowStretch(4, 1);
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_OptionsTabP::PerfModeChanged);
  // The combo selected its first entry while being filled, before the signal was connected, so the
  // first preset has to be applied by hand. It leaves both delays at 0 and locked.
  PerfModeChanged(m_mode->currentIndex());
}

void KEL_OptionsTabP::PerfModeChanged(int) {
  KEL_ApplyPerfPreset(m_mode->currentIndex(), kOperationPresets, m_fileDelay, m_blockDelay);
}

int KEL_OptionsTabP::FillDialog(void* operation) {
  const KEL_ProcessOptions* options = static_cast<KEL_Operation*>(operation)->GetProcessOptions();
  // The mode must be set before the delays, because a change of index runs PerfModeChanged, which
  // overwrites both. For stored mode 3 with delays 25 and 5, the boxes are first reset to 0 and
  // unlocked, then receive 25 and 5; in the reverse order the stored numbers would be lost.
  m_mode->setCurrentIndex(static_cast<int>(options->GetPerfMode()));
  // The spin box keeps to 1 to 32, so a stored 0 shows as 1 and a stored 64 as 32, and an update
  // writes back the shown number.
  m_threads->setValue(static_cast<int>(options->GetStreamCount()));
  m_fileDelay->setValue(static_cast<int>(options->GetFileDelay()));
  m_blockDelay->setValue(static_cast<int>(options->GetBlockDelay()));
  return 1;
}

int KEL_OptionsTabP::UpdateOperation(void* operation) {
  KEL_ProcessOptions* options = static_cast<KEL_Operation*>(operation)->GetProcessOptions();
  options->SetPerfMode(static_cast<uint32_t>(m_mode->currentIndex()));
  options->SetStreamCount(static_cast<uint32_t>(m_threads->value()));
  // The delays are written in each mode, not just the manual one, so choosing a preset stores its
  // numbers along with the mode.
  options->SetFileDelay(static_cast<uint32_t>(m_fileDelay->value()));
  options->SetBlockDelay(static_cast<uint32_t>(m_blockDelay->value()));
  return 1;
}

// The page edits the list passed here and ignores the operation given to the two methods below, so
// the caller has to pass the rules of the operation the dialog is editing.
KEL_OptionsTabR::KEL_OptionsTabR(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules,
                                 const char* caption)
    : KEL_OptionsTab(parent) {
  auto* layout = new QVBoxLayout(this);
  m_rules = new KEL_QuorixSearchRules(this, context, rules, 0, caption, 0);
  layout->addWidget(m_rules, 1);
}

int KEL_OptionsTabR::FillDialog(void*) {
  m_rules->UpdateWidget();
  return 1;
}

int KEL_OptionsTabR::UpdateOperation(void*) {
  // Rule edits are passed on by the editor itself, to the list it was built with.
  m_rules->UpdateRuleList();
  return 1;
}
