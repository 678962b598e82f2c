/*
 * Holds the outcome of one file classification run and moves it to and from two stores, a text
 * file and a set of database tables. A finished run enters through UpdateResults, another report
 * through MergeReport, a stored one through either Load. Both Saves write the same state block
 * first, then users, directories, groups, classes and kept files. Files refer to directories by
 * id, and groups share class objects owned by m_results, so loading has to restore classes before
 * anything that points at them. Each database transfer, and the file Save, borrows the reporter
 * for its duration only.
 */
#include "core/classify/KEL_ClsReport.h"

// Native report file, after the header object and the owner and path
// blocks:
//   <root files> <root space>
//   <class count>                       0 below two export levels
//   per class:  <id> <name>
//               <files> <space> <n>
//               n x <dir id> <size> <attrs> <owner id> <18 date numbers> <name>
//   <top-level group count>
//   per group:  <id> <files> <space> <name>
//               <subgroup count>, the subgroups, <class ref count>,
//               one line per referenced class name (escaped name only)
//               -- or two "0" lines at the deepest written level.
// Names are written with WriteNamedString and read with ReadName.
// Version 1.1 files (the header's "Version") add the scan's identity of each
// file before its name: <known> <device> <inode> <mtime s> <mtime ns>
// (known: 0 none, 1 device and inode, 2 the time too), and "InputId"
// "<device> <inode>" after each input it belongs to. 1.0 files still load;
// their files are checked through the pinned walk from the inputs.

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/classify/KEL_ClsOperation.h"
#include "core/classify/KEL_ClsReporter.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/report/KEL_ReportHeader.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_StateSeal.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Files of this version end with the end line (KEL_StateSeal).
constexpr const char kSealedVersion[] = "1.2";

// The n kept files a save writes: all of them when they fit, else the
// largest n (the list is sorted by size first and stays so).
uint32_t FilesToWrite(KEL_ClsResultsClass* cls, uint32_t filesPerClass) {
  // With 500 kept files and a limit of 100, the pool is sorted and 100 is returned; with 40 kept,
  // 40 is returned and the order is left alone. KEL_CLS_UNLIMITED doubles as the failure value
  // when sorting fails, so callers test for it before using the count. A class without a pool
  // gives 0.
  KEL_QuorFilePool* pool = cls->GetFilePool();
  const uint32_t kept = pool ? pool->GetCount() : 0;
  const uint32_t n = std::min(kept, filesPerClass);
  if (kept > n && !pool->SortFileList()) return KEL_CLS_UNLIMITED;
  return n;
}

// Parses a record's fixed part; `position` gets the offset after it.
bool ParseFile(const std::string& line, uint32_t* dirId, uint64_t* size, uint32_t* attrs,
               uint32_t* owner, tagKEL_FILE_DATE* times, size_t* position) {
  // The pointers follow the stored order of the dates: created, modified, accessed, six numbers
  // each.
  tagKEL_DATE_TIME* t[3] = {&times->created, &times->modified, &times->accessed};
  // Stays -1 unless the scan reaches %n, which is how a record cut short just before that point is
  // told apart.
  int end = -1;
  const int got = std::sscanf(
      line.c_str(),
      "%" SCNu32 " %" SCNu64 " %" SCNu32 " %" SCNu32
      " %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd %hd%n",
      dirId, size, attrs, owner, &t[0]->year, &t[0]->month, &t[0]->day, &t[0]->hour,
      &t[0]->minute, &t[0]->second, &t[1]->year, &t[1]->month, &t[1]->day, &t[1]->hour,
      &t[1]->minute, &t[1]->second, &t[2]->year, &t[2]->month, &t[2]->day, &t[2]->hour,
      &t[2]->minute, &t[2]->second, &end);
  // 22 is the 4 leading numbers plus 3 dates of 6 numbers; %n is not counted by sscanf.
  if (got != 22 || end < 0) return false;
  *position = static_cast<size_t>(end);
  return true;
}

// The identity numbers of a version 1.1 record at `*position`.
bool ParseFileId(const std::string& line, size_t* position, tagKEL_QUOR_FILE_ID* id) {
  // %n counts from where this scan starts, not from the start of the line, so the offset is added
  // to `*position` at the end. After that `*position` stands before the file name, where ReadName
  // expects it.
  int end = -1;
  uint32_t known = 0;
  if (std::sscanf(line.c_str() + *position,
                  " %" SCNu32 " %" SCNu64 " %" SCNu64 " %" SCNd64 " %" SCNu32 "%n", &known,
                  &id->device, &id->inode, &id->mtimeSec, &id->mtimeNsec, &end) != 5 ||
      end < 0 || known > 2 || id->mtimeNsec >= 1000000000u)
    return false;
  // Stored only after the range checks, so a record with a kind above 2 or a nanosecond part of a
  // full second or more is refused, and `*position` then stays unmoved.
  id->known = known;
  *position += static_cast<size_t>(end);
  return true;
}

// Reads a line that holds one number and nothing else. For "12" the scan ends at 2, which equals
// the line's length; for "12x" it also ends at 2, but the length is 3, so the line is refused.
bool ReadCount(KEL_StringStor* store, uint32_t* count) {
  std::string line;
  if (!store->GetNextString(&line)) return false;
  int end = -1;
  return std::sscanf(line.c_str(), "%" SCNu32 "%n", count, &end) == 1 &&
         static_cast<size_t>(end) == line.size();
}

}  // namespace

namespace {

// The head's texts: dates 63 bytes, the comment 4095, the others 255 when
// set; every text 255 when read back.
constexpr KEL_ReportHeadShape kHeadShape = {
    .setCut = KEL_ReportHead::CutBack,
    .setStamp = 63,
    .setComment = 4095,
    .setText = 255,
    .readCut = KEL_ReportHead::CutBack,
    .readStamp = 255,
    .readComment = 255,
    .readText = 255,
};

}  // namespace

KEL_ClsReport::KEL_ClsReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_ReportHead("File Classification Report", kHeadShape),
      m_config(config),
      m_userConfig(user),
      m_results(user) {
  // A constructor cannot return a failure, so the outcome of the pool's Init is kept in m_valid.
  m_valid = m_pool.Init() ? 1 : 0;
}

