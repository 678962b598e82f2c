/*
 * Holds one entry per command type in a fixed array indexed by the type number, guarded by a
 * single mutex. Registration replaces or resets a whole entry, and most lookups go through
 * EntryOf, which copies the entry out so that the lock is released before the answer is worked
 * out. Types without an entry fall back to built-in answers.
 */
#include "core/commands/KEL_CommandTypeTable.h"

#include <strings.h>

#include <array>
#include <mutex>

namespace {

// `served` is kept apart from `factory` because an engine may register without a factory and still
// decide the other answers.
struct CommandType {
  bool served = false;
  KEL_CommandOperationFactory factory = nullptr;
  int changesFiles = 0;
  const tagKEL_COMMAND_TYPE_TEXT* text = nullptr;
};

// Not recursive: code holding it must not call EntryOf.
std::mutex g_tableMutex;  // guards the table
std::array<CommandType, KEL_ENGINE_COMMAND_TYPES> g_table{};

// A copy of a type's entry; not served for a type out of range.
CommandType EntryOf(uint32_t commandType) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return {};
  std::lock_guard<std::mutex> lock(g_tableMutex);
  return g_table[commandType];
}

}  // namespace

void KEL_SetCommandTypeEngine(uint32_t commandType, KEL_CommandOperationFactory factory,
                              int changesFiles, const tagKEL_COMMAND_TYPE_TEXT* text) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_table[commandType] = CommandType{true, factory, changesFiles, text};
}

void KEL_ClearCommandTypeEngine(uint32_t commandType) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_table[commandType] = CommandType{};
}

KEL_CommandOperationFactory KEL_GetCommandOperationFactory(uint32_t commandType) {
  const CommandType entry = EntryOf(commandType);
  return entry.served ? entry.factory : nullptr;
}

int KEL_IsCommandTypeChangingFiles(uint32_t commandType) {
  const CommandType entry = EntryOf(commandType);
  // A registered engine's word wins over the list below, even when it says 0 for a type such as 6.
  if (entry.served) return entry.changesFiles ? 1 : 0;
  switch (commandType) {
    case 1:  // organise
    case 6:  // copy
    case 7:  // move
    case 8:  // delete
    case 9:  // synchronise
      return 1;
    default:
      return 0;
  }
}

// Type 5 is known without an entry; type 15 only while an engine serves it.
int KEL_IsCommandTypeKnown(uint32_t commandType) {
  return commandType < KEL_SHIPPED_COMMAND_TYPES || EntryOf(commandType).served ? 1 : 0;
}

const tagKEL_COMMAND_TYPE_TEXT* KEL_GetCommandTypeText(uint32_t commandType) {
  return EntryOf(commandType).text;
}

// Returns the array index, not the `type` stored in the texts. Entries without texts are skipped,
// and the lowest matching type wins.
uint32_t KEL_FindCommandTypeText(const char* name) {
  if (!name) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  for (uint32_t type = 0; type < KEL_ENGINE_COMMAND_TYPES; ++type) {
    const tagKEL_COMMAND_TYPE_TEXT* text = g_table[type].text;
    if (text && text->name && ::strcasecmp(text->name, name) == 0) return type;
  }
  return 0xFFFFFFFFu;
}
