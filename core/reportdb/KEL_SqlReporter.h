#pragma once
// The maintenance thread of the report database: one operation per object,
// run on a thread of its own while the report list window follows it
// through the progress interface.
//
//   ClearDatabase   drops every stored report and the table "reports";
//                   it succeeds only when it emptied the database or the
//                   server said there is no table (a query that failed,
//                   the server gone, fails it with the server's message)
//   DeleteReports   drops the chosen reports
//   ExportReports   writes the chosen reports as native report files
//   ImportReports   stores native report files in the database; a report
//                   stored already is skipped and its file named in the
//                   log, and then the status text says "Operation
//                   Completed: N stored, M skipped (already stored)"
//   BackupDatabase  writes every complete stored report into a folder: the
//                   whole set into a private folder in it first, moved
//                   into place once every report was tried; a report that
//                   cannot be read is named and left out, the others are
//                   written, older files all stay, and the backup fails
//   RestoreDatabase replaces the database by the reports of a folder, each
//                   report in one transaction; a stop keeps the reports
//                   restored before it and removes the one it cut
//
// Clear (and the emptying of a restore) marks every report unfinished in
// one statement before it deletes the first: a cut anywhere (a stop, the
// server gone) leaves every report either whole and complete or
// unfinished, which lists never show and the sweep of unfinished reports
// removes. A clear that fails at one report lists the reports after it as
// complete again; the one it failed at stays unfinished.
//
// Reports are never read or written here: each is carried between the
// database and a native file by its engine's report and reporter (database
// modes 8 load and 16 save), which the engine registers for its report type
// (KEL_SqlReportType.h), so a report comes back exactly as its engine stores
// it.
//
// Files: "<folder>/quorix_report_<id, at least 4 digits>.qzr", created 0600,
// written in a private folder made in the chosen folder (reached only
// through its descriptor, never through a link put at its name) and renamed
// into place only when complete, so a failure or a stop never leaves a partial file and
// never destroys a file already there. Ids start again at 1 after a clear
// or a restore, so a name may be taken by a file of an earlier backup or
// export: such a file is replaced only by a backup told to replace the old
// files; otherwise the new file takes the first free name
// "quorix_report_<id>_<n>.qzr" (n from 2), which a restore reads as well.
// Files reach the chosen folder through one descriptor held for the whole
// operation, by a rename that refuses an existing name. The private folders
// are named ".quorix_report.<process id>.<6 letters or digits>"; an export
// or backup first removes from the chosen folder those whose process no
// longer runs (one killed before it could remove its own), with the report
// files of their exact form in them; a folder holding anything else stays.
//
// Failures of single reports (delete, export, import, backup) are reported
// one by one, the others go on, and the operation then ends failed with one
// report "<operation> failed for N of M reports". Restore checks every file
// of the folder through its engine's loader before it empties the database;
// a folder that cannot be listed, holds no report or holds a file that
// cannot be loaded changes nothing.
//
// States: 10 idle, 11 running, 1 completed, 0 failed (a stop too, which
// reads "Operation Canceled"). A reporter runs one operation in its life.
//
// Threads: the owner starts, polls, stops and destroys; the worker writes
// progress, status and status text, which any thread may read. The manager
// is borrowed and must stay connected and unused by others until the
// operation has ended. A stop while an engine reporter is at work cancels
// the manager's running call (on the MySQL family that closes the
// connection): the report being carried is then stored whole or not at all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/report/KEL_ReportThread.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlManager;

enum : uint32_t {
  KEL_SQL_OP_CLEAR = 0,
  KEL_SQL_OP_DELETE = 1,
  KEL_SQL_OP_EXPORT = 2,
  KEL_SQL_OP_IMPORT = 3,
  KEL_SQL_OP_BACKUP = 4,
  KEL_SQL_OP_RESTORE = 5,
};

class KEL_SqlReporter : public KEL_ReportThread {
 public:
  KEL_SqlReporter(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_SqlManager* manager);
  ~KEL_SqlReporter() override;