// ClearAll empties the results first, because their file records were added through m_pool; the
// pool itself goes last.
KEL_ClsReport::~KEL_ClsReport() {
  ClearAll();
  m_pool.ClearAll();
}

// Brings the report back to no inputs, no totals and no results. The head's texts, m_showUsers,
// m_saved and m_loaded are not touched here. m_fileIds goes back to 0, which means that records
// carry no identity until a state block says otherwise.
void KEL_ClsReport::ClearAll() {
  m_summary.Clear();
  m_inputs.RemoveAll();
  m_inputIds.clear();
  m_fileIds = 0;
  m_totalFiles = 0;
  m_skippedDirs = 0;
  m_totalSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  ClearData();
}

// Drops the run's data but keeps totals and inputs. m_exportGroup is cleared before m_results, so
// it does not outlast the groups it could point into, and m_pool is reset after the results that
// used it.
void KEL_ClsReport::ClearData() {
  m_exportGroup = nullptr;
  m_results.ClearAll();
  m_paths.ClearAll();
  m_users.ClearAll();
  m_pool.Reset();
}

// Takes over a finished run: the totals come from m_results, the speed and time from the caller,
// the inputs from the operation. Without an operation the input list stays empty. The summary is
// built last, by the overload without arguments, as it reads the members set here.
int KEL_ClsReport::UpdateResults(const KEL_ClsOperation* operation, uint64_t processTimeMs,
                                 double filesPerSec) {
  m_inputs.RemoveAll();
  m_inputIds.clear();
  m_totalSpace = m_results.GetTotalSpace();
  m_totalFiles = m_results.GetTotalFiles();
  m_filesPerSec = filesPerSec;
  m_processTime = processTimeMs;
  TakeRun(operation);
  if (operation) {
    operation->GetInputs(&m_inputs);
    // What the inputs are now, for actions on the report later: a folder
    // swapped for another under its name is then refused.
    m_inputIds.clear();
    for (auto* node = m_inputs.GetHead(); node; node = node->GetNext()) {
      // One entry is pushed for each input, whatever KEL_ReadInputId reports, so that
      // m_inputIds[i] keeps describing the i-th input of m_inputs.
      tagKEL_INPUT_ID id;
      KEL_ReadInputId(node->GetName(), &id);
      m_inputIds.push_back(id);
    }
  }
  SetPluginName(m_results.GetModuleName());
  m_showUsers = 0;
  if (m_userConfig) {
    const KEL_ConfigObj* options = m_userConfig->GetAdvancedOptions();
    int32_t value = 0;
    // The flag was set to 0 above, so a missing option counts as off, the same as a stored 0.
    if (options->GetField(KEL_ADVOPT_SHOW_USER_NAMES, &value) && value) m_showUsers = 1;
  }
  return UpdateResults();
}

// Rebuilds m_summary from the members. Both Loads end with it, after the state block has been
// read, because the summary lines themselves are not part of the state that SerializeReportState
// writes.
int KEL_ClsReport::UpdateResults() {
  KEL_ReportSummary()
      .AddStamp(m_date, m_time)
      .AddTotals(m_totalFiles, m_totalSpace)
      .AddRun(m_filesPerSec, m_processTime)
      .AddSkippedDirs(m_skippedDirs)
      .StoreIn(&m_summary);
  return 1;
}

// Builds the state block that both the file Save and the database Save store;
// DeserializeReportState is its counterpart. The version written is the sealed one, and the
// reading side decides from it whether file records have identity numbers.
int KEL_ClsReport::SerializeReportState(KEL_ConfigObj* state) const {
  int ok = KEL_ReportHeader::Write(state, {{"FileType", static_cast<int32_t>(KEL_CLS_REPORT_TYPE)},
                                           {"Version", kSealedVersion},
                                           {"Date", &m_date},
                                           {"Time", &m_time},
                                           {"ReportTitle", &m_title},
                                           {"CommandName", &m_command},
                                           {"HostName", &m_host},
                                           {"UserName", &m_user},
                                           {"PluginName", &m_plugin},
                                           {"Label", &m_label},
                                           {"Comment", &m_comment},
                                           {"TotalFiles", m_totalFiles},
                                           {"TotalSpace", m_totalSpace},
                                           {"ProcessTime", m_processTime},
                                           {"FilesPerSec", m_filesPerSec},
                                           {"ShowUsers", static_cast<int32_t>(m_showUsers)},
                                           {"InputDescription", &m_inputDescription},
                                           {"InputSignature", &m_inputSignature}}) &&
           // Only a run that left folders out writes the count, so other
           // reports keep their stored form.
           (m_skippedDirs == 0 || state->AddField("SkippedDirs", m_skippedDirs));
  // Each input's identity, where known, follows it.
  return ok && WriteInputs(state, m_inputs, [&](size_t index) {
           const tagKEL_INPUT_ID id = GetInputId(index);
           // An input without a known identity writes no field and still returns 1, so the inputs
           // after it are written. On reading, SetInputId fills the gap.
           return id.known ? state->AddField("InputId", KEL_FormatInputId(id)) : 1;
         });
}

// Restores the head, totals, flags and inputs from a state block. It has to run before the file
// records are read, since it sets m_fileIds, which ReadTree and LoadTables use to choose the
// record layout.
int KEL_ClsReport::DeserializeReportState(const KEL_ConfigObj* state) {
  ReadHead(state);
  KEL_ReportHeader::ReadTexts(state, {{"PluginName", &m_plugin, 255}}, CutBack);
  state->GetField("TotalFiles", &m_totalFiles);
  state->GetField("TotalSpace", &m_totalSpace);
  // The field is absent when no folder was skipped, so the count is set to 0 before looking for
  // it.
  m_skippedDirs = 0;
  state->GetField("SkippedDirs", &m_skippedDirs);
  int32_t show = 0;
  // A state block without this field leaves m_showUsers as it was.
  if (state->GetField("ShowUsers", &show)) m_showUsers = show ? 1 : 0;
  m_results.SetModuleName(m_plugin.c_str());
  m_results.SetTotalFiles(m_totalFiles);
  m_results.SetTotalSpace(m_totalSpace);
  std::string version;
  // "1.0", an empty version and a missing one give 0; "1.1" and "1.2" give 1.
  m_fileIds = state->GetField("Version", &version) && version != "1.0" && !version.empty() ? 1 : 0;
  m_inputIds.clear();
  return ReadInputs(state, &m_inputs, [&](const KEL_Field& field) {
    // Fields with other names are accepted and passed over, so only a misplaced or malformed
    // InputId makes the read fail from here.
    if (std::strcmp(field.GetName(), "InputId") != 0) return 1;
    // Belongs to the input just read.
    tagKEL_INPUT_ID id;
    if (m_inputs.GetCount() == 0 || !KEL_ParseInputId(field.GetText(), &id)) return 0;
    // The identity goes to the last input in the list. If the first input had none and the second
    // has one, the index is 1: the list grows to two entries and entry 0 is left
    // value-initialised.
    SetInputId(m_inputs.GetCount() - 1, id);
    return 1;
  });
}

