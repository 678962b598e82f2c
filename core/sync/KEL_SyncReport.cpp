/*
 * Collects the actions a synchronisation has decided on, with folder paths, counters and root
 * identities, and stores them in a sealed file that can be loaded again. Actions live in a memory
 * pool and form a linked list; they name folders by ids of the path table. m_pathMutex guards that
 * table and m_folderMutex the folder identities and timed folders, while the counters are atomics.
 * Save and Load must keep the same section order: state, results, paths, actions, folder
 * identities, timed folders. After a load, BelongsTo compares the root names and HasRoots compares
 * real paths with device and inode.
 */
#include "core/sync/KEL_SyncReport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/report/KEL_SealedStateFile.h"
#include "core/report/KEL_StateLine.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/report/KEL_StateSeal.h"
#include "core/sync/KEL_SyncRoots.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/path/KEL_Path.h"
#include "platform/text/KEL_Text.h"

KEL_SyncReport::KEL_SyncReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : m_config(config), m_user(user) {
  // A constructor has no result to return, so a failed pool is recorded in m_valid.
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_SyncReport::~KEL_SyncReport() { ClearAll(); }

// Empties the list, results, paths and folder records. The counters are left alone;
// ResetAllCounters clears those.
int KEL_SyncReport::ClearAll() {
  m_results.Clear();
  // The list is emptied before the pool is reset, because its actions and their pooled names lie
  // in that pool. Pointers to actions taken earlier must not be used after this call.
  m_list.first.store(nullptr, std::memory_order_release);
  m_list.last.store(nullptr, std::memory_order_release);
  m_list.count.store(0, std::memory_order_release);
  m_pool.Reset();
  m_hasRoots = 0;
  {
    // This lock ends with its block, so the folder and path mutexes are not held together here.
    std::lock_guard<std::mutex> folders(m_folderMutex);
    m_folderIds.clear();
    m_timedFolders.clear();
  }
  std::unique_lock<std::shared_mutex> lock(m_pathMutex);
  m_paths.ClearAll();
  return 1;
}

int KEL_SyncReport::ResetAllCounters() {
  // Two loops are needed because the file and folder counts are 32-bit atomics and the space
  // totals 64-bit ones. The process status is not reset.
  for (auto* counter : {&m_totalFiles, &m_syncFiles, &m_syncDirs, &m_syncItems, &m_selectedFiles,
                        &m_selectedDirs})
    counter->store(0, std::memory_order_relaxed);
  for (auto* counter : {&m_totalSpace, &m_syncSpace, &m_selectedSpace})
    counter->store(0, std::memory_order_relaxed);
  return 1;
}

// Clears the totals and the file and space figures to synchronise. Item, folder and selection
// counters keep their values.
int KEL_SyncReport::ResetPreviewCounters() {
  m_totalFiles.store(0, std::memory_order_relaxed);
  m_totalSpace.store(0, std::memory_order_relaxed);
  m_syncFiles.store(0, std::memory_order_relaxed);
  m_syncSpace.store(0, std::memory_order_relaxed);
  return 1;
}

int KEL_SyncReport::UpdateResults(uint32_t processStatus, double filesPerSecond,
                                  uint64_t processTimeMs) {
  // The summary takes the counters as they stand now, so call this when the counting is finished:
  // later changes do not reach m_results, which Save writes out.
  SetProcessStatus(processStatus);
  KEL_ReportSummary()
      .AddDateTimeNow()
      .AddTotals(GetTotalFiles(), GetTotalSpace())
      .AddCount("Sync Files", GetSyncFiles())
      .AddSpace("Sync Space", GetSyncSpace())
      .AddRun(filesPerSecond, processTimeMs)
      .StoreIn(&m_results);
  return 1;
}

const char* KEL_SyncReport::GetActionDescription(const tagKEL_SYNC_ACTION* action) {
  static const char* const kDescriptions[] = {
      "Cancel Action",                "Update Destination File", "Update Source File",
      "Create Source Directory",      "Create Destination Directory",
      "Delete Source File",           "Delete Destination File", "Invalid Action Type",
      "Delete Destination Directory",
  };
  // The type is the index into the table, so the order of the texts is fixed: 5 is "Delete Source
  // File" and 8 is "Delete Destination Directory". A new type needs both a text and a higher bound
  // here.
  if (!action || action->type > 8) return "Invalid Action Type";
  return kDescriptions[action->type];
}

tagKEL_SYNC_ACTION* KEL_SyncReport::NewAction() {
  // The pool owns the memory, so an action must not be deleted on its own; it lasts until the pool
  // is reset.
  void* memory = m_pool.AllocBuffer(sizeof(tagKEL_SYNC_ACTION));
  if (!memory) return nullptr;
  auto* action = new (memory) tagKEL_SYNC_ACTION{};
  // Minus one stands for no folder. Zero would not do, as KnowsId accepts it whenever the table
  // has a path with id 0.
  action->sourceId = -1;
  action->destId = -1;
  return action;
}

int KEL_SyncReport::SetActionName(tagKEL_SYNC_ACTION* action, const char* name, size_t length) {
  if (!action) return 0;
  if (!name) {
    // Clearing the name leaves nameBuffer in place, so a later name can still use it.
    action->name = nullptr;
    return 1;
  }
  char* copy = action->nameBuffer;
  // The terminating zero needs a byte too: a buffer of 16 takes a name of 15 in place, and one of
  // 16 goes to the pool.
  if (!copy || length >= action->nameBufferSize) {
    // The pool takes a 32-bit size. A length of 4294967295 plus one would wrap to 0 in the cast
    // and the copy would overrun.
    if (length >= UINT32_MAX) return 0;
    copy = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(length + 1)));
    if (!copy) return 0;
  }
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  action->name = copy;
  return 1;
}

