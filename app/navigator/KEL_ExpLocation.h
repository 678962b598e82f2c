#pragma once
// The one location the navigator's central view shows: its path, whether it
// is the computer root (the list of disks, the marker path "\" that is never
// handed to the file system), and its entries as item records cut from a
// pool. Filled on the directory reader's thread by Read, which hands the
// items to the GUI thread in batches; afterwards the GUI thread sorts,
// renames and builds child and parent paths from the same list.
//
// Paths join and split at "/" only; "\" is an ordinary name byte. Item
// names are the entries' raw bytes: child paths are built from them, never
// from display text.
//
// Threads: Reset and Read run on the reader's thread (or on the GUI thread
// while no read runs); everything else runs on the GUI thread while no read
// runs. During a read the GUI thread touches only the items of batches it
// took from the results queue (published through the queue's lock).
//
// Ownership: the pool owns every item and text; a Reset drops them all at
// once. Icons belong to the pixmap factory's caches.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/navigator/KEL_ExpFilter.h"
#include "app/navigator/KEL_ExpQueue.h"
#include "platform/base/KEL_Object.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_Event;
class KEL_IconSource;
class KEL_Pixmap;
class KEL_PixmapFactory;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

inline constexpr const char* KEL_EXP_COMPUTER_ROOT = "\\";
inline constexpr int KEL_EXP_ITEM_DIRECTORY = 1000;
inline constexpr int KEL_EXP_ITEM_FILE = 1001;
inline constexpr size_t KEL_EXP_PATH_SIZE = 4096;
// Internal stop codes of a listing: stopped (cancel, no room for a record)
// and no room for an item's texts.
inline constexpr uint32_t KEL_EXP_STOPPED = 116;
inline constexpr uint32_t KEL_EXP_NO_ROOM = 100;

// One entry of the listing (zero-filled when taken from the pool).
struct tagKEL_EXP_ITEM {
  tagKEL_EXP_ITEM* next;     // none on the last item
  const char* name;          // raw bytes of the entry's name
  const char* attributes;    // letters, only with the attributes column
  const char* createdText;   // date texts, each only with its column
  const char* modifiedText;
  const char* accessedText;
  int64_t createdKey;        // seconds since the epoch, each only with its column
  int64_t modifiedKey;
  int64_t accessedKey;
  int type;                  // KEL_EXP_ITEM_DIRECTORY or KEL_EXP_ITEM_FILE
  int isLink;                // a symbolic link
  uint64_t size;
  uint32_t batchCount;       // on a batch's first item: items in the batch; else 0
  int isSpecial;             // a FIFO, socket or device (size 0, never opened)
  int nameOnly;              // in a folder not entered: no size or times known
  KEL_Pixmap* icon;          // files only; the factory's
};

using KEL_ExpResultQueue = KEL_ExpQueue<tagKEL_EXP_ITEM*>;
using KEL_ExpTokenQueue = KEL_ExpQueue<uint32_t>;

// The path of `name` in the folder `folder`, normalised; empty when it does
// not fit in KEL_EXP_PATH_SIZE.
std::string KEL_ExpChildPath(const char* folder, const std::string& name, int directory);

class KEL_ExpLocation : public KEL_Object {
 public:
  static constexpr uint32_t kBatchSize = 10;
  static constexpr double kBatchMs = 100.0;
  static constexpr uint32_t kTokenWaitMs = 10;

  // `iconSource`: where file icons come from (none: the desktop's theme,
  // which is safe only where icons may be made off the GUI thread).
  KEL_ExpLocation(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser, int statistics,
                  std::shared_ptr<KEL_IconSource> iconSource = {});
  ~KEL_ExpLocation() override;
  KEL_ExpLocation(const KEL_ExpLocation&) = delete;
  KEL_ExpLocation& operator=(const KEL_ExpLocation&) = delete;

  // Drops the previous listing and prepares a new one. 1 when the pool is
  // ready again.
  int Reset();
  // Lists the path (after Reset and SetPath). Always 1; the state is 1 at
  // the end, also after an error (reported) or a cancel (not reported).
  int Read(KEL_ExpTokenQueue* tokens, KEL_ExpResultQueue* results, KEL_Event* cancel,
           int viewMode);
  // One entry of the listing: 1 go on, 0 stop with *error.
  int ParseCallback(const tagKEL_LIST_ENTRY* entry, uint32_t* error);

