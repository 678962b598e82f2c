#pragma once
// The paths an action of a synchronisation report names, as the preview
// window, its exporter and the properties dialog show them: a folder's path
// from the report's path table, and a file's path joined from its folder
// and its name with one "/" (none added after a folder ending in "/", such
// as the root).
//
// An id of -1 or one the table does not know gives an empty folder path and
// the name alone for a file, so a damaged report still lists its names.
//
// Threads: the report's locked path accessors; callable while a scan adds
// folders.

#include <cstdint>
#include <string>

class KEL_SyncReport;

std::string KEL_SyncDirPath(const KEL_SyncReport* report, int32_t id);
std::string KEL_SyncFilePath(const KEL_SyncReport* report, int32_t id, const char* name);