// Appends at the tail. The tail is read and replaced in separate steps, so one thread at a time
// may add. Fill the action first, as a reader may see it as soon as it is linked.
void KEL_SyncReport::AddAction(tagKEL_SYNC_ACTION* action) {
  if (!action) return;
  // The end mark is set before the action is published. The release stores below then let a reader
  // that loads the link with acquire see the finished action.
  action->next.store(nullptr, std::memory_order_relaxed);
  tagKEL_SYNC_ACTION* last = m_list.last.load(std::memory_order_relaxed);
  if (last)
    last->next.store(action, std::memory_order_release);
  else
    m_list.first.store(action, std::memory_order_release);
  m_list.last.store(action, std::memory_order_release);
  // The count rises last, so it does not run ahead of the links.
  m_list.count.fetch_add(1, std::memory_order_release);
}

uint32_t KEL_SyncReport::GetPathId(const char* path) {
  std::unique_lock<std::shared_mutex> lock(m_pathMutex);
  return m_paths.GetPathId(path);
}

int KEL_SyncReport::GetPath(uint32_t id, std::string* path) const {
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  const char* found = m_paths.GetPath(id);
  if (!found) return 0;
  // The text is copied while the lock is held, since the pointer belongs to the table. A null
  // output merely asks whether the id exists.
  if (path) *path = found;
  return 1;
}

int KEL_SyncReport::BuildFullName(uint32_t id, const char* name, char* buffer,
                                  size_t length) const {
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  return m_paths.BuildFullName(id, name, buffer, length);
}

// --- state file --------------------------------------------------------------

