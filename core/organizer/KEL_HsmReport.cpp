/*
 * Holds the file actions a scan proposes, with their counters, folder table, input roots and
 * destination folders, and moves them to and from a sealed state file. Records and their names
 * come from one pool, so none is freed alone and ClearAll drops them together. AddAction and
 * ReadActions fill a record first and Link it last, which lets a reader follow the list without a
 * lock. m_pathMutex guards the folder table, roots and destination folders; the list itself needs
 * one writer at a time. Save writes header, results, folders and records in the order Load reads
 * them.
 */
#include "core/organizer/KEL_HsmReport.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/report/KEL_StateLine.h"
#include "core/report/KEL_StateSeal.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

KEL_HsmReport::KEL_HsmReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : m_config(config), m_user(user) {
  // A constructor cannot return a failure, so a pool that does not start shows as m_valid 0.
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_HsmReport::~KEL_HsmReport() { ClearAll(); }

// Record and name pointers taken earlier must not be used after this call. The counters keep their
// values, so totals can still be read once a state is saved and dropped; ResetAllCounters clears
// them.
int KEL_HsmReport::ClearAll() {
  m_results.Clear();
  // The list is emptied before the pool is reset, so that a walk started from here on finds no
  // record instead of one whose memory is gone.
  m_list.first.store(nullptr, std::memory_order_release);
  m_list.last.store(nullptr, std::memory_order_release);
  m_list.count.store(0, std::memory_order_release);
  const int ok = m_pool.Reset();
  std::unique_lock<std::shared_mutex> lock(m_pathMutex);
  m_paths.ClearAll();
  m_roots.clear();
  m_rootNames.clear();
  m_destFolders.clear();
  m_destKeys.clear();
  return ok ? 1 : 0;
}

void KEL_HsmReport::NoteRoot(const std::string& root, const tagKEL_INPUT_ID& id) {
  std::unique_lock<std::shared_mutex> lock(m_pathMutex);
  // The first identity noted for a root stays: a folder put under the same name later does not
  // replace it. The set finds duplicates, the vector keeps the order of noting.
  if (m_rootNames.insert(root).second) m_roots.emplace_back(root, id);
}

std::vector<std::pair<std::string, tagKEL_INPUT_ID>> KEL_HsmReport::GetRoots() const {
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  // A copy, so the caller can go through it without holding the lock.
  return m_roots;
}

void KEL_HsmReport::NoteDestFolders(const KEL_FileTask* task,
                                    const KEL_HsmOperation* operation) {
  // Files come folder by folder: the levels are read once per source
  // folder and operation, not per file.
  std::string key = std::to_string(operation->GetId());
  // A path cannot contain a zero byte, so it keeps the parts apart. Without it root "/a" with
  // folder "/b/c" and root "/a/b" with folder "/c" would give one key, and the second would be
  // skipped.
  key.push_back('\0');
  key += task->GetScanRoot();
  key.push_back('\0');
  key += task->GetDirName();
  key.push_back(task->IsDirectScan() ? '1' : '0');
  // The key stays even when no destination folder comes out below, so that case is not worked out
  // again. m_destKeys is used here without m_pathMutex; the scan calls this method under its own
  // m_statsMutex.
  if (!m_destKeys.insert(std::move(key)).second) return;
  const std::string folder = KEL_HsmDestFolderOf(operation, task);
  if (folder.empty()) return;
  // The levels are gathered in a local map, so m_pathMutex is held for the merge alone. The merge
  // leaves folders already present as they are: the identity noted first wins.
  KEL_HsmSeenDests seen;
  KEL_HsmNoteDestLevels(operation->GetAction()->GetNormalizedValue(), folder, &seen);
  std::unique_lock<std::shared_mutex> lock(m_pathMutex);
  m_destFolders.insert(seen.begin(), seen.end());
}

KEL_HsmSeenDests KEL_HsmReport::GetDestFolders() const {
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  return m_destFolders;
}

int KEL_HsmReport::ResetAllCounters() {
  // Two loops because the counters differ in width and one braced list takes a single type.
  // Relaxed order is enough, as no counter announces other data to a reader.
  for (auto* counter : {&m_totalFiles, &m_processFiles, &m_selectedFiles})
    counter->store(0, std::memory_order_relaxed);
  for (auto* counter : {&m_totalSpace, &m_processSpace, &m_selectedSpace, &m_processTime})
    counter->store(0, std::memory_order_relaxed);
  m_filesPerSec.store(0, std::memory_order_relaxed);
  m_mbPerSec.store(0, std::memory_order_relaxed);
  return 1;
}

tagKEL_HSM_PREVIEW_LIST* KEL_HsmReport::NewRecord() {
  void* memory = m_pool.AllocBuffer(sizeof(tagKEL_HSM_PREVIEW_LIST));
  // The pool gives raw memory, so the record is constructed in place. Nothing here runs its
  // destructor: a member that owned memory would leak.
  return memory ? new (memory) tagKEL_HSM_PREVIEW_LIST{} : nullptr;
}

// Makes a record that is neither selected nor linked, and so enters no list and no count.
tagKEL_HSM_PREVIEW_LIST* KEL_HsmReport::NewMarker() {
  tagKEL_HSM_PREVIEW_LIST* marker = NewRecord();
  if (marker) {
    marker->state = 0;
    marker->selected.store(0, std::memory_order_relaxed);
  }
  return marker;
}

const char* KEL_HsmReport::CopyName(const char* name, size_t length) {
  // The pool takes a 32-bit size. A length of 4294967295 plus the end byte would narrow to 0, and
  // the copy would run past the buffer.
  if (length >= UINT32_MAX) return nullptr;
  auto* copy = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(length + 1)));
  if (!copy) return nullptr;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  return copy;
}

