#pragma once
// A file under a name the program makes up (a log, a report with a time
// stamp, a file in a staging folder): written in a held folder while it has
// no name, and given the first free name only once it is whole, never
// reached through a link, never over a file that is there.
//
// Open holds the folder (read access where given, else O_PATH: a drop
// folder this user may write and enter but not list works too) and makes
// the file unnamed in it (O_TMPFILE); a file system without unnamed files
// gets a hidden temporary name (".<name>.qrxtmp.<pid>.<random>", made with
// O_EXCL|O_NOFOLLOW). Nothing is under the name asked for until Commit: a
// save killed half-way (a kill, the OOM killer, a power loss) leaves no
// cut file under a report's name, at most a hidden temporary file, which
// the next save of the name in that folder removes.
//
// Commit gives the file the mode asked for (less the umask) through its
// descriptor, syncs it, and links it (linkat) or renames it
// (renameat2 RENAME_NOREPLACE) to the name asked for; both refuse a name
// that is taken by a file, a folder, a link or a FIFO alike, and the next
// free one of "<stem>_2<ext>", "<stem>_3<ext>" ... is taken instead (the
// extension is what follows the last dot). Nothing found at a name is ever
// followed or replaced. Abort, or the destructor of a file not committed,
// drops the file (a hidden name only while it still holds the file made).
//
// Data goes in through the descriptor (GetHandle) or through a writer that
// takes a path: GetWriterPath is "/proc/self/fd/<n>", which such writers
// (KEL_AtomicFile among them) write through a copy of the descriptor, so
// no name is ever looked up. Messages of such writers name the file by
// KEL_ShownPath, never by its descriptor path.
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

  // Makes the file for `name` in the held folder `dirFd`, which the caller
  // keeps open until Commit or Abort. `shownDir` is the folder's path, for
  // reports and GetPath only.
  int Open(int dirFd, const std::string& shownDir, const std::string& name, unsigned mode = 0600);
  // The same in `folder`, held here until Commit or Abort.
  int Open(const std::string& folder, const std::string& name, unsigned mode = 0600);
  int GetHandle() const { return m_fd; }
  // "/proc/self/fd/<n>" of the open file, for writers that take a path.
  const char* GetWriterPath() const { return m_writerPath.c_str(); }
  // The name asked for while open; after Commit the name the file took.
  // GetPath is the same with the folder's path (kept after Commit, for
  // reports).
  const std::string& GetName() const { return m_name; }
  const std::string& GetPath() const { return m_path; }
  // The file made: its device and inode (0 when none is open).
  unsigned long long GetDevice() const { return m_device; }
  unsigned long long GetInode() const { return m_inode; }
  // Gives the file its mode, syncs it, gives it the first free name, closes
  // it and syncs the folder.
  int Commit();
  // Closes the file and drops it; nothing is left under any name.
  void Abort();

 private:
  void Release();
  int Fail(const char* what, const std::string& path, int err);
  // Links or renames the file to `name`: 0 or the errno.
  int Place(const std::string& name);
  // 1 while the hidden name holds the file made.
  int HiddenStillMade() const;

  int m_fd = -1;
  int m_dirFd = -1;
  int m_ownDir = 0;  // m_dirFd was opened here
  unsigned m_mode = 0600;
  std::string m_name, m_path, m_writerPath, m_shownDir;
  std::string m_hidden;  // the hidden temporary name, when the file has one
  unsigned long long m_device = 0, m_inode = 0;
};

// The path a message names for `path`: the file's shown path when `path`
// is the writer path of an open KEL_NewNameFile, else `path` itself.
std::string KEL_ShownPath(const char* path);
