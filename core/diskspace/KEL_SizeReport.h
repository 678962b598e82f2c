#pragma once
// The report of one disk-space analysis: its header (date, time, host,
// user, title, command, label, comment, inputs and counters), the size tree,
// the file owners and the results of the conditions.
//
// Stored forms:
//  - native report file (type 202), a line store holding the header object
//    "SizeState", the condition results, the owner list and the tree's
//    text form from "T ROOT"; written through a temporary file that
//    replaces the target only when complete;
//  - report database: the report row, the header object "SizeState" and
//    the tables rp_<id>_actions ("SizeActions"), rp_<id>_users
//    ("UserList"), rp_<id>_dirs ("SizeDirs") and rp_<id>_files
//    ("SizeFiles"); every value bound, names, action values and folders
//    stored as their bytes. A failed save leaves nothing behind; an empty
//    report is refused.
//
// How much of the tree is written is the reporter's export levels and items
// per level (no limit without a reporter); a node with more items than are
// written is sorted by size first and keeps that order.
//
// Threads: during a run only the manager thread adds files. Saves, loads
// and exports run while nothing else changes the report.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/report/KEL_ReportHead.h"
#include "core/report/KEL_UserList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SizeOperation;
class KEL_SizeReporter;
class KEL_SqlManager;
class KEL_SqlRowWriter;

inline constexpr uint32_t KEL_SIZE_REPORT_TYPE = 202;

class KEL_SizeReport : public KEL_ReportHead {
 public:
  KEL_SizeReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_SizeReport();
  KEL_SizeReport(const KEL_SizeReport&) = delete;
  KEL_SizeReport& operator=(const KEL_SizeReport&) = delete;

  // 1 when the memory pool initialised.
  int IsValid() const { return m_valid; }
  uint32_t GetType() const { return KEL_SIZE_REPORT_TYPE; }

  // Summary, inputs and counters emptied, the loaded flag cleared, then
  // ClearData.
  void ClearAll();
  // The tree, the condition results and the owners dropped, the pool reset;
  // header and counters stay.
  void ClearData();

  // Adds the task's file to the tree (its folder split from the top).
  int AddFile(const KEL_SizeOperation* operation, KEL_FileTask* task);

  // Completes the header after a run: counters and rates from the run,
  // title, command, label and inputs from the operation, today's date and
  // time, this host and user, whether owners were collected; then the
  // summary object.
  int UpdateResults(const KEL_SizeOperation* operation, uint32_t totalFiles, uint64_t totalSpace,
                    uint64_t processTimeMs, double filesPerSec);

  // Native report file.
  int Save(const char* path, KEL_SizeReporter* reporter);
  int Load(const char* path);
  // Report database.
  int Save(KEL_SqlManager* manager, KEL_SizeReporter* reporter);
  int Load(KEL_SqlManager* manager, KEL_SizeReporter* reporter, uint32_t reportId);

  // One file row written or read; moves the reporter's progress on.
  void AddProcessFile();

  // Forwarders to the tree.
  int BuildFullName(const KEL_SizeTree* node, char* buffer, size_t length) const {
    return node ? node->BuildFullName(buffer, length) : 0;
  }
  int BuildFullId(const KEL_SizeTree* node, char* buffer, size_t length) const {
    return node ? node->BuildFullId(buffer, length) : 0;
  }
  int GetDirectoryById(KEL_SizeTree* node, const char* fullId, KEL_SizeTree** out) {
    return (node ? node : &m_tree)->GetDirectoryById(fullId, out);
  }
  int GetDirectory(const char* path, KEL_SizeTree** node) { return m_tree.GetDirectory(path, node); }
  int DeleteTreeItem(KEL_SizeTree* node, const char* name) {
    return node ? node->DeleteItem(name) : 0;
  }

