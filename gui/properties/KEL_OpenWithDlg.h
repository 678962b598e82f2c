#pragma once
// "Open With": the applications the desktop registers for a file's type
// (and for the types it derives from), and "Other Program ..." to pick any
// program. The choice starts with the file as one whole argument, never
// through a shell. GUI thread only.

#include <QDialog>

#include <string>
#include <vector>

#include "platform/process/KEL_DesktopOpen.h"

class QListWidget;
class KEL_DialogButton;

class KEL_OpenWithDlg : public QDialog {
  Q_OBJECT

 public:
  // `launcher`: how programs start (empty: KEL_LaunchProgram).
  KEL_OpenWithDlg(QWidget* parent, const char* path, KEL_ProgramLauncher launcher = {});

  // The applications offered, in their list order ("Other Program ..."
  // follows them).
  const std::vector<tagKEL_DESKTOP_APP>& GetApps() const { return m_apps; }
  QListWidget* GetList() const { return m_list; }
  KEL_DialogButton* GetOpenButton() const { return m_open; }

  // The applications for the MIME type of `path`, then those of the types
  // it derives from, each once.
  static std::vector<tagKEL_DESKTOP_APP> AppsFor(const std::string& path);

 public slots:
  // Starts the selected entry; the dialog closes once a program started.
  void Accept();

 private:
  std::string m_path;
  KEL_ProgramLauncher m_launcher;
  std::vector<tagKEL_DESKTOP_APP> m_apps;
  QListWidget* m_list;
  KEL_DialogButton* m_open;
};
