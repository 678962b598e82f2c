#pragma once
// SHA-256 of a whole file as text, as the copy verification and the update
// publisher compare it.

#include <cstddef>

// Reads the file at `path` and writes its SHA-256 as 64 upper-case
// hexadecimal digits and a zero into `text` (`length` bytes, at least 65).
// An empty file gives the digest of no data. 0 when the file cannot be opened
// or read (last error set), or the text does not fit; nothing is reported
// (callers name the file in their own message). Any thread may call it.
int KEL_CalcFileSHA256(const char* path, char* text, size_t length);