// The record must be complete before this call, since the release stores make it visible to
// readers at once. Reading the last record and then replacing it is not one atomic step, so two
// writers at a time would lose records.
void KEL_HsmReport::Link(tagKEL_HSM_PREVIEW_LIST* record) {
  record->next.store(nullptr, std::memory_order_relaxed);
  tagKEL_HSM_PREVIEW_LIST* last = m_list.last.load(std::memory_order_relaxed);
  if (last)
    last->next.store(record, std::memory_order_release);
  else
    m_list.first.store(record, std::memory_order_release);
  m_list.last.store(record, std::memory_order_release);
  // Raised once the record can be reached, so a reader that acquires a count of n finds at least n
  // records.
  m_list.count.fetch_add(1, std::memory_order_release);
}

// Returns 0 with nothing linked or counted when memory runs out; a record already taken then stays
// in the pool until ClearAll.
int KEL_HsmReport::AddAction(const KEL_FileTask* task, const KEL_HsmOperation* operation) {
  if (!task || !operation) return 0;
  tagKEL_HSM_PREVIEW_LIST* record = NewRecord();
  if (!record) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmReport::AddAction: unable to alloc action buffer");
    return 0;
  }
  uint32_t dirId = KEL_NO_PATH_ID;
  {
    // Exclusive, because asking for the id can add the folder to the table. Files of one folder
    // share its id instead of each storing the path.
    std::unique_lock<std::shared_mutex> lock(m_pathMutex);
    dirId = m_paths.GetPathId(task->GetDirName());
  }
  if (dirId == KEL_NO_PATH_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmReport::AddAction: unable to alloc action buffer");
    return 0;
  }
  // Just the pointer is kept, so the operation list must outlive the records and not be rebuilt
  // under them.
  record->operation = operation;
  record->dirId = dirId;
  record->link = task->IsLinkFile();
  record->attributes = task->GetAttributes();
  record->directScan = task->IsDirectScan();
  record->size = task->GetSize();
  // The entry's own size and time: those the scan read of it (its lstat),
  // else read now.
  struct stat own {};
  // For a link, lstat describes the link itself, so these two can differ from the size the task
  // gives. If neither source is available they keep their defaults.
  if (const KEL_FileIdentity* id = task->GetScanIdentity()) {
    record->ownSize = id->size;
    record->ownTime = id->mtimeSec;
  } else if (task->GetFullName() && ::lstat(task->GetFullName(), &own) == 0) {
    record->ownSize = static_cast<uint64_t>(own.st_size);
    record->ownTime = own.st_mtime;
  }
  // Identity comes from the scan alone. The late lstat above is not used for it, as it could
  // describe another entry put there since.
  if (const KEL_FileIdentity* id = task->GetScanIdentity()) {
    record->idKnown = 1;
    record->device = id->device;
    record->inode = id->inode;
    record->mtimeSec = id->mtimeSec;
    record->mtimeNsec = id->mtimeNsec;
  }
  const char* root = task->GetScanRoot();
  // The length is that of the root as given, while the root is noted without end slashes:
  // "/data/in/" gives 9 here and is noted as "/data/in". A root of "/" keeps its slash.
  record->scanRootLength = root ? static_cast<uint32_t>(std::strlen(root)) : 0;
  if (root && *root) {
    // A root the scan did not note when it began (an input file's folder)
    // is noted as it is now, with its first file.
    std::string trimmed = root;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    tagKEL_INPUT_ID id;
    bool known = false;
    {
      // A shared look first spares reading the folder's identity for each file. The lock must be
      // gone before NoteRoot, which takes the same mutex exclusively; should another thread note
      // the root in between, NoteRoot drops the duplicate.
      std::shared_lock<std::shared_mutex> lock(m_pathMutex);
      known = m_rootNames.count(trimmed) != 0;
    }
    if (!known && KEL_ReadInputId(trimmed.c_str(), &id)) NoteRoot(trimmed, id);
  }
  const char* name = task->GetFileName() ? task->GetFileName() : "";
  const size_t length = std::strlen(name);
  // Copied because the task goes back to the free queue and will carry another file.
  record->name = CopyName(name, length);
  if (!record->name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmReport::AddAction: Cannot alloc %ld bytes of memory",
               static_cast<long>(length + 1));
    return 0;
  }
  Link(record);
  // A new record counts as selected though the field is not set here, so this must agree with the
  // record type's default for it.
  AddSelectedFiles();
  AddSelectedSpace(record->size);
  return 1;
}

