/*
 * Keeps a monitor's change records in a doubly linked list whose memory comes from one pool, and
 * moves them to and from a line-based file, a database and configuration objects. Live changes and
 * stored ones end in the same AddChange, which links a record only after its strings are allocated
 * and keeps the size total in step. Before WriteState copies the totals into the header, its
 * callers fix how many of the newest changes count. Both Load forms and Deserialize empty the
 * report first, and set the start id and summary rows only once the changes are in; a failure
 * while changes are read drops the partial list.
 */
#include "core/monitor/KEL_MonReport.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config/libquor.h"
#include "core/report/KEL_ReportHeader.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/report/KEL_StateSeal.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

// Files of this version end with the end line (KEL_StateSeal).
constexpr const char kSealedVersion[] = "1.1";

// The head's texts: kept whole when set; read back as into buffers of 64
// bytes (dates) and 256 bytes (the others), terminator included.
constexpr KEL_ReportHeadShape kHeadShape = {
    .setCut = nullptr,
    .setStamp = 0,
    .setComment = 0,
    .setText = 0,
    .readCut = KEL_ReportHead::CutCopy,
    .readStamp = 63,
    .readComment = 255,
    .readText = 255,
};

// Gives the owner as it stands between the apostrophes of a report line. "-" marks a missing
// owner, and AppendParsed turns it back into none.
std::string QuotedOwner(const char* owner) {
  if (!owner) return "-";
  return KEL_StringStor::EscapeName(owner, std::strlen(owner), 1);
}

// "yyyy/mm/dd" to the "dd/mm/yyyy" the report row takes.
std::string RowDate(const std::string& date) {
  int y = 0, m = 0, d = 0;
  // A text that does not hold three numbers goes back unchanged. "2024/3/7" becomes "07/03/2024".
  if (std::sscanf(date.c_str(), "%d/%d/%d", &y, &m, &d) != 3) return date;
  char out[32];
  std::snprintf(out, sizeof out, "%02d/%02d/%04d", d, m, y);
  return out;
}

// The kind as every stored form holds it.
unsigned long StoredKind(const tagKEL_MONITOR_CHANGE* c) {
  // Joins what AddChange splits: a modified folder has kind 2 and isDir 1 and is stored as 2 | 256
  // = 258, while a modified file stays 2.
  return static_cast<unsigned long>(c->kind | (c->isDir ? KEL_MON_KIND_FOLDER : 0));
}

}  // namespace

// A pool that cannot be set up leaves m_valid at 0, so a new report has to be asked with IsValid
// before use, as Clone does.
KEL_MonReport::KEL_MonReport() : KEL_ReportHead("Disk Monitoring Report", kHeadShape) {
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_MonReport::~KEL_MonReport() { ClearData(); }

// Expects the kind without the folder flag, as the record holds it. A stored kind such as 258 lies
// outside the table and gives the invalid text.
const char* KEL_MonReport::GetChangeDescription(uint32_t kind) {
  static const char* const kWords[] = {"Created", "Deleted",    "Modified",
                                       "Renamed", "Renamed To", "Changes may have been lost"};
  return kind < 6 ? kWords[kind] : "Invalid Change Type";
}

// Copies the text with its terminator into the report's pool, so the record does not depend on the
// caller's buffer. `text` must not be null; AddChange passes "" for a missing name. The copy is
// released by FreeChange.
char* KEL_MonReport::CopyString(const char* text) {
  const size_t length = std::strlen(text) + 1;
  auto* out = static_cast<char*>(m_pool.AllocBuffer(static_cast<uint32_t>(length)));
  if (!out) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::AddChange: Cannot alloc %ld bytes of memory",
               static_cast<long>(length));
    return nullptr;
  }
  std::memcpy(out, text, length);
  return out;
}

int KEL_MonReport::AddChange(const char* dirPath, const char* name, const char* owner,
                             uint32_t kind, uint64_t size, const tagKEL_DATE& date,
                             const tagKEL_TIME& time, tagKEL_MONITOR_CHANGE** out) {
  // The path gets its id before the record is allocated, so a directory added here stays in the
  // table even when the append below fails.
  const uint32_t id = m_paths.GetPathId(dirPath);
  if (id == KEL_NO_PATH_ID) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::AddChange: cannot add the directory - %s",
               dirPath ? dirPath : "");
    return 0;
  }
  return AddChange(id, name, owner, kind, size, date, time, out);
}