int KEL_SyncReport::WriteState(KEL_StringStor* store) const {
  KEL_ConfigObj state("SyncState");
  // The four fields set to 1 at the end tell ReadState which extra numbers and sections this file
  // has. A change to the line layout needs a marker of its own.
  const int ok = state.AddField("FileType", KEL_SYNC_REPORT_TYPE) &&
                 state.AddField("TotalFiles", GetTotalFiles()) &&
                 state.AddField("TotalSpace", GetTotalSpace()) &&
                 state.AddField("SyncItems", GetSyncItems()) &&
                 state.AddField("SyncDirs", GetSyncDirs()) &&
                 state.AddField("SyncFiles", GetSyncFiles()) &&
                 state.AddField("SyncSpace", GetSyncSpace()) &&
                 state.AddField("SelectedFiles", GetSelectedFiles()) &&
                 state.AddField("SelectedDirs", GetSelectedDirs()) &&
                 state.AddField("SelectedSpace", GetSelectedSpace()) &&
                 state.AddField("ProcessStatus", GetProcessStatus()) &&
                 // Each action line ends with its target's link count and
                 // the identity of the file a copy reads.
                 state.AddField("TargetLinks", 1u) && state.AddField("OriginIds", 1u) &&
                 state.AddField("FolderIds", 1u) && state.AddField("TimedFolders", 1u);
  int rootsOk = 1;
  // Without roots these fields are left out, and ReadState takes their absence as no roots known.
  // The names are formed from both parts, such as "SourceRoot" and "DestInode".
  if (m_hasRoots) {
    static const char* const kSide[2] = {"Source", "Dest"};
    for (int side = 0; side < 2 && rootsOk; ++side) {
      const std::string k = kSide[side];
      rootsOk = state.AddField((k + "Root").c_str(), m_root[side].named) &&
                state.AddField((k + "Real").c_str(), m_root[side].real) &&
                state.AddField((k + "Device").c_str(), m_root[side].device) &&
                state.AddField((k + "Inode").c_str(), m_root[side].inode);
    }
  }
  return ok && rootsOk && state.Serialize(store) ? 1 : 0;
}

int KEL_SyncReport::Save(const char* path) {
  if (!path || !*path) return 0;
  // The lines go to a temporary file that replaces the target only once
  // every line is written.
  KEL_SealedStateFile file;
  // Mode 0600 lets just the owner read the file, which lists folder and file names.
  if (!file.Open(path, 0600)) return 0;
  KEL_StringStor& store = *file.Store();
  int ok = WriteState(&store) && m_results.Serialize(&store);
  {
    std::shared_lock<std::shared_mutex> lock(m_pathMutex);
    ok = ok && m_paths.Serialize(&store);
  }
  // The count comes before the lines because ReadActions takes exactly that many and then expects
  // the next section.
  ok = ok && store.WriteString("%" PRIu32, GetActionCount());
  for (const tagKEL_SYNC_ACTION* action = GetFirstAction(); ok && action;
       action = GetNextAction(action)) {
    // A line has 22 numbers and then the name: eleven read as signed fields, five unsigned ones up
    // to the link count, and six for the origin. The order here and in ReadActions must change
    // together.
    ok = store.WriteNamedString(action->name ? action->name : "",
                                "%" PRIu32 " %" PRIu32 " %" PRId32 " %" PRId32 " %d %d %d %" PRId64
                                " %" PRId64 " %" PRId64 " %" PRId64 " %" PRIu64 " %" PRIu64
                                " %" PRIu64 " %" PRIu64 " %" PRIu32 " %d %" PRIu64 " %" PRIu64
                                " %" PRIu64 " %" PRId64 " %" PRId64,
                                action->type, action->selected, action->sourceId, action->destId,
                                action->gz, action->link, action->targetState,
                                action->target.mtimeSec, action->target.mtimeNsec,
                                action->target.ctimeSec, action->target.ctimeNsec,
                                action->target.device, action->target.inode, action->target.size,
                                action->size, action->target.links, action->originState,
                                action->origin.device, action->origin.inode, action->origin.size,
                                action->origin.mtimeSec, action->origin.mtimeNsec);
  }
  {
    std::lock_guard<std::mutex> lock(m_folderMutex);
    ok = ok && store.WriteString("%zu", m_folderIds.size());
    // A line holds id, device and inode: "3 2049 131" says that folder 3 was inode 131 on device
    // 2049.
    for (auto it = m_folderIds.begin(); ok && it != m_folderIds.end(); ++it)
      ok = store.WriteString("%" PRIu32 " %" PRIu64 " %" PRIu64, it->first, it->second.first,
                             it->second.second);
    ok = ok && store.WriteString("%zu", m_timedFolders.size());
    for (size_t i = 0; ok && i < m_timedFolders.size(); ++i)
      ok = store.WriteString("%" PRIu32, m_timedFolders[i]);
  }
  // The seal records the action count, which Load compares with the actions it has read. Commit is
  // reached only after a successful seal, so a failed save does not replace the target.
  if (!file.Seal(ok, GetActionCount()) || !file.Commit()) return 0;
  return 1;
}