int KEL_HsmReport::SetSelected(tagKEL_HSM_PREVIEW_LIST* record, uint32_t selected) {
  if (!record) return 0;
  selected = selected ? 1 : 0;
  // The exchange lets one of several callers see the change, so the totals move once: selecting a
  // 500-byte file twice adds 500 bytes, and the second call returns 0.
  if (record->selected.exchange(selected, std::memory_order_relaxed) == selected) return 0;
  if (selected) {
    AddSelectedFiles();
    AddSelectedSpace(record->size);
  } else {
    DelSelectedFiles();
    DelSelectedSpace(record->size);
  }
  return 1;
}

int KEL_HsmReport::GetPath(uint32_t id, std::string* path) const {
  std::shared_lock<std::shared_mutex> lock(m_pathMutex);
  const char* found = m_paths.GetPath(id);
  // An unknown id gives 0. The text is copied while the lock is held; a null path just tests the
  // id, as ReadActions does.
  if (!found) return 0;
  if (path) *path = found;
  return 1;
}

int KEL_HsmReport::BuildFullName(uint32_t id, const char* name, std::string* out) const {
  std::string dir;
  if (!out || !name || !GetPath(id, &dir)) return 0;
  *out = dir;
  // Folder "/" and name "a" give "/a", not "//a"; "/data" gives "/data/a".
  if (out->empty() || out->back() != '/') *out += '/';
  *out += name;
  return 1;
}

int KEL_HsmReport::UpdateResults(uint32_t processStatus, uint64_t processTimeMs,
                                 double filesPerSecond) {
  SetProcessStatus(processStatus);
  SetProcessTime(processTimeMs);
  SetFilesPerSec(filesPerSecond);
  // A snapshot: selections changed later move the counters but not this summary, until the next
  // call.
  KEL_ReportSummary()
      .AddDateTimeNow()
      .AddTotals(GetTotalFiles(), GetTotalSpace())
      .AddCount("Process Files", GetProcessFiles())
      .AddSpace("Process Space", GetProcessSpace())
      .AddCount("Selected Files", GetSelectedFiles())
      .AddSpace("Selected Space", GetSelectedSpace())
      .AddRun(filesPerSecond, processTimeMs)
      .StoreIn(&m_results);
  return 1;
}

// --- state file --------------------------------------------------------------

int KEL_HsmReport::WriteState(KEL_StringStor* store) const {
  KEL_ConfigObj state("HsmState");
  int ok = state.AddField("FileType", KEL_HSM_REPORT_TYPE) &&
                 state.AddField("TotalFiles", GetTotalFiles()) &&
                 state.AddField("TotalSpace", GetTotalSpace()) &&
                 state.AddField("ProcessFiles", GetProcessFiles()) &&
                 state.AddField("ProcessSpace", GetProcessSpace()) &&
                 state.AddField("SelectedFiles", GetSelectedFiles()) &&
                 state.AddField("SelectedSpace", GetSelectedSpace()) &&
                 state.AddField("ProcessStatus", GetProcessStatus()) &&
                 state.AddField("Version", static_cast<uint32_t>(2));
  // Each identity must directly follow its folder, since ReadState pairs it with the last folder
  // read. Roots whose identity is not known are left out.
  for (const auto& [root, id] : GetRoots()) {
    if (!ok || !id.known) continue;
    ok = state.AddField("Root", root) && state.AddField("RootId", KEL_FormatInputId(id));
  }
  for (const auto& [folder, id] : GetDestFolders()) {
    if (!ok) break;
    ok = state.AddField("DestDir", folder) && state.AddField("DestDirId", KEL_FormatInputId(id));
  }
  return ok && state.Serialize(store) ? 1 : 0;
}

