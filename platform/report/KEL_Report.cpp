#include "platform/report/KEL_Report.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The callback and its context change together, so they sit under one lock;
// reports copy both out before calling.
std::mutex g_callbackMutex;  // guards g_callback, g_context
KEL_ErrorCallback g_callback = nullptr;
void* g_context = nullptr;

thread_local uint32_t t_lastError = 0;
thread_local int t_lastOsError = 0;

const char* BaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

void Deliver(const char* unit, int line, int level, const char* format, va_list args) {
  constexpr size_t kMaxText = 64 * 1024;
  char small[1024];
  std::string big;
  const char* text = small;
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(small, sizeof small, format ? format : "", copy);
  va_end(copy);
  if (needed < 0) {
    std::snprintf(small, sizeof small, "(unformattable report: %s)", format ? format : "");
  } else if (static_cast<size_t>(needed) >= sizeof small) {
    size_t len = std::min(static_cast<size_t>(needed), kMaxText);
    big.resize(len + 1);
    std::vsnprintf(big.data(), len + 1, format, args);
    big.resize(len);
    text = big.c_str();
  }

  KEL_ErrorCallback callback;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = g_callback;
    context = g_context;
  }
  const char* base = BaseName(unit);
  if (callback) {
    callback(context, level, base, line, text);
  } else if (level >= KEL_LEVEL_WARNING) {
    std::fprintf(stderr, "[%d] %s:%d: %s\n", level, base, line, text);
  }
}

}  // namespace

KEL_ErrorCallback KEL_SetErrorCallback(KEL_ErrorCallback callback, void* context,
                                       void** old_context) {
  std::lock_guard<std::mutex> lock(g_callbackMutex);
  KEL_ErrorCallback old = g_callback;
  if (old_context) *old_context = g_context;
  g_callback = callback;
  g_context = context;
  return old;
}

void KEL_Report(const char* unit, int line, int level, const char* format, ...) {
  int savedErrno = errno;  // reporting must not disturb the caller's errno
  va_list args;
  va_start(args, format);
  Deliver(unit, line, level, format, args);
  va_end(args);
  errno = savedErrno;
}

void KEL_ReportFunction::operator()(int level, const char* format, ...) const {
  int savedErrno = errno;
  va_list args;
  va_start(args, format);
  Deliver(unit, line, level, format, args);
  va_end(args);
  errno = savedErrno;
}

uint32_t KEL_GetLastError() { return t_lastError; }

void KEL_SetLastError(uint32_t code) { t_lastError = code; }

int KEL_GetLastOsError() { return t_lastOsError; }

uint32_t KEL_MapErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 113;        // File Not Found
    case ENOTDIR: return 107;       // Path Not Found
    case EACCES:
    case EPERM: return 109;         // Access Denied
    case ENAMETOOLONG: return 114;  // File Name is Too Long
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 106;         // Disk Full
    case EROFS: return 132;         // Read-Only File System
    case EBUSY:
    case ETXTBSY: return 111;       // File In Use
    case ELOOP: return 135;         // Too Many Nested Folders (link loop)
    case EEXIST: return 128;        // File Already Exists
    case ENOTEMPTY: return 127;     // Directory is Not Empty
    case EINVAL:
    case EBADF: return 119;         // Invalid Parameter
    case EILSEQ: return 112;        // Invalid File Name
    case ENODEV:
    case ENXIO: return 108;         // Device Does Not Exist
    case EIO: return 118;           // Device is Not Ready
    case ECANCELED: return 120;     // Operation Canceled
    case EISDIR: return 117;        // Invalid Directory Name
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ETIMEDOUT:
    case ESTALE: return 110;        // Network Error
    default: return 126;            // Error Accessing File
  }
}

uint32_t KEL_SetLastErrorFromErrno(int err) {
  t_lastOsError = err;
  t_lastError = KEL_MapErrno(err);
  return t_lastError;
}
