#pragma once
// One node of a KEL_List: links, a numeric id, the item and an optional name.
//
// The node never owns its item (the list's ClearAll deletes items, nothing
// else does); it owns its private copy of the name. Used by one thread at a
// time, like the list that holds it.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/base/KEL_Object.h"

// The id of a node that was added without one.
inline constexpr uint32_t KEL_NO_ID = 0xFFFFFFFFu;

template <class T>
class KEL_List;

template <class T>
class KEL_ListItem : public KEL_Object {
 public:
  // The valid flag is 1 once the name (when one is given) was copied.
  KEL_ListItem(T item, const char* name, uint32_t id = KEL_NO_ID) : m_id(id), m_item(item) {
    if (name && *name && !SetName(name)) return;
    m_valid = 1;
  }
  KEL_ListItem(const KEL_ListItem&) = delete;
  KEL_ListItem& operator=(const KEL_ListItem&) = delete;

  // Replaces the name with a copy of `name`. 0 for no or empty text (the old
  // name stays), or when the copy cannot be made (the node then has no name).
  int SetName(const char* name) {
    if (!name || !*name) return 0;
    m_name.reset();
    size_t length = std::strlen(name);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (!copy) return 0;
    std::memcpy(copy.get(), name, length + 1);
    m_name = std::move(copy);
    return 1;
  }
  // The name, or none.
  const char* GetName() const { return m_name.get(); }
  // 1 when the node has a name equal (byte by byte) to `name`.
  int HasName(const char* name) const {
    return (m_name && name && std::strcmp(m_name.get(), name) == 0) ? 1 : 0;
  }

  KEL_ListItem* GetNext() const { return m_next; }
  KEL_ListItem* GetPrev() const { return m_prev; }
  uint32_t GetId() const { return m_id; }
  T GetItem() const { return m_item; }
  void SetItem(T item) { m_item = item; }

 private:
  friend class KEL_List<T>;

  KEL_ListItem* m_next = nullptr;  // toward the tail
  KEL_ListItem* m_prev = nullptr;  // toward the head
  uint32_t m_id;
  T m_item;
  std::unique_ptr<char[]> m_name;
};
