#pragma once
// Checks of a name the user typed for a new file, folder, shortcut or saved
// command.
//
// Any thread may call these functions.

// Characters a file or folder name may not hold: "/" and NUL cannot be in a
// name at all; the others are refused so the name also works on the file
// systems and shares that refuse them.
inline constexpr const char* KEL_FILE_NAME_REFUSED = "\\/:*?<>\"";

// 1 when `name` can name a file or folder: not empty, none of the refused
// characters, not "." or "..", at most 255 bytes. With `allowDot` 0 a "."
// anywhere is refused too (the stricter rule of names that become part of
// other names, such as saved commands). `length` is the name's byte count
// (a NUL inside it is refused); -1 means up to its terminator.
int KEL_ValidateFileName(const char* name, int allowDot, long length = -1);
