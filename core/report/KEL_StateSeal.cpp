/*
 * Seals finished state files with a digest line and verifies that line before a load. Sealing
 * digests the file's current bytes and then writes the count and digest behind them; checking
 * reads a short tail, isolates the last line, and digests what precedes it again. Both directions
 * share the positional read helpers, so the descriptor's offset plays no part in what is digested.
 * The report checks add the type test and the exception for older versions on top of the plain
 * seal check.
 */
#include "core/report/KEL_StateSeal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/report/KEL_StateLine.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kChunk = 1 << 16;
// The longest line takes 4 + 20 + 1 + 64 + 1 = 90 bytes, so a tail of this size also has room for
// the line feed that ends the line before it.
constexpr size_t kMaxEndLine = 128;  // "End", a 20-digit count, 64 hex digits, blanks, "\n"

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

int ReadAt(int fd, char* buffer, size_t length, off_t at) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // End of file before `length` bytes is a failure too, so a file that shrank after its size was
    // taken does not yield a digest of fewer bytes.
    if (n <= 0) return 0;
    done += static_cast<size_t>(n);
  }
  return 1;
}

// The digest of the first `length` bytes of `fd` as hexadecimal text.
int DigestOf(int fd, uint64_t length, std::string* hex) {
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (!digest.Starts()) return 0;
  std::vector<char> buffer(kChunk);
  for (uint64_t at = 0; at < length;) {
    // The last part may be short: 150000 bytes are digested as 65536, 65536 and 18928.
    const size_t part = length - at < kChunk ? static_cast<size_t>(length - at) : kChunk;
    if (!ReadAt(fd, buffer.data(), part, static_cast<off_t>(at)) ||
        !digest.Update(buffer.data(), part))
      return 0;
    at += part;
  }
  unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
  uint32_t size = 0;
  char text[2 * KEL_DIGEST_MAX_LENGTH + 1];
  if (!digest.Finish(bytes, &size) || !KEL_Digest::ToHex(bytes, size, text, sizeof text))
    return 0;
  *hex = text;
  return 1;
}

// The last (up to) kMaxEndLine bytes of the open file `fd` into *end; its
// size into *size. 0 when it holds fewer than `least` bytes or cannot be read.
int ReadTail(int fd, uint64_t least, uint64_t* size, std::string* end) {
  struct stat st {};
  // A `least` of 1 or more guarantees a non-empty tail, which callers need before they use back().
  if (fd < 0 || ::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < least) return 0;
  *size = static_cast<uint64_t>(st.st_size);
  const size_t tail = *size < kMaxEndLine ? static_cast<size_t>(*size) : kMaxEndLine;
  end->assign(tail, '\0');
  return ReadAt(fd, end->data(), tail, static_cast<off_t>(*size - tail));
}

// 1 when the last line of `path` starts like an end line.
int EndsWithSealLine(const char* path) {
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  uint64_t size = 0;
  std::string end;
  if (!ReadTail(fd.get(), 1, &size, &end)) return 0;
  if (end.back() == '\n') end.pop_back();
  const size_t start = end.rfind('\n');
  return end.compare(start == std::string::npos ? 0 : start + 1, 4, "End ") == 0 ? 1 : 0;
}

}  // namespace

int KEL_SealStateFile(const char* path, uint64_t records) {
  if (!path) return 0;
  // A symbolic link as the last path component makes the open fail; the resulting -1 is refused by
  // KEL_SealStateFd.
  Fd fd(::open(path, O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  return KEL_SealStateFd(fd.get(), records);
}

int KEL_SealStateFd(int fd, uint64_t records) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  std::string hex;
  // The digest must be complete before the line is written, because it covers just the bytes that
  // precede the line.
  if (!DigestOf(fd, static_cast<uint64_t>(st.st_size), &hex)) return 0;
  char line[kMaxEndLine];
  const int n = std::snprintf(line, sizeof line, "End %" PRIu64 " %s\n", records, hex.c_str());
  if (n <= 0 || static_cast<size_t>(n) >= sizeof line) return 0;
  // At the end of what was digested, whatever the descriptor's offset.
  const off_t end = static_cast<off_t>(st.st_size);
  for (size_t done = 0; done < static_cast<size_t>(n);) {
    const ssize_t w = ::pwrite(fd, line + done, static_cast<size_t>(n) - done,
                               end + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += static_cast<size_t>(w);
  }
  // pread and pwrite leave the offset alone, so it is moved behind the new line for whoever goes
  // on using the descriptor.
  return ::lseek(fd, 0, SEEK_END) >= 0 ? 1 : 0;
}

int KEL_CheckReportSeal(const char* path, const std::string& version,
                        std::initializer_list<const char*> older, uint64_t* records) {
  if (records) *records = 0;
  if (!path) return 0;
  bool isOlder = false;
  for (const char* v : older) isOlder = isOlder || version == v;
  // Only a listed version without an end line skips the digest check; *records then keeps the 0
  // set above.
  if (isOlder && !EndsWithSealLine(path)) return 1;
  if (KEL_CheckStateSeal(path, records)) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Report File Is Damaged");
  return 0;
}

int KEL_CheckStateType(const KEL_ConfigObj* state, uint32_t type) {
  uint32_t stored = 0;
  if (state->GetField("FileType", &stored) && stored == type) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load results file (Invalid File Type).");
  return 0;
}

int KEL_CheckReportFile(const KEL_ConfigObj* state, uint32_t type, const char* path,
                        std::initializer_list<const char*> older) {
  if (!KEL_CheckStateType(state, type)) return 0;
  std::string version;
  // A missing "Version" leaves the text empty, and it is then matched against `older` like any
  // other version.
  state->GetField("Version", &version);
  return KEL_CheckReportSeal(path, version, older);
}

int KEL_CheckStateSeal(const char* path, uint64_t* records) {
  if (!path) return 0;
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  uint64_t size = 0;
  std::string end;
  if (!ReadTail(fd.get(), 2, &size, &end)) return 0;
  const size_t tail = end.size();
  // The last line, ended by its own line feed.
  if (end.back() != '\n') return 0;
  end.pop_back();
  const size_t start = end.rfind('\n');
  // A full 128-byte tail without a line feed may begin in the middle of a line. A shorter tail is
  // the whole file, so there the line starts at byte 0.
  if (start == std::string::npos && tail == kMaxEndLine) return 0;
  const std::string line = start == std::string::npos ? end : end.substr(start + 1);
  // The 1 is the removed line feed: in a 171-byte file whose last line is "End 5 " plus 64 digits
  // (70 characters), the digest covers 171 - 70 - 1 = 100 bytes.
  const uint64_t before = size - line.size() - 1;
  if (line.compare(0, 4, "End ") != 0) return 0;
  size_t pos = 4;
  uint64_t count = 0;
  // The parser stops at a blank or at the line's end; the latter means that the digest is absent.
  if (!KEL_ParseStateUnsigned(line, &pos, &count) || pos >= line.size()) return 0;
  const std::string stored = line.substr(pos + 1);
  std::string hex;
  // The length is compared first, so a line with a cut or extended digest is refused without
  // reading the whole file.
  if (stored.size() != 2 * KEL_SHA256_LENGTH || !DigestOf(fd.get(), before, &hex) ||
      hex != stored)
    return 0;
  if (records) *records = count;
  return 1;
}
