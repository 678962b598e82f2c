#include "core/rules/KEL_SearchRuleAttr.h"

#include <fcntl.h>

#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// Attribute words in the order of descriptions and exports. OFFLINE, SYSTEM
// and TEMPORARY are never set on this system, but rules naming them still
// load and export unchanged.
const struct {
  const char* word;
  uint32_t bit;
} kWords[] = {
    {"ARCHIVE", 0x20},   {"COMPRESSED", 0x800},     {"ENCRYPTED", 0x4000},
    {"HIDDEN", 0x2},     {"NORMAL", 0x80},          {"OFFLINE", 0x1000},
    {"READONLY", 0x1},   {"REPARSE-POINT", 0x400},  {"SPARSE-FILE", 0x200},
    {"SYSTEM", 0x4},     {"TEMPORARY", 0x100},
};

constexpr uint32_t kAttrOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE};

}  // namespace

std::string KEL_SearchRuleAttr::MaskWords() const {
  std::string words;
  for (const auto& w : kWords) {
    if (!(m_mask & w.bit)) continue;
    if (!words.empty()) words += ' ';
    words += w.word;
  }
  return words;
}

int KEL_SearchRuleAttr::BuildDescription(std::string* text) const {
  *text = std::string(m_op != KEL_RULE_OP_EQ ? "Not " : "") + "Having Attributes: " + MaskWords();
  return 1;
}

int KEL_SearchRuleAttr::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  return (object->SetField("Mask", m_mask) && object->SetField("Operator", m_op)) ? 1 : 0;
}

int KEL_SearchRuleAttr::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Mask", &m_mask);
  object->GetField("Operator", &m_op);
  return 1;
}

int KEL_SearchRuleAttr::Deserialize(const KEL_XmlElement* element) {
  m_mask = 0;
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kAttrOps, std::size(kAttrOps), &m_op)) return 0;
  size_t position = 0;
  std::string token;
  while (KEL_GetToken(value.c_str(), &position, &token)) {
    const std::string word = UpperAscii(token);
    uint32_t bit = 0;
    for (const auto& w : kWords)
      if (word == w.word) bit = w.bit;
    if (!bit) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported file attribute - %s", word.c_str());
      return 0;
    }
    m_mask |= bit;
  }
  if (m_mask == 0) {  // blanks only: no attribute named
    KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: rule value is missing.", element->GetName());
    return 0;
  }
  return 1;
}

int KEL_SearchRuleAttr::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  const std::string line =
      OpenTag(m_op, m_op != KEL_RULE_OP_EQ) + MaskWords() + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str()) ? 1 : 0;
}

int KEL_SearchRuleAttr::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  // An empty mask names no attribute: every file would have all of them and
  // none of them at once.
  if (m_mask == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleAttr::DoProcess: invalid rule value");
    return 0;
  }
  // The status relative to the folder the walk listed the file in when it
  // holds it, else by the full name.
  int dirFd = AT_FDCWD;
  const char* name = nullptr;
  task->GetOpenAt(&dirFd, &name);
  tagKEL_FILE_INFO info{};
  if (!KEL_GetFileInfoAt(dirFd, name, &info)) return 1;
  const bool holds = m_op == KEL_RULE_OP_EQ ? (info.attributes & m_mask) == m_mask
                                            : (info.attributes & m_mask) == 0;
  if (holds) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
