/*
 * Splits, copies and parses texts, and formats sizes, dates and times. The token functions share
 * one template that differs only in its separator test, and the caller's position carries the
 * state from one call to the next. Results for a caller's buffer go through CopyOut, which stores
 * a text whole or leaves an empty one. The date and time come through the clock module, so a test
 * clock shows up in them.
 */
#include "platform/text/KEL_Text.h"

#include <cstdio>
#include <cstring>

#include "platform/time/KEL_Clock.h"

int KEL_FindPattern(const void* data, size_t dataLength, const void* pattern, size_t patternLength,
                    size_t* position) {
  // An empty pattern is refused here, because memmem would report it as found at the start.
  if (!data || !pattern || patternLength == 0 || dataLength < patternLength) return 0;
  const void* found = ::memmem(data, dataLength, pattern, patternLength);
  if (!found) return 0;
  if (position)
    *position = static_cast<size_t>(static_cast<const char*>(found) - static_cast<const char*>(data));
  return 1;
}

namespace {

int CopyOut(const std::string& text, char* out, size_t length) {
  if (!out || length == 0) return 0;
  if (text.size() >= length) {
    out[0] = 0;
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Separators in front of a token are skipped, so empty fields never appear: "a,,b" split at ","
// gives "a" with position 2, then "b" with position 4. When only separators are left, the position
// moves to the end and the result is 0.
template <typename IsSep>
int Token(const char* text, size_t* position, std::string* out, IsSep isSep) {
  if (!text || !position || !out) return 0;
  const size_t len = std::strlen(text);
  size_t i = *position;
  if (i >= len) return 0;
  while (i < len && isSep(text[i])) ++i;
  if (i >= len) {
    *position = len;
    return 0;
  }
  size_t j = i;
  while (j < len && !isSep(text[j])) ++j;
  out->assign(text + i, j - i);
  *position = j < len ? j + 1 : len;
  return 1;
}

}  // namespace

int KEL_GetToken(const char* text, size_t* position, std::string* out, char separator) {
  if (separator == 0) return Token(text, position, out, IsBlank);
  return Token(text, position, out, [separator](char c) { return c == separator; });
}

int KEL_GetToken(const char* text, size_t* position, char* out, size_t length, char separator) {
  if (!out || length == 0 || !position) return 0;
  // Works on a copy of the position, so a caller whose buffer was too short can retry the same
  // token with a larger one.
  size_t pos = *position;
  std::string token;
  if (!KEL_GetToken(text, &pos, &token, separator) || !CopyOut(token, out, length)) {
    out[0] = 0;
    return 0;
  }
  *position = pos;
  return 1;
}

int KEL_GetTokenEx(const char* text, size_t* position, std::string* out, const char* separators) {
  if (!separators) return 0;
  // strchr also finds the terminating zero, so a zero byte is ruled out first.
  return Token(text, position, out,
               [separators](char c) { return c != 0 && std::strchr(separators, c) != nullptr; });
}

char* KEL_StrnCpy(char* dest, const char* source, size_t length) {
  if (!dest || length == 0) return dest;
  if (!source) source = "";
  // Looks at no more than `length` bytes, so a longer source need not be terminated within them.
  size_t n = strnlen(source, length);
  if (n >= length) {
    n = length - 1;
    // source[n] is the first byte left out. If it continues a character, the search goes back at
    // most three bytes to the lead byte and cuts there: "a" followed by C3 A9 with length 3 starts
    // at n = 2, finds C3 at 1 and copies just "a".
    size_t k = n;
    while (k > 0 && k + 3 > n && (static_cast<unsigned char>(source[k]) & 0xC0) == 0x80) --k;
    if ((static_cast<unsigned char>(source[k]) & 0xC0) == 0xC0) n = k;
  }
  std::memcpy(dest, source, n);
  dest[n] = 0;
  return dest;
}

uint64_t KEL_AtoUint64(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  uint64_t v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t d = static_cast<uint64_t>(*text - '0');
    // Tested before multiplying, so v never wraps: after 1844674407370955161 a digit 5 still gives
    // exactly UINT64_MAX, while a 6 saturates.
    if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
    v = v * 10 + d;
  }
  return v;
}

std::string KEL_FormatSizeString(uint64_t size) {
  char buf[64];
  if (size < 1024) {
    std::snprintf(buf, sizeof buf, "%llu Byte%s", static_cast<unsigned long long>(size),
                  size == 1 ? "" : "s");
    return buf;
  }
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(size) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit, so the largest sizes stay in EB: 1536 gives "1.50 KB" and UINT64_MAX
  // "16.00 EB".
  while (value >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024.0;
    ++unit;
  }
  std::snprintf(buf, sizeof buf, "%.2f %s", value, kUnits[unit]);
  return buf;
}

int KEL_FormatSize(uint64_t size, char* out, size_t length) {
  return CopyOut(KEL_FormatSizeString(size), out, length);
}

uint32_t KEL_GetAbsVersion(const char* version) {
  if (!version) return 0;
  // With these limits the largest sum is 4293999999, which still fits 32 bits.
  const uint32_t limits[3] = {4293, 999, 999};
  const uint32_t weights[3] = {1000000, 1000, 1};
  uint32_t result = 0;
  const char* p = version;
  for (int part = 0; part < 3 && *p; ++part) {
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      // Once over the limit, further digits are read but not added, so a long run of digits cannot
      // overflow v.
      if (v <= limits[part]) v = v * 10 + static_cast<uint64_t>(*p - '0');
      ++p;
    }
    if (v > limits[part]) v = limits[part];
    result += static_cast<uint32_t>(v) * weights[part];
    while (*p && *p != '.') ++p;
    if (*p == '.') ++p;
  }
  return result;
}

int KEL_GetDateString(char* out, size_t length) {
  tagKEL_DATE d{};
  KEL_GetCurrentDate(&d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  return CopyOut(buf, out, length);
}

int KEL_GetTimeString(char* out, size_t length) {
  tagKEL_TIME t{};
  KEL_GetCurrentTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return CopyOut(buf, out, length);
}
