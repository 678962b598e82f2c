#pragma once
// "User-Defined Commands": every saved command of the user in store order,
// filtered by type and by a case-sensitive part of the name, with the
// actions on them (add, edit, run, copy, rename, delete, reorder, desktop
// and key shortcuts, import and export). The dialog keeps no command data:
// each change goes to the store, directly or through the command editors,
// and the list is read again afterwards.
//
// Protocol: construct, FillCommandList, exec(). GUI thread only; the
// configurations and the editors are borrowed.
#include <QDialog>
#include <QTreeWidget>

#include <cstdint>

class KEL_AppContext;
class QComboBox;
class QLineEdit;
class QMenu;
class QTreeWidgetItem;
class KEL_CommandManagerDlg;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_CommandEditors;

// The command list: hands its context menu to the dialog.
class KEL_CommandTree : public QTreeWidget {
 public:
  KEL_CommandTree(QWidget* parent, KEL_CommandManagerDlg* dialog)
      : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_CommandManagerDlg* m_dialog;
};

class KEL_CommandManagerDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_CommandManagerDlg(QWidget* parent, KEL_AppContext& context, KEL_CommandEditors* editors);
  ~KEL_CommandManagerDlg() override = default;

  // Refills the list from the store under the type filter and the search
  // text. 1.
  int FillCommandList();
  // Exports the selected commands into a chosen folder, one file each:
  // format 0 native (".qzn"), 1 XML. 1 when every one was written.
  int DoExportCommands(int format);
  // Selects the row of command `id`, makes it current and shows it. 1.
  int SelectCommand(uint32_t id);
  // The context menu at the event's position (built on demand).
  void ShowContextMenu(QContextMenuEvent* event);
  // The context menu's actions, for tests and the gallery (owned by the
  // dialog).
  QMenu* GetContextMenu();

  QLineEdit* GetSearchEdit() const { return m_search; }
  QComboBox* GetViewModeBox() const { return m_viewMode; }
  QTreeWidget* GetTree() const { return m_tree; }
  QMenu* GetAddMenu() const { return m_addMenu; }
  KEL_DialogButton* GetAddButton() const { return m_add; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ViewModeChanged(int index);
  void EditCommand();
  void RenameCommand();
  void CopyCommand();
  void CreateDesktopShortcut();
  void SetKeyboardShortcut();
  void ExportCommandXml();
  void ExportCommandQzn();
  void ImportCommand();
  void DeleteCommand();
  void MoveUp();
  void MoveDown();
  void ExecuteCommand();
  void SearchCommand();
  void ClearSearch();
  void CommandListUpdated();

 private:
  // The name of the current row when it is selected, else empty (and 0).
  int CurrentName(QByteArray* name) const;
  void Move(int up);

  KEL_QuorConfigUser* m_user;
  KEL_CommandEditors* m_editors;
  QLineEdit* m_search;
  QComboBox* m_viewMode;
  KEL_CommandTree* m_tree;
  QMenu* m_addMenu;
  QMenu* m_contextMenu = nullptr;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_delete;
  KEL_DialogButton* m_import;
  KEL_DialogButton* m_export;
  KEL_DialogButton* m_close;
};
