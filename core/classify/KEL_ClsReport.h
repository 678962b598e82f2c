#pragma once
// The report of one classification run (report type 203): descriptive
// header texts and totals, the run's inputs, the owner list, the directory
// path table, the results tree and the arena of the kept files (their
// records, names and list nodes, freed together with the report's data).
//
// Stored forms:
//  - native report file: a line store that starts with the header object
//    "ClsState", then the owner block, the path block and the results tree
//    (see KEL_ClsReport.cpp for the line layout). Every name that ends a
//    record line is written in the line store's escaped form, so names with
//    leading blanks or line breaks come back exactly. The file is written
//    through a temporary file beside the target: a failed save leaves a file
//    already at the path as it was.
//  - report database: the save protocol of KEL_SqlManager with the tables
//    rp_<id>_users, _groups, _classes, _files and _dirs; every value is a
//    bound parameter and names come back as their exact bytes. A class that
//    several groups refer to gets one row, and its files, under each; a load
//    keeps its files once.
//
// How much is written follows the export levels and files per class of the
// reporter that saves (unlimited without one): below two levels no class
// list and only the top-level groups; the path table only when levels > 1
// and files per class is not 0; a class keeping more files than written is
// sorted by size first and writes its largest.
//
// Threads: one thread at a time; a reporter thread saves or loads while the
// GUI waits, and nobody changes the report meanwhile.

#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "core/classify/KEL_ClsResultsModule.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_UserList.h"
#include "core/report/KEL_ReportHead.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemArena.h"

class KEL_ClsOperation;
class KEL_ClsReporter;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlManager;
class KEL_StringStor;

inline constexpr uint32_t KEL_CLS_REPORT_TYPE = 203;
inline constexpr uint32_t KEL_CLS_UNLIMITED = 0xFFFFFFFFu;

class KEL_ClsReport : public KEL_Object, public KEL_ReportHead {
 public:
  // Both configurations are borrowed and may be none.
  KEL_ClsReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_ClsReport() override;
  KEL_ClsReport(const KEL_ClsReport&) = delete;
  KEL_ClsReport& operator=(const KEL_ClsReport&) = delete;

  uint32_t GetType() const { return KEL_CLS_REPORT_TYPE; }

  // Empties summary, inputs and totals, then ClearData. Header texts stay.
  void ClearAll();
  // Empties the tree, the path table and the owner list, resets the pool.
  void ClearData();

  // Takes what a finished run leaves: today's date and time, this host and
  // user, the operation's title (its first 255 characters), name and inputs,
  // the tree's totals and plug-in name, and the run's figures. 1.
  int UpdateResults(const KEL_ClsOperation* operation, uint64_t processTimeMs,
                    double filesPerSec);
  // Rebuilds the summary object "Results" from header and totals. 1.
  int UpdateResults();

  // Native report file; `reporter` (may be none) gives the limits, the
  // file flags and receives progress. 0 with the target unchanged.
  int Save(const char* path, KEL_ClsReporter* reporter);
  int Load(const char* path);
  // Report database (see the header comment). Load with `loadFiles` 0 reads
  // groups and classes only.
  int Save(KEL_SqlManager* manager, KEL_ClsReporter* reporter);
  int Load(KEL_SqlManager* manager, KEL_ClsReporter* reporter, uint32_t reportId, int loadFiles);

  // Adds the other report's totals and merges its tree.
  int MergeReport(const KEL_ClsReport* other);

  // One processed file of a save or load: moves the reporter's progress.
  void AddProcessFile();

  // --- header texts beside the head's (cut to their stored widths at a
  // character boundary)
  const char* GetUserNameA() const { return GetUserName(); }
  const char* GetPluginName() const { return m_plugin.c_str(); }
  void SetPluginName(const char* text) { m_plugin = CutBack(text ? text : "", 255); }

  // --- totals
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  // Folders the run could not read; shown in the summary when not 0.
  uint32_t GetSkippedDirs() const { return m_skippedDirs; }
  void SetSkippedDirs(uint32_t count) { m_skippedDirs = count; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  void DelTotalFiles(uint32_t files) { m_totalFiles = files > m_totalFiles ? 0 : m_totalFiles - files; }
  void DelTotalSpace(uint64_t space) { m_totalSpace = space > m_totalSpace ? 0 : m_totalSpace - space; }
  void DelTotals(uint32_t files, uint64_t space) {
    DelTotalFiles(files);
    DelTotalSpace(space);
  }

  // --- export settings
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }
  KEL_ClsResultsGroup* GetExportGroup() const { return m_exportGroup; }
  void SetExportGroup(KEL_ClsResultsGroup* group) { m_exportGroup = group; }

