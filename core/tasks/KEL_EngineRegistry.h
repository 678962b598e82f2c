#pragma once
// The one place where engines plug into the task manager and the command
// store.
//
// Each engine describes itself in one tagKEL_ENGINE_DESCRIPTOR: the task
// types it runs, the command types it serves, the builder that makes its
// engine manager, the runner that turns a saved command into a call of its
// starter, the factory of its command operation (settings in native and XML
// form), whether its runs change files and the texts of the types it adds
// beyond the shipped ones. The engine declares its
// descriptor in its manager's header (`extern const tagKEL_ENGINE_DESCRIPTOR
// KEL_<Name>EngineDescriptor;`) and adds one line for it to
// KEL_RegisterEngines (core/engines/KEL_BuiltinEngines.cpp). The program calls
// KEL_RegisterEngines once at start-up, before it reads commands or starts
// the task manager; tests call it too, and register their own engines with
// KEL_RegisterEngine. Until a type is registered, its commands keep their
// stored settings unread (KEL_GenericCommandOperation) and cannot run.
//
// What an engine must know:
//  - The builder runs on the starter's caller (the GUI thread, the
//    task-manager thread for jobs and follow-up runs, or an engine's thread
//    for a follow-up user command): it makes the engine with `new`, runs its
//    Init and returns; it never waits for anything.
//  - The operation a builder receives is the command operation object of
//    the engine's own class (KEL_CommandOperation); the builder casts it
//    (dynamic_cast) and refuses, with a report, any other class.
//  - OnTaskEnd and the change-monitor actions (IsActionRequired,
//    ExecuteAction, Reset) run on the task-manager thread, which serves every
//    task: nothing there may block without watching the task's stop event
//    (KEL_Task::GetStopEvent, set when the task is stopped or deleted and
//    when the task manager stops). The action controller's functions watch
//    it already; an engine's own waits must too.
//  - StopProcess returns in bounded time (StopEngineThread). An engine thread
//    that has not ended by then is parked by the task manager and joined once
//    it ends; it is never waited for without a bound, so the engine's
//    destructor runs only after its thread ended.
//  - KEL_CommandOperation::IsChangingFiles, and `changesFiles` here, must be
//    exact: they decide whether a command whose stored settings are damaged
//    may still run with default settings.
//
// Threads: register before commands are read and tasks start. The registry
// is guarded, so lookups from any thread are safe; a registration made
// while a start is under way may not be seen by that start.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/commands/KEL_CommandOperation.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "platform/containers/KEL_List.h"

class KEL_ProcessOptions;
class KEL_QuorConfigUser;
class KEL_QuorProcessManager;
class KEL_TaskManager;

inline constexpr uint32_t KEL_NO_SIGNATURE_ID = 0xFFFFFFFFu;
// Task types run 0 to 30, a type being one bit of a 32-bit mask (command
// types: KEL_ENGINE_COMMAND_TYPES).
inline constexpr uint32_t KEL_ENGINE_TASK_TYPES = 31;
// The types 0 to 17 ship with the library (core/tasks/KEL_Task.h holds
// their names); an engine that adds a type above them describes it itself.
inline constexpr uint32_t KEL_SHIPPED_TASK_TYPES = 18;

// The bit of a task or command type in a descriptor's type masks.
constexpr uint32_t KEL_ENGINE_TYPE(uint32_t type) { return 1u << type; }

// What a starter hands the builder of its task type. Nothing is owned; the
// builder's engine copies what it keeps in its Init.
struct tagKEL_STARTER_ARGS {
  uint32_t taskType = 0xFFFFFFFFu;  // the task type being built (set by the starter)
  // The engine's own operation (its class is fixed by the task type); none
  // for runs without settings (cleanup, signature verification).
  const KEL_CommandOperation* operation = nullptr;
  const KEL_List<uint32_t>* dirs = nullptr;   // input directories (node names)
  const KEL_List<uint32_t>* files = nullptr;  // input files
  // A finished engine whose results this run processes (processing of found
  // duplicates); not owned, outlives the builder call.
  KEL_QuorProcessManager* sourceEngine = nullptr;
  // Engine-specific numbers: the phase of a two-phase engine (cleanup: 0
  // scan, 1 process; signatures: 0 sign, 1 verify) and a signature set id.
  uint32_t phase = 0;
  uint32_t signatureId = KEL_NO_SIGNATURE_ID;
};

// A starter's inputs with every relative path made absolute once, before
// the engine sees them: every engine then pins, compares and splits only
// absolute paths, whatever folder the process is in later. Null lists stay
// null; a list without a relative name is used as it is. The copies live in
// this object, which must outlive the engine's Init.
class KEL_AbsoluteInputs {
 public:
  void Apply(tagKEL_STARTER_ARGS* args);

