/*
 * Decides how one given input name is to be taken: walked as a folder, handled as a single entry,
 * or refused with a reason. KEL_ReadFolderInput strips the ending, normalises the rest and looks
 * at it with lstat; folders then pass through WalkedFolder, which has the last word on pseudo file
 * systems.
 */
#include "core/pipeline/KEL_FolderInput.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "platform/dir/KEL_StatHelpers.h"
#include "platform/path/KEL_Path.h"

namespace {

const char* Reason(int error) {
  switch (error) {
    case ENOENT: return "No such file or directory";
    case ENOTDIR: return "Not a directory";
    case ENAMETOOLONG: return "File name too long";
    case ELOOP: return "Too many levels of symbolic links";
    case EACCES: return "Permission denied";
    default: return "Error Accessing File";
  }
}

// The kind keeps its default, kRefused, so only the path and the reason need setting.
KEL_FolderInput Refused(std::string path, int error) {
  KEL_FolderInput out;
  out.path = std::move(path);
  out.error = Reason(error);
  return out;
}

// A folder of a view of the kernel (proc, sysfs ...) is never walked: its
// walk would list nothing, and the run would read as if it copied it.
KEL_FolderInput WalkedFolder(KEL_FolderInput out) {
  struct statfs fs {};
  if (::statfs(out.path.c_str(), &fs) == 0 && kel_dir::IsPseudoFileSystemMagic(fs.f_type)) {
    out.kind = KEL_FolderInputKind::kRefused;
    out.error = "Pseudo file system, never walked";
    return out;
  }
  out.kind = KEL_FolderInputKind::kFolder;
  return out;
}

}  // namespace

KEL_FolderInput KEL_ReadFolderInput(const std::string& given) {
  // "/" and "/." at the end, however many, name the folder behind.
  std::string bare = given;
  bool behind = false;
  // "lin/./" shrinks to "lin/.", "lin/" and then "lin". The size tests keep a lone "/" from
  // becoming empty.
  for (;;) {
    if (bare.size() > 1 && bare.back() == '/') {
      bare.pop_back();
    } else if (bare.size() > 2 && bare.compare(bare.size() - 2, 2, "/.") == 0) {
      bare.pop_back();
    } else {
      break;
    }
    behind = true;
  }
  // PATH_MAX counts the terminating null, so a name of exactly that length is already too long.
  if (given.size() >= PATH_MAX) return Refused(given, ENAMETOOLONG);
  int ok = 0;
  KEL_FolderInput out;
  out.path = KEL_NormalizePathString(bare, 1, &ok);
  if (!ok || out.path.empty()) return Refused(given, ENOENT);
  struct stat st {};
  if (::lstat(out.path.c_str(), &st) != 0) {
    // Saved first, since the string copies below may change errno.
    const int error = errno;
    out = Refused(out.path, error);
    out.missing = error == ENOENT;
    return out;
  }
  // Only a link with the ending is followed; the path keeps the link's own name.
  if (S_ISLNK(st.st_mode) && behind) {
    struct stat target {};
    if (::stat(out.path.c_str(), &target) != 0) return Refused(out.path, errno);
    if (!S_ISDIR(target.st_mode)) return Refused(out.path, ENOTDIR);
    out.throughLink = true;
    return WalkedFolder(std::move(out));
  }
  if (S_ISDIR(st.st_mode)) return WalkedFolder(std::move(out));
  if (behind) return Refused(out.path, ENOTDIR);
  out.kind = KEL_FolderInputKind::kEntry;
  return out;
}
