/*
 * Moves a hash run's settings between memory, a configuration object and the XML of a saved
 * command. Each form handles the digest type first, then the report choice, and leaves the rest to
 * the base class. Reading a configuration object tolerates absent fields, while reading XML stops
 * at the first part that fails.
 */
#include "core/hash/KEL_HashOperation.h"

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/config/libquor.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// Words accepted on import, ended by the null name. Export takes its word from
// KEL_QuorGetSignatureSName, so both must agree for a saved command to load again.
const tagKEL_XML_ENUM kSignatures[] = {
    {0, "SHA256"},
    {1, "SHA1"},
    {2, "MD5"},
    {0, nullptr},
};

// Every process option the exporter knows.
constexpr uint32_t kAllProcessXml = 0xFFFFFFFFu;
// Any report type with an XML word.
constexpr KEL_ReportXmlForm kReportXml{};

}  // namespace

KEL_HashOperation::KEL_HashOperation(KEL_QuorConfigUser* user) : KEL_Operation(user) {}

int KEL_HashOperation::InitDefaultOptions() {
  KEL_QuorConfigUser* user = GetUserConfig();
  if (!user) return 1;
  KEL_QuorConfigProfile* profile = user->GetDefaultProfile();
  m_signatureType = profile->GetSignatureType();
  // The profile's worker count travels as the stream count, which the hash manager clamps to 1 to
  // 32.
  GetProcessOptions()->SetStreamCount(profile->GetWorkerCount());
  return 1;
}

int KEL_HashOperation::SetContent(const KEL_HashOperation* other) {
  return KEL_CopyThroughConfig(this, other, "HashOperation");
}

int KEL_HashOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_HashOperation::Serialize: invalid config object.");
    return 0;
  }
  // Must come first: fields left from an earlier use would otherwise mix with this operation's.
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
  // The result is ignored so that an absent field keeps the current type; the range is checked
  // later, by the manager's Init.
  object->GetField("SignatureType", &m_signatureType);
  ReadReportFields(object);
  return KEL_Operation::Deserialize(object);
}

int KEL_HashOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  const char* signature = KEL_QuorGetSignatureSName(m_signatureType);
  // A type without a name still exports, but its text matches no word in kSignatures.
  exporter->AddString(1, "<signature>%s</signature>",
                      signature ? signature : "Invalid Signature Type");
  m_report.ExportXml(exporter, kReportXml);
  ExportCommonXml(exporter, kAllProcessXml);
  return 1;
}

int KEL_HashOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  // "MD5" stores 2 at once, so a report element that then fails returns 0 with the type already
  // changed.
  if (!importer.GetEnumValue(command, "SIGNATURE", kSignatures, 0, &m_signatureType)) return 0;
  if (!ImportReportXml(command, kReportXml)) return 0;
  return ImportCommonXml(command);
}
