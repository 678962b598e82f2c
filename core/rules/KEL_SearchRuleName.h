#pragma once
// Name rules (NAME, PATH, FULLNAME, DIRNAME, NAMEONLY): compare the file
// name, the directory path, the full path, the parent directory's name or
// the name without extension with a text. Comparison is by bytes after
// upper-casing ASCII a to z on both sides; "*" and "?" are ordinary bytes.
// Reads only the file task, never the disk.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include <string>

#include "core/rules/KEL_SearchRule.h"


class KEL_SearchRuleName : public KEL_SearchRule {
 public:
  KEL_SearchRuleName() = default;
  ~KEL_SearchRuleName() override = default;
  KEL_SearchRuleName(const KEL_SearchRuleName&) = default;
  KEL_SearchRuleName& operator=(const KEL_SearchRuleName&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  // The value, upper-cased; empty when the rule has none.
  const std::string& GetValue() const { return m_value; }
  // Stores an upper-cased copy; null or empty leaves no value.
  void SetValue(const char* value) { m_value = UpperAscii(value ? value : ""); }

  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  // A rule without a value cannot be evaluated: 0 (an evaluation error).
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  uint32_t m_op = KEL_RULE_OP_EQ;
  std::string m_value;
};
