#pragma once
// Number fields of the record lines of task state files: each number is
// followed by one blank or ends the line, so a damaged or edited line is
// refused instead of being read as something else.

#include <cstddef>
#include <cstdint>
#include <string>

// Reads one decimal number at line[*pos] (a leading "-" only when `sign`),
// which must end at a blank or the line's end; *pos moves past it.
bool KEL_ParseStateNumber(const std::string& line, size_t* pos, bool sign, int64_t* value);
// The same for an unsigned 64-bit number.
bool KEL_ParseStateUnsigned(const std::string& line, size_t* pos, uint64_t* value);
// `count` signed numbers, each followed by one blank (skipped).
bool KEL_ParseStateFields(const std::string& line, size_t* pos, int64_t* fields, size_t count);