// Grows the list when needed, so indexes may be skipped and the list may be shorter than m_inputs
// when the last inputs have no identity.
void KEL_ClsReport::SetInputId(size_t index, const tagKEL_INPUT_ID& id) {
  if (m_inputIds.size() <= index) m_inputIds.resize(index + 1);
  m_inputIds[index] = id;
}

void KEL_ClsReport::AddInputPins(KEL_InputPins* pins) const {
  // The index advances together with the node, since m_inputs and m_inputIds are matched by
  // position alone.
  size_t index = 0;
  for (auto* node = m_inputs.GetHead(); node; node = node->GetNext(), ++index)
    pins->Add(node->GetName(), node->GetItem() == KEL_INPUT_FILE, GetInputId(index));
}

// Counts one file row and passes the percentage on. SaveClass and LoadTables call it once per row,
// and a class under several groups has its files in several rows, so the count can pass
// m_totalFiles: 150 rows for 100 files would give 150, which is cut to 100. A total of 0 skips the
// division.
void KEL_ClsReport::AddProcessFile() {
  ++m_processed;
  if (m_reporter && m_totalFiles) {
    // The product is taken in 64 bits, because 50,000,000 files times 100 does not fit in 32.
    const uint64_t percent = static_cast<uint64_t>(m_processed) * 100 / m_totalFiles;
    m_reporter->SetProgress(static_cast<uint32_t>(std::min<uint64_t>(percent, 100)));
  }
}

// Adds another report's totals, inputs and results to this one. A null report returns 0 with
// nothing changed, but a failure further on leaves the totals and the inputs added so far in
// place. m_summary is not rebuilt here.
int KEL_ClsReport::MergeReport(const KEL_ClsReport* other) {
  if (!other) return 0;
  m_totalFiles += other->m_totalFiles;
  m_totalSpace += other->m_totalSpace;
  // Its files are reached from its own inputs.
  size_t index = 0;
  for (auto* node = other->m_inputs.GetHead(); node; node = node->GetNext(), ++index) {
    if (!m_inputs.AddItem(node->GetItem(), node->GetName())) return 0;
    // The input just added is the last one, so its index is the count less one; the identity is
    // looked up by its position in the other report.
    SetInputId(m_inputs.GetCount() - 1, other->GetInputId(index));
  }
  return m_results.MergeResults(&other->m_results);
}

void KEL_ClsReport::Attach(KEL_ClsReporter* reporter, uint32_t* levels,
                           uint32_t* filesPerClass) {
  // The link lasts for one Save or Load. Each caller sets up a Detach object right after this
  // call. Restarting m_processed makes the progress begin at 0 for each transfer.
  m_reporter = reporter;
  m_processed = 0;
  *levels = reporter ? reporter->GetExportLevels() : KEL_CLS_UNLIMITED;
  *filesPerClass = reporter ? reporter->GetFilesPerClass() : KEL_CLS_UNLIMITED;
}

// ---------------------------------------------------------------------------
// Native report file

int KEL_ClsReport::Save(const char* path, KEL_ClsReporter* reporter) {
  uint32_t levels = 0, filesPerClass = 0;
  Attach(reporter, &levels, &filesPerClass);
  // Clears m_reporter on each way out, the early returns included, so the report does not keep a
  // pointer to a reporter that may be gone by the next call.
  struct Detach {
    KEL_ClsReporter** link;
    ~Detach() { *link = nullptr; }
  } detach{&m_reporter};
  if (!path || !*path) return 0;
  // The lines go to a temporary file beside the target, which replaces the
  // target only once the whole report is written.
  uint32_t flags = reporter ? reporter->GetFileFlags() : KEL_FILE_MODE_CREATE;
  // Creating and writing are added whatever flags the reporter gives, as the lines cannot be
  // written without them.
  flags |= KEL_FILE_CREATE | KEL_FILE_WRITE;
  KEL_SealedStateFile file;
  if (!file.Open(path, 0644, flags)) return 0;
  KEL_StringStor& store = *file.Store();
  KEL_ConfigObj state("ClsState");
  // Directories are needed only when file records are written, because those alone carry a
  // directory id. With one level, or a limit of 0 files, a stub takes the block's place, so Load
  // still finds something to read at that point.
  const int full = levels > 1 && filesPerClass != 0;
  // This order is the file's layout and must match Load: state, users, directories, tree. The
  // first failure skips the rest, and Seal is told of it through `ok`.
  int ok = SerializeReportState(&state) && state.Serialize(&store) && m_users.Serialize(&store) &&
           (full ? m_paths.Serialize(&store) : KEL_QuorPathHash::SerializeStub(&store)) &&
           WriteTree(&store, levels, filesPerClass);
  // A stop asked meanwhile keeps the file at the target as it was.
  if (!file.Seal(ok, m_results.GetTotalFiles()) || KEL_IsExportStopped(reporter) ||
      !file.Commit())
    return 0;
  m_saved = 1;
  return 1;
}

