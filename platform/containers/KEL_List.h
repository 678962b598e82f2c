#pragma once
// A doubly linked list of KEL_ListItem nodes with a tail (constant-time
// appends), numeric ids handed out from a first id on, and optional names.
//
// Ownership: the list owns its nodes. It owns its items only in ClearAll,
// which deletes each item (T must then be a pointer to a complete class);
// RemoveAll and the destructor leave the items alone.
//
// No lock: the owner serialises every access.
//
// Nodes come from the heap, or from a node source (a pool) set while the
// list is empty: such a list carries no names (a named add fails), gives a
// node back to its source when it takes one out, and RemoveAll leaves every
// node to the source without touching it, so the list may be emptied or
// destroyed after its source was cleared.
//
// Iterate from GetHead() along GetNext(); lookups by id or name walk from the
// head and give the first match.

#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_ListItem.h"
#include "platform/containers/KEL_NodeSource.h"

template <class T>
class KEL_List : public KEL_Object {
 public:
  using Node = KEL_ListItem<T>;

  explicit KEL_List(uint32_t firstId = 0) : m_nextId(firstId), m_firstId(firstId) { m_valid = 1; }
  ~KEL_List() override { RemoveAll(); }
  KEL_List(const KEL_List&) = delete;
  KEL_List& operator=(const KEL_List&) = delete;

  // Appends a node with no id, the item and a copy of `name` (none or empty
  // text: no name); the node goes to *node when asked. 0, with the list
  // unchanged, when the node or the name copy cannot be made.
  int AddItem(T item, const char* name = nullptr, Node** node = nullptr) {
    Node* added = MakeNode(item, name, KEL_NO_ID);
    if (!added) return 0;
    LinkTail(added);
    if (node) *node = added;
    return 1;
  }

  // Appends a node without a name whose id is the next id, and returns that
  // id (also in *id when asked); the next id grows by one. KEL_NO_ID, with
  // the list unchanged, when the node cannot be made.
  uint32_t AddNumberedItem(T item, uint32_t* id = nullptr) {
    Node* added = MakeNode(item, nullptr, m_nextId);
    if (!added) return KEL_NO_ID;
    LinkTail(added);
    ++m_nextId;
    if (id) *id = added->m_id;
    return added->m_id;
  }

  // Appends a node without a name carrying the given id; the next id does not
  // change. 0 when the node cannot be made.
  int AddItemWithId(T item, uint32_t id, Node** node = nullptr) {
    Node* added = MakeNode(item, nullptr, id);
    if (!added) return 0;
    LinkTail(added);
    if (node) *node = added;
    return 1;
  }

  // Inserts a node with no id and no name before the head. 0 when the node
  // cannot be made.
  int AddItemToHead(T item) {
    Node* added = MakeNode(item, nullptr, KEL_NO_ID);
    if (!added) return 0;
    LinkHead(added);
    return 1;
  }

  // The first node from the head with this id (KEL_NO_ID finds the first
  // node added without an id), or none.
  Node* GetNodeById(uint32_t id) const {
    for (Node* node = m_head; node; node = node->m_next) {
      if (node->m_id == id) return node;
    }
    return nullptr;
  }
  // The first node from the head with this name, or none (also for no name).
  Node* GetNodeByName(const char* name) const {
    if (!name) return nullptr;
    for (Node* node = m_head; node; node = node->m_next) {
      if (node->HasName(name)) return node;
    }
    return nullptr;
  }
  int GetItemById(uint32_t id, T* item) const { return Found(GetNodeById(id), item); }
  int GetItemByName(const char* name, T* item) const { return Found(GetNodeByName(name), item); }

  // Unlinks and deletes the node (not its item). 0 for no node. The node
  // must belong to this list.
  int DeleteListItem(Node* node) {
    if (!node) return 0;
    Unlink(node);
    FreeNode(node);
    return 1;
  }

