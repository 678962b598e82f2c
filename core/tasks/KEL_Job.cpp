#include "core/tasks/KEL_Job.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 7 * kDay;
constexpr int64_t kGrace = 60;
// How long ago a missed daily or weekly start may lie and still run once.
constexpr int64_t kMaxMissed = 366 * kDay;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The local wall-clock reading of an instant, counted like an instant of a
// clock without time zone: days since 1970 times 86,400 plus the time of day.
int64_t WallSeconds(int64_t epoch) {
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  KEL_EpochToLocal(epoch, &date, &time);
  return DaysFromCivil(date.year, date.month, date.day) * kDay + time.hour * 3600 +
         time.minute * 60 + time.second;
}

// The first instant whose local reading is `wall`: the earlier one when the
// reading occurs twice (clocks set back), and the first instant after the
// gap when it does not occur at all (clocks set forward).
int64_t FirstInstant(int64_t wall) {
  // The zone's offsets (reading minus instant) around that day; one of them
  // is in effect at the instant looked for.
  int64_t offsets[5];
  for (int i = 0; i < 5; ++i) {
    const int64_t probe = wall + (i - 2) * kDay;
    offsets[i] = WallSeconds(probe) - probe;
  }
  int64_t best = INT64_MAX;
  int64_t low = INT64_MAX;
  int64_t high = INT64_MIN;
  for (int64_t offset : offsets) {
    const int64_t candidate = wall - offset;
    if (WallSeconds(candidate) == wall && candidate < best) best = candidate;
    low = std::min(low, candidate);
    high = std::max(high, candidate);
  }
  if (best != INT64_MAX)
    return best;
  // In a gap: the readings between the two candidates only climb, so the
  // first instant that reads `wall` or later ends the gap.
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (WallSeconds(middle) >= wall) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return low;
}

// Now, and its local date and time.
int64_t Now(tagKEL_DATE *date, tagKEL_TIME *time) {
  const int64_t now = KEL_Now();
  KEL_EpochToLocal(now, date, time);
  return now;
}

// "hh:mm" into seconds of the day; 0 when a token is missing.
int ParseTimeOfDay(const char *text, int64_t *seconds) {
  size_t position = 0;
  std::string hour;
  std::string minute;
  if (!KEL_GetToken(text, &position, &hour, ':') ||
      !KEL_GetToken(text, &position, &minute, ':') || hour.empty() ||
      minute.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid time of day value - %s", text);
    return 0;
  }
  const long h = std::atol(hour.c_str());
  const long m = std::atol(minute.c_str());
  if (h < 0 || h > 23 || m < 0 || m > 59) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid time of day value - %s", text);
    return 0;
  }
  *seconds = static_cast<int64_t>(h) * 3600 + static_cast<int64_t>(m) * 60;
  return 1;
}

} // namespace

uint64_t KEL_Job::CalcAbsTime(const tagKEL_DATE &date,
                              const tagKEL_TIME &time) {
  const int64_t wall =
      DaysFromCivil(date.year, date.month, date.day) * kDay +
      static_cast<int64_t>(CalcAbsTime(time));
  return static_cast<uint64_t>(FirstInstant(wall));
}

uint64_t KEL_Job::CalcAbsTime(const tagKEL_DATE &date) {
  return CalcAbsTime(date, tagKEL_TIME{0, 0, 0});
}

uint64_t KEL_Job::CalcAbsTime(const tagKEL_TIME &time) {
  return static_cast<uint64_t>(time.hour) * 3600 +
         static_cast<uint64_t>(time.minute) * 60 +
         static_cast<uint64_t>(time.second);
}

uint64_t KEL_Job::GetMaxTimeAhead() const {
  const uint64_t units = m_unitsValue ? m_unitsValue : 1;
  // A start may lie one day (or week) beyond the interval when today's is
  // past, and an hour more around a change of the clocks.
  switch (m_jobUnits) {
  case KEL_JOB_MINUTES:
    return units * 60 + kGrace;
  case KEL_JOB_HOURS:
    return units * 3600 + kGrace;
  case KEL_JOB_DAYS:
    return (units + 1) * kDay + 2 * 3600;
  case KEL_JOB_WEEKS:
    return (units + 2) * kWeek + 2 * 3600;
  default:
    return 0;
  }
}

