#pragma once
// A file under a name the program makes up (a log, a report with a time
// stamp, a file in a staging folder): made new in a held folder, never
// reached through a link, never over a file that is there.
//
// Open creates the name in the folder with O_CREAT|O_EXCL|O_NOFOLLOW; when
// the name is taken (by a file, a folder or a link alike) it takes the
// first free one of "<stem>_2<ext>", "<stem>_3<ext>" ... (the extension is
// what follows the last dot). The file stays private (0600) while it is
// written; Commit gives it the mode asked for (less the umask) through its
// descriptor, syncs it and the folder. Abort, or the destructor of a file
// not committed, removes it, only while its name still holds the file made.
//
// Data goes in through the descriptor (GetHandle) or through a writer that
// takes a path: GetWriterPath is "/proc/self/fd/<n>", which such writers
// (KEL_AtomicFile among them) write through a copy of the descriptor, so
// the name is never looked up again.
//
// Every method returns 1 on success, 0 on failure with one report (and the
// last error set). One object is used by one thread at a time.

#include <string>

class KEL_NewNameFile {
 public:
  KEL_NewNameFile() = default;
  ~KEL_NewNameFile();
  KEL_NewNameFile(const KEL_NewNameFile&) = delete;
  KEL_NewNameFile& operator=(const KEL_NewNameFile&) = delete;

  // Makes `name` (or the first free name after it) in the held folder
  // `dirFd`, which the caller keeps open until Commit or Abort. `shownDir`
  // is the folder's path, for reports and GetPath only.
  int Open(int dirFd, const std::string& shownDir, const std::string& name, unsigned mode = 0600);
  // The same in `folder`, opened here and held until Commit or Abort.
  int Open(const std::string& folder, const std::string& name, unsigned mode = 0600);
  int GetHandle() const { return m_fd; }
  // "/proc/self/fd/<n>" of the open file, for writers that take a path.
  const char* GetWriterPath() const { return m_writerPath.c_str(); }
  // The name made (in the folder) while open, and the folder's path with
  // it (kept after Commit, for reports).
  const std::string& GetName() const { return m_name; }
  const std::string& GetPath() const { return m_path; }
  // The file made: its device and inode (0 when none is open).
  unsigned long long GetDevice() const { return m_device; }
  unsigned long long GetInode() const { return m_inode; }
  // Gives the file its mode, syncs it, closes it and syncs the folder.
  int Commit();
  // Closes and removes the file made (only while its name holds it).
  void Abort();

 private:
  void Release();
  int Fail(const char* what, const std::string& path, int err);

  int m_fd = -1;
  int m_dirFd = -1;
  int m_ownDir = 0;  // m_dirFd was opened here
  unsigned m_mode = 0600;
  std::string m_name, m_path, m_writerPath;
  unsigned long long m_device = 0, m_inode = 0;
};
