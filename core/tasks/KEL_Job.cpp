#include "core/tasks/KEL_Job.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

constexpr uint64_t kDay = 86400;
constexpr uint64_t kWeek = 7 * kDay;
constexpr uint64_t kGrace = 60;

// Days from 0000-03-01 of the proleptic Gregorian calendar.
int64_t CivilDays(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// Values outside these years were written in the old unit (or are damage):
// they read as expired.
const uint64_t kFloor = static_cast<uint64_t>(CivilDays(1900, 1, 1)) * kDay;
const uint64_t kCeiling = static_cast<uint64_t>(CivilDays(10000, 1, 1)) * kDay;

uint64_t Now(tagKEL_DATE *date, tagKEL_TIME *time) {
  tagKEL_DATE d{};
  tagKEL_TIME t{};
  KEL_GetCurrentDate(&d);
  KEL_GetCurrentTime(&t);
  if (date)
    *date = d;
  if (time)
    *time = t;
  return KEL_Job::CalcAbsTime(d, t);
}

// "hh:mm" into seconds of the day; 0 when a token is missing.
int ParseTimeOfDay(const char *text, uint64_t *seconds) {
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
  *seconds = static_cast<uint64_t>(h) * 3600 + static_cast<uint64_t>(m) * 60;
  return 1;
}

} // namespace

uint64_t KEL_Job::CalcAbsTime(const tagKEL_DATE &date,
                              const tagKEL_TIME &time) {
  return CalcAbsTime(date) + CalcAbsTime(time);
}

uint64_t KEL_Job::CalcAbsTime(const tagKEL_DATE &date) {
  return static_cast<uint64_t>(CivilDays(date.year, date.month, date.day)) *
         kDay;
}

uint64_t KEL_Job::CalcAbsTime(const tagKEL_TIME &time) {
  return static_cast<uint64_t>(time.hour) * 3600 +
         static_cast<uint64_t>(time.minute) * 60 +
         static_cast<uint64_t>(time.second);
}

int KEL_Job::CalcTimeLeft(uint64_t *left) {
  const uint64_t now = Now(nullptr, nullptr);
  const bool plausible = m_absStartTime >= kFloor && m_absStartTime < kCeiling;
  if (plausible && m_absStartTime >= now) {
    if (left)
      *left = m_absStartTime - now;
    return 1;
  }
  if (plausible && now - m_absStartTime <= kGrace) {
    if (left)
      *left = 0;
    return 1;
  }
  KEL_REPORT(KEL_LEVEL_WARNING, "Resetting expired periodic job - %s",
             m_commandName.c_str());
  if (!Reset()) {
    m_enable = 0;
    return 0;
  }
  // A fresh start lies ahead of now (or within the grace), so this ends.
  return CalcTimeLeft(left);
}

int KEL_Job::IsReady() {
  uint64_t left = 1;
  return CalcTimeLeft(&left) && left == 0 ? 1 : 0;
}

// Minutes and hours count from now. Days run at the time of day after
// UnitsValue days (today when UnitsValue is 1 and the time is still ahead).
// Weeks run on DayOfWeek of the week UnitsValue weeks after the current one
// (the week starting on Sunday), a week later when that is already past,
// and today when UnitsValue is 1, today is that day and the time is ahead.
// A UnitsValue of 0 counts as 1, so a job never re-arms itself at once.
int KEL_Job::Reset() {
  tagKEL_DATE date{};
  tagKEL_TIME time{};
  const uint64_t now = Now(&date, &time);
  const uint64_t units = m_unitsValue ? m_unitsValue : 1;
  const uint64_t today = CalcAbsTime(date);
  const uint64_t timeNow = CalcAbsTime(time);
  uint64_t at = 0;
  switch (m_jobUnits) {
  case KEL_JOB_MINUTES:
    m_absStartTime = now + units * 60;
    return 1;
  case KEL_JOB_HOURS:
    m_absStartTime = now + units * 3600;
    return 1;
  case KEL_JOB_DAYS: {
    if (!ParseTimeOfDay(m_timeOfDay.c_str(), &at))
      return 0;
    uint64_t start = today + units * kDay + at;
    if (units == 1 && timeNow < at)
      start -= kDay;
    m_absStartTime = start;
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
    // 1 Sunday ... 7 Saturday, from the calendar itself (0000-03-01 was a
    // Wednesday).
    const uint64_t weekday = (today / kDay + 3) % 7 + 1;
    uint64_t start = today - (weekday - 1) * kDay + units * kWeek +
                     (m_dayOfWeek - 1) * kDay + at;
    if (start < now) {
      start += kWeek;
    } else if (units == 1 && weekday == m_dayOfWeek && timeNow < at) {
      start -= kWeek;
    }
    m_absStartTime = start;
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
  object->GetField("Running", &m_running);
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
  return job.release();
}
