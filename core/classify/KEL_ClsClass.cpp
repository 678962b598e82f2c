/*
 * Decides whether a file belongs to a named class by running the class's rule list, and moves the
 * name and rules to and from config objects and XML. Evaluate narrows the three answers of
 * EvaluateEx to yes or no. Both loaders clear the rules before reading, so a failed load leaves
 * the class without its earlier rules.
 */
#include "core/classify/KEL_ClsClass.h"

#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

int KEL_ClsIsValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return 0;
  for (const char c : name) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the `<
    // 0x20` test; as unsigned they pass, so UTF-8 names are accepted.
    const auto byte = static_cast<unsigned char>(c);
    // Control characters include the group separator of category rules and
    // the line breaks of the line stores.
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return 0;
  }
  return 1;
}

int KEL_ClsClass::Evaluate(const KEL_FileTask* task, KEL_Event* stop) const {
  return EvaluateEx(task, stop) == 1 ? 1 : 0;
}

int KEL_ClsClass::EvaluateEx(const KEL_FileTask* task, KEL_Event* stop) const {
  tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
  // `result` counts only when the list ran through; otherwise the answer is 0, not the -1 kept for
  // undecided rules.
  if (m_rules.DoProcess(task, stop, &result) != 1) return 0;
  if (result == KEL_SEARCH_RESULT_ERROR) return -1;
  return result == KEL_SEARCH_RESULT_MATCH ? 1 : 0;
}

int KEL_ClsClass::Serialize(KEL_ConfigObj* object) const {
  if (!object || !object->AddField("Name", m_name)) return 0;
  return m_rules.Serialize(object);
}

int KEL_ClsClass::Deserialize(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory) {
  m_rules.ClearAll();
  std::string name;
  if (!object || !object->GetField("Name", &name) || name.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsClass::Deserialize: class name is missing");
    return 0;
  }
  // Set only after the checks, so a missing name leaves the old one in place.
  m_name = name;
  return m_rules.Deserialize(object, factory);
}

int KEL_ClsClass::Deserialize(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory) {
  m_rules.ClearAll();
  const KEL_XmlElement* rules = element ? element->GetElement("RULES") : nullptr;
  if (!rules || rules->GetElementCount() == 0) {
    // The message uses the name the class already has, so it must be set before this call.
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: File classification rules are missing.", m_name.c_str());
    return 0;
  }
  return m_rules.ImportXml(rules, factory);
}

int KEL_ClsClass::ExportXml(uint32_t depth, KEL_XmlExporter* exporter) const {
  if (!exporter->AddString(depth, "<class name='%s'>", KEL_XmlEscape(m_name).c_str())) return 0;
  if (!m_rules.ExportXml(depth + 1, exporter)) return 0;
  return exporter->AddString(depth, "</class>");
}

int KEL_ClsClass::Validate() const {
  if (m_name.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Class name is empty");
    return 0;
  }
  if (!KEL_ClsIsValidName(m_name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid character in class name - %s", m_name.c_str());
    return 0;
  }
  return 1;
}
