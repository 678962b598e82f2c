/*
 * Holds the result of a duplicate search as sets of identical files, with tables of users and
 * paths that the files refer to by id, and lowers the totals when sets or files leave.
 * BuildActionList turns selected files into records for an action run, and ApplyActionResults uses
 * the ids in those records to take the finished files out again. The report is stored as a sealed
 * file or as database tables. Both forms share the report state, which must be read before the
 * sets because its version decides whether file identities are stored with them.
 */
#include "core/duplicates/KEL_DupReport.h"

#include <cinttypes>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_ReportHeader.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/report/KEL_StateSeal.h"
#include "core/report/KEL_ReportSummary.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlRowWriter.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Files of this version end with the end line (KEL_StateSeal).
constexpr const char kSealedVersion[] = "1.2";

constexpr const char* kStateName = "DupState";

// "yyyy/mm/dd" (the report's date) as the "dd/mm/yyyy" the report row takes.
std::string RowDate(const std::string& date) {
  // Text of another shape is passed through unchanged. The cuts below rely on this check: the day
  // starts at position 8, the month at 5 and the year at 0.
  if (date.size() != 10 || date[4] != '/' || date[7] != '/') return date;
  return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
}

void ToDateTime(const tagKEL_SQL_TIMESTAMP& ts, int isNull, tagKEL_DATE_TIME* t) {
  if (isNull) {
    *t = tagKEL_DATE_TIME{};
    return;
  }
  *t = tagKEL_DATE_TIME{ts.year,
                        static_cast<int16_t>(ts.month),
                        static_cast<int16_t>(ts.day),
                        static_cast<int16_t>(ts.hour),
                        static_cast<int16_t>(ts.minute),
                        static_cast<int16_t>(ts.second)};
}

}  // namespace

namespace {

// The head's texts: dates 63 bytes, the comment 4095, the others 255, set
// and read back.
constexpr KEL_ReportHeadShape kHeadShape = {
    .setCut = KEL_ReportHead::CutCopy,
    .setStamp = 63,
    .setComment = 4095,
    .setText = 255,
    .readCut = KEL_ReportHead::CutCopy,
    .readStamp = 63,
    .readComment = 4095,
    .readText = 255,
};

}  // namespace

KEL_DupReport::KEL_DupReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_ReportHead("Duplicate Files Analysis Report", kHeadShape),
      m_config(config),
      m_userConfig(user) {
  m_valid = 1;
}

void KEL_DupReport::AddInput(const char* path, uint32_t kind) {
  tagKEL_INPUT_ID id;
  KEL_ReadInputId(path, &id);
  AddInput(path, kind, id);
}

// Kind 1 is a file and any other value a directory, as SerializeReportState writes them. A null
// path is held as an empty text.
void KEL_DupReport::AddInput(const char* path, uint32_t kind, const tagKEL_INPUT_ID& id) {
  m_inputs.emplace_back(path ? path : "", kind);
  // Keeps one identity slot per input: the list is brought to the same length before the last slot
  // is set, so an index means the same input in both.
  m_inputIds.resize(m_inputs.size());
  m_inputIds.back() = id;
}

void KEL_DupReport::AddInputPins(KEL_InputPins* pins) const {
  for (size_t i = 0; i < m_inputs.size(); ++i)
    pins->Add(m_inputs[i].first.c_str(), m_inputs[i].second == 1, GetInputId(i));
}

// Empties the sets, tables, inputs and totals and restarts the set ids, so the next set gets 0.
// The head's texts, the user display setting and the saved and loaded marks are not touched.
int KEL_DupReport::ClearAll() {
  m_results.Clear();
  m_inputs.clear();
  m_inputIds.clear();
  m_fileIds = 0;
  m_nextSetId = 0;
  m_totalFiles = 0;
  m_totalSpace = 0;
  m_selectedFiles = 0;
  m_selectedSpace = 0;
  m_dupSets = 0;
  m_dupFiles = 0;
  m_wastedSpace = 0;
  m_processTime = 0;
  m_filesPerSec = 0;
  return ClearData();
}

