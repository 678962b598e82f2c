/*
 * Scans a proposed name once, byte by byte, and stops at the first rule it breaks.
 */
#include "platform/path/KEL_FileName.h"

#include <cstring>

int KEL_ValidateFileName(const char* name, int allowDot, long length) {
  if (!name) return 0;
  const size_t size = length < 0 ? std::strlen(name) : static_cast<size_t>(length);
  if (size == 0 || size > 255) return 0;
  for (size_t i = 0; i < size; ++i) {
    const char c = name[i];
    // strchr counts the set's terminator as a match, so NUL must never be treated as ordinary.
    if (c == '\0' || std::strchr(KEL_FILE_NAME_REFUSED, c)) return 0;
    if (c == '.' && !allowDot) return 0;
  }
  if ((size == 1 && name[0] == '.') || (size == 2 && name[0] == '.' && name[1] == '.')) return 0;
  return 1;
}
