/*
 * Collects outgoing lines into blocks for a KEL_File, cuts blocks read from one back into lines,
 * and converts names and quoted texts to and from an escaped form that fits on one line. Written
 * lines pass through AppendLine and FlushBuffer, read ones through FillBuffer and GetNextString.
 * Both directions share m_buffer, so a store either writes or reads, and each successful open
 * empties it. A write error sticks until the next successful open, so a writer has to check the
 * result of Close to know its data went out.
 */
#include "platform/file/KEL_StringStor.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kFlushAt = 64 * 1024;
constexpr size_t kReadBlock = 64 * 1024;

// Appends to *out. The first pass walks a copy because a va_list cannot be walked twice; a result
// of 512 bytes or more does not fit the stack buffer with its NUL and is formatted again straight
// into *out.
int FormatV(std::string* out, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return 0;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
    return 1;
  }
  const size_t old = out->size();
  // The extra byte holds the NUL vsnprintf writes; the second resize cuts it off.
  out->resize(old + static_cast<size_t>(n) + 1);
  std::vsnprintf(&(*out)[old], static_cast<size_t>(n) + 1, format, args);
  out->resize(old + static_cast<size_t>(n));
  return 1;
}

}  // namespace

KEL_StringStor::KEL_StringStor() { m_valid = 1; }

KEL_StringStor::~KEL_StringStor() { Close(); }

int KEL_StringStor::Create(const char* path, uint32_t fileFlags) {
  // The result of closing an earlier file is dropped here, and a failed open leaves the store with
  // no file.
  Close();
  // Flags lacking bit 0x010 are replaced as a whole by 1556 (0x614, which has it), so the caller's
  // other bits do not survive.
  if (!(fileFlags & 0x010)) fileFlags = 1556;
  auto file = std::make_unique<KEL_File>(path, fileFlags);
  if (!file->IsValid()) return 0;
  m_file = std::move(file);
  m_writing = 1;
  m_failed = 0;
  m_buffer.clear();
  return 1;
}

int KEL_StringStor::CreateOnHandle(int descriptor, uint32_t fileFlags) {
  Close();
  auto file = std::make_unique<KEL_File>(descriptor, fileFlags);
  if (!file->IsValid()) return 0;
  m_file = std::move(file);
  m_writing = 1;
  m_failed = 0;
  m_buffer.clear();
  return 1;
}

int KEL_StringStor::Open(const char* path) {
  Close();
  auto file = std::make_unique<KEL_File>(path, 1546);
  if (!file->IsValid()) return 0;
  m_file = std::move(file);
  m_writing = 0;
  m_failed = 0;
  m_buffer.clear();
  m_readPos = 0;
  m_eof = 0;
  return 1;
}

int KEL_StringStor::Close() {
  // With nothing open the result is 0, so a second Close gives 0 even after a good first one.
  if (!m_file) return 0;
  int ok = 1;
  if (m_writing && !FlushBuffer()) ok = 0;
  if (m_failed) ok = 0;
  if (!m_file->Close()) ok = 0;
  m_file.reset();
  m_writing = 0;
  m_buffer.clear();
  m_readPos = 0;
  return ok;
}

int KEL_StringStor::FlushBuffer() {
  if (m_buffer.empty()) return m_failed ? 0 : 1;
  const int ok = m_file->Write(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()));
  // Cleared after a failure too: the block is given up, and m_failed makes AppendLine refuse later
  // lines, so none lands after a gap.
  m_buffer.clear();
  if (!ok) m_failed = 1;
  return ok && !m_failed;
}

int KEL_StringStor::AppendLine(const std::string& line) {
  if (!m_file || !m_writing || m_failed) return 0;
  if (line.size() > kMaxLine) {
    // Written, it could never be read back.
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_StringStor::WriteString: line longer than %zu bytes", kMaxLine);
    return 0;
  }
  m_buffer.append(line);
  m_buffer.push_back('\n');
  // Below 64 KiB a 1 means only that the line is buffered; its write error shows in a later call
  // or in Close.
  if (m_buffer.size() >= kFlushAt) return FlushBuffer();
  return 1;
}

int KEL_StringStor::WriteString(const char* format, ...) {
  if (!format) return 0;
  std::string line;
  va_list args;
  va_start(args, format);
  const int ok = FormatV(&line, format, args);
  va_end(args);
  return ok && AppendLine(line);
}

int KEL_StringStor::WriteNamedString(const char* name, const char* format, ...) {
  std::string fixed;
  if (format && *format) {
    va_list args;
    va_start(args, format);
    const int ok = FormatV(&fixed, format, args);
    va_end(args);
    if (!ok) return 0;
  }
  return WriteNamedBytes(name, name ? std::strlen(name) : 0, fixed.c_str());
}

int KEL_StringStor::WriteNamedBytes(const char* name, size_t length, const char* fixedPart) {
  std::string line;
  if (fixedPart && *fixedPart) {
    line = fixedPart;
    line.push_back(' ');
  }
  line += EscapeName(name, name ? length : 0);
  return AppendLine(line);
}

