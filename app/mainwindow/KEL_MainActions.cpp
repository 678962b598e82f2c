/*
 * Builds the menu bar, the toolbar and the item context menu from fixed tables, and turns key
 * presses into the same commands. The window's own commands are table rows found by their id; the
 * engines' commands are collected from their entries and numbered upward from kFirstEngineCommand
 * by position. Wired menu and toolbar actions and the key command numbers all end in Run, which
 * calls the command's function with the stored targets. SetTargets must therefore come before the
 * menus are built or a key is handled. Bookmark keys, user command keys and the history entries go
 * straight to their targets instead.
 */
#include "app/mainwindow/KEL_MainActions.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/KEL_CommandEditors.h"
#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/engines/delete/KEL_DelLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_ConfigTools.h"
#include "app/mainwindow/KEL_QuorExpBookmark.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowLayout.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_NewItems.h"
#include "app/navigator/KEL_QuorixGuiHooks.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_KeyCommand.h"
#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_KeyText.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/config/KEL_Field.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

namespace {

using Actions = KEL_MainActions;
using Targets = KEL_MainTargets;

// Key command numbers (KEL_KeyCommand's table) by what they run.
enum : uint32_t {
  // These numbers are matched against the command id stored with each keyboard shortcut, so a
  // changed value would move a user's binding to another command. The numbers 8 to 12 and 25 have
  // no name here; CommandOfKey looks among the engines' commands for a number the main table
  // lacks.
  kKeyClear = 0,
  kKeyFirst = 1,
  kKeyLast = 2,
  kKeyPrevious = 3,
  kKeyNext = 4,
  kKeyOpen = 5,
  kKeyHelp = 6,
  kKeyHome = 7,
  kKeyBookmark = 13,
  kKeyTerminal = 14,
  kKeyDelete = 15,
  kKeyCopy = 16,
  kKeyCut = 17,
  kKeyPaste = 18,
  kKeySelectAll = 19,
  kKeyGoUp = 20,
  kKeyOpenWith = 21,
  kKeyProperties = 22,
  kKeyRefresh = 23,
  kKeyRename = 24,
  kKeyCopyTo = 26,
  kKeyMoveTo = 27,
  kKeyCommands = 28,
  kKeyTasks = 29,
  kKeyLayout = 30,
};

// Many rows share this value. CommandOfKey turns it away before it searches, or it would match the
// first row without a key.
constexpr uint32_t kNoKey = KEL_KEYCMD_NONE;
// The longest path the History menu shows whole.
constexpr size_t kHistoryEntryChars = 60;

// The command table of the window's own commands (the engines' come from
// their entries). Rows are in Command order; the menu bar's texts carry
// their mnemonics. The keys that act on the items of a folder never act on
// the disks of the computer root.
const Actions::Entry kMainCommands[] = {
    {Actions::kLoadReport, "&Load Report File ...", ":/images/quor_folder_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.launcher.LoadReportFile(); }},
    {Actions::kOpenDatabase, "&Open Report Database ...", ":/images/database_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.commands.OpenReportDatabase(); }},
    {Actions::kExit, "E&xit", nullptr, -1, kNoKey, 0, [](Targets& t) { t.window.close(); }},

    {Actions::kListView, "&List", nullptr, KEL_VIEW_LIST, kNoKey, 0, [](Targets& t) { t.commands.SetListView(); }},
    {Actions::kIconView, "&Icons", nullptr, KEL_VIEW_ICONS, kNoKey, 0, [](Targets& t) { t.commands.SetIconView(); }},
    {Actions::kDetailsView, "&Details", nullptr, KEL_VIEW_DETAILS, kNoKey, 0,
     [](Targets& t) { t.commands.SetDetailedView(); }},
    {Actions::kThumbnailView, "&Thumbnails", nullptr, KEL_VIEW_THUMBNAILS, kNoKey, 0,
     [](Targets& t) { t.commands.SetThumbnailView(); }},
    {Actions::kCustomizeColumns, "Customize &Columns ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.commands.EditDetailedColumns(); }},
    {Actions::kCustomizeFileTypes, "Customize File &Types ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.commands.EditFileTypes(); }},

    {Actions::kEditBookmarks, "&Manage Bookmarks ...", ":/images/quor_options_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.location.EditBookmarks(); }},
    {Actions::kClearHistory, "Clear History", ":/images/quor_close_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.location.ClearHistory(); }},

    {Actions::kManagePlugins, "Manage &Plugins ...", ":/images/quor_plugin_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.configTools.ManagePlugins(); }},
    {Actions::kManageTasks, "Manage &Tasks ...", ":/images/quor_play_16px.png", -1, kKeyTasks, 0,
     [](Targets& t) { t.launcher.ViewTasks(); }},
    {Actions::kManageCommands, "Manage &Commands ...", ":/images/commands_16px.png", -1, kKeyCommands, 0,
     [](Targets& t) { t.editors.ManageCommands(); }},
    {Actions::kManageJobs, "Manage Periodic &Jobs ...", ":/images/quor_time_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.commands.ManagePeriodicJobs(); }},
    {Actions::kConnectDrive, "Connect &Network Drive ...", ":/images/quor_network_drive_16px.png", -1, kNoKey,
     0, [](Targets& t) { t.newItems.ConnectNetworkDrive(); }},
    {Actions::kMessageConsole, "View &Message Console ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.commands.ViewMessageConsole(); }},
    {Actions::kOptions, "Quorix &Options ...", ":/images/quor_options_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.commands.AdvancedOptions(); }},
    {Actions::kBackupConfig, "&Backup Configuration ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.configTools.ExportConfig(); }},
    {Actions::kRestoreConfig, "&Restore Configuration ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.configTools.ImportConfig(); }},

    {Actions::kAbout, "&About %1", ":/images/quorix_16px.png", -1, kNoKey, 0, [](Targets& t) { t.commands.About(); }},
    {Actions::kOnlineHelp, "View Online &Help ...", nullptr, -1, kKeyHelp, 0, [](Targets& t) { t.commands.OnlineHelp(); }},
    {Actions::kReleaseNotes, "View &Release Notes ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.commands.ReleaseNotes(); }},
    {Actions::kProductPage, "Product &Web Page ...", ":/images/quor_web_16px.png", -1, kNoKey, 0,
     [](Targets& t) { t.commands.ProductWebPage(); }},
    {Actions::kCheckUpdates, "Check For &Updates ...", nullptr, -1, kNoKey, 0,
     [](Targets& t) { t.commands.GetUpdateCheck()->CheckForUpdates(); }},

    {Actions::kGoUp, nullptr, nullptr, -1, kKeyGoUp, 1, [](Targets& t) { t.location.GoUp(); }},
    {Actions::kAddBookmark, nullptr, nullptr, -1, kKeyBookmark, 0, [](Targets& t) { t.location.AddBookmark(); }},
    // The toolbar's Refresh, which is Stop while a folder is read.
    {Actions::kRefreshOrStop, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.location.Rvsu(); }},
    {Actions::kSwitchLayout, nullptr, nullptr, -1, kKeyLayout, 0, [](Targets& t) { t.layout.SwitchLayout(); }},

    {Actions::kOpenFolder, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.selection.OpenDirectory(); }},
    {Actions::kOpenFile, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.selection.OpenFile(); }},
    {Actions::kOpenWith, nullptr, nullptr, -1, kKeyOpenWith, 1, [](Targets& t) { t.selection.OpenFileWith(); }},
    {Actions::kEditFile, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.selection.EditFile(); }},
    {Actions::kExifViewer, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.selection.OpenExifViewer(); }},
    {Actions::kCopySelected, nullptr, nullptr, -1, kKeyCopy, 1, [](Targets& t) { t.selection.CopySelected(); }},
    {Actions::kCutSelected, nullptr, nullptr, -1, kKeyCut, 1, [](Targets& t) { t.selection.CutSelected(); }},
    {Actions::kPaste, nullptr, nullptr, -1, kKeyPaste, 1, [](Targets& t) { t.selection.PasteSelected(); }},
    // The context menu's delete goes through the window's delete hook.
    {Actions::kDeleteSelected, nullptr, nullptr, -1, kNoKey, 0,
     [](Targets& t) {
       // A hook that is set replaces the launch; without one this does what the Delete key's own
       // row, kDelete, does directly.
       if (t.hooks.startDelete)
         t.hooks.startDelete();
       else
         KEL_DelLaunch(t.launcher).StartDelete();
     }},
    {Actions::kDesktopShortcut, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.CreateDesktopShortcut(); }},
    {Actions::kRename, nullptr, nullptr, -1, kKeyRename, 1, [](Targets& t) { t.viewController.Rename(); }},
    {Actions::kFileNotes, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.FileNotes(); }},
    {Actions::kNewDirectory, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.CreateDirectory(); }},
    {Actions::kNewTextFile, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.CreateTextFile(); }},
    {Actions::kNewBitmap, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.CreateBitmapFile(); }},
    {Actions::kNewCustomFile, nullptr, nullptr, -1, kNoKey, 0, [](Targets& t) { t.newItems.CreateCustomFile(); }},
    {Actions::kProperties, nullptr, nullptr, -1, kKeyProperties, 0, [](Targets& t) { t.selection.ViewProperties(); }},
    {Actions::kTerminal, nullptr, nullptr, -1, kKeyTerminal, 0, [](Targets& t) { t.selection.OpenTerminal(); }},

    {Actions::kClearSelection, nullptr, nullptr, -1, kKeyClear, 0, [](Targets& t) { t.selection.ClearSelection(1, 1); }},
    {Actions::kFirstItem, nullptr, nullptr, -1, kKeyFirst, 0, [](Targets& t) { t.viewController.SelectFirstItem(); }},
    {Actions::kLastItem, nullptr, nullptr, -1, kKeyLast, 0, [](Targets& t) { t.viewController.SelectLastItem(); }},
    {Actions::kPreviousItem, nullptr, nullptr, -1, kKeyPrevious, 0, [](Targets& t) { t.viewController.SelectPreviousItem(); }},
    {Actions::kNextItem, nullptr, nullptr, -1, kKeyNext, 0, [](Targets& t) { t.viewController.SelectNextItem(); }},
    {Actions::kOpenItem, nullptr, nullptr, -1, kKeyOpen, 0, [](Targets& t) { t.selection.ItemClicked(); }},
    {Actions::kHome, nullptr, nullptr, -1, kKeyHome, 0, [](Targets& t) { t.location.GoHome(); }},
    // The key reads the folder again; the toolbar's button may stop a read.
    {Actions::kRefresh, nullptr, nullptr, -1, kKeyRefresh, 0, [](Targets& t) { t.location.RefreshLocation(); }},
    {Actions::kSelectAll, nullptr, nullptr, -1, kKeySelectAll, 1, [](Targets& t) { t.viewController.SelectAll(); }},
    {Actions::kDelete, nullptr, nullptr, -1, kKeyDelete, 1, [](Targets& t) { KEL_DelLaunch(t.launcher).StartDelete(); }},
    {Actions::kCopyTo, nullptr, nullptr, -1, kKeyCopyTo, 1, [](Targets& t) { KEL_CopyLaunch(t.launcher).StartCopyTo(); }},
    {Actions::kMoveTo, nullptr, nullptr, -1, kKeyMoveTo, 1, [](Targets& t) { KEL_CopyLaunch(t.launcher).StartMoveTo(); }},
};
// This checks the number of rows, not their order. Run and FillMenu use a command id as the index
// into the table, so a new row must also stand at the position of its id.
static_assert(std::size(kMainCommands) == static_cast<size_t>(Actions::kCommandCount), "one row per command");

// Layout rows: a command, or one of these.
constexpr int kSeparatorRow = -1;
// Row kinds are negative so that they cannot be mistaken for a command id, which is an index into
// kMainCommands and starts at 0.
constexpr int kNewMenuRow = -2;
constexpr int kViewModeMenuRow = -3;
// The engines' rows (the toolbar's engine buttons, the context menu's
// engine groups).
constexpr int kEngineRows = -4;

// Menu lists for FillMenu hold command ids and kSeparatorRow only; FillMenu would use any other
// negative row kind as a table index.
constexpr int kFileMenu[] = {Actions::kLoadReport, Actions::kOpenDatabase, kSeparatorRow, Actions::kExit};
// Shared by the View menu and the context menu's view submenu, so a change here shows in both.
constexpr int kViewMenuCustomize[] = {Actions::kCustomizeColumns, Actions::kCustomizeFileTypes};
// The order here is the order in both view menus. CheckViewMode walks the same list, so a view
// mode left out of it would never get its tick moved.
constexpr int kViewModes[] = {Actions::kListView, Actions::kIconView, Actions::kDetailsView,
                              Actions::kThumbnailView};
constexpr int kToolsMenu[] = {
    Actions::kManagePlugins, kSeparatorRow,          Actions::kManageTasks,   Actions::kManageCommands,
    Actions::kManageJobs,    kSeparatorRow,          Actions::kConnectDrive,  Actions::kMessageConsole,
    kSeparatorRow,           Actions::kOptions,      kSeparatorRow,           Actions::kBackupConfig,
    Actions::kRestoreConfig};
constexpr int kHelpMenu[] = {Actions::kAbout,       kSeparatorRow,         Actions::kOnlineHelp,
                             Actions::kReleaseNotes, Actions::kProductPage, kSeparatorRow,
                             Actions::kCheckUpdates};

// The toolbar: short texts under large pictures.
struct ToolRow {
  // A command id, or kSeparatorRow or kEngineRows; for those two the other members are not read.
  int command;
  const char* text;
  const char* icon;
  const char* tip;  // none: the text
  int minWidth;     // 0: the button's own
};
// Commands that also stand in a menu have a second, shorter text here. Both actions are wired to
// the same id, but the menu's goes into m_menuActions and the button's into m_toolActions.
constexpr ToolRow kToolRows[] = {
    {kEngineRows, nullptr, nullptr, nullptr, 0},
    {kSeparatorRow, nullptr, nullptr, nullptr, 0},
    {Actions::kGoUp, "Up", ":/images/quor_go_up.png", nullptr, 50},
    {Actions::kAddBookmark, "Bookmark", ":/images/quor_bookmark.png", "Bookmark Current Location", 0},
    {Actions::kRefreshOrStop, "Refresh", ":/images/quor_refresh.png", "Refresh Current View", 50},
    {kSeparatorRow, nullptr, nullptr, nullptr, 0},
    {Actions::kOpenDatabase, "Database", ":/images/database_32px.png", "Open Report Database", 0},
    {kSeparatorRow, nullptr, nullptr, nullptr, 0},
    {Actions::kManageCommands, "Commands", ":/images/quor_commands.png", "User-Defined Commands", 0},
    {Actions::kManageTasks, "Tasks", ":/images/quor_tasks.png", "View Tasks", 50},
    {Actions::kSwitchLayout, "Layouts", ":/images/quor_layouts.png", "Switch Layout", 50},
    {kSeparatorRow, nullptr, nullptr, nullptr, 0},
    {Actions::kOnlineHelp, "Help", ":/images/quor_help.png", "Online Help", 49},
};

// What the item context menu tells apart.
struct ItemState {
  // Nonzero at the computer root, where the rows are disks and not files or folders.
  int root;
  unsigned long files;
  unsigned long dirs;
  int selected;  // a file or a folder
  int hasItem;   // the current row is selected
  // Passed to strcmp by Is, so it must point to a text, an empty one for no extension, and stay
  // valid while the menu is built.
  const char* extension;
  unsigned long readOnlyDisks;
  // Nonzero while a copy or a cut waits to be pasted; this is what enables Paste.
  unsigned long clipboard;

  // Mixed selections count as neither: one file together with one folder fails both this test and
  // OneFolder, so the rows for a single item stay away.
  bool OneFile() const { return files == 1 && dirs == 0; }
  bool OneFolder() const { return dirs == 1 && files == 0; }
  // An exact, case-sensitive comparison: the rules name their types in capitals, so "JPG" matches
  // and "jpg" does not.
  bool Is(const char* type) const { return std::strcmp(extension, type) == 0; }
  // Copy, cut, paste, delete and the renames: in a folder, with a
  // selection or a copy or cut waiting.
  bool ClipboardGroup() const { return !root && (selected || clipboard != 0); }
};

using ItemRule = bool (*)(const ItemState&);

bool Always(const ItemState&) { return true; }

// The item context menu: each row shows when its rule holds, enabled when
// its other rule does.
struct ContextRow {
  // A command id or one of the negative row kinds. BuildContextMenu sorts the kinds out before it
  // uses the value as a command.
  int command;
  const char* text;
  const char* icon;
  // Called for each row without a null test, so a row must name a rule; Always serves where there
  // is no condition.
  ItemRule shown;
  // Asked only for rows that are commands; separators, submenus and the engines' rows are never
  // greyed through it.
  ItemRule enabled;
};
// Rows appear in this order. kRename stands twice with different texts, and since OneFile and
// OneFolder exclude each other at most one of the two shows. As an example of the two rules
// together: in a folder with nothing selected but a copy waiting, ClipboardGroup holds, so Copy,
// Cut and Delete show greyed because `selected` is 0, while Paste is enabled because `clipboard`
// is not 0.
const ContextRow kContextRows[] = {
    {Actions::kOpenFolder, "Open ...", nullptr, [](const ItemState& s) { return s.OneFolder(); }, Always},
    {Actions::kOpenFile, "Open ...", nullptr, [](const ItemState& s) { return s.OneFile(); }, Always},
    {Actions::kOpenWith, "Open With ...", nullptr,
     [](const ItemState& s) { return s.OneFile() && s.hasItem && !s.Is("BAT") && !s.Is("EXE"); }, Always},
    {Actions::kEditFile, "Edit File ...", nullptr,
     [](const ItemState& s) { return s.OneFile() && s.hasItem && s.Is("BAT"); }, Always},
    {Actions::kExifViewer, "EXIF Viewer ...", ":/images/quor_image_16px.png",
     [](const ItemState& s) { return s.OneFile() && s.Is("JPG"); }, Always},
    {kEngineRows, nullptr, nullptr, Always, Always},
    {Actions::kCopySelected, "Copy Selected Files", ":/images/file_copy_16px.png",
     [](const ItemState& s) { return s.ClipboardGroup(); }, [](const ItemState& s) { return s.selected != 0; }},
    {Actions::kCutSelected, "Cut Selected Files", ":/images/file_move_16px.png",
     [](const ItemState& s) { return s.ClipboardGroup(); }, [](const ItemState& s) { return s.selected != 0; }},
    {Actions::kPaste, "Paste Selected Files ...", ":/images/file_copy_16px.png",
     [](const ItemState& s) { return s.ClipboardGroup(); }, [](const ItemState& s) { return s.clipboard != 0; }},
    {Actions::kDeleteSelected, "Delete Selected Files ...", ":/images/file_delete_16px.png",
     [](const ItemState& s) { return s.ClipboardGroup(); }, [](const ItemState& s) { return s.selected != 0; }},
    {kSeparatorRow, nullptr, nullptr, [](const ItemState& s) { return s.ClipboardGroup(); }, Always},
    {Actions::kDesktopShortcut, "Create Desktop Shortcut ...", ":/images/quor_link_16px.png",
     [](const ItemState& s) { return s.ClipboardGroup() && s.OneFile(); }, Always},
    {Actions::kRename, "Rename File ...", nullptr, [](const ItemState& s) { return s.ClipboardGroup() && s.OneFile(); },
     Always},
    {Actions::kFileNotes, "File Notes ...", nullptr,
     [](const ItemState& s) { return s.ClipboardGroup() && s.OneFile() && !s.Is("TXT"); }, Always},
    {Actions::kRename, "Rename Directory ...", nullptr,
     [](const ItemState& s) { return s.ClipboardGroup() && s.OneFolder(); }, Always},
    {kSeparatorRow, nullptr, nullptr, [](const ItemState& s) { return s.ClipboardGroup(); }, Always},
    {kNewMenuRow, "New", nullptr, [](const ItemState& s) { return !s.root; }, Always},
    {kViewModeMenuRow, nullptr, nullptr, [](const ItemState& s) { return !s.root; }, Always},
    {kSeparatorRow, nullptr, nullptr, Always, Always},
    {Actions::kProperties, "Properties ...", nullptr, [](const ItemState& s) { return s.selected != 0; }, Always},
    {Actions::kTerminal, "Open Terminal ...", ":/images/quor_terminal_16px.png",
     [](const ItemState& s) { return s.selected == 0; }, Always},
};

// The context menu's "New" submenu.
struct NewRow {
  int command;
  const char* text;
  const char* icon;
};
constexpr NewRow kNewRows[] = {
    {Actions::kNewDirectory, "Directory ...", ":/images/quor_folder_16px.png"},
    {kSeparatorRow, nullptr, nullptr},
    {Actions::kNewTextFile, "Text File ...", ":/images/quor_file_attr_16px.png"},
    {Actions::kNewBitmap, "Bitmap Image ...", ":/images/quor_image_16px.png"},
    {kSeparatorRow, nullptr, nullptr},
    {Actions::kNewCustomFile, "Custom File ...", ":/images/quor_file_16px.png"},
};

// The new action belongs to the menu, so clearing or deleting the menu deletes it. A null icon
// picks the overload without one.
QAction* AddEntry(QMenu* menu, const QString& text, const char* icon) {
  return icon ? menu->addAction(KEL_ImageIcon(icon), text) : menu->addAction(text);
}

// The engines' rows of one place (the Command menu, the toolbar, the
// context menu): the commands with a text there, by place, equal places in
// registration order.
template <class Place>
std::vector<size_t> EngineRowsBy(const std::vector<Actions::EngineCommand>& commands, Place place) {
  // Holds indexes into `commands`, not copies. The callers add kFirstEngineCommand to an index to
  // get the command's id, so the id stays the same however the rows are sorted.
  std::vector<size_t> rows;
  for (size_t i = 0; i < commands.size(); ++i) {
    // `place` gives a pair: whether the command has a text for this place, and its position there.
    // A command without a text is left out whatever its position.
    if (place(*commands[i].command).first) rows.push_back(i);
  }
  // The stable sort keeps index order for equal places: the places 300, 100, 300 give the rows 1,
  // 0, 2.
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    return place(*commands[a].command).second < place(*commands[b].command).second;
  });
  return rows;
}

// The group of a place: rows a hundred apart stand between separators.
int GroupOf(int place) { return place / 100; }

// The menu bar's text of a command ("%1" is the product's name).
QString MenuText(const Actions::Entry& entry) {
  QString text = QString::fromUtf8(entry.text);
  // Arg is called only when the marker is there, since Qt prints a warning for an argument without
  // a place to go.
  if (text.contains("%1")) text = text.arg(KEL_QUOR_PRODUCT_NAME);
  return text;
}

}  // namespace

// --- the table ------------------------------------------------------------------

const KEL_MainActions::Entry* KEL_MainActions::GetTable(size_t* count) {
  // `count` may be null when the caller wants only the table.
  if (count) *count = std::size(kMainCommands);
  return kMainCommands;
}

// Flattens the engines' command lists in the order of their entries, after making sure the entries
// are registered. A command's position in the result decides its id, so the order has to be the
// same at each call: the constructor keeps one list, while CommandOfKey builds a new one and hands
// out ids that Run looks up in the kept one. The pointers lead into the entries' own tables, which
// must outlive the result.
std::vector<KEL_MainActions::EngineCommand> KEL_MainActions::GetEngineCommands() {
  KEL_RegisterEngineEntries();
  std::vector<EngineCommand> commands;
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    for (const KEL_EngineCommand& command : entry->commands) commands.push_back({entry, &command});
  }
  return commands;
}

