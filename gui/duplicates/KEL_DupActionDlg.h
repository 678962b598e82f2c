#pragma once
// The duplicate removal actions of a duplicate search: the editor of one
// action ("Duplicate Files Removal Action") and the "Actions" page of the
// duplicate options, an ordered list with add, edit, move and delete and
// the list's mode.
//
// Both edit core objects in place: the page's commands change the
// operation's action list at once (a cancelled options dialog keeps them);
// only the mode waits for UpdateOperation. The editor's rule list is edited
// in place too, so a cancelled editor keeps its rule changes. GUI thread
// only.
#include <QDialog>
#include <QTreeWidget>

#include <cstdint>

#include "gui/foundation/KEL_ContextView.h"
#include "gui/options/KEL_OptionsTab.h"
#include "platform/base/KEL_Object.h"

class KEL_DupAction;
class KEL_DupOperation;
class KEL_QuorixSearchRules;
class KEL_QuorStatusLabel;
class KEL_DialogButton;
class KEL_BrowseButton;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;

class KEL_DupActionDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_DupActionDlg(QWidget* parent, KEL_ContextView context, KEL_DupAction* action);
  ~KEL_DupActionDlg() override = default;

  // Shows the action; opens expanded when its rules hold a rule. 1.
  int FillDialog();
  // Writes every field back (also those of disabled edits) and the rules'
  // And / Or choice. Paths are not checked here. 1.
  int UpdateAction();

  QComboBox* GetOriginalCombo() const { return m_original; }
  QLineEdit* GetLocationEdit() const { return m_location; }
  KEL_BrowseButton* GetLocationBrowse() const { return m_locationBrowse; }
  QComboBox* GetActionCombo() const { return m_actionType; }
  QLineEdit* GetValueEdit() const { return m_value; }
  KEL_BrowseButton* GetValueBrowse() const { return m_valueBrowse; }
  KEL_QuorixSearchRules* GetRuleWidget() const { return m_rules; }
  QComboBox* GetMatchCombo() const { return m_match; }
  KEL_DialogButton* GetMoreButton() const { return m_more; }
  int IsExpanded() const { return m_expanded; }

 public slots:
  void Accept();
  void AdvancedOptions();
  void OriginalModeChanged(int index);
  void ActionTypeChanged(int index);
  void BrowseOriginalLocation();
  void BrowseActionValue();

 private:
  int ValidateAction();
  // Sets the minimum size for a form `height` pixels high; returns the
  // size to open at.
  QSize FitSize(int height);
  // A folder chosen under `caption`, normalised, into `edit`.
  void BrowseInto(const char* caption, QLineEdit* edit);

  KEL_ContextView m_context;  // borrowed members
  KEL_DupAction* m_dupAction;
  KEL_QuorStatusLabel* m_status;
  QComboBox* m_original;
  QLineEdit* m_location;
  KEL_BrowseButton* m_locationBrowse;
  QComboBox* m_actionType;
  QLineEdit* m_value;
  KEL_BrowseButton* m_valueBrowse;
  QFrame* m_rulesLine;
  KEL_QuorixSearchRules* m_rules;
  KEL_DialogButton* m_more;
  QComboBox* m_match;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
  int m_expanded = 0;
};

// "Actions": the operation's removal actions in order and the mode.
class KEL_DupOptionsTabA : public KEL_OptionsTabT<KEL_DupOperation> {
  Q_OBJECT

 public:
  KEL_DupOptionsTabA(QWidget* parent, KEL_ContextView context);
  using KEL_OptionsTabT<KEL_DupOperation>::FillDialog;
  using KEL_OptionsTabT<KEL_DupOperation>::UpdateOperation;
  // Keeps the operation, shows its mode and actions. 1.
  int FillDialog(KEL_DupOperation* operation) override;
  // Writes only the mode into the operation kept by FillDialog. 1.
  int UpdateOperation(KEL_DupOperation* operation) override;

  QTreeWidget* GetActionList() const { return m_list; }
  QComboBox* GetModeCombo() const { return m_mode; }
  // The list's context menu (the caller owns it).
  QMenu* BuildContextMenu();

 public slots:
  void ActionClicked(QTreeWidgetItem* item, int column);
  void AddAction();
  void EditAction();
  void MoveActionUp();
  void MoveActionDown();
  void DeleteAction();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class ActionList;

  int UpdateActionList();
  // Selects the row of that action id, makes it current and focused.
  void SelectAction(uint32_t id);
  void MoveAction(int down);
  // The current row's action when that row is also selected, else none.
  KEL_DupAction* CurrentAction() const;

  QTreeWidget* m_list;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_delete;
  QComboBox* m_mode;
  KEL_ContextView m_context;  // borrowed members
  KEL_DupOperation* m_operation = nullptr;
};
