/*
 * Keeps a tree of folders in which a node lists its files and subfolders in one linked list and
 * carries counts and sizes for itself and what lies below. Files from a walk enter by path,
 * creating missing folders on the way; entries with known figures come through AddTree, the plain
 * AddFile or Deserialize. The tree can then be searched, sorted, trimmed, tested against actions,
 * printed, or written as text or database rows. Items and names come from the caller's memory
 * pool, while child nodes are heap objects deleted through their item, so the pool must outlive
 * the tree's contents.
 */
#include "core/diskspace/KEL_SizeTree.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_UserList.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/libsize.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/mem/KEL_MemPool.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

const tagKEL_FILE_DATE kNoDates{};

// Counts the clearing and removing of nodes in every tree: a FolderChain
// taken before another count is stale (its nodes may be gone).
std::atomic<uint64_t> g_sizeTreeRemovals{0};

// Reads one unsigned decimal number after optional blanks.
int ReadNumber(const char* text, size_t* position, uint64_t* value) {
  size_t p = *position;
  while (text[p] == ' ') ++p;
  // A minus sign is accepted although the result is unsigned: "-1" is stored as 2^64 - 1, and the
  // cast to int16_t in GetDateTime turns that back into -1.
  int negative = 0;
  if (text[p] == '-') {
    negative = 1;
    ++p;
  }
  // Without a digit the call fails before *position or *value is touched, so the caller still
  // holds the old position.
  if (text[p] < '0' || text[p] > '9') return 0;
  uint64_t v = 0;
  while (text[p] >= '0' && text[p] <= '9') v = v * 10 + static_cast<uint64_t>(text[p++] - '0');
  *value = negative ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : v;
  *position = p;
  return 1;
}

// Reads the dates in the order DateNumbers writes them. A failure partway leaves *position behind
// the last date that was read, so callers give up the whole line.
int ReadDates(const char* text, size_t* position, tagKEL_FILE_DATE* times, int (*one)(const char*, size_t*, tagKEL_DATE_TIME*)) {
  return one(text, position, &times->created) && one(text, position, &times->modified) &&
         one(text, position, &times->accessed);
}

// Gives eighteen numbers, six for each date. Each is printed with a blank in front, and the very
// first blank is cut off at the end because the caller's format already has one there.
std::string DateNumbers(const tagKEL_FILE_DATE& t) {
  char out[160];
  const tagKEL_DATE_TIME* all[3] = {&t.created, &t.modified, &t.accessed};
  size_t used = 0;
  for (const auto* d : all)
    used += static_cast<size_t>(std::snprintf(out + used, sizeof out - used, " %d %d %d %d %d %d",
                                              d->year, d->month, d->day, d->hour, d->minute,
                                              d->second));
  return std::string(out + 1, used - 1);
}

// The items a node writes within the limits: none below the export levels,
// else at most `perLevel`, the largest first when that leaves some out.
int ItemsToWrite(tagKEL_SIZE_LIST* items, uint32_t depth, uint32_t levels, uint32_t perLevel,
                 uint32_t* count) {
  *count = 0;
  // With levels 2, nodes at depth 0, 1 and 2 list their items, while a node at depth 3 succeeds
  // with a count of 0.
  if (depth > levels) return 1;
  *count = items->count < perLevel ? items->count : perLevel;
  // Ten items with a limit of 4 give a count of 4 and a sorted list; three items with the same
  // limit give 3 and keep their order. A failed sort fails the write.
  return *count == items->count || KEL_SortSizeItems(items, 0);
}

}  // namespace

KEL_SizeTree::KEL_SizeTree() = default;

KEL_SizeTree::~KEL_SizeTree() { ClearAll(); }

// Deletes the child nodes, each of which clears its own children through its destructor. The items
// themselves are only forgotten, since their memory belongs to the pool. Afterwards the node has
// no parent and no name, so it counts as a root.
void KEL_SizeTree::ClearAll() {
  // Counted before any node goes, so that a FolderChain pointing into this tree no longer matches
  // in AddFile.
  g_sizeTreeRemovals.fetch_add(1, std::memory_order_relaxed);
  for (auto* item = m_items.first; item; item = item->next) {
    delete item->subtree;
    item->subtree = nullptr;
  }
  m_items = tagKEL_SIZE_LIST{};
  m_dirIndex.clear();
  m_treeId = m_nextChildId = 0;
  m_actionCount = m_fileCount = m_totalFiles = m_filterFiles = 0;
  m_totalSpace = m_filterSpace = 0;
  m_name = nullptr;
  m_parent = nullptr;
}

