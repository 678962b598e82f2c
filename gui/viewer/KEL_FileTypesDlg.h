#pragma once
// The file types of the navigator's Details rows (an extension drawn with
// its own text colour, background and weight): KEL_FileTypesDlg lists,
// adds, edits and deletes them on a copy of the user configuration;
// KEL_FileTypeDlg edits one. Changes go to the copy as they are made: the
// caller takes the copy over after "Save" and discards it after "Cancel".
// GUI thread only.

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class KEL_FileType;
class KEL_QuorConfigUser;

class KEL_FileTypeDlg : public QDialog {
  Q_OBJECT

 public:
  // Add mode: empty fields, white background and black text.
  explicit KEL_FileTypeDlg(QWidget* parent);

  // Edit mode for `type`: its values shown, the extension fixed.
  int SetFileType(const KEL_FileType* type);
  // The dialog's values into `type`: the extension upper-cased (a to z
  // only), empty texts as none. 1.
  int GetFileType(KEL_FileType* type) const;

  // The refusal of the current values, empty when they are acceptable.
  std::string CheckValues() const;

  // Asks for a colour starting at `current`; an invalid colour means
  // cancelled. Tests put in their own; the default is Qt's colour dialog.
  using ColorChooser = std::function<QColor(QWidget* parent, const QColor& current)>;
  void SetColorChooser(ColorChooser chooser) { m_chooser = std::move(chooser); }

  QLineEdit* GetExtensionEdit() const { return m_extension; }
  QLineEdit* GetNameEdit() const { return m_name; }
  QCheckBox* GetBoldCheck() const { return m_bold; }
  const std::string& GetBackground() const { return m_background; }
  const std::string& GetForeground() const { return m_foreground; }

 public slots:
  void SelectForeground();
  void SelectBackground();
  void Accept();

 private:
  // Asks for a colour for `text` and renews the button's swatch.
  void SelectColor(std::string* text, QToolButton* button);
  static void PaintSwatch(QToolButton* button, const std::string& color);

  QLineEdit* m_extension;
  QLineEdit* m_name;
  QCheckBox* m_bold;
  QToolButton* m_foregroundButton;
  QToolButton* m_backgroundButton;
  std::string m_background = "#FFFFFF";
  std::string m_foreground = "#000000";
  ColorChooser m_chooser;
};

class KEL_FileTypesDlg : public QDialog {
  Q_OBJECT

 public:
  // `configUser`: the copy to edit; not owned, outlives the dialog.
  KEL_FileTypesDlg(QWidget* parent, KEL_QuorConfigUser* configUser);

  // Runs the form of one type (add or edit) and gives its result
  // (QDialog::Accepted or Rejected); tests put in their own. The default
  // runs it modally.
  using FormRunner = std::function<int(KEL_FileTypeDlg&)>;
  void SetFormRunner(FormRunner runner) { m_runner = std::move(runner); }

  QTreeWidget* GetTree() const { return m_tree; }

 public slots:
  void FileTypeClicked(QTreeWidgetItem* item, int column);
  void AddFileType();
  void EditFileType();
  void DeleteFileType();

 private:
  int FillTree();
  QTreeWidgetItem* SelectedRow() const;

  KEL_QuorConfigUser* m_configUser;
  QTreeWidget* m_tree;
  FormRunner m_runner;
};
