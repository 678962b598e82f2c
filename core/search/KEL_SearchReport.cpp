/*
 * Collects the results of a file search and moves them between memory, a native report file and a
 * report database. During a run AddResult fills the pool and the path table; UpdateResults then
 * sets the counters and builds the summary. Both Save forms share SerializeReportState, and both
 * Load forms share DeserializeReportState and then rebuild the summary, which is not stored
 * itself. The reporter is held in m_reporter only while a save or database load runs, and
 * AddProcessFile passes the progress to it. SaveReport does its export on a KEL_SearchReporter
 * thread and waits for the end.
 */
#include "core/search/KEL_SearchReport.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/config/libquor.h"
#include "core/config/KEL_ReportTarget.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_ReportHeader.h"
#include "core/report/KEL_ReportSummary.h"
#include "core/report/KEL_SealedStateFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/search/KEL_SearchReporter.h"
#include "core/base/KEL_ProcessState.h"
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
constexpr const char kSealedVersion[] = "1.1";

constexpr size_t kTextMax = 255;

// Detaches the progress target when a save or load ends.
struct Detach {
  KEL_ExportReporter** link;
  // Runs on early returns too, so a later AddProcessFile cannot call a reporter that has since
  // been destroyed.
  ~Detach() { *link = nullptr; }
};

}  // namespace

// The head's texts: at most kTextMax bytes, set and read back.
constexpr KEL_ReportHeadShape kHeadShape = {
    .setCut = KEL_ReportHead::CutBack,
    .setStamp = kTextMax,
    .setComment = kTextMax,
    .setText = kTextMax,
    .readCut = KEL_ReportHead::CutBack,
    .readStamp = kTextMax,
    .readComment = kTextMax,
    .readText = kTextMax,
};

KEL_SearchReport::KEL_SearchReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user)
    : KEL_ReportHead("", kHeadShape), m_config(config), m_userConfig(user) {
  m_valid = m_pool.Init() ? 1 : 0;
}

KEL_SearchReport::~KEL_SearchReport() {
  ClearAll();
  m_results.ClearAll();
  m_pool.ClearAll();
}

void KEL_SearchReport::ClearAll() {
  m_summary.Clear();
  m_inputs.RemoveAll();
  m_date.clear();
  m_time.clear();
  m_totalFiles = 0;
  m_skippedDirs = 0;
  m_totalSpace = 0;
  m_resultsSpace.store(0);
  m_processTime = 0;
  m_filesPerSec = 0;
  m_loaded = 0;
  ClearData();
}

// The path table and the result lists are emptied before the pool is reset, so no list still
// refers to memory the pool takes back.
void KEL_SearchReport::ClearData() {
  m_paths.ClearAll();
  m_results.ClearAll();
  m_pool.Reset();
}

// A 0 can mean a missing argument, a full report or a pool that could not take the result. With a
// MaxResult of 100 the hundredth result still goes in, as the count is 99 then, and the next one
// is refused.
int KEL_SearchReport::AddResult(const KEL_SearchOperation* operation, KEL_FileTask* task) {
  if (!operation || !task) return 0;
  if (m_results.GetResultCount() >= operation->GetMaxResult()) return 0;
  if (!m_results.AddResult(&m_pool, &m_paths, task)) return 0;
  // Relaxed order is enough because the sum is only a figure to display; no reader uses it to
  // decide which results it may read.
  m_resultsSpace.fetch_add(task->GetSize(), std::memory_order_relaxed);
  return 1;
}

// The inputs are emptied first, so without an operation the report ends up with none instead of
// those of an earlier run. The summary comes last because it is built from the members set before
// it.
int KEL_SearchReport::UpdateResults(const KEL_SearchOperation* operation, uint64_t totalFiles,
                                    uint64_t totalSpace, uint64_t processTimeMs,
                                    double filesPerSec) {
  m_inputs.RemoveAll();
  m_totalFiles = totalFiles;
  m_totalSpace = totalSpace;
  m_processTime = processTimeMs;
  m_filesPerSec = filesPerSec;
  if (operation) operation->GetInputs(&m_inputs);
  TakeRun(operation);
  return UpdateResults();
}