// Writes the classes ahead of the groups, because ReadClassRefs looks up each referenced name
// among the classes already read. ReadTree must be changed together with any line written here.
int KEL_ClsReport::WriteTree(KEL_StringStor* store, uint32_t levels, uint32_t filesPerClass) {
  if (!store->WriteString("%" PRIu32 " %" PRIu64, m_results.GetTotalFiles(),
                          m_results.GetTotalSpace()))
    return 0;
  // Below two levels WriteGroup writes no class references, so no class needs to be listed either.
  if (levels < 2) {
    if (!store->WriteString("0")) return 0;
  } else {
    const KEL_ClsResultsModule::ClassList* classes = m_results.GetClassList();
    if (!store->WriteString("%" PRIu32, classes->GetCount())) return 0;
    for (auto* node = classes->GetHead(); node; node = node->GetNext()) {
      KEL_ClsResultsClass* cls = node->GetItem();
      // Called before the class's lines are written, since it may sort the list that is walked
      // below and since its result is part of the second line.
      const uint32_t n = FilesToWrite(cls, filesPerClass);
      if (n == KEL_CLS_UNLIMITED) return 0;
      if (!store->WriteNamedString(cls->GetClassNameA(), "%" PRIu32, cls->GetClassId()) ||
          !store->WriteString("%" PRIu32 " %" PRIu64 " %" PRIu32, cls->GetFileCount(),
                              cls->GetTotalSize(), n))
        return 0;
      uint32_t written = 0;
      // With n at 0 the pool may be missing, so it is not asked for its head. The record count has
      // already been written as n, and the reader takes exactly that many lines as records before
      // it looks for the next class.
      for (auto* f = n ? cls->GetFilePool()->GetHead() : nullptr; f && written < n;
           f = f->GetNext(), ++written) {
        const tagKEL_QUOR_FILE_EX* e = f->GetItem();
        const tagKEL_DATE_TIME* t[3] = {&e->times.created, &e->times.modified,
                                        &e->times.accessed};
        // The date fields are short and are widened to int when passed, hence %d here against %hd
        // in ParseFile. The 22 numbers of the fixed part are followed by the five that ParseFileId
        // reads, then the name.
        if (!store->WriteNamedString(
                e->name,
                "%" PRIu32 " %" PRIu64 " %" PRIu32 " %" PRIu32
                " %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d"
                " %" PRIu32 " %" PRIu64 " %" PRIu64 " %" PRId64 " %" PRIu32,
                e->dirId, e->size, e->attributes, e->ownerId, t[0]->year, t[0]->month,
                t[0]->day, t[0]->hour, t[0]->minute, t[0]->second, t[1]->year, t[1]->month,
                t[1]->day, t[1]->hour, t[1]->minute, t[1]->second, t[2]->year, t[2]->month,
                t[2]->day, t[2]->hour, t[2]->minute, t[2]->second, e->id.known, e->id.device,
                e->id.inode, e->id.mtimeSec, e->id.mtimeNsec))
          return 0;
      }
    }
  }
  const KEL_ClsResultsModule::GroupList* groups = m_results.GetGroupList();
  if (!store->WriteString("%" PRIu32, groups->GetCount())) return 0;
  for (auto* node = groups->GetHead(); node; node = node->GetNext())
    if (!WriteGroup(store, node->GetItem(), 1, levels)) return 0;
  return 1;
}

// Writes one group and what lies below it, depth first; top-level groups are level 1. With
// `levels` at 2, a top-level group lists its subgroups and classes, while each subgroup is written
// with its own totals and two zeros.
int KEL_ClsReport::WriteGroup(KEL_StringStor* store, KEL_ClsResultsGroup* group, uint32_t level,
                              uint32_t levels) {
  if (!store->WriteNamedString(group->GetGroupName(), "%" PRIu32 " %" PRIu32 " %" PRIu64,
                               group->GetGroupId(), group->GetFileCount(),
                               group->GetTotalSize()))
    return 0;
  // The zeros stand for the subgroup count and the class reference count, so the reader handles a
  // group at the cut like one that is simply empty.
  if (level >= levels) return store->WriteString("0") && store->WriteString("0");
  if (!store->WriteString("%" PRIu32, group->GetGroupCount())) return 0;
  for (auto* node = group->GetGroupList()->GetHead(); node; node = node->GetNext())
    if (!WriteGroup(store, node->GetItem(), level + 1, levels)) return 0;
  if (!store->WriteString("%" PRIu32, group->GetClassCount())) return 0;
  // With no format given, the line holds the escaped name alone, which ReadClassRefs unescapes as
  // a whole.
  for (auto* node = group->GetClassList()->GetHead(); node; node = node->GetNext())
    if (!store->WriteNamedString(node->GetItem()->GetClassNameA(), nullptr)) return 0;
  return 1;
}

