#pragma once
// The doubly linked list of a configuration object's direct fields (plain
// fields and child objects), in the order they were added. It owns its
// fields: the delete operations and the destructor delete them; RemoveItem
// hands one back to the caller with cleared links.
//
// Names compare byte by byte and case-sensitively; a field without a name
// never matches. Positions count from 0 at the head. Every operation returns
// 1 on success and 0 for failure or "not found". Nothing here reports or
// locks.

#include <cstddef>

#include "platform/config/KEL_Field.h"

class KEL_FieldList {
 public:
  KEL_FieldList() = default;
  ~KEL_FieldList();
  KEL_FieldList(const KEL_FieldList&) = delete;
  KEL_FieldList& operator=(const KEL_FieldList&) = delete;

  int IsValid() const { return m_valid; }
  size_t GetCount() const { return m_count; }
  KEL_Field* GetHead() const { return m_head; }
  KEL_Field* GetTail() const { return m_tail; }

  // Links a field (not in any list) at that end; 0 for none.
  int AddItemToHead(KEL_Field* field);
  int AddItemToTail(KEL_Field* field);
  int GetHeadItem(KEL_Field** field) const;
  int GetItem(const char* name, KEL_Field** field) const;
  int GetItemByPos(size_t position, KEL_Field** field) const;
  const char* GetNameByPos(size_t position) const;
  int IsItemValid(const char* name) const;
  int RemoveItem(const char* name);
  int DeleteItem(const char* name);
  int DeleteHeadItem();
  int DeleteTailItem();
  int MoveItemUp(const char* name);
  int MoveItemDown(const char* name);
  void Clear();

  // Unlinks a field of this list (clearing its links) and gives it back.
  int RemoveListItem(KEL_Field* field);
  int DeleteListItem(KEL_Field* field);

 protected:
  int InsertItemBefore(KEL_Field* field, KEL_Field* existing);
  int InsertItemAfter(KEL_Field* field, KEL_Field* existing);
  KEL_Field* GetListItemByPos(size_t position) const;
  KEL_Field* GetListItem(const char* name) const;

 private:
  void Unlink(KEL_Field* field);

  int m_valid = 1;
  KEL_Field* m_head = nullptr;
  KEL_Field* m_tail = nullptr;
  size_t m_count = 0;
};
