/*
 * Supplies wall-clock time, its conversion to and from local date and time, and separate monotonic
 * counters. Functions for the current date and time go through KEL_Now, which gives the test clock
 * while one is set and the system's time otherwise. Tick counts, the performance counter and
 * KEL_Sleep ignore the test clock. The test clock is a value and a flag, both atomic.
 */
#include "platform/time/KEL_Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {
std::atomic<bool> g_testClockSet{false};
std::atomic<int64_t> g_testClock{0};
}  // namespace

int64_t KEL_Now() {
  if (g_testClockSet.load(std::memory_order_acquire)) {
    return g_testClock.load(std::memory_order_relaxed);
  }
  return static_cast<int64_t>(::time(nullptr));
}

void KEL_SetTestClock(int64_t epochSeconds) {
  // The value is stored before the flag is released, so a thread that sees the flag set also sees
  // this value or a later one.
  g_testClock.store(epochSeconds, std::memory_order_relaxed);
  g_testClockSet.store(true, std::memory_order_release);
}

int64_t KEL_SetTestClockLocal(int year, int month, int day, int hour, int minute, int second) {
  tagKEL_DATE d{static_cast<int16_t>(year), static_cast<int16_t>(month),
                static_cast<int16_t>(day), 0};
  tagKEL_TIME t{static_cast<int16_t>(hour), static_cast<int16_t>(minute),
                static_cast<int16_t>(second)};
  int64_t epoch = KEL_LocalToEpoch(d, t);
  KEL_SetTestClock(epoch);
  return epoch;
}

// Moves only the stored value, not the flag: without a test clock set, KEL_Now does not change,
// and the next KEL_SetTestClock overwrites the sum.
void KEL_AdvanceTestClock(int64_t seconds) { g_testClock.fetch_add(seconds); }

void KEL_ClearTestClock() { g_testClockSet.store(false, std::memory_order_release); }

bool KEL_IsTestClockSet() { return g_testClockSet.load(std::memory_order_acquire); }

void KEL_EpochToLocal(int64_t epochSeconds, tagKEL_DATE* date, tagKEL_TIME* time) {
  time_t t = static_cast<time_t>(epochSeconds);
  struct tm tmv {};
  // Fails when the year does not fit struct tm; the result is then 1970-01-01 00:00:00.
  if (!localtime_r(&t, &tmv)) {
    tmv = {};
    tmv.tm_year = 70;
    tmv.tm_mday = 1;
  }
  if (date) {
    date->year = static_cast<int16_t>(tmv.tm_year + 1900);
    date->month = static_cast<int16_t>(tmv.tm_mon + 1);
    date->day = static_cast<int16_t>(tmv.tm_mday);
    date->dayOfWeek = static_cast<int16_t>(tmv.tm_wday);
  }
  if (time) {
    time->hour = static_cast<int16_t>(tmv.tm_hour);
    time->minute = static_cast<int16_t>(tmv.tm_min);
    time->second = static_cast<int16_t>(tmv.tm_sec);
  }
}

int64_t KEL_LocalToEpoch(const tagKEL_DATE& date, const tagKEL_TIME& time) {
  struct tm tmv {};
  tmv.tm_year = date.year - 1900;
  tmv.tm_mon = date.month - 1;
  tmv.tm_mday = date.day;
  tmv.tm_hour = time.hour;
  tmv.tm_min = time.minute;
  tmv.tm_sec = time.second;
  // -1 lets the C library work out whether daylight saving time applies; 0 would put summer times
  // off by the saving.
  tmv.tm_isdst = -1;
  // mktime carries over values out of range, so January 32 counts as February 1. It returns -1
  // when the time cannot be represented.
  return static_cast<int64_t>(mktime(&tmv));
}

void KEL_GetCurrentDate(tagKEL_DATE* date) { KEL_EpochToLocal(KEL_Now(), date, nullptr); }

void KEL_GetCurrentTime(tagKEL_TIME* time) { KEL_EpochToLocal(KEL_Now(), nullptr, time); }

void KEL_GetCurrentDateTime(tagKEL_DATE_TIME* dt) {
  tagKEL_DATE d{};
  tagKEL_TIME t{};
  // One clock reading serves both halves. Separate date and time calls around midnight could pair
  // the old day with the new time.
  KEL_EpochToLocal(KEL_Now(), &d, &t);
  *dt = {d.year, d.month, d.day, t.hour, t.minute, t.second};
}

uint64_t KEL_GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Wraps to 0 every 2^32 ms, about 49.7 days; unsigned subtraction still gives the right span for
// shorter intervals.
uint32_t KEL_GetTickCount() { return static_cast<uint32_t>(KEL_GetTickCount64()); }

uint64_t KEL_PerfCounter() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// The counter runs in nanoseconds, so a difference of 2500000 divided by this is 0.0025 seconds.
uint64_t KEL_PerfFrequency() { return 1000000000ull; }

void KEL_Sleep(uint32_t ms) {
  // Zero gives up the rest of the time slice instead of sleeping.
  if (ms == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}
