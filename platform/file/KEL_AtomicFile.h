#pragma once
// Writes a file so that readers only ever see the old whole file or the new
// whole file: the data goes into a temporary file beside the target, which
// is synced and renamed over the target; the folder is synced afterwards.
//
// The temporary file is ".<target name>.qrxtmp.<pid>.<random>" in the
// target's folder (created exclusively, close-on-exec, with the requested
// mode less the umask). A save killed half-way leaves such a file behind:
// Open removes those of the same target whose process no longer runs.
//
// Data goes in through Write (any number of pieces), or through the caller's
// own writer (a gzip stream, say) on GetHandle() or GetTempPath(). Commit
// makes it the target; Abort, a failed Commit or the destructor of an
// uncommitted file remove the temporary file. Until Commit succeeds a file
// already at the target stays exactly as it was.
//
// With keepBackup set, Commit keeps the file it replaces as "<target>.bak"
// (a hard link, so the target name never goes missing in between).
//
// Every method returns 1 on success, 0 on failure with one report (and the
// last error set).
//
// Thread safety: one object is used by one thread at a time; several objects
// may write different targets (or the same one: the last Commit wins) at
// the same time.

#include <cstddef>
#include <string>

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
  // The temporary file being written; empty when none is open.
  const char* GetTempPath() const { return m_temp.c_str(); }
  // Its descriptor (opened for writing), or -1. Stays owned by this object.
  int GetHandle() const { return m_fd; }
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
  int Fail(const char* what, const std::string& path, int err) const;

  int m_fd = -1;
  int m_keepBackup = 0;
  int m_quiet = 0;
  std::string m_target;
  std::string m_temp;
};

// Writes `len` bytes of `data` to `path` atomically in one call.
int KEL_WriteFileAtomic(const char* path, const void* data, size_t len, unsigned mode,
                        int keepBackup);
