#pragma once
// Rows of system status for the side panel: memory from /proc/meminfo and
// one row per data volume with its free and total space.
//
// Records: "Physical Memory" (MemAvailable of MemTotal), "Swap Memory"
// (SwapFree of SwapTotal, only when the system has swap) and "Disk <mount
// point>" for every ready volume of kind local, removable, network or RAM
// disk (sizes from KEL_GetFileSystemInfo; a volume it cannot answer for
// gives no row). Status texts read "<free> free of <total>" with KEL_FormatSize.
//
// A list that already holds records is refreshed in place: each record whose
// label is found again gets its new status; none is added, removed or moved,
// so whoever keeps a record's index keeps its row. Any thread may call it.

#include <cstddef>
#include <vector>

struct tagKEL_SYSTEM_STATUS {
  char label[256];   // "Physical Memory", "Disk /home"
  char status[256];  // "1.50 GB free of 7.75 GB"
};

// Fills `list` (or refreshes it, see above). 1 when at least the memory or
// the volumes could be read; 0 when neither could (the list is unchanged).
int KEL_GetSystemStatus(std::vector<tagKEL_SYSTEM_STATUS>* list);

// For tests: while set, memory figures come from this file (in
// /proc/meminfo's format) instead of the kernel's. None or "" restores it.
void KEL_SetMemInfoPath(const char* path);