// Searches the window's table first and the engines' commands after it; the first match wins, so a
// number used in both runs the window's command. kCommandCount stands for no match and must be
// tested for before the result is run.
KEL_MainActions::Command KEL_MainActions::CommandOfKey(uint32_t keyCommand) {
  if (keyCommand == KEL_KEYCMD_NONE) return kCommandCount;
  for (const Entry& entry : kMainCommands) {
    if (entry.keyCommand == keyCommand) return entry.id;
  }
  const std::vector<EngineCommand> engines = GetEngineCommands();
  for (size_t i = 0; i < engines.size(); ++i) {
    // The same numbering as in EngineCommandOf, which takes kFirstEngineCommand off again to find
    // the command.
    if (engines[i].command->keyCommand == keyCommand) return static_cast<Command>(kFirstEngineCommand + i);
  }
  return kCommandCount;
}

// Members are initialised in the order of their declaration, whatever the order written here. Both
// action lists take their size from m_engineCommands, so that member has to be declared before
// them. The lists are indexed by command id, with a slot for each window and engine command; a
// slot stays null while its command has no action of that kind.
KEL_MainActions::KEL_MainActions(QWidget* window)
    : QObject(window),
      m_parent(window),
      m_viewModeGroup(new QActionGroup(this)),
      m_engineCommands(GetEngineCommands()),
      m_menuActions(kFirstEngineCommand + m_engineCommands.size(), nullptr),
      m_toolActions(kFirstEngineCommand + m_engineCommands.size(), nullptr) {
  // With an exclusive group, ticking one view mode clears the others; CheckViewMode relies on it
  // and sets only the new one.
  m_viewModeGroup->setExclusive(true);
}

