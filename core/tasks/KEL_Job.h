#pragma once
// One periodic job: runs a saved user command every N minutes or hours,
// every N days at a time of day, or every N weeks on a weekday at a time of
// day. The user configuration keeps the jobs in its KEL_JobList.
//
// Times are instants in seconds since 1970 (UTC). Minute and hour jobs add
// real elapsed seconds, so a change of the clocks neither shortens nor
// stretches them; day and week jobs keep the local time of day (see Reset).
// A stored start farther ahead than the job's own interval allows cannot be
// one of ours: values of older releases (30-day months in 32 bits, or
// seconds of the local calendar) read as expired, so the job re-arms itself.
//
// "Running" is run-time state: it is written for compatibility but never
// read back from a file, and SetContent never takes it from another job.
//
// No lock of its own: every access holds the user configuration's lists
// lock (KEL_QuorConfigUser::GetListsLock).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/time/KEL_Clock.h"

class KEL_ConfigObj;

inline constexpr size_t KEL_JOB_TEXT_MAX = 255;

// Job units.
enum : uint32_t {
  KEL_JOB_MINUTES = 0,
  KEL_JOB_HOURS = 1,
  KEL_JOB_DAYS = 2,
  KEL_JOB_WEEKS = 3,
};

class KEL_Job : public KEL_Object {
public:
  KEL_Job() { m_valid = 1; }
  ~KEL_Job() override = default;
  KEL_Job(const KEL_Job &) = default;
  KEL_Job &operator=(const KEL_Job &) = default;

  // Adds "JobId", "Enable", "Running", "JobType", "CommandName", "JobUnits",
  // "UnitsValue", "DayOfWeek", "Time" and "AbsStartTime" in this order. 1,
  // or 0 when memory runs out.
  int Serialize(KEL_ConfigObj *object) const;
  // Reads the same keys but "Running"; a missing key leaves its member. 1.
  int Deserialize(const KEL_ConfigObj *object);
  // A new job with this job's content and running state (the caller owns
  // it), or none after "Cannot create Job object".
  KEL_Job *Clone() const;
  // Makes this job's content equal to `other`'s; this job's running state
  // stays. 1, or 0 for none.
  int SetContent(const KEL_Job *other);

  // The instant of a local date and time (the first when it occurs twice,
  // the end of the gap when the clocks skip it), of a date alone (its
  // midnight), and the seconds of a time of day alone.
  static uint64_t CalcAbsTime(const tagKEL_DATE &date, const tagKEL_TIME &time);
  static uint64_t CalcAbsTime(const tagKEL_DATE &date);
  static uint64_t CalcAbsTime(const tagKEL_TIME &time);
  // Seconds until the next start. A start missed by at most 60 seconds is
  // due (0 left); so is the start of a daily or weekly job missed by up to
  // a year (the machine slept or the program was not running), which runs
  // once on waking. One missed by more, or farther ahead than the job's
  // interval allows (a value of an older unit), reports "Resetting expired
  // periodic job - %s" (level 4) and re-arms once; when that fails the job
  // is switched off and 0 returned.
  int CalcTimeLeft(uint64_t *left);
  // 1 when the job is due now; a start missed by more than 60 seconds is
  // reported "Running missed periodic job - %s" (level 4).
  int IsReady();
  // Arms the next start from now by the job's units (see the .cpp). 0 after
  // "Invalid time of day value - %s", "Invalid day of week value - %ld" or
  // "Invalid periodic job units type - %ld".
  int Reset();
  // "NA" (job off), "Running Now", or the time left; a job whose time
  // cannot be computed is switched off ("NA", 0).
  int BuildStatusString(char *buffer, size_t length);
  // "1 Day, 1 Hour", "2 Mins, 5 Secs" and the like.
  static int FormatAbsTime(uint64_t seconds, char *buffer, size_t length);
  static std::string FormatAbsTime(uint64_t seconds);

  uint32_t GetJobId() const { return m_jobId; }
  void SetJobId(uint32_t id) { m_jobId = id; }
  int GetEnable() const { return m_enable; }
  void SetEnable(int enable) { m_enable = enable; }
  int IsRunning() const { return m_running; }
  void SetRunning(int running) { m_running = running; }
  int GetStartNow() const { return m_startNow; }
  void SetStartNow(int startNow) { m_startNow = startNow; }
  uint32_t GetJobType() const { return m_jobType; }
  void SetJobType(uint32_t type) { m_jobType = type; }
  const char *GetCommandName() const { return m_commandName.c_str(); }
  void SetCommandName(const char *name) { SetText(&m_commandName, name); }
  uint32_t GetJobUnits() const { return m_jobUnits; }
  void SetJobUnits(uint32_t units) { m_jobUnits = units; }
  uint32_t GetUnitsValue() const { return m_unitsValue; }
  void SetUnitsValue(uint32_t value) { m_unitsValue = value; }
  uint32_t GetDayOfWeek() const { return m_dayOfWeek; }
  void SetDayOfWeek(uint32_t day) { m_dayOfWeek = day; }
  const char *GetTimeOfDay() const { return m_timeOfDay.c_str(); }
  void SetTimeOfDay(const char *time) { SetText(&m_timeOfDay, time); }
  uint64_t GetAbsStartTime() const { return m_absStartTime; }
  void SetAbsStartTime(uint64_t time) { m_absStartTime = time; }

private:
  static void SetText(std::string *member, const char *text);
  // The farthest a start of this job may lie ahead of now.
  uint64_t GetMaxTimeAhead() const;
  // CalcTimeLeft without re-arming: 0 when the start is not plausible.
  int CheckTimeLeft(uint64_t *left) const;

  int m_enable = 0;
  int m_running = 0;  // never read from a file or taken by SetContent
  int m_startNow = 0; // never stored
  uint32_t m_jobId = 0;
  uint32_t m_jobType = 0;
  std::string m_commandName;
  uint32_t m_jobUnits = KEL_JOB_MINUTES;
  uint32_t m_unitsValue = 10;
  uint32_t m_dayOfWeek = 0;
  std::string m_timeOfDay = "12:00";
  uint64_t m_absStartTime = 0;
};
