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
#include <initializer_list>
#include <string>

class KEL_ConfigObj;

// Appends the end line to the finished file `path`. 1, or 0 when it cannot
// be read or written.
int KEL_SealStateFile(const char* path, uint64_t records);
// The same through `fd`, the file being written (open for reading and
// writing, as KEL_AtomicFile::GetHandle gives it): the line goes at its end.
int KEL_SealStateFd(int fd, uint64_t records);
// 1 when `path` ends with a whole end line whose digest matches the bytes
// before it; *records gets its record count.
int KEL_CheckStateSeal(const char* path, uint64_t* records);

// The native report files (classification, duplicates, search, disk space,
// monitor) end with the same line from the header version that says so on.
// 1 when the report file `path` whose header gives `version` may be read:
// a version not among `older` (a newer one, or one damaged) must end with a
// whole matching end line, and so must an older one whose last line is an
// end line (a damaged version text must not pass for an older file).
// Otherwise reports "Report File Is Damaged" and gives 0; *records gets the
// end line's count (0 for an older file without one).
int KEL_CheckReportSeal(const char* path, const std::string& version,
                        std::initializer_list<const char*> older, uint64_t* records = nullptr);

// 1 when `state`, the head object of a state or report file, names report
// type `type` in its "FileType"; else reports "Unable to load results file
// (Invalid File Type)." and gives 0.
int KEL_CheckStateType(const KEL_ConfigObj* state, uint32_t type);
// The head checks of the native report file `path` whose head object is
// `state`: its type (KEL_CheckStateType), then its seal
// (KEL_CheckReportSeal with the head's "Version", the empty text when it
// has none). 1 when both pass.
int KEL_CheckReportFile(const KEL_ConfigObj* state, uint32_t type, const char* path,
                        std::initializer_list<const char*> older);
