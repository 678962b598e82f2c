// The main window's context menu over the items of its view; its entries
// run the selection model's item actions and the window's launchers.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include <cstring>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SelectionModel.h"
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

// Builds the menu afresh for each request from the location and selection as they stand, runs it
// modally and deletes it afterwards. The selection counts, the extension and the clipboard mode
// decide which entries exist and which are greyed. An entry's receiver is either the window or the
// selection model, so the slots act on live state and take nothing from the menu. When the view
// mode submenu cannot be made, the whole menu is dropped and the caller gets 0.
QAction* Add(QMenu* menu, const char* text, const char* icon = nullptr) {
  return icon ? menu->addAction(KEL_ImageIcon(icon), text) : menu->addAction(text);
}

}  // namespace

// --- the menu --------------------------------------------------------------------------

QMenu* KEL_QuorixGui::BuildContextMenu() {
  KEL_ExpLocation* location = m_expManager.GetLocation();
  const int root = location->IsComputerRoot();
  KEL_SelectionModel* selection = m_selection.get();
  const unsigned long files = selection->GetSelectedFiles();
  const unsigned long dirs = selection->GetSelectedDirs();
  const int selected = files != 0 || dirs != 0;
  void* record = nullptr;
  // At the computer root the selection holds disks, not folder items, so another getter answers.
  // Only whether there is a record matters here.
  const int hasItem =
      root ? selection->GetSelectedDiskRecord(&record) : selection->GetSelectedItem(&record);
  // The tests below are exact strcmp matches with upper-case names, so they rely on a non-null,
  // upper-case string whenever one file is selected.
  const char* extension = selection->GetSelectedExtension();

  // The window as parent would keep the menu until the window closes, hence the explicit deletes
  // here and in ShowContextMenu.
  auto* menu = new QMenu(this);
  auto entry = [&](const char* text, const char* icon, void (KEL_QuorixGui::*slot)()) {
    QAction* action = Add(menu, text, icon);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  // The entries the selection model runs.
  auto itemEntry = [&](const char* text, const char* icon, void (KEL_SelectionModel::*slot)()) {
    // The action is returned so that callers can chain setEnabled on it.
    QAction* action = Add(menu, text, icon);
    connect(action, &QAction::triggered, selection, slot);
    return action;
  };
  // One folder together with one file matches neither this test nor the next, so a mixed selection
  // gets no Open entry.
  if (dirs == 1 && files == 0) itemEntry("Open ...", nullptr, &KEL_SelectionModel::OpenDirectory);
  if (files == 1 && dirs == 0) {
    itemEntry("Open ...", nullptr, &KEL_SelectionModel::OpenFile);
    // With a record at hand, a TXT file gets Open and Open With, a BAT file Open and Edit File,
    // and an EXE file Open alone.
    if (hasItem && std::strcmp(extension, "BAT") != 0 && std::strcmp(extension, "EXE") != 0) {
      itemEntry("Open With ...", nullptr, &KEL_SelectionModel::OpenFileWith);
    }
    if (hasItem && std::strcmp(extension, "BAT") == 0) {
      itemEntry("Edit File ...", nullptr, &KEL_SelectionModel::EditFile);
    }
    if (std::strcmp(extension, "JPG") == 0)
      itemEntry("EXIF Viewer ...", ":/images/quor_image_16px.png",
                &KEL_SelectionModel::OpenExifViewer);
  }
  // QMenu hides leading and doubled separators by default, so this one needs no check for entries
  // above it.
  menu->addSeparator();
  entry("Search Files ...", ":/images/quor_search.png", &KEL_QuorixGui::QuorSearch);
  menu->addSeparator();
  entry("Analyze Disk Space Usage ...", ":/images/quorsize.png", &KEL_QuorixGui::StartQuorSize);
  entry("Classify and Categorize ...", ":/images/quorcls.png", &KEL_QuorixGui::StartQuorCls);
  entry("Find Duplicate Files ...", ":/images/quordup.png", &KEL_QuorixGui::StartQuorDup);
  entry("Organize Files ...", ":/images/quor_organize_16px.png", &KEL_QuorixGui::OrganizeFiles);
  if (!root) entry("Hash Signatures ...", ":/images/quorsig_16px.png", &KEL_QuorixGui::StartQuorHash);
  menu->addSeparator();
  // One read-only disk among the selected ones is enough to leave the monitor out.
  if (files == 0 && dirs >= 1 && selection->GetSelectedReadOnlyDisks() == 0) {
    entry("Disk Change Monitor ...", ":/images/quor_monitor_16px.png", &KEL_QuorixGui::QuorMonitor);
    menu->addSeparator();
  }
  // A pending clipboard alone also brings up this group: Paste is then enabled while Copy, Cut and
  // Delete are greyed. With a selection and no clipboard it is the other way round.
  if (!root && (selected || selection->GetClipboardMode() != 0)) {
    itemEntry("Copy Selected Files", ":/images/file_copy_16px.png",
              &KEL_SelectionModel::CopySelected)
        ->setEnabled(selected);
    itemEntry("Cut Selected Files", ":/images/file_move_16px.png",
              &KEL_SelectionModel::CutSelected)
        ->setEnabled(selected);
    itemEntry("Paste Selected Files ...", ":/images/file_copy_16px.png",
              &KEL_SelectionModel::PasteSelected)
        ->setEnabled(selection->GetClipboardMode() != 0);
    QAction* remove = Add(menu, "Delete Selected Files ...", ":/images/file_delete_16px.png");
    // The hook is looked up when the entry is chosen, not when the menu is built, so one installed
    // in between still takes over.
    connect(remove, &QAction::triggered, this, [this] {
      if (m_hooks.startDelete)
        m_hooks.startDelete();
      else
        StartDelete();
    });
    remove->setEnabled(selected);
    menu->addSeparator();
    if (files == 1 && dirs == 0) {
      entry("Create Desktop Shortcut ...", ":/images/quor_link_16px.png",
            &KEL_QuorixGui::CreateDesktopShortcut);
      entry("Rename File ...", nullptr, &KEL_QuorixGui::Rename);
      // FileNotes keeps its notes under the full name plus ".txt", "a.doc" giving "a.doc.txt"; a
      // text file is not offered such a companion.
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
      // Takes the New submenu and its actions along, as they are children of this menu.
      delete menu;
      return nullptr;
    }
    // Adding a submenu this way does not pass ownership, so its lifetime rests on the parent it
    // was created with.
    menu->addMenu(modes);
  }
  menu->addSeparator();
  if (selected) {
    itemEntry("Properties ...", nullptr, &KEL_SelectionModel::ViewProperties);
  } else {
    itemEntry("Open Terminal ...", ":/images/quor_terminal_16px.png",
              &KEL_SelectionModel::OpenTerminal);
  }
  // Reaches the top level only; the entries inside the submenus keep their shortcuts.
  for (QAction* action : menu->actions()) action->setShortcut(QKeySequence());
  return menu;
}

int KEL_QuorixGui::ShowContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  if (!menu) return 0;
  // Blocks until the menu closes, and the chosen slot runs before it returns, so the menu may be
  // deleted right after. A menu dismissed without a choice still counts as shown and gives 1.
  menu->exec(event->globalPos());
  delete menu;
  return 1;
}
