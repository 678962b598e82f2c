/*
 * Turns the mount table into volume records and answers questions about disks from them.
 * KEL_GetDiskVolumeList reads the table line by line, drops what does not count as a data volume,
 * keeps one mount per device, and adds kind, label, sizes and serial. KEL_GetDiskVolumeInfo, and
 * KEL_IsDiskRoot where the kernel has not already said no, build that list afresh and search it,
 * so no volume data is cached between calls. The table's path sits behind a mutex and the size
 * hook in atomics, so both can be swapped while other threads call in.
 */
#include "platform/disk/KEL_DiskVolume.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "platform/dir/KEL_Dir.h"
#include "platform/dir/KEL_StatHelpers.h"
#include "platform/report/KEL_Report.h"

namespace {

// udev writes unsafe bytes of label link names as \xHH.
std::string UnescapeHex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // All four characters must be there: "\x20" becomes a blank (hex 20 is 32), while a cut-off
    // "\x2" is copied as it stands. Checking both digits first also keeps std::stoi from throwing.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

void CopyField(char (&field)[256], const std::string& text) {
  // Longer text is cut to 255 bytes, which leaves room for the closing zero.
  size_t n = text.size() < sizeof field - 1 ? text.size() : sizeof field - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool UnderSystemFolder(const std::string& mountPoint) {
  for (const char* top : {"/dev", "/proc", "/sys", "/run"}) {
    size_t n = std::strlen(top);
    // The match must end at a folder boundary: "/run" and "/run/user" are below a system folder,
    // "/runner" is not.
    if (mountPoint.compare(0, n, top) == 0 && (mountPoint.size() == n || mountPoint[n] == '/')) {
      return true;
    }
  }
  return false;
}

int ReadSysFlag(const std::string& path) {
  std::ifstream in(path);
  int value = 0;
  return (in >> value) ? value : 0;
}

bool IsRemovableBlockDevice(unsigned major, unsigned minor) {
  std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  if (ReadSysFlag(base + "/removable")) return true;
  // The sysfs entry is a link into the device tree, where a partition's folder lies inside its
  // disk's; ".." is taken after the link is followed and so reaches the disk.
  return ReadSysFlag(base + "/../removable") != 0;  // a partition: ask its disk
}

uint32_t VolumeKind(const std::string& fsType, const std::string& source, unsigned major,
                    unsigned minor) {
  static const std::set<std::string> kNetwork = {
      "nfs",  "nfs4",      "cifs",      "smb3",       "smbfs",        "ncpfs",   "afs",
      "ceph", "glusterfs", "9p",        "fuse.sshfs", "sshfs",        "davfs",   "fuse.davfs2",
      "lustre", "gpfs",    "fuse.rclone", "fuse.glusterfs", "fuse.cephfs"};
  // The order of the tests decides. Network comes first and also goes by the shape of the source,
  // so "server:/export" or "//server/share" counts as network even under a type not in the table.
  if (kNetwork.count(fsType) || source.find(":/") != std::string::npos ||
      StartsWith(source, "//")) {
    return KEL_VOLUME_NETWORK;
  }
  if (fsType == "tmpfs" || fsType == "ramfs") return KEL_VOLUME_RAMDISK;
  if (fsType == "iso9660" || fsType == "udf" || StartsWith(source, "/dev/sr") ||
      StartsWith(source, "/dev/cdrom")) {
    return KEL_VOLUME_OPTICAL;
  }
  if (StartsWith(source, "/dev/fd")) return KEL_VOLUME_FLOPPY;
  // Major number 0 means there is no block device behind the mount, so sysfs has nothing to ask.
  if (major != 0 && IsRemovableBlockDevice(major, minor)) return KEL_VOLUME_REMOVABLE;
  return KEL_VOLUME_LOCAL;
}

// Real device path -> label, from the links udev keeps.
std::map<std::string, std::string> ReadLabels() {
  std::map<std::string, std::string> labels;
  KEL_Dir dir("/dev/disk/by-label", "*");
  for (uint32_t i = 0; i < dir.GetCount(); ++i) {
    char real[PATH_MAX];
    // Keyed by the resolved device path, because the mount table may name the same device through
    // another link; the caller resolves its source the same way before looking it up.
    if (realpath(dir.GetEntry(i), real)) labels[real] = UnescapeHex(dir.GetName(i));
  }
  return labels;
}

}  // namespace

uint32_t KEL_MakeVolumeSerial(uint64_t fsid, uint64_t device) {
  // Folds the two halves together: 0x1234567800000001 gives 0x12345679. Equal halves cancel to 0
  // and take the device path below, just as a missing id does.
  uint32_t serial = static_cast<uint32_t>(fsid ^ (fsid >> 32));
  if (serial == 0) {
    // No file system id: fold the device number with an FNV-1a round.
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < 8; ++i) {
      hash ^= (device >> (i * 8)) & 0xff;
      hash *= 1099511628211ull;
    }
    serial = static_cast<uint32_t>(hash ^ (hash >> 32));
  }
  return serial ? serial : 1;
}

