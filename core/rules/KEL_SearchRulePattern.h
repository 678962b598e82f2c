#pragma once
// Byte-pattern rule (PATTERN): matches files that have (EQ, the default) or
// do not have (NE) up to 256 given bytes at a given byte position. A file
// too short for the pattern, or one that cannot be read, does not have the
// bytes (NE matches it).
//
// Stored and exported as upper-case hexadecimal pairs separated by blanks
// ("4D 5A 90"); reading splits at blanks and keeps the low 8 bits of each
// token, so "4D5A" is the one byte 5A.
//
// Threads: see KEL_SearchRule.

#include <string>
#include <vector>

#include "core/rules/KEL_SearchRule.h"

inline constexpr size_t KEL_RULE_PATTERN_MAX = 256;

class KEL_SearchRulePattern : public KEL_SearchRule {
 public:
  KEL_SearchRulePattern() = default;
  ~KEL_SearchRulePattern() override = default;
  KEL_SearchRulePattern(const KEL_SearchRulePattern&) = default;
  KEL_SearchRulePattern& operator=(const KEL_SearchRulePattern&) = default;

  uint32_t GetOperator() const { return m_op; }
  void SetOperator(uint32_t op) { m_op = op; }
  uint64_t GetPos() const { return m_pos; }
  void SetPos(uint64_t pos) { m_pos = pos; }
  const std::vector<unsigned char>& GetPattern() const { return m_pattern; }
  uint32_t GetLength() const { return static_cast<uint32_t>(m_pattern.size()); }
  // Bytes beyond KEL_RULE_PATTERN_MAX are dropped.
  void SetPattern(const unsigned char* bytes, size_t length);
  // Parses hexadecimal tokens separated by blanks into the pattern; 1 when
  // at least one byte was parsed (the pattern is replaced only then).
  int SetPatternText(const char* text);
  // The pattern as "%.2X" pairs joined by single blanks.
  std::string GetPatternText() const;

  int BuildDescription(std::string* text) const override;
  // "Op" only when not EQ, "Pattern", "Length", "Pos" always.
  int Serialize(KEL_ConfigObj* object) const override;
  int Deserialize(const KEL_XmlElement* element) override;
  // Fails with "Error loading pattern rule" when "Pattern" is missing or
  // holds no byte.
  int Deserialize(const KEL_ConfigObj* object) override;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  void GetFileInfoFlags(uint32_t*) const override {}

 private:
  // 1 when the file holds the pattern at the position.
  int HasBytes(const KEL_FileTask* task) const;

  std::vector<unsigned char> m_pattern;
  uint64_t m_pos = 0;
  uint32_t m_op = KEL_RULE_OP_EQ;
};
