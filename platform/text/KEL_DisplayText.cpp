#include "platform/text/KEL_DisplayText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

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
  const size_t room = maxChars - 3;
  size_t headEnd = room / 2;
  while (headEnd > 0 && IsContinuation(static_cast<unsigned char>(text[headEnd]))) --headEnd;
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
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + (bytes == 1 ? " Byte" : " Bytes");
}

int KEL_FormatBytes(uint64_t bytes, char* out, size_t length) {
  return CopyOut(KEL_FormatBytesString(bytes), out, length);
}