int KEL_DupReport::ClearData() {
  m_sets.clear();
  m_users.ClearAll();
  m_paths.ClearAll();
  return 1;
}

// Takes the totals as they are at the call, so it has to run after they are set; both Load methods
// call it near their end for that reason.
int KEL_DupReport::UpdateResults() {
  return KEL_ReportSummary()
      .AddStamp(m_date, m_time)
      .AddSpace("Wasted Space", m_wastedSpace)
      .AddCount("Dup Files", m_dupFiles)
      .AddCount("Dup Sets", m_dupSets)
      .AddTotals(m_totalFiles, m_totalSpace)
      .AddRun(m_filesPerSec, m_processTime)
      .StoreIn(&m_results);
}

// The counter only goes up until ClearAll, so the id of a deleted set is not given out again. The
// pointer handed out is borrowed: it stays good while the list grows, because the list holds
// pointers, and dies with the set.
int KEL_DupReport::AddSet(KEL_DupSet** set) {
  auto added = std::make_unique<KEL_DupSet>();
  added->SetSetId(m_nextSetId++);
  if (set) *set = added.get();
  m_sets.push_back(std::move(added));
  return 1;
}

KEL_DupSet* KEL_DupReport::GetSet(uint32_t setId) const {
  for (const auto& set : m_sets) {
    if (set->GetSetId() == setId) return set.get();
  }
  return nullptr;
}