 private:
  const KEL_List<uint32_t>* Of(const KEL_List<uint32_t>* list, KEL_List<uint32_t>* copy);

  KEL_List<uint32_t> m_dirs;
  KEL_List<uint32_t> m_files;
};

// Makes the engine of args.taskType (new, with the task manager's product
// and user configuration) and runs its Init with `args` and the task
// manager's parameter object. None when either fails; the engine reports
// why and the builder deletes what it made.
using KEL_EngineBuilder = KEL_QuorProcessManager* (*)(KEL_TaskManager* manager,
                                                      const tagKEL_STARTER_ARGS& args);

// Starts a saved command of `commandType` whose operation was read from its
// data: calls the type's starter with `name` as the task name, no out
// pointer, `startMode` and no controller. `operation` stays the caller's
// (the runner may change it, e.g. to pick a process mode). The starter's
// result.
using KEL_CommandRunner = int (*)(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                                  uint32_t commandType, const char* name,
                                  const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                                  uint32_t startMode);

// The texts of one task type, as KEL_Task hands them out. Not copied: the
// strings live as long as the registration (static).
struct tagKEL_TASK_TYPE_TEXT {
  uint32_t type = 0;
  const char* name = nullptr;         // one lower-case word for reports ("search")
  const char* description = nullptr;  // "File Search"
};

// One engine as the registry sees it.
struct tagKEL_ENGINE_DESCRIPTOR {
  const char* name = nullptr;  // for reports, e.g. "hash"
  // Task types whose engines `builder` makes (KEL_ENGINE_TYPE bits; the
  // builder gets the type in its arguments).
  uint32_t taskTypes = 0;
  // Command types whose saved commands `runner` starts and whose settings
  // `operationFactory` reads (KEL_ENGINE_TYPE bits; 0 for an engine that
  // has no saved commands).
  uint32_t commandTypes = 0;
  KEL_EngineBuilder builder = nullptr;  // required with taskTypes
  KEL_CommandRunner runner = nullptr;   // required with commandTypes
  KEL_CommandOperationFactory operationFactory = nullptr;  // required with commandTypes
  // 1 when runs of its command types may copy, move, delete or otherwise
  // change files.
  int changesFiles = 0;
  // The texts of its task and command types above the shipped ones: one
  // for each such type, and none for another type (the shipped types keep
  // the tables of KEL_Task and KEL_CommandInfo). The tables are not copied:
  // they live as long as the registration (static).
  std::span<const tagKEL_TASK_TYPE_TEXT> taskTypeTexts{};
  std::span<const tagKEL_COMMAND_TYPE_TEXT> commandTypeTexts{};
};

// Registers one engine in one step. The descriptor is copied (its text
// tables are not). 0 after a report at level 5 when it is incomplete
// ("KEL_RegisterEngine: incomplete engine descriptor - %s": a part missing,
// a type out of range, a type above the shipped ones without its texts, a
// text of a type it does not serve or without a name), claims a type
// another engine already serves ("KEL_RegisterEngine: %s type %lu is already
// served by %s") or names a command type with another type's name
// ("KEL_RegisterEngine: command type name %s is already used by type %lu");
// nothing is registered then. Registering the same descriptor again is 1.
int KEL_RegisterEngine(const tagKEL_ENGINE_DESCRIPTOR* engine);
// Removes the types that this engine (by name) serves. 1 when it served any.
int KEL_UnregisterEngine(const tagKEL_ENGINE_DESCRIPTOR* engine);

// Lookups: the registered builder or runner of a type, or none (also for a
// type out of range). A command type's operation factory and its word on
// file changes are kept in the command store's table
// (KEL_GetCommandOperationFactory, KEL_IsCommandTypeChangingFiles in
// core/commands/KEL_CommandTypeTable.h), which registration fills.
KEL_EngineBuilder KEL_GetEngineBuilder(uint32_t taskType);
KEL_CommandRunner KEL_GetCommandRunner(uint32_t commandType);
// The texts the registered engine gave a task type, or none (also for a
// shipped type and a type out of range). A command type's texts are in the
// command store's table (KEL_GetCommandTypeText), which registration fills.
const tagKEL_TASK_TYPE_TEXT* KEL_GetTaskTypeText(uint32_t taskType);

// Copy-metadata bits of the options that ask for owner, DACL or SACL copies
// (0 when none does).
uint32_t KEL_GetPrivilegedCopyFlags(const KEL_ProcessOptions* options);
// The metadata word of a synchronisation's settings: 0x1 attributes, 0x200
// permissions, 0x2 owner, 0x8 ACL, 0x20 SACL.
uint32_t KEL_BuildSyncMetaFlags(int attributes, int permissions, int owner, int acl, int sacl);