int KEL_Job::CheckTimeLeft(uint64_t *left) const {
  const int64_t now = KEL_Now();
  if (m_absStartTime > static_cast<uint64_t>(INT64_MAX))
    return 0;
  const int64_t start = static_cast<int64_t>(m_absStartTime);
  if (start >= now &&
      static_cast<uint64_t>(start - now) <= GetMaxTimeAhead()) {
    if (left)
      *left = static_cast<uint64_t>(start - now);
    return 1;
  }
  const bool catchesUp = m_jobUnits == KEL_JOB_DAYS || m_jobUnits == KEL_JOB_WEEKS;
  if (start < now && (now - start <= kGrace || (catchesUp && now - start <= kMaxMissed))) {
    if (left)
      *left = 0;
    return 1;
  }
  return 0;
}

int KEL_Job::CalcTimeLeft(uint64_t *left) {
  if (CheckTimeLeft(left))
    return 1;
  KEL_REPORT(KEL_LEVEL_WARNING, "Resetting expired periodic job - %s",
             m_commandName.c_str());
  // A fresh start lies ahead within the job's interval, so one re-arming
  // settles it; should it not, the job is switched off rather than re-armed
  // again and again.
  if (!Reset() || !CheckTimeLeft(left)) {
    m_enable = 0;
    return 0;
  }
  return 1;
}

int KEL_Job::IsReady() {
  uint64_t left = 1;
  if (!CalcTimeLeft(&left) || left != 0)
    return 0;
  const int64_t now = KEL_Now();
  if (m_absStartTime <= static_cast<uint64_t>(INT64_MAX) &&
      now - static_cast<int64_t>(m_absStartTime) > kGrace)
    KEL_REPORT(KEL_LEVEL_WARNING, "Running missed periodic job - %s",
               m_commandName.c_str());
  return 1;
}

// Minutes and hours count real seconds from now. Days run at the local time
// of day after UnitsValue days (today when UnitsValue is 1 and today's start
// is still ahead). Weeks run on DayOfWeek of the week UnitsValue weeks after
// the current one (the week starting on Sunday), a week later when that is
// already past, and today when UnitsValue is 1, today is that day and
// today's start is still ahead. A local time that a change of the clocks
// skips runs at the end of the gap; one that occurs twice runs at the first,
// and only once, since the second then counts as past. A UnitsValue of 0
// counts as 1, so a job never re-arms itself at once.
int KEL_Job::Reset() {
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  const int64_t now = Now(&date, &time);
  const int64_t units = m_unitsValue ? m_unitsValue : 1;
  const int64_t today = DaysFromCivil(date.year, date.month, date.day);
  int64_t at = 0;
  auto startOn = [&at](int64_t day) { return FirstInstant(day * kDay + at); };
  switch (m_jobUnits) {
  case KEL_JOB_MINUTES:
    m_absStartTime = static_cast<uint64_t>(now + units * 60);
    return 1;
  case KEL_JOB_HOURS:
    m_absStartTime = static_cast<uint64_t>(now + units * 3600);
    return 1;
  case KEL_JOB_DAYS: {
    if (!ParseTimeOfDay(m_timeOfDay.c_str(), &at))
      return 0;
    int64_t start = startOn(today + units);
    if (units == 1 && startOn(today) > now)
      start = startOn(today);
    m_absStartTime = static_cast<uint64_t>(start);
    return 1;
  }
  case KEL_JOB_WEEKS: {
    if (m_dayOfWeek < 1 || m_dayOfWeek > 7) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid day of week value - %ld",
                 static_cast<long>(m_dayOfWeek));
      return 0;
    }
    if (!ParseTimeOfDay(m_timeOfDay.c_str(), &at))
      return 0;
    // 1 Sunday ... 7 Saturday (1970-01-01 was a Thursday).
    const int64_t weekday = (today + 4) % 7 + 1;
    const int64_t day =
        today - (weekday - 1) + units * 7 + (m_dayOfWeek - 1);
    int64_t start = startOn(day);
    if (start < now) {
      start = startOn(day + 7);
    } else if (units == 1 && weekday == m_dayOfWeek && startOn(today) > now) {
      start = startOn(today);
    }
    m_absStartTime = static_cast<uint64_t>(start);
    return 1;
  }
  default:
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid periodic job units type - %ld",
               static_cast<long>(m_jobUnits));
    return 0;
  }
}

