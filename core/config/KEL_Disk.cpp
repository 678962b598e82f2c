/*
 * Turns measurements of a volume into stored samples and a one-line trend. AddStatus stamps a
 * measurement, puts it at the front of m_statusList and hands it to UpdateStatus, which compares
 * it with the sample at the back and sets code, text and trend together. Serialize and Deserialize
 * carry only the serial and the samples, so the next AddStatus has to compute the status again.
 * The code relies on the list staying newest first.
 */
#include "core/config/KEL_Disk.h"

#include <cinttypes>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kNoChange = "No Change";
constexpr uint64_t kFullBytes = 1048576;
constexpr uint32_t kDaySeconds = 86400;

// Parses one unsigned decimal number of `text` from `*pos`, which must end at
// a blank or the end of the text. Leading blanks are skipped.
bool ParseNumber(const char* text, const char** pos, uint64_t* value) {
  const char* p = *pos;
  while (*p == ' ') ++p;
  const char* end = text + std::strlen(text);
  auto [next, ec] = std::from_chars(p, end, *value, 10);
  // A value above 64 bits, a sign, or a tail as in "12x" fails here, and *pos then stays where it
  // was.
  if (ec != std::errc() || next == p || (next != end && *next != ' ')) return false;
  *pos = next;
  return true;
}

// "<total> <free> <stamp>": three decimal numbers, the stamp 32-bit.
bool ParseSample(const char* name, tagKEL_DISK_STATUS* sample) {
  if (!name) return false;
  const char* pos = name;
  // Read as 64 bits so that a stamp above UINT32_MAX is refused rather than cut down to a wrong
  // but plausible one.
  uint64_t stamp = 0;
  if (!ParseNumber(name, &pos, &sample->totalSpace) ||
      !ParseNumber(name, &pos, &sample->freeSpace) || !ParseNumber(name, &pos, &stamp) ||
      stamp > UINT32_MAX) {
    return false;
  }
  while (*pos == ' ') ++pos;
  if (*pos != '\0') return false;
  sample->timeStamp = static_cast<uint32_t>(stamp);
  return true;
}

}  // namespace

KEL_Disk::KEL_Disk() : m_statusText(kNoChange) { m_valid = 1; }

uint32_t KEL_Disk::MakeTimeStamp(const tagKEL_DATE& date, const tagKEL_TIME& time) {
  // Months count 30 days, so 31 January and 1 February 1980 both give day 61, and 23:00 on the
  // first gets a later stamp than 01:00 on the second. Stored histories hold these stamps, so a
  // changed formula would make old and new samples incomparable.
  const int64_t days = (int64_t{date.year} - 1980) * 365 + int64_t{date.month} * 30 + date.day;
  const int64_t seconds =
      (days * 1440 + int64_t{time.hour} * 60 + time.minute) * 60 + time.second;
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

uint32_t KEL_Disk::ElapsedSeconds(uint32_t later, uint32_t earlier) {
  // The unsigned difference read as signed: correct across the 2^32 wrap of
  // the stamp, negative when a month end made the later stamp smaller.
  const int32_t difference = static_cast<int32_t>(later - earlier);
  return difference > 0 ? static_cast<uint32_t>(difference) : 0;
}

void KEL_Disk::SetNoTrend(uint32_t code, const char* text) {
  m_statusCode = code;
  m_statusText = text;
  m_trend = 0;
}

void KEL_Disk::ClearStatistics() {
  m_statusList.clear();
  SetNoTrend(KEL_DISK_NO_CHANGE, kNoChange);
}

int KEL_Disk::AddStatus(const tagKEL_DATE& date, const tagKEL_TIME& time,
                        const tagKEL_DISK_VOLUME& volume) {
  const uint32_t stamp = MakeTimeStamp(date, time);
  // ElapsedSeconds is 0 for a stamp that went back, so such a sample overwrites too. With samples
  // at hours 0 and 20, one at hour 23 is 23 and 3 hours away and replaces the second; one at hour
  // 25 is over a day from the first and is added.
  const bool overwrite = m_statusList.size() >= 2 &&
                         ElapsedSeconds(stamp, m_statusList[0].timeStamp) <= kDaySeconds &&
                         ElapsedSeconds(stamp, m_statusList[1].timeStamp) <= kDaySeconds;
  if (!overwrite) {
    try {
      m_statusList.insert(m_statusList.begin(), tagKEL_DISK_STATUS{});
    } catch (const std::bad_alloc&) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
                 static_cast<long>(sizeof(tagKEL_DISK_STATUS)));
      return 0;
    }
    // The new sample went in first, so a full list holds nine for a moment before the oldest drops
    // off.
    if (m_statusList.size() > KEL_DISK_MAX_STATUS) m_statusList.pop_back();
  }
  tagKEL_DISK_STATUS& sample = m_statusList.front();
  sample.timeStamp = stamp;
  sample.totalSpace = volume.totalBytes;
  sample.freeSpace = volume.freeBytes;
  return UpdateStatus(sample, volume);
}

