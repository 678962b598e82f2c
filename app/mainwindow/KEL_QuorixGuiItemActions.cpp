// What the main window does with the items of its view: activating a row
// (a folder opens in the view, a saved report in its window, any other
// file with the desktop's handler), the context menu and its entries, the
// terminal, and the clipboard that remembers a selection for a later copy
// or move.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include <cstring>
#include <string>
#include <vector>

#include "app/launch/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixView.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/properties/KEL_DesktopOpen.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/path/KEL_Path.h"
#include "platform/process/KEL_DesktopOpen.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr const char* kNoApplication = "No application assosiated with this file type.";
// The program that opens a terminal window where the desktop has one.
constexpr const char* kTerminalProgram = "x-terminal-emulator";

// The location's path and a name joined by one "/".
std::string Join(const char* location, const char* name) {
  std::string path = location;
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path + "/" + name;
}

QAction* Add(QMenu* menu, const char* text, const char* icon = nullptr) {
  return icon ? menu->addAction(KEL_ImageIcon(icon), text) : menu->addAction(text);
}

}  // namespace

// --- activation --------------------------------------------------------------------

void KEL_QuorixGui::OpenActivatedRow(const QModelIndex& index) {
  const QModelIndex first = index.siblingAtColumn(0);
  void* record = first.data(KEL_ROLE_RECORD).value<void*>();
  if (!record) return;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (location->IsComputerRoot()) {
    ClearSidePanelSelection();
    const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
    OpenLocation(root.c_str(), 1, 1);
    return;
  }
  ActivateItem(static_cast<const tagKEL_EXP_ITEM*>(record));
}

void KEL_QuorixGui::ItemClicked() {
  void* record = nullptr;
  if (m_expManager.GetLocation()->IsComputerRoot()) {
    ClearSidePanelSelection();
    if (GetSelectedDiskRecord(&record) && record) {
      const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
      OpenLocation(root.c_str(), 1, 1);
    }
    return;
  }
  if (GetSelectedItem(&record) && record) ActivateItem(static_cast<const tagKEL_EXP_ITEM*>(record));
}

int KEL_QuorixGui::ActivateItem(const tagKEL_EXP_ITEM* item) {
  if (!item) return 0;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (item->type == KEL_EXP_ITEM_DIRECTORY) {
    ClearSidePanelSelection();
    char path[KEL_EXP_PATH_SIZE];
    if (!location->BuildAbsLocation(item->name, path, sizeof path)) return 0;
    return OpenLocation(path, 1, 1);
  }
  if (item->type != KEL_EXP_ITEM_FILE) return 1;
  const std::string path = Join(location->GetPath(), item->name);
  const char* extension = KEL_GetExtension(item->name);
  // Exactly these two spellings: "report.Qzr" goes to the desktop.
  if (extension && (std::strcmp(extension, "qzr") == 0 || std::strcmp(extension, "QZR") == 0)) {
    if (m_hooks.openReport)
      m_hooks.openReport(path.c_str());
    else
      m_launcher->OpenReportFile(path.c_str());
    return 1;
  }
  // Pictures open in the program's own viewer when the user wants it.
  if (ViewImage(path.c_str())) return 1;
  if (!KEL_OpenWithDesktop(path)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", kNoApplication);
    return 0;
  }
  return 1;
}

// --- context menu entries ---------------------------------------------------------

void KEL_QuorixGui::OpenDirectory() {
  ClearSidePanelSelection();
  void* record = nullptr;
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (location->IsComputerRoot()) {
    if (GetSelectedDiskRecord(&record) && record) {
      const std::string root = static_cast<const tagKEL_DISK_VOLUME*>(record)->rootPath;
      OpenLocation(root.c_str(), 1, 1);
    }
    return;
  }
  if (!GetSelectedItem(&record) || !record) return;
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  if (item->type != KEL_EXP_ITEM_DIRECTORY) return;
  char path[KEL_EXP_PATH_SIZE];
  if (location->BuildAbsLocation(item->name, path, sizeof path)) OpenLocation(path, 1, 1);
}

namespace {

// The selected file's normalised path, or empty.
std::string SelectedFilePath(KEL_QuorixGui* window, int filesOnly) {
  void* record = nullptr;
  KEL_ExpLocation* location = window->GetExpManager()->GetLocation();
  if (location->IsComputerRoot() || !window->GetSelectedItem(&record) || !record) return {};
  const auto* item = static_cast<const tagKEL_EXP_ITEM*>(record);
  if (filesOnly && item->type != KEL_EXP_ITEM_FILE) return {};
  int ok = 0;
  std::string path = KEL_NormalizePathString(Join(location->GetPath(), item->name),
                                             item->type == KEL_EXP_ITEM_DIRECTORY, &ok);
  return ok ? path : std::string();
}

}  // namespace

void KEL_QuorixGui::OpenFile() {
  const std::string path = SelectedFilePath(this, 0);
  if (path.empty()) return;
  if (!KEL_OpenWithDesktop(path)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", kNoApplication);
  }
}

