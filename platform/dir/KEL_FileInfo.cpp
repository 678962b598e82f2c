#include "platform/dir/KEL_FileInfo.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dir/KEL_StatHelpers.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

namespace {

void CopyText(const std::string& text, char* out, size_t outLength) {
  if (!out || outLength == 0) return;
  size_t n = text.size() < outLength - 1 ? text.size() : outLength - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::mutex g_userMutex;                                  // guards g_userNames
std::unordered_map<uint32_t, std::string> g_userNames;  // uid -> account name or number

std::string LookUpUser(uint32_t uid) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd record{};
    passwd* found = nullptr;
    int rc = getpwuid_r(static_cast<uid_t>(uid), &record, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found && found->pw_name && found->pw_name[0]) return found->pw_name;
    return std::to_string(uid);
  }
}

}  // namespace

namespace {

// A walk converts three times of every file to local time. localtime_r takes
// one process-wide lock in the C library on every call, so walkers side by
// side queue on it. Each thread keeps, per UTC day, the zone's offset for that
// day instead, and breaks the local seconds down itself; a day whose two ends
// have different offsets (a clock change), or whose breakdown the C library
// sees otherwise (a zone counting leap seconds), goes to localtime_r every
// time. The table is dropped when the process's zone changes (tzset).

constexpr int64_t kSecondsPerDay = 86400;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 to the proleptic Gregorian year, month and day.
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  *month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

bool Breakdown(int64_t localSeconds, tm* out) {
  const int64_t days = FloorDiv(localSeconds, kSecondsPerDay);
  const int64_t inDay = localSeconds - days * kSecondsPerDay;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  if (year < -32768 + 1900 || year > 32767) return false;
  *out = tm{};
  out->tm_year = static_cast<int>(year - 1900);
  out->tm_mon = month - 1;
  out->tm_mday = day;
  out->tm_hour = static_cast<int>(inDay / 3600);
  out->tm_min = static_cast<int>(inDay / 60 % 60);
  out->tm_sec = static_cast<int>(inDay % 60);
  return true;
}

bool SameFields(const tm& a, const tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

struct ZoneKey {
  const char* standardName = nullptr;
  const char* daylightName = nullptr;
  long secondsWest = 0;
  int hasDaylight = 0;
  bool operator==(const ZoneKey&) const = default;
};

// What tzset last set; read after a localtime_r call has set the zone up.
ZoneKey CurrentZone() { return ZoneKey{tzname[0], tzname[1], timezone, daylight}; }

// Zones with the same abbreviations and offsets may still change their
// clocks on other days: the zone is also known by its name (TZ) or, without
// one, by the identity of the system's zone file (looked at once a second
// at most, as it is a file system call).
struct ZoneSource {
  std::string name;
  bool named = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {};
  uint64_t checkedAt = 0;  // monotonic seconds + 1; 0: never
};

// True when the zone's name or file is still the one `source` recorded;
// records the current one otherwise.
bool SameZoneSource(ZoneSource* source) {
  const char* tz = std::getenv("TZ");
  if (tz) {
    if (source->named && source->name == tz) return true;
    source->named = true;
    source->name = tz;
    source->checkedAt = 0;
    return false;
  }
  bool same = !source->named;
  source->named = false;
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const uint64_t second = static_cast<uint64_t>(now.tv_sec) + 1;
  if (same && source->checkedAt == second) return true;
  source->checkedAt = second;
  struct stat st {};
  if (::stat("/etc/localtime", &st) != 0) st = {};
  same = same && st.st_dev == source->device && st.st_ino == source->inode &&
         st.st_mtim.tv_sec == source->modified.tv_sec &&
         st.st_mtim.tv_nsec == source->modified.tv_nsec;
  source->device = st.st_dev;
  source->inode = st.st_ino;
  source->modified = st.st_mtim;
  return same;
}

struct DayOffset {
  int64_t day = INT64_MIN;  // UTC day number; INT64_MIN: empty
  int32_t offset = 0;       // seconds east of UTC for the whole day
  bool mixed = false;       // the day needs localtime_r for every time
};

constexpr size_t kDayEntries = 256;

struct DayTable {
  ZoneKey zone;
  ZoneSource source;
  DayOffset days[kDayEntries];
};

thread_local DayTable t_dayTable;

bool LocalBySystem(int64_t epochSeconds, tm* out) {
  time_t t = static_cast<time_t>(epochSeconds);
  return localtime_r(&t, out) != nullptr;
}

// Empties the table when it was filled for another zone than the current one.
void ForgetOtherZone(DayTable* table) {
  const ZoneKey zone = CurrentZone();
  if (SameZoneSource(&table->source) && table->zone == zone) return;
  for (DayOffset& entry : table->days) entry = DayOffset{};
  table->zone = zone;
}

const DayOffset& DayOf(int64_t epochSeconds) {
  DayTable& table = t_dayTable;
  ForgetOtherZone(&table);
  const int64_t day = FloorDiv(epochSeconds, kSecondsPerDay);
  DayOffset& entry = table.days[static_cast<uint64_t>(day) % kDayEntries];
  if (entry.day == day) return entry;
  entry = DayOffset{};
  const int64_t first = day * kSecondsPerDay;
  const int64_t last = first + kSecondsPerDay - 1;
  tm atFirst{}, atLast{}, mine{};
  bool mixed = !LocalBySystem(first, &atFirst) || !LocalBySystem(last, &atLast) ||
               atFirst.tm_gmtoff != atLast.tm_gmtoff ||
               atFirst.tm_gmtoff > kSecondsPerDay || atFirst.tm_gmtoff < -kSecondsPerDay;
  if (!mixed) {
    mixed = !Breakdown(first + atFirst.tm_gmtoff, &mine) || !SameFields(mine, atFirst) ||
            !Breakdown(last + atLast.tm_gmtoff, &mine) || !SameFields(mine, atLast);
  }
  // localtime_r may have set the zone up for the first time.
  ForgetOtherZone(&table);
  entry.day = day;
  entry.mixed = mixed;
  entry.offset = mixed ? 0 : static_cast<int32_t>(atFirst.tm_gmtoff);
  return entry;
}

}  // namespace

void KEL_EpochToFileTime(int64_t epochSeconds, tagKEL_DATE_TIME* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (epochSeconds == 0) return;
  tm local{};
  const DayOffset& day = DayOf(epochSeconds);
  if (day.mixed ? !LocalBySystem(epochSeconds, &local) : !Breakdown(epochSeconds + day.offset, &local))
    return;
  out->year = static_cast<int16_t>(local.tm_year + 1900);
  out->month = static_cast<int16_t>(local.tm_mon + 1);
  out->day = static_cast<int16_t>(local.tm_mday);
  out->hour = static_cast<int16_t>(local.tm_hour);
  out->minute = static_cast<int16_t>(local.tm_min);
  out->second = static_cast<int16_t>(local.tm_sec);
}

uint32_t KEL_MakeFileAttributes(const char* name, uint32_t mode, uint64_t size,
                                uint64_t blocks512, int isLink, uint64_t statxAttributes,
                                uint64_t statxAttributesMask) {
  uint32_t attributes = 0;
  if ((mode & S_IWUSR) == 0) attributes |= KEL_FILE_ATTRIBUTE_READONLY;
  if (name && name[0] == '.') attributes |= KEL_FILE_ATTRIBUTE_HIDDEN;
  if (S_ISDIR(mode)) attributes |= KEL_FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISREG(mode)) {
    attributes |= KEL_FILE_ATTRIBUTE_ARCHIVE;
    if (blocks512 * 512 < size) attributes |= KEL_FILE_ATTRIBUTE_SPARSE;
  }
  if (isLink) attributes |= KEL_FILE_ATTRIBUTE_REPARSE_POINT;
  uint64_t known = statxAttributes & statxAttributesMask;
  if (known & STATX_ATTR_COMPRESSED) attributes |= KEL_FILE_ATTRIBUTE_COMPRESSED;
  if (known & STATX_ATTR_ENCRYPTED) attributes |= KEL_FILE_ATTRIBUTE_ENCRYPTED;
  if (attributes == 0) attributes = KEL_FILE_ATTRIBUTE_NORMAL;
  return attributes;
}