int KEL_StringStor::FillBuffer() {
  // Lines already taken are dropped before reading, so the buffer holds only unread bytes plus the
  // new block.
  if (m_readPos > 0) {
    m_buffer.erase(0, m_readPos);
    m_readPos = 0;
  }
  const size_t old = m_buffer.size();
  m_buffer.resize(old + kReadBlock);
  uint32_t got = 0;
  const int ok = m_file->Read(&m_buffer[old], static_cast<uint32_t>(kReadBlock), &got);
  m_buffer.resize(old + got);
  // m_eof stays clear on an error, so a failed read is not taken for the end of the file.
  if (!ok) return -1;
  if (got == 0) m_eof = 1;
  return got > 0 ? 1 : 0;
}

int KEL_StringStor::IsEof() {
  if (!m_file || m_writing) return 0;
  while (m_readPos >= m_buffer.size() && !m_eof) {
    if (FillBuffer() < 0) return 0;
  }
  return m_readPos >= m_buffer.size() ? 1 : 0;
}

int KEL_StringStor::GetNextString(std::string* line) {
  if (!line || !m_file || m_writing) return 0;
  // Counted from m_readPos, so it stays right when FillBuffer moves the data; each pass searches
  // only the new bytes for LF.
  size_t scanned = 0;
  for (;;) {
    const char* start = m_buffer.data() + m_readPos;
    const size_t avail = m_buffer.size() - m_readPos;
    const void* lf = avail > scanned ? std::memchr(start + scanned, '\n', avail - scanned) : nullptr;
    if (lf) {
      size_t len = static_cast<size_t>(static_cast<const char*>(lf) - start);
      // Taken before the CR is dropped: for "a", CR, LF, len is 2 and next is m_readPos + 3, while
      // the line is "a".
      const size_t next = m_readPos + len + 1;
      if (len > kMaxLine) break;
      if (len > 0 && start[len - 1] == '\r') --len;
      line->assign(start, len);
      m_readPos = next;
      return 1;
    }
    scanned = avail;
    if (avail > kMaxLine + 1) break;
    // A last line without LF still counts as a line.
    if (m_eof) {
      if (avail == 0) return 0;
      size_t len = avail;
      if (start[len - 1] == '\r') --len;
      line->assign(start, len);
      m_readPos = m_buffer.size();
      return 1;
    }
    const int got = FillBuffer();
    if (got < 0) return 0;
  }
  // m_readPos has not moved, so the next call fails on the same line; a caller must stop at 0, not
  // loop until IsEof.
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_StringStor::GetNextString: line longer than %zu bytes", kMaxLine);
  KEL_SetLastErrorFromErrno(EFBIG);
  return 0;
}

int KEL_StringStor::GetNextString(char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  std::string line;
  if (!GetNextString(&line)) {
    buffer[0] = 0;
    return 0;
  }
  // One byte is kept for the NUL: a 5-byte line needs length 6. The refused line is already
  // consumed, so the next call gives the one after it.
  if (line.size() >= length) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_StringStor::GetNextString: line of %zu bytes exceeds %zu",
               line.size(), length - 1);
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = 0;
  return 1;
}

std::string KEL_StringStor::EscapeName(const char* name, size_t length, int quote) {
  std::string out;
  out.reserve(length + 8);
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    switch (c) {
      // Doubling the backslash keeps a name holding a real backslash and "n" distinct from one
      // holding LF.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\'':
        if (quote) out.push_back('\\');
        out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

int KEL_StringStor::UnescapeName(const char* text, size_t length, std::string* name) {
  if (!name) return 0;
  // Built aside, so *name is unchanged when the text is malformed.
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return 0;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= length) return 0;
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case '\'': out.push_back('\''); break;
      default: return 0;
    }
  }
  *name = std::move(out);
  return 1;
}

int KEL_StringStor::ReadName(const char* line, size_t position, std::string* name) {
  if (!line) return 0;
  return ReadName(line, std::strlen(line), position, name);
}

int KEL_StringStor::ReadName(const char* line, size_t len, size_t position, std::string* name) {
  if (!line || !name) return 0;
  if (position > len) return 0;
  if (position == len) {
    name->clear();
    return 1;
  }
  // At position 0 the whole line is the name and no blank precedes it. Otherwise one blank is
  // skipped: in "F 12  a" with position 4 the name is " a", its own blank kept.
  if (position > 0) {
    if (line[position] != ' ') return 0;
    ++position;
  }
  return UnescapeName(line + position, len - position, name);
}

int KEL_StringStor::ReadQuoted(const char* line, size_t length, size_t position, std::string* text,
                               size_t* end) {
  if (!line || !text || position >= length || line[position] != '\'') return 0;
  size_t i = position + 1;
  while (i < length && line[i] != '\'') {
    if (line[i] == '\\') ++i;  // the escaped byte cannot close the text
    ++i;
  }
  // Also catches a backslash as the last byte, which moves i past length.
  if (i >= length) return 0;
  if (!UnescapeName(line + position + 1, i - position - 1, text)) return 0;
  // For 'it\'s' at position 0 the loop stops at i = 6, five escaped bytes give it's, and *end is
  // 7.
  if (end) *end = i + 1;
  return 1;
}