// Takes the item and a terminated copy of the name from the pool. The name is given by length
// because a path component is not terminated where it ends. The item comes back zeroed and not
// linked into a list; nothing is handed back to the pool on failure.
tagKEL_SIZE_LIST_ITEM* KEL_SizeTree::NewItem(KEL_MemPool* pool, const char* name,
                                             size_t nameLength) {
  if (!pool) return nullptr;
  auto* item = static_cast<tagKEL_SIZE_LIST_ITEM*>(pool->AllocBuffer(sizeof(tagKEL_SIZE_LIST_ITEM)));
  if (!item) return nullptr;
  auto* text = static_cast<char*>(pool->AllocBuffer(static_cast<uint32_t>(nameLength + 1)));
  if (!text) return nullptr;
  std::memcpy(text, name, nameLength);
  text[nameLength] = '\0';
  *item = tagKEL_SIZE_LIST_ITEM{};
  item->name = text;
  return item;
}

// Adds at the end in constant time through the last pointer. The subtree has to be set before this
// call, because only then is the item entered in the folder index that AddAlongPath searches. The
// index key is the item's own copy of the name.
void KEL_SizeTree::AppendItem(tagKEL_SIZE_LIST_ITEM* item) {
  item->next = nullptr;
  if (m_items.last)
    m_items.last->next = item;
  else
    m_items.first = item;
  m_items.last = item;
  ++m_items.count;
  if (item->subtree) m_dirIndex[std::string_view(item->name)] = item;
}

// Numbers children from 0 within their parent, so an id is unique only among siblings; BuildFullId
// joins the ids along the way to the root. The new node belongs to the caller until an item holds
// it as subtree.
KEL_SizeTree* KEL_SizeTree::NewChild() {
  auto* node = KEL_FaultHit(KEL_FAULT_ALLOC) ? nullptr : new (std::nothrow) KEL_SizeTree;
  if (!node) return nullptr;
  node->m_parent = this;
  node->m_treeId = m_nextChildId++;
  return node;
}

// Walks from this node to the folder named by dirPath, starting at position, and creates what is
// missing. For "/home/a" from the root at position 0 the components are "/", "home" and "a": four
// nodes count the file, and three items grow by its size. Returns the node of the last folder, or
// null when memory runs out.
KEL_SizeTree* KEL_SizeTree::AddAlongPath(KEL_MemPool* pool, KEL_UserList* users,
                                         const char* dirPath, size_t position, KEL_FileTask* task,
                                         uint64_t size, FolderChain* chain) {
  // Cleared first and completed only after the loop, so a walk that fails leaves a chain that
  // AddFile will not accept.
  if (chain) {
    chain->top = nullptr;
    chain->steps.clear();
  }
  KEL_SizeTree* node = this;
  size_t p = position;
  // The owner of the file's own directory, looked up once for every folder
  // this file creates on the way.
  int dirOwnerKnown = 0;
  char dirOwner[256] = "";
  for (;;) {
    // Done at the top of the loop so that the last folder, which has no further component, is
    // counted too before the break.
    node->AddTotalFiles();
    node->AddTotalSpace(size);
    // The next component: "/" for the first level below the root, then one
    // name per level.
    size_t start, end;
    // Only a root looking at the very start of an absolute path takes "/" as a folder of its own;
    // elsewhere slashes are mere separators, and several in a row count as one.
    if (p == 0 && !node->m_parent && dirPath[0] == '/') {
      start = 0;
      end = 1;
    } else {
      while (dirPath[p] == '/') ++p;
      start = p;
      end = p;
      while (dirPath[end] && dirPath[end] != '/') ++end;
    }
    if (end == start) break;
    std::string_view component(dirPath + start, end - start);
    p = end;
    tagKEL_SIZE_LIST_ITEM* item = nullptr;
    // The index holds folders only, so a file of the same name in this node is not mistaken for
    // the folder.
    auto found = node->m_dirIndex.find(component);
    if (found != node->m_dirIndex.end()) {
      item = found->second;
    } else {
      KEL_SizeTree* child = node->NewChild();
      if (!child) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add size tree - %s", std::string(component).c_str());
        return nullptr;
      }
      item = node->NewItem(pool, component.data(), component.size());
      // No item refers to the child yet, so it has to be deleted here.
      if (!item) {
        delete child;
        return nullptr;
      }
      const tagKEL_QUOR_DIR_INFO* dir = task->GetDirInfo();
      item->subtree = child;
      item->attributes = dir->attributes;
      item->times = dir->times;
      // Named only for a tree that keeps owners; from the walk's status of
      // the folder when it read it, else from the folder's path.
      if (users && !dirOwnerKnown) {
        // Set before the lookup, so that a lookup that finds no name is not repeated for the next
        // folder.
        dirOwnerKnown = 1;
        if (dir->hasOwner)
          KEL_GetUserNameOfId(dir->ownerId, dirOwner, sizeof dirOwner);
        else if (!dir->path[0] || !KEL_GetFileUser(dir->path, dirOwner, sizeof dirOwner))
          dirOwner[0] = '\0';
      }
      // Without a name ownerId keeps the 0 from NewItem. The folder adds nothing to the user's own
      // figures; only files do, in AddFile.
      KEL_UserInfo* owner = nullptr;
      if (users && dirOwner[0] && users->AddUser(dirOwner, &owner) && owner)
        item->ownerId = owner->GetUserId();
      child->m_name = item->name;
      node->AppendItem(item);
    }
    item->size += size;
    // Keeps the parent node together with the item in it, the pair that AddFile has to update when
    // the next file lies in the same folder.
    if (chain) chain->steps.emplace_back(node, item);
    node = item->subtree;
  }
  if (chain) {
    chain->top = this;
    chain->dirPath = dirPath;
    chain->position = position;
    chain->removals = g_sizeTreeRemovals.load(std::memory_order_relaxed);
    chain->folder = node;
  }
  return node;
}

