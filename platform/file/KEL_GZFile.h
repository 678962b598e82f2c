#pragma once
// A gzip file written (mode "wb", "wb1" ... "wb9", "ab") or read ("rb") in
// sequence, as the exporters' compressed output.
//
// Construction opens the file (IsValid() 1 on success; the system error code
// in *error when given). New files get mode 0666 less the umask; the
// descriptor is close-on-exec. Close (or the destructor) finishes the gzip
// stream; only Close tells whether that worked.
//
// Thread safety: one object is used by one thread at a time.

#include <cstddef>
#include <cstdint>

#include "platform/base/KEL_Object.h"

// The error code of a failed compressed write or of a stream that could not
// be finished (KEL_GetLastError after Write or Close of a written file).
inline constexpr uint32_t KEL_GZ_WRITE_ERROR = 100;

class KEL_GZFile : public KEL_Object {
 public:
  KEL_GZFile(const char* path, const char* mode, uint32_t* error = nullptr);
  // Writes (mode "wb".."wb9") through a duplicate of `descriptor`, which
  // stays the caller's: the file an atomic save writes, which may be a device
  // or FIFO written in place. Counts as an open for fault injection.
  KEL_GZFile(int descriptor, const char* mode, uint32_t* error = nullptr);
  ~KEL_GZFile() override;
  KEL_GZFile(const KEL_GZFile&) = delete;
  KEL_GZFile& operator=(const KEL_GZFile&) = delete;

  // Compresses and writes `length` bytes. 0 on failure.
  int Write(const void* buffer, uint32_t length, uint32_t* count = nullptr);
  // Writes `text` and LF.
  int WriteString(const char* text);
  // Reads up to `length` uncompressed bytes; *count 0 at the clean end of
  // the stream. 0 on a read error, damaged data or a stream cut short.
  int Read(void* buffer, uint32_t length, uint32_t* count);
  // Finishes the stream and closes. 0 when any write or the close failed
  // (a written file then gives KEL_GZ_WRITE_ERROR).
  int Close();

 private:
  void* m_gz = nullptr;  // gzFile
  int m_failed = 0;
  int m_writing = 0;
  bool m_pipe = false;  // a FIFO: writes must not raise SIGPIPE
};
