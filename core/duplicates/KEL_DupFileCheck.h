#pragma once
// What the duplicate action workers need to act only on the files a report
// recorded: a file opened inside its folder without following a link,
// checked against its scan-time identity, and compared byte for byte with
// its original before one of them goes.
//
// Threads: each object belongs to one thread; the functions are reentrant.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/duplicates/KEL_DupSet.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/pipeline/KEL_PinnedFile.h"

// The identity of a status (device, inode, both times to the nanosecond).
tagKEL_DUP_IDENTITY KEL_DupIdentityOf(const struct stat& st);
// Reads the identity of the regular file at `path` (not following a final
// link). 0 when it is missing or not a regular file.
int KEL_DupReadIdentity(const char* path, uint64_t* size, tagKEL_DUP_IDENTITY* identity);
// 1 when `st` is the file `identity` recorded (an unknown identity matches).
int KEL_DupSameIdentity(const tagKEL_DUP_IDENTITY& identity, const struct stat& st);

// Without a known identity, 1 when the status's modification time is the
// recorded local date-time (whole seconds; an unknown time matches). With
// one, 1 (the identity decides).
int KEL_DupSameRecordedTime(const struct stat& st, const tagKEL_DUP_IDENTITY& identity,
                            const tagKEL_DATE_TIME& modified);

// Results of KEL_DupPinnedFile::Open.
enum : int {
  KEL_DUP_PIN_OK = 0,
  KEL_DUP_PIN_MISSING = 1,   // folder or name gone, or unreadable
  KEL_DUP_PIN_CHANGED = 2,   // something else is there now
};

// A regular file held open through its pinned folder: the name is looked
// up in the folder without following a link, and later steps (unlink,
// rename) act relative to that folder only while the name still leads to
// the opened file, unchanged.
class KEL_DupPinnedFile {
 public:
  KEL_DupPinnedFile() = default;
  ~KEL_DupPinnedFile();
  KEL_DupPinnedFile(const KEL_DupPinnedFile&) = delete;
  KEL_DupPinnedFile& operator=(const KEL_DupPinnedFile&) = delete;

  // Opens `folder`/`name` for reading, the folder reached from the run's
  // inputs `pins` without following a link (by its own path only for a
  // report that has no inputs, whose files' identities are known). CHANGED
  // when the entry is not a regular file, not of `size`, not the file of
  // `identity`, or the identity is unknown; MISSING when it cannot be
  // reached.
  int Open(const KEL_InputPins* pins, const std::string& folder, const std::string& name,
           uint64_t size, const tagKEL_DUP_IDENTITY& identity);
  // Open for a folder the caller pinned already (shared: the file keeps it
  // while it is open). MISSING when `dir` is null or closed.
  int OpenIn(std::shared_ptr<const KEL_PinnedDir> dir, const std::string& name, uint64_t size,
             const tagKEL_DUP_IDENTITY& identity);
  void Close();

  int GetFd() const { return m_fd; }
  const KEL_PinnedDir& GetDir() const;
  const std::shared_ptr<const KEL_PinnedDir>& GetDirRef() const { return m_dir; }
  const std::string& GetName() const { return m_name; }
  const struct stat& GetStat() const { return m_stat; }
  // What was opened, to the nanosecond.
  const KEL_FileIdentity& GetOpened() const { return m_opened; }
  // 1 when the name in the folder still leads to the opened file, unchanged
  // since it was opened.
  int IsStillNamed() const;
  // Removes the name while it still leads to the opened file, unchanged.
  // 0 with the error code in *error.
  int Unlink(uint32_t* error);
  // Gives up the descriptor (the caller closes it) and forgets the file.
  int Release();

 private:
  std::shared_ptr<const KEL_PinnedDir> m_dir;
  int m_fd = -1;
  std::string m_name;
  struct stat m_stat {};
  KEL_FileIdentity m_opened;
};

// Reads exactly `length` bytes at `offset` (fewer only at the end of the
// file). The count, or -1 with errno set.
ssize_t KEL_DupReadAt(int fd, unsigned char* out, size_t length, uint64_t offset);

// Compares two open files of `size` bytes from their starts, reading both
// through `buffer` (split in two halves). 1 equal, 0 different, -1 a read
// failed (errno set). Without `checkEnd` neither is read past `size`: for
// a caller that confirms both files' status unchanged since their opening
// afterwards, which shows a file that grew.
int KEL_DupSameContent(int a, int b, uint64_t size, unsigned char* buffer, size_t length,
                       int checkEnd = 1);