// Takes the set's share out of the totals before the set is destroyed. One file counts as the
// original, so a set of 3 files with 200 wasted bytes lowers the duplicate files by 2, the sets by
// 1 and the wasted space by 200. The selected totals are left to UpdateSelectedCounters.
int KEL_DupReport::DeleteSet(uint32_t setId) {
  for (auto it = m_sets.begin(); it != m_sets.end(); ++it) {
    KEL_DupSet* set = it->get();
    if (set->GetSetId() != setId) continue;
    const uint32_t others = set->GetFileCount() ? set->GetFileCount() - 1 : 0;
    // The totals stop at 0 instead of wrapping round, which matters because a loaded report brings
    // its totals separately from its sets.
    m_dupSets = m_dupSets ? m_dupSets - 1 : 0;
    m_dupFiles = m_dupFiles >= others ? m_dupFiles - others : 0;
    m_wastedSpace =
        m_wastedSpace >= set->GetWastedSpace() ? m_wastedSpace - set->GetWastedSpace() : 0;
    m_sets.erase(it);
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid dup set id - %ld", static_cast<long>(setId));
  return 0;
}

int KEL_DupReport::RemoveSelectedSets() {
  // The ids are collected first because DeleteSet erases from m_sets, which would break a loop
  // still running over it.
  std::vector<uint32_t> ids;
  for (const auto& set : m_sets) {
    if (set->GetSelectedFileCount() > 0) ids.push_back(set->GetSetId());
  }
  for (uint32_t id : ids) DeleteSet(id);
  return 1;
}

int KEL_DupReport::UpdateSelectedCounters() {
  m_selectedFiles = 0;
  m_selectedSpace = 0;
  for (const auto& set : m_sets) {
    const uint32_t selected = set->GetSelectedFileCount();
    m_selectedFiles += selected;
    m_selectedSpace += set->GetFileSize() * selected;
  }
  return 1;
}

// Appends to the list without clearing it. A set with no original or no action gives nothing, and
// the original is passed over even when it is selected, so a set of 4 with all files selected
// gives 3 records.
int KEL_DupReport::BuildActionList(KEL_DupActionRecords* records) const {
  if (!records) return 0;
  for (const auto& set : m_sets) {
    const KEL_DupFile* original = set->GetOriginalFile();
    if (!original || set->GetActionType() == KEL_DUP_NO_ACTION) continue;
    const uint32_t type = set->GetActionType();
    const bool moves = type == KEL_DUP_ACTION_MOVE_TO || type == KEL_DUP_ACTION_COMPRESS_MOVE;
    for (const auto& file : set->GetFileList()) {
      if (file.get() == original || !file->GetSelected()) continue;
      tagKEL_DUP_ACTION record{type, 1, original->GetPathId(), file->GetPathId(),
                               original->GetName(), file->GetName(),
                               moves ? set->GetActionValue() : "", set->GetFileSize()};
      // ApplyActionResults finds the file again by these two ids and then checks path id and name
      // against the record.
      record.setId = set->GetSetId();
      record.fileId = file->GetFileId();
      record.modified = file->GetModified();
      record.originalModified = original->GetModified();
      record.identity = file->GetIdentity();
      record.originalIdentity = original->GetIdentity();
      records->push_back(std::move(record));
    }
  }
  return 1;
}

// The first pass gathers the files that were done, the second changes the sets, so no set is
// altered while records are still being matched. Take a set of 4 files of 100 bytes with 3
// selected: when 2 are done, the set stays and the totals drop by 2 files and 200 bytes; when all
// 3 are done, the whole set leaves.
int KEL_DupReport::ApplyActionResults(const KEL_DupActionRecords& records) {
  // Per touched set: the ids of its files that were carried out.
  std::map<uint32_t, std::set<uint32_t>> done;
  for (const tagKEL_DUP_ACTION& r : records) {
    if (r.outcome != KEL_DUP_OUTCOME_DONE) continue;
    KEL_DupSet* set = GetSet(r.setId);
    KEL_DupFile* file = nullptr;
    // A record counts only if its path id and name still fit the file with that id, and the
    // original is passed over. This keeps records made from another state of the report from
    // removing the wrong file.
    if (!set || !set->GetFile(r.fileId, &file) || file->GetPathId() != r.pathId ||
        r.name != file->GetName() || file == set->GetOriginalFile())
      continue;
    done[r.setId].insert(r.fileId);
  }
  for (const auto& [setId, files] : done) {
    KEL_DupSet* set = GetSet(setId);
    bool all = true;
    for (const auto& f : set->GetFileList()) {
      if (f->GetSelected() && !files.count(f->GetFileId())) all = false;
    }
    // Unselected files do not hold the set back: with 4 files, 2 selected and both done, the whole
    // set goes, and DeleteSet lowers the totals by all of it.
    if (all) {
      DeleteSet(setId);
      continue;
    }
    for (uint32_t fileId : files) {
      if (!set->RemoveFile(fileId)) continue;
      m_dupFiles = m_dupFiles ? m_dupFiles - 1 : 0;
      const uint64_t size = set->GetFileSize();
      m_wastedSpace = m_wastedSpace >= size ? m_wastedSpace - size : 0;
      set->SetWastedSpace(set->GetWastedSpace() >= size ? set->GetWastedSpace() - size : 0);
    }
  }
  UpdateSelectedCounters();
  return 1;
}

int KEL_DupReport::SerializeReportState(KEL_ConfigObj* state) const {
  if (!state) return 0;
  // The file type is stored unsigned here, unlike the other reports.
  int ok = KEL_ReportHeader::Write(state, {{"FileType", KEL_DUP_REPORT_TYPE},
                                           {"Version", kSealedVersion},
                                           {"Date", &m_date},
                                           {"Time", &m_time},
                                           {"HostName", &m_host},
                                           {"UserName", &m_user},
                                           {"ReportTitle", &m_title},
                                           {"Label", &m_label},
                                           {"Comment", &m_comment},
                                           {"TotalFiles", m_totalFiles},
                                           {"TotalSpace", m_totalSpace},
                                           {"DupSets", m_dupSets},
                                           {"DupFiles", m_dupFiles},
                                           {"WastedSpace", m_wastedSpace},
                                           {"SelectedSpace", m_selectedSpace},
                                           {"SelectedFiles", m_selectedFiles},
                                           {"ProcessTime", m_processTime},
                                           {"FilesPerSec", m_filesPerSec},
                                           {"ShowUsers", static_cast<int32_t>(m_showUsers)},
                                           {"InputDescription", &m_inputDescription},
                                           {"InputSignature", &m_inputSignature}});
  // Inputs are repeated fields, and a known identity directly follows its input. The reader pairs
  // the two by this order alone, so it must be kept.
  for (size_t i = 0; ok && i < m_inputs.size(); ++i) {
    ok = state->AddField(m_inputs[i].second == 1 ? "InputFile" : "InputDir", m_inputs[i].first);
    const tagKEL_INPUT_ID id = GetInputId(i);
    if (ok && id.known) ok = state->AddField("InputId", KEL_FormatInputId(id));
  }
  return ok ? 1 : 0;
}

int KEL_DupReport::DeserializeReportState(const KEL_ConfigObj* state) {
  if (!state) return 0;
  ReadHead(state);
  state->GetField("TotalFiles", &m_totalFiles);
  state->GetField("TotalSpace", &m_totalSpace);
  state->GetField("DupSets", &m_dupSets);
  state->GetField("DupFiles", &m_dupFiles);
  state->GetField("WastedSpace", &m_wastedSpace);
  state->GetField("SelectedSpace", &m_selectedSpace);
  state->GetField("SelectedFiles", &m_selectedFiles);
  int32_t show = 0;
  if (state->GetField("ShowUsers", &show)) m_showUsers = show;
  std::string version;
  // A version of 1.0, an empty one or none means that the files were stored without identities;
  // 1.1 and 1.2 have them. The sets and the file rows are read by this flag, so it has to be set
  // before them.
  m_fileIds = state->GetField("Version", &version) && version != "1.0" && !version.empty() ? 1 : 0;
  m_inputs.clear();
  m_inputIds.clear();
  for (size_t i = 0; i < state->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!state->GetFieldByIndex(i, &field) || field->IsObject()) continue;
    const char* name = field->GetName();
    if (!name) continue;
    if (std::strcmp(name, "InputId") == 0) {
      // Belongs to the input just read.
      tagKEL_INPUT_ID id;
      // An identity with no input before it, or one that cannot be parsed, makes the whole state
      // invalid.
      if (m_inputs.empty() || !KEL_ParseInputId(field->GetText(), &id)) return 0;
      m_inputIds.resize(m_inputs.size());
      m_inputIds.back() = id;
      continue;
    }
    const bool file = std::strcmp(name, "InputFile") == 0;
    if (!file && std::strcmp(name, "InputDir") != 0) continue;
    // Repeated names: each field holds its own input.
    m_inputs.emplace_back(field->GetText(), file ? 1u : 0u);
    m_inputIds.resize(m_inputs.size());
  }
  return 1;
}

