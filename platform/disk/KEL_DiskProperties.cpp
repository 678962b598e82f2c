/*
 * Gathers what the properties dialogs show about a file system and finds folders to mount shares
 * on. The name and field functions both look the path up in the volume list through
 * KEL_GetDiskVolumeInfo; the fields then add what statvfs, an extended attribute query and a table
 * of file system types tell. The mount folder functions work apart from that: they make the user's
 * folder if needed, list it once, and test each entry or make a new one. The only state kept
 * between calls is the constant type tables.
 */
#include "platform/disk/KEL_DiskProperties.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

const char* YesNo(int value) { return value ? "Yes" : "No"; }

// 1 when the file system accepts POSIX access control lists: asking for the
// access list of its root answers "none" (or one) rather than "unsupported".
int HasAccessControlLists(const char* mountPoint) {
  // A null buffer of size 0 asks only for the length of the attribute, so nothing is copied.
  ssize_t n = getxattr(mountPoint, "system.posix_acl_access", nullptr, 0);
  if (n >= 0) return 1;
  return (errno == ENODATA) ? 1 : 0;
}

// Makes each missing parent in turn, as mkdir makes one level only: "/a/b" gives an empty first
// part, which is skipped, then "/a", then "/a/b".
int MakeFolder(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    partial = path.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    start = slash + 1;
  }
  // EEXIST is also what mkdir answers when a plain file has the name, so the finished path is
  // checked to be a folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty folder that nothing is mounted on: its device is its parent's.
bool IsFreeMountPoint(const std::string& folder, dev_t parentDevice) {
  struct stat st {};
  // lstat, not stat: a symbolic link to a folder is not offered as a mount point.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_dev != parentDevice) return false;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool empty = true;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

}  // namespace

int KEL_GetDiskName(const char* path, std::string* name) {
  tagKEL_DISK_VOLUME volume{};
  if (!name || !KEL_GetDiskVolumeInfo(path, &volume)) return 0;
  *name = volume.rootPath;
  return 1;
}

void KEL_GetFileSystemTraits(const char* fsType, int* caseSensitive, int* symbolicLinks) {
  // File systems from other systems fold case and cannot hold links; the
  // network file systems that speak their protocol fold case but the server
  // may offer links through its Unix extensions.
  static const std::set<std::string> kFoldsCase = {"vfat", "msdos", "exfat", "ntfs", "ntfs3",
                                                   "fuseblk", "cifs", "smb3", "smbfs", "hfsplus"};
  static const std::set<std::string> kNoLinks = {"vfat", "msdos", "exfat", "iso9660"};
  // A null or unlisted type is in neither table and so gets 1 for both answers. "ntfs" gives 0 and
  // 1, "iso9660" gives 1 and 0.
  std::string type = fsType ? fsType : "";
  if (caseSensitive) *caseSensitive = kFoldsCase.count(type) ? 0 : 1;
  if (symbolicLinks) *symbolicLinks = kNoLinks.count(type) ? 0 : 1;
}

int KEL_GetFileSystemFields(const char* path, KEL_PropertyList* fields) {
  if (!fields) return 0;
  // Cleared before the lookup, so a failed call leaves an empty list rather than the fields of an
  // earlier path.
  fields->clear();
  tagKEL_DISK_VOLUME volume{};
  if (!KEL_GetDiskVolumeInfo(path, &volume)) return 0;
  struct statvfs vfs {};
  // Stays 0 when statvfs fails; the other fields are still given and the length row then reads
  // "0".
  unsigned long nameMax = 0;
  if (statvfs(volume.rootPath, &vfs) == 0) nameMax = vfs.f_namemax;
  int caseSensitive = 1, links = 1;
  KEL_GetFileSystemTraits(volume.fsType, &caseSensitive, &links);
  fields->emplace_back("File System", volume.fsType);
  fields->emplace_back("Mount Point", volume.rootPath);
  fields->emplace_back("Device", volume.device);
  if (volume.label[0]) fields->emplace_back("Label", volume.label);
  fields->emplace_back("Read Only", YesNo(volume.readOnly));
  fields->emplace_back("Case Sensitive Names", YesNo(caseSensitive));
  fields->emplace_back("Symbolic Links", YesNo(links));
  fields->emplace_back("Access Control Lists", YesNo(HasAccessControlLists(volume.rootPath)));
  fields->emplace_back("Maximum Name Length", std::to_string(nameMax));
  return 1;
}

std::string KEL_GetUserMountDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG_DATA_HOME is taken; unset, empty or relative, it gives way to the home
  // folder. "/data" leads to "/data/quorix/mounts".
  std::string base = (data && data[0] == '/') ? std::string(data)
                                              : KEL_GetHomeDirString() + "/.local/share";
  return base + "/quorix/mounts";
}

int KEL_GetAvailableDiskLetters(std::vector<std::string>* mountPoints) {
  if (!mountPoints) return 0;
  mountPoints->clear();
  const std::string top = KEL_GetUserMountDir();
  if (!MakeFolder(top)) {
    KEL_SetLastErrorFromErrno(errno ? errno : ENOTDIR);
    return 0;
  }
  // The folder's own device is needed below: an entry on another device has something mounted on
  // it.
  struct stat topStat {};
  DIR* dir = (stat(top.c_str(), &topStat) == 0) ? opendir(top.c_str()) : nullptr;
  if (!dir) {
    KEL_SetLastErrorFromErrno(errno);
    return 0;
  }
  // Holds files as well as folders, so the search for a new name also steps over those. Being a
  // set, it gives the sorted order of the result.
  std::set<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.insert(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    if (IsFreeMountPoint(top + "/" + name, topStat.st_dev)) mountPoints->push_back(top + "/" + name);
  }
  if (mountPoints->empty()) {
    // Takes the lowest number not in use: with "share1" mounted on and "share2" a plain file,
    // "share3" is made.
    for (int i = 1; i < 1000; ++i) {
      std::string name = "share" + std::to_string(i);
      if (names.count(name)) continue;
      std::string folder = top + "/" + name;
      if (mkdir(folder.c_str(), 0700) == 0) {
        mountPoints->push_back(folder);
        break;
      }
      // EEXIST here means the name appeared after the folder was listed, so the next number is
      // tried. Another error would most likely meet the next name too and ends the call.
      if (errno != EEXIST) {
        KEL_SetLastErrorFromErrno(errno);
        return 0;
      }
    }
  }
  return 1;
}
