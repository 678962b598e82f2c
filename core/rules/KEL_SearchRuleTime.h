#pragma once
// Age rules (ATIME, CTIME, MTIME): compare the age of the file's last
// access, creation or last modification, counted back from today (the
// foundation's clock, read at every evaluation) in days, weeks, months or
// years, with one or two numbers; or test whether it falls today, within
// the last week, month or year, or in the future.
//
// The age in days is the real number of calendar days between the file's
// local date and today's; weeks, months and years are that number times
// 1/7, 1/30 and 1/365, and the periods are 7, 30 and 365 days.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include "core/rules/KEL_SearchRule.h"

enum : uint32_t {
  KEL_RULE_TIME_DAYS = 0,
  KEL_RULE_TIME_WEEKS = 1,
  KEL_RULE_TIME_MONTHS = 2,
  KEL_RULE_TIME_YEARS = 3,
};

class KEL_SearchRuleTime : public KEL_SearchRule {
 public:
  KEL_SearchRuleTime() = default;
  ~KEL_SearchRuleTime() override = default;
  KEL_SearchRuleTime(const KEL_SearchRuleTime&) = default;
  KEL_SearchRuleTime& operator=(const KEL_SearchRuleTime&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint32_t GetTime1() const { return m_time1; }
  void SetTime1(uint32_t value) { m_time1 = value; }
  uint32_t GetTime2() const { return m_time2; }
  void SetTime2(uint32_t value) { m_time2 = value; }
  uint32_t GetUnits() const { return m_units; }
  void SetUnits(uint32_t units) { m_units = units; }

  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t* flags) const override;

  // Calendar days from `from` to `to` (negative when `to` is earlier).
  static int64_t DaysBetween(int year1, int month1, int day1, int year2, int month2, int day2);

 private:
  uint32_t m_op = KEL_RULE_OP_EQ;
  uint32_t m_time1 = 0;
  uint32_t m_time2 = 0;
  uint32_t m_units = KEL_RULE_TIME_DAYS;
};