int KEL_HsmReport::Save(const char* path) {
  if (!path || !*path) return 0;
  KEL_SealedStateFile file;
  if (!file.Open(path, 0600)) return 0;
  KEL_StringStor& store = *file.Store();
  int ok = WriteState(&store) && m_results.Serialize(&store);
  {
    std::shared_lock<std::shared_mutex> lock(m_pathMutex);
    ok = ok && m_paths.Serialize(&store);
  }
  ok = ok && store.WriteString("%" PRIu32, GetActionCount());
  // The list must not grow between the count written above and the end of this walk, or the file
  // would hold more records than it states.
  for (const tagKEL_HSM_PREVIEW_LIST* r = GetFirstAction(); ok && r; r = GetNextAction(r)) {
    // The order is the file format: nine numbers from operation id to ownTime, then ownSize and
    // size, then the five identity values that version 2 has. ReadActions must change with it. The
    // operation goes by id, as a pointer means nothing in a later run.
    ok = store.WriteNamedString(
        r->name ? r->name : "",
        "%" PRId32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %d %" PRIu32 " %d %" PRId64
        " %" PRIu64 " %" PRIu64 " %d %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRId64,
        r->operation ? r->operation->GetId() : -1, r->state,
        r->selected.load(std::memory_order_relaxed), r->dirId, r->scanRootLength, r->directScan,
        r->attributes, r->link, r->ownTime, r->ownSize, r->size, r->idKnown ? 1 : 0, r->device,
        r->inode, r->mtimeSec, r->mtimeNsec);
  }
  if (!file.Seal(ok, GetActionCount()) || !file.Commit()) return 0;
  return 1;
}

int KEL_HsmReport::ReadState(const KEL_ConfigObj* state) {
  if (!KEL_CheckStateType(state, KEL_HSM_REPORT_TYPE)) return 0;
  // A counter the file lacks keeps its present value.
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
  read32("ProcessFiles", &m_processFiles);
  read64("ProcessSpace", &m_processSpace);
  read32("SelectedFiles", &m_selectedFiles);
  read64("SelectedSpace", &m_selectedSpace);
  read32("ProcessStatus", &m_processStatus);
  // A state without the field counts as version 1, whose records end before the identity values.
  uint32_t version = 1;
  state->GetField("Version", &version);
  m_readVersion = version;
  // Each "Root" with the "RootId" after it, each "DestDir" with its
  // "DestDirId".
  std::string root, dest;
  // Walked by index because the names repeat, and the pairing depends on their order.
  for (size_t i = 0; i < state->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!state->GetFieldByIndex(i, &field) || field->IsObject() || !field->GetName()) continue;
    if (std::strcmp(field->GetName(), "Root") == 0) {
      root = field->GetText();
    } else if (std::strcmp(field->GetName(), "RootId") == 0) {
      tagKEL_INPUT_ID id;
      // An identity with no folder before it fails the load. Clearing the name after use makes a
      // second identity in a row fail too.
      if (root.empty() || !KEL_ParseInputId(field->GetText(), &id)) return 0;
      NoteRoot(root, id);
      root.clear();
    } else if (std::strcmp(field->GetName(), "DestDir") == 0) {
      dest = field->GetText();
    } else if (std::strcmp(field->GetName(), "DestDirId") == 0) {
      tagKEL_INPUT_ID id;
      if (dest.empty() || !KEL_ParseInputId(field->GetText(), &id)) return 0;
      std::unique_lock<std::shared_mutex> lock(m_pathMutex);
      m_destFolders[dest] = id;
      dest.clear();
    }
  }
  return 1;
}