// Writes the number of sets first, as DeserializeSetList reads just that many. A stop is looked
// for before each set and ends the list with 0, like a failure.
int KEL_DupReport::SerializeSetList(KEL_StringStor* store, KEL_ExportReporter* reporter) const {
  if (!store->WriteString("%" PRIu32, static_cast<uint32_t>(m_sets.size()))) return 0;
  for (const auto& set : m_sets) {
    if (KEL_IsExportStopped(reporter) || !set->Serialize(store)) return 0;
  }
  return 1;
}

int KEL_DupReport::DeserializeSetList(KEL_StringStor* store) {
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  char* end = nullptr;
  // strtoull sets errno only on failure, so it is cleared first. The count must fill the line and
  // fit 32 bits: "12x" leaves text behind and "-1" wraps to a huge value, so both are refused.
  errno = 0;
  const unsigned long long count = std::strtoull(line.c_str(), &end, 10);
  if (line.empty() || *end || errno || count > UINT32_MAX) return 0;
  for (unsigned long long i = 0; i < count; ++i) {
    auto set = std::make_unique<KEL_DupSet>();
    if (!set->Deserialize(store, m_fileIds)) return 0;
    // Keeps the counter above each stored id so that AddSet cannot repeat one: after ids 0, 4 and
    // 2 the next is 5.
    if (set->GetSetId() != KEL_DUP_NO_ID && set->GetSetId() >= m_nextSetId)
      m_nextSetId = set->GetSetId() + 1;
    m_sets.push_back(std::move(set));
  }
  return 1;
}