// Allocates the record, the name and the owner first and links the record last, so a failure at
// any step leaves the list, the count and the space total untouched. `dirId` is stored without
// being looked up in the path table, which lets the loaders pass on ids they read.
int KEL_MonReport::AddChange(uint32_t dirId, const char* name, const char* owner, uint32_t kind,
                             uint64_t size, const tagKEL_DATE& date, const tagKEL_TIME& time,
                             tagKEL_MONITOR_CHANGE** out) {
  auto* change = static_cast<tagKEL_MONITOR_CHANGE*>(m_pool.AllocBuffer(sizeof(tagKEL_MONITOR_CHANGE)));
  if (!change) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::AddChange: Cannot alloc %ld bytes of memory",
               static_cast<long>(sizeof(tagKEL_MONITOR_CHANGE)));
    return 0;
  }
  std::memset(change, 0, sizeof *change);
  change->name = CopyString(name ? name : "");
  // A missing or empty owner leaves the pointer null from the memset above, and the stored forms
  // then write "-".
  if (change->name && owner && *owner) {
    change->owner = CopyString(owner);
    if (!change->owner) {
      // Releasing the name and setting it to null sends a failed owner copy through the same exit
      // as a failed name copy, where the record itself is released.
      m_pool.ReleaseBuffer(change->name);
      change->name = nullptr;
    }
  }
  if (!change->name) {
    m_pool.ReleaseBuffer(change);
    return 0;
  }
  // Splits the flag from the kind: 258 gives kind 2 and isDir 1. Code that reads records can then
  // compare the kind directly.
  change->kind = kind & ~KEL_MON_KIND_FOLDER;
  change->isDir = (kind & KEL_MON_KIND_FOLDER) ? 1 : 0;
  change->dirId = dirId;
  change->size = size;
  change->date = date;
  change->time = time;
  // The new record goes behind the current newest one. In an empty list it becomes both first and
  // last, and its older and newer links stay null.
  change->older = m_list.last;
  if (m_list.last)
    m_list.last->newer = change;
  else
    m_list.first = change;
  m_list.last = change;
  ++m_list.count;
  // An unknown size is all ones and would wreck the sum, so it is left out here and again in
  // DeleteChanges. The two tests must agree, or the total drifts as old changes are dropped.
  if (size != KEL_MON_UNKNOWN_SIZE) m_currentSpace += size;
  if (out) *out = change;
  return 1;
}

// Returns both strings before the record that points to them. It does not unlink the record or
// adjust the count and space, which is left to the caller.
void KEL_MonReport::FreeChange(tagKEL_MONITOR_CHANGE* change) {
  if (change->owner) m_pool.ReleaseBuffer(change->owner);
  if (change->name) m_pool.ReleaseBuffer(change->name);
  m_pool.ReleaseBuffer(change);
}

// Takes records off the old end one at a time and raises the start id with each. With start id 10,
// five changes and n = 2, the start id becomes 12 and the count 3, so the stop id is still 15 and
// the remaining changes keep their ids. An `n` above the count just empties the list.
int KEL_MonReport::DeleteChanges(uint32_t n) {
  for (uint32_t i = 0; i < n && m_list.first; ++i) {
    tagKEL_MONITOR_CHANGE* oldest = m_list.first;
    m_list.first = oldest->newer;
    if (m_list.first)
      m_list.first->older = nullptr;
    else
      m_list.last = nullptr;
    --m_list.count;
    if (oldest->size != KEL_MON_UNKNOWN_SIZE) m_currentSpace -= oldest->size;
    FreeChange(oldest);
    ++m_startId;
  }
  return 1;
}

// Ids are not stored in the records, so the position is derived from the start id and the list is
// walked. The order of the tests matters: in an empty list the start id equals the stop id and is
// taken by the second test, giving 1 with a null change. Callers must therefore check the change
// as well as the result.
int KEL_MonReport::GetChangeById(uint32_t id, uint32_t* outId,
                                 tagKEL_MONITOR_CHANGE** change) const {
  const uint32_t stop = m_startId + m_list.count;
  tagKEL_MONITOR_CHANGE* found = nullptr;
  uint32_t foundId = stop;
  int result = 0;
  if (id > stop) {
    result = 0;
  } else if (id <= m_startId) {
    found = m_list.first;
    foundId = m_startId;
    result = 1;
  } else if (id == stop - 1) {
    found = m_list.last;
    foundId = id;
    result = 1;
  } else if (id < stop) {
    const uint32_t fromOldest = id - m_startId;
    const uint32_t fromNewest = stop - id - 1;
    // Picks the shorter walk. With start id 10 and stop id 15, id 12 is two steps from the oldest,
    // while id 13 is three from the oldest but one from the newest, so it is reached from the end.
    if (fromOldest < stop - id) {
      found = m_list.first;
      for (uint32_t i = 0; found && i < fromOldest; ++i) found = found->newer;
    } else {
      found = m_list.last;
      for (uint32_t i = 0; found && i < fromNewest; ++i) found = found->older;
    }
    if (found) {
      foundId = id;
      result = 1;
    }
  }
  if (outId) *outId = foundId;
  if (change) *change = found;
  return result;
}

