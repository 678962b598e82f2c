/*
 * Turns names and numbers into display texts. Each formatter builds a std::string, and its buffer
 * twin passes that through CopyOut, which stores the whole text or an empty one, never a cut one.
 * Shortening counts bytes but moves its cuts to UTF-8 boundaries, while padding decodes the
 * characters and adds up their display columns. Nothing is shared between calls.
 */
#include "platform/text/KEL_DisplayText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/text/KEL_Utf8.h"

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; a cut in front of one would split a character.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int CopyOut(const std::string& text, char* out, size_t length) {
  if (!out || length == 0) return 0;
  if (text.size() + 1 > length) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

std::string KEL_BuildShortName(std::string_view text, size_t maxChars) {
  if (text.size() <= maxChars) return std::string(text);
  if (maxChars < 5) {
    size_t cut = maxChars;
    while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) --cut;
    return std::string(text.substr(0, cut));
  }
  // Three bytes go to the dots and the tail gets the odd byte. With maxChars 10, room is 7, so the
  // head has 3 bytes and the tail 4: "abcdefghijklmno" becomes "abc...lmno".
  const size_t room = maxChars - 3;
  size_t headEnd = room / 2;
  while (headEnd > 0 && IsContinuation(static_cast<unsigned char>(text[headEnd]))) --headEnd;
  // The head's end moves back and the tail's start moves forward, so both parts can only shrink
  // and the result never exceeds maxChars.
  size_t tailStart = text.size() - (room - room / 2);
  while (tailStart < text.size() && IsContinuation(static_cast<unsigned char>(text[tailStart])))
    ++tailStart;
  std::string out(text.substr(0, headEnd));
  out += "...";
  out += text.substr(tailStart);
  return out;
}

int KEL_BuildShortName(const char* text, size_t maxChars, char* out, size_t length) {
  return CopyOut(KEL_BuildShortName(std::string_view(text ? text : ""), maxChars), out, length);
}

std::string KEL_FormatPercentString(double percent) {
  if (!(percent > 0.0)) percent = 0.0;  // NaN compares false
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%%", percent);
  return buf;
}

int KEL_FormatPercent(double percent, char* out, size_t length) {
  return CopyOut(KEL_FormatPercentString(percent), out, length);
}

std::string KEL_FormatTimeString(uint64_t milliseconds) {
  const uint64_t seconds = milliseconds / 1000;
  char buf[64];
  // Hours are not reduced modulo 24: 90061001 ms gives "25:01:01.001".
  std::snprintf(buf, sizeof buf, "%02llu:%02u:%02u.%03u",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned>(milliseconds % 1000));
  return buf;
}

int KEL_FormatTime(uint64_t milliseconds, char* out, size_t length) {
  return CopyOut(KEL_FormatTimeString(milliseconds), out, length);
}

std::string KEL_FormatBytesString(uint64_t bytes) {
  std::string digits = std::to_string(bytes);
  // Works from the right, so earlier inserts do not shift later positions: "1234567" becomes
  // "1234,567", then "1,234,567". Stopping at 3 avoids a leading comma.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (bytes == 1 ? " Byte" : " Bytes");
}

int KEL_FormatBytes(uint64_t bytes, char* out, size_t length) {
  return CopyOut(KEL_FormatBytesString(bytes), out, length);
}

namespace {

// The columns the character `code` takes on a fixed-width display.
size_t CharColumns(uint32_t code) {
  // No column: combining marks, zero-width characters and direction marks, variation selectors.
  if ((code >= 0x0300 && code <= 0x036F) || (code >= 0x200B && code <= 0x200F) ||
      (code >= 0xFE00 && code <= 0xFE0F))
    return 0;
  // Two columns: mainly Hangul, CJK, fullwidth forms and emoji, tested as broad ranges.
  if ((code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
      (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD))
    return 2;
  return 1;
}

}  // namespace

std::string KEL_PadToColumns(std::string_view text, size_t columns) {
  size_t width = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = KEL_Utf8SequenceLength(text.substr(at));
    // An invalid byte is stepped over alone, so decoding picks up again at the next valid
    // sequence.
    if (length == 0) {
      ++width;
      ++at;
      continue;
    }
    // The sequence is valid: its lead byte's payload, then six bits a byte.
    uint32_t code = static_cast<unsigned char>(text[at]) & (length == 1 ? 0x7Fu : 0x7Fu >> length);
    // For the bytes C3 A9, the lead gives 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
    for (size_t i = 1; i < length; ++i)
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    width += CharColumns(code);
    at += length;
  }
  std::string out(text);
  // The test also keeps the unsigned subtraction from wrapping when the text is wider than asked.
  if (width < columns) out.append(columns - width, ' ');
  return out;
}
