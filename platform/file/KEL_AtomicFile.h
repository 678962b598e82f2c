#pragma once
// Writes a file so that readers only ever see the old whole file or the new
// whole file: the data goes into a temporary file beside the target, which
// is synced and renamed over the target; the folder is synced afterwards.
//
// The temporary file is ".<target name>.qrxtmp.<pid>.<random>" in the
// target's folder (created exclusively, close-on-exec, with the requested
// mode less the umask; KEL_HeldFolder). Open opens that folder once (with
// read access where given, else O_PATH: a folder this user may write and
// enter but not list works too) and holds it until Commit or Abort: the
// temporary file, the backup's helper name and the final rename are all
// named relative to the held folder, so a folder put at the same path
// meanwhile is never written (the save lands in the folder Open found). A save killed half-way leaves such a file behind: Open
// removes those of the same target whose process no longer runs.
//
// Data goes in through Write (any number of pieces), or through the caller's
// own writer (a gzip stream, say) on GetHandle(), which is open for reading
// too (a seal over what was written reads it back there). The temporary
// file is never reopened by its name: GetTempPath is for reports. Commit
// makes it the target, only while the temporary name still holds the file
// Open made (else it fails, the last error KEL_ERR_DEST_CHANGED, and what
// took the name stays); Abort, a failed Commit or the destructor of an
// uncommitted file remove the temporary file, again only while its name
// holds the file made. Until Commit succeeds a file already at the target
// stays exactly as it was.
//
// With keepBackup set, Commit keeps the file it replaces as "<target>.bak"
// (a hard link, so the target name never goes missing in between).
//
// A replaced regular file keeps its mode, owner and group (the temporary
// file is private until Commit gives it them). A target with other hard
// links, or one whose owner this process cannot give the new file, is
// written in place at Commit instead (its new size reserved first, then
// written through one descriptor from the complete temporary file, cut to
// its new length and synced), so every name sees the new bytes; its backup
// is then a copy of the old bytes. When the reservation fails (a full
// disk: "Disk Full") the old bytes stay whole and Commit fails.
//
// What the target path holds decides how it is written (looked at with
// lstat, never through a link by accident):
//   nothing or a regular file  replaced atomically as above;
//   a symbolic link            followed (chains too) to its final target,
//                              which is replaced atomically in its own
//                              folder; the link stays a link, and a dangling
//                              link gets its target created. A link is
//                              followed only where the kernel's protection
//                              of shared folders would follow it: in a
//                              sticky folder anyone may write, only a link
//                              of this user or of the folder's owner; another
//                              user's link there is refused by Open with a
//                              report naming the link;
//   a character device, a FIFO written in place: opened for writing
//                              directly, no temporary file, no rename, no
//                              backup ("/dev/null", a FIFO a reader waits
//                              on). A FIFO is opened non-blocking, so one
//                              without a reader fails Open (ENXIO) at once.
//                              Bytes written in place cannot be taken back:
//                              Abort only closes;
//   one of this process's open descriptors ("/dev/stdout", "/dev/fd/N",
//                              "/proc/self/fd/N") written through a copy of
//                              that descriptor, at its offset, as any
//                              program writes its output: what the file
//                              held before stays, nothing is renamed;
//   a socket, a block device, a folder  refused by Open with a report
//                              naming the path.
// A save thus never turns a device, FIFO or link into a regular file.
//
// Following a link is right for a name the user chose. A name the program
// makes up (a log, a time-stamped report, a file in a staging folder) is
// made with KEL_NewNameFile instead, and a writer that takes a path gets
// that file's descriptor path ("/proc/self/fd/<n>", written in place as
// above; messages name the file by its own path, KEL_ShownPath).
//
// Every method returns 1 on success, 0 on failure with one report (and the
// last error set).
//
// Thread safety: one object is used by one thread at a time; several objects
// may write different targets (or the same one: the last Commit wins) at
// the same time.

#include <cstddef>
#include <string>

struct stat;

class KEL_AtomicFile {
 public:
  KEL_AtomicFile() = default;
  ~KEL_AtomicFile();
  KEL_AtomicFile(const KEL_AtomicFile&) = delete;
  KEL_AtomicFile& operator=(const KEL_AtomicFile&) = delete;

  // Creates the temporary file for `path` (its folder must exist). An open
  // file of this object is abandoned first.
  int Open(const char* path, unsigned mode = 0600, int keepBackup = 0);
  // Appends the whole buffer (short and interrupted writes are continued).
  int Write(const void* data, size_t len);
  // The temporary file being written; empty when none is open and when the
  // target is written in place. Writers of their own should use GetHandle.
  const char* GetTempPath() const { return m_temp.c_str(); }
  // The descriptor written (the temporary file's, or the device's or
  // FIFO's written in place), or -1. Stays owned by this object.
  int GetHandle() const { return m_fd; }
  // 1 when the open target is written in place (a character device, a
  // FIFO, an open descriptor).
  int IsInPlace() const { return m_inPlace; }
  // The file that Commit writes: the path given, or the final target of the
  // link it named. Empty when none is open.
  const char* GetTargetPath() const { return m_target.c_str(); }
  // Syncs the temporary file, keeps the backup when asked, renames it over
  // the target and syncs the folder.
  int Commit();
  // Removes the temporary file; the target is left untouched.
  void Abort();
  // With quiet set, failures only set the last error: for callers that
  // report their own message (Open failing or a later step failing).
  void SetQuiet(int quiet) { m_quiet = quiet; }

 private:
  void Close();
  void ReleaseFolder();
  int Fail(const char* what, const std::string& path, int err) const;
  int OpenInPlace(const std::string& target, const struct stat& seen);
  int OpenDescriptor(const std::string& target, int descriptor);
  int CommitInPlace(const std::string& target, const struct stat& seen);
  // 1 while the temporary name holds the file Open made.
  int TempStillMade() const;
  // 1 while `helper` (a name in the held folder) holds the file `made`.
  int HelperHolds(const std::string& helper, const struct stat& made) const;
  // Removes `helper` only while it holds `made`; else leaves it, reported.
  void RemoveHelper(const std::string& helper, const struct stat& made) const;
  int FailChanged();

  int m_fd = -1;
  int m_keepBackup = 0;
  int m_inPlace = 0;
  int m_pipe = 0;  // written in place into a FIFO
  int m_quiet = 0;
  int m_dirFd = -1;  // the target's folder, held from Open to Commit/Abort
  std::string m_target;
  std::string m_targetName;  // its name in the held folder
  std::string m_temp;        // for reports; made and reached by m_tempName
  std::string m_tempName;    // the temporary file's name in the held folder
  unsigned long long m_device = 0, m_inode = 0;  // the temporary file made
};

// Writes `len` bytes of `data` to `path` atomically in one call (in place
// for a character device or a FIFO, as above).
int KEL_WriteFileAtomic(const char* path, const void* data, size_t len, unsigned mode,
                        int keepBackup);