void KEL_MonReport::SetChangesLost(const tagKEL_DATE& date, const tagKEL_TIME& time) {
  char day[64] = "";
  char clock[64] = "";
  KEL_QuorBuildDateString(&date, day, sizeof day);
  KEL_QuorBuildTimeString(&time, clock, sizeof clock);
  // The blank between the two parts means the text is never empty once set, and that is what the
  // empty() tests in UpdateResults and WriteState rely on to tell whether changes were lost.
  m_changesLost = std::string(day) + " " + clock;
}

// Clears the old rows and builds them anew from the members as they are now. The current count
// comes from the list, so the loaders call this only after the changes have been read.
void KEL_MonReport::UpdateResults() {
  m_results.Clear();
  m_results.AddField("Date", m_date);
  m_results.AddField("Time", m_time);
  if (!m_changesLost.empty()) m_results.AddField("Changes may have been lost", m_changesLost);
  m_results.AddField("Total Changes", m_totalChanges);
  m_results.AddField("Current Changes", m_list.count);
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.1f Changes/Sec", m_filesPerSec);
  m_results.AddField("Performance", rate);
  m_results.AddField("Process Time", KEL_FormatTimeString(m_processTime));
}

// Resets the totals, flags, inputs and start id, then leaves the records to ClearData. The clear
// count goes up each time, so a holder of an earlier count can tell that ids have started over.
void KEL_MonReport::ClearAll() {
  m_startId = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  m_totalChanges = 0;
  m_totalSpace = 0;
  m_actualChanges = 0;
  m_actualSpace = 0;
  m_loaded = 0;
  m_processed = 0;
  m_results.Clear();
  m_changesLost.clear();
  m_inputs.clear();
  ++m_clearCount;
  ClearData();
}

// Releases each record, then resets the list, the space total, the path table and the pool
// together, because record pointers and directory ids mean nothing without them. Any pointer to a
// record or its strings is dead afterwards. The start id is not changed here.
void KEL_MonReport::ClearData() {
  for (tagKEL_MONITOR_CHANGE* change = m_list.first; change;) {
    // The link is read before the record is released, since it lies in the memory being given
    // back.
    tagKEL_MONITOR_CHANGE* next = change->newer;
    FreeChange(change);
    change = next;
  }
  m_list = tagKEL_MONITOR_LIST{};
  m_currentSpace = 0;
  m_paths.ClearAll();
  m_pool.Reset();
}

// Finds where a walk along `newer` must start to cover the newest `n` changes. With five changes
// and n = 2 it goes one step back from the newest, and the walk then meets two records. An `n` at
// or above the count gives the oldest, and 0 gives none.
tagKEL_MONITOR_CHANGE* KEL_MonReport::FirstOfNewest(uint32_t n) const {
  if (n >= m_list.count) return m_list.first;
  tagKEL_MONITOR_CHANGE* change = m_list.last;
  for (uint32_t i = 1; change && i < n; ++i) change = change->older;
  return n == 0 ? nullptr : change;
}

uint64_t KEL_MonReport::CalcActualSpace() const {
  // When the whole list counts, the running total already is the answer and the walk is saved.
  if (m_actualChanges >= m_list.count) return m_currentSpace;
  uint64_t space = 0;
  for (const tagKEL_MONITOR_CHANGE* c = FirstOfNewest(m_actualChanges); c; c = c->newer) {
    if (c->size != KEL_MON_UNKNOWN_SIZE) space += c->size;
  }
  return space;
}

void KEL_MonReport::AddProcessChange() {
  ++m_processed;
  if (m_reporter && m_actualChanges)
    m_reporter->SetProgress(static_cast<uint32_t>(uint64_t{m_processed} * 100 / m_actualChanges));
}

