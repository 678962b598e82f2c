/*
 * Saves one organiser operation to a configuration object or to XML, reads it back from either,
 * and prepares its rules for a run. The rules, the action and the options each read and write
 * their own part, and the first part that fails ends the call with 0. Reading goes straight into
 * the members, so after a 0 the operation can hold a mix of new and old parts.
 */
#include "core/organizer/KEL_HsmOperation.h"

#include <vector>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

void KEL_HsmOperation::SetName(const char* name) {
  // The extra byte holds the terminator: a 300-byte name keeps at most 255 bytes, and null gives
  // an empty name.
  char buffer[KEL_HSM_NAME_MAX + 1];
  KEL_StrnCpy(buffer, name ? name : "", sizeof buffer);
  m_name = buffer;
}

int KEL_HsmOperation::Init(KEL_QuorConfig* config, KEL_ConfigObj* params) {
  return m_rules.Init(config, m_user, params);
}

int KEL_HsmOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // Drops what an earlier save left in the object, so only this operation's parts are stored.
  object->Clear();
  if (!object->AddField("Name", m_name)) return 0;
  KEL_ConfigObj* action = object->AddChildObj("Action");
  if (!action || !m_action.Serialize(action)) return 0;
  KEL_ConfigObj* options = object->AddChildObj("ProcessOptions");
  if (!options || !m_options.Serialize(options)) return 0;
  KEL_ConfigObj* rules = object->AddChildObj("Rules");
  return rules && m_rules.Serialize(rules) ? 1 : 0;
}

int KEL_HsmOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  char name[KEL_HSM_NAME_MAX + 1] = "";
  // A missing name is no error and keeps the present one, unlike a missing action or missing
  // options, which fail below.
  if (object->GetField("Name", name, sizeof name)) m_name = name;
  const KEL_ConfigObj* action = object->GetChildObj("Action");
  const KEL_ConfigObj* options = object->GetChildObj("ProcessOptions");
  if (!action || !m_action.Deserialize(action)) return 0;
  if (!options || !m_options.Deserialize(options)) return 0;
  // Stored rules are optional: without them the rule list stays as it is.
  if (const KEL_ConfigObj* rules = object->GetChildObj("Rules")) {
    KEL_SearchRuleFactory factory(m_user, 1);
    if (!m_rules.Deserialize(rules, &factory)) return 0;
  }
  return 1;
}

int KEL_HsmOperation::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // The name is escaped because it stands in a quoted attribute, which an apostrophe in it would
  // otherwise end.
  if (!exporter->AddString(0, "%s", "") ||
      !exporter->AddString(level, "<action name='%s'>", KEL_XmlEscape(m_name).c_str()))
    return 0;
  if (!m_rules.ExportXml(level + 1, exporter) || !m_action.ExportXml(level + 1, exporter) ||
      !m_options.ExportXml(level + 1, exporter, KEL_HSM_OP_XML_PARTS))
    return 0;
  return exporter->AddString(level, "</action>");
}

int KEL_HsmOperation::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  KEL_XmlImporter importer;
  char name[KEL_HSM_NAME_MAX + 1];
  if (!importer.GetStringProperty(element, "NAME", nullptr, name, sizeof name)) return 0;
  m_name = name;
  const KEL_XmlElement* rules = element->GetElement("RULES");
  if (!rules) {
    KEL_REPORT(KEL_LEVEL_ERROR, "File matching rules are missing");
    return 0;
  }
  KEL_SearchRuleFactory factory(m_user, 1);
  if (!m_rules.ImportXml(rules, &factory)) return 0;
  const KEL_XmlElement* action = element->GetElement("DO");
  if (!action) {
    KEL_REPORT(KEL_LEVEL_ERROR, "File organizing action DO section is missing");
    return 0;
  }
  if (!m_action.ImportXml(action)) return 0;
  // Without a PROCESS element the options keep the values they had before the import.
  if (const KEL_XmlElement* process = element->GetElement("PROCESS"))
    return m_options.ImportXml(m_user, process);
  return 1;
}
