#include "core/commands/KEL_CommandTypeTable.h"

#include <array>
#include <mutex>

namespace {

struct CommandType {
  bool served = false;
  KEL_CommandOperationFactory factory = nullptr;
  int changesFiles = 0;
};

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
                              int changesFiles) {
  if (commandType >= KEL_ENGINE_COMMAND_TYPES) return;
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_table[commandType] = CommandType{true, factory, changesFiles};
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
