#pragma once
// The directories (device, inode) one run has already reached, shared by all
// the threads and inputs of that run, so that a directory is walked once per
// run whichever input, link or second mount path reaches it first.
//
// A run makes one set, marks each input directory with VisitPath before it
// walks it, and hands the set to every KEL_ParseDirEx call of the walk,
// which adds each subdirectory as it reports it (see KEL_ParseDir.h).
//
// Thread safety: every member may be called from any thread at once.

#include <cstdint>
#include <memory>

class KEL_DirVisitSet {
 public:
  KEL_DirVisitSet();
  ~KEL_DirVisitSet();
  KEL_DirVisitSet(const KEL_DirVisitSet&) = delete;
  KEL_DirVisitSet& operator=(const KEL_DirVisitSet&) = delete;

  // 1 when (device, inode) was not in the set and is now; 0 when it was.
  int Visit(uint64_t device, uint64_t inode);
  // 1 when (device, inode) is in the set; nothing is added.
  int Contains(uint64_t device, uint64_t inode) const;
  // Marks the directory `path` leads to (links followed). 1 when it was new,
  // 0 when the run has reached it already, -1 when its status cannot be read
  // (errno set); a path that is no directory is not marked and gives 1.
  int VisitPath(const char* path);
  // Forgets every directory (a new run).
  void Clear();
  size_t GetCount() const;

 private:
  struct Shard;
  static constexpr size_t kShards = 16;
  std::unique_ptr<Shard[]> m_shards;
};
