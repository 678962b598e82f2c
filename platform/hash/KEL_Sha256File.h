#pragma once
// SHA-256 of a whole file, as lower-case hexadecimal text.
//
// Any thread may call it; nothing is reported (callers name the file in
// their own messages).

#include <cstddef>

// Reads `path` to its end and writes the 64 hex digits and a NUL to `out`
// (length at least 65). 0 when the file cannot be opened or read, or the
// buffer is too short; `out` then holds an empty text.
int KEL_CalcFileSHA256(const char* path, char* out, size_t length);
// The same digest in upper case (upperCase 1), the form the copy workers'
// digests take, so both compare byte for byte.
int KEL_CalcFileSHA256Ex(const char* path, char* out, size_t length, int upperCase);