  // Deletes every node (not the items); the next id returns to the first id.
  void RemoveAll() {
    // Pooled nodes hold no name: nothing of theirs needs freeing.
    Node* node = m_source ? nullptr : m_head;
    while (node) {
      Node* next = node->m_next;
      delete node;
      node = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    m_nextId = m_firstId;
  }

  // Deletes every node and its item, head first; the next id stays.
  void ClearAll() {
    static_assert(std::is_pointer_v<T> && !std::is_void_v<std::remove_pointer_t<T>>,
                  "ClearAll deletes items: T must point to a complete class");
    while (m_head) {
      Node* node = m_head;
      Unlink(node);
      T item = node->m_item;
      FreeNode(node);
      delete item;
    }
  }

  // Exchanges the places of `node` and its successor. 0 for no node or
  // none after it. The node must belong to this list.
  int SwapWithNext(Node* node) {
    if (!node || !node->m_next) return 0;
    Node* next = node->m_next;
    Node* before = node->m_prev;
    Node* after = next->m_next;
    if (before) {
      before->m_next = next;
    } else {
      m_head = next;
    }
    if (after) {
      after->m_prev = node;
    } else {
      m_tail = node;
    }
    next->m_prev = before;
    next->m_next = node;
    node->m_prev = next;
    node->m_next = after;
    return 1;
  }

  // Moves `node` (of this list) to the front. 0 for no node.
  int MoveToHead(Node* node) {
    if (!node) return 0;
    if (node == m_head) return 1;
    Unlink(node);
    LinkHead(node);
    return 1;
  }

  // Unlinks the tail node and gives its item; 0 when the list is empty.
  int TakeTail(T* item) {
    Node* node = m_tail;
    if (!node) return 0;
    Unlink(node);
    if (item) *item = node->m_item;
    FreeNode(node);
    return 1;
  }

  // Takes later nodes from `source` (none: the heap). 0, changing nothing,
  // while the list holds nodes.
  int SetNodeSource(KEL_NodeSource* source) {
    if (m_head) return 0;
    m_source = source;
    return 1;
  }
  KEL_NodeSource* GetNodeSource() const { return m_source; }

  Node* GetHead() const { return m_head; }
  Node* GetTail() const { return m_tail; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetNextId() const { return m_nextId; }
  // Sets the next id handed out (a list rebuilt in a new order keeps its
  // running id this way).
  void SetNextId(uint32_t id) { m_nextId = id; }
  uint32_t GetFirstId() const { return m_firstId; }

 private:
  static int Found(const Node* node, T* item) {
    if (!node) return 0;
    if (item) *item = node->m_item;
    return 1;
  }

  Node* MakeNode(T item, const char* name, uint32_t id) {
    if (m_source) {
      if (name && *name) return nullptr;
      void* memory = m_source->AllocNode(sizeof(Node));
      return memory ? new (memory) Node(item, nullptr, id) : nullptr;
    }
    Node* node = new (std::nothrow) Node(item, name, id);
    if (node && !node->IsValid()) {
      delete node;
      return nullptr;
    }
    return node;
  }
  // Frees an unlinked node.
  void FreeNode(Node* node) {
    if (!m_source) {
      delete node;
      return;
    }
    node->~Node();
    m_source->FreeNode(node);
  }

  void LinkTail(Node* node) {
    node->m_prev = m_tail;
    if (m_tail) {
      m_tail->m_next = node;
    } else {
      m_head = node;
    }
    m_tail = node;
    ++m_count;
  }

  void LinkHead(Node* node) {
    node->m_next = m_head;
    if (m_head) {
      m_head->m_prev = node;
    } else {
      m_tail = node;
    }
    m_head = node;
    ++m_count;
  }

  void Unlink(Node* node) {
    if (node->m_prev) {
      node->m_prev->m_next = node->m_next;
    } else {
      m_head = node->m_next;
    }
    if (node->m_next) {
      node->m_next->m_prev = node->m_prev;
    } else {
      m_tail = node->m_prev;
    }
    node->m_next = node->m_prev = nullptr;
    --m_count;
  }

  Node* m_head = nullptr;
  Node* m_tail = nullptr;
  KEL_NodeSource* m_source = nullptr;  // borrowed; none: nodes from the heap
  uint32_t m_nextId;
  const uint32_t m_firstId;
  uint32_t m_count = 0;
};
