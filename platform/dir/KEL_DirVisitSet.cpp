/*
 * Keeps the reached directories as device and inode pairs in 16 hash sets, each behind its own
 * mutex. The key's hash picks the shard, so equal keys meet under the same lock, and members that
 * cover the whole set take the locks one after another.
 */
#include "platform/dir/KEL_DirVisitSet.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_set>

namespace {

struct DevIno {
  uint64_t device;
  uint64_t inode;
  bool operator==(const DevIno& other) const {
    return device == other.device && inode == other.inode;
  }
};
struct DevInoHash {
  size_t operator()(const DevIno& key) const {
    uint64_t h = key.inode * 0x9e3779b97f4a7c15ull ^ (key.device + 0x632be59bd9b4e019ull);
    // Folds high bits into the low ones, since the shard index (hash % 16) uses just the lowest
    // four.
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

// Several locks so that workers adding directories at once rarely meet.
struct KEL_DirVisitSet::Shard {
  mutable std::mutex mutex;
  std::unordered_set<DevIno, DevInoHash> seen;
};

KEL_DirVisitSet::KEL_DirVisitSet() : m_shards(new Shard[kShards]) {}
KEL_DirVisitSet::~KEL_DirVisitSet() = default;

int KEL_DirVisitSet::Visit(uint64_t device, uint64_t inode) {
  const DevIno key{device, inode};
  Shard& shard = m_shards[DevInoHash()(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  // Test and insert are one step under the lock: of two threads racing on a directory, one gets 1
  // and the other 0.
  return shard.seen.insert(key).second ? 1 : 0;
}

int KEL_DirVisitSet::Contains(uint64_t device, uint64_t inode) const {
  const DevIno key{device, inode};
  const Shard& shard = m_shards[DevInoHash()(key) % kShards];
  std::lock_guard<std::mutex> lock(shard.mutex);
  return shard.seen.count(key) ? 1 : 0;
}

int KEL_DirVisitSet::VisitPath(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return -1;
  if (!S_ISDIR(st.st_mode)) return 1;
  return Visit(st.st_dev, st.st_ino);
}

void KEL_DirVisitSet::Clear() {
  for (size_t i = 0; i < kShards; ++i) {
    std::lock_guard<std::mutex> lock(m_shards[i].mutex);
    m_shards[i].seen.clear();
  }
}

// The sum is no snapshot: a shard already counted may grow while later ones are read.
size_t KEL_DirVisitSet::GetCount() const {
  size_t total = 0;
  for (size_t i = 0; i < kShards; ++i) {
    std::lock_guard<std::mutex> lock(m_shards[i].mutex);
    total += m_shards[i].seen.size();
  }
  return total;
}
