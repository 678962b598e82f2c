#pragma once
// Items by name, spread over 256 buckets by the sum of the name's bytes
// (taken as unsigned bytes, wrapping at 8 bits). A bucket's list is made when
// it gets its first entry. Entries with equal names are all kept; a lookup
// gives the first one added.
//
// The table owns its bucket lists and nodes, never the items. No lock: the
// owner serialises every access. Writers that walk the buckets in order (0 to
// 255, each from its head) see a stable order for the same inputs.

#include <array>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

inline constexpr uint32_t KEL_NAME_HASH_BUCKETS = 256;

template <class T>
class KEL_NameHashTable : public KEL_Object {
 public:
  using Node = KEL_ListItem<T>;

  KEL_NameHashTable() { m_valid = 1; }
  ~KEL_NameHashTable() override = default;
  KEL_NameHashTable(const KEL_NameHashTable&) = delete;
  KEL_NameHashTable& operator=(const KEL_NameHashTable&) = delete;

  static uint32_t HashName(const char* name) {
    uint8_t sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
      sum = static_cast<uint8_t>(sum + *p);
    }
    return sum;
  }

  // Appends the item under a copy of `name` at its bucket's tail; the node
  // goes to *node when asked. 0 for no or empty name, or when the bucket
  // list or node cannot be made (the table is then unchanged).
  int AddItem(T item, const char* name, Node** node = nullptr) {
    if (!name || !*name) return 0;
    std::unique_ptr<KEL_List<T>>& bucket = m_buckets[HashName(name)];
    if (!bucket) {
      bucket.reset(new (std::nothrow) KEL_List<T>(0));
      if (!bucket) return 0;
      ++m_bucketCount;
    }
    return bucket->AddItem(item, name, node);
  }

  // The item of the first entry with this name; 0 when there is none.
  int FindItem(const char* name, T* item) const {
    if (!name || !*name) return 0;
    const auto& bucket = m_buckets[HashName(name)];
    return bucket ? bucket->GetItemByName(name, item) : 0;
  }

  // Deletes every bucket list with its nodes (not the items).
  void ClearAll() {
    for (auto& bucket : m_buckets) bucket.reset();
    m_bucketCount = 0;
  }

  // The list of bucket `index` (0 to 255), or none when it has no entry yet.
  KEL_List<T>* GetBucket(uint32_t index) const {
    return index < KEL_NAME_HASH_BUCKETS ? m_buckets[index].get() : nullptr;
  }
  // Number of bucket lists made.
  uint32_t GetBucketCount() const { return m_bucketCount; }

 private:
  std::array<std::unique_ptr<KEL_List<T>>, KEL_NAME_HASH_BUCKETS> m_buckets;
  uint32_t m_bucketCount = 0;
};
