/*
 * Holds a copy or move run's settings and carries them between memory, a config object and XML.
 * Serialize and Deserialize mirror each other key by key, and SetContent relies on such a stored
 * form to duplicate an operation. The XML pair nests the options and rules under the command's
 * element. Both readers write straight into the members as they go, so a failure part way leaves
 * the earlier parts already replaced.
 */
#include "core/fileops/KEL_CopyOperation.h"

#include <cstring>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {
constexpr size_t kDestMax = 4096;  // with the terminator
constexpr uint32_t kMoveCommandType = 7;
}  // namespace

KEL_CopyOperation::KEL_CopyOperation(KEL_QuorConfigUser* user) : m_user(user) { m_valid = 1; }

int KEL_CopyOperation::SetDestDirectory(const char* path) {
  const char* p = path ? path : "";
  if (std::strlen(p) >= kDestMax) return 0;
  m_destDirectory = p;
  return 1;
}

int KEL_CopyOperation::SetContent(const KEL_CopyOperation* other) {
  return KEL_CopyThroughConfig(this, other, "CopyOperation");
}

int KEL_CopyOperation::Serialize(KEL_ConfigObj* config) const {
  if (!config) return 0;
  config->Clear();
  if (!config->AddField("DestDirectory", m_destDirectory)) return 0;
  KEL_ConfigObj* options = config->AddChildObj("ProcessOptions");
  if (!options || !m_options.Serialize(options)) return 0;
  KEL_ConfigObj* rules = config->AddChildObj("Rules");
  if (!rules || !m_rules.Serialize(rules)) return 0;
  return 1;
}

int KEL_CopyOperation::Deserialize(const KEL_ConfigObj* config) {
  if (!config) return 0;
  std::string dest;
  // A missing key is no error: the destination set before stays.
  if (config->GetField("DestDirectory", &dest)) {
    if (!SetDestDirectory(dest.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", "DestDirectory");
      return 0;
    }
  }
  const KEL_ConfigObj* options = config->GetChildObj("ProcessOptions");
  if (!options) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot access process options");
    return 0;
  }
  if (!m_options.Deserialize(options)) return 0;
  // Cleared before the look-up, so a form without "Rules" leaves no rules from an earlier read.
  m_rules.ClearAll();
  if (const KEL_ConfigObj* rules = config->GetChildObj("Rules")) {
    KEL_SearchRuleFactory factory(m_user);
    if (!m_rules.Deserialize(rules, &factory)) return 0;
  }
  return 1;
}

int KEL_CopyOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // A failed step only clears ok; the parts after it are still written.
  int ok = exporter->AddString(1, "<dest>%s</dest>", KEL_XmlEscape(m_destDirectory).c_str());
  // The empty line comes only before a process element that has content.
  KEL_XmlExporter scratch;
  // The options are first written to a scratch exporter. Comparing its text before and after, not
  // testing for empty, discounts anything a fresh exporter already holds.
  std::string before, after;
  uint32_t length = 0;
  scratch.ExportData(&before, &length);
  m_options.ExportXml(1, &scratch, KEL_PO_XML_ALL);
  scratch.ExportData(&after, &length);
  if (after.size() > before.size()) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_options.ExportXml(1, exporter, KEL_PO_XML_ALL);
  }
  if (m_rules.GetRuleCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_rules.ExportXml(1, exporter);
  }
  return ok ? 1 : 0;
}

int KEL_CopyOperation::ImportXml(KEL_Command* command, const KEL_XmlElement* element) {
  if (!element) return 0;
  KEL_XmlImporter importer;
  char dest[kDestMax] = "";
  if (!importer.GetStringValue(element, "DEST", nullptr, dest, sizeof dest)) return 0;
  m_destDirectory = dest;
  // Unlike Deserialize, an element without RULES keeps the rules already held.
  if (const KEL_XmlElement* rules = element->GetElement("RULES")) {
    KEL_SearchRuleFactory factory(m_user);
    m_rules.ClearAll();
    if (!m_rules.ImportXml(rules, &factory)) return 0;
  }
  if (const KEL_XmlElement* process = element->GetElement("PROCESS")) {
    if (!m_options.ImportXml(m_user, process)) return 0;
  }
  // Set last, so the command's type overrides any move flag the options held or imported; a null
  // command means copy.
  m_options.SetDoMove(command && command->GetType() == kMoveCommandType ? 1 : 0);
  return 1;
}
