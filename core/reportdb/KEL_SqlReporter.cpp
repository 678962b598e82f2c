#include "core/reportdb/KEL_SqlReporter.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "platform/dir/KEL_Dir.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"

namespace {

constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_SqlReporter",
    .idleOperation = "Operation",
    .exportStatus = "Operation In Progress, Please Wait ...",
    .threadError = "Cannot start process thread",
    .fileTypes = 0,
};
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

// The stored report of a type, or none for a type no engine registered.
std::unique_ptr<KEL_SqlStoredReport> MakeCarrier(uint32_t type, KEL_QuorConfig* config,
                                                 KEL_QuorConfigUser* user) {
  tagKEL_SQL_REPORT_TYPE description;
  if (!KEL_GetSqlReportType(type, &description)) return nullptr;
  return description.makeStored(config, user);
}

// Highest n of the free names "<stem>_<n>.qzr" tried before a file is
// refused.
constexpr unsigned kMaxFreeNames = 9999;

// A folder held open for an operation; -1 when it cannot be opened.
class HeldFolder {
 public:
  explicit HeldFolder(const std::string& path)
      : m_fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~HeldFolder() {
    if (m_fd >= 0) close(m_fd);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};

// Moves the finished file `name` of the private folder `from` into the
// folder `to`: over a file of that name when `replace`, else under the
// first name of name, <stem>_2.qzr, <stem>_3.qzr ... that is free at the
// rename (which refuses an existing name, so nothing is checked first).
// 1 and *placed; 0 when every name is taken or the move fails.
int PlaceFile(int from, const std::string& name, int to, int replace, std::string* placed) {
  uint32_t error = 0;
  if (replace) {
    if (!KEL_MoveFileAt(from, name.c_str(), to, name.c_str(), 1, &error)) return 0;
    *placed = name;
    return 1;
  }
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (unsigned n = 1; n <= kMaxFreeNames; ++n) {
    const std::string candidate = n == 1 ? name : stem + "_" + std::to_string(n) + ext;
    if (KEL_MoveFileAt(from, name.c_str(), to, candidate.c_str(), 0, &error)) {
      *placed = candidate;
      return 1;
    }
    if (error != 128) return 0;  // 128: the name is taken
  }
  return 0;
}

// Staging folders are named "<kStagingPrefix><pid>.<6 letters or digits>"
// after the process that makes them, so that one left by a process that
// was killed can be told from one in use and swept.
constexpr char kStagingPrefix[] = ".quorix_report.";
constexpr size_t kStagingRandom = 6;

// Whether `name` has the exact form of a staging folder's name; *pid gets
// the process id in it.
bool IsStagingName(const char* name, long* pid) {
  if (std::strncmp(name, kStagingPrefix, sizeof kStagingPrefix - 1) != 0) return false;
  const char* rest = name + sizeof kStagingPrefix - 1;
  char* end = nullptr;
  errno = 0;
  *pid = std::strtol(rest, &end, 10);
  if (errno || end == rest || *rest < '1' || *rest > '9' || *end != '.' || *pid <= 0) return false;
  const char* word = end + 1;
  for (size_t i = 0; i < kStagingRandom; ++i)
    if (!std::isalnum(static_cast<unsigned char>(word[i]))) return false;
  return word[kStagingRandom] == '\0';
}

// Whether `name` has the exact form of a report file an export stages:
// "quorix_report_<digits>.qzr" or "quorix_report_<digits>_<digits>.qzr".
bool IsStagedReportName(const char* name) {
  static const char kStem[] = "quorix_report_";
  if (std::strncmp(name, kStem, sizeof kStem - 1) != 0) return false;
  const char* p = name + sizeof kStem - 1;
  for (int part = 0; part < 2; ++part) {
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p == digits) return false;
    if (std::strcmp(p, ".qzr") == 0) return true;
    if (*p++ != '_') return false;
  }
  return false;
}