  // --- progress interface
  // "Delete", "Export", "Import", "Backup", "Restore", else "Operation".
  const char* GetOperationName() override;
  // 1 for export, import, backup and restore.
  int IsStageProgressReported() override;
  uint32_t GetStageProgress() override { return m_stageProgress.load(); }
  uint32_t GetRepStatus() override;
  // None: a progress dialog offers no Stop button; closed early, its owner
  // cancels the manager's call and stops the operation.
  KEL_Event* GetStopRequest() override { return nullptr; }

  // Starts an operation; 1 when the thread runs. A second start is refused
  // ("KEL_SqlReporter::StartExport: already running."); export, backup and
  // restore refuse a folder that does not exist ("Directory does not exist
  // - %s") without starting.
  int ClearDatabase();
  int DeleteReports(const std::vector<uint32_t>& ids);
  int ExportReports(const std::vector<uint32_t>& ids, const char* directory);
  int ImportReports(const std::vector<std::string>& files);
  // `replaceOld` 1: the report files of the folder that the new set does
  // not replace are deleted once the whole set is in place.
  int BackupDatabase(const char* directory, int replaceOld = 0);
  int RestoreDatabase(const char* directory);
  uint32_t GetMode() const { return m_mode; }
  // Reports of the last operation that failed, and how many it handled.
  uint32_t GetFailedCount() const { return m_failed.load(); }
  uint32_t GetTotalCount() const { return m_total.load(); }

  // "<directory>/quorix_report_%.4lu.qzr".
  static std::string BuildReportFileName(const std::string& directory, uint32_t id);

 protected:
  int Run() override;
  void OnEnd(int ok) override { m_stageProgress.store(ok ? 100 : 0); }
  std::string SuccessText() override;

 private:
  int Start(uint32_t mode, const char* directory, int needDirectory);
  int RunMode();
  int DoClear();
  int DoDelete();
  int DoExport();
  int DoImport();
  int DoBackup();
  int DoRestore();
  // One report into the folder held as `folderFd` (its path `folder`),
  // named for its id; over a file of that name when `replace`, else under
  // the first free name. *placed gets the name used. 1 when it is there.
  int ExportReport(uint32_t id, int folderFd, const std::string& folder, int replace,
                   std::string* placed);
  // One file into the database; *skipped (when given) gets 1 when the
  // report was stored already and nothing was written.
  int ImportReport(const std::string& file, int* skipped = nullptr);
  // Loads a file through its engine's loader only (restore's check).
  int CheckReportFile(const std::string& file);
  // After a clear that ended at report `from` of `list`: the complete
  // reports from there on are marked complete again. Gives 0.
  int KeepReports(class KEL_SqlReportList& list, size_t from);
  // After a restore that did not end: connects again when the stop cut the
  // connection and removes the unfinished report it left.
  void RemoveCutReport();
  // Runs `one` for report 0 .. total-1 with status text and progress; a
  // report `one` fails is reported with the text it leaves and counted.
  int ForEachReport(const char* operation, const char* verb, size_t total,
                    const std::function<int(size_t, std::string*)>& one);
  // Counts one report as failed; `text` names it.
  void AddFailure(const std::string& text);
  // " - <the server's diagnostics>" of the manager's last failure, or "".
  std::string ServerError() const;
  int EndCounted(const char* operation);
  // "<verb> Report <done + 1> of <total> ..." as the status text.
  void Announce(const char* verb, size_t done, size_t total);
  int IsStopRequested();

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_SqlManager* m_manager;  // borrowed
  std::atomic<uint32_t> m_stageProgress{0};
  std::atomic<uint32_t> m_failed{0};
  std::atomic<uint32_t> m_total{0};
  uint32_t m_mode = 0xFFFFFFFFu;
  std::vector<uint32_t> m_ids;
  std::vector<std::string> m_files;
  std::string m_directory;
  int m_replaceOld = 0;
  // An import's outcome: reports stored, and the files of reports that
  // were stored already.
  size_t m_stored = 0;
  std::vector<std::string> m_skipped;
};
