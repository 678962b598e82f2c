#include "platform/report/KEL_Report.h"

#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The callback and its context change together, so they sit under one lock;
// reports copy both out before calling. Calls in flight are counted so that
// replacing the callback can wait until nobody runs the old one any more:
// g_currentCalls counts calls of the installed callback, g_olderCalls calls
// of callbacks replaced since they began.
std::mutex g_callbackMutex;  // guards every g_ variable below
std::condition_variable g_callsEnded;
KEL_ErrorCallback g_callback = nullptr;
void* g_context = nullptr;
uint64_t g_generation = 0;
size_t g_currentCalls = 0;
size_t g_olderCalls = 0;
// Calls of a callback running on this thread (a callback may report again).
thread_local size_t t_callDepth = 0;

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
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    callback = g_callback;
    context = g_context;
    generation = g_generation;
    if (callback) ++g_currentCalls;
  }
  const char* base = BaseName(unit);
  if (callback) {
    ++t_callDepth;
    callback(context, level, base, line, text);
    --t_callDepth;
    std::lock_guard<std::mutex> lock(g_callbackMutex);
    --(generation == g_generation ? g_currentCalls : g_olderCalls);
    g_callsEnded.notify_all();
  } else if (level >= KEL_LEVEL_WARNING) {
    std::fprintf(stderr, "[%d] %s:%d: %s\n", level, base, line, text);
  }
}

}  // namespace

KEL_ErrorCallback KEL_SetErrorCallback(KEL_ErrorCallback callback, void* context,
                                       void** old_context) {
  std::unique_lock<std::mutex> lock(g_callbackMutex);
  KEL_ErrorCallback old = g_callback;
  if (old_context) *old_context = g_context;
  g_callback = callback;
  g_context = context;
  ++g_generation;
  g_olderCalls += g_currentCalls;
  g_currentCalls = 0;
  // The caller may free the old context once this returns, so calls still
  // inside the old callback are waited for; this thread's own calls (a
  // callback that replaces itself) cannot end before it returns.
  g_callsEnded.wait(lock, [] { return g_olderCalls <= t_callDepth; });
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
