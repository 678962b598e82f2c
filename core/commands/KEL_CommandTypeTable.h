#pragma once
// What the command store needs to know of each command type: the factory
// that reads its settings, whether its runs change files and, for a type
// an engine adds beyond the shipped ones, its texts. The engine registry
// (core/tasks/KEL_EngineRegistry.h) fills it as engines register and
// unregister; saved commands read it here, so the command store needs
// nothing of the task side.
//
// Threads: guarded; any thread may look a type up.

#include <cstdint>

#include "core/commands/KEL_CommandOperation.h"

// Command types run 0 to 30 (a type is one bit of a 32-bit mask).
inline constexpr uint32_t KEL_ENGINE_COMMAND_TYPES = 31;
// The types 0 to 10 ship with the library; KEL_CommandInfo holds their
// texts. An engine that adds a type above them describes it itself.
inline constexpr uint32_t KEL_SHIPPED_COMMAND_TYPES = 11;

// The texts of one command type, as KEL_CommandInfo hands them out. Not
// copied: the strings live as long as the registration (static).
struct tagKEL_COMMAND_TYPE_TEXT {
  uint32_t type = 0;
  // One lower-case word, unique among the types: the element of the
  // command's XML form and the word of reports ("search").
  const char* name = nullptr;
  const char* description = nullptr;       // "File Search Command"
  const char* shortDescription = nullptr;  // "File Search"
  const char* icon = nullptr;              // resource path of its 16 px icon
  // 1 when its commands keep no inputs (like synchronisation).
  int noInputs = 0;
  // 1 when its commands start a change monitor.
  int monitoring = 0;
};

// Sets the factory, the word on file changes and the texts (none: the
// shipped or invalid texts) of `commandType` (an engine registered for it);
// a type out of range is ignored.
void KEL_SetCommandTypeEngine(uint32_t commandType, KEL_CommandOperationFactory factory,
                              int changesFiles, const tagKEL_COMMAND_TYPE_TEXT* text = nullptr);
// Forgets what was set for `commandType` (its engine was unregistered).
void KEL_ClearCommandTypeEngine(uint32_t commandType);

// The registered operation factory of a type, or none (also for a type out
// of range).
KEL_CommandOperationFactory KEL_GetCommandOperationFactory(uint32_t commandType);
// 1 when runs of a command type may change files: the registered engine's
// word; for a type no engine serves, 1 for organise, copy, move, delete and
// synchronise.
int KEL_IsCommandTypeChangingFiles(uint32_t commandType);
// 1 for a shipped type and for a type an engine serves.
int KEL_IsCommandTypeKnown(uint32_t commandType);
// The texts its engine gave a type, or none.
const tagKEL_COMMAND_TYPE_TEXT* KEL_GetCommandTypeText(uint32_t commandType);
// The served type whose texts carry `name` (any case), or 0xFFFFFFFF.
uint32_t KEL_FindCommandTypeText(const char* name);