// Null for an id below the engines' range or past its end. The lower bound is tested first,
// because the difference is cast to an unsigned type and a negative one would become a huge index.
const KEL_EngineCommand* KEL_MainActions::EngineCommandOf(Command id) const {
  if (id < kFirstEngineCommand || static_cast<size_t>(id - kFirstEngineCommand) >= m_engineCommands.size())
    return nullptr;
  return m_engineCommands[static_cast<size_t>(id - kFirstEngineCommand)].command;
}

// A later call replaces the earlier targets; emplace constructs them anew and does not assign to
// the old ones.
void KEL_MainActions::SetTargets(const KEL_MainTargets& targets) { m_targets.emplace(targets); }

// The one place where a command id becomes a call. It does nothing before SetTargets, for an id in
// neither range, or for an engine command without a start function.
void KEL_MainActions::Run(Command id) {
  if (!m_targets) return;
  if (id >= 0 && id < kCommandCount) {
    // Indexes the table by id, which works because the rows stand in Command order.
    kMainCommands[id].run(*m_targets);
  } else if (const KEL_EngineCommand* command = EngineCommandOf(id); command && command->start) {
    // An engine's command gets just the launcher, seen as a KEL_EngineLaunch, and not the other
    // targets.
    command->start(m_targets->launcher);
  }
}

