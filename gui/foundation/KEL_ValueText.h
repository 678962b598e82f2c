#pragma once
// One written form per kind of value across the dialogs: dates in the
// locale's short form (ISO 8601 under the plain C locale, which gives no
// form of its own) and sizes with a unit, never more than three digits
// before the point.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/time/KEL_Clock.h"

// The date in the locale's short form, or "yyyy-MM-dd" under the C locale.
// An invalid date gives an empty text.
QString KEL_DateText(const QDate& date, const QLocale& locale = QLocale());

// A moment in the locale's short date and time forms ("12/14/26 8:31 PM",
// "14.12.26 20:31"), or "yyyy-MM-dd HH:mm" under the C locale: the one form
// every view shows a file's time in. An invalid moment gives an empty text.
QString KEL_DateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());

// A record's local date and time (as the platform breaks them down) in the
// form above; an impossible date gives an empty text.
QString KEL_DateTimeText(const tagKEL_DATE_TIME& moment, const QLocale& locale = QLocale());
QString KEL_DateText(const tagKEL_DATE& date, const QLocale& locale = QLocale());

// A time of day where a list gives it a column of its own (logs, changes,
// stored reports): the locale's short time form with its seconds
// ("8:31:05 PM", "20:31:05"), "HH:mm:ss" under the C locale.
QString KEL_TimeText(const QTime& time, const QLocale& locale = QLocale());
QString KEL_TimeText(const tagKEL_TIME& time, const QLocale& locale = QLocale());
// A stored time text ("20:31:05", "20:31") in that form; a text not read as
// a time comes back unchanged.
QString KEL_TimeTextOf(const QString& stored, const QLocale& locale = QLocale());

// A stored date text (the forms the engine and records write: "2026/12/14",
// "14/12/2026", "2026-12-14", "14-Dec-2026", "14/Dec/2026", "Dec 14 2026")
// in the form above; a time after the date is kept as it is. A text not
// read as a date comes back unchanged.
QString KEL_DateTextOf(const QString& stored, const QLocale& locale = QLocale());

// A byte count with its unit: "0 Bytes", "1 Byte", "999 Bytes", then binary
// units with two decimals, moving to the next unit once a figure would reach
// 1000 ("0.98 KB" for 1000 bytes, "0.98 GB" rather than "1000.00 MB").
QString KEL_SizeText(uint64_t bytes);

// What an empty result says: "Nothing found in /a, /b" with the places
// looked in (repeats once, empty ones left out; past five, "and N more"),
// or "Nothing found" without any.
QString KEL_NothingFoundText(const QStringList& places);
