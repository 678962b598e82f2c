#pragma once
// The damaged copies of a stored file that its loader must refuse as a
// whole: cut short by one byte, by 20 and by half, and with one byte changed
// in its header, its body and its end line. Header only.

#include <cstddef>
#include <string>
#include <vector>

namespace qrxtest {

struct DamagedCopy {
  const char* what;
  std::string bytes;
};

// The copies of `whole` (at least 20 bytes) as listed above.
inline std::vector<DamagedCopy> DamagedCopies(const std::string& whole) {
  const size_t size = whole.size();
  const struct {
    const char* what;
    size_t keep;    // bytes kept from the start
    size_t flipAt;  // a byte changed there (size: none)
  } damages[] = {
      {"cut by 1", size - 1, size},      {"cut by 20", size - 20, size},
      {"cut by half", size / 2, size},   {"header byte", size, 12},
      {"body byte", size, size * 2 / 3}, {"end line byte", size, size - 10},
  };
  std::vector<DamagedCopy> copies;
  for (const auto& d : damages) {
    std::string damaged = whole.substr(0, d.keep);
    if (d.flipAt < damaged.size()) damaged[d.flipAt] ^= 0x01;
    copies.push_back({d.what, std::move(damaged)});
  }
  return copies;
}

}  // namespace qrxtest
