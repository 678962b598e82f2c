#pragma once
// The result of a duplicate search: header (when, where, by whom, on which
// inputs), counters, the duplicate sets with their files, the directory
// path table and the owner list the files refer to, and the "Results" rows
// the exporters print.
//
// Stored forms (report type 201):
//  - native file: a line store with the "DupState" header object, the owner
//    block, the path block and the set block (see KEL_DupSet). The file is
//    written beside its target and renamed over it once complete, so a
//    failed save leaves an existing file as it was;
//  - report database: the report row (totals: duplicate files and wasted
//    space), the state, and the tables rp_<id>_users, _dirs, _sets, _files,
//    every value bound and names and action values stored as their exact
//    bytes. An empty report is refused before any row; a failed save is
//    removed whole. Loading renumbers the sets 0, 1, 2 in row order.
//
// Ownership: the report owns its sets, tables and inputs; the configurations
// are borrowed. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_ReportHead.h"
#include "core/report/KEL_UserList.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"

class KEL_ExportReporter;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlManager;
class KEL_StringStor;

inline constexpr uint32_t KEL_DUP_REPORT_TYPE = 201;

// What became of one file action (tagKEL_DUP_ACTION::outcome).
enum : uint32_t {
  KEL_DUP_OUTCOME_NONE = 0,    // not carried out (not submitted, or the run stopped first)
  KEL_DUP_OUTCOME_DONE = 1,    // the duplicate is gone from its place (linked, deleted, moved)
  KEL_DUP_OUTCOME_FAILED = 2,  // tried and failed; the duplicate stays
};

// One file action for the action processor. The set and file ids name the
// file in the report it came from, so the outcome can be carried back.
struct tagKEL_DUP_ACTION {
  uint32_t actionType;
  uint32_t pending;
  uint32_t originalPathId;
  uint32_t pathId;
  std::string originalName;
  std::string name;
  std::string actionValue;  // move actions only
  uint64_t fileSize;
  uint32_t setId = KEL_DUP_NO_ID;
  uint32_t fileId = KEL_DUP_NO_ID;
  // Written only by the worker that holds the record during a run; read
  // once the run's threads have ended.
  uint32_t outcome = KEL_DUP_OUTCOME_NONE;
  // The recorded modification times of the duplicate and of the original,
  // checked against the files before one is deleted or replaced.
  tagKEL_DATE_TIME modified{};
  tagKEL_DATE_TIME originalModified{};
  // The same files to the nanosecond, when the report knows them (else the
  // processor reads them when it loads the records).
  tagKEL_DUP_IDENTITY identity{};
  tagKEL_DUP_IDENTITY originalIdentity{};
};
using KEL_DupActionRecords = std::vector<tagKEL_DUP_ACTION>;

class KEL_DupReport : public KEL_Object, public KEL_ReportHead {
 public:
  using Sets = std::vector<std::unique_ptr<KEL_DupSet>>;
  using Inputs = std::vector<std::pair<std::string, uint32_t>>;  // path, kind

  KEL_DupReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_DupReport() override = default;
  KEL_DupReport(const KEL_DupReport&) = delete;
  KEL_DupReport& operator=(const KEL_DupReport&) = delete;

  uint32_t GetType() const { return KEL_DUP_REPORT_TYPE; }
  // Empties everything: results, inputs, counters, sets and tables. 1.
  int ClearAll();
  // Deletes every set and empties the path table and owner list. 1.
  int ClearData();
  // Rebuilds the "Results" rows from the counters.
  int UpdateResults();

  // A new set with the next set id (the report's). 1.
  int AddSet(KEL_DupSet** set);
  // Removes a set and lowers DupSets, DupFiles and WastedSpace by its share.
  // 0 with "Invalid dup set id - %ld".
  int DeleteSet(uint32_t setId);
  KEL_DupSet* GetSet(uint32_t setId) const;
  // Deletes every set with a selected file. 1.
  int RemoveSelectedSets();
  // SelectedFiles and SelectedSpace from the sets' selections. 1.
  int UpdateSelectedCounters();
  // Appends one record per selected non-original file of every set with an
  // original and an action. 1.
  int BuildActionList(KEL_DupActionRecords* records) const;
  // Carries the outcomes of a finished action run back: a set whose
  // selected files were all carried out leaves the report; any other set
  // keeps its selection and loses only the files that were carried out.
  // Records are matched by set id, file id, folder and name (a record that
  // matches nothing is skipped). DupSets, DupFiles, WastedSpace and the
  // selected counters follow. 1.
  int ApplyActionResults(const KEL_DupActionRecords& records);

