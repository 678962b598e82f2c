#pragma once
// The commands of the main window in one table, and what is built from it:
// the menu bar, the toolbar, the view's item context menu, the view-mode
// popup and the key dispatcher. Each command names its handler in the table
// and nowhere else; a menu entry, a toolbar button and a key of the same
// command run the same handler. The engines' commands (the Command menu,
// the toolbar's engine buttons, the engine rows of the context menu and
// their keys) come from the registered engine entries
// (gui/engines/KEL_EngineEntry.h), each with its faces and its start.
//
// The menu bar's entries are made once (one QAction per command that has
// one); the toolbar shows its own short texts and large pictures; the
// context menu and the view-mode popup are made anew on each call, from
// the selection of that moment, and belong to the caller.
//
// Keys are not QAction shortcuts: the user's bindings are read at every
// press (a rebinding counts at once), then the bookmarks' keys, then the
// user commands' keys, then the letter jump.
//
// A QObject child of the window; GUI thread only.

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_MainTargets.h"

class QAction;
class QActionGroup;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;
struct KEL_EngineCommand;
struct KEL_EngineEntry;

class KEL_MainActions : public QObject {
  Q_OBJECT

 public:
  // Every command of the window, in table order; the engines' commands
  // follow from kFirstEngineCommand on, in the order of GetEngineCommands.
  enum Command : int {
    // File
    kLoadReport,
    kOpenDatabase,
    kExit,
    // View
    kListView,
    kIconView,
    kDetailsView,
    kThumbnailView,
    kCustomizeColumns,
    kCustomizeFileTypes,
    // Bookmarks and History
    kEditBookmarks,
    kClearHistory,
    // Tools
    kManagePlugins,
    kManageTasks,
    kManageCommands,
    kManageJobs,
    kConnectDrive,
    kMessageConsole,
    kOptions,
    kBackupConfig,
    kRestoreConfig,
    // Help
    kAbout,
    kOnlineHelp,
    kReleaseNotes,
    kProductPage,
    kCheckUpdates,
    // Toolbar
    kGoUp,
    kAddBookmark,
    kRefreshOrStop,
    kSwitchLayout,
    // Item context menu
    kOpenFolder,
    kOpenFile,
    kOpenWith,
    kEditFile,
    kExifViewer,
    kCopySelected,
    kCutSelected,
    kPaste,
    kDeleteSelected,
    kDesktopShortcut,
    kRename,
    kFileNotes,
    kNewDirectory,
    kNewTextFile,
    kNewBitmap,
    kNewCustomFile,
    kProperties,
    kTerminal,
    // Keys only
    kClearSelection,
    kFirstItem,
    kLastItem,
    kPreviousItem,
    kNextItem,
    kOpenItem,
    kHome,
    kRefresh,
    kSelectAll,
    kDelete,
    kCopyTo,
    kMoveTo,
    kCommandCount,
    kFirstEngineCommand
  };

  // One row of the command table.
  struct Entry {
    Command id;
    // The menu bar's text (with its mnemonic; "%1" is the product's name)
    // and picture, none for a command the menu bar does not show.
    const char* text;
    const char* icon;
    // The view mode the entry selects (its entries are checkable), or -1.
    int viewMode;
    // The key command (KEL_KeyCommand) that runs it, or KEL_KEYCMD_NONE;
    // with `keyInFolder` the key does nothing at the computer root.
    uint32_t keyCommand;
    int keyInFolder;
    void (*run)(KEL_MainTargets& targets);
  };
  // The table, indexed by Command.
  static const Entry* GetTable(size_t* count);
  // One command of an engine, with the entry that adds it.
  struct EngineCommand {
    const KEL_EngineEntry* entry;
    const KEL_EngineCommand* command;
  };
  // The engines' commands: those of every registered entry (the program's
  // entries are registered first), in registration order. Engine command i
  // is Command kFirstEngineCommand + i.
  static std::vector<EngineCommand> GetEngineCommands();
  // The command a key command runs, kCommandCount for none.
  static Command CommandOfKey(uint32_t keyCommand);

  // A QObject child of `window`, the parent of its menus and bookmark
  // entries. Runs nothing until SetTargets.
  explicit KEL_MainActions(QWidget* window);
  KEL_MainActions(const KEL_MainActions&) = delete;
  KEL_MainActions& operator=(const KEL_MainActions&) = delete;

