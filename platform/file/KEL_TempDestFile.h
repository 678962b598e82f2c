#pragma once
// A destination written under a temporary name beside its final name and
// renamed over it only when everything about it succeeded.
//
// Create makes the temporary file in the final name's folder with O_EXCL
// (name ".qrx<pid>.<random>.part", short enough for any folder whatever the
// length of the final name). Its mode is a plain create's (0666 less the
// umask), or, given the source's mode, the source's permission bits less
// the umask (a copy is never wider than its source). Asked to, it takes the
// mode of the file it will replace instead, no wider than the source's
// bits. Commit renames
// it to the final name: over an existing file only when `replace` is
// non-zero, else the commit fails with 128 and both files stay as they
// were. Abort (and the destructor of an uncommitted file) removes the
// temporary file and nothing else, so a failed, abandoned or stopped copy
// never touches a file already at the final name.
//
// The final name's folder is opened once at Create (its last name not
// followed: a link there fails with ELOOP) and held until Commit or Abort;
// the temporary file is made, written, committed and removed relative to
// that descriptor, so a folder swapped for a link during the copy does not
// redirect anything. A caller that holds the folder open itself may name it
// "/proc/self/fd/<n>/<final name>". GetTempPath names the file through the held folder
// ("/proc/self/fd/<n>/<name>"), so path calls on it stay there too.
//
// Commit puts in place only the file Create made (a link or another file
// put under the temporary name meanwhile is refused with the code
// KEL_ERR_DEST_CHANGED, and left where it is) and closes the held file
// first: an error the close reports (data that never reached the disk)
// fails the commit, and the file stays pending. Abort removes the name only
// while it still holds the file made. The file is written, finished and
// read back through GetFd() alone: its name (GetTempPath) is for reports.
//
// Calls return 1/0 with the system error code in *error and as the last
// error; nothing is reported. One object is used by one thread at a time.

#include <cstdint>
#include <string>

// A fresh temporary name beside `finalPath` in the form Create uses; no file
// is made (for entries that are not regular files, such as links).
std::string KEL_TempDestPath(const char* finalPath);
// 1 when `name`, a folder entry's name, has the temporary form (".qrx<hex>.
// <8 hex>.part"): a walk over folders that copies are being written into
// passes these over, since they are no one's data.
int KEL_IsTempDestName(const char* name);
// The permission bits of the open source `fd`, for Create's `sourceMode`
// (0600 when they cannot be read: never wider than the owner's).
int KEL_SourceModeOfFd(int fd);

// The code (a report's text "Destination Changed, Not Processed") of a
// temporary file or node whose name no longer holds the entry made: a link
// or another file was put there. Nothing is written to, renamed or removed
// through that name.
inline constexpr uint32_t KEL_ERR_DEST_CHANGED = 142;

// Tests: runs right after a temporary file was made (by KEL_TempDestFile or
// KEL_AtomicFile) with its name, before anything is written to it (null:
// none). Any thread may install it; it runs on the thread that made the
// file.
using KEL_TempMadeHook = void (*)(void* context, const char* tempPath);
void KEL_SetTempMadeHook(KEL_TempMadeHook hook, void* context);
// Calls the installed hook, if any (for the temporary-file types).
void KEL_TempMadeNotify(const char* tempPath);

class KEL_TempDestFile {
 public:
  KEL_TempDestFile() = default;
  ~KEL_TempDestFile();
  KEL_TempDestFile(const KEL_TempDestFile&) = delete;
  KEL_TempDestFile& operator=(const KEL_TempDestFile&) = delete;

  // Aborts a file still pending, then creates the temporary file for
  // `finalPath`. `sourceMode`, when not negative, is the mode of the file
  // copied. `replacedMode` 1 gives it the mode of an existing file at the
  // final name.
  int Create(const char* finalPath, int replacedMode = 0, uint32_t* error = nullptr,
             int sourceMode = -1);
  // The same in the folder the caller holds open as `dirFd` (kept open by
  // the caller until Commit or Abort; it is never closed here): the final
  // name is the last name of `finalPath`, which names the file in reports.
  int CreateIn(int dirFd, const char* finalPath, int replacedMode = 0, uint32_t* error = nullptr,
               int sourceMode = -1);
  int Commit(int replace, uint32_t* error = nullptr);
  // Commits under another final name in the same folder (a name picked
  // after the one given to Create was taken meanwhile).
  int CommitAs(const char* finalPath, int replace, uint32_t* error = nullptr);
  void Abort();

  // The temporary file as Create opened it (read and write, held until
  // Commit or Abort): it can be written, read back and its metadata set
  // without looking its name up again. -1 when nothing is pending.
  int GetFd() const { return m_fd; }
  int IsPending() const { return !m_tempPath.empty(); }
  const char* GetTempPath() const { return m_tempPath.c_str(); }
  const char* GetFinalPath() const { return m_finalPath.c_str(); }

 private:
  int PinnedPath(const char* finalPath, std::string* name) const;
  void ReleaseFolder();
  int CreateAt(int dirFd, int ownsFolder, const char* finalPath, const std::string& finalName,
               int replacedMode, uint32_t* error, int sourceMode);

  std::string m_tempPath;  // empty when nothing is pending
  std::string m_finalPath;
  int m_dirFd = -1;  // the final name's folder while a file is pending
  int m_ownsFolder = 0;  // m_dirFd was opened here (else it is the caller's)
  int m_fd = -1;     // the temporary file while it is pending
  uint64_t m_device = 0, m_inode = 0;  // the temporary file Create made
  std::string m_dirPrefix;  // "/proc/self/fd/<m_dirFd>/"

};