int KEL_SyncReport::ReadState(const KEL_ConfigObj* state) {
  if (!KEL_CheckStateType(state, KEL_SYNC_REPORT_TYPE)) return 0;
  // Both helpers store a value only when the field is present; a counter missing from the file
  // keeps what it held before the load.
  auto read32 = [&](const char* name, std::atomic<uint32_t>* counter) {
    uint32_t value = 0;
    if (state->GetField(name, &value)) counter->store(value, std::memory_order_relaxed);
  };
  auto read64 = [&](const char* name, std::atomic<uint64_t>* counter) {
    uint64_t value = 0;
    if (state->GetField(name, &value)) counter->store(value, std::memory_order_relaxed);
  };
  read32("TotalFiles", &m_totalFiles);
  read64("TotalSpace", &m_totalSpace);
  read32("SyncItems", &m_syncItems);
  read32("SyncDirs", &m_syncDirs);
  read32("SyncFiles", &m_syncFiles);
  read64("SyncSpace", &m_syncSpace);
  read32("SelectedFiles", &m_selectedFiles);
  read32("SelectedDirs", &m_selectedDirs);
  read64("SelectedSpace", &m_selectedSpace);
  read32("ProcessStatus", &m_processStatus);
  // Files saved before the link count was kept have no such field.
  uint32_t links = 0;
  m_targetLinks = state->GetField("TargetLinks", &links) && links == 1 ? 1 : 0;
  uint32_t origins = 0;
  // Each marker counts only when the one before it does, because the added parts follow one
  // another in the file. With OriginIds at 1 but no TargetLinks, m_originIds stays 0.
  m_originIds = m_targetLinks && state->GetField("OriginIds", &origins) && origins == 1 ? 1 : 0;
  uint32_t folders = 0;
  m_folderIdsKept = m_originIds && state->GetField("FolderIds", &folders) && folders == 1 ? 1 : 0;
  uint32_t timed = 0;
  m_timedKept = m_folderIdsKept && state->GetField("TimedFolders", &timed) && timed == 1 ? 1 : 0;
  static const char* const kSide[2] = {"Source", "Dest"};
  // Starts at 1, and any one of the eight root fields missing clears it. That is no error:
  // BelongsTo then judges by the stored folder paths instead.
  m_hasRoots = 1;
  for (int side = 0; side < 2; ++side) {
    const std::string k = kSide[side];
    Root& root = m_root[side];
    if (!state->GetField((k + "Root").c_str(), &root.named) ||
        !state->GetField((k + "Real").c_str(), &root.real) ||
        !state->GetField((k + "Device").c_str(), &root.device) ||
        !state->GetField((k + "Inode").c_str(), &root.inode))
      m_hasRoots = 0;
  }
  return 1;
}

// Refuses a table in which two entries share an id, as an action could then mean either folder. It
// takes no lock itself; Load already holds m_pathMutex, which must not be locked twice by one
// thread.
int KEL_SyncReport::CheckPathIds() const {
  std::unordered_set<uint32_t> seen;
  return m_paths.ForEach([&](uint32_t id, const char*) { return seen.insert(id).second ? 1 : 0; });
}

int KEL_SyncReport::KnowsId(int32_t id) const {
  // The sign is tested before the cast, which would turn -1 into 4294967295. The table is read
  // here without a lock, so no other thread may add paths during a load.
  return id >= 0 && m_paths.GetPath(static_cast<uint32_t>(id)) != nullptr;
}

