/*
 * Edits a borrowed rule list through a tree that is thrown away and rebuilt from the list. Each
 * row carries only its rule's id, so a slot takes the id of the selected row, acts on the list
 * with it and then calls Refresh to show the result. Plain rules get their values from the editor
 * inside the rule dialog, while nested lists open a dialog that holds this same widget, so nesting
 * works to any depth. The And / Or box stands outside this cycle: UpdateWidget reads it from the
 * list and UpdateRuleList writes it back.
 */
#include "gui/editors/KEL_QuorixSearchRules.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <string>

#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/editors/KEL_QuorixSearchRuleDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "platform/report/KEL_Report.h"
#include "gui/icons/KEL_ImageIcon.h"

// The exec call returns only when the menu has closed and the slot of a chosen row has run,
// including any dialog it opened, so the menu can be deleted right after it.
void KEL_QuorixRuleTree::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = m_owner->BuildContextMenu(this);
  menu->exec(event->globalPos());
  delete menu;
}

KEL_QuorixSearchRules::KEL_QuorixSearchRules(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules,
                                             int, const char* caption, int)
    : QWidget(parent), m_context(context), m_rules(rules) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_tree = new KEL_QuorixRuleTree(this, this);
  m_tree->setColumnCount(2);
  m_tree->setHeaderLabels({"", QString::fromUtf8(caption ? caption : "")});
  // Column 0 shows just the icon, but its item data also holds the rule id that GetSelectedRuleId
  // reads.
  m_tree->setColumnWidth(0, 22);
  m_tree->setColumnWidth(1, 160);
  KEL_MakeFlat(m_tree);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->header()->setSectionsMovable(false);
  layout->addWidget(m_tree, 1);

  auto* column = new QVBoxLayout;
  m_add = new KEL_DialogButton(this, "Add", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_add->setMinimumSize(60, 24);
  m_delete = new KEL_DialogButton(this, "Delete", 60);
  m_delete->setMinimumSize(60, 24);
  m_logic = new QComboBox(this);
  // The order matters: UpdateRuleList and UpdateWidget treat index 1 as And and index 0 as Or.
  m_logic->addItems({"Or", "And"});
  m_logic->setMinimumSize(60, 24);
  column->addWidget(m_add);
  column->addWidget(m_delete);
  column->addStretch(1);
  column->addWidget(m_logic);
  layout->addLayout(column);

  connect(m_add, &QPushButton::clicked, this, &KEL_QuorixSearchRules::AddRule);
  connect(m_delete, &QPushButton::clicked, this, &KEL_QuorixSearchRules::DeleteRule);
  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_QuorixSearchRules::RuleClicked);
}

// Types without a case of their own, such as 20 or 25, get the plain file icon, so the result is
// never null.
const char* KEL_QuorixSearchRules::GetRuleIcon(uint32_t type) {
  switch (type) {
    case 0: return ":/images/quor_filter_all_16px.png";
    case 1: case 2: case 3: case 4: case 5: case 6: return ":/images/quor_find_name_16px.png";
    case 7: return ":/images/quor_size_16px.png";
    case 8: case 9: case 10: return ":/images/quor_time_16px.png";
    case 11: case 19: return ":/images/quor_file_attr_16px.png";
    case 12: return ":/images/quor_find_bin_16px.png";
    case 13: return ":/images/quor_find_text_16px.png";
    case 14: return ":/images/quor_plugin_16px.png";
    case 15: case 16: case 17: return ":/images/quor_date_16px.png";
    case 18: return ":/images/quor_image_16px.png";
    case 21: return ":/images/quor_user_16px.png";
    case 22: case 23: case 24: return ":/images/quor_find_length_16px.png";
    default: return ":/images/quor_file_16px.png";
  }
}

// An index other than 1, even -1 for no choice, is written as Or. Without a list nothing is
// written and the result is still 1.
int KEL_QuorixSearchRules::UpdateRuleList() {
  if (m_rules) m_rules->SetRuleLogic(m_logic->currentIndex() == 1 ? KEL_RULE_LOGIC_AND : KEL_RULE_LOGIC_OR);
  return 1;
}

