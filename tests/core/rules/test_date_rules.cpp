/*
 * Checks search rules on file dates and file ages by stamping real files with chosen times and
 * evaluating rule text against them. The fixture tests share one flow: pin the clock, write a file
 * with known access and modification times, then compare the evaluation with the expected 1 or 0.
 * The clock override is set through free functions and not held in the fixture, so it has to be in
 * place before an age rule is evaluated and cleared afterwards. The remaining tests need neither
 * clock nor files and follow rules through parsing, description, flags, XML export and
 * configuration loading. Failures are recognised by a zero or null return together with the report
 * text that a capture object picked up.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using ruletest::EvalOnFile;

struct Day {
  int year, month, day;
};

// Builds the epoch time for the given local date at `hour` o'clock, which is noon only by default.
// Noon lies far from both midnights, so a daylight saving shift of an hour cannot move the file to
// a neighbouring date.
int64_t LocalNoon(const Day& d, int hour = 12) {
  tagKEL_DATE date{static_cast<int16_t>(d.year), static_cast<int16_t>(d.month),
                   static_cast<int16_t>(d.day), 0};
  tagKEL_TIME time{static_cast<int16_t>(hour), 0, 0};
  return KEL_LocalToEpoch(date, time);
}

// A file modified on `modified` and accessed on `accessed` (local times).
std::string DatedFile(const qrxtest::TempDir& dir, const std::string& name, const Day& modified,
                      const Day& accessed, int hour = 12) {
  const std::string path = dir.WriteFile(name, "x");
  // utimensat takes the access time first and the modification time second, the reverse of this
  // helper's parameter order. Swapping the two entries would make the mdate and mtime rows test
  // the wrong timestamp.
  struct timespec times[2] = {{LocalNoon(accessed, hour), 0}, {LocalNoon(modified, hour), 0}};
  // A failed stamp is recorded without stopping, because a function that returns a value cannot
  // use the ASSERT forms.
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// Gives each test its own folder and undoes the clock override. TearDown also runs after a failed
// ASSERT has left the test body early, so a pinned date cannot leak into the next test.
class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { KEL_ClearTestClock(); }
  void SetToday(const Day& d, int hour = 12) { KEL_SetTestClockLocal(d.year, d.month, d.day, hour, 0, 0); }
  qrxtest::TempDir dir;
};

TEST_F(ClockTest, DateRulesCompareCalendarDates) {
  SetToday({2024, 6, 1});
  // In many rows the other timestamp would give the opposite answer, so a rule that read the wrong
  // one would fail. In the first row the modification date 2020-12-31 is before 2021-01-01 and
  // matches, while the access date 2022-01-01 would not. The rows also fix the boundaries: LT and
  // GT exclude the reference day, LE and GE include it, and IN includes both of its end dates. A
  // rule without an op compares for equality.
  struct {
    const char* rule;
    Day modified;
    Day accessed;
    int match;
  } cases[] = {
      {"<mdate op='LT'>2021-01-01</mdate>", {2020, 12, 31}, {2022, 1, 1}, 1},
      {"<mdate op='LT'>2021-01-01</mdate>", {2021, 1, 1}, {2020, 1, 1}, 0},
      {"<mdate op='LE'>2021-01-01</mdate>", {2021, 1, 1}, {2020, 1, 1}, 1},
      {"<mdate op='GT'>2021/03/15</mdate>", {2021, 3, 16}, {2020, 1, 1}, 1},
      {"<mdate op='GT'>2021-03-15</mdate>", {2021, 3, 15}, {2020, 1, 1}, 0},
      {"<mdate op='GE'>2021-03-15</mdate>", {2021, 3, 15}, {2020, 1, 1}, 1},
      {"<mdate>2021-03-15</mdate>", {2021, 3, 15}, {2020, 1, 1}, 1},
      {"<mdate op='EQ'>2021-03-15</mdate>", {2021, 3, 14}, {2021, 3, 15}, 0},
      {"<mdate op='NE'>2021-03-15</mdate>", {2021, 3, 14}, {2021, 3, 15}, 1},
      {"<adate op='IN'>2020-01-01...2020-12-31</adate>", {2021, 1, 1}, {2020, 12, 31}, 1},
      {"<adate op='IN'>2020-01-01...2020-12-31</adate>", {2020, 6, 1}, {2021, 1, 1}, 0},
      {"<adate op='IN'>2020-01-01...2020-12-31</adate>", {2020, 6, 1}, {2020, 1, 1}, 1},
      {"<adate op='NI'>2020-01-01...2020-12-31</adate>", {2020, 6, 1}, {2019, 12, 31}, 1},
      {"<adate op='NI'>2020-01-01...2020-12-31</adate>", {2019, 6, 1}, {2020, 12, 31}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives every row a file of its own, and as it is already incremented when the
    // message below is built, the number printed there counts rows from one.
    const std::string path = DatedFile(dir, "f" + std::to_string(n++), c.modified, c.accessed);
    EXPECT_EQ(EvalOnFile(c.rule, path), c.match) << c.rule << " #" << n;
  }
  // The time of day plays no part.
  const std::string late = DatedFile(dir, "late", {2021, 3, 15}, {2021, 3, 15}, 23);
  EXPECT_EQ(EvalOnFile("<mdate>2021-03-15</mdate>", late), 1);
}

TEST_F(ClockTest, AgeRulesCountRealCalendarDays) {
  // Age is today's date minus the file's date in whole days. From 2024-02-28 to 2024-03-01 it is
  // 2, because 29 February counts. Units have fixed lengths: a week is 7 days, a month 30 and a
  // year 365, so Months(2) equals 60 days and Years(2) 730. Weeks are not rounded: ages 13 and 15
  // both fail to equal Weeks(2), and Weeks(1...4) covers ages 7 to 28 inclusive. The periods WEEK,
  // MONTH and YEAR have only an upper bound, so age -1 fits them, whereas TODAY requires exactly
  // 0.
  struct {
    Day today;
    Day file;
    const char* rule;
    int match;
  } cases[] = {
      // month ends and leap days count real days
      {{2024, 2, 1}, {2024, 1, 31}, "<mtime>TODAY</mtime>", 0},
      {{2024, 2, 1}, {2024, 1, 31}, "<mtime op='EQ'>Days(1)</mtime>", 1},
      {{2024, 3, 1}, {2024, 2, 28}, "<mtime op='EQ'>Days(2)</mtime>", 1},
      {{2023, 3, 1}, {2023, 2, 28}, "<mtime op='EQ'>Days(1)</mtime>", 1},
      {{2025, 3, 1}, {2024, 3, 1}, "<mtime>YEAR</mtime>", 1},  // 365 days
      {{2025, 3, 2}, {2024, 3, 1}, "<mtime>YEAR</mtime>", 0},
      {{2024, 3, 1}, {2024, 3, 1}, "<mtime>TODAY</mtime>", 1},
      // weeks: whole multiples are exact, the rest are fractions
      {{2024, 3, 15}, {2024, 3, 1}, "<mtime op='EQ'>Weeks(2)</mtime>", 1},
      {{2024, 3, 14}, {2024, 3, 1}, "<mtime op='EQ'>Weeks(2)</mtime>", 0},
      {{2024, 3, 16}, {2024, 3, 1}, "<mtime op='EQ'>Weeks(2)</mtime>", 0},
      {{2024, 3, 14}, {2024, 3, 1}, "<mtime op='LT'>Weeks(2)</mtime>", 1},
      {{2024, 3, 15}, {2024, 3, 1}, "<mtime op='LT'>Weeks(2)</mtime>", 0},
      {{2024, 3, 8}, {2024, 3, 1}, "<mtime op='IN'>Weeks(1...4)</mtime>", 1},
      {{2024, 3, 29}, {2024, 3, 1}, "<mtime op='IN'>Weeks(1...4)</mtime>", 1},
      {{2024, 3, 7}, {2024, 3, 1}, "<mtime op='IN'>Weeks(1...4)</mtime>", 0},
      {{2024, 3, 30}, {2024, 3, 1}, "<mtime op='IN'>Weeks(1...4)</mtime>", 0},
      {{2024, 3, 7}, {2024, 3, 1}, "<mtime op='NI'>Weeks(1...4)</mtime>", 1},
      {{2024, 3, 8}, {2024, 3, 1}, "<mtime op='NI'>Weeks(1...4)</mtime>", 0},
      {{2024, 4, 30}, {2024, 3, 1}, "<mtime op='EQ'>Months(2)</mtime>", 1},  // 60 days
      {{2026, 3, 1}, {2024, 3, 1}, "<mtime op='GE'>Years(2)</mtime>", 1},  // 730 days
      {{2026, 2, 28}, {2024, 3, 1}, "<mtime op='GE'>Years(2)</mtime>", 0},
      {{2024, 3, 11}, {2024, 3, 1}, "<mtime op='LE'>Days(10)</mtime>", 1},
      {{2024, 3, 11}, {2024, 3, 1}, "<mtime op='GT'>Days(10)</mtime>", 0},
      {{2024, 3, 11}, {2024, 3, 1}, "<mtime op='NE'>Days(10)</mtime>", 0},
      // the periods
      {{2024, 3, 8}, {2024, 3, 1}, "<mtime>WEEK</mtime>", 1},
      {{2024, 3, 9}, {2024, 3, 1}, "<mtime>WEEK</mtime>", 0},
      {{2024, 3, 31}, {2024, 3, 1}, "<mtime>MONTH</mtime>", 1},
      {{2024, 4, 1}, {2024, 3, 1}, "<mtime>MONTH</mtime>", 0},
      // a file dated tomorrow has age -1
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime>WEEK</mtime>", 1},
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime>MONTH</mtime>", 1},
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime>YEAR</mtime>", 1},
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime op='LT'>Days(5)</mtime>", 1},
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime>TODAY</mtime>", 0},
      {{2024, 3, 1}, {2024, 3, 2}, "<mtime op='GT'>Days(5)</mtime>", 0},
      // the access date is its own
      {{2024, 3, 1}, {2020, 1, 1}, "<atime>TODAY</atime>", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The clock has to move before the rule is evaluated, since each row brings its own today.
    // Stamping the access time with that same day means an mtime rule that read it by mistake
    // would see age 0.
    SetToday(c.today);
    // the access date of every file is "today", its modification date the row's
    const std::string path = DatedFile(dir, "f" + std::to_string(n++), c.file, c.today);
    EXPECT_EQ(EvalOnFile(c.rule, path), c.match)
        << c.rule << " on " << c.file.year << "-" << c.file.month << "-" << c.file.day
        << " today " << c.today.year << "-" << c.today.month << "-" << c.today.day;
  }
}

TEST_F(ClockTest, FutureOperatorTodayPerEvaluationAndCreatedDates) {
  SetToday({2024, 3, 1});
  const std::string tomorrow = DatedFile(dir, "tomorrow", {2024, 3, 2}, {2024, 3, 2});
  const std::string today = DatedFile(dir, "today", {2024, 3, 1}, {2024, 3, 1});
  KEL_SearchRuleTime future;  // only a stored configuration carries operator 18
  future.SetRuleType(KEL_RULE_TYPE_MTIME);
  future.SetOperator(KEL_RULE_OP_FUTURE);
  KEL_FileTask task;
  // The starting value is the opposite of the first expected verdict, so a rule that left the
  // result untouched would be noticed. The second file then has to turn MATCH back into NO_MATCH.
  // The return value only says whether the evaluation worked.
  tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
  ASSERT_TRUE(ruletest::FillTask(&task, tomorrow));
  EXPECT_EQ(future.DoProcess(&task, nullptr, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_MATCH);
  ASSERT_TRUE(ruletest::FillTask(&task, today));
  EXPECT_EQ(future.DoProcess(&task, nullptr, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);

  // A run that passes midnight sees the new date.
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml("<mtime>TODAY</mtime>", &factory);
  // The task still describes the file modified on 1 March. One second before midnight its age is
  // 0. Advancing by two seconds gives 00:00:01 on 2 March and age 1, so the same parsed list must
  // stop matching. A rule that remembered the date from parsing or from its first evaluation would
  // fail here.
  KEL_SetTestClockLocal(2024, 3, 1, 23, 59, 59);
  EXPECT_EQ(list->Evaluate(&task, nullptr), 1);
  KEL_AdvanceTestClock(2);
  EXPECT_EQ(list->Evaluate(&task, nullptr), 0);

  // A fresh file was created today (birth time, or its modification time).
  KEL_ClearTestClock();
  // The real clock has to be back by now, because the creation date comes from the file system and
  // DatedFile has no means to set it.
  const std::string fresh = dir.WriteFile("fresh", "x");
  EXPECT_EQ(EvalOnFile("<ctime>TODAY</ctime>", fresh), 1);
  tagKEL_DATE now{};
  KEL_GetCurrentDate(&now);
  char day[48];
  // Month and day are padded to two digits because the XML form refuses a date such as 2021-3-15.
  std::snprintf(day, sizeof day, "%.4d-%.2d-%.2d", now.year, now.month, now.day);
  EXPECT_EQ(EvalOnFile(std::string("<cdate>") + day + "</cdate>", fresh), 1);

  // Unsupported operators and units are evaluation errors.
  qrxtest::ReportCapture capture;
  // An evaluation error returns 0, unlike a plain non-match, which returns 1 and puts its verdict
  // in the result.
  future.SetOperator(KEL_RULE_OP_BW);
  EXPECT_EQ(future.DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("Unsupported time operator - 8"));
  // The operator goes back to a supported one so that the invalid units are what the rule trips
  // over.
  future.SetOperator(KEL_RULE_OP_EQ);
  future.SetUnits(4);
  EXPECT_EQ(future.DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleTime::DoProcess: invalid time units - 4"));
  // This rule is constructed directly and never given a type, so it reports type 0 instead of
  // picking a timestamp.
  KEL_SearchRuleDate date;
  EXPECT_EQ(date.DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("Unsupported date rule type - 0"));
}

TEST(DateRuleForms, DescriptionsFlagsAndImports) {
  KEL_SearchRuleFactory factory;
  // The flags follow the timestamp a rule reads, not its tag: 0x10 for modification, 8 for
  // creation and 4 for access, whether the rule is a date or an age rule. In the texts a count of
  // 1 takes the singular unit while 0 takes the plural, and period descriptions end in a space
  // that belongs to the expected string.
  struct {
    const char* xml;
    const char* description;
    uint32_t flags;
  } described[] = {
      {"<mdate op='IN'>2020-01-01...2020-12-31</mdate>",
       "Files Modified In Range 01-Jan-2020 To 31-Dec-2020", 0x10},
      {"<adate op='LT'>2021-01-01</adate>", "Files Last Accessed Before 01-Jan-2021", 4},
      {"<cdate op='NE'>2021-03-15</cdate>", "Files Created Not On 15-Mar-2021", 8},
      {"<atime op='EQ'>Days(1)</atime>", "Files Accessed Equals 1 Day Ago", 4},
      {"<atime op='NE'>Days(2)</atime>", "Files Accessed Not Equal 2 Days Ago", 4},
      {"<mtime op='LT'>Days(30)</mtime>", "Files Modified Less Than 30 Days", 0x10},
      {"<mtime op='LT'>weeks(1)</mtime>", "Files Modified Less Than 1 Week", 0x10},
      {"<mtime op='GE'>Weeks(0)</mtime>", "Files Modified More or Equal 0 Weeks", 0x10},
      {"<ctime op='IN'>Weeks(1...4)</ctime>", "Files Created In Range 1 To 4 Weeks", 8},
      {"<mtime>TODAY</mtime>", "Files Modified Today ", 0x10},
      {"<ctime>YEAR</ctime>", "Files Created During This Year ", 8},
  };
  for (const auto& d : described) {
    auto list = ruletest::ListFromXml(d.xml, &factory);
    ASSERT_NE(list, nullptr) << d.xml;
    std::string text;
    EXPECT_EQ(list->GetRuleList()[0]->BuildDescription(&text), 1) << d.xml;
    EXPECT_EQ(text, d.description);
    uint32_t flags = 0;
    list->GetFileInfoFlags(&flags);
    EXPECT_EQ(flags, d.flags) << d.xml;
  }

  // XML dates need two-digit months and days and a nonzero year. A dotted date fails with only
  // "2021" in its report, as the text is cut at the first dot, although dashes and slashes are
  // accepted. IN needs two values, and an age such as Days(3) needs an explicit operator.
  struct {
    const char* xml;
    const char* report;
  } refused[] = {
      {"<mdate op='IN'>2021-03-15</mdate>", "Rule MDATE: syntax error in the rule value."},
      {"<mdate>2021-3-15</mdate>", "Invalid reference date string - 2021-3-15"},
      {"<mdate>2021.03.15</mdate>", "Invalid reference date string - 2021"},
      {"<mdate>0000-03-15</mdate>", "Invalid reference date string - 0000-03-15"},
      {"<mdate>2021-03-15-and-more</mdate>",
       "Rule MDATE: reference date is too long - 2021-03-15-and-more"},
      {"<mdate/>", "Rule MDATE: rule value is missing."},
      {"<mdate op='BW'>2021-03-15</mdate>", "BW"},
      {"<ctime op='GT'>Fortnights(2)</ctime>", "Invalid time units - FORTNIGHTS"},
      {"<ctime op='IN'>Weeks(1)</ctime>", "Rule CTIME: syntax error in the rule value."},
      {"<ctime op='GT'>Days</ctime>", "Rule CTIME: syntax error in the rule value."},
      {"<ctime>Days(3)</ctime>", "Days(3)"},
      {"<ctime/>", "Rule CTIME: rule value is missing."},
  };
  for (const auto& r : refused) {
    // A new capture for each row keeps a report from an earlier row from satisfying this one. The
    // substring check is needed because some expected texts, such as "BW", are mere fragments.
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ruletest::ListFromXml(r.xml, &factory), nullptr) << r.xml;
    EXPECT_TRUE(capture.HasSubstring(r.report)) << r.xml;
  }

  // A period keeps the numbers it had.
  KEL_SearchRuleList list;
  KEL_SearchRule* rule = nullptr;
  // The list holds the rule and AddRule only lends a pointer to it, so `rule` must not be used
  // after the list is gone.
  ASSERT_EQ(list.AddRule(&factory, "CTIME", &rule), 1);
  auto* age = static_cast<KEL_SearchRuleTime*>(rule);
  age->SetTime1(5);
  age->SetTime2(9);
  // Years are set so that the reset to days is visible. Loading YEAR replaces the operator and the
  // units but leaves 5 and 9 alone.
  age->SetUnits(KEL_RULE_TIME_YEARS);
  KEL_XmlElement element("CTIME");
  element.SetValue("YEAR");
  ASSERT_EQ(age->Deserialize(&element), 1);
  EXPECT_EQ(age->GetOperator(), KEL_RULE_OP_YEAR);
  EXPECT_EQ(age->GetUnits(), KEL_RULE_TIME_DAYS);
  EXPECT_EQ(age->GetTime1(), 5u);
  EXPECT_EQ(age->GetTime2(), 9u);

  // Stored dates parse at any separator, and a bad one fails the load,
  // keeping what was parsed before it.
  KEL_SearchRuleDate date;
  date.SetRuleType(KEL_RULE_TYPE_MDATE);
  KEL_ConfigObj stored("R");
  stored.SetField("Time1", "2021.03.15");
  ASSERT_EQ(date.Deserialize(&stored), 1);
  // The key packs the date as year * 10000 + month * 100 + day: 20210000 + 300 + 15 = 20210315.
  // Comparing two keys as integers therefore orders the dates.
  EXPECT_EQ(date.GetKey1(), 20210315u);
  qrxtest::ReportCapture capture;
  stored.SetField("Op", uint32_t{KEL_RULE_OP_IN});
  stored.SetField("Time1", "2020-01-01");
  // The trailing space is the fault under test. IN reads both dates, so Time1 has already replaced
  // the key 20210315 with 20200101 when Time2 fails, and the failed load does not roll it back.
  stored.SetField("Time2", "2020-12-31 ");
  EXPECT_EQ(date.Deserialize(&stored), 0);
  EXPECT_TRUE(capture.Has("Invalid reference date string - 2020-12-31 "));
  EXPECT_EQ(date.GetKey1(), 20200101u);
  KEL_SearchRuleDate empty;
  EXPECT_EQ(empty.Init(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(capture.Has("Invalid reference date string"));
}

TEST(DateRuleForms, EveryRuleRoundTripsApartFromTheFutureOperator) {
  KEL_SearchRuleFactory factory;
  const char* rules[] = {
      "<mdate>2021-03-15</mdate>",
      "<adate op='LT'>2021-01-01</adate>",
      "<cdate op='NI'>2020-01-01...2020-12-31</cdate>",
      "<mtime op='GT'>Days(30)</mtime>",
      "<atime op='IN'>Weeks(1...4)</atime>",
      "<ctime op='NE'>Months(3)</ctime>",
      "<mtime op='LE'>Years(2)</mtime>",
      "<mtime>WEEK</mtime>",
      "<atime>TODAY</atime>",
  };
  for (const char* r : rules) {
    auto list = ruletest::ListFromXml(r, &factory);
    ASSERT_NE(list, nullptr) << r;
    ruletest::ExpectRoundTrips(*list, r);
  }
  auto list = ruletest::ListFromXml(
      "<mdate>2021-03-15</mdate><mtime>MONTH</mtime><atime op='IN'>days(1...4)</atime>",
      &factory);
  KEL_XmlExporter exporter;
  ASSERT_EQ(list->ExportXml(0, &exporter), 1);
  // The rules start at line index 4, in list order. Equality is written out even though the input
  // had no op, a period carries no op at all, and the unit name comes out as "Days" although it
  // was given in lower case.
  EXPECT_EQ(exporter.GetLine(4), "\t<mdate op='EQ'>2021-03-15</mdate>\r\n");
  EXPECT_EQ(exporter.GetLine(5), "\t<mtime>MONTH</mtime>\r\n");
  EXPECT_EQ(exporter.GetLine(6), "\t<atime op='IN'>Days(1...4)</atime>\r\n");

  // Operator 18 survives the configuration form but has no XML form.
  KEL_SearchRuleList future;
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(future.AddRule(&factory, "MTIME", &rule), 1);
  static_cast<KEL_SearchRuleTime*>(rule)->SetOperator(KEL_RULE_OP_FUTURE);
  KEL_SearchRuleList fromConfig;
  // The configuration form brings the operator back unchanged, whereas sending the same list
  // through XML text below has to end in a failed import.
  ASSERT_EQ(ruletest::ReloadFromConfig(future, &fromConfig, &factory), 1);
  EXPECT_EQ(static_cast<KEL_SearchRuleTime*>(fromConfig.GetRuleList()[0].get())->GetOperator(),
            KEL_RULE_OP_FUTURE);
  qrxtest::ReportCapture capture;
  KEL_SearchRuleList fromXml;
  EXPECT_EQ(ruletest::ImportText(ruletest::ExportText(future), &fromXml, &factory), 0);
}

}  // namespace
