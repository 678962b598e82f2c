#include "core/rules/KEL_SearchRuleName.h"

#include "core/config/KEL_XmlExporter.h"
#include "core/config/libquor.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

const char* DescriptionFormat(uint32_t type) {
  switch (type) {
    case KEL_RULE_TYPE_NAME: return "File Name";
    case KEL_RULE_TYPE_PATH: return "File Path";
    case KEL_RULE_TYPE_FULLNAME: return "Full Name";
    case KEL_RULE_TYPE_DIRNAME: return "Directory Name";
    case KEL_RULE_TYPE_NAMEONLY: return "Name Only";
    default: return nullptr;
  }
}

// The text a rule type tests; false for a type this class does not serve.
bool TestedText(uint32_t type, const KEL_FileTask* task, std::string* out) {
  switch (type) {
    case KEL_RULE_TYPE_NAME:
      *out = task->GetFileName();
      return true;
    case KEL_RULE_TYPE_PATH:
      *out = task->GetDirName();
      return true;
    case KEL_RULE_TYPE_FULLNAME:
      *out = task->GetFullName();
      return true;
    case KEL_RULE_TYPE_DIRNAME: {
      char sub[4096];
      *out = KEL_QuorGetSubDirName(task->GetDirName(), sub, sizeof sub) ? sub : "";
      return true;
    }
    case KEL_RULE_TYPE_NAMEONLY: {
      const std::string name = task->GetFileName();
      *out = name.substr(0, name.find('.'));
      return true;
    }
    default:
      return false;
  }
}

constexpr uint32_t kTextOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_CS, KEL_RULE_OP_NC,
                                 KEL_RULE_OP_BW, KEL_RULE_OP_NB, KEL_RULE_OP_EW, KEL_RULE_OP_NS};

}  // namespace

int KEL_SearchRuleName::BuildDescription(std::string* text) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleName::BuildDescription: invalid rule value");
    return 0;
  }
  const char* what = DescriptionFormat(GetRuleType());
  if (!what) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported rule type - %ld", static_cast<long>(GetRuleType()));
    return 0;
  }
  *text = std::string(what) + " " + GetOpDescriptor(m_op) + ": '" + m_value + "'";
  return 1;
}

int KEL_SearchRuleName::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (!object->SetField("Op", m_op)) return 0;
  if (!m_value.empty() && !object->SetField("Value", m_value.c_str())) return 0;
  return 1;
}

int KEL_SearchRuleName::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  std::string value;
  if (object->GetField("Value", &value)) SetValue(value.c_str());
  return 1;
}

int KEL_SearchRuleName::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_TEXT_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kTextOps, std::size(kTextOps), &m_op)) return 0;
  SetValue(value.c_str());
  return 1;
}

int KEL_SearchRuleName::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleName::ExportXml: invalid rule value");
    return 0;
  }
  const std::string line = OpenTag(m_op, m_op != KEL_RULE_OP_EQ) + KEL_XmlEscape(m_value) +
                           "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleName::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  const int negated = IsNotOperator(m_op);
  std::string tested;
  if (!TestedText(GetRuleType(), task, &tested)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid rule type - %ld", static_cast<long>(GetRuleType()));
    return 0;
  }
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleName::DoProcess: invalid rule value");
    return 0;
  }
  int holds = CompareText(m_op, UpperAscii(tested), m_value);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleName: Unsupported operator - %ld",
               static_cast<long>(m_op));
    holds = 0;
  }
  if ((holds == 1) != (negated == 1)) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
