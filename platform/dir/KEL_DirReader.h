#pragma once
// Internal reader of one directory's raw entries (getdents), shared by the
// walk and the listing. Not for use outside platform/dir/.
//
// Owns the directory descriptor (closed by Close or the destructor). Injected
// faults: KEL_FAULT_OPEN at Open, KEL_FAULT_DIRREAD at every read of a batch
// of entries.

#include <functional>

namespace kel_dir {

class DirReader {
 public:
  DirReader() = default;
  ~DirReader();
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // Opens `path` (relative to `atFd`) as a directory, its last step not
  // followed when it is a link with `noFollow`. 1, or 0 with *err.
  int Open(int atFd, const char* path, int* err, bool noFollow = false);
  // Hands the descriptor to the caller (-1 when none).
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Calls `fn(name, d_type)` for every entry except "." and "..". Stops when
  // fn returns 0 (then returns 0 and leaves *err as fn set it). 1 when the
  // whole directory was read; 0 with *err on a read failure.
  int ReadAll(const std::function<int(const char*, unsigned char)>& fn, int* err);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace kel_dir
