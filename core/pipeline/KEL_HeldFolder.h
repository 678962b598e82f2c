#pragma once
// A folder the walk listed, held open for the tasks of the files it found
// there: a worker opens, reads and stats such a file relative to this
// descriptor (openat with O_NOFOLLOW, fstatat with AT_SYMLINK_NOFOLLOW), so
// the path is never looked up again and a folder renamed away or swapped for
// a link since it was listed is not read through.
//
// Shared: the walk and every task of the folder hold a reference; the
// descriptor is closed when the last one goes. The number of folders held
// this way is bounded process-wide (a very wide tree must not run the
// process out of descriptors): past the bound the walk hands tasks no
// folder and the workers use the full name, as they do for input files.
//
// Threads: the descriptor is only read (openat and fstatat on a shared
// descriptor are safe); references are taken and dropped on any thread.

#include <atomic>
#include <cstdint>
#include <memory>

class KEL_HeldFolder {
 public:
  KEL_HeldFolder(const KEL_HeldFolder&) = delete;
  KEL_HeldFolder& operator=(const KEL_HeldFolder&) = delete;
  ~KEL_HeldFolder();

  // Takes over `fd` (an open folder) when the bound leaves room; else null
  // and `fd` stays the caller's. `viaLink`: the walk reached the folder
  // through a symbolic link it followed.
  static std::shared_ptr<const KEL_HeldFolder> Adopt(int fd, bool viaLink = false);

  int Fd() const { return m_fd; }
  bool ViaLink() const { return m_viaLink; }

  // Folders held now, and the bound (by default a quarter of the process's
  // descriptor limit above 256 kept spare, at most 4096). SetLimit changes
  // the bound for later Adopt calls (tests); a negative value restores the
  // default.
  static uint32_t GetHeldCount();
  static uint32_t GetLimit();
  static void SetLimit(int64_t limit);

 private:
  KEL_HeldFolder(int fd, bool viaLink) : m_fd(fd), m_viaLink(viaLink) {}
  int m_fd;
  bool m_viaLink;
};

using KEL_HeldFolderRef = std::shared_ptr<const KEL_HeldFolder>;