// Sets what the save loops and WriteState work from, so it has to run before either. With 1000
// changes held and an export limit of 200, the actual count is 200 and the space covers just
// those; without a reporter the whole list counts. The reporter pointer is kept, not owned.
void KEL_MonReport::PrepareStore(KEL_MonReportProgress* reporter) {
  m_processed = 0;
  m_reporter = reporter;
  m_actualChanges = m_list.count;
  if (reporter && reporter->GetExportLimit() < m_actualChanges)
    m_actualChanges = reporter->GetExportLimit();
  m_actualSpace = reporter ? CalcActualSpace() : m_currentSpace;
}

// Copies the actual totals as they stand, so the caller must have set them for this store. The
// lost-changes field is written only when there is something to tell; ReadState clears its text
// first, so a missing field reads as none lost.
int KEL_MonReport::WriteState(KEL_ConfigObj* object) const {
  int ok = WriteStampedHead(object, static_cast<int32_t>(KEL_MON_REPORT_TYPE), kSealedVersion) &&
           KEL_ReportHeader::Write(object, {{"TotalChanges", m_totalChanges},
                                            {"TotalSpace", m_totalSpace},
                                            {"ActualChanges", m_actualChanges},
                                            {"ActualSpace", m_actualSpace},
                                            {"StartId", m_startId},
                                            {"ProcessTime", m_processTime},
                                            {"ChangesPerSec", m_filesPerSec},
                                            {"InputDescription", &m_inputDescription},
                                            {"InputSignature", &m_inputSignature}}) &&
           (m_changesLost.empty() || object->AddField("ChangesLost", m_changesLost));
  for (const auto& [kind, path] : m_inputs) {
    if (!ok) break;
    ok = object->AddField(kind == KEL_MON_INPUT_FILE ? "InputFile" : "InputDir", path);
  }
  return ok ? 1 : 0;
}

// Takes the header, totals and inputs but not the start id. The loaders read that themselves and
// set it after the changes are in, so a failed load leaves it at the 0 that ClearAll gave.
void KEL_MonReport::ReadState(const KEL_ConfigObj* object) {
  ReadHead(object, "ChangesPerSec");
  m_changesLost.clear();
  object->GetField("ChangesLost", &m_changesLost);
  object->GetField("TotalChanges", &m_totalChanges);
  object->GetField("TotalSpace", &m_totalSpace);
  object->GetField("ActualChanges", &m_actualChanges);
  object->GetField("ActualSpace", &m_actualSpace);
  m_inputs.clear();
  const KEL_FieldList* fields = object->GetFieldList();
  // Input fields share just two names, so they are walked by position rather than looked up by
  // name. This also keeps files and directories in the order they were written.
  for (size_t i = 0; i < fields->GetCount(); ++i) {
    const char* name = fields->GetNameByPos(i);
    if (!name) continue;
    const bool dir = std::strcmp(name, "InputDir") == 0;
    if (!dir && std::strcmp(name, "InputFile") != 0) continue;
    KEL_Field* field = nullptr;
    if (!object->GetFieldByIndex(i, &field) || !field) continue;
    m_inputs.push_back({dir ? KEL_MON_INPUT_DIR : KEL_MON_INPUT_FILE, field->GetText()});
  }
}

// Writes the header for the whole list, with no export limit. Dropping the reporter keeps progress
// from an earlier save or load out of it.
int KEL_MonReport::GetReportState(KEL_ConfigObj* object) {
  if (!object) return 0;
  m_reporter = nullptr;
  m_processed = 0;
  m_actualChanges = m_list.count;
  m_actualSpace = m_currentSpace;
  return WriteState(object);
}

int KEL_MonReport::SetReportState(const KEL_ConfigObj* object) {
  if (!object) return 0;
  ReadState(object);
  return 1;
}

// --- native report file ---------------------------------------------------

