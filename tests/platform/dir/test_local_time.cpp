// File times become local dates without the C library's lock on every call:
// whatever the zone, its clock changes and the thread, the result is the
// C library's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir/KEL_FileInfo.h"

namespace test_local_time {

std::vector<int64_t> Epochs() {
  std::vector<int64_t> epochs;
  // Every 15 minutes and a few odd seconds through two years, so every
  // clock change of a zone falls between two probes of each day.
  for (int64_t t = 1703980800; t < 1703980800 + 2 * 366 * 86400LL; t += 900) {
    epochs.push_back(t);
    epochs.push_back(t + 7 * 60 + 13);
  }
  // The seconds around each UTC midnight and hour of a few days, negative
  // times, and times far off in both directions.
  for (int64_t day : {-1LL, 0LL, 1LL, 10957LL, 19810LL, 19811LL}) {
    for (int64_t s : {-3601LL, -1LL, 0LL, 1LL, 3599LL, 3600LL, 86399LL}) epochs.push_back(day * 86400 + s);
  }
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int64_t> anyTime(-(1LL << 34), 1LL << 34);
  for (int i = 0; i < 20000; ++i) epochs.push_back(anyTime(random));
  // End on the days it starts with, so the next zone starts where the last
  // one's days are still known.
  const std::vector<int64_t> first(epochs.begin(), epochs.begin() + 200);
  epochs.insert(epochs.end(), first.begin(), first.end());
  return epochs;
}

// The first epoch whose conversion differs from localtime_r, as text, or "".
std::string FirstDifference(const std::vector<int64_t>& epochs) {
  for (int64_t epoch : epochs) {
    tagKEL_DATE_TIME mine{};
    KEL_EpochToFileTime(epoch, &mine);
    tagKEL_DATE_TIME expected{};
    time_t t = static_cast<time_t>(epoch);
    tm local{};
    if (epoch != 0 && localtime_r(&t, &local)) {
      expected = {static_cast<int16_t>(local.tm_year + 1900), static_cast<int16_t>(local.tm_mon + 1),
                  static_cast<int16_t>(local.tm_mday),        static_cast<int16_t>(local.tm_hour),
                  static_cast<int16_t>(local.tm_min),         static_cast<int16_t>(local.tm_sec)};
    }
    if (mine.year != expected.year || mine.month != expected.month || mine.day != expected.day ||
        mine.hour != expected.hour || mine.minute != expected.minute || mine.second != expected.second) {
      char text[160];
      std::snprintf(text, sizeof text, "%lld: %d-%d-%d %d:%d:%d, expected %d-%d-%d %d:%d:%d",
                    static_cast<long long>(epoch), mine.year, mine.month, mine.day, mine.hour,
                    mine.minute, mine.second, expected.year, expected.month, expected.day,
                    expected.hour, expected.minute, expected.second);
      return text;
    }
  }
  return "";
}

TEST(LocalTime, EveryTimeMatchesTheCLibraryInEveryZoneOnEveryThread) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  const std::vector<int64_t> epochs = Epochs();
  // Rules written out so no zone database is needed: a European, a southern
  // and a half-hour change, zones off by a non-whole hour, and UTC. The same
  // thread goes through them in turn, so a table kept from the zone before
  // shows as a difference.
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC0", "NZST-12NZDT,M9.5.0,M4.1.0/3",
                           "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<-0330>3:30<-0230>,M3.2.0,M11.1.0",
                           "<+0545>-5:45", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(FirstDifference(epochs), "");
    std::vector<std::string> found(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i)
      threads.emplace_back([&, i] { found[i] = FirstDifference(epochs); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& difference : found) EXPECT_EQ(difference, "");
  }
  if (saved) ::setenv("TZ", savedZone.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Two zones of the same names and offsets whose clocks change on other
// days: the days the first one knew are not taken for the second.
TEST(LocalTime, AZoneOfTheSameNamesButOtherDaysIsToldApart) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  // Every hour from 2024-03-25 to 2024-04-10: the first zone is on summer
  // time from 31 March, the second from 7 April.
  std::vector<int64_t> epochs;
  for (int64_t t = 1711324800; t < 1711324800 + 16 * 86400LL; t += 3600) epochs.push_back(t);
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M4.1.0,M10.5.0/3",
                           "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    EXPECT_EQ(FirstDifference(epochs), "");
  }
  if (saved) ::setenv("TZ", savedZone.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace test_local_time
