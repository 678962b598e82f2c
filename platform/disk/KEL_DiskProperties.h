#pragma once
// What the properties dialogs show about a disk: its name (the mount point
// that holds a path), the fields of its file system, and the free folders
// a network share can be mounted on.
//
// Thread safety: any thread may call these functions.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_PropertyList.h"

// The mount point of the volume holding `path` ("/", "/home"). 1 on
// success; 0 with the last error set when the path cannot be read.
int KEL_GetDiskName(const char* path, std::string* name);

// The fields of the file system holding `path`, in this order: "File
// System" (the type), "Mount Point", "Device", "Label" (only when the
// volume has one), "Read Only", "Case Sensitive Names", "Symbolic Links",
// "Access Control Lists" (each "Yes" or "No") and "Maximum Name Length".
// `fields` is cleared first. 1 on success; 0 with the last error set.
int KEL_GetFileSystemFields(const char* path, KEL_PropertyList* fields);

// What a file system of type `fsType` can do by its kind: 1 when it keeps
// names apart by case, 1 when it can hold symbolic links (exposed for tests).
void KEL_GetFileSystemTraits(const char* fsType, int* caseSensitive, int* symbolicLinks);

// The folder free mount points are offered in: $XDG_DATA_HOME/quorix/mounts
// ($XDG_DATA_HOME defaults to ~/.local/share).
std::string KEL_GetUserMountDir();

// The free mount points: the empty folders (not mounted on) of the user's
// mount folder, which is made (0700) when missing, sorted by name. When none
// is free, one new folder "share1", "share2" ... is made and offered.
// 1 on success; 0 with the last error set when the folder cannot be made or
// read.
int KEL_GetAvailableDiskLetters(std::vector<std::string>* mountPoints);
