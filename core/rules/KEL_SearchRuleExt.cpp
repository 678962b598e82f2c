/*
 * Matches a file by comparing its extension with a short list of entries. SetExtData is the single
 * way into the list, used by callers and by both import forms, so entries are upper-case and
 * limited in number whatever their source. GetExtData joins them again for descriptions, storage
 * and XML, in a form SetExtData can split back.
 */
#include "core/rules/KEL_SearchRuleExt.h"

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr uint32_t kExtOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_BW, KEL_RULE_OP_NB,
                                KEL_RULE_OP_EW, KEL_RULE_OP_NS, KEL_RULE_OP_CS, KEL_RULE_OP_NC};

}  // namespace

void KEL_SearchRuleExt::SetExtData(const char* text) {
  m_entries.clear();
  const std::string upper = UpperAscii(text ? text : "");
  size_t position = 0;
  std::string token;
  // The size is tested first, so no further token is read once the list is full.
  while (m_entries.size() < KEL_RULE_EXT_MAX_ENTRIES &&
         KEL_GetToken(upper.c_str(), &position, &token))
    m_entries.push_back(token);
}

std::string KEL_SearchRuleExt::GetExtData() const {
  std::string joined;
  for (const auto& entry : m_entries) {
    if (!joined.empty()) joined += ' ';
    joined += entry;
  }
  return joined;
}

int KEL_SearchRuleExt::BuildDescription(std::string* text) const {
  *text = std::string("File Extension ") + GetOpDescriptor(m_op) + ": " + GetExtData();
  return 1;
}

int KEL_SearchRuleExt::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (!object->SetField("ExtData", GetExtData().c_str())) return 0;
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  return 1;
}

int KEL_SearchRuleExt::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  std::string data;
  // Without the field the present entries stay.
  if (object->GetField("ExtData", &data)) SetExtData(data.c_str());
  object->GetField("Op", &m_op);
  return 1;
}

int KEL_SearchRuleExt::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kExtOps, std::size(kExtOps), &m_op)) return 0;
  // Reached only when text and operator were both accepted, so a failed import leaves the entries
  // alone.
  SetExtData(value.c_str());
  return 1;
}

int KEL_SearchRuleExt::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  const std::string line = OpenTag(m_op, m_op != KEL_RULE_OP_EQ) +
                           KEL_XmlEscape(GetExtData()) + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleExt::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                 tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  const int negated = IsNotOperator(m_op);
  const std::string_view ext = task->GetFileExt();
  // A file without extension is settled here for a negated operator or an empty list. With a
  // positive operator and entries it goes on to the loop.
  if (ext.empty() && (m_entries.empty() || negated)) {
    *result = KEL_SEARCH_RESULT_MATCH;
    return 1;
  }
  for (const auto& entry : m_entries) {
    const int holds = CompareText(m_op, ext, entry);
    if (holds < 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExt: Unsupported operator - %ld",
                 static_cast<long>(m_op));
      continue;
    }
    // One entry that holds decides the result for both kinds of operator. With NE and entries "JPG
    // PNG", a PNG file holds at the second entry and does not match, while a TXT file passes the
    // loop and matches below.
    if (holds == 1) {
      if (!negated) *result = KEL_SEARCH_RESULT_MATCH;
      return 1;
    }
  }
  if (negated) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
