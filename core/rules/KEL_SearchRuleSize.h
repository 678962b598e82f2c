#pragma once
// Size rule (SIZE): compares the file size, in bytes, kilobytes, megabytes
// or gigabytes (binary, the fraction kept), with one number or a range.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include "core/rules/KEL_SearchRule.h"

enum : uint32_t {
  KEL_RULE_UNITS_BYTES = 0,
  KEL_RULE_UNITS_KBYTES = 1,
  KEL_RULE_UNITS_MBYTES = 2,
  KEL_RULE_UNITS_GBYTES = 3,
};

class KEL_SearchRuleSize : public KEL_SearchRule {
 public:
  KEL_SearchRuleSize() = default;
  ~KEL_SearchRuleSize() override = default;
  KEL_SearchRuleSize(const KEL_SearchRuleSize&) = default;
  KEL_SearchRuleSize& operator=(const KEL_SearchRuleSize&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint32_t GetUnits() const { return m_units; }
  void SetUnits(uint32_t units) { m_units = units; }
  uint64_t GetSize1() const { return m_size1; }
  void SetSize1(uint64_t value) { m_size1 = value; }
  uint64_t GetSize2() const { return m_size2; }
  void SetSize2(uint64_t value) { m_size2 = value; }

  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  // Adds KEL_RULE_INFO_SIZE.
  void GetFileInfoFlags(uint32_t* flags) const override { *flags |= KEL_RULE_INFO_SIZE; }

 private:
  uint32_t m_op = KEL_RULE_OP_EQ;
  uint32_t m_units = KEL_RULE_UNITS_BYTES;
  uint64_t m_size1 = 0;
  uint64_t m_size2 = 0;
};
