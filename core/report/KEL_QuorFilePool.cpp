/*
 * Keeps a bounded list of file entries whose records and names are taken from the caller's pool. A
 * task is first reduced to plain facts; the directory and owner in them are then turned into ids,
 * while values read back from a saved report arrive with ids already set. Both paths end in
 * Insert, which builds the entry and makes room for it. The owner's totals grow only after Insert
 * has succeeded. Sorting moves entries between the existing nodes, and from then on the end of the
 * list, where the next drop happens, holds the smallest file instead of the oldest.
 */
#include "core/report/KEL_QuorFilePool.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserList.h"
#include "platform/mem/KEL_MemPool.h"
#include "platform/report/KEL_Report.h"

KEL_QuorFilePool::KEL_QuorFilePool(uint32_t maximum) : m_list(0), m_maximum(maximum) {
  m_valid = 1;
}

KEL_QuorFilePool::~KEL_QuorFilePool() { ClearAll(); }

int KEL_QuorFilePool::ClearAll() {
  m_list.RemoveAll();
  return 1;
}

void KEL_QuorFilePool::Release(KEL_MemPool* pool, tagKEL_QUOR_FILE_EX* entry) {
  if (!pool || !entry) return;
  // The name goes first, because its pointer is stored in the record that the next call gives
  // back.
  if (entry->name) pool->ReleaseBuffer(entry->name);
  pool->ReleaseBuffer(entry);
}

KEL_QuorFileFacts KEL_QuorFileFacts::Of(const KEL_FileTask* task) {
  KEL_QuorFileFacts file;
  // The strings are taken over as pointers, so the facts are good only as long as the text behind
  // them lasts.
  file.dirName = task->GetDirName();
  file.name = task->GetFileName();
  file.owner = task->GetUserName();
  file.size = task->GetSize();
  file.attributes = task->GetAttributes();
  file.times = *task->GetFileDate();
  // The identity from the scan wins. The fallback leaves the modification time at 0, which `known`
  // 1 tells readers to ignore, and an inode of 0 counts as not recorded.
  if (const KEL_FileIdentity* scanned = task->GetScanIdentity()) {
    file.id.device = scanned->device;
    file.id.inode = scanned->inode;
    file.id.mtimeSec = scanned->mtimeSec;
    file.id.mtimeNsec = static_cast<uint32_t>(scanned->mtimeNsec);
    file.id.known = 2;
  } else if (task->GetFileInode() != 0) {
    file.id.device = task->GetFileDevice();
    file.id.inode = task->GetFileInode();
    file.id.known = 1;
  }
  return file;
}

int KEL_QuorFilePool::AddFile(KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_UserList* users,
                              const KEL_FileTask* task) {
  if (!pool || !paths || !task) return 0;
  return AddFile(pool, paths, users, KEL_QuorFileFacts::Of(task));
}

int KEL_QuorFilePool::AddFile(KEL_MemPool* pool, KEL_QuorPathHash* paths, KEL_UserList* users,
                              const KEL_QuorFileFacts& file) {
  if (!pool || !paths) return 0;
  const uint32_t dirId = paths->GetPathId(file.dirName);
  if (dirId == KEL_NO_PATH_ID) return 0;
  KEL_UserInfo* user = nullptr;
  // A null `users` or a missing owner name is no failure: the file gets owner id 0 and no totals
  // change. Only a refused AddUser ends the call.
  if (users && file.owner && *file.owner && !users->AddUser(file.owner, &user)) return 0;
  uint32_t ownerId = user ? user->GetUserId() : 0;
  // The file counts for its owner even when the bound drops its entry at
  // once: the totals cover every file, the list only the newest.
  if (!Insert(pool, dirId, file.name, file.size, file.attributes, ownerId, &file.times,
              &file.id)) {
    return 0;
  }
  if (user) user->AddFile(file.size);
  return 1;
}

int KEL_QuorFilePool::AddFile(KEL_MemPool* pool, uint32_t dirId, const char* name,
                              uint32_t sizeLow, uint32_t sizeHigh, uint32_t attributes,
                              uint32_t ownerId, const tagKEL_FILE_DATE* times,
                              const tagKEL_QUOR_FILE_ID* id) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  const uint64_t size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  return Insert(pool, dirId, name, size, attributes, ownerId, times, id);
}