// The entry `name` of `parentFd` when it is a folder of this user: opened
// without following a link and checked to be what the name held. -1 when
// not.
int OpenOwnFolder(int parentFd, const char* name, struct stat* seen) {
  if (fstatat(parentFd, name, seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen->st_mode) ||
      seen->st_uid != geteuid())
    return -1;
  const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat now {};
  if (fd >= 0 &&
      (fstat(fd, &now) != 0 || now.st_dev != seen->st_dev || now.st_ino != seen->st_ino)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Empties and removes the staging folder `name` of `parentFd` that process
// `pid` left: only report files of the staged form and its own inner
// staging folders go, each looked at right before its removal; anything
// else keeps the folder there.
void RemoveLeftStaging(int parentFd, const char* name, long pid, int depth) {
  struct stat seen {};
  const int fd = OpenOwnFolder(parentFd, name, &seen);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    long inner = 0;
    struct stat st {};
    if (depth > 0 && IsStagingName(entry->d_name, &inner) && inner == pid) {
      RemoveLeftStaging(fd, entry->d_name, pid, depth - 1);
    } else if (IsStagedReportName(entry->d_name) &&
               fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               st.st_uid == geteuid()) {
      unlinkat(fd, entry->d_name, 0);
    }
  }
  closedir(dir);
  struct stat now {};
  if (fstatat(parentFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == seen.st_dev &&
      now.st_ino == seen.st_ino)
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

// Sweeps the held folder `parentFd` of the staging folders that processes
// which no longer run left there (an export or backup killed before it
// could remove its own). Those of live processes, this one included, may
// be in use and stay.
void SweepLeftStaging(int parentFd) {
  const int fd = openat(parentFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  const long self = static_cast<long>(getpid());
  std::vector<std::pair<std::string, long>> left;
  while (const dirent* entry = readdir(dir)) {
    long pid = 0;
    if (!IsStagingName(entry->d_name, &pid) || pid == self) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    left.emplace_back(entry->d_name, pid);
  }
  closedir(dir);
  // A backup's staging folder holds one inner folder per report it was
  // writing.
  for (const auto& [name, pid] : left) RemoveLeftStaging(parentFd, name.c_str(), pid, 1);
}

// A private folder (0700) made for one operation in the held folder
// `parentFd`, under a name of its own: made with mkdirat, opened without
// following a link and checked to be the folder made (a folder of this
// user, private), then reached only through its descriptor. When
// the object goes, the files this operation put there (Made) that are still
// there are removed, by identity, then the folder, while its name in the
// parent still holds it: whatever else sits there stays.
class StagingFolder {
 public:
  StagingFolder() = default;
  ~StagingFolder() {
    if (m_fd < 0) return;
    for (const Entry& file : m_files) {
      struct stat now {};
      if (fstatat(m_fd, file.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(now.st_mode) && now.st_dev == file.device && now.st_ino == file.inode)
        unlinkat(m_fd, file.name.c_str(), 0);
    }
    struct stat now {};
    if (fstatat(m_parentFd, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(now.st_mode) && now.st_dev == m_made.st_dev && now.st_ino == m_made.st_ino)
      unlinkat(m_parentFd, m_name.c_str(), AT_REMOVEDIR);
    close(m_fd);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  // Makes the folder in `parentFd` (its path `parent`, for reports), which
  // stays open as long as this object. 1 when it is made and held.
  int Make(int parentFd, const std::string& parent) {
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
      unsigned char random[kStagingRandom] = {};
      if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return 0;
      std::string name = kStagingPrefix + std::to_string(static_cast<long>(getpid())) + ".";
      for (unsigned char c : random) name += kLetters[c % (sizeof kLetters - 1)];
      if (mkdirat(parentFd, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return 0;
      }
      const int fd = openat(parentFd, name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat made {};
      if (fd < 0 || fstat(fd, &made) != 0 || !S_ISDIR(made.st_mode) ||
          made.st_uid != geteuid() || (made.st_mode & 077) != 0) {
        // Not the folder made: what sits at the name is left alone.
        if (fd >= 0) close(fd);
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "Destination Changed, Not Processed - %s/%s is not the folder just made",
                   parent.c_str(), name.c_str());
        return 0;
      }
      m_parentFd = parentFd;
      m_fd = fd;
      m_made = made;
      m_name = name;
      m_path = (parent.empty() || parent.back() == '/' ? parent : parent + "/") + name;
      return 1;
    }
    return 0;
  }
  int Fd() const { return m_fd; }
  const std::string& Path() const { return m_path; }
  // Notes the file `name` of the folder as made by this operation.
  void Made(const std::string& name) {
    struct stat st {};
    if (fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      m_files.push_back({name, st.st_dev, st.st_ino});
  }

 private:
  struct Entry {
    std::string name;
    dev_t device;
    ino_t inode;
  };
  int m_parentFd = -1;
  int m_fd = -1;
  struct stat m_made {};
  std::string m_name, m_path;
  std::vector<Entry> m_files;
};

}  // namespace

KEL_SqlReporter::KEL_SqlReporter(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                 KEL_SqlManager* manager)
    : KEL_ReportThread(kTexts), m_config(config), m_user(user), m_manager(manager) {}

KEL_SqlReporter::~KEL_SqlReporter() { EndThread(); }

const char* KEL_SqlReporter::GetOperationName() {
  switch (m_mode) {
    case KEL_SQL_OP_DELETE: return "Delete";
    case KEL_SQL_OP_EXPORT: return "Export";
    case KEL_SQL_OP_IMPORT: return "Import";
    case KEL_SQL_OP_BACKUP: return "Backup";
    case KEL_SQL_OP_RESTORE: return "Restore";
    default: return "Operation";
  }
}

int KEL_SqlReporter::IsStageProgressReported() {
  return m_mode >= KEL_SQL_OP_EXPORT && m_mode <= KEL_SQL_OP_RESTORE ? 1 : 0;
}

uint32_t KEL_SqlReporter::GetRepStatus() {
  switch (GetProcessStatus()) {
    case KEL_STATE_COMPLETED: return 1;
    case KEL_STATE_PENDING: return 3;
    case KEL_STATE_RUNNING: return 4;
    default: return 5;
  }
}

namespace {

std::string BuildFolderPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

std::string KEL_SqlReporter::BuildReportFileName(const std::string& directory, uint32_t id) {
  char name[64];
  std::snprintf(name, sizeof name, "quorix_report_%.4" PRIu32 ".qzr", id);
  return BuildFolderPath(directory, name);
}

int KEL_SqlReporter::Start(uint32_t mode, const char* directory, int needDirectory) {
  if (GetProcessStatus() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlReporter::StartExport: already running.");
    return 0;
  }
  m_directory.clear();
  if (needDirectory) {
    char path[4096] = "";
    if (!directory || !KEL_NormalizePath(directory, path, sizeof path, 1) ||
        !KEL_IsPathExists(path)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Directory does not exist - %s",
                 *path ? path : (directory ? directory : ""));
      return 0;
    }
    m_directory = path;
  }
  m_mode = mode;
  m_stageProgress.store(0);
  m_failed.store(0);
  m_total.store(0);
  return Begin(nullptr, kTexts.exportStatus, kTexts.threadError);
}

int KEL_SqlReporter::ClearDatabase() { return Start(KEL_SQL_OP_CLEAR, nullptr, 0); }

int KEL_SqlReporter::DeleteReports(const std::vector<uint32_t>& ids) {
  if (GetProcessStatus() == KEL_STATE_PENDING) m_ids = ids;
  return Start(KEL_SQL_OP_DELETE, nullptr, 0);
}

int KEL_SqlReporter::ExportReports(const std::vector<uint32_t>& ids, const char* directory) {
  if (GetProcessStatus() == KEL_STATE_PENDING) m_ids = ids;
  return Start(KEL_SQL_OP_EXPORT, directory, 1);
}

int KEL_SqlReporter::ImportReports(const std::vector<std::string>& files) {
  if (GetProcessStatus() == KEL_STATE_PENDING) m_files = files;
  return Start(KEL_SQL_OP_IMPORT, nullptr, 0);
}

int KEL_SqlReporter::BackupDatabase(const char* directory, int replaceOld) {
  if (GetProcessStatus() == KEL_STATE_PENDING) m_replaceOld = replaceOld;
  return Start(KEL_SQL_OP_BACKUP, directory, 1);
}

int KEL_SqlReporter::RestoreDatabase(const char* directory) {
  return Start(KEL_SQL_OP_RESTORE, directory, 1);
}

int KEL_SqlReporter::IsStopRequested() { return GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED; }

void KEL_SqlReporter::Announce(const char* verb, size_t done, size_t total) {
  char text[256];
  std::snprintf(text, sizeof text, "%s Report %lu of %lu ...", verb,
                static_cast<unsigned long>(done + 1), static_cast<unsigned long>(total));
  SetStatusString(text);
}

std::string KEL_SqlReporter::ServerError() const {
  const std::string error = m_manager->GetLastSqlError();
  return error.empty() ? std::string() : " - " + error;
}

void KEL_SqlReporter::AddFailure(const std::string& text) {
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", text.c_str());
  m_failed.fetch_add(1);
}

int KEL_SqlReporter::EndCounted(const char* operation) {
  // A report left out must not pass for a complete backup or export.
  const uint32_t failed = m_failed.load();
  if (failed == 0) return IsStopRequested() ? 0 : 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s failed for %lu of %lu reports", operation,
             static_cast<unsigned long>(failed), static_cast<unsigned long>(m_total.load()));
  return 0;
}

int KEL_SqlReporter::Run() { return m_manager && m_manager->IsConnected() ? RunMode() : 0; }

int KEL_SqlReporter::RunMode() {
  switch (m_mode) {
    case KEL_SQL_OP_CLEAR: return DoClear();
    case KEL_SQL_OP_DELETE: return DoDelete();
    case KEL_SQL_OP_EXPORT: return DoExport();
    case KEL_SQL_OP_IMPORT: return DoImport();
    case KEL_SQL_OP_BACKUP: return DoBackup();
    case KEL_SQL_OP_RESTORE: return DoRestore();
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlReporter::ThreadFunc: unsupported process mode - %ld",
                 static_cast<long>(m_mode));
      return 0;
  }
}

int KEL_SqlReporter::DoClear() {
  // Nothing to clear only when the server says there is no table: a query
  // that failed (the server gone, a time-out) tells nothing.
  const int exists = m_manager->IsTableExists("reports");
  if (exists == 0) return 1;
  if (exists < 0) {
    AddFailure("Cannot read the report database, it is not cleared" + ServerError());
    return 0;
  }
  // "reports" goes only once every report in it went: dropping it over a
  // report that stayed would leave that report's tables behind, nameless,
  // for the next ids to run into.
  KEL_SqlReportList list;
  if (!list.Load(m_manager, KEL_SQL_ANY, KEL_SQL_ANY, 0)) {
    AddFailure("Cannot read the list of reports, the database is not cleared" + ServerError());
    return 0;
  }
  const size_t total = list.GetCount();
  m_total.store(static_cast<uint32_t>(total));
  // A report's delete is several statements, and the server may go away
  // between any two of them. Every report is marked unfinished in one
  // statement first, so that a cut never leaves one listed complete with
  // part of its tables gone: unfinished rows are never listed, and the
  // next clear or the sweep of unfinished reports removes them.
  if (total > 0 && !m_manager->ExecuteQuery("UPDATE reports SET status = 0 WHERE status <> 0")) {
    AddFailure("Cannot mark the reports for deletion, the database is not cleared" +
               ServerError());
    return 0;
  }
  for (size_t i = 0; i < total; ++i) {
    if (IsStopRequested()) return KeepReports(list, i);
    Announce("Deleting", i, total);
    KEL_SqlReportInfo* info = list.GetItem(i);
    if (!m_manager->DeleteReport(info)) {
      AddFailure("Cannot delete report " + std::to_string(info ? info->GetReportId() : 0) +
                 ", the database is not cleared" + ServerError());
      // That report may have lost tables: it stays unfinished.
      return KeepReports(list, i + 1);
    }
    SetProgress(static_cast<uint32_t>((i + 1) * 100 / total));
  }
  m_manager->SetReportErrors(1);
  return m_manager->ExecuteQuery("DROP TABLE reports");
}

int KEL_SqlReporter::KeepReports(KEL_SqlReportList& list, size_t from) {
  // The reports the clear did not reach are whole: those that were
  // complete are listed complete again.
  static const char* const kKeep = "UPDATE reports SET status = 1 WHERE id = ? AND status = 0";
  for (size_t i = from; i < list.GetCount(); ++i) {
    KEL_SqlReportInfo* info = list.GetItem(i);
    if (!info || info->GetReportStatus() != 1) continue;
    KEL_SqlParams params;
    params.AddUInt32(info->GetReportId());
    if (!m_manager->ExecuteQuery(kKeep, &params)) break;
  }
  return 0;
}

int KEL_SqlReporter::ForEachReport(const char* operation, const char* verb, size_t total,
                                   const std::function<int(size_t, std::string*)>& one) {
  m_total.store(static_cast<uint32_t>(total));
  for (size_t i = 0; i < total && !IsStopRequested(); ++i) {
    Announce(verb, i, total);
    std::string failure;
    if (!one(i, &failure) && !IsStopRequested()) AddFailure(failure);
    SetProgress(static_cast<uint32_t>((i + 1) * 100 / total));
  }
  return EndCounted(operation);
}

int KEL_SqlReporter::DoDelete() {
  return ForEachReport("Delete", "Deleting", m_ids.size(), [this](size_t i, std::string* failure) {
    *failure = "Cannot delete report " + std::to_string(m_ids[i]);
    return m_manager->DeleteReport(m_ids[i]);
  });
}

int KEL_SqlReporter::DoExport() {
  HeldFolder held(m_directory);
  if (held.Fd() < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Directory does not exist - %s", m_directory.c_str());
    return 0;
  }
  SweepLeftStaging(held.Fd());
  return ForEachReport("Export", "Exporting", m_ids.size(),
                       [this, &held](size_t i, std::string* failure) {
    *failure = "Cannot export report " + std::to_string(m_ids[i]);
    // Files of an earlier export or backup stay: an export never replaces.
    std::string placed;
    return ExportReport(m_ids[i], held.Fd(), m_directory, 0, &placed);
  });
}

int KEL_SqlReporter::DoImport() {
  m_stored = 0;
  m_skipped.clear();
  return ForEachReport("Import", "Importing", m_files.size(), [this](size_t i, std::string* failure) {
    *failure = "Cannot import report file - " + m_files[i];
    const std::string file = KEL_NormalizePathString(m_files[i], 0);
    int skipped = 0;
    if (!ImportReport(file.empty() ? m_files[i] : file, &skipped)) return 0;
    if (!skipped) {
      ++m_stored;
      return 1;
    }
    KEL_REPORT(KEL_LEVEL_INFO, "The report is already in the database, not stored again - %s",
               m_files[i].c_str());
    m_skipped.push_back(m_files[i]);
    return 1;
  });
}

std::string KEL_SqlReporter::SuccessText() {
  // An import that stored less than it was given says so; the log names
  // each report it skipped.
  if (m_mode != KEL_SQL_OP_IMPORT || m_skipped.empty()) return KEL_ReportThread::SuccessText();
  return "Operation Completed: " + std::to_string(m_stored) + " stored, " +
         std::to_string(m_skipped.size()) + " skipped (already stored)";
}

int KEL_SqlReporter::DoBackup() {
  // Only complete reports: a row still at status 0 is a save in progress
  // or one that died, and its tables may hold part of the report.
  KEL_SqlReportList list;
  if (!list.Load(m_manager, KEL_SQL_ANY, 1, 1)) return 0;
  // The whole set is written first; the folder's files change only once
  // every report was tried, and a stop leaves them as they were.
  HeldFolder held(m_directory);
  if (held.Fd() < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Directory does not exist - %s", m_directory.c_str());
    return 0;
  }
  SweepLeftStaging(held.Fd());
  // Staged in a private folder inside the chosen one: every file then
  // moves into place by a rename on the same file system.
  StagingFolder staging;
  if (!staging.Make(held.Fd(), m_directory)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create a temporary folder for - %s", m_directory.c_str());
    return 0;
  }
  std::vector<std::string> staged;
  const int written =
      ForEachReport("Backup", "Saving", list.GetCount(), [&](size_t i, std::string* failure) {
        const uint32_t id = list.GetItem(i)->GetReportId();
        *failure = "Cannot save report " + std::to_string(id);
        std::string placed;
        if (!ExportReport(id, staging.Fd(), staging.Path(), 1, &placed)) return 0;
        staging.Made(placed);
        staged.push_back(placed);
        return 1;
      });
  // A report that could not be read is named (above) and left out; the
  // others are written all the same.
  if (IsStopRequested()) return 0;
  // Kept old files keep their names: a new file whose name is taken gets
  // a free one.
  std::vector<std::string> names;
  for (const std::string& name : staged) {
    std::string placed;
    if (!PlaceFile(staging.Fd(), name, held.Fd(), m_replaceOld, &placed)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot write report file - %s",
                 BuildFolderPath(m_directory, name).c_str());
      return 0;
    }
    names.push_back(placed);
  }
  fsync(held.Fd());
  // Older files stay beside a set that left a report out: one of them may
  // be the only copy of that report.
  if (!written) return 0;
  if (!m_replaceOld) return 1;
  // The report files of an older backup that the new set did not replace,
  // listed and removed in the very folder the new ones went into (never
  // looked up by its path again).
  const KEL_PinnedDir into(::openat(held.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string listed = "/proc/self/fd/" + std::to_string(held.Fd());
  KEL_Dir old(listed.c_str(), "*.qzr", KEL_DIR_FILES_ONLY);
  int ok = into.IsOpen() && old.IsValid();
  for (uint32_t i = 0; ok && i < old.GetCount(); ++i) {
    const std::string entry = old.GetEntry(i);
    const std::string name = entry.substr(entry.rfind('/') + 1);
    if (std::find(names.begin(), names.end(), name) != names.end()) continue;
    const std::string file = BuildFolderPath(m_directory, name);
    uint32_t error = 0;
    if (!KEL_PinnedDeleteAt(into, name.c_str(), file.c_str(), nullptr, 0, nullptr, nullptr,
                            &error)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot delete the old report file - %s", file.c_str());
      ok = 0;
    }
  }
  return ok;
}

int KEL_SqlReporter::DoRestore() {
  // Everything the restore needs is checked before the database is
  // emptied: a folder that cannot be read, holds no report or holds a
  // damaged one must not cost the reports stored now.
  KEL_Dir dir(m_directory.c_str(), "*.qzr", KEL_DIR_FILES_ONLY);
  if (!dir.IsValid() || dir.GetCount() == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot parse the reports directory - %s", m_directory.c_str());
    return 0;
  }
  std::vector<std::string> files;
  for (uint32_t i = 0; i < dir.GetCount(); ++i) files.push_back(dir.GetEntry(i));
  std::sort(files.begin(), files.end());  // a restore is repeatable
  const size_t total = files.size();
  m_total.store(static_cast<uint32_t>(total));
  for (size_t i = 0; i < total; ++i) {
    if (IsStopRequested()) return 0;
    Announce("Checking", i, total);
    if (!CheckReportFile(files[i])) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot restore the report file - %s", files[i].c_str());
      return 0;
    }
  }
  if (IsStopRequested() || !DoClear() || !m_manager->InitDatabase()) return 0;
  m_total.store(static_cast<uint32_t>(total));
  SetProgress(0);
  // Each report in one transaction: its rows are committed together with
  // the end of its save, so a stop or a failure never leaves part of a
  // report's rows; the reports restored before it stay.
  const uint32_t batch = m_manager->GetRowBatchSize();
  m_manager->SetRowBatchSize(kUnlimited);
  int ok = 1;
  for (size_t i = 0; ok && i < total; ++i) {
    if (IsStopRequested()) {
      ok = 0;
      break;
    }
    Announce("Restoring", i, total);
    if (!ImportReport(files[i])) {
      if (!IsStopRequested()) {
        m_failed.store(1);
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot restore the report file - %s", files[i].c_str());
      }
      ok = 0;
      break;
    }
    SetProgress(static_cast<uint32_t>((i + 1) * 100 / total));
  }
  m_manager->SetRowBatchSize(batch);
  // A report cut by a stop lost its connection with it: its unfinished row
  // and tables go over a new one.
  if (!ok) RemoveCutReport();
  return ok;
}

void KEL_SqlReporter::RemoveCutReport() {
  m_manager->ClearCancel();
  if (m_user && !m_manager->EnsureConnected(m_user->GetOdbcDataSource(), m_user->GetOdbcUser(),
                                            m_user->GetOdbcPassword()))
    return;
  m_manager->RemoveUnfinishedReports();
}

namespace {

// Follows an engine reporter until it ends, copying its progress; a stop
// cancels the manager's running call and stops the reporter. 1 when it
// completed.
template <class Stage>
int Follow(KEL_SqlStoredReport* carrier, KEL_SqlManager* manager, KEL_Event* stop, Stage stage) {
  while (carrier->Status() == KEL_STATE_RUNNING) {
    stage(carrier->Progress());
    if (stop->Wait(100) == KEL_WAIT_SIGNALLED) {
      manager->Cancel();
      carrier->Stop();
      break;
    }
  }
  carrier->Stop();  // collects the finished thread
  // A cancel stays on the connection until cleared: the next caller would
  // find every call failing.
  manager->ClearCancel();
  return carrier->Status() == KEL_STATE_COMPLETED;
}

}  // namespace

int KEL_SqlReporter::ExportReport(uint32_t id, int folderFd, const std::string& dir,
                                  int replace, std::string* placed) {
  const std::string file = BuildReportFileName(dir, id);
  m_stageProgress.store(0);
  KEL_SqlReportInfo info;
  if (!m_manager->GetReportInfo(id, &info)) return 0;
  if (info.GetReportStatus() != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "SQL report %lu is not complete",
               static_cast<unsigned long>(id));
    return 0;
  }
  auto carrier = MakeCarrier(info.GetReportType(), m_config, m_user);
  if (!carrier) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlReporter::DoExportReport: unsupported report type - %ld",
               static_cast<long>(info.GetReportType()));
    return 0;
  }
  if (!carrier->StartDb(m_manager, id, 8)) return 0;
  auto stage = [this](uint32_t p) { m_stageProgress.store(p > 100 ? 100 : p); };
  if (!Follow(carrier.get(), m_manager, GetStopEvent(), stage)) return 0;
  // The file is made whole in a folder of this process's own, written
  // through the descriptor that made it, and only then moved to its name,
  // so nobody else ever reads it half written or with wider rights than
  // 0600.
  StagingFolder folder;
  if (!folder.Make(folderFd, dir)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create a temporary folder for - %s", file.c_str());
    return 0;
  }
  const size_t slash = file.rfind('/');
  KEL_NewNameFile staged;
  if (!staged.Open(folder.Fd(), folder.Path(),
                   slash == std::string::npos ? file : file.substr(slash + 1), 0600))
    return 0;
  if (!carrier->SaveFile(staged.GetWriterPath())) return 0;
  // The file has its name once it is whole: only then is it the folder's.
  const int whole = staged.Commit();
  const std::string name = staged.GetName();
  if (whole) folder.Made(name);
  if (!whole || !PlaceFile(folder.Fd(), name, folderFd, replace, placed)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot write report file - %s", file.c_str());
    return 0;
  }
  fsync(folderFd);
  m_stageProgress.store(100);
  return 1;
}

int KEL_SqlReporter::CheckReportFile(const std::string& file) {
  uint32_t type = 0;
  if (!KEL_QuorGetReportType(file.c_str(), &type)) return 0;
  auto carrier = MakeCarrier(type, m_config, m_user);
  if (!carrier) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported report type - %ld", static_cast<long>(type));
    return 0;
  }
  return carrier->LoadFile(file.c_str());
}

int KEL_SqlReporter::ImportReport(const std::string& file, int* skipped) {
  if (skipped) *skipped = 0;
  m_stageProgress.store(0);
  uint32_t type = 0;
  if (!KEL_QuorGetReportType(file.c_str(), &type)) return 0;
  auto carrier = MakeCarrier(type, m_config, m_user);
  if (!carrier) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported report type - %ld", static_cast<long>(type));
    return 0;
  }
  if (!carrier->LoadFile(file.c_str())) return 0;
  // The same report stored already: importing a file twice stores it once.
  if (m_manager->IsReportExists(type, KEL_SqlReportDate(carrier->Date()).c_str(),
                                carrier->Time().c_str(), carrier->Host().c_str(),
                                carrier->Key().c_str())) {
    if (skipped) *skipped = 1;
    m_stageProgress.store(100);
    return 1;
  }
  if (!carrier->StartDb(m_manager, kUnlimited, 16)) return 0;
  auto stage = [this](uint32_t p) { m_stageProgress.store(p > 100 ? 100 : p); };
  if (!Follow(carrier.get(), m_manager, GetStopEvent(), stage)) return 0;
  m_stageProgress.store(100);
  return 1;
}