  // --- parts
  KEL_ConfigObj* GetResults() { return &m_summary; }
  const KEL_ConfigObj* GetResults() const { return &m_summary; }
  KEL_List<uint32_t>* GetInputs() { return &m_inputs; }
  // The scan's identity of input `index` (in GetInputs order); unknown for
  // reports written before it was recorded and for inputs added by hand.
  tagKEL_INPUT_ID GetInputId(size_t index) const {
    return index < m_inputIds.size() ? m_inputIds[index] : tagKEL_INPUT_ID{};
  }
  void SetInputId(size_t index, const tagKEL_INPUT_ID& id);
  // Adds every input of the report to `pins` with its identity (not opened).
  void AddInputPins(KEL_InputPins* pins) const;
  KEL_UserList* GetUserList() { return &m_users; }
  const KEL_UserList* GetUserList() const { return &m_users; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  const KEL_QuorPathHash* GetPathHash() const { return &m_paths; }
  KEL_MemPool* GetMemPool() { return &m_pool; }
  KEL_ClsResultsModule* GetResultsModule() { return &m_results; }
  const KEL_ClsResultsModule* GetResultsModule() const { return &m_results; }

  // --- flags
  int IsSaved() const { return m_saved; }
  void SetSaved(int saved) { m_saved = saved; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int loaded) { m_loaded = loaded; }
  int IsPersistent() const { return m_saved || m_loaded; }
  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int show) { m_showUsers = show; }

 protected:
  int SerializeReportState(KEL_ConfigObj* state) const;
  int DeserializeReportState(const KEL_ConfigObj* state);

 private:
  // Takes the export limits and the progress link from the reporter.
  void Attach(KEL_ClsReporter* reporter, uint32_t* levels, uint32_t* filesPerClass);

  int WriteTree(KEL_StringStor* store, uint32_t levels, uint32_t filesPerClass);
  int WriteGroup(KEL_StringStor* store, KEL_ClsResultsGroup* group, uint32_t level,
                 uint32_t levels);
  int ReadTree(KEL_StringStor* store);
  int ReadGroupList(KEL_StringStor* store, KEL_ClsResultsGroup* parent);
  int ReadClassRefs(KEL_StringStor* store, KEL_ClsResultsGroup* group);

  struct SqlSave;
  int SaveTables(KEL_SqlManager* manager, uint32_t id, uint32_t levels, uint32_t filesPerClass);
  int SaveGroup(SqlSave* save, KEL_ClsResultsGroup* group, uint32_t parentId, uint32_t level);
  int SaveClass(SqlSave* save, KEL_ClsResultsClass* cls, uint32_t groupId);
  int LoadTables(KEL_SqlManager* manager, uint32_t id, int loadFiles);

  KEL_QuorConfig* m_config;          // borrowed
  KEL_QuorConfigUser* m_userConfig;  // borrowed
  KEL_ConfigObj m_summary{"Results"};
  KEL_List<uint32_t> m_inputs;
  std::vector<tagKEL_INPUT_ID> m_inputIds;  // by input index
  int m_fileIds = 0;  // the file being read carries file identities

  std::string m_plugin;

  uint32_t m_totalFiles = 0;
  uint32_t m_skippedDirs = 0;  // folders the walk could not read
  uint64_t m_totalSpace = 0;

  uint32_t m_exportLevels = KEL_CLS_UNLIMITED;
  uint32_t m_filesPerClass = KEL_CLS_UNLIMITED;
  KEL_ClsResultsGroup* m_exportGroup = nullptr;  // borrowed

  KEL_UserList m_users;
  KEL_QuorPathHash m_paths;
  KEL_MemArena m_pool;  // the kept files of the run, freed with the report
  KEL_ClsResultsModule m_results;

  int m_saved = 0;
  int m_loaded = 0;
  int m_showUsers = 0;
  KEL_ClsReporter* m_reporter = nullptr;  // borrowed while saving or loading
  uint32_t m_processed = 0;
};
