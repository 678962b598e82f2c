#pragma once
// What the disk-space results window does to its tree and its rows apart
// from showing them: the paths of the selected rows, the question before a
// program file is run, and removing moved or deleted items with every total
// above them corrected (full and filtered, up to the root and the report),
// so the window shows what the disks now hold.
//
// No Qt; GUI thread only (nothing else may use the tree meanwhile: the
// window stops its category workers first).
#include <cstdint>
#include <string>
#include <vector>

class KEL_SizeReport;
class KEL_SizeTree;

// What a removal took away.
struct KEL_SizeRemovedTotals {
  uint32_t files = 0;
  uint64_t space = 0;
  uint32_t filterFiles = 0;  // files the active filter had marked
  uint64_t filterSpace = 0;
};

// The full path of the item `name` of `current`: the name alone at the
// root (whose only item is "/"), else the folder's full name and the name
// joined with "/" and normalised. 0 (and `path` emptied) when it does not
// make a path.
int KEL_SizeItemPath(const KEL_SizeTree* current, const char* name, std::string* path);

// 1 when opening the file at `path` (named `name` in the row) may start a
// program, so the user is asked first: a name ending in .exe, .com or .bat
// (any case), a ".desktop" launcher, or a regular file with an execute bit.
int KEL_SizeIsProgramFile(const char* path, const char* name);

// Removes the items `names` from `current`, in time linear in the folder's
// items and the names. A removed folder takes its subtree's totals and its
// filtered totals, a removed file 1 and its size, and its size again when
// the filter marked it. Those totals are taken off `current`, every folder
// above it, the item of each of those folders in its parent's list (found
// by name) and the report (none: skipped). Filtered totals never go below
// 0, so folders above the level a filter was applied at stay sound. A name
// not among the items ends the list: "Cannot access item - %s" is reported
// and 0 returned; the names before it go all the same. 1 when all went.
int KEL_SizeRemoveItems(KEL_SizeReport* report, KEL_SizeTree* current,
                        const std::vector<std::string>& names, KEL_SizeRemovedTotals* removed);
