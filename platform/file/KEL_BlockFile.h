#pragma once
// Whole-block file access for the copy workers: a file opened twice, once
// with O_DIRECT for 4096-aligned blocks and once through the cache for
// everything else (the short last block of a file above all).
//
// A block goes through the direct handle only when its buffer, its file
// position and its length are all multiples of KEL_BLOCK_ALIGN; any other
// block, and every block once direct access was refused, goes through the
// buffered handle. Where the file system refuses O_DIRECT (EINVAL at the
// open, as tmpfs does, or at a write) the direct handle is dropped and the
// file carries on buffered, so callers never see the refusal.
//
// KEL_File's unbuffered mode (0x20) stays what its unaligned callers need:
// cached access with a drop hint. This class is the aligned path.
//
// Construction opens; IsValid() 1 on success, else the system error code in
// *error (and as the last error). Nothing is reported.
//
// Thread safety: one object is used by one thread at a time.

#include <sys/stat.h>

#include <cstdint>

#include "platform/base/KEL_Object.h"

inline constexpr uint32_t KEL_BLOCK_ALIGN = 4096;

class KEL_BlockFile : public KEL_Object {
 public:
  // `mode` is a KEL_File mode (read 1546, create 1684, write 1554; the 0x20
  // bit asks for the direct handle). `noFollow` refuses a symbolic link at
  // the path. `permissions` are those of a new file before the umask.
  KEL_BlockFile(const char* path, uint32_t mode, uint32_t* error = nullptr, int noFollow = 0,
                uint32_t permissions = 0666);
  // The same for `name` relative to the folder open as `dirFd` (AT_FDCWD:
  // the working folder); `path` (may be null) is its full name for hooks
  // and reports. Both handles are opened from that folder.
  KEL_BlockFile(int dirFd, const char* name, const char* path, uint32_t mode,
                uint32_t* error = nullptr, int noFollow = 0, uint32_t permissions = 0666);
  // Nothing open until Adopt.
  KEL_BlockFile() = default;
  ~KEL_BlockFile() override;
  // Takes the open file `fd` as the buffered handle (the object closes it).
  // 0 (and `fd` closed) when it holds no regular file.
  int Adopt(int fd);
  KEL_BlockFile(const KEL_BlockFile&) = delete;
  KEL_BlockFile& operator=(const KEL_BlockFile&) = delete;

  // Reads up to `length` bytes at `position`; *count gets the bytes read
  // (fewer only at the end of the file). 0 on a read error.
  int ReadAt(uint64_t position, void* buffer, uint32_t length, uint32_t* count);
  // Writes all `length` bytes at `position`. 0 on failure (*count holds the
  // bytes written before it).
  int WriteAt(uint64_t position, const void* buffer, uint32_t length, uint32_t* count = nullptr);
  int GetLength(uint64_t* length);
  // Sets the file's length (ftruncate): a hole left at the end of a sparse
  // copy gets its size this way.
  int SetLength(uint64_t length);
  // Closes both handles; 0 when closing reported an error (the data may not
  // have reached the disk).
  int Close();

  // Hands the buffered handle to the caller (who closes it) and closes the
  // direct one: the file stays open for metadata after its last read. -1
  // when not open.
  int Release();

  // The buffered handle (for fstat and the like); -1 when not open.
  int GetDescriptor() const { return m_fd; }
  // The status the open read of the buffered handle (no second fstat
  // needed); null when not open.
  const struct stat* GetOpenStatus() const { return m_fd >= 0 ? &m_status : nullptr; }
  // Adds the direct handle to a file opened buffered:
  // `name` in `dirFd` is opened again with O_DIRECT and kept only while it
  // holds the same file. 0 (the file staying buffered) when refused.
  int AddDirect(int dirFd, const char* name, const char* path);
  // 1 while the direct handle is in use.
  int IsDirect() const { return m_direct >= 0; }
  // 1 when a block of this shape would go through the direct handle.
  int IsAlignedBlock(uint64_t position, const void* buffer, uint32_t length) const;

 private:
  void Open(int dirFd, const char* name, const char* path, uint32_t mode, uint32_t* error,
            int noFollow, uint32_t permissions);
  void DropDirect();
  int m_fd = -1;      // buffered handle
  int m_flags = 0;    // open(2) access flags of the buffered handle
  struct stat m_status {};  // of the buffered handle, as opened
  int m_direct = -1;  // O_DIRECT handle, -1 when none
};
