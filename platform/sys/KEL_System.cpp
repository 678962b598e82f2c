/*
 * Finds the user's name and folders, the running program's path and the folders that hold
 * disposable files. Folder lookups take an environment variable only when it is an absolute path,
 * then fall back to the home folder, which itself falls back to the account database. The home
 * folder feeds the configuration folder, and both feed the documents folder. The string functions
 * do the work and use an empty string for "not found"; the buffer functions pass their result
 * through CopyOut. The one global kept here is the atomic hook that can replace the folder table.
 */
#include "platform/sys/KEL_System.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// An empty text counts as failure here, because the string functions use it for "not found". The
// zero needs a byte too: a text of 4 bytes fits a length of 5 but not of 4.
int CopyOut(const std::string& text, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  if (text.empty() || text.size() >= length) {
    buffer[0] = 0;
    return 0;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// Looks up the effective user; either output may be null. The pointers in `pw` point into `buf`,
// so the texts are copied into strings before it goes away. getpwuid_r can return 0 and still find
// no entry, which only a null `result` shows.
bool AccountEntry(std::string* name, std::string* home) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result) return false;
  if (name) *name = pw.pw_name ? pw.pw_name : "";
  if (home) *home = pw.pw_dir ? pw.pw_dir : "";
  return true;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops trailing "/" (but keeps "/").
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string KEL_GetUserNameString() {
  std::string name;
  if (AccountEntry(&name, nullptr) && !name.empty()) return name;
  return std::to_string(::geteuid());
}

int KEL_GetUserName(char* buffer, size_t length) {
  return CopyOut(KEL_GetUserNameString(), buffer, length);
}

std::string KEL_GetHomeDirString() {
  const char* home = std::getenv("HOME");
  // A relative HOME is passed over, since it would mean a different place after each change of the
  // working folder.
  if (home && home[0] == '/') return Trimmed(home);
  std::string dir;
  if (AccountEntry(nullptr, &dir) && !dir.empty()) return Trimmed(dir);
  return std::string();
}

std::string KEL_GetUserAppConfDirString() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return Trimmed(xdg);
  const std::string home = KEL_GetHomeDirString();
  if (home.empty()) return std::string();
  // With "/" as home, plain joining would give "//.config"; dropping the home text gives
  // "/.config".
  return (home == "/" ? std::string() : home) + "/.config";
}

int KEL_GetUserAppConfDir(char* buffer, size_t length) {
  return CopyOut(KEL_GetUserAppConfDirString(), buffer, length);
}

std::string KEL_GetUserDirString() {
  const std::string home = KEL_GetHomeDirString();
  const std::string conf = KEL_GetUserAppConfDirString();
  bool named = false;
  if (!conf.empty()) {
    // Lines look like: XDG_DOCUMENTS_DIR="$HOME/Documents"
    std::ifstream in(conf + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=\"";
      // Only a line that starts with the key counts, so a line commented out with "#" is skipped.
      if (line.compare(0, key.size(), key) != 0) continue;
      const size_t end = line.find('"', key.size());
      if (end == std::string::npos) break;
      // Set before the value is checked: when the line names a folder that does not exist, the
      // result is the home folder and "Documents" is not tried.
      named = true;
      std::string value = line.substr(key.size(), end - key.size());
      // With home "/home/u", the value "$HOME/Papers" becomes "/home/u/Papers".
      if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
      if (!value.empty() && value[0] == '/' && IsDir(value)) return Trimmed(value);
      break;
    }
  }
  // No folder set up: the one the desktop would have made.
  if (!named && !home.empty() && home != "/" && IsDir(home + "/Documents")) return home + "/Documents";
  return home;
}

int KEL_GetUserDir(char* buffer, size_t length) {
  return CopyOut(KEL_GetUserDirString(), buffer, length);
}

std::string KEL_GetExeFileNameString() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink adds no zero and cuts a long path without an error, so a completely filled buffer
    // may hold a cut path. Only a shorter result is accepted; otherwise the buffer doubles from
    // 4096 up to 65536 bytes, and then the search gives up.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (buf.size() >= 65536) return std::string();
    buf.resize(buf.size() * 2);
  }
}

int KEL_GetExeFileName(char* buffer, size_t length) {
  return CopyOut(KEL_GetExeFileNameString(), buffer, length);
}