int KEL_MonReport::Save(const char* path, KEL_MonReportProgress* reporter) {
  if (!path) return 0;
  PrepareStore(reporter);
  // The lines go to a temporary file beside the target, which replaces the
  // target only once the whole report is written.
  KEL_SealedStateFile file;
  if (!file.Open(path, 0666, reporter ? reporter->GetFileMode() : 1556)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving results file - %s", path);
    return 0;
  }
  auto stopped = [reporter] { return reporter && reporter->IsSaveStopped(); };
  KEL_StringStor& store = *file.Store();
  KEL_ConfigObj state("MonState");
  int ok = WriteState(&state) && state.Serialize(&store) && m_paths.Serialize(&store) &&
           store.WriteString("%lu", static_cast<unsigned long>(m_actualChanges));
  // Starts at the oldest change of the stored range, so the number of lines matches the count
  // written just above, which ReadChangeLines uses to know how many to read.
  for (const tagKEL_MONITOR_CHANGE* c = FirstOfNewest(m_actualChanges); ok && c; c = c->newer) {
    ok = store.WriteNamedString(
        c->name, "%lu %lu %d %d %d %d %d %d %" PRIu64 " '%s'", StoredKind(c),
        static_cast<unsigned long>(c->dirId), c->date.day, c->date.month, c->date.year,
        c->time.hour, c->time.minute, c->time.second, c->size, QuotedOwner(c->owner).c_str());
    AddProcessChange();
    // The stop request is checked after each change, so a long save ends soon after it is asked.
    // The loop ends through `ok`, and the test after sealing returns before the commit.
    if (stopped()) ok = 0;
  }
  ok = file.Seal(ok, m_actualChanges);
  // A stop asked meanwhile keeps the file at the target as it was.
  if (stopped()) return 0;
  if (!ok || !file.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving results file - %s", path);
    return 0;
  }
  m_saved = 1;
  return 1;
}

// Reads one stored change and appends it. Report lines carry blank-separated dates and end with
// the name, which is then read from the offset behind the owner. Configuration fields use slashes
// and colons and hold the name as the field name, passed in `name`. Text that does not fit gives 0
// and appends nothing.
int KEL_MonReport::AppendParsed(const char* line, size_t length, int slashed,
                                const std::string* name, size_t* rest) {
  unsigned long kind = 0, dir = 0;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  unsigned long long size = 0;
  const int got =
      slashed ? std::sscanf(line, "%lu %lu %d/%d/%d %d:%d:%d %llu%n", &kind, &dir, &day, &month,
                            &year, &hour, &minute, &second, &size, &used)
              : std::sscanf(line, "%lu %lu %d %d %d %d %d %d %llu%n", &kind, &dir, &day, &month,
                            &year, &hour, &minute, &second, &size, &used);
  // The nine values must all be read. %n does not count towards the result of sscanf, but sets
  // `used` to the offset where the owner part begins.
  if (got != 9) return 0;
  size_t pos = static_cast<size_t>(used);
  while (pos < length && line[pos] == ' ') ++pos;
  std::string owner;
  if (!KEL_StringStor::ReadQuoted(line, length, pos, &owner, rest)) return 0;
  std::string fileName;
  if (!name) {
    if (!KEL_StringStor::ReadName(line, length, *rest, &fileName)) return 0;
    name = &fileName;
  }
  tagKEL_DATE date{static_cast<int16_t>(year), static_cast<int16_t>(month),
                   static_cast<int16_t>(day), 0};
  tagKEL_TIME time{static_cast<int16_t>(hour), static_cast<int16_t>(minute),
                   static_cast<int16_t>(second)};
  if (!AddChange(static_cast<uint32_t>(dir), name->c_str(), owner == "-" ? nullptr : owner.c_str(),
                 static_cast<uint32_t>(kind), size, date, time, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_MonReport::AppendParsed: Cannot alloc %ld bytes of memory",
               static_cast<long>(sizeof(tagKEL_MONITOR_CHANGE)));
    return 0;
  }
  return 1;
}

// The first line gives the number of changes, and exactly that many lines must follow and parse.
// Changes appended before a bad line stay in the list, so Load clears the data when this returns
// 0.
int KEL_MonReport::ReadChangeLines(KEL_StringStor* store) {
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  const unsigned long count = std::strtoul(line.c_str(), nullptr, 10);
  for (unsigned long i = 0; i < count; ++i) {
    size_t rest = 0;
    if (!store->GetNextString(&line)) return 0;
    if (!AppendParsed(line.c_str(), line.size(), 0, nullptr, &rest)) return 0;
    AddProcessChange();
  }
  return 1;
}