// State, users, paths and sets are written in the order in which Load reads them, so both methods
// must change together.
int KEL_DupReport::WriteFile(const char* path, KEL_ExportReporter* reporter) const {
  KEL_SealedStateFile file;
  if (!file.Open(path, 0644)) return 0;
  KEL_StringStor* store = file.Store();
  KEL_ConfigObj state(kStateName);
  const int ok = SerializeReportState(&state) && state.Serialize(store) &&
                 m_users.Serialize(store) && m_paths.Serialize(store) &&
                 SerializeSetList(store, reporter);
  // A stop asked meanwhile keeps the file at the target as it was.
  return file.Seal(ok, m_sets.size()) && !KEL_IsExportStopped(reporter) && file.Commit() ? 1 : 0;
}

int KEL_DupReport::Save(const char* path, KEL_ExportReporter* reporter) {
  if (!path || !*path || !WriteFile(path, reporter)) {
    // A stop also ends here with 0, but it is not an error and is not reported.
    if (!KEL_IsExportStopped(reporter))
      KEL_REPORT(KEL_LEVEL_ERROR, "Error saving results file - %s", path ? path : "");
    return 0;
  }
  m_saved = 1;
  return 1;
}

int KEL_DupReport::Load(const char* path) {
  // Starts from an empty report, because the reading below adds to the sets and keeps members
  // whose fields are missing.
  ClearAll();
  KEL_StringStor store;
  if (!path || !store.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path ? path : "");
    return 0;
  }
  KEL_ConfigObj state(kStateName);
  if (!state.Deserialize(&store)) return 0;
  if (!KEL_CheckReportFile(&state, KEL_DUP_REPORT_TYPE, path, {"", "1.0", "1.1"})) return 0;
  if (!DeserializeReportState(&state) || !m_users.Deserialize(&store) ||
      !m_paths.Deserialize(&store))
    return 0;
  if (!DeserializeSetList(&store)) {
    // Drops the sets read before the bad one, so that a partial list is not taken for the report.
    ClearAll();
    KEL_REPORT(KEL_LEVEL_ERROR, "Error results file - %s", path);
    return 0;
  }
  store.Close();
  // The header's counters may be stale; the selections in the sets rule.
  UpdateSelectedCounters();
  UpdateResults();
  m_loaded = 1;
  return 1;
}

int KEL_DupReport::SaveRows(KEL_SqlManager* manager, uint32_t id) {
  KEL_ConfigObj state(kStateName);
  if (!SerializeReportState(&state) || !manager->SaveReportState(&state, id)) return 0;
  const std::string users = KEL_SqlManager::BuildTableName(id, "_users");
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string sets = KEL_SqlManager::BuildTableName(id, "_sets");
  const std::string files = KEL_SqlManager::BuildTableName(id, "_files");
  if (!manager->CreateTable(users.c_str(), "UserList") ||
      !m_users.Serialize(manager, users.c_str()) ||
      !manager->CreateTable(dirs.c_str(), "PathHash") ||
      !m_paths.Serialize(manager, dirs.c_str()) ||
      !manager->CreateTable(sets.c_str(), "DupSets") ||
      !manager->CreateTable(files.c_str(), "DupFiles"))
    return 0;
  KEL_SqlRowWriter setRows;
  KEL_SqlRowWriter fileRows;
  // The column order is a contract with the set's Serialize, which fills both kinds of row, and
  // the names are shared with the queries of DeserializeSets and DeserializeFiles.
  if (!setRows.Open(manager, sets.c_str(), "id, fcount, fsize, wspace, oid, atype, avalue") ||
      !fileRows.Open(manager, files.c_str(),
                     "sid, lid, sel, cdt, mdt, adt, uid, did, fname, idk, dev, ino, mts, mtn"))
    return 0;
  for (const auto& set : m_sets) {
    // Stored files are tied to their set by this row number, not by the set's id in the report;
    // loading gives the sets new ids.
    if (!set->Serialize(manager->GetNextSetId(), &setRows, &fileRows)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", fileRows.GetSql());
      return 0;
    }
    m_processedFiles += set->GetFileCount();
  }
  if (!setRows.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", setRows.GetSql());
    return 0;
  }
  if (!fileRows.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", fileRows.GetSql());
    return 0;
  }
  return manager->CloseReport(id);
}