// The window is the connection's context object, so Qt drops the connection when the window goes.
// The lambda holds the id by value, and the action is returned so that the call can wrap AddEntry.
QAction* KEL_MainActions::Wire(QAction* action, Command id) {
  connect(action, &QAction::triggered, m_parent, [this, id] { Run(id); });
  return action;
}

// --- the menu bar and the toolbar -----------------------------------------------

void KEL_MainActions::FillMenu(QMenu* menu, const int* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The only row kind a list may hold; it has to be caught before the value is used as an index
    // below.
    if (entries[i] == kSeparatorRow) {
      menu->addSeparator();
      continue;
    }
    const Entry& entry = kMainCommands[entries[i]];
    // The action is stored under its id so that later calls can find it; a command put into two
    // menus through this function would keep just the last one.
    m_menuActions[entry.id] = Wire(AddEntry(menu, MenuText(entry), entry.icon), entry.id);
  }
}

// Needs SetTargets first: the current view mode and the location controller are read through
// m_targets without a test. The menus are added to the bar in the order they appear in it.
int KEL_MainActions::CreateMenus(QMenuBar* bar) {
  FillMenu(bar->addMenu("&File"), kFileMenu, std::size(kFileMenu));

  m_viewMenu = bar->addMenu("&View");
  for (int mode : kViewModes) {
    const Entry& entry = kMainCommands[mode];
    QAction* action = Wire(m_viewMenu->addAction(MenuText(entry)), entry.id);
    action->setCheckable(true);
    // The tick starts from the mode in use; after this CheckViewMode moves it.
    action->setChecked(entry.viewMode == m_targets->commands.GetViewMode());
    m_viewModeGroup->addAction(action);
    m_menuActions[entry.id] = action;
  }
  m_viewMenu->addSeparator();
  FillMenu(m_viewMenu, kViewMenuCustomize, std::size(kViewMenuCustomize));

  FillEngineMenu(bar->addMenu("&Command"));

  // Bookmarks and history: the user's entries; the history's come shortly
  // after the start.
  m_bookmarksMenu = bar->addMenu("&Bookmarks");
  // The member must be set before this call, since UpdateBookmarksMenu returns at once while it is
  // null.
  UpdateBookmarksMenu();
  m_historyMenu = bar->addMenu("Hi&story");
  // One connection serves the entire menu and outlives each refill, because UpdateHistoryMenu
  // clears the menu but keeps the object. QMenu::triggered passes the chosen action, whose data
  // holds the path. It fires for Clear History too, and that action carries no path.
  connect(m_historyMenu, &QMenu::triggered, &m_targets->location, &KEL_LocationController::HistorySelected);

  FillMenu(bar->addMenu("&Tools"), kToolsMenu, std::size(kToolsMenu));
  FillMenu(bar->addMenu("&Help"), kHelpMenu, std::size(kHelpMenu));
  return 1;
}

