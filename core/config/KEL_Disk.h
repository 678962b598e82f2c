#pragma once
// The space history of one disk volume and the status derived from it.
//
// A disk keeps up to KEL_DISK_MAX_STATUS samples of the volume's total and
// free space, newest first, roughly one day apart (the newest is overwritten
// while it and the one before it are less than a day old), and computes from
// the newest and the oldest sample a status code and text:
//
//   0 "No Change"         no trend to show
//   1 "+ 1.25 MB/Day"     free space grows
//   2/3/4 "- 0.50 KB/Hour" free space shrinks, with at least 20 %, below 20 %,
//                         below 10 % free
//   5 "Disk Almost Full"  below 2 % free
//   6 "Disk Full"         below 1 MiB free
//
// Sample time stamps count seconds on a calendar of 365-day years and
// 30-day months from 1980; histories are stored with them. On that calendar
// a later moment can get a smaller stamp at a month end, so two stamps are
// compared as a signed difference and a negative one counts as no time at
// all (no trend until a later sample).
//
// No lock: the owner (the disk list) serialises every access.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/time/KEL_Clock.h"

class KEL_ConfigObj;

struct tagKEL_DISK_STATUS {
  uint64_t totalSpace;  // bytes
  uint64_t freeSpace;   // bytes
  uint32_t timeStamp;   // see KEL_Disk::MakeTimeStamp
};

inline constexpr size_t KEL_DISK_MAX_STATUS = 8;

enum : uint32_t {
  KEL_DISK_NO_CHANGE = 0,
  KEL_DISK_GROWING = 1,
  KEL_DISK_SHRINKING = 2,
  KEL_DISK_SHRINKING_LOW = 3,       // below 20 % free
  KEL_DISK_SHRINKING_VERY_LOW = 4,  // below 10 % free
  KEL_DISK_ALMOST_FULL = 5,         // below 2 % free
  KEL_DISK_FULL = 6,                // below 1 MiB free
};

class KEL_Disk : public KEL_Object {
 public:
  KEL_Disk();
  ~KEL_Disk() override = default;
  KEL_Disk(const KEL_Disk&) = default;
  KEL_Disk& operator=(const KEL_Disk&) = default;

  // The stored stamp of a local date and time:
  // ((((year-1980)*365 + month*30 + day)*1440 + hour*60 + minute)*60 + second)
  // modulo 2^32.
  static uint32_t MakeTimeStamp(const tagKEL_DATE& date, const tagKEL_TIME& time);
  // Seconds from `earlier` to `later`; 0 when `later` is not after it.
  static uint32_t ElapsedSeconds(uint32_t later, uint32_t earlier);

  // Takes a sample of `volume` at the given date and time (overwriting the
  // newest sample or adding one, see the header comment) and recomputes the
  // status. 0 when no sample could be stored (reported), else 1.
  int AddStatus(const tagKEL_DATE& date, const tagKEL_TIME& time,
                const tagKEL_DISK_VOLUME& volume);
  // Recomputes the status from the newest sample (`sample`, the one just
  // taken of `volume`) and the oldest. Always 1.
  int UpdateStatus(const tagKEL_DISK_STATUS& sample, const tagKEL_DISK_VOLUME& volume);
  // Drops every sample; the status becomes 0 "No Change".
  void ClearStatistics();

  // Adds "DiskSerial" and a child "StatusList" with one field per sample,
  // newest first, named "<total> <free> <stamp>" with the value 0. 0 after a
  // report when the child cannot be made.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads what Serialize wrote ("StatusList" may be absent). 0, with no
  // sample kept and without a report, when "DiskSerial" is missing or a
  // sample name is not three decimal numbers; the status is 0 "No Change".
  int Deserialize(const KEL_ConfigObj* object);

  uint32_t GetDiskSerial() const { return m_diskSerial; }
  void SetDiskSerial(uint32_t serial) { m_diskSerial = serial; }
  // The newest sample, or none.
  const tagKEL_DISK_STATUS* GetLatestStatus() const {
    return m_statusList.empty() ? nullptr : &m_statusList.front();
  }
  // Samples, newest first.
  const std::vector<tagKEL_DISK_STATUS>& GetStatusList() const { return m_statusList; }
  const char* GetStatusText() const { return m_statusText.c_str(); }
  uint32_t GetStatusCode() const { return m_statusCode; }
  double GetTrend() const { return m_trend; }

 private:
  void SetNoTrend(uint32_t code, const char* text);

  uint32_t m_diskSerial = 0xFFFFFFFFu;
  std::vector<tagKEL_DISK_STATUS> m_statusList;  // newest first
  std::string m_statusText;
  double m_trend = 0;
  uint32_t m_statusCode = KEL_DISK_NO_CHANGE;
};
