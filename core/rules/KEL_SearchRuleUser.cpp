/*
 * Selects files by the name of their owner. The value is kept in one of two forms, upper-cased by
 * SetValue or unchanged by SetExactValue, and m_exact records which, so that DoProcess can bring
 * the owner's name into the same form before comparing. The config object carries that flag along
 * with operator and value. An empty value can be stored, but description, export and evaluation
 * refuse it.
 */
#include "core/rules/KEL_SearchRuleUser.h"

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr uint32_t kUserOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_CS, KEL_RULE_OP_NC,
                                 KEL_RULE_OP_BW, KEL_RULE_OP_NB, KEL_RULE_OP_EW, KEL_RULE_OP_NS};

}  // namespace

int KEL_SearchRuleUser::BuildDescription(std::string* text) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleUser::BuildDescription: invalid rule value");
    return 0;
  }
  *text = std::string("User Name ") + GetOpDescriptor(m_op) + ": '" + m_value + "'";
  return 1;
}

int KEL_SearchRuleUser::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (!object->SetField("Op", m_op)) return 0;
  if (!m_value.empty() && !object->SetField("Value", m_value.c_str())) return 0;
  // Written only when set, so stored rules of the usual kind are unchanged.
  if (m_exact && !object->SetField("Exact", static_cast<uint32_t>(1))) return 0;
  return 1;
}

int KEL_SearchRuleUser::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  std::string value;
  uint32_t exact = 0;
  // Read before the value is set, because it decides which setter runs, and each setter overwrites
  // m_exact.
  object->GetField("Exact", &exact);
  if (object->GetField("Value", &value)) {
    if (exact)
      SetExactValue(value.c_str());
    else
      SetValue(value.c_str());
  }
  return 1;
}

int KEL_SearchRuleUser::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_TEXT_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kUserOps, std::size(kUserOps), &m_op)) return 0;
  SetValue(value.c_str());
  return 1;
}

int KEL_SearchRuleUser::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleUser::ExportXml: invalid rule value");
    return 0;
  }
  const std::string line = OpenTag(m_op, m_op != KEL_RULE_OP_EQ) + KEL_XmlEscape(m_value) +
                           "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleUser::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleUser::DoProcess: invalid rule value");
    return 0;
  }
  const int negated = IsNotOperator(m_op);
  std::string owner = task->GetUserName();
  // The owner is looked up only when the task carries no name. "Unknown" then takes part in the
  // comparison like a real name, so a rule can select such files by it.
  if (owner.empty()) {
    char name[256];
    owner = task->GetOwnerName(name, sizeof name) ? name : "Unknown";
  }
  // Only the owner needs upper-casing, as SetValue has already done it for m_value: "alice" is
  // stored as ALICE and equals the owner Alice, whereas an exact "alice" does not.
  int holds = CompareText(m_op, m_exact ? owner : UpperAscii(owner), m_value);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleUser: Unsupported operator - %ld",
               static_cast<long>(m_op));
    holds = 0;
  }
  // Negation is applied here, to the outcome of CompareText: a comparison that holds gives no
  // match under a negated operator, and one that does not hold gives a match.
  if ((holds == 1) != (negated == 1)) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
