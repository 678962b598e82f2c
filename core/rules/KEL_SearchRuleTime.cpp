/*
 * Compares the age of one of a file's three dates with a number of days, weeks, months or years,
 * or with a period such as today. The rule type picks the date; GetFileInfoFlags, BuildDescription
 * and FileDate each switch on it, so a new type has to be added to all three. DoProcess turns the
 * file date and today's date into a day count, scales it to the unit and tries the number
 * operators first, then the periods. In XML the operator attribute tells the two kinds apart: an
 * age has one, a period does not.
 */
#include "core/rules/KEL_SearchRuleTime.h"

#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// Relies on the period operators having consecutive values, 14 to 17 in kPeriods.
bool IsPeriod(uint32_t op) { return op >= KEL_RULE_OP_TODAY && op <= KEL_RULE_OP_YEAR; }

// The numbers are written straight into m_op, so they have to equal the KEL_RULE_OP values that
// the other methods compare with.
const tagKEL_XML_ENUM kAgeOps[] = {{0, "EQ"}, {7, "NE"}, {1, "LT"}, {2, "GT"}, {3, "LE"},
                                   {4, "GE"}, {5, "IN"}, {6, "NI"}, {0, nullptr}};
const tagKEL_XML_ENUM kPeriods[] = {{14, "TODAY"}, {15, "WEEK"}, {16, "MONTH"},
                                    {17, "YEAR"},  {0, nullptr}};
// Singular, because the description and the export add the "s" themselves: Day is exported as
// Days(3), which import upper-cases to DAYS.
const char* const kUnitWords[] = {"Day", "Week", "Month", "Year"};
const char* const kUnitKeywords[] = {"DAYS", "WEEKS", "MONTHS", "YEARS"};

const char* UnitWord(uint32_t units) { return units < 4 ? kUnitWords[units] : "INV"; }

// Display text of the period operators; null for any other.
const char* PeriodText(uint32_t op) {
  switch (op) {
    case KEL_RULE_OP_TODAY: return "Today";
    case KEL_RULE_OP_WEEK: return "During This Week";
    case KEL_RULE_OP_MONTH: return "During This Month";
    case KEL_RULE_OP_YEAR: return "During This Year";
    case KEL_RULE_OP_FUTURE: return "in the Future";
    default: return nullptr;
  }
}

// The pointer leads into the data that GetFileDate returns, so it must not outlive that data.
const tagKEL_DATE_TIME* FileDate(uint32_t type, const KEL_FileTask* task) {
  switch (type) {
    case KEL_RULE_TYPE_ATIME: return &task->GetFileDate()->accessed;
    case KEL_RULE_TYPE_CTIME: return &task->GetFileDate()->created;
    case KEL_RULE_TYPE_MTIME: return &task->GetFileDate()->modified;
    default: return nullptr;
  }
}

// Days since 1970-01-01 of a proleptic Gregorian date (any month and day
// values give a number; real dates give their true day count).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last: 1970-01-01 becomes year 1969 with month index 10.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years: year -1 gives era -1 instead
  // of 0, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (m + 9) % 12;
  // The first term is the number of days before the month, counted from March: April (mp 1) gives
  // 155 / 5 = 31, May (mp 2) gives 308 / 5 = 61.
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
  // so subtracting that makes this date day 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t KEL_SearchRuleTime::DaysBetween(int year1, int month1, int day1, int year2, int month2,
                                        int day2) {
  // Leap days come out of the subtraction: 2024-02-28 is day 19781 and 2024-03-01 is day 19783,
  // which gives 2.
  return DaysFromCivil(year2, month2, day2) - DaysFromCivil(year1, month1, day1);
}

void KEL_SearchRuleTime::GetFileInfoFlags(uint32_t* flags) const {
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_ATIME: *flags |= KEL_RULE_INFO_ACCESSED; break;
    case KEL_RULE_TYPE_CTIME: *flags |= KEL_RULE_INFO_CREATED; break;
    case KEL_RULE_TYPE_MTIME: *flags |= KEL_RULE_INFO_MODIFIED; break;
    default: break;
  }
}

int KEL_SearchRuleTime::BuildDescription(std::string* text) const {
  text->clear();
  const char* what = nullptr;
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_ATIME: what = "Accessed"; break;
    case KEL_RULE_TYPE_CTIME: what = "Created"; break;
    case KEL_RULE_TYPE_MTIME: what = "Modified"; break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleTime::BuildDescription: Unsupported rule type - %ld",
                 static_cast<long>(GetRuleType()));
      return 0;
  }
  const char* opText = CompareOpText(m_op);
  // A null from the first lookup only means that this is no number operator; the rule is refused
  // when both lookups fail.
  if (!opText) opText = PeriodText(m_op);
  if (!opText) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_SearchRuleTime::BuildDescription: Unsupported operator type - %ld",
               static_cast<long>(m_op));
    return 0;
  }
  const std::string unit = UnitWord(m_units);
  const std::string plural = m_time1 == 1 ? "" : "s";
  std::string value;
  if (m_op == KEL_RULE_OP_EQ || m_op == KEL_RULE_OP_NE)
    value = std::to_string(m_time1) + " " + unit + plural + " Ago";
  else if (m_op >= KEL_RULE_OP_LT && m_op <= KEL_RULE_OP_GE)
    value = std::to_string(m_time1) + " " + unit + plural;
  else if (IsRangeOp(m_op))
    value = std::to_string(m_time1) + " To " + std::to_string(m_time2) + " " + unit + "s";
  *text = std::string("Files ") + what + " " + opText + " " + value;
  return 1;
}

