#pragma once
// Owner rule (USER): compares the name of the file's owner (the task's user
// name, else the owner read from the file system, else "Unknown") with a
// text, as the name rules compare (ASCII letters upper-cased on both sides).
// A rule given an exact value compares the name as it is: "alice" and
// "Alice" are two accounts, and a filter made of one owner's category must
// not take the other's files.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include <string>

#include "core/rules/KEL_SearchRule.h"

class KEL_SearchRuleUser : public KEL_SearchRule {
 public:
  KEL_SearchRuleUser() = default;
  ~KEL_SearchRuleUser() override = default;
  KEL_SearchRuleUser(const KEL_SearchRuleUser&) = default;
  KEL_SearchRuleUser& operator=(const KEL_SearchRuleUser&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  const std::string& GetValue() const { return m_value; }
  // Stores an upper-cased copy; null or empty leaves no value.
  void SetValue(const char* value) {
    m_value = UpperAscii(value ? value : "");
    m_exact = false;
  }
  // Stores the value as given and compares case and all.
  void SetExactValue(const char* value) {
    m_value = value ? value : "";
    m_exact = true;
  }
  bool IsExact() const { return m_exact; }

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
  bool m_exact = false;
};
