/*
 * Supplies what the rule kinds share: default answers for the virtual members, the name and type
 * fields of the configuration form, and static helpers for operators, text and numbers. In an XML
 * import GetElementText fetches the bounded value, GetOpAttribute turns a keyword into an operator
 * id, and ReadNumber takes numbers off the value through ParseDecimal. Operator lookups in both
 * directions go through kOps. The static helpers keep no state between calls, so the caller holds
 * the read position and the default operator.
 */
#include "core/rules/KEL_SearchRule.h"

#include <cstring>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

namespace {

struct OpEntry {
  const char* keyword;
  const char* text;
  int negated;
};

// Indexed directly by operator id, so row order must follow the KEL_RULE_OP_ values: row 5 is IN
// (5), row 17 is YEAR (17). A row moved or inserted gives ids already stored another meaning.
// KEL_RULE_OP_FUTURE (18) has no row and gets the out-of-table answers.
constexpr OpEntry kOps[] = {
    {"EQ", "Equals", 0},
    {"LT", "Less Than", 0},
    {"GT", "Greater Than", 0},
    {"LE", "Less or Equal", 0},
    {"GE", "Greater or Equal", 0},
    {"IN", "In Range", 0},
    {"NI", "Not In Range", 1},
    {"NE", "Not Equal", 1},
    {"BW", "Begins With", 0},
    {"NB", "Not Begin With", 1},
    {"CS", "Contains", 0},
    {"NC", "Not Contain", 1},
    {"EW", "Ends With", 0},
    {"NS", "Not End With", 1},
    {"TODAY", "Today", 0},
    {"WEEK", "During This Week", 0},
    {"MONTH", "During This Month", 0},
    {"YEAR", "During This Year", 0},
};
constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];

}  // namespace

KEL_SearchRule::KEL_SearchRule() { m_valid = 1; }

int KEL_SearchRule::BuildDescription(std::string* text) const {
  if (text) *text = "No description available";
  return 1;
}

int KEL_SearchRule::BuildRuleDescriptor(std::string*) const { return 1; }

int KEL_SearchRule::Init(KEL_QuorConfig*, KEL_QuorConfigUser*, KEL_ConfigObj*) { return 1; }

int KEL_SearchRule::Init(const char*) { return 1; }

int KEL_SearchRule::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  if (!object->SetField("Name", m_ruleName.c_str())) return 0;
  return object->SetField("RuleType", m_ruleType) ? 1 : 0;
}

int KEL_SearchRule::Deserialize(const KEL_XmlElement*) { return 1; }

// A field that is absent does not fail the load. The name goes through SetRuleName so that its
// length limit holds here too.
int KEL_SearchRule::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  std::string name;
  if (object->GetField("Name", &name)) SetRuleName(name.c_str());
  object->GetField("RuleType", &m_ruleType);
  return 1;
}

void KEL_SearchRule::SetRuleName(const char* name) {
  m_ruleName.assign(name ? name : "");
  if (m_ruleName.size() > KEL_RULE_NAME_MAX) m_ruleName.resize(KEL_RULE_NAME_MAX);
}

const char* KEL_SearchRule::GetOpDescriptor(uint32_t op) {
  return op < kOpCount ? kOps[op].text : "";
}

// Gives an empty string rather than null for an unknown id, because OpenTag appends the result and
// GetOpAttribute passes it to strcmp.
const char* KEL_SearchRule::GetOpDescriptorEx(uint32_t op) {
  return op < kOpCount ? kOps[op].keyword : "";
}

int KEL_SearchRule::IsNotOperator(uint32_t op) { return op < kOpCount ? kOps[op].negated : 0; }

