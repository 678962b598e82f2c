#pragma once
// The pieces of an engine's registration (KEL_EngineRegistry.h) that every
// engine writes the same way: reading the task's settings as the engine's
// own command operation class, making the engine and running its Init, the
// runner of a saved command and the operation factory. An engine's .cpp
// uses them in its builder and descriptor; what differs per engine (the
// Init call, a runner that picks a process mode) stays in the engine.

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/containers/KEL_List.h"
#include "platform/report/KEL_Report.h"

// The task's settings as `Op`; none, after a level-5 report "<who>: the task
// has no <what> settings", when the task carries another class or none.
template <class Op>
const Op* KEL_TaskOperation(const tagKEL_STARTER_ARGS& args, const char* who, const char* what) {
  const auto* operation = dynamic_cast<const Op*>(args.operation);
  if (!operation) KEL_REPORT(KEL_LEVEL_ERROR, "%s: the task has no %s settings", who, what);
  return operation;
}

// Makes an `Engine` with the task manager's product and user configuration
// and runs `init(engine)`; the engine, or none (the engine deleted) when the
// allocation or `init` fails.
template <class Engine, class Init>
KEL_QuorProcessManager* KEL_MakeEngine(KEL_TaskManager* manager, Init&& init) {
  auto* engine = new (std::nothrow) Engine(manager->GetConfig(), manager->GetConfigUser());
  if (!engine) return nullptr;
  if (!init(engine)) {
    delete engine;
    return nullptr;
  }
  return engine;
}

// The builder of an engine that runs on the task's settings: the settings
// as `Op` (none: reported as KEL_TaskOperation does, no engine) and an
// `Engine` made as KEL_MakeEngine does, with `init(engine, operation)`.
template <class Op, class Engine, class Init>
KEL_QuorProcessManager* KEL_BuildEngine(KEL_TaskManager* manager, const tagKEL_STARTER_ARGS& args,
                                        const char* who, const char* what, Init&& init) {
  const Op* operation = KEL_TaskOperation<Op>(args, who, what);
  if (!operation) return nullptr;
  return KEL_MakeEngine<Engine>(manager, [&](Engine* engine) { return init(engine, operation); });
}

// The starter of a task of `TaskType`: hands `args` (its task type set
// here) to the task manager, which logs `reportText`, asks for the
// privileges of `metaFlags` and, for a second phase, loads the state of
// `previous` and replaces it. 0 without a task manager.
template <uint32_t TaskType>
int KEL_StartEngineTask(KEL_TaskManager* manager, const char* reportText,
                        tagKEL_STARTER_ARGS args, const char* name, KEL_TaskRef* out,
                        uint32_t startMode, KEL_ActionCtrl* ctrl, uint32_t metaFlags = 0,
                        KEL_Task* previous = nullptr) {
  if (!manager) return 0;
  args.taskType = TaskType;
  return manager->StartEngine(TaskType, reportText, args, name, out, startMode, ctrl, metaFlags,
                              previous);
}

// The same for a run on the engine's settings and inputs (none for a
// second phase, which works on what `previous` found).
template <uint32_t TaskType>
int KEL_StartEngineTask(KEL_TaskManager* manager, const char* reportText,
                        const KEL_CommandOperation* operation, const KEL_List<uint32_t>* dirs,
                        const KEL_List<uint32_t>* files, const char* name, KEL_TaskRef* out,
                        uint32_t startMode, KEL_ActionCtrl* ctrl, uint32_t metaFlags = 0,
                        KEL_Task* previous = nullptr) {
  tagKEL_STARTER_ARGS args;
  args.operation = operation;
  args.dirs = dirs;
  args.files = files;
  return KEL_StartEngineTask<TaskType>(manager, reportText, args, name, out, startMode, ctrl,
                                       metaFlags, previous);
}

// The names of an input list (nodes without a name are left out).
inline std::vector<std::string> KEL_InputNames(const KEL_List<uint32_t>* list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    if (node->GetName()) names.emplace_back(node->GetName());
  }
  return names;
}

// The runner of a saved command whose starter takes (manager, operation,
// dirs, files, name, out, startMode, ctrl): the command's own operation, no
// out pointer, no controller. 0 for an operation of another class.
template <class Op, auto Starter>
int KEL_RunSavedCommand(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                        uint32_t /*commandType*/, const char* name,
                        const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                        uint32_t startMode) {
  const auto* typed = dynamic_cast<const Op*>(operation);
  if (!typed) return 0;
  return Starter(manager, typed, dirs, files, name, nullptr, startMode, nullptr);
}

// The operation factory of a command operation class made from the user's
// configuration alone (one class for all its command types).
template <class Op>
std::unique_ptr<KEL_CommandOperation> KEL_NewCommandOperation(KEL_QuorConfigUser* user,
                                                              uint32_t /*type*/) {
  return std::make_unique<Op>(user);
}

// The builder of an engine whose Init takes the task manager's parameter
// object, its operation and the inputs, in that order, and runs only on a
// valid engine: KEL_BuildEngine with `Who` and `What` in its report.
template <class Op, class Engine, const char* Who, const char* What>
KEL_QuorProcessManager* KEL_BuildOperationEngine(KEL_TaskManager* manager,
                                                 const tagKEL_STARTER_ARGS& args) {
  return KEL_BuildEngine<Op, Engine>(
      manager, args, Who, What, [&](Engine* engine, const Op* operation) {
        return engine->IsValid() &&
               engine->Init(manager->GetParams(), operation->GetOperation(), args.dirs, args.files);
      });
}

// The descriptor of an engine serving one task type and one command type
// whose settings are the command operation class `Op` (read by
// KEL_NewCommandOperation) and whose saved commands start through `runner`.
template <class Op>
constexpr tagKEL_ENGINE_DESCRIPTOR KEL_DescribeEngine(const char* name, uint32_t taskType,
                                                      uint32_t commandType,
                                                      KEL_EngineBuilder builder,
                                                      KEL_CommandRunner runner, int changesFiles) {
  tagKEL_ENGINE_DESCRIPTOR engine;
  engine.name = name;
  engine.taskTypes = KEL_ENGINE_TYPE(taskType);
  engine.commandTypes = KEL_ENGINE_TYPE(commandType);
  engine.builder = builder;
  engine.runner = runner;
  engine.operationFactory = KEL_NewCommandOperation<Op>;
  engine.changesFiles = changesFiles;
  return engine;
}

// The same with the saved commands started through `Starter`
// (KEL_RunSavedCommand).
template <class Op, auto Starter>
constexpr tagKEL_ENGINE_DESCRIPTOR KEL_DescribeEngine(const char* name, uint32_t taskType,
                                                      uint32_t commandType,
                                                      KEL_EngineBuilder builder, int changesFiles) {
  return KEL_DescribeEngine<Op>(name, taskType, commandType, builder,
                                KEL_RunSavedCommand<Op, Starter>, changesFiles);
}