// Adds one file from a walk. Files tend to arrive folder by folder, so a caller that passes the
// same chain again skips the path walk while the folder stays the same. The figures end up as
// AddAlongPath would leave them.
int KEL_SizeTree::AddFile(KEL_MemPool* pool, KEL_UserList* users, const char* dirPath,
                          size_t position, KEL_FileTask* task, FolderChain* chain) {
  if (!dirPath || !task) return 0;
  const uint64_t size = task->GetSize();
  KEL_SizeTree* node = nullptr;
  // The chain holds plain pointers, so it is used only for the same tree, start position and path,
  // and only if no folder was removed since. The count covers all trees, so a removal elsewhere
  // merely costs a new walk.
  if (chain && chain->top == this && chain->position == position &&
      chain->removals == g_sizeTreeRemovals.load(std::memory_order_relaxed) && chain->dirPath == dirPath) {
    for (const auto& [folder, item] : chain->steps) {
      folder->AddTotalFiles();
      folder->AddTotalSpace(size);
      item->size += size;
    }
    // The last folder is not among the steps, which hold parents only, so it is counted
    // separately.
    node = chain->folder;
    node->AddTotalFiles();
    node->AddTotalSpace(size);
  } else {
    node = AddAlongPath(pool, users, dirPath, position, task, size, chain);
    if (!node) return 0;
  }
  const char* fileName = task->GetFileName();
  tagKEL_SIZE_LIST_ITEM* item = node->NewItem(pool, fileName, std::strlen(fileName));
  if (!item) return 0;
  item->size = size;
  item->attributes = task->GetAttributes();
  item->times = *task->GetFileDate();
  KEL_UserInfo* owner = nullptr;
  const char* userName = task->GetUserName();
  if (users && userName[0] && users->AddUser(userName, &owner) && owner) {
    item->ownerId = owner->GetUserId();
    owner->AddFile(size);
  }
  node->AppendItem(item);
  // m_fileCount covers the files directly in this folder, m_totalFiles also those in the folders
  // below.
  ++node->m_fileCount;
  return 1;
}

