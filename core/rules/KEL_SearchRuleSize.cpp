/*
 * Reads, stores, exports and evaluates a condition on file size. A rule comes from XML text such
 * as KBytes(10...20) or from a config object, and its operator, unit and one or two numbers then
 * steer the description, the export and DoProcess. The unit number is an index into the word
 * tables and the divisors, so their order has to follow the KEL_RULE_UNITS values. Both readers
 * fill the same members, but only the XML one checks the unit, so UnitsText and DoProcess test its
 * range themselves.
 */
#include "core/rules/KEL_SearchRuleSize.h"

#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

const char* const kUnitKeywords[] = {"BYTES", "KBYTES", "MBYTES", "GBYTES"};
const char* const kUnitTexts[] = {"Bytes", "KBytes", "MBytes", "GBytes"};

// The export uses these words too. Import upper-cases them, so KBytes comes back as KBYTES, while
// "inv" matches no keyword and is refused.
const char* UnitsText(uint32_t units) { return units < 4 ? kUnitTexts[units] : "inv"; }


constexpr uint32_t kSizeOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_LT, KEL_RULE_OP_GT,
                                 KEL_RULE_OP_LE, KEL_RULE_OP_GE, KEL_RULE_OP_IN, KEL_RULE_OP_NI};

}  // namespace

int KEL_SearchRuleSize::BuildDescription(std::string* text) const {
  const char* opText = CompareOpText(m_op);
  if (!opText) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleSize::BuildDescription: Unsupported operator type - %ld",
               static_cast<long>(m_op));
    return 0;
  }
  const std::string value =
      IsRangeOp(m_op) ? std::to_string(m_size1) + " To " + std::to_string(m_size2) + " " +
                          UnitsText(m_units)
                    : std::to_string(m_size1) + " " + UnitsText(m_units);
  *text = std::string("Files With Size ") + opText + " " + value;
  return 1;
}

int KEL_SearchRuleSize::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  if (!object->SetField("Size1", m_size1) || !object->SetField("Size2", m_size2) ||
      !object->SetField("Units", m_units))
    return 0;
  return 1;
}

int KEL_SearchRuleSize::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  // The results are ignored: Serialize leaves out Op for EQ, so a missing field is no failure.
  object->GetField("Op", &m_op);
  object->GetField("Size1", &m_size1);
  object->GetField("Size2", &m_size2);
  object->GetField("Units", &m_units);
  return 1;
}

int KEL_SearchRuleSize::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  m_units = KEL_RULE_UNITS_BYTES;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kSizeOps, std::size(kSizeOps), &m_op)) return 0;
  const size_t open = value.find('(');
  const std::string word = UpperAscii(value.substr(0, open));
  // 4 stands for "no keyword matched"; the valid indexes are 0 to 3.
  uint32_t units = 4;
  for (uint32_t i = 0; i < 4; ++i)
    if (word == kUnitKeywords[i]) units = i;
  if (units > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid size units - %s", word.c_str());
    return 0;
  }
  m_units = units;
  // Both reads share this position, so in KBytes(10...20) the second number is looked for after
  // the first. Without a parenthesis it starts at the end of the value, where no number is left.
  size_t position = open == std::string::npos ? value.size() : open;
  // A size that is not a plain number ("abc", "-1", one beyond 64 bits) is
  // refused: read as 0 or as the largest number it would select other files.
  if (!ReadNumber(element, value, &position, "(). ", UINT64_MAX, &m_size1)) return 0;
  if (IsRangeOp(m_op) && !ReadNumber(element, value, &position, "(). ", UINT64_MAX, &m_size2))
    return 0;
  return 1;
}

int KEL_SearchRuleSize::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  std::string value = std::string(UnitsText(m_units)) + "(" + std::to_string(m_size1);
  if (IsRangeOp(m_op)) value += "..." + std::to_string(m_size2);
  value += ")";
  const std::string line =
      OpenTag(m_op, m_op != KEL_RULE_OP_EQ) + value + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleSize::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  static const double kDivisors[] = {1.0, 1024.0, 1048576.0, 1073741824.0};
  if (m_units > 3) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleSize::DoProcess: invalid size units - %ld",
               static_cast<long>(m_units));
    return 0;
  }
  // Divided in floating point to keep the fraction: 1536 bytes in KBYTES gives 1.5, which lies
  // above 1 and below 2, whereas integer division would give exactly 1.
  const double size = static_cast<double>(task->GetSize()) / kDivisors[m_units];
  const double s1 = static_cast<double>(m_size1);
  const double s2 = static_cast<double>(m_size2);
  const int holds = CompareNumber(m_op, size, s1, s2);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported size operator - %ld", static_cast<long>(m_op));
    return 0;
  }
  if (holds) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
