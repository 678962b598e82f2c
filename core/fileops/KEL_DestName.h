#pragma once
// Destination names of the engines that copy or move files into a
// destination folder: where a scanned file lands, the next free numbered
// name for a file that must not replace another, whether a source is newer
// than an existing destination, and whether two names are one file.
//
// Mapping: a scanned folder keeps its own name below the destination root
// (/data/photos copied to /backup gives /backup/photos/...); a file named on
// its own (an input file) lands directly in the destination root. The only
// disk root is "/", so a mount point keeps its name like any folder.
//
// No state: any thread may call them. Names are bytes; "/" is the only
// separator. Results that would not fit a path (4096 bytes with the
// terminator) are refused.

#include <cstddef>
#include <string>

inline constexpr size_t KEL_DEST_NAME_MAX = 4096;

// The destination of a file: `destRoot`, then for a file found directly in
// "/" or named on its own (`directScan`) just the file name; else the last
// name of `scanRoot` (none for "/") and the file's folder below the scan
// root. 0 when `dirName` does not lie at or below `scanRoot` or the result
// does not fit.
int KEL_BuildDestFileName(const char* destRoot, const char* scanRoot, const char* dirName,
                          const char* fileName, int directScan, std::string* out);

// The destination of a scanned folder `dirPath` (the scan root itself or a
// folder below it), by the same mapping. "/" as a scanned folder maps to the
// destination root itself. 0 as above.
int KEL_BuildDestDirName(const char* destRoot, const char* scanRoot, const char* dirPath,
                         std::string* out);

// The first of "<dir>/<name>_copy(n).<ext>" (n = 1, 2, ...; without ".<ext>"
// for a name that has no extension; a name starting with "." is a name
// without extension) that names nothing on disk. 0 when every n up to
// 999999 is taken or the name cannot be split.
int KEL_GenerateUniqueDestName(const char* destName, std::string* out);
// The numbered form n of `destName` by the same rule ("<name>_copy(n).<ext>").
// 0 when the name cannot be split or the result does not fit.
int KEL_NumberedDestName(const char* destName, long n, std::string* out);

// 1 when `source` was modified later than `dest`, compared as real times to
// the second; 0 when it was not or either status cannot be read.
int KEL_IsSourceNewer(const char* source, const char* dest);

// 1 when both names exist and are one file (same device and inode, links not
// followed): writing one would write the other.
int KEL_IsSameFile(const char* a, const char* b);
