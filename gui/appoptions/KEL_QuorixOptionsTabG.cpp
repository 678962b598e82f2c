/*
 * Shows on/off options as rows with a check box and writes them back, for a page of the options
 * dialog and for a separate first-start dialog. Both use the same helpers to read an option into a
 * row, to toggle the row on a double click and to store all rows. The page lists every plain
 * option, the dialog just those its caller adds with AddOption. Toggling changes only the row; the
 * configuration is written in UpdateConfig.
 */
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"

namespace {

QTreeWidget* MakeOptionList(QWidget* parent, const char* header, int firstWidth) {
  QTreeWidget* list = KEL_NewFlatList(parent, {"", header});
  list->setColumnWidth(0, firstWidth);
  list->setColumnWidth(1, 200);
  list->setFocus();
  return list;
}

// What an option means on this system, where its stored name says it in
// another system's words. The stored names stay as they are.
QString OptionLabel(const char* name) {
  static const struct {
    const char* name;
    const char* label;
  } kLabels[] = {
      {KEL_ADVOPT_FOLLOW_LINKS, "Follow Directory Links and Mount Points"},
      {KEL_ADVOPT_SHOW_HIDDEN_FILES, "Show Hidden Files (Names Starting With a Dot)"},
  };
  for (const auto& entry : kLabels) {
    // The match is exact and case-sensitive; a name without an entry is shown as stored.
    if (std::strcmp(entry.name, name) == 0) return QString::fromUtf8(entry.label);
  }
  return QString::fromUtf8(name);
}

// The configuration reads the value as a decimal number: "2" and "-1" are
// on, a text that is no number is off.
void AddOptionRow(QTreeWidget* list, const KEL_Field* field, const KEL_QuorConfigUser* user) {
  auto* item = new QTreeWidgetItem(list);
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  item->setCheckState(0, user->GetAdvancedOption(field->GetName()) ? Qt::Checked : Qt::Unchecked);
  item->setText(1, OptionLabel(field->GetName()));
  // The label may differ from the stored name, so the name travels with the row as the key for
  // WriteOptions.
  item->setData(1, Qt::UserRole, QString::fromUtf8(field->GetName()));
}

void FlipCurrentRow(QTreeWidget* list) {
  QTreeWidgetItem* item = list->currentItem();
  // A row can stay current after its selection is cleared, so both are tested.
  if (!item || !item->isSelected()) return;
  item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void WriteOptions(QTreeWidget* list, KEL_QuorConfigUser* user) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    const QByteArray name = item->data(1, Qt::UserRole).toString().toUtf8();
    if (name.isEmpty()) continue;
    // Rows are written whether touched or not, and as 1 or 0: a stored "2" shows as checked and is
    // set to 1.
    user->SetAdvancedOption(name.constData(), item->checkState(0) == Qt::Checked ? 1 : 0);
  }
}

}  // namespace

KEL_QuorixOptionsTabG::KEL_QuorixOptionsTabG(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* layout = new QVBoxLayout(this);
  m_list = MakeOptionList(this, "Options", 22);
  layout->addWidget(m_list, 1);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixOptionsTabG::OptionClicked);
}

int KEL_QuorixOptionsTabG::FillDialog() {
  // Lets the page be filled again without doubling its rows.
  m_list->clear();
  for (auto* field = m_context.GetConfigUser()->GetAdvancedOptions()->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject()) AddOptionRow(m_list, field, m_context.GetConfigUser());
  }
  return 1;
}

int KEL_QuorixOptionsTabG::UpdateConfig() {
  WriteOptions(m_list, m_context.GetConfigUser());
  return 1;
}

void KEL_QuorixOptionsTabG::OptionClicked(QTreeWidgetItem*, int) { FlipCurrentRow(m_list); }

KEL_FirstStartDlg::KEL_FirstStartDlg(QWidget* parent, KEL_ContextView context)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_context(context) {
  // The window flags ask for a title but no close button, which leaves Save as the visible way
  // out.
  auto* layout = new QVBoxLayout(this);
  setWindowTitle("Initial Configuration Dialog");
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->SetStatusString(KEL_STATUS_NEUTRAL, "Select Initial Product Configuration");
  m_status->setMinimumHeight(40);
  layout->addWidget(m_status);
  m_list = MakeOptionList(this, "Option", 24);
  layout->addWidget(m_list, 1);
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, &KEL_FirstStartDlg::OptionClicked);
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {m_save}, m_save));
  connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
  // Takes back the focus that MakeOptionList gave to the list.
  m_save->setFocus();
  setMinimumSize(380, 224);
  m_valid = 1;
}

int KEL_FirstStartDlg::AddOption(const char* key) {
  KEL_Field* field = nullptr;
  // The order matters: field stays null until the lookup succeeds, so IsObject comes last. A key
  // added twice gives two rows, and the lower one wins because WriteOptions goes from top to
  // bottom.
  if (!key || !*key || !m_context.GetConfigUser()->GetAdvancedOptions()->GetFieldByName(key, &field) ||
      field->IsObject())
    return 0;
  AddOptionRow(m_list, field, m_context.GetConfigUser());
  return 1;
}

int KEL_FirstStartDlg::UpdateConfig() {
  WriteOptions(m_list, m_context.GetConfigUser());
  return 1;
}

void KEL_FirstStartDlg::OptionClicked(QTreeWidgetItem*, int) { FlipCurrentRow(m_list); }
