#pragma once
// The disk-space tree: one node per directory that holds at least one analysed
// file below it, with per-node totals and a list of items (its files and its
// subdirectories, in insertion order until sorted).
//
// The root node has no name and stands for the whole analysis; its first level
// is one node named "/", deeper nodes carry one path component each, so the
// full name of a node is "/", "/home", "/home/ann".
//
// Items and names live in the report's page pool and are never freed one by
// one; nodes are heap objects owned by their parent. A node finds a
// subdirectory item through a name index, so adding below a folder that holds
// many files does not walk its files.
//
// Invariants kept by the engine form of AddFile: every node's total files and
// total space equal the sums over the files below it, a directory item's size
// equals its subtree's total space, and direct files count only file items.
//
// Thread safety: none. During a run one thread adds files; afterwards readers
// work on the finished tree one at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/dir/KEL_FileInfo.h"

class KEL_FileTask;
class KEL_MemPool;
class KEL_StringStor;
class KEL_UserList;
class KEL_SizeTree;
class KEL_SizeAction;
class KEL_SizeActionResult;
class KEL_SizeReport;
template <class T>
class KEL_List;
class KEL_SqlManager;
class KEL_SqlRowWriter;

struct tagKEL_SIZE_LIST_ITEM {
  tagKEL_SIZE_LIST_ITEM* next;
  uint64_t size;           // a file's size; a subdirectory's total space
  KEL_SizeTree* subtree;   // the subdirectory's node; none for a file
  const char* name;        // pool text; a subdirectory's node points to it too
  tagKEL_FILE_DATE times;
  uint32_t attributes;
  uint32_t ownerId;        // id in the report's user list; 0 when unknown
  int filterMark;          // set by the result window's filter
};

struct tagKEL_SIZE_LIST {
  tagKEL_SIZE_LIST_ITEM* first;
  tagKEL_SIZE_LIST_ITEM* last;
  uint32_t count;
};

// No limit for export levels and items per level.
inline constexpr uint32_t KEL_SIZE_NO_LIMIT = 0xFFFFFFFFu;

class KEL_SizeTree : public KEL_Object {
 public:
  KEL_SizeTree();
  ~KEL_SizeTree() override;
  KEL_SizeTree(const KEL_SizeTree&) = delete;
  KEL_SizeTree& operator=(const KEL_SizeTree&) = delete;

  // Zeroes ids and counters, destroys every subtree and empties the list.
  void ClearAll();

  // The folders the last file added went through (the nodes from the one
  // AddFile was called on down to the file's own, and the items between
  // them), so that the next file of the same folder (a walk hands a
  // folder's files on one after another) is added along them without
  // looking each name up again. Kept by the caller, one per run; it serves
  // only while no node of any tree has gone since it was taken.
  struct FolderChain {
    const KEL_SizeTree* top = nullptr;  // none: nothing to follow
    std::string dirPath;
    size_t position = 0;
    uint64_t removals = 0;
    std::vector<std::pair<KEL_SizeTree*, tagKEL_SIZE_LIST_ITEM*>> steps;
    KEL_SizeTree* folder = nullptr;  // the file's own folder
  };

  // Adds one analysed file below this node. `dirPath` is the file's folder,
  // `position` the offset in it where this node's part begins (0 at the
  // root). Folders made on the way take the attributes, dates and owner of
  // the task's directory record; the file's owner (task user name) gets the
  // file counted. With `chain`, a file of the folder of the file before it
  // goes along the chain, and the chain is kept up to date. 0 when the pool
  // is exhausted.
  int AddFile(KEL_MemPool* pool, KEL_UserList* users, const char* dirPath, size_t position,
              KEL_FileTask* task, FolderChain* chain = nullptr);
  // Load form: appends a subdirectory with the given counters.
  int AddTree(KEL_MemPool* pool, const char* name, uint32_t fileCount, uint32_t totalFiles,
              uint64_t totalSpace, uint32_t attributes, uint32_t ownerId,
              const tagKEL_FILE_DATE* times, KEL_SizeTree** node);
  // Load form: appends a file item; no counter changes.
  int AddFile(KEL_MemPool* pool, const char* name, uint64_t size, uint32_t attributes,
              uint32_t ownerId, const tagKEL_FILE_DATE* times);

  // Removes the item of exactly that name from this node; only this node's
  // counters change (the caller fixes the ancestors and the report totals).
  int DeleteItem(const char* name);
  // Removes, in one pass over the list, every item `remove` answers true
  // for (it sees each item once, before the item goes); only this node's
  // counters change, as with DeleteItem. Returns how many went.
  size_t DeleteItems(const std::function<bool(const tagKEL_SIZE_LIST_ITEM&)>& remove);
  int GetItem(const char* name, tagKEL_SIZE_LIST_ITEM** item) const;

  // "/", "/home", "/home/ann"; the root gives "". 0 when the buffer is short.
  int BuildFullName(char* buffer, size_t length, size_t* outLength = nullptr) const;
  int BuildFullNameEx(char* buffer, size_t length, size_t* outLength = nullptr) const;
  int BuildFullLink(char* buffer, size_t length, size_t* outLength = nullptr) const;
  // Tree ids from the top joined with "/" ("0/3/12"); the root gives "".
  int BuildFullId(char* buffer, size_t length, size_t* outLength = nullptr) const;
  std::string FullName() const;
  std::string FullId() const;