// Adds a folder whose figures are already known. They are stored in the child as given, and this
// node's own counters do not change. The new child is returned through node, if wanted, so that
// the caller can fill it.
int KEL_SizeTree::AddTree(KEL_MemPool* pool, const char* name, uint32_t fileCount,
                          uint32_t totalFiles, uint64_t totalSpace, uint32_t attributes,
                          uint32_t ownerId, const tagKEL_FILE_DATE* times, KEL_SizeTree** node) {
  if (!name) name = "";
  KEL_SizeTree* child = NewChild();
  if (!child) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add size tree - %s", name);
    return 0;
  }
  tagKEL_SIZE_LIST_ITEM* item = NewItem(pool, name, std::strlen(name));
  if (!item) {
    delete child;
    return 0;
  }
  child->m_fileCount = fileCount;
  child->m_totalFiles = totalFiles;
  child->m_totalSpace = totalSpace;
  child->m_name = item->name;
  item->size = totalSpace;
  item->subtree = child;
  item->attributes = attributes;
  item->ownerId = ownerId;
  item->times = times ? *times : kNoDates;
  AppendItem(item);
  if (node) *node = child;
  return 1;
}

// Counterpart of AddTree for a file: it only lists the item. Unlike the AddFile that takes a task,
// it leaves the counters of the node and of the users alone.
int KEL_SizeTree::AddFile(KEL_MemPool* pool, const char* name, uint64_t size, uint32_t attributes,
                          uint32_t ownerId, const tagKEL_FILE_DATE* times) {
  if (!name) name = "";
  tagKEL_SIZE_LIST_ITEM* item = NewItem(pool, name, std::strlen(name));
  if (!item) return 0;
  item->size = size;
  item->attributes = attributes;
  item->ownerId = ownerId;
  item->times = times ? *times : kNoDates;
  AppendItem(item);
  return 1;
}

// Removes the first item of that name, file or folder, and returns 0 if there is none. The
// previous item is tracked because the list is linked forwards only.
int KEL_SizeTree::DeleteItem(const char* name) {
  if (!name) return 0;
  tagKEL_SIZE_LIST_ITEM* previous = nullptr;
  tagKEL_SIZE_LIST_ITEM* item = m_items.first;
  while (item && std::strcmp(item->name, name) != 0) {
    previous = item;
    item = item->next;
  }
  if (!item) return 0;
  Unlink(previous, item);
  return 1;
}

size_t KEL_SizeTree::DeleteItems(const std::function<bool(const tagKEL_SIZE_LIST_ITEM&)>& remove) {
  size_t removed = 0;
  tagKEL_SIZE_LIST_ITEM* previous = nullptr;
  tagKEL_SIZE_LIST_ITEM* item = m_items.first;
  while (item) {
    // Fetched before the callback because Unlink clears item->next. After a removal the previous
    // item stays the same, so neighbouring items can be removed one after the other.
    tagKEL_SIZE_LIST_ITEM* next = item->next;
    if (remove(*item)) {
      Unlink(previous, item);
      ++removed;
    } else {
      previous = item;
    }
    item = next;
  }
  return removed;
}

// Needs the direct predecessor of the item, or null for the first one. The item's memory stays in
// the pool, but a folder's whole subtree is deleted.
void KEL_SizeTree::Unlink(tagKEL_SIZE_LIST_ITEM* previous, tagKEL_SIZE_LIST_ITEM* item) {
  if (previous)
    previous->next = item->next;
  else
    m_items.first = item->next;
  if (m_items.last == item) m_items.last = previous;
  --m_items.count;
  item->next = nullptr;
  if (item->subtree) {
    // Only folders count as removals, because a FolderChain never points to a file's item.
    g_sizeTreeRemovals.fetch_add(1, std::memory_order_relaxed);
    m_dirIndex.erase(std::string_view(item->name));
    // The totals are read from the subtree, so this has to happen before it is deleted.
    m_totalFiles -= item->subtree->m_totalFiles;
    m_totalSpace -= item->subtree->m_totalSpace;
    delete item->subtree;
    item->subtree = nullptr;
  } else {
    --m_fileCount;
    --m_totalFiles;
    m_totalSpace -= item->size;
  }
}

// Searches the list rather than the index, so it finds files as well as folders. The item pointer
// may be null when only the existence matters.
int KEL_SizeTree::GetItem(const char* name, tagKEL_SIZE_LIST_ITEM** item) const {
  if (!name) return 0;
  for (auto* it = m_items.first; it; it = it->next) {
    if (std::strcmp(it->name, name) == 0) {
      if (item) *item = it;
      return 1;
    }
  }
  return 0;
}

