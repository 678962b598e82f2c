/*
 * Holds one synchronisation's settings and moves them between memory, the configuration object and
 * XML. Both readers set members as they go, so a failed read leaves the object partly changed. The
 * metadata choice exists twice, as five fields here and as a word in the process options:
 * ExportXml copies the fields into the word, and ImportXml copies the word back. kModeWords is
 * indexed directly by mode, so its order must match the mode numbers.
 */
#include "core/sync/KEL_SyncOperation.h"

#include <unistd.h>

#include <vector>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Every mode has a keyword, so an exported gz-mode command reads back.
const tagKEL_XML_ENUM kModeWords[] = {
    {0, "SD"},    {1, "SUD"},    {2, "SAD"},    {3, "STW"},
    {4, "STA"},   {5, "SD-GZ"},  {6, "SUD-GZ"}, {7, "SAD-GZ"},
    {0, nullptr},
};

// An absent field counts as success and leaves the output alone. Only a text that is too long
// gives 0.
int ReadText(const KEL_ConfigObj* object, const char* name, size_t width, std::string* out) {
  std::string text;
  if (!object->GetField(name, &text)) return 1;
  // The width counts a terminating zero, so with 4096 a text of 4095 bytes passes and one of 4096
  // is refused.
  if (text.size() >= width) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", name);
    return 0;
  }
  *out = text;
  return 1;
}

// Goes through a local int32_t, so an absent field leaves the member's present value in place.
void ReadFlag(const KEL_ConfigObj* object, const char* name, int* out) {
  int32_t value = 0;
  if (object->GetField(name, &value)) *out = value;
}

// A required, non-empty root of `child`; `missing` is the message without it.
int ReadRoot(const KEL_XmlImporter& importer, const KEL_XmlElement* command, const char* child,
             const char* missing, std::string* out) {
  const KEL_XmlElement* element = command->GetElement(child);
  const char* value = element ? element->GetValue() : nullptr;
  // A missing element, one without a value and an empty one are reported alike, here, before the
  // importer is asked for the text.
  if (!value || !*value) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", missing);
    return 0;
  }
  std::vector<char> buffer(KEL_SYNC_PATH_SIZE);
  if (!importer.GetStringValue(command, child, nullptr, buffer.data(), buffer.size())) return 0;
  *out = buffer.data();
  return 1;
}

}  // namespace

KEL_SyncOperation::KEL_SyncOperation(KEL_QuorConfigUser* user) : KEL_Operation(user) {}

// The argument order must match KEL_BuildSyncMetaFlags: the parameters are plain flags, so a
// swapped pair would still compile.
uint32_t KEL_SyncOperation::GetCopyMetaData() const {
  return KEL_BuildSyncMetaFlags(m_syncAttributes, m_syncPermissions, m_syncOwner, m_syncDACL,
                                m_syncSACL);
}

void KEL_SyncOperation::SetCopyMetaData(uint32_t flags) {
  // The fields hold the masked bit, not 1: flags 0x20A give permissions 512, owner 2 and ACL 8,
  // with attributes and SACL 0. Test them for non-zero instead of comparing with 1.
  m_syncAttributes = static_cast<int>(flags & 0x1);
  m_syncPermissions = static_cast<int>(flags & 0x200);
  m_syncOwner = static_cast<int>(flags & 0x2);
  m_syncDACL = static_cast<int>(flags & 0x8);
  m_syncSACL = static_cast<int>(flags & 0x20);
}

const char* KEL_SyncOperation::GetSyncModeName() const {
  // The gz modes have no name here: mode 6 gives "", while GetSyncModeKeyword gives "SUD-GZ" for
  // it.
  return m_syncMode <= 4 ? kModeWords[m_syncMode].keyword : "";
}

const char* KEL_SyncOperation::GetSyncModeKeyword(uint32_t mode) {
  // The bound also keeps callers off the closing null entry at index 8. A larger mode gives a null
  // pointer, which ExportXml turns into an empty element.
  return mode <= 7 ? kModeWords[mode].keyword : nullptr;
}

int KEL_SyncOperation::SetContent(const KEL_SyncOperation* other) {
  // The copy passes through the stored form, so a new setting has to be added to both Serialize
  // and Deserialize or it is lost here.
  return KEL_CopyThroughConfig(this, other, "SyncOperation");
}

int KEL_SyncOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncOperation::Serialize: invalid config object.");
    return 0;
  }
  // The chain stops at the first field that cannot be added. The names must stay equal to those in
  // Deserialize, where an unknown name is silently treated as absent.
  const int ok = object->AddField("SourceDirectory", m_sourceDirectory) &&
                 object->AddField("DestDirectory", m_destDirectory) &&
                 object->AddField("FileFilter", m_fileFilter) &&
                 object->AddField("Recursive", static_cast<int32_t>(m_recursive)) &&
                 object->AddField("ProcessMode", m_processMode) &&
                 object->AddField("SyncMode", m_syncMode) &&
                 object->AddField("SyncAttributes", static_cast<int32_t>(m_syncAttributes)) &&
                 object->AddField("SyncPermissions", static_cast<int32_t>(m_syncPermissions)) &&
                 object->AddField("SyncOwner", static_cast<int32_t>(m_syncOwner)) &&
                 object->AddField("SyncACL", static_cast<int32_t>(m_syncDACL)) &&
                 object->AddField("SyncSACL", static_cast<int32_t>(m_syncSACL));
  if (!ok) return 0;
  return KEL_Operation::Serialize(object);
}