void KEL_MainActions::FillEngineMenu(QMenu* menu) {
  // A command belongs in this menu when it has a menu text, and menuPlace orders it.
  const std::vector<size_t> rows = EngineRowsBy(m_engineCommands, [](const KEL_EngineCommand& c) {
    return std::pair(c.menuText != nullptr, c.menuPlace);
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    const KEL_EngineCommand& command = *m_engineCommands[rows[i]].command;
    // A separator goes between neighbours whose places differ in the hundreds: the places 100, 101
    // and 300 are the groups 1, 1 and 3, so only the third row gets one before it. The test of `i`
    // keeps a separator from opening the menu.
    if (i > 0 && GroupOf(m_engineCommands[rows[i - 1]].command->menuPlace) != GroupOf(command.menuPlace))
      menu->addSeparator();
    // Taken from the row's index in m_engineCommands, not from `i`, which is just its place in the
    // sorted menu.
    const auto id = static_cast<Command>(kFirstEngineCommand + rows[i]);
    m_menuActions[id] = Wire(AddEntry(menu, QString::fromUtf8(command.menuText), command.menuIcon), id);
  }
}

// Rebuilds the menu from the user's bookmarks: collect the old actions, empty the menu, add the
// present ones, then put the manage entry back at the end. Does nothing until CreateMenus has made
// the menu.
void KEL_MainActions::UpdateBookmarksMenu() {
  if (!m_bookmarksMenu) return;
  // Bookmark actions are created with the window as parent, so clearing the menu takes them out
  // without deleting them. They are gathered first, because afterwards the menu no longer lists
  // them.
  std::vector<QAction*> old;
  for (QAction* action : m_bookmarksMenu->actions()) {
    if (qobject_cast<KEL_QuorExpBookmark*>(action)) old.push_back(action);
  }
  // Clear deletes the entries the menu owns.
  m_menuActions[kEditBookmarks] = nullptr;
  m_bookmarksMenu->clear();
  // Deleted from the event loop and not at once, so a bookmark action whose signal is still being
  // handled is not destroyed in the middle of it.
  for (QAction* action : old) action->deleteLater();
  const QIcon icon = KEL_ImageIcon(":/images/quor_bookmark_16px.png");
  for (auto* node = m_targets->configUser.GetBookmarks()->GetHead(); node; node = node->GetNext()) {
    const KEL_QuorBookmark* bookmark = node->GetItem();
    if (bookmark->GetType() == KEL_BOOKMARK_SEPARATOR) {
      m_bookmarksMenu->addSeparator();
      continue;
    }
    // A type this menu does not know is reported and passed over; the bookmarks after it are still
    // added.
    if (bookmark->GetType() != KEL_BOOKMARK_LOCATION) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported bookmark type - %ld", static_cast<long>(bookmark->GetType()));
      continue;
    }
    auto* action = new (std::nothrow) KEL_QuorExpBookmark(m_parent, m_targets->location, bookmark->GetName(),
                                                          bookmark->GetAddress());
    // Covers both failures: the nothrow allocation can give null, and a created action can report
    // itself invalid. Deleting a null pointer does nothing, so one path serves the two.
    if (!action || !action->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create bookmark - %s", bookmark->GetName());
      delete action;
      continue;
    }
    action->setIcon(icon);
    m_bookmarksMenu->addAction(action);
  }
  // Added after the loop whatever it found, so a user without bookmarks still gets the manage
  // entry.
  m_bookmarksMenu->addSeparator();
  const Entry& entry = kMainCommands[kEditBookmarks];
  QAction* manage = AddEntry(m_bookmarksMenu, MenuText(entry), entry.icon);
  manage->setShortcut(QKeySequence());
  // The slot was set to null before the menu was cleared; from here it points at the new action
  // again.
  m_menuActions[kEditBookmarks] = Wire(manage, kEditBookmarks);
}

