/*
 * Builds label and status rows from the memory file and the volume list, then either fills the
 * caller's list or updates it. KEL_GetSystemStatus gathers every row into a list of its own first
 * and touches the caller's only once at least one source could be read. Labels tie old rows to new
 * ones, so their wording must stay the same from call to call. The only shared state is the path
 * of the memory file, guarded by a mutex; the caller's list is not locked here.
 */
#include "platform/disk/KEL_SystemStatus.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/text/KEL_Text.h"

namespace {

std::mutex g_pathMutex;
std::string g_memInfoPath;

std::string MemInfoPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_memInfoPath.empty() ? std::string("/proc/meminfo") : g_memInfoPath;
}

struct MemFigures {
  // The flags tell a figure that is missing from one that is truly 0, which the fallbacks in
  // KEL_GetSystemStatus depend on.
  bool haveTotal = false, haveAvailable = false, haveFree = false;
  bool haveSwapTotal = false, haveSwapFree = false;
  uint64_t total = 0, available = 0, free = 0, swapTotal = 0, swapFree = 0;  // bytes
};

// Lines read "Name:   12345 kB"; the unit is always kB in the kernel's file.
bool ReadMemInfo(MemFigures* figures) {
  std::ifstream in(MemInfoPath());
  if (!in) return false;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(0, colon);
    std::istringstream rest(line.substr(colon + 1));
    uint64_t value = 0;
    std::string unit;
    // Lines without a leading number are passed over, as are names not known below, so new kernel
    // entries do no harm.
    if (!(rest >> value)) continue;
    rest >> unit;
    // "MemTotal: 16384 kB" becomes 16777216 bytes; a number without that unit is taken as bytes.
    const uint64_t bytes = unit == "kB" ? value * 1024 : value;
    if (name == "MemTotal") {
      figures->total = bytes, figures->haveTotal = true;
    } else if (name == "MemAvailable") {
      figures->available = bytes, figures->haveAvailable = true;
    } else if (name == "MemFree") {
      figures->free = bytes, figures->haveFree = true;
    } else if (name == "SwapTotal") {
      figures->swapTotal = bytes, figures->haveSwapTotal = true;
    } else if (name == "SwapFree") {
      figures->swapFree = bytes, figures->haveSwapFree = true;
    } else {
      continue;
    }
    any = true;
  }
  // Without a total there is nothing to measure the free part against, so the whole file then
  // counts as unread.
  return any && figures->haveTotal;
}

tagKEL_SYSTEM_STATUS MakeRecord(const std::string& label, uint64_t freeBytes, uint64_t total) {
  tagKEL_SYSTEM_STATUS record{};
  KEL_StrnCpy(record.label, label.c_str(), sizeof(record.label));
  const std::string status =
      KEL_FormatSizeString(freeBytes) + " free of " + KEL_FormatSizeString(total);
  KEL_StrnCpy(record.status, status.c_str(), sizeof(record.status));
  return record;
}

}  // namespace

void KEL_SetMemInfoPath(const char* path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_memInfoPath = path ? path : "";
}

int KEL_GetSystemStatus(std::vector<tagKEL_SYSTEM_STATUS>* list) {
  if (!list) return 0;
  std::vector<tagKEL_SYSTEM_STATUS> fresh;
  MemFigures mem;
  const bool haveMem = ReadMemInfo(&mem);
  if (haveMem) {
    // Older kernels lack MemAvailable; MemFree is the closest they give.
    const uint64_t available = mem.haveAvailable ? mem.available : mem.free;
    fresh.push_back(MakeRecord("Physical Memory", available, mem.total));
    if (mem.haveSwapTotal && mem.swapTotal > 0) {
      // A missing SwapFree is shown as 0 free rather than dropping the row.
      fresh.push_back(MakeRecord("Swap Memory", mem.haveSwapFree ? mem.swapFree : 0, mem.swapTotal));
    }
  }
  std::vector<tagKEL_DISK_VOLUME> volumes;
  const bool haveVolumes = KEL_GetDiskVolumeList(&volumes) != 0;
  if (haveVolumes) {
    for (const tagKEL_DISK_VOLUME& volume : volumes) {
      // A volume that did not answer statvfs has no sizes to show.
      if (volume.ready != 1) continue;
      switch (volume.kind) {
        case KEL_VOLUME_LOCAL:
        case KEL_VOLUME_REMOVABLE:
        case KEL_VOLUME_NETWORK:
        case KEL_VOLUME_RAMDISK: {
          // Asked again by path: the list's figures may be a moment old.
          uint64_t total = 0, freeBytes = 0;
          // This break leaves the switch only: the one volume goes without a row and the loop
          // carries on.
          if (!KEL_GetFileSystemInfo(volume.rootPath, &total, &freeBytes)) break;
          fresh.push_back(MakeRecord(std::string("Disk ") + volume.rootPath, freeBytes, total));
          break;
        }
        default:
          break;
      }
    }
  }
  // One readable source is enough to go on. With neither, the caller's list has not been touched.
  if (!haveMem && !haveVolumes) return 0;
  if (list->empty()) {
    *list = std::move(fresh);
    return 1;
  }
  // A record with no match keeps its last status: after "/mnt/usb" is unmounted, "Disk /mnt/usb"
  // still shows its old figures. Rows found only in the fresh list are dropped.
  for (tagKEL_SYSTEM_STATUS& record : *list) {
    for (const tagKEL_SYSTEM_STATUS& now : fresh) {
      if (std::strcmp(record.label, now.label) == 0) {
        std::memcpy(record.status, now.status, sizeof(record.status));
        break;
      }
    }
  }
  return 1;
}