int KEL_QuorixSearchRules::UpdateWidget() {
  if (m_rules) m_logic->setCurrentIndex(m_rules->GetRuleLogic() == KEL_RULE_LOGIC_AND ? 1 : 0);
  Refresh();
  return 1;
}

// The tree is cleared before the list is checked, so a null list leaves it empty. Clearing
// destroys the items and with them the selection: after a Refresh the user has to select a row
// again before Edit or Delete does anything.
void KEL_QuorixSearchRules::Refresh() {
  m_tree->clear();
  if (!m_rules) return;
  for (const auto& rule : m_rules->GetRuleList()) {
    auto* item = new QTreeWidgetItem(m_tree);
    item->setIcon(0, KEL_ImageIcon(GetRuleIcon(rule->GetRuleType())));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(rule->GetRuleId()));
    std::string text;
    rule->BuildDescription(&text);
    // The limit counts UTF-8 bytes, not characters: a description of 300 bytes is cut to its first
    // 255.
    if (text.size() > 255) text.resize(255);
    item->setText(1, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
}

QMenu* KEL_QuorixSearchRules::BuildContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  // A null icon gives a row with text only. The slots are connected to this widget, not to the
  // menu's parent, so they act on this widget's list and selection.
  auto add = [&](const char* icon, const char* text, void (KEL_QuorixSearchRules::*slot)()) {
    QAction* action = icon ? menu->addAction(KEL_ImageIcon(icon), text) : menu->addAction(text);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  add(":/images/quor_add_16px.png", "Add Rule ...", &KEL_QuorixSearchRules::AddRule);
  menu->addSeparator();
  add(":/images/quor_filter_all_16px.png", "Add Nested Rule List...", &KEL_QuorixSearchRules::AddRuleList);
  menu->addSeparator();
  add(nullptr, "Edit Rule ...", &KEL_QuorixSearchRules::EditRule);
  add(nullptr, "Delete Rule...", &KEL_QuorixSearchRules::DeleteRule);
  return menu;
}

// The current row can be left unselected, for example after a Ctrl+click on it, so both states are
// checked; ruleId is untouched when the result is 0.
int KEL_QuorixSearchRules::GetSelectedRuleId(uint32_t* ruleId) const {
  QTreeWidgetItem* item = m_tree->currentItem();
  if (!item || !item->isSelected()) return 0;
  bool ok = false;
  const qulonglong id = item->data(0, Qt::UserRole).toULongLong(&ok);
  *ruleId = ok ? static_cast<uint32_t>(id) : 0;
  return 1;
}

// The rule is already in the list while the editor fills it, because AddRule of the list both
// creates and places it. Its id is read first so that a failed fill can take it out again, and
// newId is written only on success.
int KEL_QuorixSearchRules::InsertFilledRule(uint32_t type, uint32_t position,
                                            KEL_QuorixRuleWidget* editor, uint32_t* newId) {
  KEL_SearchRuleFactory factory(m_context.GetConfigUser(), 1);
  KEL_SearchRule* rule = nullptr;
  if (!m_rules->AddRule(&factory, type, &rule, position) || !rule) return 0;
  const uint32_t id = rule->GetRuleId();
  // A rule the editor could not fill would be evaluated unseen: it goes.
  if (!editor->UpdateSearchRule(rule)) {
    m_rules->DeleteRule(id);
    return 0;
  }
  *newId = id;
  return 1;
}

// The editor belongs to the dialog, so the rule has to be filled while the dialog object still
// exists.
void KEL_QuorixSearchRules::AddRule() {
  if (!m_rules) return;
  KEL_QuorixSearchRuleDlg dialog(parentWidget(), m_context);
  if (dialog.exec() != QDialog::Accepted) return;
  KEL_QuorixRuleWidget* editor = dialog.GetRuleWidget();
  if (!editor) return;
  uint32_t id = 0;
  InsertFilledRule(static_cast<uint32_t>(editor->GetRuleType()), KEL_RULE_POSITION_END, editor, &id);
  Refresh();
}

// UpdateWidget must come before exec, or the dialog would open with an empty tree. The nested And
// / Or choice is written only after acceptance.
int KEL_QuorixSearchRules::EditNestedList(KEL_SearchRuleList* nested) {
  KEL_NestedRulesDlg dialog(this, m_context, nested);
  dialog.UpdateWidget();
  if (dialog.exec() != QDialog::Accepted) return 0;
  dialog.UpdateRuleList();
  return 1;
}

// The nested list joins its parent before the dialog opens, so that the dialog has a list to edit.
// Cancelling deletes it with whatever was added inside, and needs no Refresh because the tree
// never showed it.
void KEL_QuorixSearchRules::AddRuleList() {
  KEL_SearchRuleList* nested = nullptr;
  if (!m_rules || !m_rules->AddRuleList(&nested) || !nested) return;
  if (EditNestedList(nested)) {
    Refresh();
  } else {
    m_rules->DeleteRule(nested->GetRuleId());
  }
}

void KEL_QuorixSearchRules::DeleteRule() {
  uint32_t id = 0;
  if (!m_rules || !GetSelectedRuleId(&id)) return;
  m_rules->DeleteRule(id);
  Refresh();
}

// Takes one of three ways: a nested list opens its own dialog, a rule whose type is unchanged is
// refilled in place and keeps its id and position, and a rule of a new type is replaced.
void KEL_QuorixSearchRules::EditRule() {
  uint32_t id = 0;
  if (!m_rules || !GetSelectedRuleId(&id)) return;
  KEL_SearchRule* rule = nullptr;
  if (!m_rules->GetRule(id, &rule) || !rule) {
    KEL_REPORT(5, "KEL_QuorixSearchRules::EditRule: invalid condition id - %ld",
               static_cast<long>(id));
    return;
  }
  if (rule->GetRuleType() == KEL_RULE_TYPE_LIST) {
    // Changes made inside stay even when that dialog is cancelled: it edits
    // the nested list in place.
    if (EditNestedList(static_cast<KEL_SearchRuleList*>(rule))) Refresh();
    return;
  }
  KEL_QuorixSearchRuleDlg dialog(parentWidget(), m_context);
  dialog.FillDialog(rule);
  if (dialog.exec() != QDialog::Accepted) return;
  KEL_QuorixRuleWidget* editor = dialog.GetRuleWidget();
  if (!editor) return;
  const auto type = static_cast<uint32_t>(editor->GetRuleType());
  if (type == rule->GetRuleType()) {
    if (editor->UpdateSearchRule(rule)) Refresh();
    return;
  }
  // Another kind: the new rule is made and filled in front of the old one,
  // which goes only then, so a failure leaves the list as it was.
  uint32_t position = 0;
  // With rules A, B, C and B edited, position stops at 1; the new rule N gives A, N, B, C, and
  // deleting B leaves A, N, C. B is deleted by id because the insertion has moved its index to 2.
  const auto& entries = m_rules->GetRuleList();
  while (position < entries.size() && entries[position].get() != rule) ++position;
  uint32_t newId = 0;
  if (InsertFilledRule(type, position, editor, &newId)) m_rules->DeleteRule(id);
  Refresh();
}

// The arguments are not needed: the double click has already made its row the selected one, which
// EditRule reads.
void KEL_QuorixSearchRules::RuleClicked(QTreeWidgetItem*, int) { EditRule(); }

// OK and Cancel only close the dialog. Its user calls UpdateWidget before running it and
// UpdateRuleList after acceptance, as EditNestedList does.
KEL_NestedRulesDlg::KEL_NestedRulesDlg(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* nested)
    : QDialog(parent) {
  setWindowTitle("Nested File Matching Rules");
  setModal(true);
  setMinimumSize(400, 162);
  auto* layout = new QVBoxLayout(this);
  m_rules = new KEL_QuorixSearchRules(this, context, nested, 0, "Nested File Matching Rules", 0);
  m_rules->setMinimumSize(380, 92);
  layout->addWidget(m_rules, 1);
  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  layout->addWidget(line);
  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  layout->addLayout(KEL_MakeButtonRow({}, {ok, cancel}, ok));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int KEL_NestedRulesDlg::UpdateWidget() { return m_rules->UpdateWidget(); }

int KEL_NestedRulesDlg::UpdateRuleList() { return m_rules->UpdateRuleList(); }
