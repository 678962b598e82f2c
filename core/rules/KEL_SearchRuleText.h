#pragma once
// Text rule (TEXT): matches files that contain (CS, the default) or do not
// contain (NC) a text anywhere in their bytes. The text is compared byte for
// byte, as it was entered.
//
// The file is read in blocks of KEL_RULE_TEXT_BLOCK bytes; the last
// (text length - 1) bytes of a block are kept in front of the next one, so
// an occurrence that straddles two blocks is found. A file that cannot be
// opened or read gives KEL_SEARCH_RESULT_ERROR: it matches neither CS nor NC.
//
// Threads: see KEL_SearchRule (DoProcess keeps its buffer and file on the
// stack of the evaluation).

#include <string>

#include "core/rules/KEL_SearchRule.h"

inline constexpr uint32_t KEL_RULE_TEXT_BLOCK = 256000;

class KEL_SearchRuleText : public KEL_SearchRule {
 public:
  KEL_SearchRuleText() = default;
  ~KEL_SearchRuleText() override = default;
  KEL_SearchRuleText(const KEL_SearchRuleText&) = default;
  KEL_SearchRuleText& operator=(const KEL_SearchRuleText&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  // Empty means no text.
  const char* GetText() const { return m_text.c_str(); }
  void SetText(const char* text) { m_text.assign(text ? text : ""); }
  uint32_t GetTextLength() const { return m_textLength; }

  // "%sContaining Text: %s"; without a text reports and gives 0.
  int BuildDescription(std::string* text) const override;
  // Stores the text length; without a text reports
  // "KEL_SearchRuleText::Init: invalid rule value" and gives 0.
  int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object) override;
  using KEL_SearchRule::Init;
  // "Op" only when not CS, "Text" only when not empty.
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  int Deserialize(const KEL_ConfigObj* object) override;
  // "<text>..</text>" or "<text op='NC'>..</text>"; 0 without a text.
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  // 0 (an evaluation error) for a rule without a text. Otherwise 1; `stop`
  // is polled once a block, and a search it cuts short matches neither CS
  // nor NC.
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  // 1 when the file holds the text; 0 when it does not; -1 when a stop cut
  // the search short; -2 when the file could not be opened or read.
  int Contains(const KEL_FileTask* task, KEL_Event* stop) const;

  std::string m_text;
  uint32_t m_textLength = 0;
  uint32_t m_op = KEL_RULE_OP_CS;
};
