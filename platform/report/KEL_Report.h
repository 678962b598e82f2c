#pragma once
// The report function: the one channel through which the platform layer, the
// engines and the GUI tell the user what went wrong.
//
// A report carries a level (2 debug, 3 information, 4 warning, 5 error), the
// source unit and line it came from and a printf-formatted text. Every report
// is handed to the installed error callback; the GUI installs one that puts
// it into a message box or the message log, tests install one that records
// every report. With no callback installed, warnings and errors go to stderr.
//
// Thread safety: any thread may report at any time. The callback is called on
// the reporting thread without any lock of this module held, so it may report
// again (the message log does).

#include <cstdint>

enum : int {
  KEL_LEVEL_DEBUG = 2,
  KEL_LEVEL_INFO = 3,
  KEL_LEVEL_WARNING = 4,
  KEL_LEVEL_ERROR = 5,
};

// Receives every report. `text` is the formatted message, valid only during
// the call. `unit` is the reporting source file (its base name).
using KEL_ErrorCallback = void (*)(void* context, int level, const char* unit, int line,
                                   const char* text);

// Installs the error callback (none restores the default) and returns the one
// that was installed before, with its context in *old_context when asked.
// Returns only once no other thread runs a callback installed before, so the
// caller may free the old context then. A callback may replace itself (its
// own call is not waited for); two threads that each replace the callback
// from inside it would wait for each other.
KEL_ErrorCallback KEL_SetErrorCallback(KEL_ErrorCallback callback, void* context,
                                       void** old_context = nullptr);

// Formats and hands on one report. Never fails; a text longer than 64 KiB is
// cut at that length.
void KEL_Report(const char* unit, int line, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The report function bound to a source unit and line, as callers obtain it:
//   KEL_GetReportFunction(__FILE__, __LINE__)(5, "KEL_Foo::Bar: %s", why);
// The object only carries unit and line; the format is checked by GCC.
struct KEL_ReportFunction {
  const char* unit;
  int line;
  void operator()(int level, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));
};
inline KEL_ReportFunction KEL_GetReportFunction(const char* unit, int line) {
  return KEL_ReportFunction{unit, line};
}

// Shorthand used throughout the code base.
#define KEL_REPORT(level, ...) KEL_Report(__FILE__, __LINE__, (level), __VA_ARGS__)

// The system's last error code of the calling thread (the codes 101 to 135 of
// the error table, or 0). Platform calls that fail set it; callers read it.
uint32_t KEL_GetLastError();
void KEL_SetLastError(uint32_t code);

// The operating system's last error (errno) saved with the last error code,
// for texts such as "ERR %ld:%ld".
int KEL_GetLastOsError();

// Maps an errno value onto the system's error codes (one table for the whole
// code base) and stores both as the calling thread's last error. Returns the
// mapped code.
uint32_t KEL_SetLastErrorFromErrno(int err);
uint32_t KEL_MapErrno(int err);
