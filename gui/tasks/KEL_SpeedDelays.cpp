/*
 * Turns the two typed delays into numbers, or into the message that says which one is wrong.
 */
#include "gui/tasks/KEL_SpeedDelays.h"

#include <cstring>

namespace {

// Empty when `text` is a delay (stored in *value), else the message.
std::string ReadDelay(const char* text, const char* what, uint32_t* value) {
  if (!text || !*text) return std::string("The ") + what + " delay value is missing.";
  uint32_t number = 0;
  const size_t length = std::strlen(text);
  // Five digits at most keep the sum below 100000, so it cannot overflow. "007" gives 7; "-1", "
  // 5" and "00060" followed by more digits are refused.
  bool whole = length <= 5;
  for (size_t i = 0; whole && i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      whole = false;
    } else {
      number = number * 10 + static_cast<uint32_t>(text[i] - '0');
    }
  }
  if (!whole || number > KEL_MAX_SPEED_DELAY) {
    return std::string("The ") + what + " delay must be a whole number of milliseconds from 0 to " +
           std::to_string(KEL_MAX_SPEED_DELAY) + ".";
  }
  *value = number;
  return {};
}

}  // namespace

std::string KEL_ReadSpeedDelays(const char* fileText, const char* blockText, uint32_t* fileDelay,
                                uint32_t* blockDelay) {
  // Locals keep the outputs untouched on failure: "250" with an empty block text stores nothing.
  uint32_t file = 0;
  uint32_t block = 0;
  std::string message = ReadDelay(fileText, "file", &file);
  if (message.empty()) message = ReadDelay(blockText, "block", &block);
  if (!message.empty()) return message;
  *fileDelay = file;
  *blockDelay = block;
  return {};
}
