/*
 * Holds the results of a disk-space analysis and carries them to and from a native report file or
 * a set of database tables. During a run AddFile fills the tree and the owner list, and
 * UpdateResults then sets the counters and builds the summary. Both stores share one header
 * object, which has to be read before the tree because it supplies the totals. Loads fill the
 * report in place, so one that fails after the clearing step leaves it partly filled, with the
 * loaded flag at 0.
 */
#include "core/diskspace/KEL_SizeReport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/diskspace/KEL_SizeReporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_ReportHeader.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_StateSeal.h"
#include "core/report/KEL_ReportSummary.h"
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
constexpr const char kSealedVersion[] = "1.1";

// Names the header object on saving and on loading, for the file and the database alike.
constexpr const char* kStateName = "SizeState";

// Detaches the reporter when a save or load ends.
struct Detach {
  // Points at the report's member, not at the reporter, so whichever return ends the call sets
  // that member back to null.
  KEL_SizeReporter** link;
  ~Detach() { *link = nullptr; }
};

// Stored texts are handed on as C strings, which end at the first null byte: "ab", a null and "cd"
// would silently become "ab". Such rows are refused instead.
bool CleanText(const std::string& text) { return text.find('\0') == std::string::npos; }

// A row's three file times; a NULL stays all zero.
tagKEL_FILE_DATE Times(const tagKEL_SQL_TIMESTAMP ts[3], const int isNull[3]) {
  // The order created, modified, accessed matches the columns cdt, mdt, adt, which the loaders
  // read into ts[0] to ts[2].
  tagKEL_FILE_DATE times{};
  tagKEL_DATE_TIME* t[3] = {&times.created, &times.modified, &times.accessed};
  for (int i = 0; i < 3; ++i)
    if (!isNull[i]) *t[i] = KEL_SqlDateTime(ts[i]);
  return times;
}

}  // namespace

// The head's texts: at most 255 bytes, set and read back.
constexpr KEL_ReportHeadShape kHeadShape = {
    .setCut = KEL_ReportHead::CutCopy,
    .setStamp = 255,
    .setComment = 255,
    .setText = 255,
    .readCut = KEL_ReportHead::CutCopy,
    .readStamp = 255,
    .readComment = 255,
    .readText = 255,
};

