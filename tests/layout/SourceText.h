#pragma once
// Source text as the layout checks read it: comments blanked, line breaks
// kept (so line numbers stay), string and character literals kept or
// blanked as the check needs.
#include <string>

namespace qrxlayout {

inline std::string BlankComments(const std::string& in, bool blankStrings) {
  std::string out = in;
  enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = in[i];
    const char next = i + 1 < in.size() ? in[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') state = kLine, out[i] = ' ';
        else if (c == '/' && next == '*') state = kBlock, out[i] = ' ';
        else if (c == '"') state = kString;
        else if (c == '\'') state = kChar;
        break;
      case kLine:
        if (c == '\n') state = kCode;
        else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') out[i] = out[i + 1] = ' ', ++i, state = kCode;
        else if (c != '\n') out[i] = ' ';
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          if (blankStrings) {
            out[i] = ' ';
            if (i + 1 < out.size() && in[i + 1] != '\n') out[++i] = ' ';
          } else {
            ++i;
          }
        } else if (c == (state == kString ? '"' : '\'')) {
          state = kCode;
        } else if (blankStrings && c != '\n') {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

}  // namespace qrxlayout
