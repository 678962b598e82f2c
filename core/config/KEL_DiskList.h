#pragma once
// The space histories of all disk volumes the program has seen, one KEL_Disk
// per volume serial in the order the volumes were first seen. It is part of
// the user configuration, stored there as the child object "DiskList":
// one child per disk named by its serial in decimal (see KEL_Disk for the
// child's fields). Statuses are not stored: after a load every disk shows
// "No Change" until its next sample.
//
// Only volumes of the kinds local, removable, network and RAM disk with a
// serial other than 0 get a history; disks are never dropped by themselves.
//
// No lock: the GUI's directory reader updates it and the GUI thread reads it;
// the caller keeps them from doing so at the same time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/config/KEL_Disk.h"
#include "platform/base/KEL_Object.h"
#include "platform/disk/KEL_DiskVolume.h"

class KEL_ConfigObj;

class KEL_DiskList : public KEL_Object {
 public:
  KEL_DiskList();
  ~KEL_DiskList() override;
  // Deep copies: every disk is copied.
  KEL_DiskList(const KEL_DiskList& other);
  KEL_DiskList& operator=(const KEL_DiskList& other);

  // Takes one sample of every volume that gets a history, at the current
  // local date and time (read once for the whole call), adding a disk for a
  // new serial. 1; 0 after the report "KEL_DiskList::UpdateStatistics:
  // Cannot create disk object - <root>" (the volumes before it were handled).
  int UpdateStatistics(const std::vector<tagKEL_DISK_VOLUME>& volumes);
  // Clears the history of the disk with the volume's serial and takes one
  // sample of it now. The sample's result, or 0 when no disk has that serial.
  int ResetStatistics(const tagKEL_DISK_VOLUME& volume);

  // Writes one child object per disk into `object`. 1, or 0 after a report
  // (the children written so far stay).
  int Serialize(KEL_ConfigObj* object) const;
  // Replaces the list with the disks stored in `object`, in stored order. 0
  // after a report when a disk cannot be made or read; the disks read
  // before it stay.
  int Deserialize(const KEL_ConfigObj* object);

  // Destroys every disk. Always 1.
  int ClearAll();

  size_t GetDiskCount() const { return m_disks.size(); }
  // The disk at `index` (order of first sight), or none.
  KEL_Disk* GetDisk(size_t index) const {
    return index < m_disks.size() ? m_disks[index].get() : nullptr;
  }
  // The disk with that serial, or none.
  KEL_Disk* FindDisk(uint32_t serial) const;

  // 1 when a volume record may get a history (valid, kind 1, 3 or 4, a
  // serial other than 0). RAM disks get none: their serial changes with
  // every mount.
  static int HasHistory(const tagKEL_DISK_VOLUME& volume);

 private:
  std::vector<std::unique_ptr<KEL_Disk>> m_disks;
};
