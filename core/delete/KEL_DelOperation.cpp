/*
 * Keeps the settings of a delete run and moves them between memory, configuration objects and the
 * XML of a saved command. The four fields held here are written or read first, then the base class
 * handles its own part of the same configuration object. The XML side carries the process options
 * and the rules alone, so an import first puts the four fields back to fixed values.
 */
#include "core/delete/KEL_DelOperation.h"

#include "core/config/KEL_XmlExporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

KEL_DelOperation::KEL_DelOperation(KEL_QuorConfigUser* user) : KEL_Operation(user) {}

void KEL_DelOperation::ResetOwnFields() {
  m_useFileFilter = 0;
  m_fileFilter = "*";
  m_scanningMode = 0;
  m_deleteEmptyDirs = 0;
}

void KEL_DelOperation::SetFileFilter(const char* filter) {
  char buffer[KEL_DEL_FILTER_MAX + 1];
  KEL_StrnCpy(buffer, filter ? filter : "", sizeof buffer);
  m_fileFilter = buffer;
}

int KEL_DelOperation::InitDefaultOptions() {
  m_fileFilter = "*";
  m_useFileFilter = 0;
  // The local starts from the current mode, which therefore stays if the call leaves it alone.
  // m_deleteEmptyDirs is not reset here.
  uint32_t scanning = m_scanningMode;
  TakeProfileDefaults(&scanning);
  m_scanningMode = scanning;
  GetProcessOptions()->SetShowProgress(1);
  return 1;
}

int KEL_DelOperation::SetContent(const KEL_DelOperation* other) {
  return KEL_CopyThroughConfig(this, other, "DelOperation");
}

int KEL_DelOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DelOperation::Serialize: invalid config object.");
    return 0;
  }
  // Clearing has to come before the base's Serialize, which adds to this same object.
  object->Clear();
  const int ok = object->AddField("UseFileFilter", static_cast<int32_t>(m_useFileFilter)) &&
                 object->AddField("FileFilter", m_fileFilter) &&
                 object->AddField("ScanningMode", m_scanningMode) &&
                 object->AddField("DeleteEmptyDirs", static_cast<int32_t>(m_deleteEmptyDirs));
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DelOperation::Serialize: cannot add a field");
    return 0;
  }
  return KEL_Operation::Serialize(object);
}

int KEL_DelOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  int32_t flag = 0;
  // flag serves two fields, so it is copied only when GetField succeeds; otherwise DeleteEmptyDirs
  // could take over the value left by UseFileFilter.
  if (object->GetField("UseFileFilter", &flag)) m_useFileFilter = flag;
  std::string filter;
  // Loading through the setter applies the length limit to stored filters too.
  if (object->GetField("FileFilter", &filter)) SetFileFilter(filter.c_str());
  object->GetField("ScanningMode", &m_scanningMode);
  if (object->GetField("DeleteEmptyDirs", &flag)) m_deleteEmptyDirs = flag;
  return KEL_Operation::Deserialize(object);
}

int KEL_DelOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  GetProcessOptions()->ExportXml(1, exporter, KEL_PO_XML_ALL);
  if (GetRuleCount() > 0) {
    exporter->AddString(0, "%s", "");
    GetSearchRules()->ExportXml(1, exporter);
  }
  return 1;
}

int KEL_DelOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  ResetOwnFields();
  if (const KEL_XmlElement* process = command->GetElement("PROCESS")) {
    if (!GetProcessOptions()->ImportXml(GetUserConfig(), process)) return 0;
  }
  if (const KEL_XmlElement* rules = command->GetElement("RULES")) {
    KEL_SearchRuleFactory factory(GetUserConfig());
    if (!GetSearchRules()->ImportXml(rules, &factory)) return 0;
  }
  return 1;
}
