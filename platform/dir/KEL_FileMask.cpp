#include "platform/dir/KEL_FileMask.h"

#include <cstring>

namespace {

inline unsigned char Fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int KEL_IsMatchAllMask(const char* mask) {
  if (!mask || !mask[0]) return 1;
  if (std::strcmp(mask, "*.*") == 0) return 1;
  for (const char* p = mask; *p; ++p) {
    if (*p != '*') return 0;
  }
  return 1;
}

int KEL_MatchFileMask(const char* name, const char* mask) {
  if (!name) return 0;
  if (KEL_IsMatchAllMask(mask)) return 1;
  // Greedy matching with one back-track point: the last "*" seen and the
  // name position it was tried at. Enough for masks with only "*" and "?".
  const unsigned char* n = reinterpret_cast<const unsigned char*>(name);
  const unsigned char* m = reinterpret_cast<const unsigned char*>(mask);
  const unsigned char* starMask = nullptr;
  const unsigned char* starName = nullptr;
  while (*n) {
    if (*m == '*') {
      while (*m == '*') ++m;
      if (!*m) return 1;
      starMask = m;
      starName = n;
    } else if (*m && (*m == '?' || Fold(*m) == Fold(*n))) {
      ++m;
      ++n;
    } else if (starMask) {
      m = starMask;
      n = ++starName;
    } else {
      return 0;
    }
  }
  while (*m == '*') ++m;
  return *m == '\0' ? 1 : 0;
}
