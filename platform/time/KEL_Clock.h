#pragma once
// Wall clock, test clock, tick count and performance counter.
//
// Every reading of the current date and time in the code base goes through
// KEL_Now() (or the date/time records built from it), so tests can fix "now"
// with KEL_SetTestClock and make date, age and schedule rules deterministic.
// The tick count and the performance counter are monotonic and never follow
// the test clock: they measure durations and time-outs.

#include <cstdint>

// Date and time records (signed 16-bit fields, local time).
struct tagKEL_DATE {
  int16_t year;       // e.g. 2026
  int16_t month;      // 1 to 12
  int16_t day;        // 1 to 31
  int16_t dayOfWeek;  // 0 Sunday to 6 Saturday
};
struct tagKEL_TIME {
  int16_t hour;    // 0 to 23
  int16_t minute;  // 0 to 59
  int16_t second;  // 0 to 60
};
struct tagKEL_DATE_TIME {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
};

// Seconds since the epoch (UTC): the test clock when one is set, else the
// system clock.
int64_t KEL_Now();

// Sets the test clock to `epochSeconds`; from then on KEL_Now returns it
// (plus whatever KEL_AdvanceTestClock adds) until KEL_ClearTestClock.
void KEL_SetTestClock(int64_t epochSeconds);
// Sets the test clock from a local date and time (interpreted in the process's
// TZ, with mktime's daylight-saving rules). Returns the epoch seconds set.
int64_t KEL_SetTestClockLocal(int year, int month, int day, int hour, int minute, int second);
void KEL_AdvanceTestClock(int64_t seconds);
void KEL_ClearTestClock();
bool KEL_IsTestClockSet();

// Local date and time of an epoch value, and of now.
void KEL_EpochToLocal(int64_t epochSeconds, tagKEL_DATE* date, tagKEL_TIME* time);
int64_t KEL_LocalToEpoch(const tagKEL_DATE& date, const tagKEL_TIME& time);
void KEL_GetCurrentDate(tagKEL_DATE* date);
void KEL_GetCurrentTime(tagKEL_TIME* time);
void KEL_GetCurrentDateTime(tagKEL_DATE_TIME* dateTime);

// Milliseconds of a monotonic clock, wrapping at 32 bits like the tick count
// callers compare with unsigned subtraction.
uint32_t KEL_GetTickCount();
// 64-bit monotonic milliseconds (never wraps in practice).
uint64_t KEL_GetTickCount64();
// High-resolution monotonic counter and its frequency (counts per second).
uint64_t KEL_PerfCounter();
uint64_t KEL_PerfFrequency();

// Sleeps for `ms` milliseconds (0 yields).
void KEL_Sleep(uint32_t ms);
