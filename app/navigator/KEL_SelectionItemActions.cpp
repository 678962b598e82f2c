// What the selection model does with the items of the view: activating a
// row (a folder opens in the view, a saved report in its window, any other
// file with the desktop's handler), the context menu's and the keys'
// entries, the terminal, and the clipboard's cut, copy and paste.
#include <QModelIndex>

#include <cstring>
#include <string>
#include <vector>

#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "app/navigator/KEL_SelectionHost.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDesktop.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_DesktopOpen.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr const char* kNoApplicationText = "No application assosiated with this file type.";
// The program that opens a terminal window where the desktop has one.
constexpr const char* kTerminalCommand = "x-terminal-emulator";

// The location's path and an item's name joined by one "/".
std::string ItemPath(const char* location, const char* name) {
  // One trailing slash is dropped first: "/" and "srv" give "/srv", not "//srv", and "/home" and
  // "a" give "/home/a".
  std::string path = location;
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/" + name;
}

}  // namespace

// --- activation --------------------------------------------------------------------

void KEL_SelectionModel::OpenActivatedRow(const QModelIndex& index) {
  // The record hangs on column 0, so an index in another column is led there. Its type follows
  // from the location: a disk volume at the computer root, a file item elsewhere, which is why the
  // casts below depend on IsComputerRoot.
  const QModelIndex first = index.siblingAtColumn(0);
  void* record = first.data(KEL_ROLE_RECORD).value<void*>();
  if (!record) return;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (location->IsComputerRoot()) {
    m_host.ClearSidePanelSelection();
    // The path is copied, so it does not hang on the record if opening the location replaces the
    // rows.
    const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
    m_host.OpenLocation(root.c_str());
    return;
  }
  ActivateItem(static_cast<const tagKEL_EXP_ITEM*>(record));
}

// Does what OpenActivatedRow does, but starts from the current selected row instead of an index.
// Both conditions are tested because the lookup can succeed and still yield a null record.
void KEL_SelectionModel::ItemClicked() {
  void* record = nullptr;
  if (m_expManager.GetLocation()->IsComputerRoot()) {
    m_host.ClearSidePanelSelection();
    if (GetSelectedDiskRecord(&record) && record) {
      const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
      m_host.OpenLocation(root.c_str());
    }
    return;
  }
  if (GetSelectedItem(&record) && record) ActivateItem(static_cast<const tagKEL_EXP_ITEM*>(record));
}

// Returns 0 for no item, a folder path that cannot be built, or a file the desktop would not open.
// A folder passes on the result of OpenLocation; an item that is neither folder nor file gives 1
// with nothing done.
int KEL_SelectionModel::ActivateItem(const tagKEL_EXP_ITEM* item) {
  if (!item) return 0;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (item->type == KEL_EXP_ITEM_DIRECTORY) {
    m_host.ClearSidePanelSelection();
    char path[KEL_EXP_PATH_SIZE];
    if (!location->BuildAbsLocation(item->name, path, sizeof path)) return 0;
    return m_host.OpenLocation(path);
  }
  if (item->type != KEL_EXP_ITEM_FILE) return 1;
  const std::string path = ItemPath(location->GetPath(), item->name);
  const char* extension = KEL_GetExtension(item->name);
  // Exactly these two spellings: "report.Qzr" goes to the desktop.
  if (extension && (std::strcmp(extension, "qzr") == 0 || std::strcmp(extension, "QZR") == 0)) {
    // A hook, where set, takes the place of the host's own window. Neither result is looked at, so
    // such a report counts as handled and does not fall through to the desktop.
    if (m_host.Hooks().openReport)
      m_host.Hooks().openReport(path.c_str());
    else
      m_host.OpenReportFile(path.c_str());
    return 1;
  }
  // Pictures open in the program's own viewer when the user wants it.
  if (m_host.ViewImage(path.c_str())) return 1;
  if (!KEL_OpenWithDesktop(path)) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           kNoApplicationText);
    return 0;
  }
  return 1;
}

// --- the context menu's and the keys' entries ------------------------------------

void KEL_SelectionModel::OpenDirectory() {
  m_host.ClearSidePanelSelection();
  void* record = nullptr;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (location->IsComputerRoot()) {
    if (GetSelectedDiskRecord(&record) && record) {
      const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
      m_host.OpenLocation(root.c_str());
    }
    return;
  }
  if (!GetSelectedItem(&record) || !record) return;
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  // Only folders go further here; unlike in ActivateItem, a selected file is left alone.
  if (item->type != KEL_EXP_ITEM_DIRECTORY) return;
  char path[KEL_EXP_PATH_SIZE];
  if (location->BuildAbsLocation(item->name, path, sizeof path)) m_host.OpenLocation(path);
}

// Gives the normalized path of the current selected item, or an empty string that callers take as
// nothing to do: at the computer root, with no selection, for a folder when `filesOnly` is set, or
// when normalizing fails.
std::string KEL_SelectionModel::SelectedFilePath(int filesOnly) {
  void* record = nullptr;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (location->IsComputerRoot() || !GetSelectedItem(&record) || !record) return {};
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  if (filesOnly && item->type != KEL_EXP_ITEM_FILE) return {};
  int ok = 0;
  std::string path = KEL_NormalizePathString(ItemPath(location->GetPath(), item->name),
                                             item->type == KEL_EXP_ITEM_DIRECTORY, &ok);
  return ok ? path : std::string();
}

void KEL_SelectionModel::OpenFile() {
  const std::string path = SelectedFilePath(0);
  if (path.empty()) return;
  if (!KEL_OpenWithDesktop(path)) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           kNoApplicationText);
  }
}