// The summary is a snapshot: a counter changed afterwards, for instance by SetSkippedDirs, shows
// in it only after another call.
int KEL_SearchReport::UpdateResults() {
  return KEL_ReportSummary()
      .AddStamp(m_date, m_time)
      .AddCount("Results", GetResultCount())
      .AddTotals(m_totalFiles, m_totalSpace)
      .AddRun(m_filesPerSec, m_processTime)
      .AddSkippedDirs(m_skippedDirs)
      .StoreIn(&m_summary);
}

int KEL_SearchReport::SerializeReportState(KEL_ConfigObj* state) const {
  int ok = WriteStampedHead(state, static_cast<int32_t>(KEL_SEARCH_REPORT_TYPE), kSealedVersion) &&
           KEL_ReportHeader::Write(state, {{"TotalFiles", m_totalFiles},
                                           {"TotalSpace", m_totalSpace},
                                           {"ResultCount", GetResultCount()},
                                           {"ResultsSpace", GetResultSpace()},
                                           {"ProcessTime", m_processTime},
                                           {"FilesPerSec", m_filesPerSec},
                                           {"InputDescription", &m_inputDescription},
                                           {"InputSignature", &m_inputSignature}}) &&
           // Only a run that left folders out writes the count, so other
           // reports keep their stored form.
           (m_skippedDirs == 0 || state->AddField("SkippedDirs", m_skippedDirs));
  return ok && WriteInputs(state, m_inputs);
}

// Only the inputs decide the result; a counter that cannot be read does not fail the load. Both
// Load forms call ClearAll beforehand, so no counter of an earlier report is mixed in.
int KEL_SearchReport::DeserializeReportState(const KEL_ConfigObj* state) {
  ReadHead(state);
  // "ResultCount" is not read back: the pool counts its results.
  state->GetField("TotalFiles", &m_totalFiles);
  state->GetField("TotalSpace", &m_totalSpace);
  // Read through a plain variable because m_resultsSpace is atomic and its address cannot be
  // passed as that of a uint64_t.
  uint64_t space = 0;
  if (state->GetField("ResultsSpace", &space)) m_resultsSpace.store(space);
  // SerializeReportState leaves this field out when the count is 0, so a missing field has to mean
  // 0.
  m_skippedDirs = 0;
  state->GetField("SkippedDirs", &m_skippedDirs);
  return ReadInputs(state, &m_inputs);
}

// The reporter thread reads this report while the caller is blocked here, which keeps the caller
// from changing it meanwhile. The export writes to the target's writer path, and Commit is called
// only after a completed run.
int KEL_SearchReport::SaveReport(uint32_t type, const char* location) {
  KEL_ReportTarget target;  // outlives the writer
  if (!target.Make(type, "File Search", location)) return 0;
  KEL_SearchReporter reporter;
  if (!reporter.StartExport(this, type, target.GetWriterPath())) return 0;
  // Waiting on the thread returns as soon as the export ends.
  while (reporter.GetProcessStatus() == KEL_STATE_RUNNING) reporter.Wait(100);
  return reporter.GetProcessStatus() == KEL_STATE_COMPLETED ? target.Commit() : 0;
}

// Restarts the count, so each save or load reports its progress from 0. A null reporter or a total
// of 0 turns progress off in AddProcessFile.
void KEL_SearchReport::Attach(KEL_ExportReporter* reporter, uint32_t total) {
  m_reporter = reporter;
  m_processed = 0;
  m_progressTotal = total;
}

void KEL_SearchReport::AddProcessFile() {
  ++m_processed;
  if (m_reporter && m_progressTotal) {
    // With 50 of 250 rows done this gives 50 * 100 / 250 = 20. The product is taken in 64 bits
    // because it would overflow 32 bits from 42,949,673 rows on. The cap below covers a load that
    // reads more rows than the report row announced.
    const uint64_t percent = static_cast<uint64_t>(m_processed) * 100 / m_progressTotal;
    m_reporter->SetProgress(static_cast<uint32_t>(std::min<uint64_t>(percent, 100)));
  }
}

// ---------------------------------------------------------------------------
// Native report file