  // Reorders the items by a column (1 name; from 2 on the enabled detailed
  // columns in order; others keep the order). 0 only when no work array
  // could be had (list untouched).
  int SortItems(int column, int descending);
  // "File" for no extension, a configured type's display name, or
  // "<EXT> File". Always 1.
  int GetFileTypeText(const char* extension, char* out, size_t outSize) const;
  // The path of the child folder `name` (byte for byte an item's name).
  int BuildAbsLocation(const char* name, char* out, size_t outSize) const;
  // The parent location: none at the computer root, the computer root for
  // "/", else the path up to its last "/".
  int GetParentLocation(char* out, size_t outSize) const;
  // Gives the item a new name after the rename on disk. 0 for an empty name
  // (reported) or no room.
  int RenameItem(tagKEL_EXP_ITEM* item, const char* newName);

  // Texts and keys (exposed for tests and the views).
  // Letters of the attribute word into `out` (at least 11 bytes).
  static void MakeAttributeText(uint32_t attributes, char* out);
  // A time (seconds since the epoch) as local time in the one date and
  // time form of the views (KEL_DateTimeText). 0 when it does not fit.
  static int MakeDateText(int64_t epochSeconds, char* out, size_t outSize);
  static int64_t MakeDateKey(int64_t epochSeconds) { return epochSeconds; }

  const char* GetPath() const { return m_path; }
  void SetPath(const char* path);
  int IsComputerRoot() const { return m_computerRoot; }
  void SetComputerRoot(int on) { m_computerRoot = on; }
  int GetState() const { return m_state.load(std::memory_order_acquire); }
  void SetState(int state) { m_state.store(state, std::memory_order_release); }
  tagKEL_EXP_ITEM* GetFirstItem() const { return m_first; }
  uint32_t GetItemCount() const { return m_count; }
  uint32_t GetFileCount() const { return m_files; }
  uint32_t GetDirCount() const { return m_dirs; }
  uint64_t GetTotalSize() const { return m_totalSize; }
  uint32_t GetParseFlags() const { return m_parseFlags; }
  int GetSortColumn() const { return m_sortColumn; }
  int GetSortDescending() const { return m_descending; }
  int GetSortFieldType() const { return m_sortFieldType; }
  // Extension filters, largest count first after a read.
  size_t GetFilterCount() const { return m_filters.size(); }
  KEL_ExpFilter* GetFilter(size_t index) const {
    return index < m_filters.size() ? m_filters[index].get() : nullptr;
  }
  KEL_ExpFilter* FindFilter(const char* extension) const;
  KEL_PixmapFactory* GetPixmapFactory() { return m_pixmaps.get(); }
  // How the last read ended: 0 listed in full, 17 cancelled, 24 aborted by
  // an error; with the text that says so. Read them once the state is 1.
  int GetEndState() const { return m_endState; }
  const std::string& GetEndText() const { return m_endText; }

 private:
  char* PoolText(const char* text, size_t length, uint32_t* error);
  void CountExtension(const char* name, uint64_t size);
  void SendBatch();
  double BatchElapsedMs() const;

  std::atomic<int> m_state{10};
  // Written by the read before it publishes state 1.
  int m_endState = 0;
  std::string m_endText;
  char m_path[KEL_EXP_PATH_SIZE] = {};
  int m_computerRoot = 0;
  int m_descending = 0;
  int m_sortColumn = 0;
  int m_sortFieldType = -1;
  KEL_MemPool1 m_pool;
  tagKEL_EXP_ITEM* m_first = nullptr;
  tagKEL_EXP_ITEM* m_last = nullptr;
  uint32_t m_count = 0;
  KEL_ExpTokenQueue* m_tokens = nullptr;
  KEL_ExpResultQueue* m_results = nullptr;
  KEL_Event* m_cancel = nullptr;
  int m_viewMode = 0;
  std::unique_ptr<KEL_PixmapFactory> m_pixmaps;
  std::string m_fullPath;  // the entry being read, for its icon
  tagKEL_EXP_ITEM* m_batch = nullptr;
  uint64_t m_batchStartNs = 0;
  uint32_t m_parseFlags = 16;
  uint32_t m_files = 0;
  uint32_t m_dirs = 0;
  uint64_t m_totalSize = 0;
  std::vector<std::unique_ptr<KEL_ExpFilter>> m_filters;
  std::unordered_map<std::string, KEL_ExpFilter*> m_filterIndex;  // by extension
  int m_statistics;
  KEL_QuorConfigUser* m_configUser;
  int m_wantAttributes = 0;
  int m_wantCreated = 0;
  int m_wantModified = 0;
  int m_wantAccessed = 0;
};