void KEL_QuorixGui::OpenExifViewer() {
  const std::string path = SelectedFilePath(this, 1);
  if (!path.empty()) ShowExif(path.c_str());
}

void KEL_QuorixGui::OpenFileWith() {
  if (std::strcmp(m_selectedExtension, "EXE") == 0 || std::strcmp(m_selectedExtension, "BAT") == 0) {
    return;
  }
  const std::string path = SelectedFilePath(this, 1);
  if (path.empty()) return;
  KEL_ProgramLauncher launcher;
  if (m_hooks.launchProgram) {
    launcher = [this](const std::vector<std::string>& argv) {
      return m_hooks.launchProgram(argv, nullptr);
    };
  }
  KEL_OpenWithDlg dialog(this, path.c_str(), launcher);
  dialog.exec();
}

void KEL_QuorixGui::EditFile() {
  const std::string path = SelectedFilePath(this, 1);
  if (path.empty()) return;
  // The file goes to the plain-text editor of the desktop whatever its own
  // type is.
  const std::vector<tagKEL_DESKTOP_APP> editors = KEL_ListDesktopApps("text/plain");
  KEL_ProgramLauncher launcher;
  if (m_hooks.launchProgram) {
    launcher = [this](const std::vector<std::string>& argv) {
      return m_hooks.launchProgram(argv, nullptr);
    };
  }
  if (editors.empty() || !KEL_OpenWithDesktopApp(editors.front(), path, launcher)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", kNoApplication);
  }
}

void KEL_QuorixGui::ViewProperties() {
  // A pending copy or cut is given up first.
  if (m_clipboardMode != 0) ClearSelection(1, 1);
  if (!InitSelection(1, 0)) return;
  KEL_FilePropDlg dialog(this, m_context.GetConfigUser());
  if (dialog.Init(&m_inputDirs, &m_inputFiles)) dialog.exec();
}

void KEL_QuorixGui::OpenTerminal() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  const std::string directory =
      location->IsComputerRoot() ? KEL_GetUserDirString() : std::string(location->GetPath());
  // The folder is the working directory, never a word of a command line:
  // a name with ";" or "$(...)" stays a name.
  const std::vector<std::string> argv = {kTerminalProgram};
  int started = 0;
  if (m_hooks.launchProgram) {
    started = m_hooks.launchProgram(argv, directory.c_str());
  } else {
    KEL_VirtualProcess* process = KEL_CreateProcessArgv(argv, directory.c_str());
    started = process != nullptr;
    delete process;
  }
  if (!started) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Cannot open a terminal window in %s", directory.c_str());
  }
}

void KEL_QuorixGui::CutSelected() {
  if (m_selectedFiles == 0 && m_selectedDirs == 0) return;
  m_inputDirs.clear();
  m_inputFiles.clear();
  if (!InitSelection(0, 0)) return;
  SetClipboardMode(3);
  UpdateStatusText();
}

void KEL_QuorixGui::CopySelected() {
  if (m_selectedFiles == 0 && m_selectedDirs == 0) return;
  m_inputDirs.clear();
  m_inputFiles.clear();
  if (!InitSelection(0, 0)) return;
  SetClipboardMode(2);
  UpdateStatusText();
}

void KEL_QuorixGui::PasteSelected() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  if (m_clipboardMode != 2 && m_clipboardMode != 3) return;
  if (location->IsComputerRoot()) return;
  // The dialogs work on the input lists: they get what was cut or copied,
  // whatever was selected since.
  m_inputDirs = m_clipDirs;
  m_inputFiles = m_clipFiles;
  m_selectedFilesSize = m_clipFilesSize;
  const std::string destination = location->GetPath();
  const auto& run = m_clipboardMode == 2 ? m_hooks.copyTo : m_hooks.moveTo;
  if (run)
    run(destination.c_str());
  else if (m_clipboardMode == 2)
    m_launcher->CopyTo(destination.c_str());
  else
    m_launcher->MoveTo(destination.c_str());
}

int KEL_QuorixGui::DropSelection(const char* destination, int copy) {
  if (!InitSelection(1, 0)) return 0;
  const auto& run = copy ? m_hooks.copyTo : m_hooks.moveTo;
  if (!run) return copy ? m_launcher->CopyTo(destination) : m_launcher->MoveTo(destination);
  return run(destination);
}

// --- the menu --------------------------------------------------------------------------