int KEL_QuorFilePool::Insert(KEL_MemPool* pool, uint32_t dirId, const char* name, uint64_t size,
                             uint32_t attributes, uint32_t ownerId,
                             const tagKEL_FILE_DATE* times, const tagKEL_QUOR_FILE_ID* id) {
  if (!pool) return 0;
  if (m_maximum == 0) return 1;  // a list that keeps nothing
  // The list's nodes come from the same pool as its entries (set while the
  // list is empty), so a file kept costs no heap allocation of its own.
  if (m_list.GetCount() == 0) m_list.SetNodeSource(pool);
  if (!name) name = "";
  const size_t nameLength = std::strlen(name);
  // The bound leaves room for the terminator: the length plus 1 still fits the 32-bit size passed
  // to AllocBuffer below.
  if (nameLength >= UINT32_MAX) return 0;
  // Both allocations come before any change to the list, so a refusal leaves even a full list as
  // it was.
  auto* entry = static_cast<tagKEL_QUOR_FILE_EX*>(pool->AllocBuffer(sizeof(tagKEL_QUOR_FILE_EX)));
  if (!entry) return 0;
  auto* copy = static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(nameLength + 1)));
  if (!copy) {
    pool->ReleaseBuffer(entry);
    return 0;
  }
  std::memcpy(copy, name, nameLength + 1);
  entry->name = copy;
  entry->dirId = dirId;
  entry->ownerId = ownerId;
  entry->attributes = attributes;
  entry->size = size;
  entry->filterMark = 0;
  entry->id = id ? *id : tagKEL_QUOR_FILE_ID{};
  if (times) {
    entry->times = *times;
  } else {
    std::memset(&entry->times, 0, sizeof entry->times);
  }
  if (m_list.GetCount() >= m_maximum) {
    // Full: the oldest entry goes, and its node carries the new one.
    Node* oldest = m_list.GetTail();
    // Fetched before SetItem overwrites the node's only link to it. With a maximum of 3, adding D
    // to C, B, A puts D into A's node and gives D, C, B.
    tagKEL_QUOR_FILE_EX* dropped = oldest->GetItem();
    oldest->SetItem(entry);
    m_list.MoveToHead(oldest);
    Release(pool, dropped);
    return 1;
  }
  if (!m_list.AddItemToHead(entry)) {
    // The entry never got into the list, so nothing else would give its memory back.
    Release(pool, entry);
    return 0;
  }
  return 1;
}

int KEL_QuorFilePool::GetFile(uint32_t index, tagKEL_QUOR_FILE_EX** entry) const {
  if (index >= m_list.GetCount()) return 0;
  // The check above keeps the walk from running off the end; the cost grows with the index.
  Node* node = m_list.GetHead();
  for (uint32_t i = 0; i < index; ++i) node = node->GetNext();
  if (entry) *entry = node->GetItem();
  return 1;
}

int KEL_QuorFilePool::RemoveFile(Node* node) {
  if (node) m_list.DeleteListItem(node);
  return 1;
}

int KEL_QuorFilePool::DeleteFile(KEL_MemPool* pool, Node* node) {
  if (!node) return 1;
  // The entry has to be read first, as the node is gone after DeleteListItem.
  tagKEL_QUOR_FILE_EX* entry = node->GetItem();
  m_list.DeleteListItem(node);
  Release(pool, entry);
  return 1;
}

int KEL_QuorFilePool::SortFileList() {
  const uint32_t count = m_list.GetCount();
  if (count < 2) return 1;
  std::unique_ptr<tagKEL_QUOR_FILE_EX*[]> entries(new (std::nothrow) tagKEL_QUOR_FILE_EX*[count]);
  if (!entries) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(count * sizeof(tagKEL_QUOR_FILE_EX*)));
    return 0;
  }
  uint32_t i = 0;
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) entries[i++] = node->GetItem();
  // The comparison must stay strict: with >=, equal sizes would each come before the other, which
  // the sort does not allow. Sizes 5, 9, 5 become 9, 5, 5 with the two fives in their old order.
  std::stable_sort(entries.get(), entries.get() + count,
                   [](const tagKEL_QUOR_FILE_EX* a, const tagKEL_QUOR_FILE_EX* b) {
                     return a->size > b->size;
                   });
  // Relink in place: each node takes the entry of its new position, so no
  // node is made or freed and the sort cannot fail half-way.
  i = 0;
  for (Node* node = m_list.GetHead(); node; node = node->GetNext()) node->SetItem(entries[i++]);
  return 1;
}
