/*
 * Matches a JPEG file by the text of one EXIF tag. DoProcess runs its cheap checks first, the rule
 * value and the file extension, and only then opens the content, reads the tag into a local buffer
 * and compares it. Operator, tag number and value come from the setters, a configuration object or
 * XML. The tag number is written in hexadecimal both in descriptions and in exported XML.
 */
#include "core/rules/KEL_SearchRuleExif.h"

#include <cstdio>
#include <cstring>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/exif/KEL_ExifReader.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Operators offered to GetOpAttribute on XML import: four text tests, each followed by its
// negation.
constexpr uint32_t kExifOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_CS, KEL_RULE_OP_NC,
                                 KEL_RULE_OP_BW, KEL_RULE_OP_NB, KEL_RULE_OP_EW, KEL_RULE_OP_NS};
constexpr size_t kTagTextSize = 4096;

// Upper-case digits without prefix or leading zeros: 271 gives "10F". A 32-bit value needs at most
// eight digits and the end byte, so the buffer is large enough.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

int KEL_SearchRuleExif::BuildDescription(std::string* text) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExif::BuildDescription: invalid rule value");
    return 0;
  }
  const char* name = m_user ? m_user->GetExifTagDescription(m_tag) : "Unknown";
  *text = "EXIF Tag " + Hex(m_tag) + " (" + name + ") " + GetOpDescriptor(m_op) + " " + m_value;
  return 1;
}

int KEL_SearchRuleExif::Init(KEL_QuorConfig*, KEL_QuorConfigUser*, KEL_ConfigObj*) {
  // The reader is made only to test that this works and is dropped on return; DoProcess makes its
  // own.
  KEL_ExifReader reader;
  if (!reader.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExif::Init: Cannot create EXIF reader");
    return 0;
  }
  return 1;
}

int KEL_SearchRuleExif::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (!object->SetField("Op", m_op) || !object->SetField("Tag", m_tag)) return 0;
  if (!m_value.empty() && !object->SetField("Value", m_value.c_str())) return 0;
  return 1;
}

int KEL_SearchRuleExif::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  object->GetField("Tag", &m_tag);
  std::string value;
  // Read through a local so that m_value is replaced only when the field was found; Serialize
  // omits it for an empty value.
  if (object->GetField("Value", &value)) m_value = value;
  return 1;
}

int KEL_SearchRuleExif::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_TEXT_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kExifOps, std::size(kExifOps), &m_op)) return 0;
  KEL_XmlImporter importer;
  if (!importer.GetHexProperty(element, "TAG", 0xFFFFFFFFu, &m_tag)) return 0;
  // Assigned last, so a failed import keeps the old value, while m_op has already been reset to
  // EQ.
  m_value = value;
  return 1;
}

int KEL_SearchRuleExif::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExif::ExportXml: invalid rule value");
    return 0;
  }
  std::string line = "<" + ElementName() + " tag='" + Hex(m_tag) + "'";
  // EQ needs no attribute because the XML import starts from EQ.
  if (m_op != KEL_RULE_OP_EQ) line += std::string(" op='") + GetOpDescriptorEx(m_op) + "'";
  line += ">" + KEL_XmlEscape(m_value) + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleExif::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  // Without a value every tag text would begin with, contain and end with
  // it, and NE would hold for every tag.
  if (m_value.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExif::DoProcess: invalid rule value");
    return 0;
  }
  // Only JPEG files named so are examined; nothing else is touched.
  if (UpperAscii(task->GetFileExt()) != "JPG") return 1;
  // Read from the folder the walk listed the file in when it holds it.
  KEL_File file = task->OpenContent();
  KEL_ExifReader reader;
  std::string text(kTagTextSize, '\0');
  // A tag that cannot be read leaves here, before the negation below, so NE and the other negated
  // operators do not match such a file either.
  if (!reader.GetTagValue(&file, m_tag, text.data(), kTagTextSize)) return 1;
  // Cuts the buffer at the first zero byte. With all 4096 bytes kept, the padding would count as
  // text and EQ or EW would fail.
  text.resize(std::strlen(text.c_str()));
  const int holds = CompareText(m_op, text, m_value);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleExif: Unsupported operator - %ld",
               static_cast<long>(m_op));
  }
  // The comparison result is taken as that of the positive test, and negation is applied here. For
  // NE with tag text "A" and value "B" the test gives 0, so the file matches.
  const int comparison = holds == 1 ? 1 : 0;
  if (IsNotOperator(m_op) ? !comparison : comparison) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
