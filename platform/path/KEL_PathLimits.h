#pragma once
// Length limits of local paths that the system names for the user (download
// targets, transfer files). A path longer than the kernel takes, or with a
// name longer than a file system takes, is refused as a whole: cutting it
// would name a different, possibly unrelated file.

#include <cstddef>

// Longest path in bytes (without the NUL) and longest name inside it.
inline constexpr size_t KEL_PATH_MAX_BYTES = 4095;
inline constexpr size_t KEL_NAME_MAX_BYTES = 255;

// 1 when `path` is non-empty, at most KEL_PATH_MAX_BYTES long and each of
// its names at most KEL_NAME_MAX_BYTES. Otherwise 0 with the report
// "<caller>: path too long - <first 64 bytes>..." (or "empty path"); the
// thread's last error is ENAMETOOLONG (EINVAL for an empty path).
int KEL_CheckPathLimits(const char* path, const char* caller);
