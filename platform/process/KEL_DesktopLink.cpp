/*
 * Creates a link entry on the desktop: it finds the folder, makes its missing levels, composes the
 * whole text in memory and writes it to a file that must be new. The shown name is escaped and the
 * target percent-encoded before they join the text, so a line break in either cannot start a key
 * of its own. When writing or closing fails, the half-made file is removed again.
 */
#include "platform/process/KEL_DesktopLink.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/report/KEL_Report.h"

namespace {

int Fail(int err, uint32_t* error) {
  const uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : "/";
}

// The XDG_DESKTOP_DIR line of user-dirs.dirs ("$HOME/Desktop" or an
// absolute path in double quotes); empty when there is none.
std::string ReadUserDirs() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = config && *config ? config : Home() + "/.config";
  std::ifstream in(folder + "/user-dirs.dirs");
  std::string line;
  // The first usable line wins. A value that is neither under $HOME nor absolute is passed over
  // and the reading goes on.
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.compare(0, 5, "$HOME") == 0) return Home() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return {};
}

// Makes the levels from the top down: for "/a/b" the first round makes "/a", the second finds no
// further slash and makes the whole path. EEXIST is accepted because most levels usually exist
// already.
int MakeFolders(const std::string& path) {
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  }
  return 0;
}

}  // namespace

std::string KEL_GetDesktopDir() {
  const char* direct = std::getenv("XDG_DESKTOP_DIR");
  if (direct && direct[0] == '/') return direct;
  std::string fromFile = ReadUserDirs();
  if (!fromFile.empty()) return fromFile;
  return Home() + "/Desktop";
}

std::string KEL_MakeFileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // The byte must be unsigned: a negative char shifted right would index outside kHex. Byte 0xC3
  // becomes "%C3" and a blank "%20".
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string KEL_EscapeDesktopValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a blank at the very start is escaped, so " a b" becomes "\sa b".
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

int KEL_CreateFileDesktopShortcut(const char* name, const char* target, uint32_t* error) {
  // A slash in the name would move the entry into another folder.
  if (!name || !*name || std::strchr(name, '/') || !target || target[0] != '/') {
    return Fail(EINVAL, error);
  }
  const std::string folder = KEL_GetDesktopDir();
  if (int err = MakeFolders(folder)) return Fail(err, error);
  const std::string file = folder + "/" + name + ".desktop";
  const std::string text = std::string("[Desktop Entry]\nVersion=1.0\nType=Link\nName=") +
                           KEL_EscapeDesktopValue(name) + "\nURL=" + KEL_MakeFileUrl(target) +
                           "\nIcon=text-x-generic\n";
  // O_EXCL makes the open fail when the name is taken, even by a dangling symbolic link. The
  // unlink calls below therefore clean up an entry this call made, not an older one.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Fail(errno, error);
  size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text: if 150 of 200 bytes go out, the next round sends the
    // other 50 from offset 150.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved first because close and unlink may change it. A write of 0 bytes sets no
      // errno, so it counts as EIO instead of looping forever.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(file.c_str());
      return Fail(err, error);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the entry counts as made only after
  // this succeeds.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(file.c_str());
    return Fail(err, error);
  }
  if (error) *error = 0;
  KEL_SetLastError(0);
  return 1;
}