// Rebuilds the list from the saved lines. A malformed line ends the read with 0, and the actions
// added before it stay in the list.
int KEL_SyncReport::ReadActions(KEL_StringStor* store) {
  std::string line;
  size_t pos = 0;
  uint64_t count = 0;
  // Anything after the number on the count line refuses the file. The upper limit matches the
  // 32-bit action count.
  if (!store->GetNextString(&line) || !KEL_ParseStateUnsigned(line, &pos, &count) ||
      pos != line.size() || count > UINT32_MAX)
    return 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    pos = 0;
    int64_t fields[11];
    // Target device, inode and size, then the size and, where kept, the
    // target's link count (a hard-linked target that loses another name in
    // the run is still the decided file).
    uint64_t numbers[5] = {};
    // Files without link counts have four numbers here; numbers[4] then stays 0 and so do the
    // target's links.
    const int numberCount = m_targetLinks ? 5 : 4;
    if (!KEL_ParseStateFields(line, &pos, fields, 11)) return 0;
    for (int k = 0; k < numberCount; ++k) {
      // The space is tested between numbers, not before the first, so KEL_ParseStateFields has to
      // leave pos at the start of that number. The length is compared first, so pos never indexes
      // past the line.
      if ((k > 0 && (pos >= line.size() || line[pos++] != ' ')) ||
          !KEL_ParseStateUnsigned(line, &pos, &numbers[k]))
        return 0;
    }
    const uint64_t size = numbers[3];
    if (numbers[4] > UINT32_MAX) return 0;
    // The file a copy reads: known or not, device, inode, size, times.
    uint64_t origin[4] = {};
    int64_t originTime[2] = {};
    if (m_originIds) {
      for (int k = 0; k < 6; ++k) {
        if (pos >= line.size() || line[pos++] != ' ') return 0;
        // The first four values are unsigned and the last two are times, stored from index 0: k =
        // 5 fills originTime[1].
        if (k < 4 ? !KEL_ParseStateUnsigned(line, &pos, &origin[k])
                  : !KEL_ParseStateNumber(line, &pos, true, &originTime[k - 4]))
          return 0;
      }
      // The first origin number is a yes or no flag, so anything above 1 is refused.
      if (origin[0] > 1) return 0;
    }
    std::string name;
    if (!KEL_StringStor::ReadName(line.data(), line.size(), pos, &name)) return 0;
    // The ranges are tested while the values are still 64 bits wide. Without this a type of
    // 4294967297 would be cut to 1 and turn into "Update Destination File".
    if (fields[0] < 0 || fields[0] > UINT32_MAX || fields[1] < 0 || fields[1] > UINT32_MAX ||
        fields[2] < INT32_MIN || fields[2] > INT32_MAX || fields[3] < INT32_MIN ||
        fields[3] > INT32_MAX || fields[4] < INT32_MIN || fields[4] > INT32_MAX ||
        fields[5] < INT32_MIN || fields[5] > INT32_MAX || fields[6] < 0 || fields[6] > 1)
      return 0;
    const auto type = static_cast<uint32_t>(fields[0]);
    const auto sourceId = static_cast<int32_t>(fields[2]);
    const auto destId = static_cast<int32_t>(fields[3]);
    // Every folder an action acts on must be one the table knows.
    const bool usesSource = (type >= 1 && type <= 5);
    const bool usesDest = (type >= 1 && type <= 4) || type == 6 || type == 8;
    if ((usesSource && !KnowsId(sourceId)) || (usesDest && !KnowsId(destId))) return 0;
    tagKEL_SYNC_ACTION* action = NewAction();
    if (!action) return 0;
    action->type = type;
    action->selected = static_cast<uint32_t>(fields[1]);
    action->sourceId = sourceId;
    action->destId = destId;
    action->gz = static_cast<int>(fields[4]);
    action->link = static_cast<int>(fields[5]);
    action->targetState = static_cast<int>(fields[6]);
    action->target.mtimeSec = fields[7];
    action->target.mtimeNsec = fields[8];
    action->target.ctimeSec = fields[9];
    action->target.ctimeNsec = fields[10];
    action->target.device = numbers[0];
    action->target.inode = numbers[1];
    action->target.size = numbers[2];
    action->target.links = static_cast<uint32_t>(numbers[4]);
    action->size = size;
    action->originState = static_cast<int>(origin[0]);
    action->origin.device = origin[1];
    action->origin.inode = origin[2];
    action->origin.size = origin[3];
    action->origin.mtimeSec = originTime[0];
    action->origin.mtimeNsec = originTime[1];
    // An empty name leaves the pointer null. Save writes a null name as "", so actions without a
    // name survive the round trip.
    if (!name.empty() && !SetActionName(action, name.c_str(), name.size())) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_SyncReport::ReadActions: Cannot alloc %ld bytes of memory",
                 static_cast<long>(name.size() + 1));
      return 0;
    }
    // Linked last, so a line that fails part way never puts a half-filled action in the list.
    AddAction(action);
  }
  return 1;
}