// Joins names, or the ids when the separator is 0, from the top down. The root adds nothing, so
// its path is empty. The folders "/", "home" and "a" give "/home/a", with no second slash after
// the first; if each was the first child of its parent, the ids give "0/0/0".
int KEL_SizeTree::BuildPath(char* buffer, size_t length, size_t* outLength, char separator) const {
  std::vector<const KEL_SizeTree*> chain;
  for (const KEL_SizeTree* node = this; node && node->m_parent; node = node->m_parent)
    chain.push_back(node);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (separator && !path.empty() && path.back() != '/') path.push_back(separator);
    if (separator)
      path += (*it)->m_name ? (*it)->m_name : "";
    else {
      if (!path.empty()) path.push_back('/');
      path += std::to_string((*it)->m_treeId);
    }
  }
  // The terminator has to fit as well: "/home/a" needs a length of 8. On failure neither the
  // buffer nor outLength is written.
  if (!buffer || path.size() + 1 > length) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  if (outLength) *outLength = path.size();
  return 1;
}

int KEL_SizeTree::BuildFullName(char* buffer, size_t length, size_t* outLength) const {
  return BuildPath(buffer, length, outLength, '/');
}

int KEL_SizeTree::BuildFullNameEx(char* buffer, size_t length, size_t* outLength) const {
  return BuildPath(buffer, length, outLength, '/');
}

int KEL_SizeTree::BuildFullLink(char* buffer, size_t length, size_t* outLength) const {
  return BuildPath(buffer, length, outLength, '/');
}

int KEL_SizeTree::BuildFullId(char* buffer, size_t length, size_t* outLength) const {
  return BuildPath(buffer, length, outLength, 0);
}