  // What the handlers act on (the window's parts); again when a part is
  // put in anew.
  void SetTargets(const KEL_MainTargets& targets);

  // Runs a command's handler.
  void Run(Command id);

  // Fills the window's menu bar (File, View, Command, Bookmarks, History,
  // Tools, Help) and its toolbar. 1.
  int CreateMenus(QMenuBar* bar);
  int CreateToolBar(QToolBar* bar);
  // The view-mode popup (modes, then the customising entries), the mode
  // shown checked; the caller owns it.
  QMenu* CreateViewModeMenu(QWidget* parent);
  // The view's context menu for the present selection (none when the view
  // mode submenu cannot be made); the caller owns it.
  QMenu* BuildContextMenu();
  int ShowContextMenu(QContextMenuEvent* event);

  // Every key of the window and of its view: the key commands, then the
  // bookmarks' keys, then the user commands' keys, then back and forward,
  // then type-ahead for any key that types a character without Ctrl, Alt
  // or Meta; nothing while a name is being edited in place. 1 when a
  // binding or the type-ahead took the key.
  int HandleKeyPress(QKeyEvent* event);
  // The command of key command `id`; the folder-only ones never at the
  // computer root.
  void RunKeyCommand(uint32_t id);

  // The Bookmarks menu anew from the user's bookmarks, then "Manage
  // Bookmarks ...". The bookmark entries are the window's children and go
  // later (one may be the sender still on the stack), so none shows again.
  void UpdateBookmarksMenu();
  // The history entries, oldest first (each carries its path as its data),
  // a separator and "Clear History": the History menu's and the navigation
  // bar's popup.
  void FillHistoryMenu(QMenu* menu);
  // The History menu anew.
  void UpdateHistoryMenu();

  // The menu bar's entry of a command (none when the menu bar has none),
  // and the toolbar's.
  QAction* GetMenuAction(Command id) const { return ActionOf(m_menuActions, id); }
  QAction* GetToolAction(Command id) const { return ActionOf(m_toolActions, id); }
  // The menu bar's checked view mode follows the window's.
  void CheckViewMode(int mode);

  QMenu* GetViewMenu() const { return m_viewMenu; }
  QMenu* GetBookmarksMenu() const { return m_bookmarksMenu; }
  QMenu* GetHistoryMenu() const { return m_historyMenu; }
  // The toolbar's Up and Refresh (Refresh turns into Stop while a folder
  // is read), and their buttons.
  QAction* GetUpAction() const { return m_toolActions[kGoUp]; }
  QAction* GetRefreshAction() const { return m_toolActions[kRefreshOrStop]; }
  QWidget* GetUpButton() const { return m_upButton; }
  QWidget* GetRefreshButton() const { return m_refreshButton; }

 private:
  static QAction* ActionOf(const std::vector<QAction*>& actions, Command id) {
    return id >= 0 && static_cast<size_t>(id) < actions.size() ? actions[static_cast<size_t>(id)] : nullptr;
  }
  // The engine command of an id, none for the window's own.
  const KEL_EngineCommand* EngineCommandOf(Command id) const;
  // The Command menu and the toolbar's engine buttons.
  void FillEngineMenu(QMenu* menu);
  void AddEngineButtons(QToolBar* bar);
  // The key's command, bookmark, user command or history step: 1 when one
  // took it.
  int RunBoundKey(QKeyEvent* event, const std::string& key);
  QAction* Wire(QAction* action, Command id);
  void FillMenu(QMenu* menu, const int* entries, size_t count);

  QWidget* m_parent;
  std::optional<KEL_MainTargets> m_targets;
  QActionGroup* m_viewModeGroup;
  // The engines' commands as they were when the window was made.
  std::vector<EngineCommand> m_engineCommands;
  // By command id (the engines' after the window's own).
  std::vector<QAction*> m_menuActions;
  std::vector<QAction*> m_toolActions;
  QMenu* m_viewMenu = nullptr;
  QMenu* m_bookmarksMenu = nullptr;
  QMenu* m_historyMenu = nullptr;
  QWidget* m_upButton = nullptr;
  QWidget* m_refreshButton = nullptr;
};
