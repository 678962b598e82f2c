#pragma once
// Date rules (ADATE, CDATE, MDATE): compare the calendar date of the file's
// last access, creation or last modification with one or two reference
// dates ("2021-03-15"; any separator). Only year, month and day are used.
//
// The reference dates are parsed by Init and by both Deserialize forms;
// a rule whose dates were never parsed compares with key 0.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include <string>

#include "core/rules/KEL_SearchRule.h"
#include "platform/time/KEL_Clock.h"

// Longest reference date text an XML import accepts.
constexpr size_t KEL_RULE_DATE_TEXT_MAX = 11;

class KEL_SearchRuleDate : public KEL_SearchRule {
 public:
  KEL_SearchRuleDate() = default;
  ~KEL_SearchRuleDate() override = default;
  KEL_SearchRuleDate(const KEL_SearchRuleDate&) = default;
  KEL_SearchRuleDate& operator=(const KEL_SearchRuleDate&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  const std::string& GetTime1() const { return m_time1; }
  void SetTime1(const char* text) { m_time1 = text ? text : ""; }
  const std::string& GetTime2() const { return m_time2; }
  void SetTime2(const char* text) { m_time2 = text ? text : ""; }
  uint32_t GetKey1() const { return m_key1; }
  uint32_t GetKey2() const { return m_key2; }

  // Parses Time1 and, for IN and NI, Time2. 0 with "Invalid reference date
  // string" reports for a text that is not a date; what was parsed before
  // the failure stays.
  int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object) override;
  using KEL_SearchRule::Init;
  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t* flags) const override;

 private:
  int ParseDates();

  uint32_t m_op = KEL_RULE_OP_EQ;
  std::string m_time1;
  std::string m_time2;
  tagKEL_DATE m_date1{};
  tagKEL_DATE m_date2{};
  uint32_t m_key1 = 0;
  uint32_t m_key2 = 0;
};
