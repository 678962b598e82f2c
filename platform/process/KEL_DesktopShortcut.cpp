#include "platform/process/KEL_DesktopShortcut.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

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
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 ? 1 : 0;
}

int KEL_CreateDesktopShortcut(const char* name, const char* program, const char* arguments) {
  if (!UsableName(name) || !program || program[0] != '/') return Fail(EINVAL);
  const std::string folder = KEL_GetDesktopDir();
  if (int err = MakeFolders(folder)) return Fail(err);
  const std::string file = folder + "/" + name + ".desktop";
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(EEXIST);

  const std::string text = std::string("[Desktop Entry]\nVersion=1.0\nType=Application\nName=") +
                           KEL_EscapeDesktopValue(name) + "\nExec=" +
                           KEL_MakeDesktopExec(program, arguments ? arguments : "") +
                           "\nTerminal=false\n";
  std::string temp = folder + "/.qrx-entry-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  int err = WriteAll(fd, text);
  if (!err && ::fchmod(fd, 0755) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(temp.c_str(), file.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    return Fail(err);
  }
  return Done();
}

int KEL_RenameDesktopShortcut(const char* oldName, const char* newName, const char* program,
                              const char* arguments) {
  if (!UsableName(oldName) || !UsableName(newName)) return Fail(EINVAL);
  if (!KEL_CreateDesktopShortcut(newName, program, arguments)) return 0;
  if (std::strcmp(oldName, newName) == 0) return Done();
  return KEL_DeleteDesktopShortcut(oldName);
}

int KEL_DeleteDesktopShortcut(const char* name) {
  const std::string path = KEL_GetDesktopShortcutPath(name);
  if (path.empty()) return Fail(EINVAL);
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  return Done();
}