int KEL_MonReport::Load(const char* path, KEL_MonReportProgress* reporter) {
  if (!path) return 0;
  // Clearing comes before the file is opened, so the previous records are gone even if the load
  // fails.
  ClearAll();
  m_reporter = reporter;
  KEL_StringStor store;
  if (!store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  KEL_ConfigObj state("MonState");
  if (!state.Deserialize(&store)) return 0;
  int32_t type = 0;
  if (!state.GetField("FileType", &type) || type != static_cast<int32_t>(KEL_MON_REPORT_TYPE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load results file (Invalid File Type).");
    return 0;
  }
  std::string version;
  state.GetField("Version", &version);
  if (!KEL_CheckReportSeal(path, version, {"", "1.0"})) return 0;
  // The header is read before the changes because it brings the actual count, by which
  // AddProcessChange divides to report progress.
  ReadState(&state);
  uint32_t startId = 0;
  state.GetField("StartId", &startId);
  if (!m_paths.Deserialize(&store) || !ReadChangeLines(&store)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    ClearData();
    return 0;
  }
  // AddChange does not touch the start id, so it can be set once all changes are in; their ids
  // then run on from it by position.
  m_startId = startId;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

// --- report database --------------------------------------------------------

int KEL_MonReport::Save(KEL_SqlManager* manager, KEL_MonReportProgress* reporter) {
  if (!manager) return 0;
  // Tests the session's total, not the list, so a report whose totals were never set is refused
  // even when it holds changes.
  if (m_totalChanges == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::Save: unable to save an empty report");
    return 0;
  }
  PrepareStore(reporter);
  m_actualSpace = CalcActualSpace();
  manager->ResetState();
  uint32_t id = 0;
  // Until this call succeeds there is no report id and nothing to clean up. From here on each
  // failure falls through to the cleanup at the end, which is why the later steps are chained
  // through `ok`.
  if (!manager->CreateReport(KEL_MON_REPORT_TYPE, RowDate(m_date).c_str(), m_time.c_str(),
                             m_host.c_str(), m_user.c_str(), m_title.c_str(),
                             m_label.c_str(), m_actualChanges, m_actualSpace,
                             m_inputDescription.c_str(), m_inputSignature.c_str(), &id))
    return 0;
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string changes = KEL_SqlManager::BuildTableName(id, "_changes");
  KEL_ConfigObj state("MonState");
  int ok = WriteState(&state) && manager->SaveReportState(&state, id) &&
           manager->CreateTable(dirs.c_str(), "PathHash") &&
           manager->CreateTable(changes.c_str(), "MonChanges") &&
           m_paths.Serialize(manager, dirs.c_str());
  KEL_SqlRowWriter writer;
  // The column order must match the order in which the values are added to each row below.
  ok = ok && writer.Open(manager, changes.c_str(), "type, did, dt, fsize, owner, name");
  KEL_SqlParams row;
  for (const tagKEL_MONITOR_CHANGE* c = FirstOfNewest(m_actualChanges); ok && c; c = c->newer) {
    tagKEL_SQL_TIMESTAMP ts{c->date.year,
                            static_cast<uint16_t>(c->date.month),
                            static_cast<uint16_t>(c->date.day),
                            static_cast<uint16_t>(c->time.hour),
                            static_cast<uint16_t>(c->time.minute),
                            static_cast<uint16_t>(c->time.second),
                            0};
    row.Clear()
        .AddUInt32(static_cast<uint32_t>(StoredKind(c)))
        .AddUInt32(c->dirId)
        .AddTimestamp(ts)
        .AddUInt64(c->size)
        .AddBinary(c->owner ? c->owner : "-")
        .AddBinary(c->name);
    ok = writer.AddRow(row);
    if (!ok)
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
    AddProcessChange();
  }
  // Closing the writer can fail as well, so its result decides along with the rows whether the
  // report may be closed as complete.
  if (ok && !writer.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
    ok = 0;
  }
  if (!ok || !manager->CloseReport(id)) {
    manager->CleanupReport(id);
    return 0;
  }
  m_saved = 1;
  return 1;
}

int KEL_MonReport::Load(KEL_SqlManager* manager, KEL_MonReportProgress* reporter, uint32_t id) {
  if (!manager) return 0;
  manager->ResetState();
  KEL_SqlReportInfo info;
  // The report's existence and type are checked before ClearAll, so a wrong id leaves the current
  // contents as they were.
  if (!manager->GetReportInfo(id, &info)) return 0;
  if (info.GetReportType() != KEL_MON_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::Load: invalid report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  ClearAll();
  m_reporter = reporter;
  KEL_ConfigObj state("MonState");
  if (!manager->LoadReportState(&state, id)) return 0;
  ReadState(&state);
  uint32_t startId = 0;
  state.GetField("StartId", &startId);
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string changes = KEL_SqlManager::BuildTableName(id, "_changes");
  if (!m_paths.Deserialize(manager, dirs.c_str())) return 0;
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  // The rows must come back oldest first, because AddChange makes each one the newest in turn.
  const std::string sql =
      "SELECT type, did, dt, fsize, owner, name FROM " + changes + " ORDER BY id;";
  int ok = manager->Execute(st, sql.c_str());
  while (ok) {
    const int got = manager->Fetch(st);
    if (got != 1) {
      // Fetch gives 1 for a row and 0 at the end of the rows; anything else is a failure and makes
      // the whole load fail.
      ok = got == 0;
      break;
    }
    uint32_t kind = 0, dir = 0;
    uint64_t size = 0;
    tagKEL_SQL_TIMESTAMP ts{};
    std::string owner, name;
    ok = manager->GetUInt32(st, 1, &kind) && manager->GetUInt32(st, 2, &dir) &&
         manager->GetTimestamp(st, 3, &ts) && manager->GetUInt64(st, 4, &size) &&
         manager->GetBinary(st, 5, &owner) && manager->GetBinary(st, 6, &name);
    if (!ok) break;
    tagKEL_DATE date{ts.year, static_cast<int16_t>(ts.month), static_cast<int16_t>(ts.day), 0};
    tagKEL_TIME time{static_cast<int16_t>(ts.hour), static_cast<int16_t>(ts.minute),
                     static_cast<int16_t>(ts.second)};
    ok = AddChange(dir, name.c_str(), owner == "-" ? nullptr : owner.c_str(), kind, size, date,
                   time, nullptr);
    AddProcessChange();
  }
  // The loop ends here on success and failure alike, so the statement is released on both paths.
  manager->DeleteStatement(st);
  if (!ok) {
    ClearData();
    return 0;
  }
  m_startId = startId;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

// --- configuration-object forms --------------------------------------------

namespace {

// Adds one change as a field named after the file, in the slashed form that AppendParsed reads
// with `slashed` set. The fixed buffer takes only the numbers; the owner is joined on as a string,
// so its length is not limited by the buffer.
int AddListValue(KEL_ConfigObj* list, const tagKEL_MONITOR_CHANGE* c) {
  char value[512];
  const std::string owner = c->owner ? KEL_StringStor::EscapeName(c->owner, std::strlen(c->owner), 1)
                                     : std::string("-");
  std::string text;
  std::snprintf(value, sizeof value, "%lu %lu %d/%d/%d %d:%d:%d %" PRIu64 " '",
                StoredKind(c), static_cast<unsigned long>(c->dirId),
                c->date.day, c->date.month, c->date.year, c->time.hour, c->time.minute,
                c->time.second, c->size);
  text = value + owner + "'";
  // Names repeat (one field per change): never refuse a duplicate.
  return list->AddField(c->name, text, 0);
}

}  // namespace

// Stores the whole list without an export limit, and sets the actual totals first because
// WriteState copies them. On failure the object may be left partly filled.
int KEL_MonReport::Serialize(KEL_ConfigObj* object) {
  if (!object) return 0;
  m_actualChanges = m_list.count;
  m_actualSpace = m_currentSpace;
  if (!object->AddField("StartId", m_startId)) return 0;
  KEL_ConfigObj* state = object->AddChildObj("State");
  KEL_ConfigObj* paths = object->AddChildObj("PathHash");
  KEL_ConfigObj* list = object->AddChildObj("ChangeList");
  if (!state || !paths || !list || !WriteState(state) || !m_paths.Serialize(paths)) return 0;
  for (const tagKEL_MONITOR_CHANGE* c = m_list.first; c; c = c->newer) {
    if (!AddListValue(list, c)) return 0;
  }
  return 1;
}

// Rebuilds the report from what Serialize wrote, with all three child objects required. A null
// object also fails, but only after the report was emptied. Unlike Load, it leaves m_loaded at 0.
int KEL_MonReport::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  const KEL_ConfigObj* state = object ? object->GetChildObj("State") : nullptr;
  const KEL_ConfigObj* paths = object ? object->GetChildObj("PathHash") : nullptr;
  const KEL_ConfigObj* list = object ? object->GetChildObj("ChangeList") : nullptr;
  int ok = state && paths && list && m_paths.Deserialize(paths);
  if (ok) ReadState(state);
  const KEL_FieldList* fields = ok ? list->GetFieldList() : nullptr;
  for (size_t i = 0; ok && i < fields->GetCount(); ++i) {
    KEL_Field* field = nullptr;
    ok = list->GetFieldByIndex(i, &field) && field && field->GetName();
    if (!ok) break;
    const std::string name = field->GetName();
    const std::string& value = field->GetText();
    size_t rest = 0;
    ok = AppendParsed(value.c_str(), value.size(), 1, &name, &rest);
  }
  uint32_t startId = 0;
  if (ok) ok = object->GetField("StartId", &startId);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize disk change monitoring report");
    ClearData();
    return 0;
  }
  m_startId = startId;
  UpdateResults();
  return 1;
}

// Copies by writing to a temporary object and reading it back, so the copy has its own pool and
// shares no record with this report. The saved and loaded marks, the reporter and the clear count
// are not carried over. Gives null on any failure.
std::unique_ptr<KEL_MonReport> KEL_MonReport::Clone() {
  KEL_ConfigObj object("Report");
  if (!Serialize(&object)) return nullptr;
  auto copy = std::make_unique<KEL_MonReport>();
  if (!copy->IsValid() || !copy->Deserialize(&object)) return nullptr;
  return copy;
}

// Writes the id at which the batch really begins: asking for id 3 when the oldest is 10 gives
// StartId 10, so the caller can see the gap. When there is no such change, the object gets only
// the stop id, without the child objects that AddChanges needs.
int KEL_MonReport::GetChanges(uint32_t firstId, uint32_t count, KEL_ConfigObj* object) const {
  if (!object) return 0;
  uint32_t found = 0;
  tagKEL_MONITOR_CHANGE* change = nullptr;
  if (!GetChangeById(firstId, &found, &change)) return object->AddField("StartId", found);
  if (!object->AddField("StartId", found)) return 0;
  KEL_ConfigObj* paths = object->AddChildObj("PathHash");
  if (!paths) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create path hash object");
    return 0;
  }
  KEL_ConfigObj* list = object->AddChildObj("ChangeList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create change list object");
    return 0;
  }
  KEL_QuorPathHash used;
  for (uint32_t i = 0; change && i < count; ++i, change = change->newer) {
    // Each directory is added once, under the same id it has in this report, so the batch carries
    // only the paths it uses and its changes can keep their ids.
    if (!used.GetPath(change->dirId)) {
      const char* path = m_paths.GetPath(change->dirId);
      if (!path) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonReport::GetChanges: internal error.");
        return 0;
      }
      if (!used.AddPath(change->dirId, path)) return 0;
    }
    if (!AddListValue(list, change)) return 0;
  }
  return used.Serialize(paths);
}

