/*
 * Fills, copies, stores and reads back the settings of a duplicate search. They have two outside
 * forms: Serialize and Deserialize use a configuration object, ExportXml and ImportXml the
 * elements of a saved command. Both forms also carry the settings of the base and the list of
 * duplicate actions, so a new setting has to be added to both halves of each pair. The readers
 * stop at the first part they cannot read and keep what they took before it.
 */
#include "core/duplicates/KEL_DupOperation.h"

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/config/libquor.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The numbers are the values held in m_signatureType. Configuration objects store the number and
// saved commands the name, so neither may change. The entry with the null name ends the table.
const tagKEL_XML_ENUM kSignatures[] = {
    {0, "SHA256"},
    {1, "SHA1"},
    {2, "MD5"},
    {0, nullptr},
};

// The report types a duplicate search can save: HTML, TEXT, CSV, QZR, SQL.
// The digest list belongs to hash lists; a duplicate report cannot be saved
// as one (and the command could not be exported again).
constexpr KEL_ReportXmlForm kReportXml{.lastType = 4, .owner = "KEL_DupOperation::ImportXml"};
// Every process option the exporter knows.
constexpr uint32_t kAllProcessXml = 0xFFFFFFFFu;

// Reads into a local text first, so that *out keeps its old value when the field is missing.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = text;
}

}  // namespace

KEL_DupOperation::KEL_DupOperation(KEL_QuorConfigUser* user)
    : KEL_Operation(user), KEL_ReportAccess("Quorix Duplicate Files Report"), m_actions(user) {}

int KEL_DupOperation::InitDefaultOptions() {
  m_useFileFilter = 0;
  m_fileFilter = "*";
  KEL_QuorConfigUser* user = GetUserConfig();
  if (!user) return 1;
  KEL_QuorConfigProfile* profile = user->GetDefaultProfile();
  m_signatureType = profile->GetSignatureType();
  m_scanningMode = profile->GetFileScannerMode();
  m_maxDupFileSet = profile->GetMaxDupSet();
  GetProcessOptions()->SetStreamCount(profile->GetWorkerCount());
  GetExcludeDirs()->CopyFrom(*profile->GetExcludeDirs());
  return 1;
}

int KEL_DupOperation::SetContent(const KEL_DupOperation* other) {
  return KEL_CopyThroughConfig(this, other, "DupOperation");
}

int KEL_DupOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupOperation::Serialize: invalid config object.");
    return 0;
  }
  const int ok = object->AddField("UseFileFilter", static_cast<int32_t>(m_useFileFilter)) &&
                 object->AddField("FileFilter", m_fileFilter) &&
                 object->AddField("ProcessMode", m_processMode) &&
                 object->AddField("SignatureType", m_signatureType) &&
                 object->AddField("MaxDupFileSet", m_maxDupFileSet) &&
                 object->AddField("ScanningMode", m_scanningMode) &&
                 m_report.AddFields(object);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupOperation::Serialize: cannot add a field");
    return 0;
  }
  if (!KEL_Operation::Serialize(object)) return 0;
  KEL_ConfigObj* actions = object->AddChildObj("ActionList");
  return actions && m_actions.Serialize(actions) ? 1 : 0;
}

int KEL_DupOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  int32_t flag = 0;
  if (object->GetField("UseFileFilter", &flag)) m_useFileFilter = flag;
  ReadText(object, "FileFilter", &m_fileFilter);
  object->GetField("ProcessMode", &m_processMode);
  object->GetField("SignatureType", &m_signatureType);
  object->GetField("MaxDupFileSet", &m_maxDupFileSet);
  object->GetField("ScanningMode", &m_scanningMode);
  ReadReportFields(object);
  if (!KEL_Operation::Deserialize(object)) return 0;
  // The child is optional: an object without it leaves the present actions in place and still
  // succeeds, whereas a child that cannot be read fails the call.
  if (const KEL_ConfigObj* actions = object->GetChildObj("ActionList")) {
    if (!m_actions.Deserialize(actions)) return 0;
  }
  return 1;
}

int KEL_DupOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  const char* signature = KEL_QuorGetSignatureSName(m_signatureType);
  // Results are gathered with &= rather than &&, so a failed element does not keep the later ones
  // from being tried. This works on bits: each call has to return 1, not merely non-zero, for
  // success.
  int ok = exporter->AddString(1, "<signature>%s</signature>", signature ? signature : "");
  ok &= exporter->AddString(1, "<sets>%lu</sets>", static_cast<unsigned long>(m_maxDupFileSet));
  // Written only when the filter is switched on and narrows something: "*.iso" with the flag set
  // gives an element, "*" or a cleared flag gives none, and ImportXml then falls back to "*".
  if (m_useFileFilter && m_fileFilter != "*")
    ok &= exporter->AddString(1, "<filter>%s</filter>", KEL_XmlEscape(m_fileFilter).c_str());
  if (m_scanningMode == 1) ok &= exporter->AddString(1, "%s", "<scanning>PARALLEL</scanning>");
  ok &= m_report.ExportXml(exporter, kReportXml);
  if (m_actions.GetActionCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_actions.ExportXml(1, exporter);
  }
  ok &= ExportCommonXml(exporter, kAllProcessXml);
  return ok ? 1 : 0;
}

int KEL_DupOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  if (!importer.GetEnumValue(command, "SIGNATURE", kSignatures, 0, &m_signatureType)) return 0;
  if (!importer.GetNumValue(command, "SETS", KEL_DUP_DEFAULT_MAX_SETS, &m_maxDupFileSet)) return 0;

  char filter[KEL_DUP_OP_NAME_MAX + 1];
  if (!importer.GetStringValue(command, "FILTER", "*", filter, sizeof filter)) return 0;
  m_fileFilter = filter;
  // The XML has no element for the switch, so a filter other than "*" turns it on here. With "*"
  // the switch is left as it was.
  if (m_fileFilter != "*") m_useFileFilter = 1;

  // An absent SCANNING, EXCLUDE, RULES, PROCESS or ACTIONS element leaves its settings as they are
  // and is no error; one that is present but cannot be read ends the import.
  if (const KEL_XmlElement* scanning = command->GetElement("SCANNING")) {
    if (!importer.GetScanningMode(scanning, &m_scanningMode)) return 0;
  }
  if (!ImportReportXml(command, kReportXml)) return 0;
  if (const KEL_XmlElement* exclude = command->GetElement("EXCLUDE")) {
    if (!importer.GetExcludes(exclude, GetExcludeDirs())) return 0;
  }
  if (const KEL_XmlElement* rules = command->GetElement("RULES")) {
    KEL_SearchRuleFactory factory(GetUserConfig(), 1);
    // The rules held so far are dropped first, so the search ends up with only the rules of this
    // element.
    GetSearchRules()->ClearAll();
    if (!GetSearchRules()->ImportXml(rules, &factory)) return 0;
  }
  if (const KEL_XmlElement* process = command->GetElement("PROCESS")) {
    if (!GetProcessOptions()->ImportXml(GetUserConfig(), process)) return 0;
  }
  if (const KEL_XmlElement* actions = command->GetElement("ACTIONS")) {
    if (!m_actions.ImportXml(actions)) return 0;
  }
  return 1;
}
