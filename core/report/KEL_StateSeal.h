#pragma once
// The end line of a task state file: "End <records> <SHA-256 of every byte
// before the line>". A state file is a list of things to delete, move or
// overwrite; one cut short inside a line (a full disk, a crash during a
// copy) would otherwise still read, and a shortened name would be acted on.
// A file without a whole, matching end line is damaged and must not load.
//
// Any thread may call these; they report nothing (the loaders name the file
// in their own message).

#include <cstdint>

// Appends the end line to the finished file `path`. 1, or 0 when it cannot
// be read or written.
int KEL_SealStateFile(const char* path, uint64_t records);
// 1 when `path` ends with a whole end line whose digest matches the bytes
// before it; *records gets its record count.
int KEL_CheckStateSeal(const char* path, uint64_t* records);