int KEL_SyncOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SyncOperation::Deserialize: invalid config object.");
    return 0;
  }
  // The three texts come first, so an over-long one ends the read before any flag or mode has
  // changed.
  if (!ReadText(object, "SourceDirectory", KEL_SYNC_PATH_SIZE, &m_sourceDirectory) ||
      !ReadText(object, "DestDirectory", KEL_SYNC_PATH_SIZE, &m_destDirectory) ||
      !ReadText(object, "FileFilter", KEL_SYNC_FILTER_SIZE, &m_fileFilter))
    return 0;
  ReadFlag(object, "Recursive", &m_recursive);
  object->GetField("ProcessMode", &m_processMode);
  object->GetField("SyncMode", &m_syncMode);
  ReadFlag(object, "SyncAttributes", &m_syncAttributes);
  ReadFlag(object, "SyncPermissions", &m_syncPermissions);
  ReadFlag(object, "SyncOwner", &m_syncOwner);
  ReadFlag(object, "SyncACL", &m_syncDACL);
  ReadFlag(object, "SyncSACL", &m_syncSACL);
  return KEL_Operation::Deserialize(object);
}

int KEL_SyncOperation::ExportXml(KEL_XmlExporter* exporter) {
  if (!exporter) return 0;
  const char* mode = GetSyncModeKeyword(m_syncMode);
  // Results are joined with &=, so the later elements are still attempted after a failure and the
  // failure is kept until the end.
  int ok = exporter->AddString(1, "<source>%s</source>", KEL_XmlEscape(m_sourceDirectory).c_str());
  ok &= exporter->AddString(1, "<dest>%s</dest>", KEL_XmlEscape(m_destDirectory).c_str());
  ok &= exporter->AddString(1, "<mode>%s</mode>", mode ? mode : "");
  if (m_fileFilter != "*")
    ok &= exporter->AddString(1, "<filter>%s</filter>", KEL_XmlEscape(m_fileFilter).c_str());
  // An absent element reads back as on, so "off" is written out: without
  // it a re-imported mirror would walk, and empty, every subfolder.
  ok &= exporter->AddString(1, "<recursive>%s</recursive>", m_recursive ? "yes" : "no");
  if (m_processMode == KEL_SYNC_PREVIEW_SCAN)
    ok &= exporter->AddString(1, "%s", "<preview>yes</preview>");
  // The word has to be set before ExportCommonXml writes the process options, or the XML would
  // carry an outdated metadata choice.
  GetProcessOptions()->SetCopyMetaData(GetCopyMetaData());
  ok &= ExportCommonXml(exporter, KEL_PO_XML_ALL);
  return ok ? 1 : 0;
}

int KEL_SyncOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  if (!ReadRoot(importer, command, "SOURCE", "Source directory is missing", &m_sourceDirectory) ||
      !ReadRoot(importer, command, "DEST", "Destination directory is missing", &m_destDirectory))
    return 0;
  // The default is mode 0, so a command without a mode element is read as "SD".
  if (!importer.GetEnumValue(command, "MODE", kModeWords, 0, &m_syncMode)) return 0;
  char filter[KEL_SYNC_FILTER_SIZE];
  if (!importer.GetStringValue(command, "FILTER", "*", filter, sizeof filter)) return 0;
  m_fileFilter = filter;
  if (!importer.GetBoolValue(command, "RECURSIVE", 1, &m_recursive)) return 0;
  int preview = 0;
  if (!importer.GetBoolValue(command, "PREVIEW", 0, &preview)) return 0;
  // XML tells just two process modes apart: any mode other than the preview scan is exported
  // without the element and reads back as KEL_SYNC_STREAM.
  m_processMode = preview ? KEL_SYNC_PREVIEW_SCAN : KEL_SYNC_STREAM;
  if (!ImportCommonXml(command)) return 0;
  // Without a PROCESS element the five fields keep their values, instead of being overwritten from
  // options the command never gave.
  if (command->GetElement("PROCESS")) SetCopyMetaData(GetProcessOptions()->GetCopyMetaData());
  return 1;
}

int KEL_SyncCarriesOwner(const KEL_SyncOperation& operation) {
  // With the owner option off and permissions on, effective user 0 gives 1 and user 1000 gives 0.
  // The user is asked at each call, so the answer follows a change of privileges.
  return operation.GetSyncOwner() || (operation.GetSyncPermissions() && ::geteuid() == 0) ? 1 : 0;
}
