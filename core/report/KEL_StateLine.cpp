/*
 * Strict decimal parsing for record lines: the two number parsers commit cursor and value only on
 * success, while the field reader chains the signed one, so its failure can leave earlier fields
 * and the cursor changed.
 */
#include "core/report/KEL_StateLine.h"

bool KEL_ParseStateNumber(const std::string& line, size_t* pos, bool sign, int64_t* value) {
  size_t p = *pos;
  bool negative = false;
  if (sign && p < line.size() && line[p] == '-') {
    negative = true;
    ++p;
  }
  const size_t digits = p;
  uint64_t v = 0;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9') {
    const uint64_t next = v * 10 + static_cast<uint64_t>(line[p] - '0');
    // A wrapped result no longer divides back to v.
    if (next / 10 != v) return false;  // overflow
    v = next;
    ++p;
  }
  if (p == digits || (p < line.size() && line[p] != ' ')) return false;
  // A negative magnitude may reach 2^63, one above the positive limit, so INT64_MIN parses.
  if (v > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return false;
  *value = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  *pos = p;
  return true;
}

bool KEL_ParseStateUnsigned(const std::string& line, size_t* pos, uint64_t* value) {
  size_t p = *pos;
  const size_t digits = p;
  uint64_t v = 0;
  while (p < line.size() && line[p] >= '0' && line[p] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(line[p] - '0');
    // Tested before multiplying: 18446744073709551615 passes, but a final 6 lowers the limit below
    // v and is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++p;
  }
  if (p == digits || (p < line.size() && line[p] != ' ')) return false;
  *value = v;
  *pos = p;
  return true;
}

bool KEL_ParseStateFields(const std::string& line, size_t* pos, int64_t* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!KEL_ParseStateNumber(line, pos, true, &fields[i])) return false;
    // Even the last number needs its blank: with count 2, "3 4" fails and "3 4 " passes.
    if (*pos >= line.size()) return false;
    ++*pos;  // the blank
  }
  return true;
}
