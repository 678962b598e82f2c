#pragma once
// Path helpers. "/" is the only separator: a "\" is an ordinary byte of a
// file name. Paths keep their case and their bytes (no re-encoding).
//
// Functions that fill a caller's buffer never write more than `length`
// bytes; a result that does not fit gives 0 and an empty buffer. Functions
// that touch the file system set the calling thread's last error on failure
// and report nothing. Any thread may call them.

#include <cstddef>
#include <cstdint>
#include <string>

// Normalises a path so that equal paths compare equal: relative paths are
// made absolute against the current folder, repeated "/" collapse, "."
// components go, ".." removes the component before it (never above "/"),
// and no trailing "/" remains except for "/" itself. Symbolic links are not
// resolved. `flag` 1 names a directory, 0 a file: a file path that ends in
// "/" or normalises to "/" is refused (0).
int KEL_NormalizePath(const char* path, char* out, size_t length, int flag);
std::string KEL_NormalizePathString(const std::string& path, int flag, int* ok = nullptr);

// 1 when `path` has a ".." component. The kernel reads such a component
// from wherever the link or folder before it leads, the text from the name
// before it: the two readings may be different folders, so an engine that
// changes files refuses such an input rather than pick one.
int KEL_HasParentComponent(const char* path);

// The folder part of a path: the text before the last "/" ("/" for a name
// directly under the root). 0 when the path holds no "/".
int KEL_GetDirName(const char* path, char* out, size_t length);
// The name part: a pointer into `path` after its last "/" (the whole path
// when it has none). None for none.
const char* KEL_GetFileName(const char* path);
// The extension: a pointer into `name` after the last "." of its name part,
// or none when the name part has no ".".
const char* KEL_GetExtension(const char* name);

// 1 when `a` and `b` name the same place: equal after KEL_NormalizePath
// (flag 1, byte for byte), or, when both exist, the same device and inode
// (symbolic links followed), so a link and its target compare equal.
int KEL_ComparePathNames(const char* a, const char* b);

// 1 when `path` names an existing folder (symbolic links followed).
int KEL_IsPathExists(const char* path);
// 1 when `path` names an existing entry that is not a folder.
int KEL_IsFileExists(const char* path);

// Creates one folder (not its parents). Inside the user's configuration
// folder it is made 0700, elsewhere 0777 less the umask. 0 when it cannot be
// made, an existing entry of that name included (error 128); *error gets
// the system error code when given.
int KEL_CreateDirectory(const char* path, uint32_t* error = nullptr);
// Why the folder `path` (normalised, no trailing "/") can be neither used
// nor made there, from the top down: "Not a directory" when an entry that
// is no folder has its name (a file, a FIFO; links followed), "<level> does
// not exist" for the first level above it that is missing, "<level>: Not a
// directory" for one that is no folder. "" when none of these holds: the
// folder is there, or only its last level is missing.
std::string KEL_DirPathFault(const std::string& path);
// Deletes a file (not a folder). 0 on failure, *error as above.
int KEL_DeleteFile(const char* path, uint32_t* error = nullptr);
