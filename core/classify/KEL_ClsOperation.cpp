/*
 * Moves the settings of one classification run between the object's members and two stored forms:
 * a configuration object and XML elements. Serialize and Deserialize mirror each other field by
 * field, and ExportXml and ImportXml share the mode keywords and report form so that written text
 * can be read back. In all four, this class's own settings go first and the base's part runs last,
 * its result deciding the outcome once the rest has succeeded.
 */
#include "core/classify/KEL_ClsOperation.h"

#include <cstring>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Serves both directions: GetProcessModeName finds the keyword to write and ImportXml the number
// to store. The null keyword marks the end, not the number, since 0 is also
// KEL_CLS_PROCESS_CLASSIFY.
const tagKEL_XML_ENUM kProcessModes[] = {
    {KEL_CLS_PROCESS_CLASSIFY, "CLASSIFY"},
    {KEL_CLS_PROCESS_LINK, "LINK"},
    {KEL_CLS_PROCESS_COPY, "COPY"},
    {KEL_CLS_PROCESS_MOVE, "MOVE"},
    {KEL_CLS_PROCESS_MOVE_AND_LINK, "MOVE-AND-LINK"},
    {KEL_CLS_PROCESS_EXECUTE, "EXECUTE"},
    {0, nullptr},
};

// The report types a classification run can save: HTML, text, CSV, native
// file and the report database (the digest list of hash lists is not one of
// them).
constexpr KEL_ReportXmlForm kReportXml{.lastType = 4, .owner = "KEL_ClsOperation::ImportXml"};

// The process options a classification run uses, as their XML carries them.
constexpr uint32_t kProcessXmlParts =
    KEL_PO_XML_STREAMS | KEL_PO_XML_SPEED | KEL_PO_XML_COPY | KEL_PO_XML_VERIFY;

// No entry of kProcessModes has this number, so it cannot be mistaken for a mode.
constexpr uint32_t kRequired = 0xFFFFFFFFu;

// Reads a text field whole; a missing field leaves `out` alone.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = text;
}

}  // namespace

KEL_ClsOperation::KEL_ClsOperation(KEL_QuorConfigUser* user)
    : KEL_Operation(user), KEL_ReportAccess("Quorix File Classification Report") {}

const char* KEL_ClsOperation::GetProcessModeName() const {
  for (const auto& mode : kProcessModes) {
    if (mode.keyword && mode.number == m_processMode) return mode.keyword;
  }
  return "CLASSIFY";
}

// Resets only the file filter and what the profile supplies. The plug-in, process mode, action
// value, files per class and export limits keep what they held, so a reused object is not back at
// its initial state.
int KEL_ClsOperation::InitDefaultOptions() {
  m_useFileFilter = 0;
  m_fileFilter = "*";
  TakeProfileDefaults(&m_scanningMode);
  return 1;
}

// A setting added to this class is copied here only once both Serialize and Deserialize handle it.
int KEL_ClsOperation::SetContent(const KEL_ClsOperation* other) {
  return KEL_CopyThroughConfig(this, other, "ClsOperation");
}

int KEL_ClsOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // Must come before any field is added: clearing later would drop this class's fields, and
  // clearing after the base call would drop the base's too.
  object->Clear();
  // The chain stops at the first failed add, leaving the earlier fields in the object.
  const int ok = object->AddField("ProcessMode", m_processMode) &&
                 object->AddField("PluginName", m_pluginName) &&
                 object->AddField("ActionValue", m_actionValue) &&
                 object->AddField("UseFileFilter", static_cast<int32_t>(m_useFileFilter)) &&
                 object->AddField("FileFilter", m_fileFilter) &&
                 object->AddField("ScanningMode", m_scanningMode) &&
                 object->AddField("FilesPerClass", m_filesPerClass) &&
                 m_report.AddFields(object) &&
                 object->AddField("ExportLevels", m_exportLevels) &&
                 object->AddField("ExportPerLevel", m_exportPerLevel);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsOperation::Serialize: cannot add a field");
    return 0;
  }
  return KEL_Operation::Serialize(object);
}

