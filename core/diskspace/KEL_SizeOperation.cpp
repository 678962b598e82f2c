/*
 * Moves the settings of a disk-space analysis between memory and two stored forms, a configuration
 * object and XML elements. In both forms the operation's own fields come first, then the part the
 * base contributes, then or just before it the condition list. Reading changes members as it goes,
 * so a failure part way returns 0 with the earlier fields already replaced. Copying from another
 * operation also goes through the configuration form, so a new member has to be added to both
 * Serialize and Deserialize or a copy will lack it.
 */
#include "core/diskspace/KEL_SizeOperation.h"

#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The report types an analysis can save: HTML, text, CSV, native file and
// the report database.
constexpr KEL_ReportXmlForm kReportXml{.lastType = 4, .owner = "KEL_SizeOperation::ImportXml"};

// The parts the base's common export is asked to write. The filter and the scanning mode are
// written by ExportXml itself.
constexpr uint32_t kProcessXmlParts =
    KEL_PO_XML_STREAMS | KEL_PO_XML_SPEED | KEL_PO_XML_COPY | KEL_PO_XML_VERIFY;

// Reads a text field whole; a missing field leaves `out` alone.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = text;
}

}  // namespace

KEL_SizeOperation::KEL_SizeOperation(KEL_QuorConfigUser* user)
    : KEL_Operation(user), KEL_ReportAccess("Quorix Disk Space Analysis Report") {}

int KEL_SizeOperation::InitDefaultOptions() {
  m_useFileFilter = 0;
  m_fileFilter = "*";
  TakeProfileDefaults(&m_scanningMode);
  return 1;
}

int KEL_SizeOperation::SetContent(const KEL_SizeOperation* other) {
  return KEL_CopyThroughConfig(this, other, "SizeOperation");
}

int KEL_SizeOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "KEL_SizeOperation::Serialize: invalid config object.");
    return 0;
  }
  // Emptied first, so fields left from an earlier use cannot mix with these.
  object->Clear();
  // The chain stops at the first field that cannot be added, and the partly filled object stays
  // with the caller.
  const int ok = object->AddField("UseFileFilter", static_cast<int32_t>(m_useFileFilter)) &&
                 object->AddField("FileFilter", m_fileFilter) &&
                 object->AddField("ScanningMode", m_scanningMode) &&
                 m_report.AddFields(object) &&
                 object->AddField("ExportLevels", m_exportLevels) &&
                 object->AddField("ExportPerLevel", m_exportPerLevel);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "KEL_SizeOperation::Serialize: cannot add a field");
    return 0;
  }
  if (!KEL_Operation::Serialize(object)) return 0;
  KEL_ConfigObj* actions = object->AddChildObj("ActionList");
  return actions && m_actionList.Serialize(actions);
}

int KEL_SizeOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  int32_t flag = 0;
  if (object->GetField("UseFileFilter", &flag)) m_useFileFilter = flag;
  ReadText(object, "FileFilter", &m_fileFilter);
  object->GetField("ScanningMode", &m_scanningMode);
  ReadReportFields(object);
  object->GetField("ExportLevels", &m_exportLevels);
  object->GetField("ExportPerLevel", &m_exportPerLevel);
  if (!KEL_Operation::Deserialize(object)) return 0;
  if (const KEL_ConfigObj* actions = object->GetChildObj("ActionList"))
    return m_actionList.Deserialize(actions);
  return 1;
}

int KEL_SizeOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // Later parts are still written after one fails. The results are joined bit by bit with 1, so a
  // success value must have its lowest bit set.
  int ok = 1;
  if (m_useFileFilter && m_fileFilter != "*")
    ok &= exporter->AddString(1, "<filter>%s</filter>", KEL_XmlEscape(m_fileFilter).c_str());
  // Only mode 1 has an element. Without one, ImportXml leaves the mode it already holds.
  if (m_scanningMode == 1) ok &= exporter->AddString(1, "%s", "<scanning>PARALLEL</scanning>");
  ok &= m_report.ExportXml(exporter, kReportXml, m_exportLevels, m_exportPerLevel);
  if (m_actionList.GetCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_actionList.ExportXml(1, exporter);
  }
  ok &= ExportCommonXml(exporter, kProcessXmlParts);
  return ok ? 1 : 0;
}

int KEL_SizeOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;

  // Room for 255 bytes and the closing null.
  char filter[KEL_SIZE_OP_NAME_MAX + 1];
  if (!importer.GetStringValue(command, "FILTER", "*", filter, sizeof filter)) return 0;
  m_fileFilter = filter;
  // A mask such as "*.txt" also switches the filter on, while "*" leaves the flag as it was.
  if (m_fileFilter != "*") m_useFileFilter = 1;

  if (const KEL_XmlElement* scanning = command->GetElement("SCANNING")) {
    if (!importer.GetScanningMode(scanning, &m_scanningMode)) return 0;
  }

  if (!ImportReportXml(command, kReportXml, &m_exportLevels, &m_exportPerLevel)) return 0;

  if (!ImportCommonXml(command)) return 0;

  if (const KEL_XmlElement* actions = command->GetElement("ACTIONS")) {
    // Cleared only when an ACTIONS element is there, so the imported conditions replace the
    // current ones instead of joining them.
    m_actionList.ClearAll();
    if (!m_actionList.ImportXml(actions)) return 0;
  }
  return 1;
}
