#include "core/diskspace/KEL_SizeFileSet.h"

#include <new>

namespace {
constexpr size_t kFirstSize = 1 << 14;
}  // namespace

size_t KEL_SizeFileSet::Hash(uint64_t device, uint64_t inode) {
  // Inodes of one file system are dense: every bit is mixed into the low
  // ones, so neighbours do not crowd one run of slots.
  uint64_t x = inode ^ (device * 0x9E3779B97F4A7C15ull);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return static_cast<size_t>(x);
}

size_t KEL_SizeFileSet::Find(uint64_t device, uint64_t inode) const {
  const size_t mask = m_slots.size() - 1;
  size_t i = Hash(device, inode) & mask;
  while (m_slots[i].inode != 0 && (m_slots[i].inode != inode || m_slots[i].device != device))
    i = (i + 1) & mask;
  return i;
}

bool KEL_SizeFileSet::Grow() {
  std::vector<Slot> old;
  try {
    std::vector<Slot> bigger(m_slots.empty() ? kFirstSize : m_slots.size() * 2, Slot{0, 0});
    old.swap(m_slots);
    m_slots.swap(bigger);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const Slot& slot : old)
    if (slot.inode != 0) m_slots[Find(slot.device, slot.inode)] = slot;
  return true;
}

int KEL_SizeFileSet::Visit(uint64_t device, uint64_t inode) {
  if (inode == 0) return 1;
  if ((m_count + 1) * 2 > m_slots.size() && !Grow()) {
    // No room to grow: a table with a free slot still tells repeats; a full
    // one counts the file as new rather than lose it.
    if (m_count + 1 >= m_slots.size()) return Contains(device, inode) ? 0 : 1;
  }
  const size_t i = Find(device, inode);
  if (m_slots[i].inode != 0) return 0;
  m_slots[i] = Slot{device, inode};
  ++m_count;
  return 1;
}

int KEL_SizeFileSet::Contains(uint64_t device, uint64_t inode) const {
  if (inode == 0 || m_slots.empty()) return 0;
  const size_t mask = m_slots.size() - 1;
  size_t i = Hash(device, inode) & mask;
  for (size_t probes = 0; probes < m_slots.size() && m_slots[i].inode != 0; ++probes) {
    if (m_slots[i].inode == inode && m_slots[i].device == device) return 1;
    i = (i + 1) & mask;
  }
  return 0;
}

void KEL_SizeFileSet::Clear() {
  std::vector<Slot>().swap(m_slots);
  m_count = 0;
}
