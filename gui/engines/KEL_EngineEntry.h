#pragma once
// One engine's face in the program: the command types it runs (its core
// descriptor's), the runner of its saved commands, what the task list shows
// for its tasks, its launch over the disk tiles' folders, the results
// windows' hand-back of its operations, and the opener of its saved report
// files. Each
// engine defines its entry in its own gui folder or beside its launch steps
// (`extern const KEL_EngineEntry KEL_<Name>Entry = {...};`) and the program
// adds one line for it to KEL_RegisterEngineEntries
// (app/engines/KEL_EngineEntries.cpp), as core registers its descriptor.
// The launcher registers them when it is made; tests that make a launcher
// get them too.
//
// The entries' steps work through KEL_EngineLaunch, which the program's
// launcher implements: a saved command runs through the entry serving its
// type, the task list's views and the report file openers are filled from
// them. GUI thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "core/config/KEL_KeyCommand.h"

#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_CommandPage.h"
#include "gui/engines/KEL_EngineLaunch.h"
#include "gui/foundation/KEL_QuorixManager.h"

class QWidget;
class KEL_Command;
struct KEL_HandBack;

// A saved command about to run: the command (its name, type and exec mode),
// its settings as its engine's operation factory made them, and its inputs.
struct KEL_SavedRun {
  KEL_Command* command = nullptr;
  KEL_CommandOperation* operation = nullptr;
  const KEL_PathList* dirs = nullptr;
  const KEL_PathList* files = nullptr;
};

// The saved run's settings as the engine's own command operation (the class
// its operation factory makes).
template <class Settings>
Settings* KEL_SettingsOf(const KEL_SavedRun& run) {
  return static_cast<Settings*>(run.operation);
}

// What the view's item context menu tells apart when it decides whether an
// engine's row shows there.
struct KEL_ItemFacts {
  int root = 0;                     // the computer root is shown
  unsigned long files = 0;          // selected files
  unsigned long dirs = 0;           // selected folders (disks at the root)
  unsigned long readOnlyDisks = 0;  // selected read-only disks
};

// One command an engine adds to the main window: where it shows (the
// menu bar's Command menu, the toolbar, the view's item context menu; a
// face without text is not there), the key command that runs it, and its
// start. In each place the engines' rows stand in the order of their places
// (equal places in registration order); rows whose places differ in the
// hundreds stand apart, a separator between them (the toolbar's buttons
// stand together).
struct KEL_EngineCommand {
  // The Command menu: text with its mnemonic, picture (or none), place.
  const char* menuText = nullptr;
  const char* menuIcon = nullptr;
  int menuPlace = 0;
  // The toolbar, before the window's own buttons: short text, large
  // picture, tool tip (none: the text), least width (0: the button's own),
  // place.
  const char* toolText = nullptr;
  const char* toolIcon = nullptr;
  const char* toolTip = nullptr;
  int toolMinWidth = 0;
  int toolPlace = 0;
  // The item context menu: text, picture, place, and when the row shows
  // (none: always). Each group of rows comes after a separator; one more
  // follows the last group when a row of it shows.
  const char* contextText = nullptr;
  const char* contextIcon = nullptr;
  int contextPlace = 0;
  bool (*contextShown)(const KEL_ItemFacts& facts) = nullptr;
  // The key command (KEL_KeyCommand's table) that runs it, or none.
  uint32_t keyCommand = KEL_KEYCMD_NONE;
  // Starts it: the inputs, the options, the task and its results.
  void (*start)(KEL_EngineLaunch& launch) = nullptr;
};

struct KEL_EngineEntry {
  const char* name = nullptr;  // for reports, e.g. "hash"
  // The engine's core descriptor: the command types the entry runs and the
  // factory that makes their operations.
  const tagKEL_ENGINE_DESCRIPTOR* engine = nullptr;
  // Starts a saved command of one of the engine's command types. The
  // operation is of the class the engine's factory makes (the launcher
  // checks that before it calls). The launch's result: 1 started.
  int (*runSaved)(KEL_EngineLaunch& launch, const KEL_SavedRun& run) = nullptr;
  // Everything the task list shows for a task of one of the engine's task
  // types, as the task's state says (its progress through
  // launch.ShowTaskProgress, then its window); none: the process dialog.
  // 1 when something was shown.
  int (*showTask)(KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) = nullptr;
  // The launch over the folders of a disk tile: no files, no selection
  // step (the options first). The launch's result, 0 when the options were
  // cancelled; none when the engine has no disk-tile launch.
  int (*startAt)(KEL_EngineLaunch& launch, const KEL_PathList* dirs, const KEL_PathList* files) = nullptr;
  // A results window's selection handed back as an operation of one of the
  // engine's command types (its class as the engine's factory makes it):
  // 1 submitted, 0 refused. None when no window hands back to it.
  int (*handBack)(KEL_EngineLaunch& launch, const KEL_HandBack& back) = nullptr;
  // The report-database type of the engine's saved report files and their
  // opener (1 when the file loaded and its window was shown); none when it
  // saves no report files.
  uint32_t reportType = 0;
  int (*openReport)(KEL_EngineLaunch& launch, const char* path) = nullptr;
  // The commands it adds to the main window (none for an engine started
  // only from elsewhere).
  std::span<const KEL_EngineCommand> commands{};
  // The editor pages of its saved-command types (one per type it runs).
  std::span<const KEL_CommandPage> pages{};
};

// Registers an entry (kept by pointer; it must outlive the program). 0 with
// a report when it has no name or engine, or when another entry already
// serves one of its command types; registering the same entry again is 1.
int KEL_RegisterEngineEntry(const KEL_EngineEntry* entry);
// Registers every engine's entry (one line per engine; the program defines
// it, app/engines/KEL_EngineEntries.cpp); again changes nothing. 1 when
// every entry registered.
int KEL_RegisterEngineEntries();
// The registered entries, in registration order.
const std::vector<const KEL_EngineEntry*>& KEL_GetEngineEntries();
// The entry serving a command type, or none.
const KEL_EngineEntry* KEL_GetEngineEntryOfCommand(uint32_t commandType);
// The entry whose engine makes tasks of a task type, or none.
const KEL_EngineEntry* KEL_GetEngineEntryOfTask(uint32_t taskType);
// What the shown steps over a task ask of its state: still pending, running
// or paused; ended (not running) with results to show.
bool KEL_TaskActive(const KEL_Task& task);
bool KEL_TaskReadyEnded(const KEL_Task& task);
// The editor page of a command type (from the entry serving it), or none.
const KEL_CommandPage* KEL_GetCommandPage(uint32_t commandType);
// Every registered page, in registration order.
std::vector<const KEL_CommandPage*> KEL_GetCommandPages();