std::string KEL_SearchRule::UpperAscii(std::string_view text) {
  std::string out(text);
  // Plain range tests keep the result independent of the locale and leave the bytes of UTF-8
  // multi-byte characters unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string KEL_SearchRule::ElementName() const {
  std::string out(m_ruleName);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Covers ids 0 to 7 only, with wording of its own: GT reads "More Than" here but "Greater Than" in
// kOps.
const char* KEL_SearchRule::CompareOpText(uint32_t op) {
  static const char* const kTexts[] = {"Equals",        "Less Than",     "More Than",
                                       "Less or Equal", "More or Equal", "In Range",
                                       "Out Of Range",  "Not Equal"};
  return op < std::size(kTexts) ? kTexts[op] : nullptr;
}

// A negated operator returns the result of its positive twin: NE on two equal texts gives 1. The
// caller has to invert it (IsNotOperator tells when), after ruling out -1. An empty value is
// contained in every text, so BW, CS and EW then give 1.
int KEL_SearchRule::CompareText(uint32_t op, std::string_view text, std::string_view value) {
  switch (op) {
    case KEL_RULE_OP_EQ:
    case KEL_RULE_OP_NE:
      return text == value ? 1 : 0;
    case KEL_RULE_OP_BW:
    case KEL_RULE_OP_NB:
      return text.starts_with(value) ? 1 : 0;
    case KEL_RULE_OP_CS:
    case KEL_RULE_OP_NC:
      return text.find(value) != std::string_view::npos ? 1 : 0;
    case KEL_RULE_OP_EW:
    case KEL_RULE_OP_NS:
      return text.ends_with(value) ? 1 : 0;
    default:
      return -1;
  }
}

int KEL_SearchRule::GetElementText(const KEL_XmlElement* element, size_t maxLength,
                                   std::string* out) {
  if (!element) return 0;
  const char* value = element->GetValue();
  if (!value || !*value) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: rule value is missing.", element->GetName());
    return 0;
  }
  const size_t length = element->GetValueLength();
  // The limit is inclusive: with 255, a value of 255 bytes passes and one of 256 is refused.
  if (length > maxLength) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: rule value is too long (%zu bytes, at most %zu).",
               element->GetName(), length, maxLength);
    return 0;
  }
  out->assign(value, length);
  return 1;
}

int KEL_SearchRule::GetOpAttribute(const KEL_XmlElement* element, const uint32_t* allowed,
                                   size_t count, uint32_t* op) {
  const char* text = element ? element->GetAttribute("OP") : nullptr;
  // Success without touching *op, so the caller must set its default operator before the call.
  if (!text || !*text) return 1;
  for (size_t i = 0; i < count; ++i) {
    if (std::strcmp(text, GetOpDescriptorEx(allowed[i])) == 0) {
      *op = allowed[i];
      return 1;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported operator type - %s", text);
  return 0;
}

std::string KEL_SearchRule::OpenTag(uint32_t op, bool withOp) const {
  std::string tag = "<" + ElementName();
  if (withOp) {
    tag += " op='";
    tag += GetOpDescriptorEx(op);
    tag += "'";
  }
  tag += ">";
  return tag;
}

int KEL_SearchRule::ParseDecimal(const std::string& text, uint64_t max, uint64_t* value) {
  if (text.empty()) return 0;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so number never wraps. With max 255, "25" followed by 5 passes
    // since (255 - 5) / 10 is 25; followed by 6 the bound is 24 and it is refused. The digit > max
    // test keeps max - digit from wrapping when max is below 9.
    if (digit > max || number > (max - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  *value = number;
  return 1;
}

int KEL_SearchRule::ReadNumber(const KEL_XmlElement* element, const std::string& value,
                               size_t* position, const char* separators, uint64_t max,
                               uint64_t* number) {
  std::string token;
  // ParseDecimal runs only once a token was found. *position carries over between calls, which
  // lets a caller read several numbers from one value.
  if (!KEL_GetTokenEx(value.c_str(), position, &token, separators) ||
      !ParseDecimal(token, max, number)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: syntax error in the rule value.", element->GetName());
    return 0;
  }
  return 1;
}

int KEL_SearchRule::IsStopped(KEL_Event* stop) {
  return stop && stop->Wait(0) == KEL_WAIT_SIGNALLED ? 1 : 0;
}
