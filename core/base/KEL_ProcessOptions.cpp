/*
 * Converts the option set to two stored forms and back: a flat configuration object with every
 * field, and a process XML element with only the non-default settings the caller asks for.
 * SetContent runs Serialize and then Deserialize through a temporary object, so it copies exactly
 * what those two cover. ExportXml and ImportXml share kCopyFlags, but the other names and the
 * default values are written down separately for each direction and must agree. A new field
 * therefore needs an entry in Serialize and Deserialize and, if it has an XML form, in both XML
 * methods.
 */
#include "core/base/KEL_ProcessOptions.h"

#include <cstring>
#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// Indexed by the wipe mode value itself, so the order must follow the enum: KEL_WIPE_DOD_7 is 5
// and entry 5 is "DOD-7". ExportXml writes these spellings and ImportXml looks them up in
// kWipeTable, so a name changed in one list must change in the other.
const char* const kWipeNames[KEL_WIPE_MODE_COUNT] = {"ZERO-1", "ALT-2", "ALT-3", "ALT-4",
                                                     "ALT-5",  "DOD-7", "BS-7",  "GMS-35"};

// The closing row has value 0, which is also KEL_OVERWRITE_ALWAYS, so only its null name sets it
// apart from a real entry.
const tagKEL_XML_ENUM kOverwriteTable[] = {{KEL_OVERWRITE_ALWAYS, "ALWAYS"},
                                           {KEL_OVERWRITE_SKIP, "SKIP"},
                                           {KEL_OVERWRITE_GEN_NAME, "GEN-NAME"},
                                           {KEL_OVERWRITE_IF_NEWER, "IF-NEWER"},
                                           {0, nullptr}};

// ExportXml spells out the same names in its own conditional chain, so a new speed needs an entry
// in both places.
const tagKEL_XML_ENUM kSpeedTable[] = {{KEL_PERF_FULL, "FULL"},
                                       {KEL_PERF_MEDIUM, "MEDIUM"},
                                       {KEL_PERF_LOW, "LOW"},
                                       {KEL_PERF_MANUAL, "MANUAL"},
                                       {0, nullptr}};

const tagKEL_XML_ENUM kWipeTable[] = {
    {KEL_WIPE_ZERO_1, "ZERO-1"}, {KEL_WIPE_ALT_2, "ALT-2"}, {KEL_WIPE_ALT_3, "ALT-3"},
    {KEL_WIPE_ALT_4, "ALT-4"},   {KEL_WIPE_ALT_5, "ALT-5"}, {KEL_WIPE_DOD_7, "DOD-7"},
    {KEL_WIPE_BS_7, "BS-7"},     {KEL_WIPE_GMS_35, "GMS-35"}, {0, nullptr}};

struct CopyFlagName {
  uint32_t bit;
  const char* name;
};
// Export order of the copy flags; import accepts them in any order.
const CopyFlagName kCopyFlags[] = {{KEL_COPY_META_ATTR, "ATTR"},   {KEL_COPY_META_PERM, "PERM"},
                                   {KEL_COPY_META_OWNER, "OWNER"}, {KEL_COPY_META_TIME, "TIME"},
                                   {KEL_COPY_META_DTIME, "DTIME"}, {KEL_COPY_META_DACL, "DACL"},
                                   {KEL_COPY_META_SACL, "SACL"}};

}  // namespace

KEL_ProcessOptions::KEL_ProcessOptions() { m_valid = 1; }

int KEL_ProcessOptions::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  object->Clear();
  const struct {
    const char* key;
    uint32_t value;
  } fields[] = {{"OverwriteMode", m_overwriteMode}, {"StreamCount", m_streamCount},
                {"FileDelay", m_fileDelay},         {"BlockDelay", m_blockDelay},
                {"RetryCount", m_retryCount},       {"RetryTimeOut", m_retryTimeOut},
                {"CopyMetaData", m_copyMetaData},   {"MaxPendingTask", m_maxPendingTask},
                {"ShowProgress", m_showProgress},   {"DoVerify", m_doVerify},
                {"DoMove", m_doMove},               {"DoWipe", m_doWipe},
                {"PerfMode", m_perfMode},           {"WipeMode", m_wipeMode}};
  // A failed AddField stops here and leaves the object with only the fields before it, so a caller
  // must not use the object after a 0.
  for (const auto& field : fields) {
    if (!object->AddField(field.key, field.value)) return 0;
  }
  return 1;
}

