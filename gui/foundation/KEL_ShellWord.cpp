#include "gui/foundation/KEL_ShellWord.h"

std::string KEL_ShellQuoteWord(const std::string& path) {
  // Characters the shell never gives a meaning to, anywhere in a word.
  // Bytes of other scripts pass as they stand.
  bool plain = !path.empty();
  for (unsigned char c : path) {
    const bool literal = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
                         c == ':' || c == '@' || c == '%' || c >= 0x80;
    if (!literal) {
      plain = false;
      break;
    }
  }
  if (plain) return path;
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += "'";
  return quoted;
}
