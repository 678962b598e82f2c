#pragma once
// File masks such as "*.TXT" or "report??.qzr".
//
// "*" stands for any run of bytes (also none), "?" for exactly one byte;
// letters compare ASCII-case-insensitively and every other byte exactly (names
// are bytes and need not be UTF-8). The mask "*.*" matches every name, also
// one without a dot; a null or empty mask matches every name too.

// 1 when `name` matches `mask`, else 0. Runs in time proportional to the
// product of the two lengths at worst, without recursion.
int KEL_MatchFileMask(const char* name, const char* mask);

// 1 when the mask matches every name ("*", "*.*", empty or null), so callers
// can skip matching altogether.
int KEL_IsMatchAllMask(const char* mask);