int KEL_MonReport::AddChanges(const KEL_ConfigObj* object) {
  if (!object) return 0;
  // The batch's start id is taken only by an empty list. Later batches are appended by position,
  // so they must arrive in order and without gaps for the ids to match the source's.
  if (m_list.count == 0) object->GetField("StartId", &m_startId);
  const KEL_ConfigObj* paths = object->GetChildObj("PathHash");
  if (!paths) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access path hash object.");
    return 0;
  }
  const KEL_FieldList* entries = paths->GetFieldList();
  for (size_t i = 0; i < entries->GetCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!paths->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    const uint32_t id = static_cast<uint32_t>(std::strtoul(field->GetName(), nullptr, 10));
    // Ids already in the table are skipped, since successive batches bring the same directories
    // again.
    if (!m_paths.GetPath(id) && !m_paths.AddPath(id, field->GetText().c_str())) return 0;
  }
  const KEL_ConfigObj* list = object->GetChildObj("ChangeList");
  int ok = list != nullptr;
  const KEL_FieldList* fields = ok ? list->GetFieldList() : nullptr;
  for (size_t i = 0; ok && i < fields->GetCount(); ++i) {
    KEL_Field* field = nullptr;
    ok = list->GetFieldByIndex(i, &field) && field && field->GetName();
    if (!ok) break;
    const std::string name = field->GetName();
    const std::string& value = field->GetText();
    size_t rest = 0;
    ok = AppendParsed(value.c_str(), value.size(), 1, &name, &rest);
  }
  // Changes appended before the failure stay in the list, as there is no clearing here. The
  // summary rows are not rebuilt either; that takes a call to UpdateResults.
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize change list object.");
    return 0;
  }
  return 1;
}
