#pragma once
// The local file of a download: the data go into a temporary file beside
// the target (same folder, name ".<target name>.qrxtmp.<pid>.<random>",
// created exclusively) and Commit renames it over the target once the
// transfer is complete. A download that fails or is abandoned removes only
// its own temporary file, so a file already at the target stays as it was,
// and nothing this download did not write is ever deleted.
//
// One thread uses an object; the destructor abandons an uncommitted file.
// Results are 1/0 with errno kept for the caller's report.

#include <cstddef>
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
  const std::string& GetTempPath() const { return m_tempPath; }

 private:
  int m_fd = -1;
  std::string m_target;
  std::string m_tempPath;
};