QMenu* KEL_QuorixGui::BuildContextMenu() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  const int root = location->IsComputerRoot();
  const unsigned long files = m_selectedFiles;
  const unsigned long dirs = m_selectedDirs;
  const int selected = files != 0 || dirs != 0;
  void* record = nullptr;
  const int hasItem = root ? GetSelectedDiskRecord(&record) : GetSelectedItem(&record);
  const char* extension = m_selectedExtension;

  auto* menu = new QMenu(this);
  auto entry = [&](const char* text, const char* icon, void (KEL_QuorixGui::*slot)()) {
    QAction* action = Add(menu, text, icon);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  auto launch = [&](const char* text, const char* icon, void (KEL_Launcher::*slot)()) {
    QAction* action = Add(menu, text, icon);
    connect(action, &QAction::triggered, m_launcher.get(), slot);
    return action;
  };
  if (dirs == 1 && files == 0) entry("Open ...", nullptr, &KEL_QuorixGui::OpenDirectory);
  if (files == 1 && dirs == 0) {
    entry("Open ...", nullptr, &KEL_QuorixGui::OpenFile);
    if (hasItem && std::strcmp(extension, "BAT") != 0 && std::strcmp(extension, "EXE") != 0) {
      entry("Open With ...", nullptr, &KEL_QuorixGui::OpenFileWith);
    }
    if (hasItem && std::strcmp(extension, "BAT") == 0) {
      entry("Edit File ...", nullptr, &KEL_QuorixGui::EditFile);
    }
    if (std::strcmp(extension, "JPG") == 0)
      entry("EXIF Viewer ...", ":/images/quor_image_16px.png", &KEL_QuorixGui::OpenExifViewer);
  }
  menu->addSeparator();
  launch("Search Files ...", ":/images/quor_search.png", &KEL_Launcher::QuorSearch);
  menu->addSeparator();
  launch("Analyze Disk Space Usage ...", ":/images/quorsize.png", &KEL_Launcher::StartQuorSize);
  launch("Classify and Categorize ...", ":/images/quorcls.png", &KEL_Launcher::StartQuorCls);
  launch("Find Duplicate Files ...", ":/images/quordup.png", &KEL_Launcher::StartQuorDup);
  launch("Organize Files ...", ":/images/quor_organize_16px.png", &KEL_Launcher::OrganizeFiles);
  if (!root) launch("Hash Signatures ...", ":/images/quorsig_16px.png", &KEL_Launcher::StartQuorHash);
  menu->addSeparator();
  if (files == 0 && dirs >= 1 && m_selectedReadOnlyDisks == 0) {
    launch("Disk Change Monitor ...", ":/images/quor_monitor_16px.png", &KEL_Launcher::QuorMonitor);
    menu->addSeparator();
  }
  if (!root && (selected || m_clipboardMode != 0)) {
    entry("Copy Selected Files", ":/images/file_copy_16px.png", &KEL_QuorixGui::CopySelected)
        ->setEnabled(selected);
    entry("Cut Selected Files", ":/images/file_move_16px.png", &KEL_QuorixGui::CutSelected)
        ->setEnabled(selected);
    entry("Paste Selected Files ...", ":/images/file_copy_16px.png", &KEL_QuorixGui::PasteSelected)
        ->setEnabled(m_clipboardMode != 0);
    QAction* remove = Add(menu, "Delete Selected Files ...", ":/images/file_delete_16px.png");
    connect(remove, &QAction::triggered, this, [this] {
      if (m_hooks.startDelete)
        m_hooks.startDelete();
      else
        m_launcher->StartDelete();
    });
    remove->setEnabled(selected);
    menu->addSeparator();
    if (files == 1 && dirs == 0) {
      entry("Create Desktop Shortcut ...", ":/images/quor_link_16px.png",
            &KEL_QuorixGui::CreateDesktopShortcut);
      entry("Rename File ...", nullptr, &KEL_QuorixGui::Rename);
      if (std::strcmp(extension, "TXT") != 0) {
        entry("File Notes ...", nullptr, &KEL_QuorixGui::FileNotes);
      }
    } else if (dirs == 1 && files == 0) {
      entry("Rename Directory ...", nullptr, &KEL_QuorixGui::Rename);
    }
    menu->addSeparator();
  }
  if (!root) {
    QMenu* created = menu->addMenu(QStringLiteral("New"));
    auto create = [&](const char* text, const char* icon, void (KEL_QuorixGui::*slot)()) {
      connect(Add(created, text, icon), &QAction::triggered, this, slot);
    };
    create("Directory ...", ":/images/quor_folder_16px.png", &KEL_QuorixGui::CreateDirectory);
    created->addSeparator();
    create("Text File ...", ":/images/quor_file_attr_16px.png", &KEL_QuorixGui::CreateTextFile);
    create("Bitmap Image ...", ":/images/quor_image_16px.png", &KEL_QuorixGui::CreateBitmapFile);
    created->addSeparator();
    create("Custom File ...", ":/images/quor_file_16px.png", &KEL_QuorixGui::CreateCustomFile);
    QMenu* modes = CreateViewModeMenu(menu);
    if (!modes) {
      delete menu;
      return nullptr;
    }
    menu->addMenu(modes);
  }
  menu->addSeparator();
  if (selected) {
    entry("Properties ...", nullptr, &KEL_QuorixGui::ViewProperties);
  } else {
    entry("Open Terminal ...", ":/images/quor_terminal_16px.png", &KEL_QuorixGui::OpenTerminal);
  }
  for (QAction* action : menu->actions()) action->setShortcut(QKeySequence());
  return menu;
}

int KEL_QuorixGui::ShowContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  if (!menu) return 0;
  menu->exec(event->globalPos());
  delete menu;
  return 1;
}