int KEL_ClsOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("ProcessMode", &m_processMode);
  ReadText(object, "PluginName", &m_pluginName);
  ReadText(object, "ActionValue", &m_actionValue);
  int32_t flag = 0;
  if (object->GetField("UseFileFilter", &flag)) m_useFileFilter = flag;
  ReadText(object, "FileFilter", &m_fileFilter);
  object->GetField("ScanningMode", &m_scanningMode);
  object->GetField("FilesPerClass", &m_filesPerClass);
  ReadReportFields(object);
  object->GetField("ExportLevels", &m_exportLevels);
  object->GetField("ExportPerLevel", &m_exportPerLevel);
  return KEL_Operation::Deserialize(object);
}

// Unlike Serialize, a failed add does not stop the later ones. The results are joined bitwise, so
// each call has to return exactly 0 or 1: a 2 would give 1 & 2 = 0, a failure.
int KEL_ClsOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  int ok = exporter->AddString(1, "<plugin>%s</plugin>", KEL_XmlEscape(m_pluginName).c_str());
  // The flag itself is not written. A mask "*.doc" in use is saved, and ImportXml turns the filter
  // on again because it differs from "*"; a mask that is switched off is not saved.
  if (m_useFileFilter && m_fileFilter != "*")
    ok &= exporter->AddString(1, "<filter>%s</filter>", KEL_XmlEscape(m_fileFilter).c_str());
  if (m_scanningMode == 1) ok &= exporter->AddString(1, "%s", "<scanning>PARALLEL</scanning>");
  if (m_filesPerClass != KEL_CLS_ALL_FILES)
    ok &= exporter->AddString(1, "<files-per-class>%lu</files-per-class>",
                              static_cast<unsigned long>(m_filesPerClass));
  ok &= m_report.ExportXml(exporter, kReportXml, m_exportLevels, m_exportPerLevel);
  // Classifying is expressed by leaving the action out, so an action value held in that mode is
  // not saved.
  if (m_processMode != KEL_CLS_PROCESS_CLASSIFY)
    ok &= exporter->AddString(1, "<action type='%s'>%s</action>", GetProcessModeName(),
                              KEL_XmlEscape(m_actionValue).c_str());
  ok &= ExportCommonXml(exporter, kProcessXmlParts);
  return ok ? 1 : 0;
}

int KEL_ClsOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;

  char name[KEL_CLS_OP_NAME_MAX + 1];
  if (!importer.GetStringValue(command, "PLUGIN", nullptr, name, sizeof name)) return 0;
  m_pluginName = name;

  char filter[KEL_CLS_OP_NAME_MAX + 1];
  if (!importer.GetStringValue(command, "FILTER", "*", filter, sizeof filter)) return 0;
  m_fileFilter = filter;
  // The flag is only raised here: with the mask "*" it keeps the caller's value.
  if (m_fileFilter != "*") m_useFileFilter = 1;

  // Without this element the caller's scanning mode stays, whereas the mask and the files per
  // class are given defaults.
  if (const KEL_XmlElement* scanning = command->GetElement("SCANNING")) {
    if (!importer.GetScanningMode(scanning, &m_scanningMode)) return 0;
  }

  if (!importer.GetNumValue(command, "FILES-PER-CLASS", KEL_CLS_ALL_FILES, &m_filesPerClass))
    return 0;

  if (!ImportReportXml(command, kReportXml, &m_exportLevels, &m_exportPerLevel)) return 0;

  if (const KEL_XmlElement* action = command->GetElement("ACTION")) {
    uint32_t mode = 0;
    char value[KEL_CLS_OP_PATH_MAX + 1];
    if (!importer.GetEnumProperty(action, "TYPE", kProcessModes, kRequired, &mode, 1)) return 0;
    // The empty name reads the action element's own text, where ExportXml puts the value.
    if (!importer.GetStringValue(action, "", value, sizeof value)) return 0;
    // Set together after both reads succeed, so a bad action never pairs a new mode with an old
    // folder or command.
    m_processMode = mode;
    m_actionValue = value;
  } else {
    // Set explicitly, as the object may hold another mode from before; the action value is left as
    // it was.
    m_processMode = KEL_CLS_PROCESS_CLASSIFY;
  }

  if (!ImportCommonXml(command)) return 0;
  return 1;
}
