#pragma once
// Items by numeric id, spread over 1,024 buckets by the id's low ten bits.
// A bucket's list is made when it gets its first entry. Several entries may
// share an id; a lookup gives the first one added.
//
// The table owns its bucket lists and nodes, never the items. No lock: the
// owner serialises every access.

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

inline constexpr uint32_t KEL_ID_HASH_BUCKETS = 1024;

template <class T>
class KEL_IdHashTable : public KEL_Object {
 public:
  using Node = KEL_ListItem<T>;

  KEL_IdHashTable() { m_valid = 1; }
  ~KEL_IdHashTable() override = default;
  KEL_IdHashTable(const KEL_IdHashTable&) = delete;
  KEL_IdHashTable& operator=(const KEL_IdHashTable&) = delete;

  static uint32_t HashId(uint32_t id) { return id & (KEL_ID_HASH_BUCKETS - 1); }

  // Appends the item under `id` at its bucket's tail; the node goes to *node
  // when asked. 0 when the bucket list or node cannot be made.
  int AddItem(T item, uint32_t id, Node** node = nullptr) {
    std::unique_ptr<KEL_List<T>>& bucket = m_buckets[HashId(id)];
    if (!bucket) {
      bucket.reset(new (std::nothrow) KEL_List<T>(0));
      if (!bucket) return 0;
      ++m_bucketCount;
    }
    return bucket->AddItemWithId(item, id, node);
  }

  // The item of the first entry with this id; 0 when there is none.
  int FindItem(uint32_t id, T* item) const {
    const auto& bucket = m_buckets[HashId(id)];
    return bucket ? bucket->GetItemById(id, item) : 0;
  }

  // Deletes every bucket list with its nodes (not the items).
  void ClearAll() {
    for (auto& bucket : m_buckets) bucket.reset();
    m_bucketCount = 0;
  }

  // The list of bucket `index` (0 to 1,023), or none.
  KEL_List<T>* GetBucket(uint32_t index) const {
    return index < KEL_ID_HASH_BUCKETS ? m_buckets[index].get() : nullptr;
  }
  uint32_t GetBucketCount() const { return m_bucketCount; }

 private:
  std::array<std::unique_ptr<KEL_List<T>>, KEL_ID_HASH_BUCKETS> m_buckets;
  uint32_t m_bucketCount = 0;
};
