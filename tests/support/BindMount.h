#pragma once
// A bind mount, or a small tmpfs (another file system), made for one test
// and always undone (tests run as root; where mounting is refused, ok() is
// false and err() tells why).

#include <sys/mount.h>

#include <cerrno>
#include <string>

namespace qrxtest {

class BindMount {
 public:
  BindMount(const std::string& from, const std::string& to) : m_to(to) {
    m_ok = mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    m_errno = errno;
  }
  ~BindMount() {
    if (m_ok) umount2(m_to.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool ok() const { return m_ok; }
  int err() const { return m_errno; }

 private:
  std::string m_to;
  bool m_ok = false;
  int m_errno = 0;
};

class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& at) : m_at(at) {
    m_ok = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64m,mode=0755") == 0;
    m_errno = errno;
  }
  ~TmpfsMount() {
    if (m_ok) umount2(m_at.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool ok() const { return m_ok; }
  int err() const { return m_errno; }

 private:
  std::string m_at;
  bool m_ok = false;
  int m_errno = 0;
};

}  // namespace qrxtest
