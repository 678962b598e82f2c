#pragma once
// Text helpers: tokens, bounded copies, size and version numbers, and the
// current date and time as display texts.
//
// Functions that fill a caller's buffer never write more than `length`
// bytes. Any thread may call them; none reports.

#include <cstddef>
#include <cstdint>
#include <string>

// Takes the next token of `text` from *position and moves *position past
// it (and past the separator that ended it).
//  - separator 0: tokens are separated by blanks and tabs (runs of them);
//  - any other separator: tokens are separated by that one character;
//    separators before the token are skipped.
// 0 when no token is left, or when the token does not fit `length` (the
// position then stays where it was and the buffer holds an empty text).
int KEL_GetToken(const char* text, size_t* position, char* out, size_t length,
                 char separator = 0);
int KEL_GetToken(const char* text, size_t* position, std::string* out, char separator = 0);
// Same, split at any character of `separators`.
int KEL_GetTokenEx(const char* text, size_t* position, std::string* out, const char* separators);

// First position of the `patternLength` bytes of `pattern` in the
// `dataLength` bytes of `data` (any bytes, NUL included): 1 and the position
// in *position (when asked), or 0 when absent, empty or longer than the data.
int KEL_FindPattern(const void* data, size_t dataLength, const void* pattern, size_t patternLength,
                    size_t* position = nullptr);

// Copies at most length - 1 bytes of `source` and a zero; returns dest. A
// cut never splits a UTF-8 sequence.
char* KEL_StrnCpy(char* dest, const char* source, size_t length);

// A decimal text as an unsigned 64-bit number (leading blanks skipped,
// digits read up to the first other byte; 0 for none; saturates).
uint64_t KEL_AtoUint64(const char* text);

// A byte count as a display text: "0 Bytes", "1 Byte", "1023 Bytes", then
// "1.00 KB", "1.50 MB", "2.00 GB", "1.00 TB" (binary units, two decimals).
int KEL_FormatSize(uint64_t size, char* out, size_t length);
std::string KEL_FormatSizeString(uint64_t size);

// One number that orders dotted versions: "a.b.c" gives a * 1000000 +
// b * 1000 + c (b and c at most 999, a at most 4293, larger parts are held
// at those maxima; missing parts count 0; text after the digits of a part is
// ignored). "5.0.25" gives 5000025.
uint32_t KEL_GetAbsVersion(const char* version);

// The current local date as "DD/MM/YYYY" and time as "HH:MM:SS" (from the
// system's clock, which tests can fix). 0 when the buffer is too short.
int KEL_GetDateString(char* out, size_t length);
int KEL_GetTimeString(char* out, size_t length);