namespace {
std::mutex g_mountInfoMutex;
std::string g_mountInfoPath;  // guarded by g_mountInfoMutex; empty: the kernel's

// Returns a copy, so the caller can open the file without holding the lock.
std::string MountInfoPath() {
  std::lock_guard<std::mutex> lock(g_mountInfoMutex);
  return g_mountInfoPath.empty() ? std::string("/proc/self/mountinfo") : g_mountInfoPath;
}
}  // namespace

void KEL_SetMountInfoPath(const char* path) {
  std::lock_guard<std::mutex> lock(g_mountInfoMutex);
  g_mountInfoPath = path ? path : "";
}

namespace {
std::atomic<KEL_FileSystemInfoHook> g_fsInfoHook{nullptr};
std::atomic<void*> g_fsInfoContext{nullptr};
}  // namespace

void KEL_SetFileSystemInfoHook(KEL_FileSystemInfoHook hook, void* context) {
  // The context goes in before the hook, so a thread that loads the new hook finds its context
  // already stored.
  g_fsInfoContext.store(context);
  g_fsInfoHook.store(hook);
}

int KEL_GetFileSystemInfo(const char* path, uint64_t* totalBytes, uint64_t* freeBytes) {
  if (KEL_FileSystemInfoHook hook = g_fsInfoHook.load()) {
    uint64_t total = 0, free = 0;
    // A hook that answers 0 leaves the caller's figures untouched. Either output pointer may be
    // null, here and in the real call below.
    if (!hook(g_fsInfoContext.load(), path, &total, &free)) return 0;
    if (totalBytes) *totalBytes = total;
    if (freeBytes) *freeBytes = free;
    return 1;
  }
  struct statvfs vfs {};
  if (!path || statvfs(path, &vfs) != 0) {
    KEL_SetLastErrorFromErrno(path ? errno : EINVAL);
    return 0;
  }
  // Blocks are counted in f_frsize units, and the cast makes the product 64 bits wide: 262144
  // blocks of 4096 bytes give 1073741824.
  if (totalBytes) *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  if (freeBytes) *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return 1;
}

