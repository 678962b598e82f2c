#pragma once
// What the user selected in the main window's view and what is done with
// it: the input lists every launcher works on, the selection counters, the
// status-bar texts of the location, the selection, the disks and a pending
// copy or cut, the clipboard that remembers a selection for a later paste,
// the item actions (open, open with, edit, properties, terminal, cut,
// copy, paste, drop), and the actions on a disk of the computer root
// (eject, safe removal, disconnect, statistics restart).
//
// It reads the view through its host (the window) and takes the program's
// context for the command mode and the user configuration. The window
// makes one for its whole life. GUI thread only.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/disk/KEL_DiskVolume.h"

class QAbstractItemView;
class QModelIndex;
class QMouseEvent;
class KEL_AppContext;
class KEL_ExpManager;
class KEL_SelectionHost;
struct tagKEL_EXP_ITEM;

class KEL_SelectionModel : public QObject {
  Q_OBJECT

 public:
  // Every argument is borrowed and must outlive the model.
  KEL_SelectionModel(KEL_AppContext& context, KEL_ExpManager& expManager, KEL_SelectionHost& host,
                     QObject* parent = nullptr);
  ~KEL_SelectionModel() override;
  KEL_SelectionModel(const KEL_SelectionModel&) = delete;
  KEL_SelectionModel& operator=(const KEL_SelectionModel&) = delete;

  // --- selection -----------------------------------------------------------
  // Fills the input lists from the view. 1 when a path was taken.
  int InitSelection(int showMessage, int useLocationIfNone);
  int UpdateDiskSelection();
  int UpdateSelectStatus();
  int UpdateStatusText();
  int ClearSelection(int emptyInputs, int updateStatus);
  int MousePressEvent(QMouseEvent* event);
  // The current row's record when it is selected: 1, else 0 (and none).
  int GetSelectedItem(void** record, int* row = nullptr);
  int GetSelectedDiskRecord(void** record);
  // The input folders joined by "; " into `buffer`. 1.
  int GetSelectionText(char* buffer, size_t size);
  // The name of the row a removal of the selected rows leaves current: the
  // first unselected row after the last selected one, else the last
  // unselected row before them. Empty when no row would be left.
  std::string NameAfterSelection();
  // The names of the selected rows, the current row's first. Empty when
  // nothing is selected.
  std::vector<std::string> SelectedNames();
  // Makes the row named `name` current and selected in the shown file view,
  // selects the rows named in `alsoSelected` with it, scrolls to it, gives
  // the view the focus and recounts the selection, so the next move starts
  // there. 0 when no row has that name.
  int MakeRowCurrent(const std::string& name, const std::vector<std::string>& alsoSelected = {});

  unsigned long GetSelectedFiles() const { return m_selectedFiles; }
  unsigned long GetSelectedDirs() const { return m_selectedDirs; }
  unsigned long GetSelectedDisks() const { return m_selectedDisks; }
  unsigned long GetSelectedReadOnlyDisks() const { return m_selectedReadOnlyDisks; }
  unsigned long GetClipboardMode() const { return m_clipboardMode; }
  // Copy (2) or cut (3) of the current input lists; 0 ends it.
  void SetClipboardMode(unsigned long mode);
  const char* GetSelectedExtension() const { return m_selectedExtension; }
  uint64_t GetSelectedFilesSize() const { return m_selectedFilesSize; }
  const KEL_PathList& GetInputDirs() const { return m_inputDirs; }
  const KEL_PathList& GetInputFiles() const { return m_inputFiles; }
  // The input lists for the launchers that fill or replace them.
  KEL_PathList& InputDirs() { return m_inputDirs; }
  KEL_PathList& InputFiles() { return m_inputFiles; }
  const KEL_PathList& GetClipboardDirs() const { return m_clipDirs; }
  const KEL_PathList& GetClipboardFiles() const { return m_clipFiles; }

  // --- item actions --------------------------------------------------------
  // Opens one row's record by its type: a folder in the view, a saved
  // report in its window, any other file with the desktop's handler.
  int ActivateItem(const tagKEL_EXP_ITEM* item);
  // A drop of the selection on a folder: the selection, then the copy or
  // move dialog with the folder preset. 1 when it was submitted.
  int DropSelection(const char* destination, int copy);

  // --- disk actions (KEL_SelectionDiskActions.cpp) -----------------------------
  // The disk the queued disk action works on: a copy of the tile's volume
  // (the disk list rebuilds its records on every listing), none when unset.
  void SetCurrentDisk(const tagKEL_DISK_VOLUME* volume);
  const tagKEL_DISK_VOLUME* GetCurrentDisk() const {
    return m_currentDisk ? &*m_currentDisk : nullptr;
  }

 public slots:
  // Recounts after a click in the tree or the list.
  void TreeItemSelected();
  void ListItemSelected();
  // Opens the folder or disk of an activated row.
  void OpenActivatedRow(const QModelIndex& index);
  // The context menu's and the keys' entries.
  void ItemClicked();
  void OpenDirectory();
  void OpenFile();
  // The EXIF tags of the one selected file.
  void OpenExifViewer();
  void OpenFileWith();
  void EditFile();
  void ViewProperties();
  void OpenTerminal();
  void CutSelected();
  void CopySelected();
  void PasteSelected();
  // Disk actions on the current disk (queued by a disk tile). Each ends by
  // reading the location again, so the disk list shows the new state; a
  // failed safe removal keeps the list and the current disk as they were.
  void EjectMedia();
  void EjectRemovableDisk();
  void DisconnectNetworkDrive();
  void ResetDiskStatistics();

 private:
  // The status text of a selection of files and folders, or of disks.
  void SelectionStatusText(const tagKEL_EXP_ITEM* last, unsigned long walked, unsigned long files,
                           unsigned long dirs, uint64_t size);
  // A status-bar line and a message box, printf-style.
  void Status(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void Message(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The selected item's normalised path (files only with `filesOnly`), or
  // empty.
  std::string SelectedFilePath(int filesOnly);
  // The wait box of the two eject actions around one platform call.
  int RunWithWaitBox(const char* text, const std::function<int()>& call);

  KEL_AppContext& m_context;
  KEL_ExpManager& m_expManager;
  KEL_SelectionHost& m_host;

  KEL_PathList m_inputDirs;
  KEL_PathList m_inputFiles;
  unsigned long m_selectedFiles = 0;
  unsigned long m_selectedDirs = 0;
  unsigned long m_selectedDisks = 0;
  unsigned long m_selectedReadOnlyDisks = 0;
  unsigned long m_clipboardMode = 0;
  char m_selectedExtension[256] = {};
  uint64_t m_selectedFilesSize = 0;
  // A pending copy or cut keeps lists of its own: a later selection must
  // not change what is pasted.
  KEL_PathList m_clipDirs;
  KEL_PathList m_clipFiles;
  uint64_t m_clipFilesSize = 0;
  std::optional<tagKEL_DISK_VOLUME> m_currentDisk;
};
