#pragma once
// Set-ups for saves that must write a file in place: a small tmpfs that
// the test fills up to a given free space, and a scope in which the
// calling thread (and the threads it starts) cannot give files away, as a
// process that is not root cannot. Tests run as root.

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qrxtest {

// A 4 MiB tmpfs at `at` (made and removed here) whose free space is cut to
// `room` bytes (rounded up to whole pages) by a filler file.
class NearlyFullDisk {
 public:
  explicit NearlyFullDisk(const std::string& at) : m_at(at) {
    ::mkdir(at.c_str(), 0755);
    m_ok = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m,mode=0777") == 0;
  }
  ~NearlyFullDisk() {
    if (m_ok) ::umount2(m_at.c_str(), MNT_DETACH);
  }
  NearlyFullDisk(const NearlyFullDisk&) = delete;
  NearlyFullDisk& operator=(const NearlyFullDisk&) = delete;
  bool ok() const { return m_ok; }
  std::string operator/(const std::string& name) const { return m_at + "/" + name; }

  // Fills the file system, then frees `room` bytes of it. False when the
  // filler cannot be made.
  bool LeaveRoom(size_t room) {
    const std::string filler = m_at + "/.filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block, sizeof block)) > 0;) size += n;
    const off_t page = 4096;
    const off_t freed = (static_cast<off_t>(room) + page - 1) / page * page;
    const bool done = errno == ENOSPC && freed <= size && ::ftruncate(fd, size - freed) == 0;
    ::close(fd);
    return done;
  }
  void Empty() { ::unlink((m_at + "/.filler").c_str()); }

 private:
  std::string m_at;
  bool m_ok = false;
};

// Drops CAP_CHOWN from the calling thread's effective set for the scope
// (capabilities are per thread; threads started meanwhile inherit the drop).
class NoChownScope {
 public:
  NoChownScope() {
    m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
    if (!m_ok) return;
    __user_cap_data_struct dropped[2] = {m_saved[0], m_saved[1]};
    dropped[0].effective &= ~(1u << CAP_CHOWN);
    m_ok = ::syscall(SYS_capset, &m_header, dropped) == 0;
  }
  ~NoChownScope() {
    if (m_ok) ::syscall(SYS_capset, &m_header, m_saved);
  }
  NoChownScope(const NoChownScope&) = delete;
  NoChownScope& operator=(const NoChownScope&) = delete;
  bool ok() const { return m_ok; }

 private:
  __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct m_saved[2] = {};
  bool m_ok = false;
};

}  // namespace qrxtest