// The old contents are cleared first, so even a null path leaves an empty report behind. After a
// later failure the report may hold part of the file; m_loaded is set only when everything was
// read.
int KEL_ClsReport::Load(const char* path) {
  ClearAll();
  if (!path) return 0;
  uint32_t type = 0;
  // The type is checked before the file is opened for reading, so a report of another kind gets
  // its own message and no parsing.
  if (!KEL_QuorGetReportType(path, &type)) return 0;
  if (type != KEL_CLS_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load results file (Invalid File Type).");
    return 0;
  }
  KEL_StringStor store;
  if (!store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  KEL_ConfigObj state("ClsReport");
  if (!state.Deserialize(&store)) return 0;
  std::string version;
  state.GetField("Version", &version);
  // The version has to be known first, as the listed ones date from before the end line. The check
  // comes before users, directories and tree are read.
  if (!KEL_CheckReportSeal(path, version, {"", "1.0", "1.1"})) return 0;
  if (!DeserializeReportState(&state)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  if (!m_users.Deserialize(&store)) return 0;
  if (!m_paths.Deserialize(&store) || !ReadTree(&store)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  if (!store.Close()) return 0;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

// Reads what WriteTree wrote, line for line. The totals on the first line replace those that
// DeserializeReportState put into m_results; m_totalFiles and m_totalSpace keep the state block's
// values.
int KEL_ClsReport::ReadTree(KEL_StringStor* store) {
  std::string line;
  uint32_t files = 0, count = 0;
  uint64_t space = 0;
  if (!store->GetNextString(&line) ||
      std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu64, &files, &space) != 2)
    return 0;
  m_results.SetTotalFiles(files);
  m_results.SetTotalSpace(space);
  if (!ReadCount(store, &count)) return 0;
  KEL_ClsResultsModule::ClassList* classes = m_results.GetClassList();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0, n = 0;
    int end = -1;
    std::string name;
    // The order of the tests matters: `end` is a valid offset only once sscanf has returned 1. A
    // name holding a zero byte is refused because SetClassName takes a C string and would see only
    // the part before it.
    if (!store->GetNextString(&line) ||
        std::sscanf(line.c_str(), "%" SCNu32 "%n", &id, &end) != 1 ||
        !KEL_StringStor::ReadName(line.c_str(), line.size(), static_cast<size_t>(end), &name) ||
        name.empty() || name.find('\0') != std::string::npos)
      return 0;
    // The smart pointer owns the class until the list has accepted it, so the returns in between
    // free it along with the files read so far.
    auto cls = std::make_unique<KEL_ClsResultsClass>();
    cls->SetClassName(name.c_str());
    if (!cls->Init(KEL_CLS_UNLIMITED)) return 0;
    if (!store->GetNextString(&line) ||
        std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu64 " %" SCNu32, &files, &space, &n) != 3)
      return 0;
    // The counts come from the line and not from the number of records. A class of 500 files saved
    // with a limit of 100 has n at 100 but still reports 500.
    cls->SetFileCount(files);
    cls->SetTotalSize(space);
    for (uint32_t f = 0; f < n; ++f) {
      uint32_t dirId = 0, attrs = 0, owner = 0;
      uint64_t size = 0;
      tagKEL_FILE_DATE times{};
      size_t position = 0;
      std::string fileName;
      // Stays as constructed for files without identity numbers, where ParseFileId is skipped and
      // the name follows the dates directly.
      tagKEL_QUOR_FILE_ID fileId;
      // Each test moves on from where the one before it stopped: ParseFile sets `position`,
      // ParseFileId advances it, ReadName starts there. The size is handed over in two halves:
      // 5,368,709,120 bytes becomes 1,073,741,824 low and 1 high.
      if (!store->GetNextString(&line) ||
          !ParseFile(line, &dirId, &size, &attrs, &owner, &times, &position) ||
          (m_fileIds && !ParseFileId(line, &position, &fileId)) ||
          !KEL_StringStor::ReadName(line.c_str(), line.size(), position, &fileName) ||
          fileName.find('\0') != std::string::npos ||
          !cls->GetFilePool()->AddFile(&m_pool, dirId, fileName.c_str(),
                                       static_cast<uint32_t>(size),
                                       static_cast<uint32_t>(size >> 32), attrs, owner, &times,
                                       &fileId))
        return 0;
    }
    // Listed under the id the file gives; the running id rises past it.
    KEL_ClsResultsClass* raw = cls.get();
    // A second class with the same id fails the load. Ownership passes to the list only when
    // AddItemWithId succeeds, which is why release comes after it.
    if (classes->GetNodeById(id) || !classes->AddItemWithId(raw, id)) return 0;
    cls.release();
    classes->GetTail()->SetName(raw->GetClassNameA());
    raw->SetClassId(id);
    // With the next id at 5, reading id 9 raises it to 10, while reading id 3 leaves it at 5. A
    // class added later therefore does not get an id already used in the file. KEL_NO_ID is left
    // out of this.
    if (id >= classes->GetNextId() && id != KEL_NO_ID) classes->SetNextId(id + 1);
  }
  // The null parent selects the top-level list.
  return ReadGroupList(store, nullptr);
}

// Reads a count and that many groups, calling itself for the subgroups of each. A null parent
// means the list in m_results, otherwise the groups go into the parent's own list.
int KEL_ClsReport::ReadGroupList(KEL_StringStor* store, KEL_ClsResultsGroup* parent) {
  uint32_t count = 0;
  if (!ReadCount(store, &count)) return 0;
  KEL_List<KEL_ClsResultsGroup*>* list =
      parent ? parent->GetGroupList() : m_results.GetGroupList();
  for (uint32_t i = 0; i < count; ++i) {
    std::string line, name;
    uint32_t id = 0, files = 0;
    uint64_t space = 0;
    int end = -1;
    // Ids need to be unique only among the groups of one list, so the duplicate test looks no
    // further than that. As with classes, `end` is used only after the scan has matched its three
    // numbers.
    if (!store->GetNextString(&line) ||
        std::sscanf(line.c_str(), "%" SCNu32 " %" SCNu32 " %" SCNu64 "%n", &id, &files, &space,
                    &end) != 3 ||
        !KEL_StringStor::ReadName(line.c_str(), line.size(), static_cast<size_t>(end), &name) ||
        name.empty() || name.find('\0') != std::string::npos || list->GetNodeById(id))
      return 0;
    auto group = std::make_unique<KEL_ClsResultsGroup>(&m_results, parent);
    group->SetGroupName(name.c_str());
    group->SetGroupId(id);
    group->SetFileCount(files);
    group->SetTotalSize(space);
    KEL_ClsResultsGroup* raw = group.get();
    // The group joins its list before its contents are read. A failure further down then leaves it
    // owned by the list, to be freed when the results are cleared.
    if (!list->AddItemWithId(raw, id)) return 0;
    group.release();
    list->GetTail()->SetName(raw->GetGroupName());
    if (id >= list->GetNextId() && id != KEL_NO_ID) list->SetNextId(id + 1);
    // Subgroups come first and class references second, in the order WriteGroup writes them.
    if (!ReadGroupList(store, raw) || !ReadClassRefs(store, raw)) return 0;
  }
  return 1;
}

// Links a group to classes that ReadTree has already created. No class is made here: the group
// gets a pointer to the shared object, so one class may stand under several groups.
int KEL_ClsReport::ReadClassRefs(KEL_StringStor* store, KEL_ClsResultsGroup* group) {
  uint32_t count = 0;
  if (!ReadCount(store, &count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::string line, name;
    if (!store->GetNextString(&line) ||
        !KEL_StringStor::UnescapeName(line.c_str(), line.size(), &name))
      return 0;
    KEL_ClsResultsClass* cls = nullptr;
    // A name that is not in the class list fails the load, as there would be nothing to link to. A
    // zero byte is refused first, because the lookup by C string would otherwise match on the
    // shortened name.
    if (name.find('\0') != std::string::npos || !m_results.GetClass(name.c_str(), &cls)) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_ClsReport::ReadClassRefs: invalid class name - %s",
                 name.c_str());
      return 0;
    }
    if (!group->AddClass(cls)) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Report database

struct KEL_ClsReport::SqlSave {
  // The working state of one database save, passed down through SaveGroup and SaveClass.
  KEL_SqlManager* manager = nullptr;
  uint32_t levels = 0;
  uint32_t filesPerClass = 0;
  KEL_SqlRowWriter groups, classes, files;
  // One buffer serves all three tables. Each user clears it, fills it and adds the row before
  // going on to children or files, so the recursion never needs an earlier row's contents.
  KEL_SqlParams row;
};

// Stores the report as a set of tables named after its id. Unlike the file Save, it refuses a
// report without files.
int KEL_ClsReport::Save(KEL_SqlManager* manager, KEL_ClsReporter* reporter) {
  if (!manager) return 0;
  if (m_totalFiles == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsReport::Save: unable to save an empty report");
    return 0;
  }
  uint32_t levels = 0, filesPerClass = 0;
  Attach(reporter, &levels, &filesPerClass);
  struct Detach {
    KEL_ClsReporter** link;
    ~Detach() { *link = nullptr; }
  } detach{&m_reporter};
  // Comes before SaveTables draws group and class ids from the manager, which has to start with
  // the root's id.
  manager->ResetState();
  uint32_t id = 0xFFFFFFFFu;
  if (!manager->CreateReport(KEL_CLS_REPORT_TYPE, KEL_SqlReportDate(m_date).c_str(), m_time.c_str(),
                             m_host.c_str(), m_user.c_str(), m_title.c_str(), m_label.c_str(),
                             m_totalFiles, m_totalSpace, m_inputDescription.c_str(),
                             m_inputSignature.c_str(), &id))
    return 0;
  KEL_ConfigObj state("ClsState");
  // Once CreateReport has succeeded, a failure at any of these steps removes the report again, so
  // no half-written one stays in the database.
  if (!SerializeReportState(&state) || !manager->SaveReportState(&state, id) ||
      !SaveTables(manager, id, levels, filesPerClass) || !manager->CloseReport(id)) {
    manager->CleanupReport(id);
    return 0;
  }
  m_saved = 1;
  return 1;
}

// Creates the five tables, fills users and directories, then writes groups, classes and files in
// one walk of the tree. The group, class, file and directory tables are created even when the
// limits leave them empty, because LoadTables selects from them by name.
int KEL_ClsReport::SaveTables(KEL_SqlManager* manager, uint32_t id, uint32_t levels,
                              uint32_t filesPerClass) {
  const std::string users = KEL_SqlManager::BuildTableName(id, "_users");
  const std::string groups = KEL_SqlManager::BuildTableName(id, "_groups");
  const std::string classes = KEL_SqlManager::BuildTableName(id, "_classes");
  const std::string files = KEL_SqlManager::BuildTableName(id, "_files");
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  if (!manager->CreateTable(users.c_str(), "UserList") ||
      !m_users.Serialize(manager, users.c_str()) ||
      !manager->CreateTable(groups.c_str(), "ClsGroups") ||
      !manager->CreateTable(classes.c_str(), "ClsClasses") ||
      !manager->CreateTable(files.c_str(), "ClsFiles") ||
      !manager->CreateTable(dirs.c_str(), "PathHash"))
    return 0;
  // The same condition as in the file Save: without file rows no directory id is referred to, and
  // the table stays empty.
  if (levels >= 2 && filesPerClass != 0 && !m_paths.Serialize(manager, dirs.c_str())) return 0;

  SqlSave save;
  save.manager = manager;
  save.levels = levels;
  save.filesPerClass = filesPerClass;
  if (!save.groups.Open(manager, groups.c_str(), "id, pid, tfiles, tspace, name") ||
      !save.classes.Open(manager, classes.c_str(), "id, gid, tfiles, tspace, name") ||
      !save.files.Open(manager, files.c_str(),
                       "cid, did, size, attrs, uid, cdt, mdt, adt, name, idk, dev, ino, mts, mtn"))
    return 0;
  // The first id stands for the root, which gets no row of its own. Top-level groups carry it as
  // their parent, and LoadTables recognises it as 0.
  const uint32_t rootId = manager->GetNextGroupId();
  for (auto* node = m_results.GetGroupList()->GetHead(); node; node = node->GetNext())
    if (!SaveGroup(&save, node->GetItem(), rootId, 1)) return 0;
  // A class that no group holds (a plug-in class outside every group) would
  // otherwise be lost: it is written under the root's id.
  if (levels >= 2) {
    for (auto* node = m_results.GetClassList()->GetHead(); node; node = node->GetNext()) {
      KEL_ClsResultsGroup* holder = nullptr;
      // A failed lookup means that no group holds the class. Classes that have a group are left to
      // SaveGroup, so they are not written a second time here.
      if (!m_results.GetFirstClassGroup(node->GetItem(), &holder) &&
          !SaveClass(&save, node->GetItem(), rootId))
        return 0;
    }
  }
  KEL_SqlRowWriter* writers[] = {&save.groups, &save.classes, &save.files};
  // Rows count as written only when their writer has closed without error; a failure here makes
  // Save remove the report.
  for (KEL_SqlRowWriter* writer : writers) {
    if (!writer->Close()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer->GetSql());
      return 0;
    }
  }
  return 1;
}

int KEL_ClsReport::SaveGroup(SqlSave* save, KEL_ClsResultsGroup* group, uint32_t parentId,
                             uint32_t level) {
  // The id is drawn before the subgroups are visited, so a parent has a lower id than its
  // children. The sort order in LoadTables depends on that.
  const uint32_t id = save->manager->GetNextGroupId();
  save->row.Clear()
      .AddUInt32(id)
      .AddUInt32(parentId)
      .AddUInt32(group->GetFileCount())
      .AddUInt64(group->GetTotalSize())
      .AddBinary(group->GetGroupName());
  if (!save->groups.AddRow(save->row)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", save->groups.GetSql());
    return 0;
  }
  // The deepest saved level keeps its own totals but writes neither subgroups nor classes. With
  // `levels` at 2, a level 1 group goes on and a level 2 group stops here.
  if (level >= save->levels) return 1;
  for (auto* node = group->GetGroupList()->GetHead(); node; node = node->GetNext())
    if (!SaveGroup(save, node->GetItem(), id, level + 1)) return 0;
  if (save->levels >= 2)
    for (auto* node = group->GetClassList()->GetHead(); node; node = node->GetNext())
      if (!SaveClass(save, node->GetItem(), id)) return 0;
  return 1;
}

// Draws a new id on each call, so a class under two groups gets two rows, each with a full set of
// file rows. LoadTables joins them again by name.
int KEL_ClsReport::SaveClass(SqlSave* save, KEL_ClsResultsClass* cls, uint32_t groupId) {
  const uint32_t id = save->manager->GetNextClassId();
  save->row.Clear()
      .AddUInt32(id)
      .AddUInt32(groupId)
      .AddUInt32(cls->GetFileCount())
      .AddUInt64(cls->GetTotalSize())
      .AddBinary(cls->GetClassNameA());
  if (!save->classes.AddRow(save->row)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", save->classes.GetSql());
    return 0;
  }
  const uint32_t n = FilesToWrite(cls, save->filesPerClass);
  if (n == KEL_CLS_UNLIMITED) return 0;
  uint32_t written = 0;
  for (auto* f = n ? cls->GetFilePool()->GetHead() : nullptr; f && written < n;
       f = f->GetNext(), ++written) {
    const tagKEL_QUOR_FILE_EX* e = f->GetItem();
    // The values must follow the column list given to save.files.Open: five numbers, three dates,
    // the name and five identity values, 14 in all.
    save->row.Clear().AddUInt32(id).AddUInt32(e->dirId).AddUInt64(e->size).AddUInt32(
        e->attributes).AddUInt32(e->ownerId);
    KEL_SqlAddDateTime(&save->row, e->times.created);
    KEL_SqlAddDateTime(&save->row, e->times.modified);
    KEL_SqlAddDateTime(&save->row, e->times.accessed);
    save->row.AddBinary(e->name)
        .AddInt32(static_cast<int32_t>(e->id.known))
        .AddUInt64(e->id.device)
        .AddUInt64(e->id.inode)
        .AddInt64(e->id.mtimeSec)
        .AddUInt32(e->id.mtimeNsec);
    if (!save->files.AddRow(save->row)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", save->files.GetSql());
      return 0;
    }
    AddProcessFile();
  }
  return 1;
}

// Reads a report back from its tables. With `loadFiles` at 0 only the state, users, groups and
// classes are restored, and neither directories nor file rows are read.
int KEL_ClsReport::Load(KEL_SqlManager* manager, KEL_ClsReporter* reporter, uint32_t reportId,
                        int loadFiles) {
  if (!manager) return 0;
  // Attach is needed here for the progress link; the two limits it returns are not applied when
  // loading.
  uint32_t levels = 0, filesPerClass = 0;
  Attach(reporter, &levels, &filesPerClass);
  struct Detach {
    KEL_ClsReporter** link;
    ~Detach() { *link = nullptr; }
  } detach{&m_reporter};
  manager->ResetState();
  KEL_SqlReportInfo info;
  if (!manager->GetReportInfo(reportId, &info)) return 0;
  if (info.GetReportType() != KEL_CLS_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsReport::Load: invalid report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  // Cleared only now, so an unknown id or a report of another type leaves the present contents as
  // they were.
  ClearAll();
  KEL_ConfigObj state("ClsState");
  if (!manager->LoadReportState(&state, reportId) || !DeserializeReportState(&state)) return 0;
  const std::string users = KEL_SqlManager::BuildTableName(reportId, "_users");
  const std::string dirs = KEL_SqlManager::BuildTableName(reportId, "_dirs");
  if (!m_users.Deserialize(manager, users.c_str())) return 0;
  if (loadFiles && !m_paths.Deserialize(manager, dirs.c_str())) return 0;
  if (!LoadTables(manager, reportId, loadFiles)) return 0;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

namespace {

// Names are passed on as C strings, so one with a zero byte inside would be cut short, and two
// different names could become the same.
bool CleanName(const std::string& name) {
  return !name.empty() && name.find('\0') == std::string::npos;
}

// A row of the groups or classes table: id, parent (group) id, files,
// space, name; each column that cannot be read is reported by its message.
struct TreeRow {
  uint32_t id = 0, parent = 0, files = 0;
  uint64_t space = 0;
  std::string name;
};
// The messages stand in the order in which ReadTreeRow reads the columns: entry 0 belongs to
// column 1, entry 4 to column 5.
const char* const kGroupColumns[] = {"Cannot bind SQL group ID column",
                                     "Cannot bind SQL parent group ID column",
                                     "Cannot bind SQL file count column",
                                     "Cannot bind SQL total space column",
                                     "Cannot bind SQL group name column"};
const char* const kClassColumns[] = {"Cannot bind SQL class ID column",
                                     "Cannot bind SQL group ID column",
                                     "Cannot bind SQL file count column",
                                     "Cannot bind SQL total space column",
                                     "Cannot bind SQL class name column"};

int ReadTreeRow(KEL_SqlManager* manager, uint32_t st, const char* const messages[5],
                TreeRow* row) {
  // Counts the columns read so far, which is also the index of the message for the one that fails.
  // If the space column fails, three were read and entry 3 is reported. If the name was read but
  // is empty or holds a zero byte, the count is already 5 and entry 4 is used.
  int column = 0;
  if (manager->GetUInt32(st, 1, &row->id) && ++column && manager->GetUInt32(st, 2, &row->parent) &&
      ++column && manager->GetUInt32(st, 3, &row->files) && ++column &&
      manager->GetUInt64(st, 4, &row->space) && ++column && manager->GetBinary(st, 5, &row->name) &&
      ++column && CleanName(row->name))
    return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", messages[column < 5 ? column : 4]);
  return 0;
}

}  // namespace

// Rebuilds groups, then classes, then files, since each kind of row refers to the one before it by
// id. The maps translate the stored ids into the objects made here and are needed only during the
// load.
int KEL_ClsReport::LoadTables(KEL_SqlManager* manager, uint32_t id, int loadFiles) {
  const std::string groupTable = KEL_SqlManager::BuildTableName(id, "_groups");
  const std::string classTable = KEL_SqlManager::BuildTableName(id, "_classes");
  const std::string fileTable = KEL_SqlManager::BuildTableName(id, "_files");
  std::unordered_map<uint32_t, KEL_ClsResultsGroup*> groups;
  // Class rows: the class, and whether its files are read from this row (a
  // class under several groups has its files stored under each row; they
  // are kept once).
  std::unordered_map<uint32_t, std::pair<KEL_ClsResultsClass*, bool>> classes;
  {
    KEL_SqlQuery q(manager);
    // Sorting by parent puts each parent before its children, because a parent's id is lower than
    // theirs. Take group 1 under the root, 2 under 1, and 3 under the root: the rows arrive as 1,
    // 3, 2, and group 1 is known when 2 asks for it.
    if (!q.Run("SELECT id, pid, tfiles, tspace, name FROM " + groupTable + " ORDER BY pid, id"))
      return 0;
    // Next gives 0 at the end of the rows and a negative value on an error, which must not be
    // taken for the end.
    for (int row; (row = q.Next()) != 0;) {
      if (row < 0) return 0;
      TreeRow r;
      if (!ReadTreeRow(manager, q.Id(), kGroupColumns, &r)) return 0;
      const uint32_t gid = r.id, pid = r.parent, files = r.files;
      const uint64_t space = r.space;
      const std::string& name = r.name;
      KEL_ClsResultsGroup* group = nullptr;
      if (pid == 0) {
        if (!m_results.AddGroup(name.c_str(), &group)) return 0;
      } else {
        auto parent = groups.find(pid);
        if (parent == groups.end()) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Invalid parent group id - %ld", static_cast<long>(pid));
          return 0;
        }
        if (!parent->second->AddGroup(name.c_str(), &group)) return 0;
      }
      group->SetFileCount(files);
      group->SetTotalSize(space);
      groups[gid] = group;
    }
  }
  {
    KEL_SqlQuery q(manager);
    if (!q.Run("SELECT id, gid, tfiles, tspace, name FROM " + classTable + " ORDER BY id"))
      return 0;
    for (int row; (row = q.Next()) != 0;) {
      if (row < 0) return 0;
      TreeRow r;
      if (!ReadTreeRow(manager, q.Id(), kClassColumns, &r)) return 0;
      const uint32_t cid = r.id, gid = r.parent, files = r.files;
      const uint64_t space = r.space;
      const std::string& name = r.name;
      // The root's id (0) holds the classes that no group holds.
      auto group = groups.find(gid);
      // For the root's id the lookup finds nothing, and that is allowed. `group` must therefore
      // not be used before gid has been tested, as is done again below.
      if (gid != 0 && group == groups.end()) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class group id - %ld", static_cast<long>(gid));
        return 0;
      }
      KEL_ClsResultsClass* cls = nullptr;
      // The class is looked up by name because each group it stands under has its own row for it.
      // Only the row that creates the class is marked as first.
      const bool first = !m_results.GetClass(name.c_str(), &cls);
      if (first && !m_results.AddClass(name.c_str(), &cls)) return 0;
      cls->SetFileCount(files);
      cls->SetTotalSize(space);
      if (gid != 0 && !group->second->AddClass(cls)) return 0;
      // A class stored as rows 4 and 7 maps both ids to one object, with true for 4 and false for
      // 7. File rows under 4 are kept and those under 7 are left out below.
      classes[cid] = {cls, first};
    }
  }
  if (!loadFiles) return 1;
  KEL_SqlQuery q(manager);
  // Reports of version 1.1 and later keep each file's identity.
  if (!q.Run(std::string("SELECT cid, did, size, attrs, uid, cdt, mdt, adt, name") +
             (m_fileIds ? ", idk, dev, ino, mts, mtn" : "") + " FROM " + fileTable +
             " ORDER BY id"))
    return 0;
  for (int row; (row = q.Next()) != 0;) {
    if (row < 0) return 0;
    uint32_t cid = 0, did = 0, attrs = 0, uid = 0;
    uint64_t size = 0;
    tagKEL_SQL_TIMESTAMP ts[3] = {};
    // A null date leaves the zeros that `times` starts with, in place of a converted value.
    int isNull[3] = {0, 0, 0};
    std::string name;
    if (!manager->GetUInt32(q.Id(), 1, &cid) || !manager->GetUInt32(q.Id(), 2, &did) ||
        !manager->GetUInt64(q.Id(), 3, &size) || !manager->GetUInt32(q.Id(), 4, &attrs) ||
        !manager->GetUInt32(q.Id(), 5, &uid) ||
        !manager->GetTimestamp(q.Id(), 6, &ts[0], &isNull[0]) ||
        !manager->GetTimestamp(q.Id(), 7, &ts[1], &isNull[1]) ||
        !manager->GetTimestamp(q.Id(), 8, &ts[2], &isNull[2]) ||
        !manager->GetBinary(q.Id(), 9, &name) || !CleanName(name))
      return 0;
    tagKEL_QUOR_FILE_ID fileId;
    int32_t known = 0;
    // The same limits as in ParseFileId. Without identity columns `known` stays 0, so the file
    // counts as having no identity.
    if (m_fileIds &&
        (!manager->GetInt32(q.Id(), 10, &known) || known < 0 || known > 2 ||
         !manager->GetUInt64(q.Id(), 11, &fileId.device) ||
         !manager->GetUInt64(q.Id(), 12, &fileId.inode) ||
         !manager->GetInt64(q.Id(), 13, &fileId.mtimeSec) ||
         !manager->GetUInt32(q.Id(), 14, &fileId.mtimeNsec) || fileId.mtimeNsec >= 1000000000u))
      return 0;
    fileId.known = static_cast<uint32_t>(known);
    auto cls = classes.find(cid);
    if (cls == classes.end()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid class id - %ld", static_cast<long>(cid));
      return 0;
    }
    // Rows of a repeated class are still read and checked but add no file; otherwise a class under
    // two groups would end up with each file twice.
    if (cls->second.second) {
      tagKEL_FILE_DATE times{};
      tagKEL_DATE_TIME* t[3] = {&times.created, &times.modified, &times.accessed};
      for (int i = 0; i < 3; ++i)
        if (!isNull[i]) *t[i] = KEL_SqlDateTime(ts[i]);
      if (!cls->second.first->GetFilePool()->AddFile(&m_pool, did, name.c_str(),
                                                     static_cast<uint32_t>(size),
                                                     static_cast<uint32_t>(size >> 32), attrs,
                                                     uid, &times, &fileId))
        return 0;
    }
    // Skipped rows count too, so the progress moves with the rows read, not with the files kept.
    AddProcessFile();
  }
  return 1;
}
