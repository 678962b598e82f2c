#pragma once
// The one delete function of the engines that delete files (classification,
// cleanup, copy and move, delete, organiser, the classification window's
// file processor and the report database's backup).
//
// Steps: with `attributes` not 0, the file is made writable for its owner
// first (KEL_SetFileAttributes with 0); with `options` whose wipe switch is
// on, the file is overwritten by a KEL_FileWiper in the options' wipe mode;
// then the name is removed. A file whose wipe fails or is cancelled is never
// deleted. The file's folder is opened once and every step acts on the
// entry in that folder (KEL_PinnedDeleteFile without a root): a last name
// that is a symbolic link is removed as the link, its target untouched.
// Engines that scanned a tree call KEL_PinnedDeleteFile with their root.
//
// A file whose data other names still show (more hard links, or a path that
// is a symbolic link) is not overwritten: only its name is removed, and
// `log`, when given, gets an entry of type `logType` saying it was not
// wiped.
//
// Returns 1 when the name was removed. 0 with *error set otherwise: the
// attribute change's code, the wiper's code (120 when `cancel` was set,
// 100 for an unsupported wipe mode), or the delete's code. Reports nothing
// itself except what the wiper reports; callers log per-file failures.
//
// Threads: any worker thread; `cancel` is shared read-only, `log` is safe
// for several appending threads.

#include <cstdint>

class KEL_Event;
class KEL_ProcessLog;
class KEL_ProcessOptions;

int KEL_QuorDeleteFile(const char* path, uint32_t attributes, const KEL_ProcessOptions* options,
                       KEL_Event* cancel, uint32_t* error, KEL_ProcessLog* log = nullptr,
                       uint32_t logType = 7);