int KEL_DupReport::Save(KEL_SqlManager* manager) {
  if (!manager) return 0;
  if (m_totalFiles == 0 || m_sets.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReport::Save: unable to save an empty report");
    return 0;
  }
  m_processedFiles = 0;
  manager->ResetState();
  uint32_t id = 0;
  if (!manager->CreateReport(KEL_DUP_REPORT_TYPE, RowDate(m_date).c_str(), m_time.c_str(),
                             m_host.c_str(), m_user.c_str(), m_title.c_str(),
                             m_label.c_str(), m_dupFiles, m_wastedSpace,
                             m_inputDescription.c_str(), m_inputSignature.c_str(), &id))
    return 0;
  // The report already has its id and entry at this point, so a failure while filling the tables
  // has to be cleaned up under that id.
  if (!SaveRows(manager, id)) {
    manager->CleanupReport(id);
    return 0;
  }
  m_saved = 1;
  return 1;
}

// Makes the sets in row order and notes each row number with its set, so that DeserializeFiles can
// attach the files. The original is known only by its id until Load has read the files.
int KEL_DupReport::DeserializeSets(KEL_SqlManager* manager, const char* table,
                                   std::vector<std::pair<uint32_t, KEL_DupSet*>>* ids) {
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  const std::string sql = std::string("SELECT id, fsize, wspace, oid, atype, avalue FROM ") +
                          table + " ORDER BY id";
  int ok = manager->Execute(st, sql.c_str());
  if (!ok) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
  std::string value;
  while (ok) {
    const int row = manager->Fetch(st);
    if (row != 1) {
      // A fetch gives 1 for a row and 0 at the end; any other result fails the load.
      ok = row == 0;
      break;
    }
    uint32_t rowId = 0;
    uint64_t size = 0;
    uint64_t wasted = 0;
    uint32_t original = 0;
    uint32_t action = 0;
    // The action value is read as bytes, and a zero byte in it is refused because SetActionValue
    // gets a C string, which would end there.
    if (!manager->GetUInt32(st, 1, &rowId) || !manager->GetUInt64(st, 2, &size) ||
        !manager->GetUInt64(st, 3, &wasted) || !manager->GetUInt32(st, 4, &original) ||
        !manager->GetUInt32(st, 5, &action) || !manager->GetBinary(st, 6, &value) ||
        value.find('\0') != std::string::npos) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReport::Load: invalid set row");
      ok = 0;
      break;
    }
    KEL_DupSet* set = nullptr;
    AddSet(&set);
    set->SetFileSize(size);
    set->SetWastedSpace(wasted);
    set->SetOriginalFileId(original);
    set->SetActionType(action);
    set->SetActionValue(value.c_str());
    ids->emplace_back(rowId, set);
  }
  manager->DeleteStatement(st);
  return ok;
}

