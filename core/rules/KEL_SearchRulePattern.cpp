#include "core/rules/KEL_SearchRulePattern.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

constexpr uint32_t kPatternOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE};

// Parses blank-separated hexadecimal tokens; a token that is not a number
// gives 0, like the stored form always did.
std::vector<unsigned char> ParseHex(const char* text) {
  std::vector<unsigned char> bytes;
  size_t position = 0;
  std::string token;
  while (bytes.size() < KEL_RULE_PATTERN_MAX && KEL_GetToken(text, &position, &token)) {
    const unsigned long value = std::strtoul(token.c_str(), nullptr, 16);
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  }
  return bytes;
}

}  // namespace

void KEL_SearchRulePattern::SetPattern(const unsigned char* bytes, size_t length) {
  if (!bytes) length = 0;
  if (length > KEL_RULE_PATTERN_MAX) length = KEL_RULE_PATTERN_MAX;
  m_pattern.assign(bytes, bytes + length);
}

int KEL_SearchRulePattern::SetPatternText(const char* text) {
  std::vector<unsigned char> bytes = ParseHex(text ? text : "");
  if (bytes.empty()) return 0;
  m_pattern = std::move(bytes);
  return 1;
}

std::string KEL_SearchRulePattern::GetPatternText() const {
  std::string text;
  char pair[4];
  for (unsigned char byte : m_pattern) {
    if (!text.empty()) text += ' ';
    std::snprintf(pair, sizeof pair, "%.2X", byte);
    text += pair;
  }
  return text;
}

int KEL_SearchRulePattern::BuildDescription(std::string* text) const {
  char position[32];
  std::snprintf(position, sizeof position, "%" PRIu64, m_pos);
  *text = std::string(m_op != KEL_RULE_OP_EQ ? "Not " : "") + "Containing HEX Pattern: " +
          GetPatternText() + " at position " + position;
  return 1;
}

int KEL_SearchRulePattern::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  if (!object->SetField("Pattern", GetPatternText().c_str())) return 0;
  if (!object->SetField("Length", GetLength())) return 0;
  return object->SetField("Pos", m_pos) ? 1 : 0;
}

int KEL_SearchRulePattern::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  std::string text;
  if (!object->GetField("Pattern", &text) || !SetPatternText(text.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading pattern rule");
    return 0;
  }
  object->GetField("Pos", &m_pos);
  return 1;
}

int KEL_SearchRulePattern::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  m_pos = 0;
  std::string value;
  if (!GetElementText(element, KEL_RULE_PATTERN_MAX * 3, &value)) return 0;
  if (!GetOpAttribute(element, kPatternOps, std::size(kPatternOps), &m_op)) return 0;
  const char* pos = element->GetAttribute("POS");
  if (pos && *pos) m_pos = KEL_AtoUint64(pos);
  return SetPatternText(value.c_str());
}

int KEL_SearchRulePattern::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  std::string line = "<" + ElementName();
  if (m_op != KEL_RULE_OP_EQ) line += std::string(" op='") + GetOpDescriptorEx(m_op) + "'";
  if (m_pos != 0) line += " pos='" + std::to_string(m_pos) + "'";
  line += ">" + GetPatternText() + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRulePattern::HasBytes(const KEL_FileTask* task) const {
  const uint64_t length = m_pattern.size();
  if (length == 0 || m_pos > UINT64_MAX - length || task->GetSize() < m_pos + length) return 0;
  KEL_File file = task->OpenContent();
  if (!file.IsValid() || !file.SetPos(m_pos)) return 0;
  unsigned char buffer[KEL_RULE_PATTERN_MAX];
  uint32_t count = 0;
  if (!file.Read(buffer, static_cast<uint32_t>(length), &count) || count != length) return 0;
  return std::memcmp(buffer, m_pattern.data(), length) == 0 ? 1 : 0;
}

int KEL_SearchRulePattern::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                     tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  // No bytes are "there" in every file: without a pattern EQ would match
  // every file long enough.
  if (m_pattern.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRulePattern::DoProcess: invalid rule value");
    return 0;
  }
  if (m_op != KEL_RULE_OP_EQ && m_op != KEL_RULE_OP_NE) return 1;
  const int there = HasBytes(task);
  if (m_op == KEL_RULE_OP_EQ ? there : !there) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