// The keys must match those in Serialize letter for letter. The results of GetField are not looked
// at, so a key that differs would leave its member at the old value without any error.
int KEL_ProcessOptions::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("OverwriteMode", &m_overwriteMode);
  object->GetField("StreamCount", &m_streamCount);
  object->GetField("FileDelay", &m_fileDelay);
  object->GetField("BlockDelay", &m_blockDelay);
  object->GetField("RetryCount", &m_retryCount);
  object->GetField("RetryTimeOut", &m_retryTimeOut);
  object->GetField("CopyMetaData", &m_copyMetaData);
  object->GetField("MaxPendingTask", &m_maxPendingTask);
  object->GetField("ShowProgress", &m_showProgress);
  object->GetField("DoVerify", &m_doVerify);
  object->GetField("DoMove", &m_doMove);
  object->GetField("DoWipe", &m_doWipe);
  object->GetField("PerfMode", &m_perfMode);
  object->GetField("WipeMode", &m_wipeMode);
  return 1;
}

// The temporary is filled completely before any member changes, so a failed Serialize leaves this
// object as it was.
int KEL_ProcessOptions::SetContent(const KEL_ProcessOptions* other) {
  if (!other) return 0;
  KEL_ConfigObj object("ProcessOptions");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object);
}

const char* KEL_ProcessOptions::GetOverwriteModeName() const {
  switch (m_overwriteMode) {
    case KEL_OVERWRITE_SKIP: return "SKIP";
    case KEL_OVERWRITE_GEN_NAME: return "GEN-NAME";
    case KEL_OVERWRITE_IF_NEWER: return "IF-NEWER";
    default: return "ALWAYS";
  }
}

const char* KEL_ProcessOptions::GetWipeModeName(uint32_t mode) {
  return mode < KEL_WIPE_MODE_COUNT ? kWipeNames[mode] : "SZ";
}

const char* KEL_ProcessOptions::GetWipeModeName() const { return GetWipeModeName(m_wipeMode); }

// The mask is 0x2 | 0x8 | 0x20 = 0x2A. Attributes, times and permissions lie outside it, so 0x205
// (ATTR, TIME, PERM) gives 0, while 0x20A (OWNER, DACL, PERM) gives 1.
int KEL_ProcessOptions::AdminPermissionsRequired() const {
  return (m_copyMetaData & (KEL_COPY_META_OWNER | KEL_COPY_META_DACL | KEL_COPY_META_SACL)) ? 1
                                                                                            : 0;
}

int KEL_ProcessOptions::ExportXml(uint32_t level, KEL_XmlExporter* exporter,
                                  uint32_t parts) const {
  if (!exporter) return 0;
  const uint32_t first = exporter->GetLineCount();
  const uint32_t inner = level + 1;
  int ok = 1;
  if ((parts & KEL_PO_XML_PROGRESS) && m_showProgress)
    ok &= exporter->AddString(inner, "<progress>yes</progress>");
  if ((parts & KEL_PO_XML_OVERWRITE) && m_overwriteMode != KEL_OVERWRITE_ALWAYS)
    ok &= exporter->AddString(inner, "<overwrite>%s</overwrite>", GetOverwriteModeName());
  if ((parts & KEL_PO_XML_STREAMS) && m_streamCount != 1)
    ok &= exporter->AddString(inner, "<streams>%lu</streams>",
                              static_cast<unsigned long>(m_streamCount));
  if ((parts & KEL_PO_XML_COPY) && m_copyMetaData) {
    // Bits without a name have no XML form; an element without any name
    // could not be read back, so it is only written when one name is set.
    std::string names;
    // Names come out in table order, not in bit order: 0x204 gives "PERM TIME", although TIME is
    // the lower bit.
    for (const auto& flag : kCopyFlags) {
      if (!(m_copyMetaData & flag.bit)) continue;
      if (!names.empty()) names += ' ';
      names += flag.name;
    }
    if (!names.empty()) ok &= exporter->AddString(inner, "<copy>%s</copy>", names.c_str());
  }
  if ((parts & KEL_PO_XML_SPEED) && m_perfMode != KEL_PERF_FULL) {
    const char* speed = m_perfMode == KEL_PERF_MEDIUM ? "MEDIUM"
                        : m_perfMode == KEL_PERF_LOW  ? "LOW"
                        : m_perfMode == KEL_PERF_MANUAL ? "MANUAL"
                                                        : "FULL";
    ok &= exporter->AddString(inner, "<speed file-delay='%lu' block-delay='%lu'>%s</speed>",
                              static_cast<unsigned long>(m_fileDelay),
                              static_cast<unsigned long>(m_blockDelay), speed);
  }
  if ((parts & KEL_PO_XML_VERIFY) && m_doVerify)
    ok &= exporter->AddString(inner, "<verify>yes</verify>");
  if ((parts & KEL_PO_XML_WIPE) && m_doWipe)
    ok &= exporter->AddString(inner, "<wipe>%s</wipe>", GetWipeModeName());
  if ((parts & KEL_PO_XML_RETRY_COUNT) && m_retryCount != 0)
    ok &= exporter->AddString(inner, "<retry-count>%lu</retry-count>",
                              static_cast<unsigned long>(m_retryCount));
  // A value left out here is restored by the default in ImportXml, so the two numbers and the
  // member's initial value must be the same. If this test alone changed to 30, a delay of 30 would
  // be left out and read back as 60.
  if ((parts & KEL_PO_XML_RETRY_DELAY) && m_retryTimeOut != 60)
    ok &= exporter->AddString(inner, "<retry-delay>%lu</retry-delay>",
                              static_cast<unsigned long>(m_retryTimeOut));
  if ((parts & KEL_PO_XML_PENDING_TASKS) && m_maxPendingTask != 1000)
    ok &= exporter->AddString(inner, "<pending-tasks>%lu</pending-tasks>",
                              static_cast<unsigned long>(m_maxPendingTask));
  // Returning ok rather than 1 matters when the only AddString failed: the line count is
  // unchanged, yet the caller still gets 0.
  if (exporter->GetLineCount() == first) return ok;
  ok &= exporter->InsertString(first, level, "<process>");
  ok &= exporter->AddString(level, "</process>");
  return ok ? 1 : 0;
}

