// The dialogs' one form per kind of value: dates and sizes.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cstdint>
#include <string>

#include "gui/foundation/KEL_ValueText.h"

namespace {

TEST(ValueText, DatesInTheLocalesShortFormOrIso) {
  const QDate day(2026, 12, 14);
  EXPECT_EQ(KEL_DateText(day, QLocale::c()).toStdString(), "2026-12-14");
  EXPECT_EQ(KEL_DateText(day, QLocale(QLocale::English, QLocale::UnitedStates)).toStdString(), "12/14/26");
  EXPECT_EQ(KEL_DateText(day, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "14.12.26");
  EXPECT_EQ(KEL_DateText(QDate(), QLocale::c()).toStdString(), "");
}

TEST(ValueText, EveryStoredDateFormReadsAsOneForm) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"2026/12/14", "2026-12-14"},                    // report dates, year first
      {"14/12/2026", "2026-12-14"},                    // log records, day first
      {"2026-12-14 02:16:24", "2026-12-14 02:16:24"},  // file times keep their time
      {"14-Dec-2026", "2026-12-14"},
      {"14/Dec/2026 10:00:00", "2026-12-14 10:00:00"},
      {"Dec 14 2026 10:15:42", "2026-12-14 10:15:42"},  // the compiler's form
      {"Dec  4 2026", "2026-12-04"},                    // its padded day
      {"2026/13/40", "2026/13/40"},                     // no such day: as it is
      {"not a date", "not a date"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KEL_DateTextOf(QString::fromUtf8(c.stored), QLocale::c()).toStdString(), c.shown)
        << c.stored;
  }
  EXPECT_EQ(KEL_DateTextOf("14/12/2026 09:30:05", QLocale(QLocale::German, QLocale::Germany)).toStdString(),
            "14.12.26 09:30:05");
  // A time after the date follows the locale too: twelve hours with its
  // marker where the locale says so, never a bare 24-hour time beside it.
  const QString us =
      KEL_DateTextOf("2026-12-14 20:31:05", QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(us.startsWith("12/14/26 8:31:05") && us.endsWith("PM")) << us.toStdString();
}

// Times of day keep their seconds where a list gives them a column, in the
// locale's own form (twelve hours with its marker where the locale says so);
// a record's date and time read as the views' one moment form.
TEST(ValueText, TimesInTheLocalesFormWithSeconds) {
  const QTime evening(20, 31, 5);
  EXPECT_EQ(KEL_TimeText(evening, QLocale::c()).toStdString(), "20:31:05");
  const QString us = KEL_TimeText(evening, QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(us.startsWith("8:31:05") && us.endsWith("PM")) << us.toStdString();
  EXPECT_EQ(KEL_TimeText(evening, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "20:31:05");
  EXPECT_EQ(KEL_TimeText(tagKEL_TIME{9, 5, 0}, QLocale::c()).toStdString(), "09:05:00");

  const struct {
    const char* stored;
    const char* shown;
  } stored[] = {{"20:31:05", "20:31:05"}, {"9:05", "09:05:00"}, {"25:00:00", "25:00:00"}, {"", ""},
                {"not a time", "not a time"}};
  for (const auto& c : stored) {
    EXPECT_EQ(KEL_TimeTextOf(QString::fromUtf8(c.stored), QLocale::c()).toStdString(), c.shown) << c.stored;
  }
  EXPECT_TRUE(KEL_TimeTextOf("20:31:05", QLocale(QLocale::English, QLocale::UnitedStates)).endsWith("PM"));

  EXPECT_EQ(KEL_DateTimeText(tagKEL_DATE_TIME{2026, 12, 14, 20, 31, 5}, QLocale::c()).toStdString(),
            "2026-12-14 20:31");
  const QString moment =
      KEL_DateTimeText(tagKEL_DATE_TIME{2026, 12, 14, 20, 31, 5}, QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_TRUE(moment.startsWith("12/14/26 8:31") && moment.endsWith("PM")) << moment.toStdString();
  EXPECT_EQ(KEL_DateTimeText(tagKEL_DATE_TIME{2026, 13, 40, 0, 0, 0}, QLocale::c()).toStdString(), "");
  EXPECT_EQ(KEL_DateText(tagKEL_DATE{2026, 12, 14, 1}, QLocale::c()).toStdString(), "2026-12-14");
}

TEST(ValueText, SizesCarryAUnitAndAtMostThreeDigits) {
  const uint64_t kb = 1024, mb = kb * kb, gb = mb * kb;
  const struct {
    uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 Bytes"},
      {1, "1 Byte"},
      {5, "5 Bytes"},
      {999, "999 Bytes"},
      {1000, "0.98 KB"},
      {kb, "1.00 KB"},
      {mb - 1, "1.00 MB"},  // would round to "1024.00 KB"
      {1000 * mb, "0.98 GB"},
      {gb + gb * 95 / 100, "1.95 GB"},
      {UINT64_MAX, "16.00 EB"},
  };
  for (const auto& c : cases) EXPECT_EQ(KEL_SizeText(c.bytes).toStdString(), c.shown) << c.bytes;
}

}  // namespace

TEST(ValueText, NothingFoundNamesThePlacesOnceAndCountsThoseBeyondFive) {
  const struct {
    QStringList places;
    const char* text;
  } cases[] = {
      {{}, "Nothing found"},
      {{"", ""}, "Nothing found"},
      {{"/srv/data"}, "Nothing found in /srv/data"},
      {{"/a", "/b", "/a", ""}, "Nothing found in /a, /b"},
      {{"/1", "/2", "/3", "/4", "/5"}, "Nothing found in /1, /2, /3, /4, /5"},
      {{"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/6"},
       "Nothing found in /1, /2, /3, /4, /5 and 2 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KEL_NothingFoundText(c.places).toStdString(), c.text);
  }
}
