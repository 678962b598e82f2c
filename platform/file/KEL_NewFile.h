#pragma once
// Making a new file and renaming an entry without ever replacing what is
// already there under the new name, whether or not a listing showed it.
//
// Every call returns 1 on success, else 0 with the system error code in
// *error (when given) and as the thread's last error; nothing is reported.
// Any thread may call them.

#include <cstdint>

// Creates `path` as a new empty file (mode 0666 less the umask) and closes
// it. An existing entry of that name, a file, folder or link, is left as it
// is and the call fails with 128.
int KEL_CreateNewFile(const char* path, uint32_t* error = nullptr);

// Renames `source` to `target` in the same folder tree without replacing an
// existing `target` (128). Where `target` is the same entry as `source`
// under another case of its name (a file system that ignores case), the
// entry is renamed through a temporary name so the new case shows.
int KEL_RenameNoReplace(const char* source, const char* target, uint32_t* error = nullptr);
