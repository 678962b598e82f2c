#pragma once
// The one route from a saved user command's name to what its run needs:
// the command (header, settings, saved inputs), the settings as its
// engine's operation, the inputs it runs on and the id of the newest task
// it started before this run. The task manager (a job, the command line)
// and the program's launcher (a click on a command, a drop, the command
// the program was started with) both load through it; each words the
// refusals its own way (reports in core, message boxes in the program) and
// runs the loaded command itself.
//
// Load holds the user configuration's lists lock (the command store's lock)
// once, for the lookup, the running check and the read of the command; the
// inputs, the type and the settings are read after it. A refusal reports
// nothing itself but what the store, the command and the settings' loader
// report of their own failures. A loader belongs to the thread that made
// it; the user configuration is borrowed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;

class KEL_SavedCommandLoader {
 public:
  using PathList = std::vector<std::string>;

  // Why a command cannot run (kLoaded: it can).
  enum Result : int {
    kLoaded = 0,
    kNoSuchCommand,      // no saved command of that name (nor a command file, where allowed)
    kFileUnreadable,     // the command file at that path could not be read
    kRunning,            // the command is running already
    kStoreFailed,        // the store could not read the command (reported)
    kInputsUnreadable,   // the saved inputs could not be read
    kNeedsInputs,        // the command takes the caller's inputs and both lists are not given
    kNeedsUser,          // the command takes the user's selection or folder: no user in command mode
    kAtRoot,             // the command takes the shown folder and the computer root is shown
    kBadInputsMode,      // the command's inputs mode is none of the three
    kUnknownType,        // no engine of this program runs the command's type
    kSettingsUnreadable  // its settings could not be read (reported)
  };

  // What the caller allows and what it has.
  struct Policy {
    // A name no saved command has may be the path of a command file.
    int commandFiles = 0;
    // A command that is running already is refused.
    int refuseRunning = 0;
    // The program runs without a user (command mode): no selection, no
    // shown folder.
    int commandMode = 0;
    // Every inputs mode but the saved list takes the given lists (no shown
    // folder); else the current-folder mode takes `shownFolder`.
    int givenForCurrentDir = 0;
    // The shown folder, none at the computer root.
    const char* shownFolder = nullptr;
    // Only a type whose engine's runner is registered is known; else every
    // shipped type and every type an engine serves.
    int runnerRequired = 0;
  };

  explicit KEL_SavedCommandLoader(KEL_QuorConfigUser* user);
  KEL_SavedCommandLoader(const KEL_SavedCommandLoader&) = delete;
  KEL_SavedCommandLoader& operator=(const KEL_SavedCommandLoader&) = delete;

  // Loads the command `name` (`params`: the program's parameters a command
  // file is read with); `hasInputs` 1 when the caller gives both lists.
  Result Load(KEL_ConfigObj* params, const char* name, int hasInputs, const Policy& policy);

  KEL_Command& GetCommand() { return m_command; }
  // The settings as the type's engine reads them (once loaded).
  KEL_CommandOperation* GetOperation() { return m_operation.get(); }
  // 1 when the run takes the caller's lists, else GetDirs/GetFiles (the
  // saved inputs or the shown folder).
  int TakesGivenInputs() const { return m_given; }
  const PathList& GetDirs() const { return m_dirs; }
  const PathList& GetFiles() const { return m_files; }
  // The id of the newest task the command started before (KEL_NO_TASK_ID
  // for a command file or one that never ran).
  uint32_t GetLastTaskId() const { return m_lastTaskId; }

 private:
  Result TakeInputs(int hasInputs, const Policy& policy);

  KEL_QuorConfigUser* m_user;
  KEL_Command m_command;
  std::unique_ptr<KEL_CommandOperation> m_operation;
  int m_given = 0;
  PathList m_dirs;
  PathList m_files;
  uint32_t m_lastTaskId;
};