int KEL_Job::BuildStatusString(char *buffer, size_t length) {
  if (!buffer || !length)
    return 0;
  if (!m_enable) {
    KEL_StrnCpy(buffer, "NA", length);
    return 1;
  }
  if (m_running) {
    KEL_StrnCpy(buffer, "Running Now", length);
    return 1;
  }
  uint64_t left = 0;
  if (!CalcTimeLeft(&left)) {
    m_enable = 0;
    KEL_StrnCpy(buffer, "NA", length);
    return 0;
  }
  return FormatAbsTime(left, buffer, length);
}

std::string KEL_Job::FormatAbsTime(uint64_t t) {
  std::string text;
  auto part = [&text](uint64_t count, const char *word) {
    if (!text.empty())
      text += ", ";
    text += std::to_string(count) + " " + word + (count == 1 ? "" : "s");
  };
  bool days = false;
  bool hours = false;
  if (t > kDay) {
    const uint64_t n = t / kDay;
    t -= n * kDay;
    part(n, "Day");
    days = true;
  }
  if (t > 3600) {
    const uint64_t n = t / 3600;
    t -= n * 3600;
    part(n, "Hour");
    hours = true;
  } else if (days) {
    part(0, "Hour");
    hours = true;
  }
  if (days)
    return text;
  if (t > 60 || hours) {
    uint64_t n = 0;
    if (t > 60) {
      n = t / 60;
      t -= n * 60;
    }
    part(n, "Min");
    if (hours)
      return text;
  }
  part(t, "Sec");
  return text;
}

int KEL_Job::FormatAbsTime(uint64_t seconds, char *buffer, size_t length) {
  if (!buffer || !length)
    return 0;
  KEL_StrnCpy(buffer, FormatAbsTime(seconds).c_str(), length);
  return 1;
}

void KEL_Job::SetText(std::string *member, const char *text) {
  member->assign(text ? text : "");
  if (member->size() > KEL_JOB_TEXT_MAX) {
    size_t cut = KEL_JOB_TEXT_MAX;
    while (cut > 0 &&
           (static_cast<unsigned char>((*member)[cut]) & 0xC0) == 0x80)
      --cut;
    member->resize(cut);
  }
}

int KEL_Job::Serialize(KEL_ConfigObj *object) const {
  if (!object)
    return 0;
  int ok = object->AddField("JobId", m_jobId) &&
           object->AddField("Enable", int32_t{m_enable}) &&
           object->AddField("Running", int32_t{m_running}) &&
           object->AddField("JobType", m_jobType) &&
           object->AddField("CommandName", m_commandName) &&
           object->AddField("JobUnits", m_jobUnits) &&
           object->AddField("UnitsValue", m_unitsValue) &&
           object->AddField("DayOfWeek", m_dayOfWeek) &&
           object->AddField("Time", m_timeOfDay) &&
           object->AddField("AbsStartTime", m_absStartTime);
  return ok ? 1 : 0;
}

int KEL_Job::Deserialize(const KEL_ConfigObj *object) {
  if (!object)
    return 0;
  std::string text;
  object->GetField("JobId", &m_jobId);
  object->GetField("Enable", &m_enable);
  // "Running" is run-time state of this process: never taken from a file or
  // another job.
  object->GetField("JobType", &m_jobType);
  if (object->GetField("CommandName", &text))
    SetText(&m_commandName, text.c_str());
  object->GetField("JobUnits", &m_jobUnits);
  object->GetField("UnitsValue", &m_unitsValue);
  object->GetField("DayOfWeek", &m_dayOfWeek);
  if (object->GetField("Time", &text))
    SetText(&m_timeOfDay, text.c_str());
  object->GetField("AbsStartTime", &m_absStartTime);
  return 1;
}

int KEL_Job::SetContent(const KEL_Job *other) {
  if (!other)
    return 0;
  KEL_ConfigObj object("Job");
  if (!other->Serialize(&object))
    return 0;
  return Deserialize(&object);
}

KEL_Job *KEL_Job::Clone() const {
  std::unique_ptr<KEL_Job> job(new (std::nothrow) KEL_Job());
  if (!job || !job->SetContent(this)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Job object");
    return nullptr;
  }
  job->m_running = m_running;  // a copy shows the state; it never gives it back
  return job.release();
}
