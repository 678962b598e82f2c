#pragma once
// The local file of a download: the data go into a temporary file beside
// the target (same folder, name ".<target name>.qrxtmp.<pid>.<random>",
// created exclusively) and Commit renames it over the target once the
// transfer is complete. A download that fails or is abandoned removes only
// its own temporary file, so a file already at the target stays as it was,
// and nothing this download did not write is ever deleted.
//
// The target's folder is opened once at Open and held: the temporary file
// is made, renamed and removed relative to it, and only while its name
// still holds the file made (an entry put under that name meanwhile stays,
// and the commit fails). The file is written, and may be read back, through
// GetFd() alone; GetTempPath names it for reports.
//
// One thread uses an object; the destructor abandons an uncommitted file.
// Results are 1/0 with errno kept for the caller's report.

#include <cstddef>
#include <cstdint>
#include <string>

class KEL_DownloadFile {
 public:
  KEL_DownloadFile() = default;
  ~KEL_DownloadFile() { Abort(); }
  KEL_DownloadFile(const KEL_DownloadFile&) = delete;
  KEL_DownloadFile& operator=(const KEL_DownloadFile&) = delete;

  // Creates the temporary file for `target` (the caller has checked the
  // target's path limits).
  int Open(const std::string& target);
  // Writes the whole buffer.
  int Write(const void* data, size_t length);
  // Syncs and closes the file and renames it over the target.
  int Commit();
  // Closes and removes the temporary file.
  void Abort();
  // The temporary file, open for reading and writing (-1: none).
  int GetFd() const { return m_fd; }
  const std::string& GetTempPath() const { return m_tempPath; }

  // Writes the whole buffer to `fd`.
  static int WriteAll(int fd, const void* data, size_t length);

 private:
  // 1 while the temporary name holds the file Open made.
  bool StillMade() const;

  int m_fd = -1;
  int m_dirFd = -1;  // the target's folder while a file is pending
  uint64_t m_device = 0, m_inode = 0;
  std::string m_target;
  std::string m_tempName;    // in m_dirFd
  std::string m_targetName;  // in m_dirFd
  std::string m_tempPath;
};
