/*
 * Handles paths in two ways: as plain text, and by asking the kernel through stat, mkdir and
 * unlink. KEL_NormalizePathString is the core that the buffer variant and the path comparison
 * build on. Text meant for a caller's buffer leaves through CopyOut, and Fail turns an errno value
 * into the thread's last error. Where a fault point is asked, that happens before the real call,
 * and a non-zero answer is handled as that call's errno.
 */
#include "platform/path/KEL_Path.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

// The terminator needs a byte as well: a text of 10 bytes fits a length of 11, not of 10. A text
// that does not fit leaves an empty string, since a cut path would name something else.
int CopyOut(const std::string& text, char* out, size_t length) {
  if (!out || length == 0) return 0;
  if (text.size() >= length) {
    out[0] = 0;
    KEL_SetLastErrorFromErrno(ENAMETOOLONG);
    return 0;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

int Fail(int err, uint32_t* error) {
  KEL_SetLastErrorFromErrno(err);
  if (error) *error = KEL_GetLastError();
  return 0;
}

}  // namespace

std::string KEL_NormalizePathString(const std::string& path, int flag, int* ok) {
  if (ok) *ok = 0;
  if (path.empty()) return std::string();
  // This must look at the raw path: the split below drops trailing slashes, after which "a/" could
  // not be told from "a".
  if (!flag && path.back() == '/') return std::string();
  std::string full = path;
  if (full[0] != '/') {
    std::vector<char> cwd(4096);
    if (!::getcwd(cwd.data(), cwd.size())) return std::string();
    full = std::string(cwd.data()) + "/" + full;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  // Traced for "/a//b/../c": "a" and "b" are pushed, ".." pops "b", "c" is pushed, and the parts
  // join to "/a/c". Slashes at the end leave an empty part, which is skipped.
  while (i < full.size()) {
    while (i < full.size() && full[i] == '/') ++i;
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    const std::string part = full.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // With nothing left to pop, ".." is dropped, so "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (out.empty()) {
    // Catches file paths that pass the slash test above but still lead to the root, such as
    // "/a/..".
    if (!flag) return std::string();
    out = "/";
  }
  if (ok) *ok = 1;
  return out;
}

int KEL_NormalizePath(const char* path, char* out, size_t length, int flag) {
  if (!path || !out || length == 0) return 0;
  int ok = 0;
  const std::string result = KEL_NormalizePathString(path, flag, &ok);
  if (!ok) {
    out[0] = 0;
    KEL_SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  return CopyOut(result, out, length);
}

// Compares whole components, so "a/../b" gives 1 while "a/..b" and "a/..." give 0.
int KEL_HasParentComponent(const char* path) {
  for (const char* at = path; at && *at;) {
    const char* end = std::strchr(at, '/');
    const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
    if (length == 2 && at[0] == '.' && at[1] == '.') return 1;
    if (!end) break;
    at = end + 1;
  }
  return 0;
}

int KEL_GetDirName(const char* path, char* out, size_t length) {
  if (!path || !out || length == 0) return 0;
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    out[0] = 0;
    return 0;
  }
  // The general case below would copy zero characters here and turn the root into an empty path.
  if (slash == path) return CopyOut("/", out, length);
  return CopyOut(std::string(path, static_cast<size_t>(slash - path)), out, length);
}

const char* KEL_GetFileName(const char* path) {
  if (!path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Searching only the name part keeps a dot in a folder out: "dir.d/file" has no extension. "file."
// gives an empty string rather than null, and ".profile" gives "profile".
const char* KEL_GetExtension(const char* name) {
  const char* base = KEL_GetFileName(name);
  if (!base) return nullptr;
  const char* dot = std::strrchr(base, '.');
  return dot ? dot + 1 : nullptr;
}

int KEL_IsPathExists(const char* path) {
  if (!path || !*path) return 0;
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return Fail(injected, nullptr);
  struct stat st {};
  if (::stat(path, &st) != 0) return Fail(errno, nullptr);
  // An entry that is no folder gives 0 without touching the last error, so only a failed stat
  // leaves a fresh code.
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

std::string KEL_DirPathFault(const std::string& path) {
  // `at` is the slash that ends the level being tested, and the search starts at 1 to step over
  // the root. "/a/b/c" tests "/a", then "/a/b", then the whole path once no slash is left.
  for (size_t at = path.empty() ? std::string::npos : path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string level = at == std::string::npos ? path : path.substr(0, at);
    const bool last = at == std::string::npos;
    struct stat st {};
    if (level.empty()) return {};
    if (::stat(level.c_str(), &st) != 0) {
      if (errno == ENOTDIR) return last ? "Not a directory" : level + ": Not a directory";
      // Other errors, such as denied access, prove neither fault and end the walk with an empty
      // answer.
      if (errno != ENOENT || last) return {};
      return level + " does not exist";
    }
    if (!S_ISDIR(st.st_mode)) return last ? "Not a directory" : level + ": Not a directory";
    if (last) return {};
  }
}

int KEL_IsFileExists(const char* path) {
  if (!path || !*path) return 0;
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return Fail(injected, nullptr);
  struct stat st {};
  if (::stat(path, &st) != 0) return Fail(errno, nullptr);
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

int KEL_CreateDirectory(const char* path, uint32_t* error) {
  if (error) *error = 0;
  if (!path || !*path) return Fail(EINVAL, error);
  // Both fault points come before mkdir, so an injected failure leaves no folder behind.
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) return Fail(injected, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_MKDIR)) return Fail(injected, error);
  const mode_t mode = KEL_IsInUserConfigDir(path) ? 0700 : 0777;
  if (::mkdir(path, mode) != 0) return Fail(errno, error);
  return 1;
}

int KEL_DeleteFile(const char* path, uint32_t* error) {
  if (error) *error = 0;
  if (!path || !*path) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) return Fail(injected, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_UNLINK)) return Fail(injected, error);
  if (::unlink(path) != 0) return Fail(errno, error);
  return 1;
}

int KEL_ComparePathNames(const char* a, const char* b) {
  if (!a || !b) return 0;
  int okA = 0, okB = 0;
  const std::string normalA = KEL_NormalizePathString(a, 1, &okA);
  const std::string normalB = KEL_NormalizePathString(b, 1, &okB);
  // Both ok flags are needed: two refused paths each normalise to an empty string and would
  // otherwise compare equal.
  if (okA && okB && normalA == normalB) return 1;
  struct stat statA {}, statB {};
  if (stat(a, &statA) != 0 || stat(b, &statB) != 0) return 0;
  // An inode number is unique only within one file system, so the device must match too.
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino ? 1 : 0;
}