  // Depth-first search (this node first) for the node of that full name,
  // compared byte for byte.
  int GetDirectory(const char* path, KEL_SizeTree** node);
  // Direct children only; always 1, `node` unchanged when there is none.
  int GetDirectoryById(uint32_t id, KEL_SizeTree** node);
  // Depth-first search for the node whose full id equals `fullId`.
  int GetDirectoryById(const char* fullId, KEL_SizeTree** node);

  // Largest first; mode 0 by item size, else by filtered size.
  int SortItemsBySize(uint32_t mode);

  // Text form: the node record and, within the limits, its items. Depth 0 is
  // the root; a node deeper than `levels` writes no items; a node with more
  // items than `perLevel` is sorted first and writes the largest.
  int Serialize(KEL_StringStor* store, uint32_t depth, uint32_t levels, uint32_t perLevel,
                const tagKEL_SIZE_LIST_ITEM* item) const;
  // Reads a node record after its "T" line into this node and `item`.
  int Deserialize(KEL_StringStor* store, KEL_MemPool* pool, tagKEL_SIZE_LIST_ITEM* item);

  // SQL form: this node takes the next directory id of `manager`; every
  // node but the one taking id 0 (the root, written first) adds its row to
  // `dirs` under `parentId`. Within the report's export levels and items
  // per level (sorted as in the text form) its files go to `files`, each
  // counting one processed item of `report`, and its subfolders follow.
  int Serialize(KEL_SqlManager* manager, KEL_SizeReport* report, uint32_t depth,
                uint32_t parentId, const tagKEL_SIZE_LIST_ITEM* item, KEL_SqlRowWriter* dirs,
                KEL_SqlRowWriter* files);

  // Tests `action`'s condition on this node (volume figures for the space
  // units); when it holds, appends a pending result naming this folder to
  // `results` and raises the action count of this node and its ancestors.
  // 1 when the test could be made (held or not); 0 with a report for an
  // unreadable volume, an unknown condition type or unit, or no memory.
  int EvaluateAction(const KEL_SizeAction* action, KEL_List<KEL_SizeActionResult*>* results);

  // Prints the node's items, largest first, to the console for diagnosis
  // (a node whose only item is a folder shows that folder).
  int Show();

  uint32_t CalcLevel() const;
  uint64_t CalcTotalItems() const;

  void AddActionCount();
  void AddTotalFiles() { ++m_totalFiles; }
  void AddTotalSpace(uint64_t value) { m_totalSpace += value; }
  void AddFilterFiles(uint32_t value) { m_filterFiles += value; }
  void AddFilterSpace(uint64_t value) { m_filterSpace += value; }

  int IsValid() const { return m_valid; }
  uint32_t GetTreeId() const { return m_treeId; }
  void SetTreeId(uint32_t value) { m_treeId = value; }
  uint32_t GetNextChildId() const { return m_nextChildId; }
  const char* GetName() const { return m_name; }
  void SetName(const char* value) { m_name = value; }
  const tagKEL_SIZE_LIST* GetItemList() const { return &m_items; }
  uint32_t GetFileCount() const { return m_fileCount; }
  void SetFileCount(uint32_t value) { m_fileCount = value; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t value) { m_totalFiles = value; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t value) { m_totalSpace = value; }
  uint32_t GetFilterFiles() const { return m_filterFiles; }
  void SetFilterFiles(uint32_t value) { m_filterFiles = value; }
  uint64_t GetFilterSpace() const { return m_filterSpace; }
  void SetFilterSpace(uint64_t value) { m_filterSpace = value; }
  uint32_t GetActionCount() const { return m_actionCount; }
  void SetActionCount(uint32_t value) { m_actionCount = value; }
  KEL_SizeTree* GetParentTree() const { return m_parent; }
  void SetParentTree(KEL_SizeTree* value) { m_parent = value; }

 protected:
  // Six blank-separated integers from `text` at `*position` into `value`.
  static int GetDateTime(const char* text, size_t* position, tagKEL_DATE_TIME* value);

 private:
  // The node of `dirPath`'s folder below this one, made where missing, every
  // node and folder item on the way counting the file of `size`; the steps
  // go into `chain` when given. Null when the pool or the heap refuses.
  KEL_SizeTree* AddAlongPath(KEL_MemPool* pool, KEL_UserList* users, const char* dirPath,
                             size_t position, KEL_FileTask* task, uint64_t size,
                             FolderChain* chain);
  tagKEL_SIZE_LIST_ITEM* NewItem(KEL_MemPool* pool, const char* name, size_t nameLength);
  void AppendItem(tagKEL_SIZE_LIST_ITEM* item);
  // Takes `item` (after `previous`, none for the first) out of the list and
  // its totals off this node; a folder's subtree is destroyed.
  void Unlink(tagKEL_SIZE_LIST_ITEM* previous, tagKEL_SIZE_LIST_ITEM* item);
  KEL_SizeTree* NewChild();
  int BuildPath(char* buffer, size_t length, size_t* outLength, char separator) const;

  int m_valid = 1;
  tagKEL_SIZE_LIST m_items{};
  uint32_t m_actionCount = 0;
  uint32_t m_fileCount = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_filterFiles = 0;
  uint64_t m_filterSpace = 0;
  const char* m_name = nullptr;
  uint32_t m_treeId = 0;
  uint32_t m_nextChildId = 0;
  KEL_SizeTree* m_parent = nullptr;
  // Subdirectory items by name (keys point to the items' pool names).
  std::unordered_map<std::string_view, tagKEL_SIZE_LIST_ITEM*> m_dirIndex;
};