int KEL_DupReport::DeserializeFiles(KEL_SqlManager* manager, const char* table,
                                    const std::vector<std::pair<uint32_t, KEL_DupSet*>>& ids) {
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  // Reports of version 1.1 and later keep each file's identity.
  const std::string sql =
      std::string("SELECT sid, lid, sel, cdt, mdt, adt, uid, did, fname") +
      (m_fileIds ? ", idk, dev, ino, mts, mtn" : "") + " FROM " + table + " ORDER BY id";
  int ok = manager->Execute(st, sql.c_str());
  if (!ok) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
  std::string name;
  while (ok) {
    const int row = manager->Fetch(st);
    if (row != 1) {
      ok = row == 0;
      break;
    }
    uint32_t sid = 0;
    uint32_t lid = 0;
    int32_t sel = 0;
    uint32_t uid = 0;
    uint32_t did = 0;
    tagKEL_SQL_TIMESTAMP ts[3]{};
    int nulls[3]{};
    int32_t idk = 0;
    uint64_t dev = 0, ino = 0;
    int64_t mts = 0;
    uint32_t mtn = 0;
    // The five identity columns, at positions 10 to 14, are read only when the query asked for
    // them. One bad value fails the whole load, not just its row.
    if (!manager->GetUInt32(st, 1, &sid) || !manager->GetUInt32(st, 2, &lid) ||
        !manager->GetInt32(st, 3, &sel) || !manager->GetTimestamp(st, 4, &ts[0], &nulls[0]) ||
        !manager->GetTimestamp(st, 5, &ts[1], &nulls[1]) ||
        !manager->GetTimestamp(st, 6, &ts[2], &nulls[2]) || !manager->GetUInt32(st, 7, &uid) ||
        !manager->GetUInt32(st, 8, &did) || !manager->GetBinary(st, 9, &name) ||
        name.find('\0') != std::string::npos ||
        (m_fileIds && (!manager->GetInt32(st, 10, &idk) || !manager->GetUInt64(st, 11, &dev) ||
                       !manager->GetUInt64(st, 12, &ino) || !manager->GetInt64(st, 13, &mts) ||
                       !manager->GetUInt32(st, 14, &mtn) || mtn >= 1000000000u))) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReport::Load: invalid file row");
      ok = 0;
      break;
    }
    KEL_DupSet* set = nullptr;
    for (const auto& entry : ids) {
      if (entry.first == sid) {
        set = entry.second;
        break;
      }
    }
    if (!set) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid dup set id - %ld", static_cast<long>(sid));
      ok = 0;
      break;
    }
    KEL_DupFile* file = nullptr;
    set->AddFile(lid, &file);
    file->SetUserId(uid);
    file->SetPathId(did);
    file->SetName(name.c_str());
    file->SetSelected(sel);
    // The file row has no size of its own; the set's size is used, since its files are all equal.
    file->SetFileSize(set->GetFileSize());
    tagKEL_FILE_DATE date{};
    ToDateTime(ts[0], nulls[0], &date.created);
    ToDateTime(ts[1], nulls[1], &date.modified);
    ToDateTime(ts[2], nulls[2], &date.accessed);
    file->SetDate(date);
    // An idk of 0, which is also what a report without these columns gives, means there is no
    // identity to set.
    if (idk) file->SetIdentity(KEL_DupStoredIdentity(dev, ino, mts, mtn));
    AddProcessFile();
  }
  manager->DeleteStatement(st);
  return ok;
}

int KEL_DupReport::Load(KEL_SqlManager* manager, uint32_t reportId) {
  if (!manager) return 0;
  m_processedFiles = 0;
  manager->ResetState();
  KEL_SqlReportInfo info;
  if (!manager->GetReportInfo(reportId, &info)) return 0;
  // The type is checked before ClearAll, so the id of another kind of report leaves the one now
  // held as it was.
  if (info.GetReportType() != KEL_DUP_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReport::Load: invalid report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  ClearAll();
  KEL_ConfigObj state(kStateName);
  // The state comes first because its version sets m_fileIds, by which DeserializeFiles picks its
  // columns. Sets come before files because each file is attached to a set already made.
  if (!manager->LoadReportState(&state, reportId) || !DeserializeReportState(&state)) return 0;
  const std::string users = KEL_SqlManager::BuildTableName(reportId, "_users");
  const std::string dirs = KEL_SqlManager::BuildTableName(reportId, "_dirs");
  const std::string sets = KEL_SqlManager::BuildTableName(reportId, "_sets");
  const std::string files = KEL_SqlManager::BuildTableName(reportId, "_files");
  std::vector<std::pair<uint32_t, KEL_DupSet*>> ids;
  if (!m_users.Deserialize(manager, users.c_str()) || !m_paths.Deserialize(manager, dirs.c_str()) ||
      !DeserializeSets(manager, sets.c_str(), &ids) ||
      !DeserializeFiles(manager, files.c_str(), ids))
    return 0;
  for (const auto& set : m_sets) {
    KEL_DupFile* original = nullptr;
    // The files exist only now, so this is the first point where the stored id can be turned into
    // a file. An id that no file of the set has is passed over without an error.
    if (set->GetOriginalFileId() != KEL_DUP_NO_ID && set->GetFile(set->GetOriginalFileId(), &original))
      set->SetOriginalFile(original);
  }
  UpdateResults();
  m_loaded = 1;
  return 1;
}

