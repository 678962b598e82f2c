/*
 * Collects text lines in memory and saves them as one block with CR LF after each line. Both add
 * methods append to m_lines and grow m_dataLength, the running size from which SaveTextFile takes
 * its buffer. CopyStrings works out the exact size from the lines themselves and reports how many
 * bytes it filled.
 */
#include "core/base/KEL_StringList.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file/KEL_File.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/report/KEL_Report.h"

KEL_StringList::KEL_StringList() { m_valid = 1; }

KEL_StringList::~KEL_StringList() { ClearAll(); }

int KEL_StringList::AddString(const char* text) {
  // A null text becomes an empty line, not an error.
  if (!text) text = "";
  const size_t len = std::strlen(text);
  try {
    m_lines.emplace_back(text, len);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(len + 3));
    return 0;
  }
  m_dataLength += static_cast<uint32_t>(len + 4);
  return 1;
}

int KEL_StringList::AddStringEx(const char* format, ...) {
  char buffer[8192];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
  va_end(args);
  if (n < 0) n = 0;
  // Measured on the buffer because vsnprintf returns the uncut length: a 9000-byte text gives n =
  // 9000, but only 8191 bytes are kept.
  const size_t len = std::strlen(buffer);
  try {
    m_lines.emplace_back(buffer, len);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(len + 3));
    return 0;
  }
  m_dataLength += static_cast<uint32_t>(len + 2);
  return 1;
}

const char* KEL_StringList::GetString(uint32_t index) const {
  return index < m_lines.size() ? m_lines[index].c_str() : nullptr;
}

int KEL_StringList::CopyStrings(char* buffer, uint32_t length, uint32_t* count) const {
  if (count) *count = 0;
  // Summed in 64 bits so that a large list cannot wrap and pass the length check. Lines "ab" and
  // "" need 4 + 2 = 6 bytes.
  uint64_t need = 0;
  for (const auto& s : m_lines) need += s.size() + 2;
  if (need > length || (!buffer && need)) return 0;
  uint32_t pos = 0;
  for (const auto& s : m_lines) {
    std::memcpy(buffer + pos, s.data(), s.size());
    pos += static_cast<uint32_t>(s.size());
    buffer[pos++] = '\r';
    buffer[pos++] = '\n';
  }
  if (count) *count = pos;
  return 1;
}

int KEL_StringList::SaveTextFile(const char* path) const {
  if (m_lines.empty() || m_dataLength == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_StringList::SaveTextFile: No data to save");
    return 0;
  }
  // The 1ull widens the sum, so the largest 32-bit length does not wrap to 0.
  std::unique_ptr<char[]> data(new (std::nothrow) char[m_dataLength + 1ull]);
  if (!data) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(m_dataLength) + 1);
    return 0;
  }
  // Only the filled part is written: after one AddString("abc") the buffer length is 7 but count
  // is 5.
  uint32_t count = 0;
  CopyStrings(data.get(), m_dataLength, &count);
  if (!path) path = "";
  KEL_File file(path, KEL_FILE_MODE_TEXT);
  if (!file.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", KEL_ShownPath(path).c_str());
    return 0;
  }
  int ok = file.Write(data.get(), count);
  // A failure reported by close (a delayed write error on some file
  // systems) loses data just as a failed write does.
  if (!file.Close()) ok = 0;
  if (!ok) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot write file - %s", KEL_ShownPath(path).c_str());
  return ok;
}

int KEL_StringList::ClearAll() {
  m_lines.clear();
  m_lines.shrink_to_fit();
  return 1;
}