// Adds the history to any menu, the menu bar's or another one, and ends it with a separator and
// Clear History. The menu is not emptied first, so a refill must clear it beforehand.
void KEL_MainActions::FillHistoryMenu(QMenu* menu) {
  // The history is kept as a list of fields whose names are the paths; a field without a name is
  // skipped.
  const KEL_FieldList* list = m_targets->configUser.GetHistory()->GetFieldList();
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField()) {
    const char* path = field->GetName();
    if (!path) continue;
    QAction* action = nullptr;
    // The computer root is stored under a fixed marker and not a path, so it gets its own picture
    // and a readable text.
    if (std::strcmp(path, KEL_EXP_COMPUTER_ROOT) == 0) {
      action = menu->addAction(KEL_ImageIcon(":/images/quor_home_16px.png"), "Computer Home");
    } else {
      // The text may be shortened to fit kHistoryEntryChars, so it cannot be used to find the
      // folder again; the data set below can.
      action = menu->addAction(KEL_ImageIcon(":/images/quor_folder_16px.png"),
                               QString::fromUtf8(KEL_BuildShortName(path, kHistoryEntryChars).c_str()));
    }
    // The path itself, not the field: a field can go before the menu is
    // rebuilt.
    action->setData(QByteArray(path));
  }
  menu->addSeparator();
  const Entry& entry = kMainCommands[kClearHistory];
  QAction* clear = Wire(AddEntry(menu, MenuText(entry), entry.icon), kClearHistory);
  // Only the menu bar's own entry is remembered. An action of another menu may be deleted with
  // that menu, and the slot would then point at nothing valid.
  if (menu == m_historyMenu) m_menuActions[kClearHistory] = clear;
}

void KEL_MainActions::UpdateHistoryMenu() {
  if (!m_historyMenu) return;
  // Clearing deletes the action this slot points to, so the slot is emptied before it and filled
  // again by FillHistoryMenu.
  m_menuActions[kClearHistory] = nullptr;
  m_historyMenu->clear();
  FillHistoryMenu(m_historyMenu);
}