  KEL_List<uint32_t>* GetInputs() { return &m_inputs; }
  const KEL_List<uint32_t>* GetInputs() const { return &m_inputs; }
  KEL_UserList* GetUserList() { return &m_users; }
  const KEL_UserList* GetUserList() const { return &m_users; }
  const KEL_ConfigObj* GetResults() const { return &m_summary; }
  KEL_SizeTree* GetSizeTree() { return &m_tree; }
  const KEL_SizeTree* GetSizeTree() const { return &m_tree; }
  KEL_MemPool1* GetMemPool() { return &m_pool; }
  KEL_List<KEL_SizeActionResult*>* GetActionsResultList() { return &m_actionResults; }
  const KEL_List<KEL_SizeActionResult*>* GetActionsResultList() const { return &m_actionResults; }
  uint32_t GetActionCount() const { return m_actionResults.GetCount(); }
  // Takes ownership; 0 (and `result` deleted) when it cannot be listed.
  int AddActionResult(KEL_SizeActionResult* result);

  // Where exporters start (none: the root).
  KEL_SizeTree* GetExportTree() const { return m_exportTree; }
  void SetExportTree(KEL_SizeTree* node) { m_exportTree = node; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t count) { m_filesPerDir = count; }

  uint32_t GetTotalFiles() const { return m_totalFiles; }
  // Folders the run could not read; shown in the summary when not 0.
  uint32_t GetSkippedDirs() const { return m_skippedDirs; }
  void SetSkippedDirs(uint32_t count) { m_skippedDirs = count; }
  void SetTotalFiles(uint32_t value) { m_totalFiles = value; }
  void DelTotalFiles(uint32_t count) { m_totalFiles -= count; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t value) { m_totalSpace = value; }
  void DelTotalSpace(uint64_t bytes) { m_totalSpace -= bytes; }

  int GetShowUsers() const { return m_showUsers; }
  void SetShowUsers(int value) { m_showUsers = value; }

  int IsPersistent() const { return m_saved || m_loaded; }
  int IsSaved() const { return m_saved; }
  void SetSaved(int value) { m_saved = value; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int value) { m_loaded = value; }

 protected:
  // Rebuilds the summary object from the header and counters.
  int UpdateResults();
  int SerializeReportState(KEL_ConfigObj* state) const;
  int DeserializeReportState(const KEL_ConfigObj* state);

 private:
  // Remembers the reporter of a save or load and takes its limits.
  void Attach(KEL_SizeReporter* reporter);
  int SaveTables(KEL_SqlManager* manager, uint32_t id);
  int LoadActions(KEL_SqlManager* manager, uint32_t id);
  // Loaded folders by their stored ids (the root is 0).
  using DirIndex = std::unordered_map<uint32_t, KEL_SizeTree*>;
  int LoadDirectories(KEL_SqlManager* manager, uint32_t id, DirIndex* nodes);
  int LoadFiles(KEL_SqlManager* manager, uint32_t id, const DirIndex& nodes);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_userConfig;
  int m_valid = 0;
  KEL_SizeReporter* m_reporter = nullptr;  // during a save or load only
  KEL_SizeTree* m_exportTree = nullptr;
  uint32_t m_processed = 0;
  KEL_ConfigObj m_summary{"Results"};
  KEL_MemPool1 m_pool;
  KEL_SizeTree m_tree;
  // The folders of the file added last (AddFile), for the next one.
  KEL_SizeTree::FolderChain m_addChain;
  KEL_UserList m_users;
  KEL_List<uint32_t> m_inputs;
  KEL_List<KEL_SizeActionResult*> m_actionResults;
  uint32_t m_totalFiles = 0;
  uint32_t m_skippedDirs = 0;  // folders the walk could not read
  uint64_t m_totalSpace = 0;
  int m_saved = 0;
  int m_loaded = 0;
  int m_showUsers = 0;
  uint32_t m_exportLevels = KEL_SIZE_NO_LIMIT;
  uint32_t m_filesPerDir = KEL_SIZE_NO_LIMIT;
};
