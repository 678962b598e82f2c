#pragma once
// Where a folder is, known by what it is rather than by how it was named.
//
// Links and bind mounts give one folder many paths, so two folders are
// compared by (device, inode) only: KEL_LocateFolder records, for a held
// folder, every folder met walking up through ".." of descriptors to the
// root, and the folder's place inside its own file system (the mount's
// device and the path below the file system's root, from the mount list),
// which every bind mount of the folder shares. One folder lies inside
// another when the walk up meets it, or when both sit in one file system
// and the one place lies below the other.
//
// Meant for a run's few roots and entries, read once at the start: each
// call walks the whole chain up and reads the mount list.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct KEL_FolderPlace {
  // (device, inode) of the folder, then of each folder above it.
  std::vector<std::pair<uint64_t, uint64_t>> chain;
  // The kernel's own path of the folder (no link in it).
  std::string path;
  // Its file system (the mount's device) and its path below that file
  // system's root; fsKnown 0 when the mount list did not say.
  uint64_t fsDevice = 0;
  std::string fsPath;
  int fsKnown = 0;
};

// 1 when the path text `path` is `dir` or lies below it; *rest the part
// below ("" for `dir` itself). Spelling only: for names the user gave.
bool KEL_PathBelow(const std::string& path, const std::string& dir, std::string* rest);

// Records the place of the open folder `fd` (any descriptor of a folder,
// O_PATH too). 0 with errno when the folder's status cannot be read.
int KEL_LocateFolder(int fd, KEL_FolderPlace* out);

// 1 when `inner` is `outer` or lies below it, by identity; then *rel (may
// be null) is the path of `inner` below `outer` ("" for the same folder).
int KEL_FolderWithin(const KEL_FolderPlace& inner, const KEL_FolderPlace& outer,
                     std::string* rel);

// 1 when a mount below the folder `tree` (at any depth, the folder's own
// mount not counted) shows a folder of `other`'s tree, or one that holds
// `other`: the same file system, the mount's root at or below `other`'s
// place or above it. *point (may be null) gets that mount point. Reads
// the mount list once.
int KEL_MountBelowReaches(const KEL_FolderPlace& tree, const KEL_FolderPlace& other,
                          std::string* point);
