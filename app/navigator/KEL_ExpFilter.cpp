/*
 * Matches file names to one extension by comparing keys that MakeKey() cuts and upper-cases.
 */
#include "app/navigator/KEL_ExpFilter.h"

#include <cstring>

#include "platform/path/KEL_Path.h"

// Cut to 8 bytes but not upper-cased: given in lower case, it would match no file, as keys hold no
// a to z.
KEL_ExpFilter::KEL_ExpFilter(const char* extension) {
  if (extension) {
    std::strncpy(m_extension, extension, kMaxExtension);
    m_extension[kMaxExtension] = '\0';
  }
  m_valid = 1;
}

int KEL_ExpFilter::MakeKey(const char* fileName, char* out) {
  out[0] = '\0';
  const char* ext = fileName ? KEL_GetExtension(fileName) : nullptr;
  if (!ext || !*ext) return 0;
  unsigned n = 0;
  for (; ext[n] && n < kMaxExtension; ++n) {
    char c = ext[n];
    out[n] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[n] = '\0';
  return 1;
}

int KEL_ExpFilter::Match(const char* fileName) const {
  char key[kMaxExtension + 1];
  if (!MakeKey(fileName, key)) return 0;
  return std::strcmp(key, m_extension) == 0 ? 1 : 0;
}