int KEL_GetTempDir(char* buffer, size_t length) {
  const char* tmp = std::getenv("TMPDIR");
  return CopyOut(tmp && tmp[0] == '/' ? Trimmed(tmp) : std::string("/tmp"), buffer, length);
}

uint32_t KEL_GetProcessId() { return static_cast<uint32_t>(::getpid()); }

int KEL_IsInUserConfigDir(const char* path) {
  if (!path || path[0] != '/') return 0;
  const std::string conf = KEL_GetUserAppConfDirString();
  if (conf.empty()) return 0;
  const size_t n = conf.size();
  if (std::strncmp(path, conf.c_str(), n) != 0) return 0;
  // The prefix must end at a path boundary: with "/home/u/.config", the path "/home/u/.config2/x"
  // does not match. Reading path[n] stays in bounds because the first n characters were equal and
  // not zero.
  return path[n] == 0 || path[n] == '/' ? 1 : 0;
}

int KEL_IsGuiThemed() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return (desktop && *desktop) ? 1 : 0;
}

namespace {

// Null means that the built-in table answers. It is atomic so that it can be replaced while other
// threads look up folders.
std::atomic<KEL_SysDirectoryHook> g_sysDirectoryHook{nullptr};

// $<variable> when absolute, else the home folder and `fallback`.
std::string XdgDir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return Trimmed(value);
  const std::string home = KEL_GetHomeDirString();
  if (home.empty()) return std::string();
  return (home == "/" ? std::string() : home) + fallback;
}

std::string ExistingDir(const std::string& path) { return IsDir(path) ? path : std::string(); }

// The table's folder for `id`; with `existing` 0 also where a missing one
// would be.
std::string SysDirectory(uint32_t id, int existing) {
  const auto place = [existing](const std::string& path) {
    return existing ? ExistingDir(path) : path;
  };
  switch (id) {
    case 3: {
      // Without TMPDIR the only candidate would be the shared /tmp.
      const char* tmp = std::getenv("TMPDIR");
      if (!tmp || tmp[0] != '/') return std::string();
      const std::string dir = Trimmed(tmp);
      return KEL_IsPrivateTempDir(dir.c_str()) ? dir : std::string();
    }
    case 4: {
      const std::string data = XdgDir("XDG_DATA_HOME", "/.local/share");
      // An empty base must stay empty; appending to it would name "/Trash" at the root.
      return data.empty() ? data : place(data + "/Trash");
    }
    case 5:
    case 6:
    case 8: {
      const std::string cache = XdgDir("XDG_CACHE_HOME", "/.cache");
      if (cache.empty()) return cache;
      const char* sub = id == 5 ? "/mozilla/firefox" : id == 6 ? "/opera" : "/googleearth";
      return place(cache + sub);
    }
    default:
      return std::string();
  }
}

}  // namespace

int KEL_IsPrivateTempDir(const char* path) {
  if (!path || path[0] != '/') return 0;
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (st.st_uid != ::geteuid()) return 0;
  // The sticky bit makes no difference: a folder with mode 1777 is refused because others can
  // write to it.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return 0;
  // The root folder is nobody's temporary folder, whoever owns it.
  char* real = ::realpath(path, nullptr);
  // Comparing the resolved path also catches other spellings of the root, such as "/." or a link
  // to it. realpath allocates its result, so it is freed here.
  const bool root = real && std::strcmp(real, "/") == 0;
  std::free(real);
  return root ? 0 : 1;
}

namespace {

// The hook's answer when one is set, else the table's.
int SysDirectoryOut(uint32_t id, int existing, char* buffer, size_t length) {
  std::string folder;
  // Loaded once into a local, so a hook reset by another thread between the test and the call
  // cannot turn into a null call.
  if (KEL_SysDirectoryHook hook = g_sysDirectoryHook.load()) {
    // Whatever the hook wrote is dropped when it answers 0.
    if (!hook(id, &folder)) folder.clear();
  } else {
    folder = SysDirectory(id, existing);
  }
  return CopyOut(folder, buffer, length);
}

}  // namespace

int KEL_GetSysDirectory(uint32_t id, char* buffer, size_t length) {
  return SysDirectoryOut(id, 1, buffer, length);
}

int KEL_GetSysDirectoryPlace(uint32_t id, char* buffer, size_t length) {
  return SysDirectoryOut(id, 0, buffer, length);
}

void KEL_SetSysDirectoryHook(KEL_SysDirectoryHook hook) { g_sysDirectoryHook.store(hook); }