int KEL_HsmReport::ReadActions(KEL_StringStor* store, const KEL_HsmOperationList* operations) {
  std::string line;
  size_t pos = 0;
  uint64_t count = 0;
  // The count must fill its whole line; trailing text is refused.
  if (!store->GetNextString(&line) || !KEL_ParseStateUnsigned(line, &pos, &count) ||
      pos != line.size() || count > UINT32_MAX)
    return 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (!store->GetNextString(&line)) return 0;
    pos = 0;
    int64_t f[9];
    uint64_t size = 0, ownSize = 0;
    if (!KEL_ParseStateFields(line, &pos, f, 9) ||
        !KEL_ParseStateUnsigned(line, &pos, &ownSize) || pos >= line.size() ||
        line[pos++] != ' ' || !KEL_ParseStateUnsigned(line, &pos, &size))
      return 0;
    int64_t known = 0, mtime[2] = {0, 0};
    uint64_t device = 0, inode = 0;
    // Each step checks that the line goes on before it takes the separating space, so a short line
    // fails instead of being read past its end. Version 1 records skip this and keep zeros.
    if (m_readVersion >= 2 &&
        (pos >= line.size() || line[pos++] != ' ' || !KEL_ParseStateFields(line, &pos, &known, 1) ||
         !KEL_ParseStateUnsigned(line, &pos, &device) || pos >= line.size() ||
         line[pos++] != ' ' || !KEL_ParseStateUnsigned(line, &pos, &inode) ||
         pos >= line.size() || line[pos++] != ' ' ||
         !KEL_ParseStateNumber(line, &pos, true, &mtime[0]) || pos >= line.size() ||
         line[pos++] != ' ' || !KEL_ParseStateNumber(line, &pos, true, &mtime[1]) ||
         (known != 0 && known != 1)))
      return 0;
    std::string name;
    if (!KEL_StringStor::ReadName(line.data(), line.size(), pos, &name)) return 0;
    // These seven are narrowed to 32 bits below, where 4294967296 would silently become 0. The
    // range admits both signed and unsigned fields; f[0] has its own check and f[8] stays 64 bits
    // wide.
    for (int k = 1; k < 8; ++k) {
      if (f[k] < INT32_MIN || f[k] > UINT32_MAX) return 0;
    }
    const KEL_HsmOperation* operation =
        (f[0] >= INT32_MIN && f[0] <= INT32_MAX && operations)
            ? operations->FindById(static_cast<int32_t>(f[0]))
            : nullptr;
    if (!operation) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmPreviewListDeserialize: Invalid HSM operation id - %ld",
                 static_cast<long>(f[0]));
      return 0;
    }
    // The sign is tested first because the cast would turn -1 into 4294967295. The folder table
    // must already be loaded for this lookup.
    if (f[3] < 0 || !GetPath(static_cast<uint32_t>(f[3]), nullptr)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmPreviewListDeserialize: Invalid directory id - %ld",
                 static_cast<long>(f[3]));
      return 0;
    }
    tagKEL_HSM_PREVIEW_LIST* record = NewRecord();
    if (!record) return 0;
    record->operation = operation;
    record->state = static_cast<uint32_t>(f[1]);
    record->selected.store(static_cast<uint32_t>(f[2]), std::memory_order_relaxed);
    record->dirId = static_cast<uint32_t>(f[3]);
    record->scanRootLength = static_cast<uint32_t>(f[4]);
    record->directScan = static_cast<int>(f[5]);
    record->attributes = static_cast<uint32_t>(f[6]);
    record->link = static_cast<int>(f[7]);
    record->size = size;
    record->ownTime = f[8];
    record->ownSize = ownSize;
    record->idKnown = static_cast<int>(known);
    record->device = device;
    record->inode = inode;
    record->mtimeSec = mtime[0];
    record->mtimeNsec = mtime[1];
    record->name = CopyName(name.data(), name.size());
    if (!record->name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HsmPreviewListDeserialize: Cannot alloc %ld bytes of memory",
                 static_cast<long>(name.size() + 1));
      return 0;
    }
    // The selection counters are not touched: ReadState has restored them, and adding here would
    // count each file twice.
    Link(record);
  }
  return 1;
}

// The content counts only after a nonzero return; a load that fails midway can leave part of it
// filled.
int KEL_HsmReport::Load(const char* path, const KEL_HsmOperationList* operations) {
  ClearAll();
  if (!path) return 0;
  KEL_StringStor store;
  if (!store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error (SO) loading results file - %s", path);
    return 0;
  }
  // A file cut short or changed is never read: a shortened name in it would
  // be acted on in place of the file the scan found.
  uint64_t records = 0;
  if (!KEL_CheckStateSeal(path, &records)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "State File Damaged - %s", path);
    return 0;
  }
  KEL_ConfigObj state("HsmState");
  // ReadState has to come before ReadActions, which needs the version it finds to know how long a
  // record is.
  if (!state.Deserialize(&store) || !ReadState(&state) || !m_results.Deserialize(&store)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error (DS) loading results file - %s", path);
    return 0;
  }
  int ok = 0;
  {
    // Held for this step alone: ReadActions calls GetPath, which locks the same mutex.
    std::unique_lock<std::shared_mutex> lock(m_pathMutex);
    ok = m_paths.Deserialize(&store);
  }
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error (PD) loading results file - %s", path);
    return 0;
  }
  // The records linked must also match the number kept in the seal, not just the count line in the
  // text.
  if (!ReadActions(&store, operations) || GetActionCount() != records) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error (DA) loading results file - %s", path);
    return 0;
  }
  return store.Close();
}