int KEL_SearchReport::Save(const char* path, KEL_ExportReporter* reporter) {
  Attach(reporter, GetResultCount());
  Detach detach{&m_reporter};
  if (!path || !*path) return 0;
  // The lines go to a temporary file beside the target, which replaces the
  // target only once the whole report is written.
  KEL_SealedStateFile file;
  if (!file.Open(path, 0644)) return 0;
  KEL_StringStor* store = file.Store();
  // State, path table and results go into one line store in this order, and Load must read them
  // back in the same order.
  KEL_ConfigObj state("SearchState");
  const int ok = SerializeReportState(&state) && state.Serialize(store) &&
                 m_paths.Serialize(store) && m_results.Serialize(store);
  // A stop asked meanwhile keeps the file at the target as it was.
  if (!file.Seal(ok, GetResultCount()) || KEL_IsExportStopped(reporter) || !file.Commit())
    return 0;
  m_saved = 1;
  return 1;
}

int KEL_SearchReport::Load(const char* path) {
  // Emptied before anything is checked, so even a null path or an unreadable file leaves an empty
  // report, not the previous one.
  ClearAll();
  if (!path) return 0;
  KEL_StringStor store;
  KEL_ConfigObj state("SearchState");
  if (!store.Open(path) || !state.Deserialize(&store)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    return 0;
  }
  if (!KEL_CheckReportFile(&state, KEL_SEARCH_REPORT_TYPE, path, {"", "1.0"})) return 0;
  if (!DeserializeReportState(&state) || !m_paths.Deserialize(&store) ||
      !m_results.Deserialize(&store, &m_pool)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading results file - %s", path);
    // The header, some paths or some results may already have been taken in, so a failure from
    // here on has to empty the report again. The returns above come before anything is read into
    // it.
    ClearAll();
    return 0;
  }
  store.Close();
  UpdateResults();
  m_loaded = 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Report database

int KEL_SearchReport::Save(KEL_SqlManager* manager, KEL_ExportReporter* reporter) {
  if (!manager) return 0;
  if (GetResultCount() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReport::Save: unable to save an empty report");
    return 0;
  }
  Attach(reporter, GetResultCount());
  Detach detach{&m_reporter};
  manager->ResetState();
  // Filled in by CreateReport. The table names, the stored state and the clean-up all depend on
  // it, which is why a failed CreateReport returns without calling CleanupReport.
  uint32_t id = 0xFFFFFFFFu;
  if (!manager->CreateReport(KEL_SEARCH_REPORT_TYPE, KEL_SqlReportDate(m_date).c_str(), m_time.c_str(),
                             m_host.c_str(), m_user.c_str(), m_title.c_str(), m_label.c_str(),
                             GetResultCount(), GetResultSpace(), m_inputDescription.c_str(),
                             m_inputSignature.c_str(), &id))
    return 0;
  KEL_ConfigObj state("State");
  // The report is closed only after its state and both tables are stored. A failure at any step
  // ends the chain and drops what was written under this id.
  if (!SerializeReportState(&state) || !manager->SaveReportState(&state, id) ||
      !SaveTables(manager, id) || !manager->CloseReport(id)) {
    manager->CleanupReport(id);
    return 0;
  }
  m_saved = 1;
  return 1;
}

int KEL_SearchReport::SaveTables(KEL_SqlManager* manager, uint32_t id) {
  const std::string dirs = KEL_SqlManager::BuildTableName(id, "_dirs");
  const std::string results = KEL_SqlManager::BuildTableName(id, "_results");
  if (!manager->CreateTable(dirs.c_str(), "PathHash") ||
      !manager->CreateTable(results.c_str(), "SearchResults") ||
      !m_paths.Serialize(manager, dirs.c_str()))
    return 0;
  KEL_SqlRowWriter writer;
  // The values added to each row below must follow this column order, and LoadResults selects the
  // same columns in the same order.
  if (!writer.Open(manager, results.c_str(), "did, mdt, fsize, owner, name")) return 0;
  KEL_SqlParams row;
  const uint32_t count = GetResultCount();
  for (uint32_t i = 0; i < count; ++i) {
    tagKEL_FILE_FIND_RESULT r{};
    if (!GetResult(i, &r)) return 0;
    if (!r.name) continue;  // removed from a result window
    const tagKEL_DATE_TIME& t = r.modified;
    const tagKEL_SQL_TIMESTAMP ts = {t.year,
                                     static_cast<uint16_t>(t.month),
                                     static_cast<uint16_t>(t.day),
                                     static_cast<uint16_t>(t.hour),
                                     static_cast<uint16_t>(t.minute),
                                     static_cast<uint16_t>(t.second),
                                     0};
    row.Clear().AddUInt32(r.dirId);
    // A time the database cannot hold is stored as none rather than
    // failing the whole save.
    if (KEL_SqlIsValidTimestamp(ts))
      row.AddTimestamp(ts);
    else
      row.AddNull();
    // A result without an owner is stored as "-", which LoadResults turns back into no owner.
    row.AddUInt64(r.size).AddBinary(r.owner ? r.owner : "-").AddBinary(r.name);
    if (!writer.AddRow(row)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
      return 0;
    }
    AddProcessFile();
  }
  // Closing the writer can fail with an SQL error of its own, so the rows count as stored only
  // once it succeeds.
  if (!writer.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", writer.GetSql());
    return 0;
  }
  return 1;
}

int KEL_SearchReport::Load(KEL_SqlManager* manager, KEL_ExportReporter* reporter,
                           uint32_t reportId) {
  if (!manager) return 0;
  // Declared before the reporter is attached, so every return below is covered.
  Detach detach{&m_reporter};
  manager->ResetState();
  KEL_SqlReportInfo info;
  if (!manager->GetReportInfo(reportId, &info)) return 0;
  // The report row holds the result count.
  Attach(reporter, info.GetTotalFiles());
  // Checked before ClearAll, so an id of another report type leaves the report in memory as it
  // was.
  if (info.GetReportType() != KEL_SEARCH_REPORT_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReport::Load: invalid report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  ClearAll();
  KEL_ConfigObj state("State");
  if (!manager->LoadReportState(&state, reportId) || !DeserializeReportState(&state) ||
      !m_paths.Deserialize(manager, KEL_SqlManager::BuildTableName(reportId, "_dirs").c_str()) ||
      !LoadResults(manager, reportId))
    return 0;
  UpdateResults();
  m_loaded = 1;
  return 1;
}

int KEL_SearchReport::LoadResults(KEL_SqlManager* manager, uint32_t id) {
  const std::string sql = "SELECT did, mdt, fsize, owner, name FROM " +
                          KEL_SqlManager::BuildTableName(id, "_results") + " ORDER BY id";
  uint32_t statement = 0;
  if (!manager->CreateStatement(&statement)) return 0;
  // Frees the statement on every way out, including the returns from inside the row loop.
  struct Drop {
    KEL_SqlManager* manager;
    uint32_t statement;
    ~Drop() { manager->DeleteStatement(statement); }
  } drop{manager, statement};
  if (!manager->Execute(statement, sql.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
    return 0;
  }
  m_results.Reset();
  // Fetch gives 1 for a row and 0 at the end; any other value is a failure and ends the load.
  for (int row; (row = manager->Fetch(statement)) != 0;) {
    if (row != 1) return 0;
    uint32_t dirId = 0;
    uint64_t size = 0;
    tagKEL_SQL_TIMESTAMP ts{};
    int isNull = 0;
    std::string owner, name;
    // Columns are numbered from 1 in the order of the SELECT. An empty name is refused, and so is
    // a zero byte in a name or owner, because AddResult takes C strings and would see only the
    // part before it.
    if (!manager->GetUInt32(statement, 1, &dirId) ||
        !manager->GetTimestamp(statement, 2, &ts, &isNull) ||
        !manager->GetUInt64(statement, 3, &size) || !manager->GetBinary(statement, 4, &owner) ||
        !manager->GetBinary(statement, 5, &name) || name.empty() ||
        name.find('\0') != std::string::npos || owner.find('\0') != std::string::npos) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid search result row in report %ld",
                 static_cast<long>(id));
      return 0;
    }
    // Stays all zero when the database holds no time, the counterpart of the null written by
    // SaveTables.
    tagKEL_DATE_TIME modified{};
    if (!isNull)
      modified = {ts.year,
                  static_cast<int16_t>(ts.month),
                  static_cast<int16_t>(ts.day),
                  static_cast<int16_t>(ts.hour),
                  static_cast<int16_t>(ts.minute),
                  static_cast<int16_t>(ts.second)};
    if (owner == "-") owner.clear();
    if (!m_results.AddResult(&m_pool, name.c_str(), owner.empty() ? nullptr : owner.c_str(),
                             dirId, size, &modified))
      return 0;
    AddProcessFile();
  }
  return 1;
}