namespace {

// A line holding the number of lines that follow, then those lines of
// `width` numbers each, handed to `take` (0 from it refuses the file).
template <class Take>
int ReadNumberLines(KEL_StringStor* store, int width, Take take) {
  std::string line;
  size_t pos = 0;
  uint64_t count = 0;
  if (!store->GetNextString(&line) || !KEL_ParseStateUnsigned(line, &pos, &count) ||
      pos != line.size())
    return 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Three slots set the largest width a caller may pass.
    uint64_t numbers[3] = {};
    pos = 0;
    if (!store->GetNextString(&line)) return 0;
    for (int k = 0; k < width; ++k) {
      if ((k > 0 && (pos >= line.size() || line[pos++] != ' ')) ||
          !KEL_ParseStateUnsigned(line, &pos, &numbers[k]))
        return 0;
    }
    // Text left after the last number refuses the line, as does a 0 from the callback. Entries
    // accepted before that stay recorded.
    if (pos != line.size() || !take(numbers)) return 0;
  }
  return 1;
}

}  // namespace

int KEL_SyncReport::ReadFolderIds(KEL_StringStor* store) {
  // An identity of a folder the table does not know is a damaged file.
  return ReadNumberLines(store, 3, [&](const uint64_t* numbers) {
    // The bound comes before the cast: 4294967296 would otherwise become 0 and could pass as a
    // known folder.
    if (numbers[0] > INT32_MAX || !KnowsId(static_cast<int32_t>(numbers[0]))) return 0;
    // This takes m_folderMutex itself, so the mutex must not be held around the read.
    NoteFolderIdentity(static_cast<uint32_t>(numbers[0]), numbers[1], numbers[2]);
    return 1;
  });
}

int KEL_SyncReport::ReadTimedFolders(KEL_StringStor* store) {
  // So is a folder to be given times that the table does not know.
  return ReadNumberLines(store, 1, [&](const uint64_t* numbers) {
    if (numbers[0] > INT32_MAX || !KnowsId(static_cast<int32_t>(numbers[0]))) return 0;
    NoteTimedFolder(static_cast<uint32_t>(numbers[0]));
    return 1;
  });
}

void KEL_SyncReport::NoteTimedFolder(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_folderMutex);
  // Ids are kept in the order they arrive, and one noted twice appears twice.
  m_timedFolders.push_back(id);
}

std::vector<uint32_t> KEL_SyncReport::GetTimedFolders() const {
  std::lock_guard<std::mutex> lock(m_folderMutex);
  // Returns a copy, so the caller can go through the ids without holding the lock and without
  // seeing later additions.
  return m_timedFolders;
}

void KEL_SyncReport::NoteFolderIdentity(uint32_t id, uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(m_folderMutex);
  // The first identity noted for an id stays. After inode 131 for folder 7, a later call with
  // inode 500 changes nothing.
  m_folderIds.try_emplace(id, device, inode);
}

int KEL_SyncReport::GetFolderIdentity(uint32_t id, uint64_t* device, uint64_t* inode) const {
  std::lock_guard<std::mutex> lock(m_folderMutex);
  const auto it = m_folderIds.find(id);
  // An unknown id gives 0 and leaves both outputs untouched. They must not be null, as a found
  // identity is written without a test.
  if (it == m_folderIds.end()) return 0;
  *device = it->second.first;
  *inode = it->second.second;
  return 1;
}

