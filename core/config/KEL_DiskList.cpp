#include "core/config/KEL_DiskList.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

namespace {

// A new disk, or none when memory runs out (tests fail it on purpose).
std::unique_ptr<KEL_Disk> MakeDisk() {
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  std::unique_ptr<KEL_Disk> disk(new (std::nothrow) KEL_Disk());
  if (disk && !disk->IsValid()) disk.reset();
  return disk;
}

// Appends `disk` to `disks`; false when memory runs out.
bool Append(std::vector<std::unique_ptr<KEL_Disk>>* disks, std::unique_ptr<KEL_Disk>* disk) {
  try {
    disks->push_back(std::move(*disk));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

KEL_DiskList::KEL_DiskList() { m_valid = 1; }

KEL_DiskList::~KEL_DiskList() { ClearAll(); }

KEL_DiskList::KEL_DiskList(const KEL_DiskList& other) : KEL_Object(other) { *this = other; }

KEL_DiskList& KEL_DiskList::operator=(const KEL_DiskList& other) {
  if (this == &other) return *this;
  std::vector<std::unique_ptr<KEL_Disk>> copies;
  try {
    copies.reserve(other.m_disks.size());
    for (const auto& disk : other.m_disks) copies.push_back(std::make_unique<KEL_Disk>(*disk));
  } catch (const std::bad_alloc&) {
    // Keep what this list held rather than a partial copy.
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(other.m_disks.size() * sizeof(KEL_Disk)));
    return *this;
  }
  m_disks = std::move(copies);
  m_valid = other.m_valid;
  return *this;
}

int KEL_DiskList::HasHistory(const tagKEL_DISK_VOLUME& volume) {
  if (volume.valid != 1 || volume.serial == 0) return 0;
  switch (volume.kind) {
    case KEL_VOLUME_LOCAL:
    case KEL_VOLUME_REMOVABLE:
    case KEL_VOLUME_NETWORK:
      return 1;
    // A RAM disk holds nothing across a boot and gets a new serial at every
    // mount: a history would only add one stored disk per boot.
    default:
      return 0;
  }
}

KEL_Disk* KEL_DiskList::FindDisk(uint32_t serial) const {
  for (const auto& disk : m_disks) {
    if (disk->GetDiskSerial() == serial) return disk.get();
  }
  return nullptr;
}

int KEL_DiskList::UpdateStatistics(const std::vector<tagKEL_DISK_VOLUME>& volumes) {
  tagKEL_DATE date;
  tagKEL_TIME time;
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  for (const tagKEL_DISK_VOLUME& volume : volumes) {
    if (!HasHistory(volume)) continue;
    KEL_Disk* disk = FindDisk(volume.serial);
    if (!disk) {
      std::unique_ptr<KEL_Disk> made = MakeDisk();
      if (made) {
        made->SetDiskSerial(volume.serial);
        disk = made.get();
      }
      if (!made || !Append(&m_disks, &made)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DiskList::UpdateStatistics: Cannot create disk object - %s",
                   volume.rootPath);
        return 0;
      }
    }
    // A sample that cannot be stored was reported; the other volumes go on.
    disk->AddStatus(date, time, volume);
  }
  return 1;
}

int KEL_DiskList::ResetStatistics(const tagKEL_DISK_VOLUME& volume) {
  KEL_Disk* disk = FindDisk(volume.serial);
  if (!disk) return 0;
  disk->ClearStatistics();
  tagKEL_DATE date;
  tagKEL_TIME time;
  KEL_GetCurrentDate(&date);
  KEL_GetCurrentTime(&time);
  return disk->AddStatus(date, time, volume);
}

int KEL_DiskList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  for (const auto& disk : m_disks) {
    char name[16];
    std::snprintf(name, sizeof name, "%" PRIu32, disk->GetDiskSerial());
    KEL_ConfigObj* child = object->AddChildObj(name);
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create disk status object");
      return 0;
    }
    if (!disk->Serialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot serialize disk status object");
      return 0;
    }
  }
  return 1;
}

int KEL_DiskList::Deserialize(const KEL_ConfigObj* object) {
  ClearAll();
  if (!object) return 0;
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = object->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    std::unique_ptr<KEL_Disk> disk = MakeDisk();
    if (!disk) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create disk status object");
      return 0;
    }
    if (!disk->Deserialize(static_cast<const KEL_ConfigObj*>(field))) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot deserialize disk status object");
      return 0;
    }
    if (!Append(&m_disks, &disk)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create disk status object");
      return 0;
    }
  }
  return 1;
}

int KEL_DiskList::ClearAll() {
  m_disks.clear();
  return 1;
}
