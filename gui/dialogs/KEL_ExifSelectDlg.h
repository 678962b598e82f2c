#pragma once
// The list of the EXIF tags the user configuration knows (id and name). In
// select mode the user picks one tag; in edit mode ("Customize EXIF Tags")
// he adds, renames and deletes tags. Edits change the tag object at once:
// cancelling the dialog afterwards does not undo them. GUI thread only.

#include <QDialog>

#include <functional>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class KEL_ConfigObj;
class KEL_EntryDlg;

class KEL_ExifSelectDlg : public QDialog {
  Q_OBJECT

 public:
  // `tags`: the configuration's tag object (a field per tag: its name and
  // the id as an unsigned number); not owned.
  KEL_ExifSelectDlg(QWidget* parent, KEL_ConfigObj* tags, int editMode);

  // The selected row's id and name (UTF-8, cut at a character boundary
  // within `size` bytes). 0 when no row is current and selected.
  int GetData(unsigned long* tagId, char* name, unsigned long size);

  // Shows an entry form and gives its result (QDialog::Accepted or
  // Rejected); tests put in their own. The default runs it modally.
  using FormRunner = std::function<int(KEL_EntryDlg&)>;
  void SetFormRunner(FormRunner runner) { m_runner = std::move(runner); }

  // The message that refuses a new tag, empty when it passes; *id gets the
  // id read ("%lX": an optional 0x, hex digits up to the first other byte).
  std::string CheckNewTag(const std::string& idText, const std::string& name,
                          unsigned long* id) const;
  // The same for a new name of the tag `id`.
  std::string CheckTagName(unsigned long id, const std::string& name) const;

  QTreeWidget* GetTree() const { return m_tree; }

 public slots:
  void AddTag();
  void EditTag();
  void DeleteTag();
  void ItemClicked(QTreeWidgetItem* item, int column);
  void Accept();

 protected:
  int UpdateTagList();
  int AddTag(unsigned long tagId, const char* name);

 private:
  QTreeWidgetItem* SelectedItem() const;
  // 1 and the field's id when the tag object has a field called `name`.
  bool FindName(const std::string& name, unsigned long* id) const;

  KEL_ConfigObj* m_tags;
  int m_editMode;
  QTreeWidget* m_tree;
  FormRunner m_runner;
};
