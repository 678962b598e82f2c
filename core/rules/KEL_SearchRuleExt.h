#pragma once
// Extension rule (EXTENSION): compares the file's upper-case extension with
// up to eight extensions. A positive operator matches when any entry holds,
// a negated one when none holds; a rule without entries and a positive
// operator matches exactly the files without extension.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include <string>
#include <vector>

#include "core/rules/KEL_SearchRule.h"

constexpr size_t KEL_RULE_EXT_MAX_ENTRIES = 8;

class KEL_SearchRuleExt : public KEL_SearchRule {
 public:
  KEL_SearchRuleExt() = default;
  ~KEL_SearchRuleExt() override = default;
  KEL_SearchRuleExt(const KEL_SearchRuleExt&) = default;
  KEL_SearchRuleExt& operator=(const KEL_SearchRuleExt&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  // Upper-cases `text` and splits it at blanks into at most eight entries
  // (the rest is ignored). Null or empty gives no entries.
  void SetExtData(const char* text);
  const std::vector<std::string>& GetEntries() const { return m_entries; }
  // The entries joined by single blanks.
  std::string GetExtData() const;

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
  std::vector<std::string> m_entries;
};