int KEL_ProcessOptions::ImportXml(KEL_QuorConfigUser* /*user*/, const KEL_XmlElement* element) {
  if (!element) return 0;
  KEL_XmlImporter importer;

  int progress = 0;
  if (!importer.GetBoolValue(element, "PROGRESS", 0, &progress)) return 0;
  m_showProgress = static_cast<uint32_t>(progress);

  if (!importer.GetEnumValue(element, "OVERWRITE", kOverwriteTable, KEL_OVERWRITE_ALWAYS,
                             &m_overwriteMode))
    return 0;
  if (!importer.GetNumValue(element, "STREAMS", uint32_t{1}, &m_streamCount)) return 0;

  if (const KEL_XmlElement* copy = element->GetElement("COPY")) {
    const char* value = copy->GetValue();
    if (!value || !*value) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Copy flags value is missing");
      return 0;
    }
    // Cleared so that the element replaces the flags instead of adding to them: "ATTR TIME" gives
    // 0x1 | 0x4 = 0x5 whatever was set before. With an unknown name further on, the flags read up
    // to then stay stored.
    m_copyMetaData = 0;
    size_t position = 0;
    std::string token;
    while (KEL_GetToken(value, &position, &token)) {
      // Zero stands for "no match", which works because no entry of kCopyFlags has a zero bit.
      uint32_t bit = 0;
      for (const auto& flag : kCopyFlags) {
        if (token == flag.name) bit = flag.bit;
      }
      if (!bit) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid copy flag - %s", token.c_str());
        return 0;
      }
      m_copyMetaData |= bit;
    }
  }

  if (!importer.GetEnumValue(element, "SPEED", kSpeedTable, KEL_PERF_FULL, &m_perfMode)) return 0;
  // A missing SPEED element yields FULL, so any other mode means the element exists and the lookup
  // below finds it.
  if (m_perfMode != KEL_PERF_FULL) {
    const KEL_XmlElement* speed = element->GetElement("SPEED");
    if (!importer.GetNumProperty(speed, "FILE-DELAY", 0, &m_fileDelay)) return 0;
    if (!importer.GetNumProperty(speed, "BLOCK-DELAY", 0, &m_blockDelay)) return 0;
  }

  int verify = 0;
  if (!importer.GetBoolValue(element, "VERIFY", 0, &verify)) return 0;
  m_doVerify = static_cast<uint32_t>(verify);

  // The presence of the element is what switches wiping on. The mode is read into a local first,
  // so a bad name returns with both wipe members unchanged.
  if (element->GetElement("WIPE")) {
    uint32_t mode = 0;
    if (!importer.GetEnumValue(element, "WIPE", kWipeTable, KEL_WIPE_ZERO_1, &mode)) return 0;
    m_doWipe = 1;
    m_wipeMode = mode;
  } else {
    // An export leaves out the mode when wiping is off, so the mode is reset as well instead of
    // keeping one from before the import.
    m_doWipe = 0;
    m_wipeMode = KEL_WIPE_ZERO_1;
  }

  if (!importer.GetNumValue(element, "RETRY-COUNT", uint32_t{0}, &m_retryCount)) return 0;
  if (!importer.GetNumValue(element, "RETRY-DELAY", uint32_t{60}, &m_retryTimeOut)) return 0;
  if (!importer.GetNumValue(element, "PENDING-TASKS", uint32_t{1000}, &m_maxPendingTask))
    return 0;
  return 1;
}
