#pragma once
// Attribute rule (ATTR): operator 0 matches a file that has every attribute
// of the mask, any other operator one that has none of them. The attributes
// are read from the file system when the rule is evaluated (the synthesised
// attribute word of the platform layer), not taken from the file task; a
// file whose status cannot be read does not match. A mask of 0 names no
// attribute: evaluating it is an error and an XML element without a word is
// refused.
//
// Threads: see KEL_SearchRule (DoProcess keeps nothing in members).

#include "core/rules/KEL_SearchRule.h"

class KEL_SearchRuleAttr : public KEL_SearchRule {
 public:
  KEL_SearchRuleAttr() = default;
  ~KEL_SearchRuleAttr() override = default;
  KEL_SearchRuleAttr(const KEL_SearchRuleAttr&) = default;
  KEL_SearchRuleAttr& operator=(const KEL_SearchRuleAttr&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint32_t GetMask() const { return m_mask; }
  void SetMask(uint32_t mask) { m_mask = mask; }

  int BuildDescription(std::string* text) const override;
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  // Adds KEL_RULE_INFO_ATTRIBUTES.
  void GetFileInfoFlags(uint32_t* flags) const override { *flags |= KEL_RULE_INFO_ATTRIBUTES; }

 private:
  // The words of the mask's bits in table order, joined by single blanks.
  std::string MaskWords() const;

  uint32_t m_op = KEL_RULE_OP_EQ;
  uint32_t m_mask = 0;
};