void KEL_SelectionModel::OpenExifViewer() {
  const std::string path = SelectedFilePath(1);
  if (!path.empty()) m_host.ShowExif(path.c_str());
}

void KEL_SelectionModel::OpenFileWith() {
  // SelectionStatusText stores the extension in capitals, so "setup.exe" is held as "EXE" and this
  // one spelling is enough.
  if (std::strcmp(m_selectedExtension, "EXE") == 0 || std::strcmp(m_selectedExtension, "BAT") == 0) {
    return;
  }
  const std::string path = SelectedFilePath(1);
  if (path.empty()) return;
  KEL_ProgramLauncher launcher;
  // Without a hook the launcher stays empty. The null is the hook's folder argument, which
  // OpenTerminal fills with the directory to start in.
  if (m_host.Hooks().launchProgram) {
    launcher = [this](const std::vector<std::string>& argv) {
      return m_host.Hooks().launchProgram(argv, nullptr);
    };
  }
  KEL_OpenWithDlg dialog(m_host.DialogParent(), path.c_str(), launcher);
  dialog.exec();
}

void KEL_SelectionModel::EditFile() {
  const std::string path = SelectedFilePath(1);
  if (path.empty()) return;
  // The file goes to the plain-text editor of the desktop whatever its own
  // type is.
  const std::vector<tagKEL_DESKTOP_APP> editors = KEL_ListDesktopApps("text/plain");
  KEL_ProgramLauncher launcher;
  if (m_host.Hooks().launchProgram) {
    launcher = [this](const std::vector<std::string>& argv) {
      return m_host.Hooks().launchProgram(argv, nullptr);
    };
  }
  // The first listed editor is used. The empty test has to stay in front, because front() on an
  // empty vector is undefined.
  if (editors.empty() || !KEL_OpenWithDesktopApp(editors.front(), path, launcher)) {
    KEL_GuiPrompt::Message(m_host.DialogParent(), KEL_GuiPrompt::Information, "Message",
                           kNoApplicationText);
  }
}

void KEL_SelectionModel::ViewProperties() {
  // A pending copy or cut is given up first.
  if (m_clipboardMode != 0) ClearSelection(1, 1);
  // InitSelection shows its own message when nothing is selected, so there is only the return
  // left. The dialog works on the model's own lists through pointers, and exec() keeps this method
  // waiting until it closes.
  if (!InitSelection(1, 0)) return;
  KEL_FilePropDlg dialog(m_host.DialogParent(), m_context.GetConfigUser());
  if (dialog.Init(&m_inputDirs, &m_inputFiles)) dialog.exec();
}

void KEL_SelectionModel::OpenTerminal() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  const std::string directory =
      location->IsComputerRoot() ? KEL_GetUserDirString() : std::string(location->GetPath());
  // The folder is the working directory, never a word of a command line:
  // a name with ";" or "$(...)" stays a name.
  const std::vector<std::string> argv = {kTerminalCommand};
  int started = 0;
  if (m_host.Hooks().launchProgram) {
    started = m_host.Hooks().launchProgram(argv, directory.c_str());
  } else {
    // Only whether a process came back matters; the object is the caller's and is deleted at once,
    // null included.
    KEL_VirtualProcess* process = KEL_CreateProcessArgv(argv, directory.c_str());
    started = process != nullptr;
    delete process;
  }
  if (!started) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Cannot open a terminal window in %s", directory.c_str());
  }
}

void KEL_SelectionModel::CutSelected() {
  if (m_selectedFiles == 0 && m_selectedDirs == 0) return;
  m_inputDirs.clear();
  m_inputFiles.clear();
  // Has to come before SetClipboardMode, which copies the input lists and the size that this call
  // fills in. The first 0 keeps it from showing the message box when nothing is selected.
  if (!InitSelection(0, 0)) return;
  // Mode 3 is a pending move and 2 a pending copy, as PasteSelected and UpdateStatusText read
  // them.
  SetClipboardMode(3);
  UpdateStatusText();
}

void KEL_SelectionModel::CopySelected() {
  if (m_selectedFiles == 0 && m_selectedDirs == 0) return;
  m_inputDirs.clear();
  m_inputFiles.clear();
  if (!InitSelection(0, 0)) return;
  SetClipboardMode(2);
  UpdateStatusText();
}

void KEL_SelectionModel::PasteSelected() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (m_clipboardMode != 2 && m_clipboardMode != 3) return;
  if (location->IsComputerRoot()) return;
  // The dialogs work on the input lists: they get what was cut or copied,
  // whatever was selected since.
  m_inputDirs = m_clipDirs;
  m_inputFiles = m_clipFiles;
  m_selectedFilesSize = m_clipFilesSize;
  const std::string destination = location->GetPath();
  const auto& run = m_clipboardMode == 2 ? m_host.Hooks().copyTo : m_host.Hooks().moveTo;
  if (run)
    run(destination.c_str());
  else if (m_clipboardMode == 2)
    m_host.CopyTo(destination.c_str());
  else
    m_host.MoveTo(destination.c_str());
}

// Fills the input lists from the present selection and hands over to the copy or move dialog, the
// hook going first as in PasteSelected. The clipboard lists are not touched here, so a drop does
// not replace a pending copy or cut. Returns 0 with nothing to drop, otherwise the result of the
// hook or host.
int KEL_SelectionModel::DropSelection(const char* destination, int copy) {
  if (!InitSelection(1, 0)) return 0;
  const auto& run = copy ? m_host.Hooks().copyTo : m_host.Hooks().moveTo;
  if (!run) return copy ? m_host.CopyTo(destination) : m_host.MoveTo(destination);
  return run(destination);
}
