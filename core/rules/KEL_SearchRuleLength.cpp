/*
 * Matches a file by the length of its name, its directory or its full name, compared with one
 * number or a range of two. The rule type selects the text to measure and m_op the comparison, so
 * both must be set before BuildDescription or DoProcess; an unsupported value of either is
 * reported and gives 0. The second length counts only for range operators, but the configuration
 * object stores it in each case.
 */
#include "core/rules/KEL_SearchRuleLength.h"

#include <cstring>
#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

// Operators offered to GetOpAttribute on XML import: the six plain number comparisons and the two
// range operators.
constexpr uint32_t kLengthOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_LT, KEL_RULE_OP_GT,
                                   KEL_RULE_OP_LE, KEL_RULE_OP_GE, KEL_RULE_OP_IN, KEL_RULE_OP_NI};

}  // namespace

int KEL_SearchRuleLength::BuildDescription(std::string* text) const {
  // Operator and type are both checked before the output is written, so a failure leaves the
  // caller's text as it was.
  const char* opText = CompareOpText(m_op);
  if (!opText) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleLength::BuildDescription: Unsupported operator type - %ld",
               static_cast<long>(m_op));
    return 0;
  }
  const char* what = nullptr;
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_NLENGTH: what = "Name Length"; break;
    case KEL_RULE_TYPE_PLENGTH: what = "Path Length"; break;
    case KEL_RULE_TYPE_FLENGTH: what = "Full Name Length"; break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleLength::BuildDescription: Unsupported rule type - %ld",
                 static_cast<long>(GetRuleType()));
      return 0;
  }
  // Lengths 5 and 10 give "5 To 10 Characters" for a range operator and "5 Characters" otherwise.
  const std::string value = IsRangeOp(m_op) ? std::to_string(m_length1) + " To " +
                                                std::to_string(m_length2) + " Characters"
                                          : std::to_string(m_length1) + " Characters";
  *text = std::string(what) + " " + opText + " " + value;
  return 1;
}

int KEL_SearchRuleLength::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  if (!object->SetField("Length1", m_length1) || !object->SetField("Length2", m_length2)) return 0;
  return 1;
}

int KEL_SearchRuleLength::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  // A missing "Op" is no error, because Serialize leaves it out for EQ.
  object->GetField("Op", &m_op);
  object->GetField("Length1", &m_length1);
  object->GetField("Length2", &m_length2);
  return 1;
}

int KEL_SearchRuleLength::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kLengthOps, std::size(kLengthOps), &m_op)) return 0;
  size_t position = 0;
  uint64_t number = 0;
  // The limit of UINT32_MAX makes the narrowing cast below lossless.
  if (!ReadNumber(element, value, &position, ".", UINT32_MAX, &number)) return 0;
  m_length1 = static_cast<uint32_t>(number);
  if (IsRangeOp(m_op)) {
    // Goes on from the position the first call left, so "5...10" gives 5 and then 10. If this
    // second number fails, m_length1 has already been replaced. Without a range operator m_length2
    // keeps its old value.
    if (!ReadNumber(element, value, &position, ".", UINT32_MAX, &number)) return 0;
    m_length2 = static_cast<uint32_t>(number);
  }
  return 1;
}

int KEL_SearchRuleLength::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  // Joined with dots because the import takes '.' as the separator between the two numbers.
  const std::string value = IsRangeOp(m_op)
                                ? std::to_string(m_length1) + "..." + std::to_string(m_length2)
                                : std::to_string(m_length1);
  const std::string line =
      OpenTag(m_op, m_op != KEL_RULE_OP_EQ) + value + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleLength::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                    tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  size_t length = 0;
  // The length is counted in bytes up to the terminating zero: "a.txt" gives 5.
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_NLENGTH: length = std::strlen(task->GetFileName()); break;
    case KEL_RULE_TYPE_PLENGTH: length = std::strlen(task->GetDirName()); break;
    case KEL_RULE_TYPE_FLENGTH: length = std::strlen(task->GetFullName()); break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleLength::DoProcess: invalid rule type - %ld",
                 static_cast<long>(GetRuleType()));
      return 0;
  }
  // For example, length 5 with LT and m_length1 10 holds, so the file matches. A negative answer
  // means an unknown operator and is returned as an evaluation error, which callers can tell from
  // a plain non-match by the return value 0.
  const int holds = CompareNumber(m_op, length, m_length1, m_length2);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported size operator - %ld", static_cast<long>(m_op));
    return 0;
  }
  if (holds) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
