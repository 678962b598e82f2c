/*
 * Measures a path and the longest name between its slashes, in bytes, and refuses it with a last
 * error and a report.
 */
#include "platform/path/KEL_PathLimits.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/report/KEL_Report.h"

int KEL_CheckPathLimits(const char* path, const char* caller) {
  if (!caller) caller = "KEL_CheckPathLimits";
  if (!path || !*path) {
    KEL_SetLastErrorFromErrno(EINVAL);
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: empty path", caller);
    return 0;
  }
  const size_t length = std::strlen(path);
  size_t longestName = 0;
  // For "/ab/c" the stretches between slashes measure 0, 2 and 1, so the longest name is 2.
  // Starting again at end + 1 steps over the slash and ends the loop after the last name.
  for (size_t start = 0; start < length;) {
    const char* slash = static_cast<const char*>(std::memchr(path + start, '/', length - start));
    const size_t end = slash ? static_cast<size_t>(slash - path) : length;
    if (end - start > longestName) longestName = end - start;
    start = end + 1;
  }
  if (length > KEL_PATH_MAX_BYTES || longestName > KEL_NAME_MAX_BYTES) {
    KEL_SetLastErrorFromErrno(ENAMETOOLONG);
    // Only the start: the whole path may be kilobytes long.
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: path too long - %.64s...", caller, path);
    return 0;
  }
  return 1;
}
