#pragma once
// The modal "Properties" dialog for one disk, folder or file, or for a
// selection of several: a painted status strip, the property pages
// (General, Statistics, Disk Space, File System, those that apply) and
// buttons that open the item with the desktop's programs.
//
// The caller builds it, calls one Init, runs exec() and destroys it. GUI
// thread only.

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/process/KEL_DesktopOpen.h"

class QHBoxLayout;
class QLabel;
class QTabWidget;
class QVBoxLayout;
class KEL_FilePropTab;
class KEL_QuorConfigUser;
class KEL_DialogButton;

// What the dialog asks of the desktop and the disks. An empty entry means
// the real one; tests put in their own.
struct KEL_FilePropServices {
  // 1 when a folder is the root of a disk (a mount point): KEL_IsDiskRoot.
  std::function<int(const char* path)> isDiskRoot;
  // The disk (mount point) that holds a path: KEL_GetDiskName.
  std::function<int(const char* path, std::string* disk)> diskName;
  // The volume of a disk: KEL_GetDiskVolumeInfo.
  std::function<int(const char* disk, tagKEL_DISK_VOLUME* volume)> volumeInfo;
  // Opens a file or folder with the desktop's handler for it (the path is
  // handed over whole, never as part of a command line). 1 when it did.
  std::function<int(const std::string& path)> openPath;
  // Starts the program chosen under "Open File With ...".
  KEL_ProgramLauncher launcher;
};

// Width and height of the status strip's picture.
inline constexpr int KEL_STRIP_WIDTH = 378;
inline constexpr int KEL_STRIP_HEIGHT = 48;

class KEL_FilePropDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_FilePropDlg(QWidget* parent, KEL_QuorConfigUser* config);
  ~KEL_FilePropDlg() override;

  // Before Init.
  void SetServices(KEL_FilePropServices services);
  const KEL_FilePropServices& GetServices() const { return m_services; }

  // A selection. 0 when both lists are empty (nothing is built). One file
  // alone or one folder alone is shown as that single item; otherwise the
  // lists are borrowed and must outlive the dialog. Else 1.
  int Init(const std::vector<std::string>* directories, const std::vector<std::string>* files);
  // One item. 1.
  int Init(const char* path, int isDirectory);

  // Paint the status strip: a text on a band of `kind`'s colours, or a bar
  // of `percent` with a text. 1.
  int SetStatusString(unsigned long kind, const char* text);
  int SetProgress(unsigned long kind, unsigned long percent, const char* text);

  const std::string& GetSelectString() const { return m_selectString; }
  const std::string& GetPath() const { return m_path; }
  KEL_QuorConfigUser* GetConfig() const { return m_config; }
  QLabel* GetStatusStrip() const { return m_strip; }
  QTabWidget* GetTabWidget() const { return m_tabs; }
  QHBoxLayout* GetButtonRow() const { return m_buttonRow; }
  // The page showing `mode` (KEL_PROPTAB_*), none when there is none.
  KEL_FilePropTab* GetPage(int mode) const;

  // The services' answers (the real calls where none is set).
  int IsDiskRoot(const char* path) const;
  int DiskName(const char* path, std::string* disk) const;
  int VolumeInfo(const char* disk, tagKEL_DISK_VOLUME* volume) const;
  // The distinct disks of the directories and then of the files, in
  // first-seen order; items without a disk are left out.
  std::vector<std::string> CollectDisks(const std::vector<std::string>* directories,
                                        const std::vector<std::string>* files) const;

 public slots:
  void OpenFile();
  void OpenWith();
  void OpenDirectory();
  void CurrentTabChanged(int index);

 private:
  void AddStripAndTabs();
  KEL_FilePropTab* AddPage(const char* title, const char* icon, int width);
  void AddSpaceAndStatistics(bool diskFirst, const std::vector<std::string>* directories,
                             const std::vector<std::string>* files);
  void AddButtons(int explore, int openFile, int centreClose);
  int OpenPath();
  void ShowStrip(const QPixmap& picture);

  KEL_QuorConfigUser* m_config;
  KEL_FilePropServices m_services;
  std::string m_path;
  std::string m_selectString;
  std::vector<std::string> m_ownDirectories;
  std::vector<std::string> m_ownFiles;
  QVBoxLayout* m_layout;
  QLabel* m_strip = nullptr;
  QTabWidget* m_tabs = nullptr;
  QHBoxLayout* m_buttonRow = nullptr;
  KEL_FilePropTab* m_general = nullptr;
  KEL_FilePropTab* m_fileSystem = nullptr;
  KEL_FilePropTab* m_diskSpace = nullptr;
  KEL_FilePropTab* m_statistics = nullptr;
  KEL_DialogButton* m_openFile = nullptr;
  KEL_DialogButton* m_openWith = nullptr;
  KEL_DialogButton* m_explore = nullptr;
  KEL_DialogButton* m_close = nullptr;
};

// The status strip's picture (exposed for tests): `percent` below 0 paints
// a text band, else a bar.
QPixmap KEL_PaintStatusStrip(unsigned long kind, long percent, const char* text);
