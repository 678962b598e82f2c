/*
 * Builds destination paths as strings and compares files on disk through their status. Both
 * mapping functions join the trimmed destination root, the scan root's last name and the relative
 * remainder, then pass through Finish for the length limit. Numbering works on a finished path
 * instead: it is split, numbered before the extension and joined again. Output strings are written
 * only on success, so a caller's value survives a 0.
 */
#include "core/fileops/KEL_DestName.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/config/libquor.h"
#include "platform/dir/KEL_FileInfo.h"

namespace {

// `root` without a trailing "/" ("/" itself becomes empty, so joins give
// "/name").
std::string_view TrimRoot(const char* root) {
  std::string_view r(root ? root : "");
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  return r;
}

// The last name of `scanRoot`; empty for "/".
std::string LastName(const char* scanRoot) {
  char name[KEL_DEST_NAME_MAX] = "";
  if (!KEL_QuorGetSubDirName(scanRoot, name, sizeof name)) return {};
  return name;
}

// The part of `path` below `base` without its leading "/", or false when
// `path` is not `base` or below it.
bool RelativeBelow(const char* base, const char* path, std::string_view* rel) {
  // With base "/data/photos/", "/data/photos/2020" gives "2020" and "/data/photos" gives an empty
  // remainder. Base "/" is trimmed to nothing, so "/etc" gives "etc".
  std::string_view b = TrimRoot(base);
  std::string_view p(path ? path : "");
  if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) return false;
  std::string_view rest = p.substr(b.size());
  if (!rest.empty() && rest.front() != '/') return false;  // "/a/bc" is not below "/a/b"
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  *rel = rest;
  return true;
}

int Finish(std::string* built, std::string* out) {
  // Empty when "/" is mapped into "/": nothing was appended, so the slash TrimRoot took off goes
  // back.
  if (built->empty()) *built = "/";
  // The size leaves out the terminator, so 4095 bytes is the longest result accepted.
  if (built->size() >= KEL_DEST_NAME_MAX) return 0;
  *out = std::move(*built);
  return 1;
}

}  // namespace

int KEL_BuildDestFileName(const char* destRoot, const char* scanRoot, const char* dirName,
                          const char* fileName, int directScan, std::string* out) {
  if (!out || !fileName || !*fileName) return 0;
  std::string built(TrimRoot(destRoot));
  const bool inRoot = dirName && std::strcmp(dirName, "/") == 0;
  if (!inRoot && !directScan) {
    std::string_view rel;
    // Root "/backup", scan root "/data/photos" and folder "/data/photos/2020" give
    // "/backup/photos/2020/" and the file name.
    if (!RelativeBelow(scanRoot, dirName, &rel)) return 0;
    const std::string sub = LastName(scanRoot);
    if (!sub.empty()) built.append("/").append(sub);
    if (!rel.empty()) built.append("/").append(rel);
  }
  built.append("/").append(fileName);
  return Finish(&built, out);
}

int KEL_BuildDestDirName(const char* destRoot, const char* scanRoot, const char* dirPath,
                         std::string* out) {
  if (!out) return 0;
  std::string_view rel;
  if (!RelativeBelow(scanRoot, dirPath, &rel)) return 0;
  std::string built(TrimRoot(destRoot));
  const std::string sub = LastName(scanRoot);
  if (!sub.empty()) built.append("/").append(sub);
  if (!rel.empty()) built.append("/").append(rel);
  return Finish(&built, out);
}

int KEL_NumberedDestName(const char* destName, long n, std::string* out) {
  if (!out || !destName) return 0;
  std::string dir(KEL_QUOR_SPLIT_SIZE, '\0'), name(KEL_QUOR_SPLIT_SIZE, '\0'),
      ext(KEL_QUOR_SPLIT_SIZE, '\0');
  if (!KEL_QuorSplitFileName(destName, dir.data(), name.data(), ext.data())) return 0;
  // The split fills fixed-size buffers; cutting them at the terminator keeps the zero padding out
  // of the joined name.
  dir.resize(std::strlen(dir.c_str()));
  name.resize(std::strlen(name.c_str()));
  ext.resize(std::strlen(ext.c_str()));
  // A name directly under "/" splits into an empty folder part.
  std::string candidate = dir + "/" + name + "_copy(" + std::to_string(n) + ")";
  if (!ext.empty()) candidate.append(".").append(ext);
  if (candidate.size() >= KEL_DEST_NAME_MAX) return 0;
  *out = std::move(candidate);
  return 1;
}

// Nothing is created or reserved here: a second call returns the same name until something exists
// under it.
int KEL_GenerateUniqueDestName(const char* destName, std::string* out) {
  if (!out || !destName) return 0;
  for (long n = 1; n <= 999999; ++n) {
    std::string candidate;
    if (!KEL_NumberedDestName(destName, n, &candidate)) return 0;
    struct stat st;
    // lstat makes a dangling link count as taken.
    if (lstat(candidate.c_str(), &st) != 0) {
      *out = std::move(candidate);
      return 1;
    }
  }
  return 0;
}

int KEL_IsSourceNewer(const char* source, const char* dest) {
  tagKEL_FILE_INFO s{}, d{};
  if (!source || !dest || !KEL_GetFileInfo(source, &s) || !KEL_GetFileInfo(dest, &d)) return 0;
  // Real seconds: a local-time key takes the repeated autumn hour for one.
  return s.modifiedEpoch > d.modifiedEpoch ? 1 : 0;
}

int KEL_IsSameFile(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || lstat(a, &sa) != 0 || lstat(b, &sb) != 0) return 0;
  // Inode numbers repeat across devices, so both must match. Hard links to one file compare equal;
  // a symbolic link and its target do not.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
}
