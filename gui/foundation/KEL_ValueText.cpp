/*
 * Turns dates, times, byte counts and searched places into display text. Platform structs are
 * converted to Qt values first and then take the same path as those, so one overload per kind
 * decides the format. Stored texts are parsed and formatted anew, and come back untouched when no
 * known form fits. No call leaves state behind for the next.
 */
#include "gui/foundation/KEL_ValueText.h"

#include <QStringList>

#include <cstdio>

QString KEL_DateText(const QDate& date, const QLocale& locale) {
  if (!date.isValid()) return {};
  if (locale.language() == QLocale::C) return date.toString(Qt::ISODate);
  return locale.toString(date, QLocale::ShortFormat);
}

QString KEL_DateTimeText(const QDateTime& moment, const QLocale& locale) {
  if (!moment.isValid()) return {};
  if (locale.language() == QLocale::C) return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return KEL_DateText(moment.date(), locale) + QLatin1Char(' ') +
         locale.toString(moment.time(), QLocale::ShortFormat);
}

QString KEL_DateTimeText(const tagKEL_DATE_TIME& t, const QLocale& locale) {
  // Checked before the QDateTime is built, so a zeroed record (month 0, day 0) ends as an empty
  // text.
  const QDate date(t.year, t.month, t.day);
  if (!date.isValid()) return {};
  return KEL_DateTimeText(QDateTime(date, QTime(t.hour, t.minute, t.second)), locale);
}

QString KEL_DateText(const tagKEL_DATE& date, const QLocale& locale) {
  return KEL_DateText(QDate(date.year, date.month, date.day), locale);
}

QString KEL_TimeText(const QTime& time, const QLocale& locale) {
  if (!time.isValid()) return {};
  if (locale.language() == QLocale::C) return time.toString(QStringLiteral("HH:mm:ss"));
  // The short form with the seconds after its minutes.
  QString form = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype minutes = form.indexOf(QLatin1String("mm"));
  // For "h:mm AP" the minutes start at 2, so the insert at 4 gives "h:mm:ss AP". A form that
  // already has seconds, or has no "mm", is used as it is.
  if (!form.contains(QLatin1Char('s')) && minutes >= 0) form.insert(minutes + 2, QLatin1String(":ss"));
  return locale.toString(time, form);
}

QString KEL_TimeText(const tagKEL_TIME& time, const QLocale& locale) {
  return KEL_TimeText(QTime(time.hour, time.minute, time.second), locale);
}

QString KEL_TimeTextOf(const QString& stored, const QLocale& locale) {
  const QString text = stored.trimmed();
  // The whole text must match a form, so "20:31" fails the first and is read by the second, with 0
  // seconds. The single H also takes "8:31".
  for (const char* form : {"H:mm:ss", "H:mm"}) {
    const QTime time = QLocale::c().toTime(text, QString::fromLatin1(form));
    if (time.isValid()) return KEL_TimeText(time, locale);
  }
  return stored;
}

namespace {

// Month names are read in English whatever the locale: the stored texts are
// written that way.
QDate ReadDate(const QString& text) {
  // With slashes and the year last the day comes first: "3/4/2026" is 3 April. The last form
  // contains spaces, so it can match only when the caller joined three words.
  static const char* const kForms[] = {"yyyy/M/d", "d/M/yyyy", "yyyy-M-d",
                                       "d-MMM-yyyy", "d/MMM/yyyy", "MMM d yyyy"};
  for (const char* form : kForms) {
    const QDate date = QLocale::c().toDate(text, QString::fromLatin1(form));
    if (date.isValid()) return date;
  }
  return {};
}

}  // namespace

namespace {

// The date with what followed it: a time of day in the locale's form with
// its seconds, anything else as it was.
QString WithRest(const QDate& date, const QStringList& rest, const QLocale& locale) {
  QString shown = KEL_DateText(date, locale);
  if (rest.isEmpty()) return shown;
  const QString after = rest.join(QLatin1Char(' '));
  // Only a single remaining word can be a time here: "2026/12/14 20:31" under the C locale becomes
  // "2026-12-14 20:31:00", while "8:31 PM" is two words and stays as written.
  if (rest.size() == 1) {
    const QString time = KEL_TimeTextOf(after, locale);
    if (time != after || locale.language() == QLocale::C) return shown + QLatin1Char(' ') + time;
  }
  return shown + QLatin1Char(' ') + after;
}

}  // namespace

QString KEL_DateTextOf(const QString& stored, const QLocale& locale) {
  const QString text = stored.trimmed();
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return stored;
  // The compiler's form spreads the date over three words.
  if (words.size() >= 3) {
    // Splitting dropped repeated blanks, so "Dec  4 2026" is joined with single ones and fits the
    // form. If the three words are no date, the first word alone is tried below.
    const QDate spread = ReadDate(words.mid(0, 3).join(QLatin1Char(' ')));
    if (spread.isValid()) return WithRest(spread, words.mid(3), locale);
  }
  const QDate date = ReadDate(words.first());
  if (!date.isValid()) return stored;
  return WithRest(date, words.mid(1), locale);
}

QString KEL_SizeText(uint64_t bytes) {
  if (bytes < 1000) return QString::number(bytes) + (bytes == 1 ? " Byte" : " Bytes");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  // 1048000 bytes are 1023.44 KB, which is past the limit, so the loop divides once more and the
  // text is "1.00 MB". The largest count ends as "16.00 EB", within the table.
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Step up before a figure rounds to 1000 or more, so every size reads in
  // at most three digits and neighbouring sizes compare at a glance.
  while (value >= 999.995 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
  return QString::fromLatin1(text);
}

QString KEL_NothingFoundText(const QStringList& places) {
  constexpr int kNamed = 5;
  QStringList seen;
  // Keeps the order of first mention. Seven different places give five names " and 2 more";
  // repeats do not add to that number.
  for (const QString& place : places) {
    if (!place.isEmpty() && !seen.contains(place)) seen << place;
  }
  if (seen.isEmpty()) return "Nothing found";
  QString text = "Nothing found in " + seen.mid(0, kNamed).join(", ");
  if (seen.size() > kNamed) text += QString(" and %1 more").arg(seen.size() - kNamed);
  return text;
}