// An empty string stands for the root as well as for a path that does not fit the buffer.
std::string KEL_SizeTree::FullName() const {
  std::vector<char> buffer(65536);
  return BuildFullName(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

std::string KEL_SizeTree::FullId() const {
  std::vector<char> buffer(65536);
  return BuildFullId(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

// Searches depth first and builds the full name at each node it visits, so the cost grows with the
// tree. The match is exact: "/home/a/" does not find "/home/a".
int KEL_SizeTree::GetDirectory(const char* path, KEL_SizeTree** node) {
  if (!path) return 0;
  if (FullName() == path) {
    if (node) *node = this;
    return 1;
  }
  for (auto* item = m_items.first; item; item = item->next)
    if (item->subtree && item->subtree->GetDirectory(path, node)) return 1;
  return 0;
}

int KEL_SizeTree::GetDirectoryById(uint32_t id, KEL_SizeTree** node) {
  for (auto* item = m_items.first; item; item = item->next) {
    if (item->subtree && item->subtree->m_treeId == id) {
      if (node) *node = item->subtree;
      break;
    }
  }
  return 1;
}

// Compares the whole id path, as the name search does with names, because a single id can occur
// under several parents.
int KEL_SizeTree::GetDirectoryById(const char* fullId, KEL_SizeTree** node) {
  if (!fullId) return 0;
  if (FullId() == fullId) {
    if (node) *node = this;
    return 1;
  }
  for (auto* item = m_items.first; item; item = item->next)
    if (item->subtree && item->subtree->GetDirectoryById(fullId, node)) return 1;
  return 0;
}

int KEL_SizeTree::SortItemsBySize(uint32_t mode) { return KEL_SortSizeItems(&m_items, mode); }

// Writes the node's name marked "T", a line with seven figures and eighteen date numbers, the item
// count, and then the items. Deserialize depends on this order. The limits shorten only the list:
// a folder cut off at the export levels is still written with its full totals and a count of 0.
int KEL_SizeTree::Serialize(KEL_StringStor* store, uint32_t depth, uint32_t levels,
                            uint32_t perLevel, const tagKEL_SIZE_LIST_ITEM* item) const {
  if (!store) return 0;
  tagKEL_SIZE_LIST_ITEM none{};
  // A root sits in no list, so zeros take the place of attributes, owner and dates.
  if (!item || !m_parent) item = &none;
  if (!store->WriteNamedString(m_parent ? (m_name ? m_name : "") : "ROOT", "T")) return 0;
  if (!store->WriteString("%" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu64 " %" PRIu32 " %" PRIu32
                          " %" PRIu32 " %s",
                          m_treeId, m_fileCount, m_totalFiles, m_totalSpace, m_actionCount,
                          item->attributes, item->ownerId, DateNumbers(item->times).c_str()))
    return 0;
  // Fewer items than the node holds: the largest are listed, and the live
  // list keeps that order.
  uint32_t count = 0;
  if (!ItemsToWrite(const_cast<tagKEL_SIZE_LIST*>(&m_items), depth, levels, perLevel, &count))
    return 0;
  if (!store->WriteString("%" PRIu32, count)) return 0;
  uint32_t written = 0;
  for (auto* it = m_items.first; it && written < count; it = it->next, ++written) {
    if (it->subtree) {
      if (!it->subtree->Serialize(store, depth + 1, levels, perLevel, it)) return 0;
    } else {
      char fixed[256];
      std::snprintf(fixed, sizeof fixed, "%" PRIu64 " %" PRIu32 " %" PRIu32 " %s", it->size,
                    it->attributes, it->ownerId, DateNumbers(it->times).c_str());
      if (!store->WriteNamedString(it->name, "%s", fixed)) return 0;
    }
  }
  return 1;
}

// Advances *position only when all six numbers were read; value is left alone otherwise.
int KEL_SizeTree::GetDateTime(const char* text, size_t* position, tagKEL_DATE_TIME* value) {
  uint64_t v[6];
  size_t p = *position;
  for (auto& n : v)
    if (!ReadNumber(text, &p, &n)) return 0;
  value->year = static_cast<int16_t>(v[0]);
  value->month = static_cast<int16_t>(v[1]);
  value->day = static_cast<int16_t>(v[2]);
  value->hour = static_cast<int16_t>(v[3]);
  value->minute = static_cast<int16_t>(v[4]);
  value->second = static_cast<int16_t>(v[5]);
  *position = p;
  return 1;
}

// Reads what the text Serialize writes, except for the node's own "T" line, which must have been
// read already: for a child, the loop below takes it and passes the name on. Totals are taken as
// stored and not added up again. On failure the items read so far stay in the node.
int KEL_SizeTree::Deserialize(KEL_StringStor* store, KEL_MemPool* pool,
                              tagKEL_SIZE_LIST_ITEM* item) {
  if (!store) return 0;
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  const char* text = line.c_str();
  size_t p = 0;
  uint64_t id, files, total, space, actions, attributes, owner;
  tagKEL_FILE_DATE times{};
  if (!ReadNumber(text, &p, &id) || !ReadNumber(text, &p, &files) ||
      !ReadNumber(text, &p, &total) || !ReadNumber(text, &p, &space) ||
      !ReadNumber(text, &p, &actions) || !ReadNumber(text, &p, &attributes) ||
      !ReadNumber(text, &p, &owner) || !ReadDates(text, &p, &times, GetDateTime))
    return 0;
  m_treeId = static_cast<uint32_t>(id);
  m_fileCount = static_cast<uint32_t>(files);
  m_totalFiles = static_cast<uint32_t>(total);
  m_totalSpace = space;
  m_actionCount = static_cast<uint32_t>(actions);
  if (item) {
    item->attributes = static_cast<uint32_t>(attributes);
    item->ownerId = static_cast<uint32_t>(owner);
    item->times = times;
  }
  uint64_t count = 0;
  if (!store->GetNextString(&line)) return 0;
  p = 0;
  // The count must stand alone on its line; trailing text means the input is out of step.
  if (!ReadNumber(line.c_str(), &p, &count) || line[p] != '\0') return 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    // A file's line starts with its size, so a leading "T" can only be a folder.
    if (!line.empty() && line[0] == 'T') {
      std::string name;
      if (!KEL_StringStor::ReadName(line.c_str(), line.size(), 1, &name)) return 0;
      // NewChild is not used here because the child's id comes from the text.
      auto* child = KEL_FaultHit(KEL_FAULT_ALLOC) ? nullptr : new (std::nothrow) KEL_SizeTree;
      tagKEL_SIZE_LIST_ITEM* childItem = child ? NewItem(pool, name.data(), name.size()) : nullptr;
      if (!childItem) {
        if (!child) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add size tree - %s", name.c_str());
        delete child;
        return 0;
      }
      child->m_parent = this;
      child->m_name = childItem->name;
      // The item is linked only after its subtree was read in full, so a half-read child has no
      // other owner and is deleted here.
      if (!child->Deserialize(store, pool, childItem)) {
        delete child;
        return 0;
      }
      // A folder's line holds no separate item size; the total space of its node is the same
      // figure.
      childItem->size = child->m_totalSpace;
      childItem->subtree = child;
      AppendItem(childItem);
    } else {
      const char* t = line.c_str();
      p = 0;
      uint64_t size;
      tagKEL_FILE_DATE fileTimes{};
      if (!ReadNumber(t, &p, &size) || !ReadNumber(t, &p, &attributes) ||
          !ReadNumber(t, &p, &owner) || !ReadDates(t, &p, &fileTimes, GetDateTime))
        return 0;
      std::string name;
      if (!KEL_StringStor::ReadName(t, line.size(), p, &name)) return 0;
      tagKEL_SIZE_LIST_ITEM* fileItem = NewItem(pool, name.data(), name.size());
      if (!fileItem) return 0;
      fileItem->size = size;
      fileItem->attributes = static_cast<uint32_t>(attributes);
      fileItem->ownerId = static_cast<uint32_t>(owner);
      fileItem->times = fileTimes;
      AppendItem(fileItem);
    }
  }
  return 1;
}

// Writes the folder's row and then its items, depth first, so a parent's row is added before those
// of its children. Both writers are shared by the whole recursion, and the new folder id goes down
// as parentId.
int KEL_SizeTree::Serialize(KEL_SqlManager* manager, KEL_SizeReport* report, uint32_t depth,
                            uint32_t parentId, const tagKEL_SIZE_LIST_ITEM* item,
                            KEL_SqlRowWriter* dirs, KEL_SqlRowWriter* files) {
  if (!manager || !report || !dirs || !files) return 0;
  const uint32_t dirId = manager->GetNextDirId();
  KEL_SqlParams row;
  // With an id of 0 no folder row is added, but the items are still written with 0 as their folder
  // id.
  if (dirId != 0) {
    tagKEL_SIZE_LIST_ITEM none{};
    if (!item) item = &none;
    row.Clear()
        .AddUInt32(dirId)
        .AddUInt32(parentId)
        .AddUInt32(m_fileCount)
        .AddUInt32(m_totalFiles)
        .AddUInt64(m_totalSpace)
        .AddUInt32(m_actionCount)
        .AddUInt32(item->attributes)
        .AddUInt32(item->ownerId);
    KEL_SqlAddDateTime(&row, item->times.created);
    KEL_SqlAddDateTime(&row, item->times.modified);
    KEL_SqlAddDateTime(&row, item->times.accessed);
    row.AddBinary(m_name ? m_name : "");
    if (!dirs->AddRow(row)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", dirs->GetSql());
      return 0;
    }
  }
  uint32_t count = 0;
  if (!ItemsToWrite(&m_items, depth, report->GetExportLevels(), report->GetFilesPerDir(), &count))
    return 0;
  uint32_t written = 0;
  for (auto* it = m_items.first; it && written < count; it = it->next, ++written) {
    if (it->subtree) {
      if (!it->subtree->Serialize(manager, report, depth + 1, dirId, it, dirs, files)) return 0;
      continue;
    }
    row.Clear().AddUInt32(dirId).AddUInt64(it->size).AddUInt32(it->attributes).AddUInt32(
        it->ownerId);
    KEL_SqlAddDateTime(&row, it->times.created);
    KEL_SqlAddDateTime(&row, it->times.modified);
    KEL_SqlAddDateTime(&row, it->times.accessed);
    row.AddBinary(it->name);
    if (!files->AddRow(row)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", files->GetSql());
      return 0;
    }
    report->AddProcessFile();
  }
  return 1;
}

// Tests one condition on this folder and appends a result if it holds. A condition that does not
// hold also returns 1; 0 means that the test could not be made or the result could not be stored.
int KEL_SizeTree::EvaluateAction(const KEL_SizeAction* action,
                                 KEL_List<KEL_SizeActionResult*>* results) {
  if (!action || !results) return 0;
  const std::string path = FullName();
  const uint32_t units = action->GetCondUnits();
  const uint64_t value = action->GetCondValue();
  uint64_t measured = 0, threshold = value;
  uint64_t total = 0, free = 0;
  // Only the free-space units need the volume. The range test relies on those units having
  // consecutive values, with MSPACE first and PSPACE last.
  if (units >= KEL_SIZE_UNITS_MSPACE && units <= KEL_SIZE_UNITS_PSPACE &&
      !KEL_GetFileSystemInfo(path.c_str(), &total, &free)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot read the volume of - %s", path.c_str());
    return 0;
  }
  switch (units) {
    case KEL_SIZE_UNITS_FILES: measured = m_totalFiles; break;
    // The condition's value is scaled to bytes instead of rounding the measured size: 5 megabytes
    // become 5 << 20 = 5242880, so one byte more already counts as greater.
    case KEL_SIZE_UNITS_MBYTES: measured = m_totalSpace; threshold = value << 20; break;
    case KEL_SIZE_UNITS_GBYTES: measured = m_totalSpace; threshold = value << 30; break;
    case KEL_SIZE_UNITS_TBYTES: measured = m_totalSpace; threshold = value << 40; break;
    case KEL_SIZE_UNITS_MSPACE: measured = free; threshold = value << 20; break;
    case KEL_SIZE_UNITS_GSPACE: measured = free; threshold = value << 30; break;
    case KEL_SIZE_UNITS_TSPACE: measured = free; threshold = value << 40; break;
    case KEL_SIZE_UNITS_PSPACE:
      // A volume without a size has no share of free space: the condition
      // does not hold.
      if (total == 0) {
        KEL_REPORT(KEL_LEVEL_WARNING, "Volume reports no size, free space condition not tested - %s",
                   path.c_str());
        return 1;
      }
      // The share is cut to a whole percent: 299 free of 1000 gives 29, which equals a limit of 29
      // and is not greater than it.
      measured = static_cast<uint64_t>(static_cast<double>(free) / static_cast<double>(total) * 100.0);
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeTree::EvaluateAction: invalid cond unit type - %ld",
                 static_cast<long>(units));
      return 0;
  }
  int holds = 0;
  switch (action->GetCondType()) {
    case KEL_SIZE_COND_GT: holds = measured > threshold; break;
    case KEL_SIZE_COND_LT: holds = measured < threshold; break;
    case KEL_SIZE_COND_EQ: holds = measured == threshold; break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeTree::EvaluateAction: invalid cond unit type - %ld",
                 static_cast<long>(units));
      return 0;
  }
  if (!holds) return 1;
  auto* result = new (std::nothrow) KEL_SizeActionResult;
  // Once added, the list holds the result and it is filled in place; if adding fails, it is still
  // owned here.
  if (!result || !results->AddItem(result)) {
    delete result;
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create size action result object");
    return 0;
  }
  result->SetActionData(action);
  result->SetDirName(path.c_str());
  result->SetProcessStatus(1);
  AddActionCount();
  return 1;
}

int KEL_SizeTree::Show() {
  KEL_SizeTree* node = this;
  // A root that holds just one folder, such as "/", would print a single line, so that folder's
  // contents are shown instead.
  if (m_items.count == 1 && m_items.first->subtree) node = m_items.first->subtree;
  // Sorts the live list, so the new order remains after printing.
  if (!node->SortItemsBySize(0)) return 0;
  for (auto* it = node->m_items.first; it; it = it->next) {
    char size[64] = "";
    char percent[64] = "";
    KEL_FormatSize(it->size, size, sizeof size);
    // An empty folder, or one with only empty files, has a total of 0 and shows 0 percent instead
    // of dividing by it.
    const double share =
        node->m_totalSpace ? static_cast<double>(it->size) * 100.0 / static_cast<double>(node->m_totalSpace) : 0.0;
    KEL_FormatPercent(share, percent, sizeof percent);
    std::printf("%-32s %-8ld %-16s %s\n", it->name,
                static_cast<long>(it->subtree ? it->subtree->m_totalFiles : 1), size, percent);
  }
  return 1;
}

// The root is level 0, the "/" folder below it level 1 and "/home" level 2.
uint32_t KEL_SizeTree::CalcLevel() const {
  uint32_t level = 0;
  for (const KEL_SizeTree* node = m_parent; node; node = node->m_parent) ++level;
  return level;
}

// Counts listed items, folders included, and does not use the stored totals: a root holding "/"
// with two files in it gives 3.
uint64_t KEL_SizeTree::CalcTotalItems() const {
  uint64_t total = m_items.count;
  for (auto* item = m_items.first; item; item = item->next)
    if (item->subtree) total += item->subtree->CalcTotalItems();
  return total;
}

// Goes up to the root, so a folder's count includes the actions that held anywhere below it.
void KEL_SizeTree::AddActionCount() {
  for (KEL_SizeTree* node = this; node; node = node->m_parent) ++node->m_actionCount;
}
