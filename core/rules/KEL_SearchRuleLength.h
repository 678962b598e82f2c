#pragma once
// Length rules (NLENGTH, PLENGTH, FLENGTH): compare the byte length of the
// file name, the directory path or the full path with one number or a
// range (IN, NI: length 1 to length 2 inclusive).
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include "core/rules/KEL_SearchRule.h"

class KEL_SearchRuleLength : public KEL_SearchRule {
 public:
  KEL_SearchRuleLength() = default;
  ~KEL_SearchRuleLength() override = default;
  KEL_SearchRuleLength(const KEL_SearchRuleLength&) = default;
  KEL_SearchRuleLength& operator=(const KEL_SearchRuleLength&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint32_t GetLength1() const { return m_length1; }
  void SetLength1(uint32_t value) { m_length1 = value; }
  uint32_t GetLength2() const { return m_length2; }
  void SetLength2(uint32_t value) { m_length2 = value; }

  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  uint32_t m_op = KEL_RULE_OP_EQ;
  uint32_t m_length1 = 255;
  uint32_t m_length2 = 1024;
};