int KEL_Disk::UpdateStatus(const tagKEL_DISK_STATUS& sample, const tagKEL_DISK_VOLUME& volume) {
  const uint64_t freeKb = volume.freeBytes / 1024;
  const uint64_t totalKb = volume.totalBytes / 1024;
  // A volume under 1 KB has no meaningful percentage; it is full anyway.
  const double freePercent =
      totalKb ? static_cast<double>(freeKb) / static_cast<double>(totalKb) * 100.0 : 0.0;

  // The two space limits come before any look at the history, so a first sample can already raise
  // them. Their order matters: 500 KB free of 100 MB is about 0.5 %, under both limits, and has to
  // show as full.
  if (volume.freeBytes < kFullBytes) {
    SetNoTrend(KEL_DISK_FULL, "Disk Full");
    return 1;
  }
  if (freePercent < 2.0) {
    SetNoTrend(KEL_DISK_ALMOST_FULL, "Disk Almost Full");
    return 1;
  }
  if (m_statusList.size() < 2) {
    SetNoTrend(KEL_DISK_NO_CHANGE, kNoChange);
    return 1;
  }
  const tagKEL_DISK_STATUS& oldest = m_statusList.back();
  if (sample.freeSpace == oldest.freeSpace) {
    SetNoTrend(KEL_DISK_NO_CHANGE, kNoChange);
    return 1;
  }

  // Both sides become signed before the subtraction, as an unsigned difference would wrap when
  // space shrinks. Free space that differs only within the same KB gives 0 here and ends as no
  // change at the 0.01 test.
  double size = static_cast<double>(static_cast<int64_t>(sample.freeSpace / 1024) -
                                    static_cast<int64_t>(oldest.freeSpace / 1024));
  const char* sizeUnit = "KB";
  if (std::fabs(size) > 1024) {
    size /= 1024;
    sizeUnit = "MB";
  }

  const uint32_t elapsed = ElapsedSeconds(sample.timeStamp, oldest.timeStamp);
  if (elapsed == 0) {
    // Samples of one moment (or a stamp that went back) give no rate.
    SetNoTrend(KEL_DISK_NO_CHANGE, kNoChange);
    return 1;
  }
  double period = elapsed;
  const char* timeUnit = "Sec";
  // The limits are exclusive: 3600 seconds show as 60 minutes, 7200 as 2 hours. A loss of 512 KB
  // over those 2 hours gives a trend of -256 and the text "- 256.00 KB/Hour".
  if (elapsed > 86400) {
    period /= 86400;
    timeUnit = "Day";
  } else if (elapsed > 3600) {
    period /= 3600;
    timeUnit = "Hour";
  } else if (elapsed > 60) {
    period /= 60;
    timeUnit = "Min";
  }

  const double trend = size / period;
  if (std::fabs(trend) < 0.01) {
    SetNoTrend(KEL_DISK_NO_CHANGE, kNoChange);
    return 1;
  }
  char text[260];
  std::snprintf(text, sizeof text, "%s %.2f %s/%s", trend > 0 ? "+" : "-", std::fabs(trend),
                sizeUnit, timeUnit);
  m_statusText = text;
  // The trend is in the units chosen for the text, so the numbers of two disks cannot be compared
  // without them.
  m_trend = trend;
  if (trend > 0) {
    m_statusCode = KEL_DISK_GROWING;
  } else if (freePercent < 10.0) {
    m_statusCode = KEL_DISK_SHRINKING_VERY_LOW;
  } else if (freePercent < 20.0) {
    m_statusCode = KEL_DISK_SHRINKING_LOW;
  } else {
    m_statusCode = KEL_DISK_SHRINKING;
  }
  return 1;
}

int KEL_Disk::Serialize(KEL_ConfigObj* object) const {
  if (!object || !object->AddField("DiskSerial", m_diskSerial)) return 0;
  KEL_ConfigObj* list = object->AddChildObj("StatusList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create disk status list object");
    return 0;
  }
  for (const tagKEL_DISK_STATUS& sample : m_statusList) {
    char name[80];
    std::snprintf(name, sizeof name, "%" PRIu64 " %" PRIu64 " %" PRIu32, sample.totalSpace,
                  sample.freeSpace, sample.timeStamp);
    if (!list->AddField(name, int32_t{0})) return 0;
  }
  return 1;
}

int KEL_Disk::Deserialize(const KEL_ConfigObj* object) {
  ClearStatistics();
  if (!object || !object->GetField("DiskSerial", &m_diskSerial)) return 0;
  const KEL_ConfigObj* list = object->GetChildObj("StatusList");
  if (!list) return 1;
  // Gathered aside, so a bad name halfway leaves m_statusList empty, as ClearStatistics made it.
  std::vector<tagKEL_DISK_STATUS> samples;
  try {
    samples.reserve(KEL_DISK_MAX_STATUS);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(KEL_DISK_MAX_STATUS * sizeof(tagKEL_DISK_STATUS)));
    return 0;
  }
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    tagKEL_DISK_STATUS sample{};
    if (!ParseSample(field->GetName(), &sample)) return 0;
    // Within the reserved room, so this cannot throw; a longer stored list
    // keeps its newest samples only.
    if (samples.size() < KEL_DISK_MAX_STATUS) samples.push_back(sample);
  }
  m_statusList = std::move(samples);
  return 1;
}
