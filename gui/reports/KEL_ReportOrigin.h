#pragma once
// The check a result window runs before it touches the files a report
// lists: a report made on another computer or another day may name files
// that are gone or belong elsewhere, so the user is warned and may go on,
// stop, or go on without being asked again. GUI thread only.

#include <functional>
#include <string>

class QWidget;

// What the check needs of a report, read when asked.
struct KEL_ReportOrigin {
  int local = 0;    // made on this computer
  int current = 0;  // made today
  std::string host;
  std::string date;
};

// Reads it from any report class with IsLocal, IsCurrent, GetHostName and
// GetDate.
template <class Report>
KEL_ReportOrigin KEL_ReadReportOrigin(const Report& report) {
  KEL_ReportOrigin origin;
  origin.current = report.IsCurrent();
  origin.local = report.IsLocal();
  origin.host = report.GetHostName();
  origin.date = report.GetDate();
  return origin;
}

// The message of one failing test, ending in the question.
std::string KEL_ReportOriginHostText(const std::string& host);
std::string KEL_ReportOriginDateText(const std::string& date);

class KEL_ReportOriginCheck {
 public:
  // Which line a report that fails both tests gets: the classification
  // window names the host, the other windows the date.
  enum Wording { HostFirst, DateLast };

  // `probe` reads the report's origin now. Whether the report was local and
  // current is taken here, once: a window opened on today's local report
  // never asks, also after midnight.
  KEL_ReportOriginCheck(std::function<KEL_ReportOrigin()> probe, Wording wording);

  // 1 = go on with the operation, 0 = do nothing. Asks with Yes, Yes to All
  // and No; Yes to All silences this check for good; a closed box is No.
  int Check(QWidget* parent);

  int LocalAndCurrent() const { return m_localAndCurrent; }
  int Asks() const { return m_ask; }

 private:
  std::function<KEL_ReportOrigin()> m_probe;
  Wording m_wording;
  int m_localAndCurrent = 0;
  int m_ask = 1;
};

// The duplicate set dialog's form: no memory, every call asks anew, the
// host first (Yes and No), then the date; anything but Yes gives 0.
int KEL_CheckReportOriginEachTime(QWidget* parent, const KEL_ReportOrigin& origin);