// Moves the tick to the mode now in use. Setting the check emits toggled but not triggered, so Run
// is not called and the view is not switched a second time.
void KEL_MainActions::CheckViewMode(int mode) {
  for (int command : kViewModes) {
    // The slot is null before CreateMenus has run; then there is no tick to move.
    if (kMainCommands[command].viewMode == mode && m_menuActions[command]) {
      m_menuActions[command]->setChecked(true);
    }
  }
}

// Makes new actions each time and ticks the mode in use at that moment. They join neither
// m_viewModeGroup nor m_menuActions, because they live only as long as this menu, which goes with
// its parent.
QMenu* KEL_MainActions::CreateViewModeMenu(QWidget* parent) {
  auto* menu = new QMenu("View", parent);
  for (int mode : kViewModes) {
    const Entry& entry = kMainCommands[mode];
    QAction* action = Wire(menu->addAction(MenuText(entry)), entry.id);
    action->setCheckable(true);
    action->setChecked(entry.viewMode == m_targets->commands.GetViewMode());
  }
  menu->addSeparator();
  for (int command : kViewMenuCustomize) {
    const Entry& entry = kMainCommands[command];
    Wire(menu->addAction(MenuText(entry)), entry.id);
  }
  return menu;
}

void KEL_MainActions::AddEngineButtons(QToolBar* bar) {
  // The same selection as for the Command menu, but by the toolbar's text and place; a command may
  // have one and not the other.
  const std::vector<size_t> rows = EngineRowsBy(m_engineCommands, [](const KEL_EngineCommand& c) {
    return std::pair(c.toolText != nullptr, c.toolPlace);
  });
  for (size_t row : rows) {
    const KEL_EngineCommand& command = *m_engineCommands[row].command;
    const auto id = static_cast<Command>(kFirstEngineCommand + row);
    QAction* action = bar->addAction(KEL_ImageIcon(command.toolIcon), command.toolText);
    if (command.toolTip) action->setToolTip(command.toolTip);
    Wire(action, id);
    m_toolActions[id] = action;
    QWidget* widget = bar->widgetForAction(action);
    // The width belongs to the button widget the toolbar made for the action, not to the action. A
    // minimum of 0 leaves the button's own width.
    if (command.toolMinWidth && widget) widget->setMinimumWidth(command.toolMinWidth);
  }
}

// The engines' buttons go in where kToolRows has kEngineRows. The two row kinds are handled before
// the row's command is taken as an id, since they are negative and would be wrong as an index into
// m_toolActions.
int KEL_MainActions::CreateToolBar(QToolBar* bar) {
  for (const ToolRow& row : kToolRows) {
    if (row.command == kEngineRows) {
      AddEngineButtons(bar);
      continue;
    }
    if (row.command == kSeparatorRow) {
      bar->addSeparator();
      continue;
    }
    const auto id = static_cast<Command>(row.command);
    QAction* action = bar->addAction(KEL_ImageIcon(row.icon), row.text);
    // Without a tip of its own the action shows its text as the tooltip, which is what Qt does by
    // default.
    if (row.tip) action->setToolTip(row.tip);
    Wire(action, id);
    m_toolActions[id] = action;
    QWidget* widget = bar->widgetForAction(action);
    if (row.minWidth && widget) widget->setMinimumWidth(row.minWidth);
    // These two buttons are also kept as widgets, apart from their actions in m_toolActions.
    if (id == kGoUp) m_upButton = widget;
    if (id == kRefreshOrStop) m_refreshButton = widget;
  }
  return 1;
}

// --- the item context menu ------------------------------------------------------

QMenu* KEL_MainActions::BuildContextMenu() {
  // Starts with every member at zero. The facts are gathered once here, so that all the rows are
  // judged by the same state even if a rule asks for the same thing again.
  ItemState state{};
  state.root = m_targets->expManager.GetLocation()->IsComputerRoot();
  state.files = m_targets->selection.GetSelectedFiles();
  state.dirs = m_targets->selection.GetSelectedDirs();
  state.selected = state.files != 0 || state.dirs != 0;
  void* record = nullptr;
  // Disks have records of another kind than files and folders, so the root asks a different
  // question. Only the yes or no is used; the record is dropped.
  state.hasItem = state.root ? m_targets->selection.GetSelectedDiskRecord(&record)
                             : m_targets->selection.GetSelectedItem(&record);
  state.extension = m_targets->selection.GetSelectedExtension();
  state.readOnlyDisks = m_targets->selection.GetSelectedReadOnlyDisks();
  state.clipboard = m_targets->selection.GetClipboardMode();

  // The engines' rules get this smaller set of facts and not ItemState, which is private to this
  // file.
  KEL_ItemFacts facts;
  facts.root = state.root;
  facts.files = state.files;
  facts.dirs = state.dirs;
  facts.readOnlyDisks = state.readOnlyDisks;
  const std::vector<size_t> engineRows = EngineRowsBy(m_engineCommands, [](const KEL_EngineCommand& c) {
    return std::pair(c.contextText != nullptr, c.contextPlace);
  });

  // The window is the parent, but the menu is meant for one showing: the caller has to delete it,
  // or each right click would leave one behind.
  auto* menu = new QMenu(m_parent);
  for (const ContextRow& row : kContextRows) {
    if (!row.shown(state)) continue;
    if (row.command == kEngineRows) {
      // Each group after a separator; one more after the last group when
      // a row of it shows.
      bool lastGroupShown = false;
      // Groups are told apart by the hundreds of contextPlace. With the places 100, 101 and 200
      // and the middle row hidden, the result is separator, first row, separator, third row, and
      // one more separator after the loop.
      for (size_t i = 0; i < engineRows.size(); ++i) {
        const KEL_EngineCommand& command = *m_engineCommands[engineRows[i]].command;
        // The comparison is with the previous row in order even if that one was hidden, so a group
        // with no visible row still adds its separator. QMenu draws neighbouring separators as one
        // by default.
        if (i == 0 || GroupOf(m_engineCommands[engineRows[i - 1]].command->contextPlace) !=
                          GroupOf(command.contextPlace)) {
          menu->addSeparator();
          // A new group starts as not shown; after the loop the flag thus speaks for the last
          // group alone.
          lastGroupShown = false;
        }
        // A command without a rule is shown each time.
        if (command.contextShown && !command.contextShown(facts)) continue;
        lastGroupShown = true;
        Wire(AddEntry(menu, QString::fromUtf8(command.contextText), command.contextIcon),
             static_cast<Command>(kFirstEngineCommand + engineRows[i]));
      }
      if (lastGroupShown) menu->addSeparator();
    } else if (row.command == kSeparatorRow) {
      menu->addSeparator();
    } else if (row.command == kNewMenuRow) {
      QMenu* created = menu->addMenu(QString::fromUtf8(row.text));
      for (const NewRow& item : kNewRows) {
        if (item.command == kSeparatorRow) {
          created->addSeparator();
        } else {
          Wire(AddEntry(created, item.text, item.icon), static_cast<Command>(item.command));
        }
      }
    } else if (row.command == kViewModeMenuRow) {
      // The submenu is a child of the menu being built and is deleted with it.
      QMenu* modes = CreateViewModeMenu(menu);
      if (!modes) {
        delete menu;
        return nullptr;
      }
      menu->addMenu(modes);
    } else {
      QAction* action = Wire(AddEntry(menu, row.text, row.icon), static_cast<Command>(row.command));
      // A row whose rule fails here stays visible but greyed, unlike one refused by `shown`, which
      // is left out.
      if (!row.enabled(state)) action->setEnabled(false);
    }
  }
  // Keys are answered by HandleKeyPress, so the menu's entries carry no shortcuts. This covers the
  // top level, not the entries of the submenus.
  for (QAction* action : menu->actions()) action->setShortcut(QKeySequence());
  return menu;
}

