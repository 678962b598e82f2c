#pragma once
// "EXIF Viewer": the EXIF tags of one image file, listed by the rules of
// KEL_ListExifRows, with "Customize ..." to edit the configured tag list.
// Customising changes and saves the given (live) user configuration at once,
// whatever the dialog is closed with. The file is opened and closed within
// each fill. GUI thread only.

#include <QDialog>

#include <functional>
#include <string>

class KEL_AppContext;
class QTreeWidget;
class KEL_ExifReader;
class KEL_ExifSelectDlg;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

class KEL_ExifViewerDlg : public QDialog {
  Q_OBJECT

 public:
  // None of the arguments is owned; the reader outlives the dialog.
  KEL_ExifViewerDlg(QWidget* parent, KEL_AppContext& context, KEL_ExifReader* reader);

  // Remembers the path and fills the table: 1 when a row was added.
  int LoadExifTags(const char* path);

  // Runs the tag editor on a copy of the user configuration and gives its
  // result (QDialog::Accepted or Rejected); tests put in their own. The
  // default runs it modally.
  using EditorRunner = std::function<int(KEL_ExifSelectDlg&)>;
  void SetEditorRunner(EditorRunner runner) { m_runner = std::move(runner); }

  QTreeWidget* GetTree() const { return m_tree; }

 public slots:
  void CustomizeExifTags();

 private:
  KEL_QuorConfigUser* m_configUser;
  KEL_ExifReader* m_reader;
  std::string m_path;
  QTreeWidget* m_tree;
  EditorRunner m_runner;
};
