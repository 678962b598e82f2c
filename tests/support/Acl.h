#pragma once
// A POSIX access ACL in the kernel's attribute form, for tests that check
// an ACL entry survives a copy or a move: owner rw, user `uid` r (masked
// off: the mode stays 0600), group none, mask none, others none.

#include <cstdint>
#include <string>

namespace qrxtest {

inline std::string OneUserAcl(uint32_t uid) {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, UINT32_MAX}, {0x02, 4, uid}, {0x04, 0, UINT32_MAX},
                           {0x10, 0, UINT32_MAX}, {0x20, 0, UINT32_MAX}};
  std::string out(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& e : entries) out.append(reinterpret_cast<const char*>(&e), sizeof e);
  return out;
}

}  // namespace qrxtest
