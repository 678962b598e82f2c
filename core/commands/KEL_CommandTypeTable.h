#pragma once
// What the command store needs to know of each command type: the factory
// that reads its settings and whether its runs change files. The engine
// registry (core/tasks/KEL_EngineRegistry.h) fills it as engines register
// and unregister; saved commands read it here, so the command store needs
// nothing of the task side.
//
// Threads: guarded; any thread may look a type up.

#include <cstdint>

#include "core/commands/KEL_CommandOperation.h"

// Command types run 0 to 10.
inline constexpr uint32_t KEL_ENGINE_COMMAND_TYPES = 11;

// Sets the factory and the word on file changes of `commandType` (an engine
// registered for it); a type out of range is ignored.
void KEL_SetCommandTypeEngine(uint32_t commandType, KEL_CommandOperationFactory factory,
                              int changesFiles);
// Forgets what was set for `commandType` (its engine was unregistered).
void KEL_ClearCommandTypeEngine(uint32_t commandType);

// The registered operation factory of a type, or none (also for a type out
// of range).
KEL_CommandOperationFactory KEL_GetCommandOperationFactory(uint32_t commandType);
// 1 when runs of a command type may change files: the registered engine's
// word; for a type no engine serves, 1 for organise, copy, move, delete and
// synchronise.
int KEL_IsCommandTypeChangingFiles(uint32_t commandType);
