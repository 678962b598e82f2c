#pragma once
// The ordered list of named organiser commands of one run: add, edit,
// delete and reorder them, and optionally choose whether the run shows a
// preview first.
//
// It edits the caller's list in place: every change is made at once, also
// when the dialog is then cancelled (callers work on a copy and drop it).
// Only the mode selector's choice waits for acceptance. Names compare byte
// for byte, case-sensitively. GUI thread only.
#include <QDialog>
#include <QTreeWidget>

class KEL_AppContext;
class KEL_HsmOperation;
class KEL_HsmOperationList;
class KEL_HsmOperationsDlg;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_DialogButton;
class QComboBox;
class QContextMenuEvent;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;

// The command tree: passes its context menu to the dialog.
class KEL_HsmOperationsTree : public QTreeWidget {
 public:
  KEL_HsmOperationsTree(QWidget* parent, KEL_HsmOperationsDlg* owner)
      : QTreeWidget(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_HsmOperationsDlg* m_owner;
};

class KEL_HsmOperationsDlg : public QDialog {
  Q_OBJECT

 public:
  // `title` is UTF-8. `showMode` adds the mode selector; `saveButton` makes
  // the accept button "Save", else "Preview".
  KEL_HsmOperationsDlg(QWidget* parent, KEL_AppContext& context, KEL_HsmOperationList* list,
                       const char* title, int showMode, int saveButton);
  ~KEL_HsmOperationsDlg() override = default;

  // The command menu at the event's position. 1.
  int ContextMenuEvent(QContextMenuEvent* event);
  // The menu ContextMenuEvent shows (the caller owns it).
  QMenu* BuildContextMenu(QWidget* parent);
  // One row per command in list order. 1.
  int UpdateHsmView();
  // Selects, makes current and shows the row of `id`. 1.
  int SelectCommand(unsigned long id);

  // The list the dialog edits (the caller's).
  KEL_HsmOperationList* GetList() const { return m_list; }
  QTreeWidget* GetTree() const { return m_tree; }
  QComboBox* GetModeBox() const { return m_mode; }
  KEL_DialogButton* GetAddButton() const { return m_add; }
  KEL_DialogButton* GetEditButton() const { return m_edit; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }
  KEL_DialogButton* GetAcceptButton() const { return m_accept; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }

 public slots:
  void CommandClicked(QTreeWidgetItem* item, int column);
  void Accept();
  void AddCommand();
  void EditCommand();
  void DeleteCommand();
  void MoveCommandUp();
  void MoveCommandDown();

 private:
  // The command of the current selected row; none (after `message` when
  // given) without one.
  QTreeWidgetItem* SelectedRow(const char* message);
  // Runs the editor over `operation`; 1 when accepted and written back.
  int RunEditor(KEL_HsmOperation* operation);
  void MoveCommand(int direction);

  KEL_AppContext& m_context;
  KEL_HsmOperationList* m_list;
  QVBoxLayout* m_layout;
  QHBoxLayout* m_buttons;
  KEL_QuorStatusLabel* m_status;
  KEL_HsmOperationsTree* m_tree;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_delete;
  QComboBox* m_mode = nullptr;
  KEL_DialogButton* m_accept;
  KEL_DialogButton* m_cancel;
};
