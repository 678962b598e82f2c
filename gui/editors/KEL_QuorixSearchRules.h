#pragma once
// The rule-list editor widget every operation dialog embeds: the rules of a
// KEL_SearchRuleList as a two-column tree (icon by rule type, description),
// Add and Delete buttons and the list's And / Or choice.
//
// It edits the borrowed list in place: an added, replaced or deleted rule
// and an added nested list change the host's list at once, so a host's
// Cancel keeps them; only the And / Or choice waits for UpdateRuleList.
//
// Hosts: construct it over their list, call UpdateWidget once from their
// fill step (the tree stays empty until then) and UpdateRuleList when their
// dialog is accepted. Single rules are added and edited in the rule
// condition dialog (Add, a double click, the context menu), nested lists in
// "Nested File Matching Rules".
//
// A rule is never lost to a failed edit: a new rule (added, or replacing
// one of another kind) joins the list only once the editor has filled it;
// until then the old rule stays where it was. GUI thread only.
#include <QDialog>
#include <QTreeWidget>
#include <QWidget>

#include "gui/foundation/KEL_ContextView.h"
#include "platform/base/KEL_Object.h"

class KEL_SearchRuleList;
class KEL_DialogButton;
class QComboBox;
class QMenu;
class QToolButton;
class KEL_QuorixSearchRules;

// The rule tree: knows its owner so its context menu reaches the widget.
class KEL_QuorixRuleTree : public QTreeWidget {
 public:
  KEL_QuorixRuleTree(QWidget* parent, KEL_QuorixSearchRules* owner)
      : QTreeWidget(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_QuorixSearchRules* m_owner;
};

class KEL_QuorixSearchRules : public QWidget, public KEL_Object {
  Q_OBJECT
 public:
  // The two int arguments are options of other hosts; the option pages pass
  // 0. The tree stays empty until UpdateWidget. `caption` is UTF-8.
  KEL_QuorixSearchRules(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* rules, int option,
                        const char* caption, int flags);
  ~KEL_QuorixSearchRules() override = default;

  // Writes the And / Or choice into the list. 1.
  virtual int UpdateRuleList();
  // Shows the list's And / Or choice and rebuilds the tree. 1.
  virtual int UpdateWidget();

  // The context menu of the tree (the caller owns it).
  QMenu* BuildContextMenu(QWidget* parent);
  // The icon of a rule type.
  static const char* GetRuleIcon(uint32_t ruleType);

  QTreeWidget* GetTree() const { return m_tree; }
  QComboBox* GetLogicBox() const { return m_logic; }

 public slots:
  void AddRule();
  void AddRuleList();
  void DeleteRule();
  void EditRule();
  void RuleClicked(QTreeWidgetItem* item, int column);

 private:
  void Refresh();
  // The selected current row's rule id; 0 with no selected row.
  int GetSelectedRuleId(uint32_t* ruleId) const;
  // Runs the nested-list dialog over `nested`; 1 when accepted.
  int EditNestedList(KEL_SearchRuleList* nested);
  // Creates a rule of `type` before the entry at `position`, lets the
  // editor fill it and keeps it only when that succeeds: 1 and its id, or
  // 0 with the list as it was.
  int InsertFilledRule(uint32_t type, uint32_t position, class KEL_QuorixRuleWidget* editor,
                       uint32_t* newId);

  KEL_ContextView m_context;  // borrowed members
  KEL_SearchRuleList* m_rules;
  KEL_QuorixRuleTree* m_tree;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_delete;
  QComboBox* m_logic;
};

// "Nested File Matching Rules": a rule widget over a nested list.
class KEL_NestedRulesDlg : public QDialog {
 public:
  KEL_NestedRulesDlg(QWidget* parent, KEL_ContextView context, KEL_SearchRuleList* nested);
  int UpdateWidget();
  int UpdateRuleList();
  KEL_QuorixSearchRules* GetRuleWidget() const { return m_rules; }

 private:
  KEL_QuorixSearchRules* m_rules;
};
