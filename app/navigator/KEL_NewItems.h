#pragma once
// New items of the shown location (folders and empty files), a file's
// notes and its shortcut on the desktop, a network share mounted, and the
// image and EXIF viewers an item opens. Nothing made here ever replaces
// what is already on disk: new files are created exclusively.
//
// It works with the window (the parent of its dialogs), the program's
// context, the directory reader, the view's controller, the selection model
// and the window's locations; all of them outlive it. The window holds one.
// GUI thread only.

#include <QString>

#include <functional>
#include <string>

class QWidget;
class KEL_AppContext;
class KEL_DirViewController;
class KEL_ExpManager;
class KEL_LocationController;
class KEL_SelectionModel;
struct KEL_NewEntryKind;
struct tagKEL_EXP_ITEM;

class KEL_NewItems {
 public:
  KEL_NewItems(QWidget& parent, KEL_AppContext& context, KEL_ExpManager& reader, KEL_DirViewController& view,
               KEL_SelectionModel& selection, KEL_LocationController& locations);
  KEL_NewItems(const KEL_NewItems&) = delete;
  KEL_NewItems& operator=(const KEL_NewItems&) = delete;

  // Asks for a file name (the entry dialog titled `title` with `defaultName`)
  // until one is acceptable or the dialog is cancelled, then makes it as a
  // new empty file. 1 when a file was made.
  int CreateNewFile(const char* title, const char* defaultName);
  // New items of the current location, a file's notes and its shortcut on
  // the desktop; nothing at the computer root.
  void CreateDirectory();
  void CreateTextFile();
  void CreateBitmapFile();
  void CreateCustomFile();
  void FileNotes();
  void CreateDesktopShortcut();
  // Mounts a network share the user names in the connect dialog.
  void ConnectNetworkDrive();

  // Opens the image at `path` in the full-screen viewer (its folder's images
  // listed) when "Use Internal Image Viewer" is on and the name is a
  // previewable image: 1 after the viewer closed; 0 when it does not apply
  // (the caller hands the file to the system instead).
  int ViewImage(const char* path);
  // The EXIF tags of the file at `path` in the EXIF viewer; 0 (reported,
  // no dialog) when the file has no tag to show.
  int ShowExif(const char* path);

 private:
  // The name entry dialog's loop: 1 with the accepted name as the file
  // system's bytes, 0 when cancelled. `check` answers a refusal's message
  // (empty: the name is taken).
  int AskName(const char* title, const char* label, const char* value,
              const std::function<QString(const std::string&)>& check, std::string* name);
  // Asks for a new folder's or file's name until one is acceptable or the
  // dialog is cancelled, then makes it: 1 when it was made.
  int CreateNamed(const KEL_NewEntryKind& what, const char* title, const char* defaultName);
  // The selected entry when the selection is one file and no folder,
  // outside the computer root; null otherwise.
  const tagKEL_EXP_ITEM* SelectedFile();

  QWidget& m_parent;
  KEL_AppContext& m_context;
  KEL_ExpManager& m_reader;
  KEL_DirViewController& m_view;
  KEL_SelectionModel& m_selection;
  KEL_LocationController& m_locations;
};