KEL_SizeReport::KEL_SizeReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_ReportHead("Disk Space Analysis Report", kHeadShape),
      m_config(config),
      m_userConfig(user) {
  // A constructor cannot return a failure, so the outcome is kept for IsValid.
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_SizeReport::~KEL_SizeReport() {
  ClearAll();
  m_pool.ClearAll();
}

// The saved flag, the header texts and the export limits are not touched here.
void KEL_SizeReport::ClearAll() {
  m_summary.Clear();
  m_inputs.RemoveAll();
  m_totalFiles = 0;
  m_skippedDirs = 0;
  m_totalSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  m_loaded = 0;
  m_showUsers = 0;
  ClearData();
}

void KEL_SizeReport::ClearData() {
  // This pointer leads into the tree, so it is dropped along with the nodes.
  m_exportTree = nullptr;
  m_tree.ClearAll();
  m_actionResults.ClearAll();
  m_users.ClearAll();
  // The pool is reset last, because the tree's nodes are built from it and must be let go first.
  m_pool.Reset();
}

// Only the tree and the owner list grow here. The report's own file and space counters stay as
// they are until UpdateResults receives them at the end of the run.
int KEL_SizeReport::AddFile(const KEL_SizeOperation* /*operation*/, KEL_FileTask* task) {
  if (!task) return 0;
  return m_tree.AddFile(&m_pool, &m_users, task->GetDirName(), 0, task, &m_addChain);
}

int KEL_SizeReport::AddActionResult(KEL_SizeActionResult* result) {
  if (!result) return 0;
  if (!m_actionResults.AddItem(result)) {
    // The caller has already given the result away, so it is freed here. Callers must not use or
    // delete it after a 0.
    delete result;
    return 0;
  }
  return 1;
}

int KEL_SizeReport::UpdateResults(const KEL_SizeOperation* operation, uint32_t totalFiles,
                                  uint64_t totalSpace, uint64_t processTimeMs,
                                  double filesPerSec) {
  // Emptied before the operation is looked at, so without one the report ends up with no inputs.
  m_inputs.RemoveAll();
  m_totalFiles = totalFiles;
  m_totalSpace = totalSpace;
  m_processTime = processTimeMs;
  m_filesPerSec = filesPerSec;
  if (operation) operation->GetInputs(&m_inputs);
  TakeRun(operation);
  // Owners count as not shown when there is no user configuration or the option is missing from
  // it.
  m_showUsers = 0;
  if (m_userConfig) {
    int32_t value = 0;
    if (m_userConfig->GetAdvancedOptions()->GetField(KEL_ADVOPT_SHOW_USER_NAMES, &value)) m_showUsers = value;
  }
  return UpdateResults();
}

// The summary is not stored. A run and both loads end with this call, which derives it again from
// the header and the counters.
int KEL_SizeReport::UpdateResults() {
  return KEL_ReportSummary()
      .AddStamp(m_date, m_time)
      .AddTotals(m_totalFiles, m_totalSpace)
      .AddRun(m_filesPerSec, m_processTime)
      .AddSkippedDirs(m_skippedDirs)
      .StoreIn(&m_summary);
}

// The field names are the contract with DeserializeReportState and with reports already saved, so
// renaming one makes its value unreadable there.
int KEL_SizeReport::SerializeReportState(KEL_ConfigObj* state) const {
  int ok = KEL_ReportHeader::Write(state, {{"FileType", static_cast<int32_t>(KEL_SIZE_REPORT_TYPE)},
                                           {"Version", kSealedVersion},
                                           {"Date", &m_date},
                                           {"Time", &m_time},
                                           {"ReportTitle", &m_title},
                                           {"CommandName", &m_command},
                                           {"HostName", &m_host},
                                           {"UserName", &m_user},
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
  return ok && WriteInputs(state, m_inputs);
}

int KEL_SizeReport::DeserializeReportState(const KEL_ConfigObj* state) {
  ReadHead(state);
  state->GetField("TotalFiles", &m_totalFiles);
  state->GetField("TotalSpace", &m_totalSpace);
  // A report without skipped folders has no such field, so the zero has to be set here or an
  // earlier count would remain.
  m_skippedDirs = 0;
  state->GetField("SkippedDirs", &m_skippedDirs);
  int32_t show = 0;
  if (state->GetField("ShowUsers", &show)) m_showUsers = show;
  // The root takes its totals from the header, since the database keeps no row for it.
  m_tree.SetTotalFiles(m_totalFiles);
  m_tree.SetTotalSpace(m_totalSpace);
  return ReadInputs(state, &m_inputs);
}

// Restarts the progress count and replaces limits set earlier through SetExportLevels and
// SetFilesPerDir, even when there is no reporter.
void KEL_SizeReport::Attach(KEL_SizeReporter* reporter) {
  m_reporter = reporter;
  m_processed = 0;
  m_exportLevels = reporter ? reporter->GetExportLevels() : KEL_SIZE_NO_LIMIT;
  m_filesPerDir = reporter ? reporter->GetFilesPerDir() : KEL_SIZE_NO_LIMIT;
}

void KEL_SizeReport::AddProcessFile() {
  ++m_processed;
  if (m_reporter && m_totalFiles) {
    // The product is formed in 64 bits, because 50,000,000 files times 100 is 5,000,000,000 and
    // would overflow 32 bits. With 50 of 200 files done the result is 25. The cap at 100 covers
    // more rows than the header's total, and the check above prevents a division by zero.
    const uint64_t percent = static_cast<uint64_t>(m_processed) * 100 / m_totalFiles;
    m_reporter->SetProgress(static_cast<uint32_t>(std::min<uint64_t>(percent, 100)));
  }
}

// ---------------------------------------------------------------------------
// Native report file

int KEL_SizeReport::Save(const char* path, KEL_SizeReporter* reporter) {
  Attach(reporter);
  Detach detach{&m_reporter};
  if (!path || !*path) return 0;
  // The lines go to a temporary file beside the target, which replaces the
  // target only once the whole report is written.
  uint32_t flags = reporter ? reporter->GetFileFlags() : KEL_FILE_MODE_CREATE;
  // Create and write are added whatever flags the reporter chose, since the lines cannot be stored
  // without them.
  flags |= KEL_FILE_CREATE | KEL_FILE_WRITE;
  KEL_SealedStateFile file;
  if (!file.Open(path, 0644, flags)) return 0;
  KEL_StringStor& store = *file.Store();
  KEL_ConfigObj state(kStateName);
  // The order of the parts is the file format: header, number of condition results, the results,
  // owners, tree. Load reads them in the same order, so a change here needs its counterpart there.
  int ok = SerializeReportState(&state) && state.Serialize(&store) &&
           store.WriteString("%" PRIu32, m_actionResults.GetCount());
  for (auto* node = m_actionResults.GetHead(); ok && node; node = node->GetNext())
    ok = node->GetItem()->Serialize(&store);
  ok = ok && m_users.Serialize(&store) &&
       m_tree.Serialize(&store, 0, m_exportLevels, m_filesPerDir, nullptr);
  // A stop asked meanwhile keeps the file at the target as it was.
  if (!file.Seal(ok, m_totalFiles) || KEL_IsExportStopped(reporter) || !file.Commit()) return 0;
  // Set only after the commit, so a failed or stopped save does not mark the report as saved.
  m_saved = 1;
  return 1;
}

int KEL_SizeReport::Load(const char* path) {
  // Runs before the path is checked, so even a null path or a file that cannot be opened leaves an
  // empty report.
  ClearAll();
  if (!path) return 0;
  KEL_StringStor store;
  if (!store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  KEL_ConfigObj state(kStateName);
  if (!state.Deserialize(&store)) return 0;
  // Checked before a single header value is taken over into the report.
  if (!KEL_CheckReportFile(&state, KEL_SIZE_REPORT_TYPE, path, {"", "1.0"})) return 0;
  int ok = DeserializeReportState(&state);
  std::string line;
  uint32_t count = 0;
  int end = -1;
  // The line must hold the number and nothing after it. %n stores how many characters were used
  // and does not add to the result of sscanf, hence the comparison with 1. "12" gives a count of
  // 12 and an end of 2, equal to the length; "12x" also ends at 2 but is 3 long and is refused.
  ok = ok && store.GetNextString(&line) &&
       std::sscanf(line.c_str(), "%" SCNu32 "%n", &count, &end) == 1 &&
       static_cast<size_t>(end) == line.size();
  for (uint32_t i = 0; ok && i < count; ++i) {
    auto* result = new (std::nothrow) KEL_SizeActionResult;
    // Until it is listed, the result belongs to this loop and must be deleted here on failure.
    // AddActionResult takes care of its own failure, so deleting after that call would free it
    // twice.
    ok = result && result->Deserialize(&store);
    if (!ok)
      delete result;
    else
      ok = AddActionResult(result);
  }
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  if (!m_users.Deserialize(&store)) return 0;
  // The root's line is consumed here, and the tree then reads what follows it.
  if (!store.GetNextString(&line) || line != "T ROOT" ||
      !m_tree.Deserialize(&store, &m_pool, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  if (!store.Close()) return 0;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Report database

int KEL_SizeReport::Save(KEL_SqlManager* manager, KEL_SizeReporter* reporter) {
  if (!manager) return 0;
  if (m_totalFiles == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReport::Save: unable to save an empty report");
    return 0;
  }
  Attach(reporter);
  Detach detach{&m_reporter};
  manager->ResetState();
  // CreateReport supplies the real id, on which the stored header and the table names depend, so
  // it has to come first.
  uint32_t id = 0xFFFFFFFFu;
  if (!manager->CreateReport(KEL_SIZE_REPORT_TYPE, KEL_SqlReportDate(m_date).c_str(),
                             m_time.c_str(), m_host.c_str(), m_user.c_str(), m_title.c_str(),
                             m_label.c_str(), m_totalFiles, m_totalSpace,
                             m_inputDescription.c_str(), m_inputSignature.c_str(), &id))
    return 0;
  KEL_ConfigObj state(kStateName);
  // From here on the report row exists, so a failure in one of these steps goes through
  // CleanupReport. Closing the report comes last, once the header and the tables are complete.
  if (!SerializeReportState(&state) || !manager->SaveReportState(&state, id) ||
      !SaveTables(manager, id) || !manager->CloseReport(id)) {
    manager->CleanupReport(id);
    return 0;
  }
  m_saved = 1;
  return 1;
}

int KEL_SizeReport::SaveTables(KEL_SqlManager* manager, uint32_t id) {
  // The id keeps the tables of different reports apart: id 7 gives rp_7_actions.
  const std::string actions = KEL_SqlManager::BuildTableName(id, "_actions");
  const std::string users = KEL_SqlManager::BuildTableName(id, "_users");
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string files = KEL_SqlManager::BuildTableName(id, "_files");
  if (!manager->CreateTable(actions.c_str(), "SizeActions") ||
      !manager->CreateTable(users.c_str(), "UserList") ||
      !manager->CreateTable(dirs.c_str(), "SizeDirs") ||
      !manager->CreateTable(files.c_str(), "SizeFiles"))
    return 0;
  {
    // The inner block ends this writer's life before the other tables are filled.
    KEL_SqlRowWriter writer;
    // The values are added below in exactly this column order, and LoadActions selects the same
    // order.
    if (!writer.Open(manager, actions.c_str(), "pstatus, ctype, cvalue, cunits, atype, avalue, adir"))
      return 0;
    KEL_SqlParams row;
    for (auto* node = m_actionResults.GetHead(); node; node = node->GetNext()) {
      const KEL_SizeActionResult* r = node->GetItem();
      row.Clear()
          .AddUInt32(r->GetProcessStatus())
          .AddUInt32(r->GetCondType())
          .AddUInt32(r->GetCondValue())
          .AddUInt32(r->GetCondUnits())
          .AddUInt32(r->GetActionType())
          .AddBinary(r->GetActionValue())
          .AddBinary(r->GetDirName());
      if (!writer.AddRow(row)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
        return 0;
      }
    }
    // Closing can fail with an SQL error just as adding a row can, so the table counts as written
    // only after this succeeds.
    if (!writer.Close()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
      return 0;
    }
  }
  if (!m_users.Serialize(manager, users.c_str())) return 0;
  // Both writers are open together because a single walk of the tree fills the folder table and
  // the file table.
  KEL_SqlRowWriter dirRows, fileRows;
  if (!dirRows.Open(manager, dirs.c_str(),
                    "id, pid, lfiles, tfiles, tspace, acount, attrs, uid, cdt, mdt, adt, name") ||
      !fileRows.Open(manager, files.c_str(), "did, size, attrs, uid, cdt, mdt, adt, name"))
    return 0;
  if (!m_tree.Serialize(manager, this, 0, 0, nullptr, &dirRows, &fileRows)) return 0;
  if (!dirRows.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", dirRows.GetSql());
    return 0;
  }
  if (!fileRows.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", fileRows.GetSql());
    return 0;
  }
  return 1;
}

int KEL_SizeReport::Load(KEL_SqlManager* manager, KEL_SizeReporter* reporter,
                         uint32_t reportId) {
  if (!manager) return 0;
  Attach(reporter);
  Detach detach{&m_reporter};
  manager->ResetState();
  KEL_SqlReportInfo info;
  if (!manager->GetReportInfo(reportId, &info)) return 0;
  // The type is checked before ClearAll, so an unknown id or a report of another kind leaves the
  // current content in place.
  if (info.GetReportType() != KEL_SIZE_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReport::Load: invalid report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  ClearAll();
  DirIndex nodes;
  KEL_ConfigObj state(kStateName);
  // The order matters: the header brings the file total that progress is measured against, and the
  // folders must be in the index before LoadFiles looks them up.
  if (!manager->LoadReportState(&state, reportId) || !DeserializeReportState(&state) ||
      !LoadActions(manager, reportId) ||
      !m_users.Deserialize(manager, KEL_SqlManager::BuildTableName(reportId, "_users").c_str()) ||
      !LoadDirectories(manager, reportId, &nodes) || !LoadFiles(manager, reportId, nodes))
    return 0;
  // The root has no row; every hit raised it together with its first-level
  // folder, so its count is theirs summed.
  uint32_t actions = 0;
  // Items without a subtree are passed over. With two first-level folders counting 2 and 3, the
  // root gets 5.
  for (auto* it = m_tree.GetItemList()->first; it; it = it->next)
    if (it->subtree) actions += it->subtree->GetActionCount();
  m_tree.SetActionCount(actions);
  UpdateResults();
  m_loaded = 1;
  return 1;
}

int KEL_SizeReport::LoadActions(KEL_SqlManager* manager, uint32_t id) {
  KEL_SqlQuery q(manager);
  if (!q.Run("SELECT pstatus, ctype, cvalue, cunits, atype, avalue, adir FROM " +
             KEL_SqlManager::BuildTableName(id, "_actions") + " ORDER BY id"))
    return 0;
  // Next gives 0 after the last row and a negative value on an error, so an interrupted read is
  // not taken for the end of the table.
  for (int row; (row = q.Next()) != 0;) {
    if (row < 0) return 0;
    uint32_t v[5] = {};
    std::string value, dir;
    // Result columns are numbered from 1 and the array from 0, so v[0] is pstatus from column 1
    // and v[4] is atype from column 5.
    for (uint16_t c = 0; c < 5; ++c)
      if (!manager->GetUInt32(q.Id(), static_cast<uint16_t>(c + 1), &v[c])) return 0;
    if (!manager->GetBinary(q.Id(), 6, &value) || !manager->GetBinary(q.Id(), 7, &dir) ||
        !CleanText(value) || !CleanText(dir))
      return 0;
    auto* result = new (std::nothrow) KEL_SizeActionResult;
    if (!result) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create KEL_SizeActionResult");
      return 0;
    }
    result->SetProcessStatus(v[0]);
    result->SetCondType(v[1]);
    result->SetCondValue(v[2]);
    result->SetCondUnits(v[3]);
    result->SetActionType(v[4]);
    result->SetActionValue(value.c_str());
    result->SetDirName(dir.c_str());
    // No delete is needed here, since AddActionResult has already freed a result it could not
    // list.
    if (!AddActionResult(result)) return 0;
  }
  return 1;
}

int KEL_SizeReport::LoadDirectories(KEL_SqlManager* manager, uint32_t id, DirIndex* nodes) {
  // Parents come before their children: a folder's id is always larger
  // than its parent's, and the rows are read by parent id.
  KEL_SqlQuery q(manager);
  // Take folders 1 and 3 under the root and folder 2 under 1. The rows arrive as 1, 3, 2, so
  // folder 1 is indexed when 2 asks for it. In general a parent's own pid is smaller than its id,
  // which puts its row ahead of its children's.
  if (!q.Run("SELECT id, pid, lfiles, tfiles, tspace, acount, attrs, uid, cdt, mdt, adt, name "
             "FROM " +
             KEL_SqlManager::BuildTableName(id, "_dirs") + " ORDER BY pid, id"))
    return 0;
  (*nodes)[0] = &m_tree;
  for (int row; (row = q.Next()) != 0;) {
    if (row < 0) return 0;
    uint32_t dirId = 0, parentId = 0, lfiles = 0, tfiles = 0, acount = 0, attrs = 0, uid = 0;
    uint64_t tspace = 0;
    tagKEL_SQL_TIMESTAMP ts[3] = {};
    int isNull[3] = {0, 0, 0};
    std::string name;
    if (!manager->GetUInt32(q.Id(), 1, &dirId) || !manager->GetUInt32(q.Id(), 2, &parentId) ||
        !manager->GetUInt32(q.Id(), 3, &lfiles) || !manager->GetUInt32(q.Id(), 4, &tfiles) ||
        !manager->GetUInt64(q.Id(), 5, &tspace) || !manager->GetUInt32(q.Id(), 6, &acount) ||
        !manager->GetUInt32(q.Id(), 7, &attrs) || !manager->GetUInt32(q.Id(), 8, &uid) ||
        !manager->GetTimestamp(q.Id(), 9, &ts[0], &isNull[0]) ||
        !manager->GetTimestamp(q.Id(), 10, &ts[1], &isNull[1]) ||
        !manager->GetTimestamp(q.Id(), 11, &ts[2], &isNull[2]) ||
        !manager->GetBinary(q.Id(), 12, &name) || !CleanText(name))
      return 0;
    // A parent missing from the index means the rows do not form a tree, and the whole load fails
    // instead of dropping the branch.
    auto parent = nodes->find(parentId);
    if (parent == nodes->end()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReport::LoadDirectories: invalid parent id - %lu",
                 static_cast<unsigned long>(parentId));
      return 0;
    }
    const tagKEL_FILE_DATE times = Times(ts, isNull);
    KEL_SizeTree* node = nullptr;
    // The stored totals are given to the new node directly, and the node is returned so that its
    // action count can be set and its id indexed.
    if (!parent->second->AddTree(&m_pool, name.c_str(), lfiles, tfiles, tspace, attrs, uid,
                                 &times, &node))
      return 0;
    node->SetActionCount(acount);
    // Fails for an id seen before, and also for a stored id of 0, which the root already occupies.
    if (!nodes->emplace(dirId, node).second) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_SizeReport::LoadDirectories: cannot add directory to the dir hash");
      return 0;
    }
  }
  return 1;
}

int KEL_SizeReport::LoadFiles(KEL_SqlManager* manager, uint32_t id, const DirIndex& nodes) {
  KEL_SqlQuery q(manager);
  // Sorted by id, a column SaveTables does not fill itself.
  if (!q.Run("SELECT did, size, attrs, uid, cdt, mdt, adt, name FROM " +
             KEL_SqlManager::BuildTableName(id, "_files") + " ORDER BY id"))
    return 0;
  for (int row; (row = q.Next()) != 0;) {
    if (row < 0) return 0;
    uint32_t dirId = 0, attrs = 0, uid = 0;
    uint64_t size = 0;
    tagKEL_SQL_TIMESTAMP ts[3] = {};
    int isNull[3] = {0, 0, 0};
    std::string name;
    if (!manager->GetUInt32(q.Id(), 1, &dirId) || !manager->GetUInt64(q.Id(), 2, &size) ||
        !manager->GetUInt32(q.Id(), 3, &attrs) || !manager->GetUInt32(q.Id(), 4, &uid) ||
        !manager->GetTimestamp(q.Id(), 5, &ts[0], &isNull[0]) ||
        !manager->GetTimestamp(q.Id(), 6, &ts[1], &isNull[1]) ||
        !manager->GetTimestamp(q.Id(), 7, &ts[2], &isNull[2]) ||
        !manager->GetBinary(q.Id(), 8, &name) || !CleanText(name))
      return 0;
    // Files directly under the root carry the folder id 0, which the index maps to the tree
    // itself.
    auto dir = nodes.find(dirId);
    if (dir == nodes.end()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReport::LoadFiles: invalid dir id - %lu",
                 static_cast<unsigned long>(dirId));
      return 0;
    }
    const tagKEL_FILE_DATE times = Times(ts, isNull);
    if (!dir->second->AddFile(&m_pool, name.c_str(), size, attrs, uid, &times)) return 0;
    // Measured against the total from the header, so when fewer rows were stored than the run
    // counted, progress ends below 100.
    AddProcessFile();
  }
  return 1;
}