int KEL_GetDiskVolumeList(std::vector<tagKEL_DISK_VOLUME>* volumes) {
  if (!volumes) return 0;
  volumes->clear();
  std::ifstream in(MountInfoPath());
  if (!in) {
    KEL_SetLastErrorFromErrno(errno ? errno : ENOENT);
    KEL_REPORT(5, "KEL_GetDiskVolumeList: cannot read the mount table");
    return 0;
  }
  std::map<std::string, std::string> labels = ReadLabels();
  std::set<uint64_t> seenDevices;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, majorMinor, root, mountPoint, options, word;
    if (!(fields >> id >> parent >> majorMinor >> root >> mountPoint >> options)) continue;
    // A varying number of optional fields stands before the "-", so they are skipped by looking
    // for it. In a line without one the stream runs out, and the next read drops the line.
    while (fields >> word && word != "-") {
    }
    std::string fsType, source;
    if (!(fields >> fsType >> source)) continue;
    mountPoint = KEL_UnescapeMountField(mountPoint);
    source = KEL_UnescapeMountField(source);
    if (kel_dir::IsPseudoFileSystemName(fsType.c_str())) continue;
    if (fsType == "tmpfs" && UnderSystemFolder(mountPoint)) continue;
    // Cutting it short would name a different folder, so the mount is left out.
    if (mountPoint.size() >= 256) continue;  // cannot be named in the record
    unsigned major = 0, minor = 0;
    if (std::sscanf(majorMinor.c_str(), "%u:%u", &major, &minor) != 2) continue;
    uint64_t deviceId = makedev(major, minor);
    // Comes after the filters, so a skipped mount does not use up its device: one first mounted at
    // too long a path is still listed at a later, shorter one.
    if (!seenDevices.insert(deviceId).second) continue;

    tagKEL_DISK_VOLUME volume{};
    volume.valid = 1;
    volume.kind = VolumeKind(fsType, source, major, minor);
    volume.deviceId = deviceId;
    // Tests the whole first option: "ro" and "ro,noatime" match, "rw,errors=remount-ro" does not.
    volume.readOnly = (options == "ro" || StartsWith(options, "ro,")) ? 1 : 0;
    CopyField(volume.device, source);
    CopyField(volume.rootPath, mountPoint);
    CopyField(volume.fsType, fsType);
    char real[PATH_MAX];
    if (StartsWith(source, "/dev/") && realpath(source.c_str(), real)) {
      auto label = labels.find(real);
      if (label != labels.end()) CopyField(volume.label, label->second);
    }
    struct statvfs vfs {};
    uint64_t fsid = 0;
    // When this fails the volume is still listed, with ready 0 and sizes 0, and its serial comes
    // from the device number alone.
    if (statvfs(mountPoint.c_str(), &vfs) == 0) {
      volume.ready = 1;
      volume.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      volume.freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
      fsid = vfs.f_fsid;
      // The file system itself can be read-only under a mount whose own options say "rw".
      if (vfs.f_flag & ST_RDONLY) volume.readOnly = 1;
    }
    volume.serial = KEL_MakeVolumeSerial(fsid, deviceId);
    volumes->push_back(volume);
  }
  return 1;
}

int KEL_GetDiskVolumeInfo(const char* path, tagKEL_DISK_VOLUME* volume) {
  if (!path || !volume) {
    KEL_SetLastErrorFromErrno(EINVAL);
    return 0;
  }
  struct stat st {};
  if (stat(path, &st) != 0) {
    KEL_SetLastErrorFromErrno(errno);
    return 0;
  }
  std::vector<tagKEL_DISK_VOLUME> volumes;
  if (!KEL_GetDiskVolumeList(&volumes)) return 0;
  for (const auto& candidate : volumes) {
    // Matches by device number, not by comparing paths. A path reached through a link or a second
    // mount therefore gets the record of the device's listed mount point; a file system the list
    // leaves out ends in ENODEV.
    if (candidate.deviceId == static_cast<uint64_t>(st.st_dev)) {
      *volume = candidate;
      return 1;
    }
  }
  KEL_SetLastErrorFromErrno(ENODEV);
  return 0;
}

int KEL_IsDiskRoot(const char* path) {
  if (!path || !path[0]) return 0;
  std::string wanted(path);
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  // Walks ask this for every input: a path the kernel says is no mount root
  // cannot be a volume's mount point, so the mount table is read only for
  // mount roots (and where the kernel cannot tell).
  struct statx sx {};
  // Only a clear "no" ends the call here. If statx fails, or its mask shows that the attribute is
  // not reported, the table decides. AT_NO_AUTOMOUNT keeps the question itself from mounting
  // anything.
  if (statx(AT_FDCWD, wanted.c_str(), AT_NO_AUTOMOUNT, 0, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
      !(sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    return 0;
  }
  std::vector<tagKEL_DISK_VOLUME> volumes;
  if (!KEL_GetDiskVolumeList(&volumes)) return 0;
  for (const auto& volume : volumes) {
    // A comparison of text: "/home/" matches after its slash is dropped, but a relative path or a
    // link to the mount point does not.
    if (wanted == volume.rootPath) return 1;
  }
  return 0;
}

std::string KEL_UnescapeMountField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Three octal digits of one byte (up to \377).
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The first digit is held to 3 so that the
      // value fits one byte.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}
