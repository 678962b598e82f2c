#pragma once
// "Manage Bookmarks": every bookmark of a user configuration in list order
// (icon or " --", name, path, key), with edit, delete, move up and down and
// a separator appended at the end. It changes the configuration it is given
// as the user works; callers give it a copy and take that over only when
// the dialog is accepted ("Save"). Rows find their bookmark through the id
// kept in column 0 (Qt::UserRole), never through their position.
// GUI thread only.

#include <QDialog>

#include <cstdint>

class KEL_DialogButton;
class KEL_QuorConfigUser;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_BookmarksDlg : public QDialog {
  Q_OBJECT

 public:
  KEL_BookmarksDlg(QWidget* parent, KEL_QuorConfigUser* user);
  ~KEL_BookmarksDlg() override = default;

  QTreeWidget* GetTree() const { return m_tree; }
  KEL_DialogButton* GetEditButton() const { return m_edit; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }
  KEL_DialogButton* GetUpButton() const { return m_up; }
  KEL_DialogButton* GetDownButton() const { return m_down; }
  KEL_DialogButton* GetSaveButton() const { return m_save; }
  KEL_DialogButton* GetCancelButton() const { return m_cancel; }
  // The tree's context menu (the caller owns it).
  class QMenu* BuildContextMenu();
  // Refills the tree from the configuration; no row is selected afterwards.
  int FillTree();

 public slots:
  void MoveUp();
  void MoveDown();
  void Delete();
  void AddSeparator();
  void BookmarkClicked(QTreeWidgetItem* item, int column);
  void EditBookmark();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The selected row's bookmark id; 0 with `message` shown when none.
  int SelectedId(const char* message, uint32_t* id);
  void Move(int up);
  void SelectRow(uint32_t id);

  KEL_QuorConfigUser* m_user;  // borrowed
  QTreeWidget* m_tree = nullptr;
  KEL_DialogButton* m_edit = nullptr;
  KEL_DialogButton* m_delete = nullptr;
  KEL_DialogButton* m_up = nullptr;
  KEL_DialogButton* m_down = nullptr;
  KEL_DialogButton* m_save = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};