int KEL_SearchRuleTime::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  if (!object->SetField("Time1", m_time1) || !object->SetField("Time2", m_time2) ||
      !object->SetField("Units", m_units))
    return 0;
  return 1;
}

int KEL_SearchRuleTime::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  object->GetField("Time1", &m_time1);
  object->GetField("Time2", &m_time2);
  object->GetField("Units", &m_units);
  return 1;
}

int KEL_SearchRuleTime::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  m_units = KEL_RULE_TIME_DAYS;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  KEL_XmlImporter importer;
  // An age needs its operator even for EQ, since a missing one leads to the period branch.
  // ExportXml therefore passes true to OpenTag for ages, where the size rule leaves EQ out.
  if (!importer.GetEnumProperty(element, "OP", kAgeOps, UINT32_MAX, &m_op, 0)) {
    // No (usable) operator: the value names a period.
    return importer.GetEnumValue(element, kPeriods, uint32_t{UINT32_MAX}, &m_op);
  }
  const size_t open = value.find('(');
  const std::string word = UpperAscii(value.substr(0, open));
  uint32_t units = 4;
  for (uint32_t i = 0; i < 4; ++i)
    if (word == kUnitKeywords[i]) units = i;
  if (units > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid time units - %s", word.c_str());
    return 0;
  }
  m_units = units;
  size_t position = open == std::string::npos ? value.size() : open;
  uint32_t* targets[] = {&m_time1, &m_time2};
  const size_t wanted = IsRangeOp(m_op) ? 2 : 1;
  for (size_t i = 0; i < wanted; ++i) {
    uint64_t number = 0;
    // The upper limit makes the cast below lossless, and the shared position lets a range such as
    // Days(3...7) yield its second number on the second pass.
    if (!ReadNumber(element, value, &position, "(). ", UINT32_MAX, &number)) return 0;
    *targets[i] = static_cast<uint32_t>(number);
  }
  return 1;
}

int KEL_SearchRuleTime::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  std::string line;
  if (IsPeriod(m_op)) {
    line = "<" + ElementName() + ">" + GetOpDescriptorEx(m_op);
  } else {
    line = OpenTag(m_op, true) + UnitWord(m_units) + "s(" + std::to_string(m_time1);
    if (IsRangeOp(m_op)) line += "..." + std::to_string(m_time2);
    line += ")";
  }
  line += "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleTime::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  const tagKEL_DATE_TIME* date = FileDate(GetRuleType(), task);
  if (!date) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported time rule type - %ld",
               static_cast<long>(GetRuleType()));
    return 0;
  }
  // Read per evaluation: a run that passes midnight uses the new date.
  tagKEL_DATE today{};
  KEL_GetCurrentDate(&today);
  // Positive for a past date, 0 for today and negative for a future one: a file dated tomorrow
  // gives -1.
  const int64_t days =
      DaysBetween(date->year, date->month, date->day, today.year, today.month, today.day);
  static const double kFactors[] = {1.0, 1.0 / 7.0, 1.0 / 30.0, 1.0 / 365.0};
  // Guards the index into kFactors, as SetUnits and the config object can leave any number in
  // m_units.
  if (m_units > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleTime::DoProcess: invalid time units - %ld",
               static_cast<long>(m_units));
    return 0;
  }
  // The fraction is kept: 10 days are about 1.43 weeks, not 1, and 45 days are about 1.5 months.
  const double age = m_units == KEL_RULE_TIME_DAYS ? static_cast<double>(days)
                                                   : static_cast<double>(days) * kFactors[m_units];
  const double t1 = m_time1;
  const double t2 = m_time2;
  int holds = CompareNumber(m_op, age, t1, t2);
  if (holds < 0) {
    switch (m_op) {
      case KEL_RULE_OP_TODAY: holds = days == 0; break;
      // The periods roll back from today and do not follow the calendar: an age of 7 days still
      // holds for WEEK and 8 does not, whatever the weekday.
      case KEL_RULE_OP_WEEK: holds = days <= 7; break;
      case KEL_RULE_OP_MONTH: holds = days <= 30; break;
      case KEL_RULE_OP_YEAR: holds = days <= 365; break;
      case KEL_RULE_OP_FUTURE: holds = days < 0; break;
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported time operator - %ld", static_cast<long>(m_op));
        return 0;
    }
  }
  if (holds) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