int KEL_MainActions::ShowContextMenu(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  if (!menu) return 0;
  // Returns when the menu has closed. A chosen command runs inside this call, so the menu and its
  // actions must not be deleted until afterwards.
  menu->exec(event->globalPos());
  delete menu;
  return 1;
}

// --- keys -----------------------------------------------------------------------

int KEL_MainActions::HandleKeyPress(QKeyEvent* event) {
  // While a name is being edited in the view the keys belong to the editor. A return of 0 tells
  // the caller that the key was not used.
  if (!event || m_targets->viewController.GetEditMode() != 0) return 0;
  const std::string key = KEL_KeyEventText(event);
  // Bindings come before type-ahead, so a plain letter bound to something runs that and does not
  // jump in the list.
  if (!key.empty() && RunBoundKey(event, key)) return 1;
  // Whatever else types a character (with or without Shift: digits,
  // punctuation, letters of any script) joins the view's type-ahead prefix.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return 0;
  const QString typed = event->text();
  if (typed.isEmpty()) return 0;
  for (const QChar c : typed) {
    // Enter, Escape, Tab and Backspace also deliver a text, but a control character; they are
    // turned away here and do not spoil the prefix.
    if (!c.isPrint()) return 0;
  }
  // The text goes on as UTF-8, so one typed character can be several bytes: "é" arrives as two.
  return m_targets->viewController.JumpToItem(typed.toUtf8().constData());
}

// Tries the user's shortcuts, then bookmark keys, then user command keys, and last the built-in
// Alt+Left and Alt+Right; the first match ends the search. Returns 1 when the key was bound, even
// if the command behind it did nothing, so that it does not fall through to type-ahead.
int KEL_MainActions::RunBoundKey(QKeyEvent* event, const std::string& key) {
  KEL_QuorConfigUser* user = &m_targets->configUser;

  // Read at every press, so a rebinding counts at once.
  for (auto* node = user->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext()) {
    const char* name = node->GetName();
    if (name && key == name) {
      RunKeyCommand(node->GetItem()->GetCmdId());
      return 1;
    }
  }

  KEL_QuorBookmark* bookmark = nullptr;
  // Both are tested: the lookup must succeed and must also have delivered a record.
  if (user->GetBookmarkByKey(key.c_str(), &bookmark) && bookmark) {
    // A copy: opening may rebuild the bookmarks behind the record.
    const std::string address = bookmark->GetAddress();
    m_targets->location.OpenBookmarkLocation(address.c_str());
    return 1;
  }

  std::string command;
  {
    KEL_CommandList* commands = KEL_CommandList::Of(user);
    // The lock covers the search and the copying of the name. The record may not be used once the
    // lock is gone, so only the copied text leaves this block, and the command starts without the
    // lock being held while it runs.
    std::lock_guard<std::recursive_mutex> guard(user->GetListsLock());
    KEL_CommandInfo* info = nullptr;
    if (commands && commands->GetCommandByKey(key.c_str(), &info) && info) command = info->GetName();
  }
  if (!command.empty()) {
    m_targets->launcher.ExecuteUserCommand(command.c_str(), 0, nullptr, nullptr);
    return 1;
  }

  // Back and forward as every browser and file manager here has them,
  // unless the user bound those keys to something else above.
  if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Left) {
    m_targets->location.HistoryBack();
    return 1;
  }
  if (event->modifiers() == Qt::AltModifier && event->key() == Qt::Key_Right) {
    m_targets->location.HistoryForward();
    return 1;
  }
  return 0;
}

void KEL_MainActions::RunKeyCommand(uint32_t id) {
  // At the computer root the Delete key finds the row kDelete, whose keyInFolder is 1, and stops
  // below; the refresh key finds kRefresh, where it is 0, and runs.
  const Command command = CommandOfKey(id);
  if (command == kCommandCount) return;  // an id outside the table
  // The engines' keys work at the computer root too.
  if (command < kCommandCount && kMainCommands[command].keyInFolder &&
      m_targets->expManager.GetLocation()->IsComputerRoot())
    return;
  Run(command);
}
