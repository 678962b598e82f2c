#include "core/hash/KEL_HashOperation.h"

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/config/libquor.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

const tagKEL_XML_ENUM kSignatures[] = {
    {0, "SHA256"},
    {1, "SHA1"},
    {2, "MD5"},
    {0, nullptr},
};

// Every process option the exporter knows.
constexpr uint32_t kAllProcessXml = 0xFFFFFFFFu;
// Export levels that leave out the level elements.
constexpr uint32_t kNoLevels = 1000000;

}  // namespace

KEL_HashOperation::KEL_HashOperation(KEL_QuorConfigUser* user) : KEL_Operation(user) {}

int KEL_HashOperation::InitDefaultOptions() {
  KEL_QuorConfigUser* user = GetUserConfig();
  if (!user) return 1;
  KEL_QuorConfigProfile* profile = user->GetDefaultProfile();
  m_signatureType = profile->GetSignatureType();
  GetProcessOptions()->SetStreamCount(profile->GetWorkerCount());
  return 1;
}

int KEL_HashOperation::SetContent(const KEL_HashOperation* other) {
  if (!other) return 0;
  KEL_ConfigObj object("HashOperation");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object);
}

int KEL_HashOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashOperation::Serialize: invalid config object.");
    return 0;
  }
  object->Clear();
  const int ok = object->AddField("SignatureType", m_signatureType) &&
                 m_report.AddFields(object);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashOperation::Serialize: cannot add a field");
    return 0;
  }
  return KEL_Operation::Serialize(object);
}

int KEL_HashOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("SignatureType", &m_signatureType);
  ReadReportFields(object);
  return KEL_Operation::Deserialize(object);
}

int KEL_HashOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  const char* signature = KEL_QuorGetSignatureSName(m_signatureType);
  exporter->AddString(1, "<signature>%s</signature>",
                      signature ? signature : "Invalid Signature Type");
  if (m_report.save)
    exporter->AddReportData(1, m_report.type, m_report.file.c_str(), m_report.title.c_str(),
                            kNoLevels, kNoLevels);
  ExportCommonXml(exporter, kAllProcessXml);
  return 1;
}

int KEL_HashOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  if (!importer.GetEnumValue(command, "SIGNATURE", kSignatures, 0, &m_signatureType)) return 0;
  if (const KEL_XmlElement* report = command->GetElement("REPORT")) {
    uint32_t type = 0;
    char saveTo[KEL_XML_SAVE_TO_SIZE];
    char title[KEL_XML_TITLE_SIZE];
    if (!importer.GetReportData(report, &type, saveTo, title, nullptr, nullptr)) return 0;
    m_report.type = type;
    SetReportFile(saveTo);
    SetReportTitle(title);
    m_report.save = 1;
  }
  return ImportCommonXml(command);
}
