/*
 * Creates, looks up, renames and deletes application entries in the user's desktop folder. An
 * entry's file name, Exec= line and text are built from the caller's strings, and the text goes to
 * a temporary file that is renamed over the final one. The command id stored in each entry is what
 * later calls read back through ReadCommandKey to decide whether a file may be removed. No state
 * is kept between calls: each one asks again for the folder and looks at the disk.
 */
#include "platform/process/KEL_DesktopShortcut.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/process/KEL_DesktopLink.h"
#include "platform/report/KEL_Report.h"

namespace {

int Fail(int err) {
  KEL_SetLastErrorFromErrno(err);
  return 0;
}

int Done() {
  KEL_SetLastError(0);
  return 1;
}

bool UsableName(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Creates each prefix of the path in turn, parents first: "/home/u/Desktop" gives mkdir of
// "/home", "/home/u", then the whole path, when find returns npos and ends the loop. EEXIST is the
// normal answer for folders already there. Returns 0 or the errno of the first failure.
int MakeFolders(const std::string& path) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

// One argument of Exec=: quoted when it holds a reserved character, with
// '"', '`', '$' and '\' escaped inside the quotes; "%" is a field code
// marker, so a literal one is doubled.
std::string QuoteArgument(const std::string& arg) {
  bool quote = arg.empty();
  std::string inner;
  for (char c : arg) {
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c;
  }
  // The "%" doubling runs on the finished text because it applies with or without quotes: 50%
  // becomes 50%%, and a b$ becomes "a b\$" with the quotes included.
  std::string out = quote ? "\"" + inner + "\"" : arg;
  std::string doubled;
  for (char c : out) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  return doubled;
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it counts as EIO; retrying it could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Both the writer and the reader use this constant; changing it would make existing entries
// unrecognised, so they could no longer be deleted or renamed away.
constexpr char kCommandKey[] = "X-Quorix-Command=";
constexpr size_t kMaxEntrySize = 64 * 1024;

// The id of the "X-Quorix-Command=" line of a regular file no larger than an
// entry can be; 0 when the file holds none (or is not such a file).
bool ReadCommandKey(const std::string& path, uint32_t* id) {
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO of that name from
  // blocking the open. The type and size are then checked on the descriptor, so they describe the
  // file actually read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= kMaxEntrySize) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // The limit is checked again while reading, since the file may grow after fstat.
      if (n <= 0 || text.size() + static_cast<size_t>(n) > kMaxEntrySize) break;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  const size_t keyLength = std::strlen(kCommandKey);
  for (size_t line = 0; line < text.size();) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    // The key counts only at the start of a line, and the first such line decides: if its value is
    // malformed, later lines are not tried.
    if (text.compare(line, keyLength, kCommandKey) == 0) {
      const std::string value = text.substr(line + keyLength, end - line - keyLength);
      // Digits only, so signs and blanks are refused. Ten digits are enough for 4294967295; a
      // value such as 4294967296 passes this test and is refused by the range check below.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
          value.size() > 10) {
        return false;
      }
      const unsigned long long number = std::strtoull(value.c_str(), nullptr, 10);
      if (number > UINT32_MAX) return false;
      *id = static_cast<uint32_t>(number);
      return true;
    }
    line = end + 1;
  }
  return false;
}

}  // namespace

// Only the space character separates arguments, and runs of spaces yield no empty ones. Quotes
// inside `arguments` do not group words; they are escaped as literal characters. Program "/opt/my
// app/run" with "-x  50%" gives "/opt/my app/run" -x 50%%, with the program in quotes, before the
// value escaping, which comes last because it covers the whole line.
std::string KEL_MakeDesktopExec(const std::string& program, const std::string& arguments) {
  std::string exec = QuoteArgument(program);
  size_t pos = 0;
  while (pos < arguments.size()) {
    const size_t blank = arguments.find(' ', pos);
    const std::string part = arguments.substr(pos, blank == std::string::npos ? std::string::npos
                                                                              : blank - pos);
    if (!part.empty()) exec += " " + QuoteArgument(part);
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  return KEL_EscapeDesktopValue(exec);
}

std::string KEL_GetDesktopShortcutPath(const char* name) {
  if (!UsableName(name)) return {};
  return KEL_GetDesktopDir() + "/" + name + ".desktop";
}

int KEL_IsDesktopShortcutExists(const char* name) {
  const std::string path = KEL_GetDesktopShortcutPath(name);
  struct stat st;
  // lstat looks at the name itself, so a link whose target is missing still counts as existing.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 ? 1 : 0;
}

int KEL_GetDesktopShortcutCommand(const char* name, uint32_t* id) {
  const std::string path = KEL_GetDesktopShortcutPath(name);
  uint32_t found = 0;
  if (path.empty() || !ReadCommandKey(path, &found)) return 0;
  // *id is written only on success; on failure the caller's value stays as it was.
  if (id) *id = found;
  return 1;
}

int KEL_IsCommandDesktopShortcut(const char* name, uint32_t id) {
  uint32_t found = 0;
  return KEL_GetDesktopShortcutCommand(name, &found) && found == id ? 1 : 0;
}

int KEL_CreateDesktopShortcut(const char* name, const char* program, const char* arguments,
                              uint32_t id) {
  if (!UsableName(name) || !program || program[0] != '/') return Fail(EINVAL);
  const std::string folder = KEL_GetDesktopDir();
  if (int err = MakeFolders(folder)) return Fail(err);
  const std::string file = folder + "/" + name + ".desktop";
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(EEXIST);

  const std::string text = std::string("[Desktop Entry]\nVersion=1.0\nType=Application\nName=") +
                           KEL_EscapeDesktopValue(name) + "\nExec=" +
                           KEL_MakeDesktopExec(program, arguments ? arguments : "") +
                           "\nTerminal=false\n" + kCommandKey + std::to_string(id) + "\n";
  // The temporary file sits in the same folder because rename replaces a file atomically only
  // within one file system.
  std::string temp = folder + "/.qrx-entry-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  int err = WriteAll(fd, text);
  // mkostemp creates the file with mode 0600, and fchmod sets the final mode regardless of the
  // umask.
  if (!err && ::fchmod(fd, 0755) != 0) err = errno;
  // The descriptor is closed on every path, but `err` keeps the first failure. A close error also
  // prevents the rename, as the data may not have been stored.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return Fail(err);
  }
  return Done();
}

int KEL_RenameDesktopShortcut(const char* oldName, const char* newName, const char* program,
                              const char* arguments, uint32_t id) {
  if (!UsableName(oldName) || !UsableName(newName)) return Fail(EINVAL);
  // The new entry is written first, so a failure here leaves the old one untouched. With equal
  // names the create has already replaced the file, and deleting the old name would remove the new
  // entry.
  if (!KEL_CreateDesktopShortcut(newName, program, arguments, id)) return 0;
  if (std::strcmp(oldName, newName) == 0) return Done();
  // The old name is removed only while it is still this command's entry.
  if (!KEL_IsCommandDesktopShortcut(oldName, id)) return Done();
  return KEL_DeleteDesktopShortcut(oldName, id);
}

int KEL_DeleteDesktopShortcut(const char* name, uint32_t id) {
  const std::string path = KEL_GetDesktopShortcutPath(name);
  if (path.empty()) return Fail(EINVAL);
  struct stat st;
  // Checked before the id so that a missing entry reports ENOENT; the id check alone would turn it
  // into EPERM.
  if (::lstat(path.c_str(), &st) != 0) return Fail(errno);
  if (!KEL_IsCommandDesktopShortcut(name, id)) return Fail(EPERM);
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  return Done();
}
