#pragma once
// Display texts that reports, exports and views share: a long name
// shortened around its middle, a percentage and a duration.
//
// Functions that fill a caller's buffer never write more than `length`
// bytes and give 0 when the text and its terminator do not fit (the buffer
// then holds an empty text when it has room for one). Pure and thread-safe.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// `text` when it has at most `maxChars` bytes; else its start and its end
// joined by "..." into exactly `maxChars` bytes (or fewer, since a UTF-8
// sequence is never split). Below 5 bytes there is no room for the dots and
// the text is cut at the end.
std::string KEL_BuildShortName(std::string_view text, size_t maxChars);
int KEL_BuildShortName(const char* text, size_t maxChars, char* out, size_t length);

// A percentage with two decimals and the sign: "0.00%", "12.35%", "100.00%".
// A value that is not a number or is below 0 is shown as 0.
std::string KEL_FormatPercentString(double percent);
int KEL_FormatPercent(double percent, char* out, size_t length);

// A duration in milliseconds as hours, minutes, seconds and milliseconds:
// "00:00:01.250", "27:03:00.000" (hours go past 24).
std::string KEL_FormatTimeString(uint64_t milliseconds);
int KEL_FormatTime(uint64_t milliseconds, char* out, size_t length);

// An exact byte count with its thousands grouped: "0 Bytes", "1 Byte",
// "1,234,567 Bytes" (next to a rounded size, so both can be read).
std::string KEL_FormatBytesString(uint64_t bytes);
int KEL_FormatBytes(uint64_t bytes, char* out, size_t length);

// `text` followed by spaces up to `columns` columns of a fixed-width
// display, counted by characters, not bytes: a combining mark takes none,
// an East Asian wide character two, a byte that starts no UTF-8 sequence
// one. A text as wide or wider stays as it is.
std::string KEL_PadToColumns(std::string_view text, size_t columns);