int KEL_SyncReport::Load(const char* path) {
  // The old contents go first, even when the path is null or the load then fails. After a result
  // of 0 the report may be partly filled and should not be used.
  ClearAll();
  if (!path) return 0;
  KEL_StringStor store;
  int ok = store.Open(path);
  // A file cut short or changed is never read: a shortened name in it would
  // be deleted or overwritten in place of the file the scan found.
  uint64_t records = 0;
  // The seal is checked before any line is parsed. A file that could not be opened skips this and
  // gets the general error report below.
  if (ok && !KEL_CheckStateSeal(path, &records)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "State File Damaged - %s", path);
    return 0;
  }
  if (ok) {
    KEL_ConfigObj state("SyncState");
    // ReadState has to come before the actions: it sets the flags that tell ReadActions how many
    // numbers a line has and whether the two folder sections follow.
    ok = state.Deserialize(&store) && ReadState(&state) && m_results.Deserialize(&store);
  }
  if (ok) {
    std::unique_lock<std::shared_mutex> lock(m_pathMutex);
    // The paths must be in place before the actions and folder sections, whose ids are looked up
    // in them.
    ok = m_paths.Deserialize(&store) && CheckPathIds();
  }
  // The actions read must equal the number in the seal. A folder section is read only when its
  // marker was set, and in the order Save wrote them.
  ok = ok && ReadActions(&store) && GetActionCount() == records &&
       (!m_folderIdsKept || ReadFolderIds(&store)) && (!m_timedKept || ReadTimedFolders(&store));
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  return store.Close();
}

// --- roots -------------------------------------------------------------------

void KEL_SyncReport::SetRoots(const KEL_SyncRoots& roots) {
  // Index 0 is the source and index 1 the destination, as in the kSide tables and in m_root.
  const std::string* named[2] = {&roots.NamedSource(), &roots.NamedDest()};
  const std::string* real[2] = {&roots.Source(), &roots.Dest()};
  const KEL_FileIdentity* id[2] = {&roots.SourceId(), &roots.DestId()};
  for (int side = 0; side < 2; ++side) {
    m_root[side].named = *named[side];
    m_root[side].real = *real[side];
    m_root[side].device = id[side]->device;
    m_root[side].inode = id[side]->inode;
  }
  m_hasRoots = 1;
}

int KEL_SyncReport::BelongsTo(const char* source, const char* dest) const {
  int ok = 0;
  // Both names get the same normalising and trimming, so spelling differences these remove do not
  // make a report look foreign.
  const std::string given[2] = {
      KEL_SyncRoots::Trim(KEL_NormalizePathString(source ? source : "", 1, &ok)),
      KEL_SyncRoots::Trim(KEL_NormalizePathString(dest ? dest : "", 1))};
  if (given[0].empty() || given[1].empty()) return 0;
  // The names are compared as given, without following links. Whether the folders behind them are
  // still the same is left to HasRoots.
  if (m_hasRoots) return given[0] == m_root[0].named && given[1] == m_root[1].named ? 1 : 0;
  // An earlier version's file names the folders by the operation's roots.
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  // With roots /a and /b, a stored /a/sub is accepted and /c makes the callback give 0: a single
  // folder outside both is enough to reject the report.
  return m_paths.ForEach([&](uint32_t, const char* path) {
    const std::string folder = KEL_SyncRoots::Trim(path ? path : "");
    return KEL_SyncRoots::IsWithin(folder, given[0]) || KEL_SyncRoots::IsWithin(folder, given[1])
               ? 1
               : 0;
  });
}

int KEL_SyncReport::DestPending() const {
  // No folder has inode 0.
  return m_hasRoots && m_root[1].device == 0 && m_root[1].inode == 0 ? 1 : 0;
}

int KEL_SyncReport::HasRoots(const KEL_SyncRoots& roots) const {
  if (!m_hasRoots) return 1;  // the folders were checked against the roots' names
  // A destination the preview found missing is whatever folder now stands
  // at the recorded real path (made by this run or by someone else since):
  // its real path being that one, no link leads elsewhere.
  const int destSame = DestPending() || (m_root[1].device == roots.DestId().device &&
                                         m_root[1].inode == roots.DestId().inode);
  // Path and identity must both match. A source folder deleted and made again at the same path
  // normally has another inode, so the old list is not applied to it.
  return m_root[0].real == roots.Source() && m_root[1].real == roots.Dest() &&
                 m_root[0].device == roots.SourceId().device &&
                 m_root[0].inode == roots.SourceId().inode && destSame
             ? 1
             : 0;
}