int KEL_GetFileInfo(const char* path, tagKEL_FILE_INFO* info) {
  return KEL_GetFileInfoAt(AT_FDCWD, path, info);
}

int KEL_GetFileInfoAt(int dirFd, const char* path, tagKEL_FILE_INFO* info) {
  if (!path || !path[0] || !info) {
    KEL_SetLastErrorFromErrno(path && path[0] ? EINVAL : ENOENT);
    return 0;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  int err = 0;
  if (!kel_dir::StatEntry(dirFd, path, name, 1, info, &err)) {
    KEL_SetLastErrorFromErrno(err);
    return 0;
  }
  return 1;
}

int KEL_SetFileAttributes(const char* path, uint32_t attributes, uint32_t* error) {
  auto fail = [error](int err) {
    const uint32_t code = KEL_SetLastErrorFromErrno(err);
    if (error) *error = code;
    return 0;
  };
  if (error) *error = 0;
  if (!path || !path[0]) return fail(ENOENT);
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) return fail(injected);
  struct stat st {};
  if (::lstat(path, &st) != 0) return fail(errno);
  if (S_ISLNK(st.st_mode)) return 1;
  mode_t mode = st.st_mode & 07777;
  if (attributes & KEL_FILE_ATTRIBUTE_READONLY)
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return 1;
  if (::chmod(path, mode) != 0) return fail(errno);
  return 1;
}

void KEL_GetUserNameOfId(uint32_t uid, char* out, size_t outLength) {
  {
    std::lock_guard<std::mutex> lock(g_userMutex);
    auto it = g_userNames.find(uid);
    if (it != g_userNames.end()) {
      CopyText(it->second, out, outLength);
      return;
    }
  }
  // Looked up outside the lock: a slow name service must not hold up other
  // threads that only need cached names.
  std::string name = LookUpUser(uid);
  {
    std::lock_guard<std::mutex> lock(g_userMutex);
    g_userNames.emplace(uid, name);
  }
  CopyText(name, out, outLength);
}

void KEL_ClearUserNameCache() {
  std::lock_guard<std::mutex> lock(g_userMutex);
  g_userNames.clear();
}

int KEL_GetFileUser(const char* path, char* out, size_t outLength) {
  if (out && outLength) out[0] = '\0';
  if (!path || !path[0]) {
    KEL_SetLastErrorFromErrno(ENOENT);
    return 0;
  }
  if (int injected = KEL_FaultHit(KEL_FAULT_STAT)) {
    KEL_SetLastErrorFromErrno(injected);
    return 0;
  }
  struct stat st {};
  if (lstat(path, &st) != 0) {
    KEL_SetLastErrorFromErrno(errno);
    return 0;
  }
  KEL_GetUserNameOfId(static_cast<uint32_t>(st.st_uid), out, outLength);
  return 1;
}