  // The native report file. A save whose `reporter` (may be none) is asked
  // to stop meanwhile keeps the file at the target as it was and returns 0.
  int Save(const char* path, KEL_ExportReporter* reporter = nullptr);
  int Load(const char* path);
  int Save(KEL_SqlManager* manager);
  int Load(KEL_SqlManager* manager, uint32_t reportId);

  int SerializeReportState(KEL_ConfigObj* state) const;
  int DeserializeReportState(const KEL_ConfigObj* state);
  // The set lines; 0 as soon as `reporter` (may be none) is asked to stop.
  int SerializeSetList(KEL_StringStor* store, KEL_ExportReporter* reporter = nullptr) const;
  int DeserializeSetList(KEL_StringStor* store);

  int IsPersistent() const { return m_saved || m_loaded; }
  uint32_t GetProcessedFiles() const { return m_processedFiles; }

  const Inputs& GetInputs() const { return m_inputs; }
  // Adds an input of the run with its identity now (read through links in
  // its path, as the run opened it), which later actions check.
  void AddInput(const char* path, uint32_t kind);
  // An input with a given identity (unknown for older stored reports).
  void AddInput(const char* path, uint32_t kind, const tagKEL_INPUT_ID& id);
  tagKEL_INPUT_ID GetInputId(size_t index) const {
    return index < m_inputIds.size() ? m_inputIds[index] : tagKEL_INPUT_ID{};
  }
  // Adds every input with its identity to `pins` (not opened).
  void AddInputPins(KEL_InputPins* pins) const;
  const Sets& GetSetList() const { return m_sets; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  KEL_UserList* GetUserList() { return &m_users; }
  const KEL_ConfigObj* GetResults() const { return &m_results; }

  int IsSaved() const { return m_saved; }
  void SetSaved(int saved) { m_saved = saved; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int loaded) { m_loaded = loaded; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int show) { m_showUsers = show; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t v) { m_totalFiles = v; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t v) { m_totalSpace = v; }
  uint32_t GetDupSets() const { return m_dupSets; }
  void SetDupSets(uint32_t v) { m_dupSets = v; }
  uint32_t GetDupFiles() const { return m_dupFiles; }
  void SetDupFiles(uint32_t v) { m_dupFiles = v; }
  uint64_t GetWastedSpace() const { return m_wastedSpace; }
  void SetWastedSpace(uint64_t v) { m_wastedSpace = v; }
  uint64_t GetSelectedSpace() const { return m_selectedSpace; }
  void SetSelectedSpace(uint64_t v) { m_selectedSpace = v; }
  uint32_t GetSelectedFiles() const { return m_selectedFiles; }
  void SetSelectedFiles(uint32_t v) { m_selectedFiles = v; }

 private:
  int WriteFile(const char* path, KEL_ExportReporter* reporter) const;
  int SaveRows(KEL_SqlManager* manager, uint32_t id);
  int DeserializeSets(KEL_SqlManager* manager, const char* table,
                      std::vector<std::pair<uint32_t, KEL_DupSet*>>* ids);
  int DeserializeFiles(KEL_SqlManager* manager, const char* table,
                       const std::vector<std::pair<uint32_t, KEL_DupSet*>>& ids);
  void AddProcessFile() { ++m_processedFiles; }

  KEL_QuorConfig* m_config;     // borrowed
  KEL_QuorConfigUser* m_userConfig;  // borrowed
  uint32_t m_processedFiles = 0;
  KEL_ConfigObj m_results{"Results"};
  Inputs m_inputs;
  std::vector<tagKEL_INPUT_ID> m_inputIds;  // by input index
  int m_fileIds = 0;  // the stored form being read carries file identities
  Sets m_sets;
  KEL_QuorPathHash m_paths;
  KEL_UserList m_users;
  uint32_t m_nextSetId = 0;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_selectedFiles = 0;
  uint64_t m_selectedSpace = 0;
  uint32_t m_dupSets = 0;
  uint32_t m_dupFiles = 0;
  uint64_t m_wastedSpace = 0;
  int m_saved = 0;
  int m_loaded = 0;
  int m_showUsers = 0;
};
