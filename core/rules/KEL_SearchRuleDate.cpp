/*
 * Turns one or two reference date texts into calendar dates and sortable number keys, then matches
 * a file by comparing the key of its own date with them. Texts arrive through the setters, a
 * configuration object or XML, and ParseDates turns them into m_date1, m_date2 and the two keys.
 * DoProcess reads only the keys and BuildDescription mainly the dates, so both depend on a parse
 * having run after the texts or the operator changed. The rule type picks which of the three file
 * dates is used, and it must be set before evaluation.
 */
#include "core/rules/KEL_SearchRuleDate.h"

#include <cstdio>
#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/config/libquor.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Operator names used in XML with the ids kept in m_op. The same ids index kOpTexts in
// BuildDescription, so 7 stands for NE here and for "Not On" there; a change to one needs the
// other. The entry with the null name ends the table.
const tagKEL_XML_ENUM kDateOps[] = {{0, "EQ"}, {7, "NE"}, {1, "LT"}, {2, "GT"}, {3, "LE"},
                                    {4, "GE"}, {5, "IN"}, {6, "NI"}, {0, nullptr}};

// Digits of `text` from `from`, up to `to` (exclusive) or the first other byte.
int ReadNumber(const std::string& text, size_t from, size_t to) {
  // With "2021-03-15", from 5 and to 7 the result is 3. A range that starts with no digit gives 0,
  // which ParseDate refuses.
  int value = 0;
  for (size_t i = from; i < to && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// Parses one reference date; 0 after a report.
int ParseDate(const std::string& text, tagKEL_DATE* date, uint32_t* key) {
  if (text.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid reference date string");
    return 0;
  }
  // The parts are read at fixed positions, so the text must have exactly ten characters. The
  // characters at 4 and 7 are not looked at, which is why any separator works.
  if (text.size() != 10) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid reference date string - %s", text.c_str());
    return 0;
  }
  *date = tagKEL_DATE{};
  date->day = static_cast<int16_t>(ReadNumber(text, 8, text.size()));
  date->month = static_cast<int16_t>(ReadNumber(text, 5, 7));
  date->year = static_cast<int16_t>(ReadNumber(text, 0, 4));
  // A zero part means zeros or no leading digit at its place. The key is written only past this
  // check, so a refused text leaves the earlier key unchanged. For "2021-03-15" it becomes 2021 *
  // 10000 + 3 * 100 + 15 = 20210315.
  if (date->year == 0 || date->month == 0 || date->day == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid reference date string - %s", text.c_str());
    return 0;
  }
  *key = static_cast<uint32_t>(date->year) * 10000u + static_cast<uint32_t>(date->month) * 100u +
         static_cast<uint32_t>(date->day);
  return 1;
}

// "15-Mar-2021"; the stored text itself for a date never parsed.
std::string DateText(const tagKEL_DATE& date, const std::string& stored) {
  // A successful parse cannot give year 0, so that value marks a date still in its initial state.
  if (date.year == 0) return stored;
  char month[8];
  KEL_QuorGetMonthSName(date.month, month, sizeof month);
  char out[64];
  // The precisions pad with zeros: day 5 prints as "05".
  std::snprintf(out, sizeof out, "%.2d-%s-%.4d", date.day, month, date.year);
  return out;
}

const tagKEL_DATE_TIME* FileDate(uint32_t type, const KEL_FileTask* task) {
  switch (type) {
    case KEL_RULE_TYPE_ADATE: return &task->GetFileDate()->accessed;
    case KEL_RULE_TYPE_CDATE: return &task->GetFileDate()->created;
    case KEL_RULE_TYPE_MDATE: return &task->GetFileDate()->modified;
    default: return nullptr;
  }
}

}  // namespace

int KEL_SearchRuleDate::ParseDates() {
  // The second text is parsed only for a range operator; otherwise m_date2 and m_key2 keep their
  // old values. A later switch to a range operator therefore needs a new parse.
  if (!ParseDate(m_time1, &m_date1, &m_key1)) return 0;
  if (IsRangeOp(m_op) && !ParseDate(m_time2, &m_date2, &m_key2)) return 0;
  return 1;
}

// SetTime1 and SetTime2 store text only, so call Init after them to bring the dates and keys up to
// date. The three arguments are not used.
int KEL_SearchRuleDate::Init(KEL_QuorConfig*, KEL_QuorConfigUser*, KEL_ConfigObj*) {
  return ParseDates();
}

void KEL_SearchRuleDate::GetFileInfoFlags(uint32_t* flags) const {
  // The bit is added with OR, so flags already collected by the caller stay set.
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_ADATE: *flags |= KEL_RULE_INFO_ACCESSED; break;
    case KEL_RULE_TYPE_CDATE: *flags |= KEL_RULE_INFO_CREATED; break;
    case KEL_RULE_TYPE_MDATE: *flags |= KEL_RULE_INFO_MODIFIED; break;
    default: break;
  }
}

int KEL_SearchRuleDate::BuildDescription(std::string* text) const {
  text->clear();
  const char* what = nullptr;
  switch (GetRuleType()) {
    case KEL_RULE_TYPE_ADATE: what = "Last Accessed"; break;
    case KEL_RULE_TYPE_CDATE: what = "Created"; break;
    case KEL_RULE_TYPE_MDATE: what = "Modified"; break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleDate::BuildDescription: Unsupported rule type - %ld",
                 static_cast<long>(GetRuleType()));
      return 0;
  }
  static const char* const kOpTexts[] = {"On",          "Before",   "After",        "Before or On",
                                         "After or On", "In Range", "Out Of Range", "Not On"};
  // m_op is unsigned, so this one upper bound keeps the index within the eight texts, 0 to 7.
  if (m_op >= std::size(kOpTexts)) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_SearchRuleDate::BuildDescription: Unsupported operator type - %ld",
               static_cast<long>(m_op));
    return 0;
  }
  std::string value = DateText(m_date1, m_time1);
  if (IsRangeOp(m_op)) value += " To " + DateText(m_date2, m_time2);
  *text = std::string("Files ") + what + " " + kOpTexts[m_op] + " " + value;
  return 1;
}

int KEL_SearchRuleDate::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  // EQ is the default of m_op and is left out. Both texts are stored for each operator, even when
  // the second is not in use.
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  if (!object->SetField("Time1", m_time1.c_str()) || !object->SetField("Time2", m_time2.c_str()))
    return 0;
  return 1;
}

int KEL_SearchRuleDate::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  // The results are not checked, because a missing "Op" is normal: Serialize omits it for EQ. Bad
  // or missing date text shows up in ParseDates instead.
  object->GetField("Op", &m_op);
  object->GetField("Time1", &m_time1);
  object->GetField("Time2", &m_time2);
  return ParseDates();
}

int KEL_SearchRuleDate::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  std::string value;
  if (!GetElementText(element, KEL_RULE_VALUE_MAX, &value)) return 0;
  KEL_XmlImporter importer;
  if (!importer.GetEnumProperty(element, "OP", kDateOps, 0, &m_op, 0)) return 0;
  std::string tokens[2];
  // A range is written as "2021-03-01...2021-03-31" and split at '.', giving two tokens. In XML a
  // date therefore needs another separator: "2021.03.15" would be cut to "2021" and fail the
  // ten-character check.
  const size_t wanted = IsRangeOp(m_op) ? 2 : 1;
  size_t position = 0;
  for (size_t i = 0; i < wanted; ++i) {
    if (!KEL_GetToken(value.c_str(), &position, &tokens[i], '.')) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: syntax error in the rule value.", element->GetName());
      return 0;
    }
    if (tokens[i].size() > KEL_RULE_DATE_TEXT_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Rule %s: reference date is too long - %s", element->GetName(),
                 tokens[i].c_str());
      return 0;
    }
  }
  // The texts are replaced only after every wanted token was read and measured, so a syntax error
  // keeps the old ones, though m_op has already changed.
  m_time1 = tokens[0];
  if (wanted == 2) m_time2 = tokens[1];
  return ParseDates();
}

int KEL_SearchRuleDate::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  std::string value = KEL_XmlEscape(m_time1);
  // The stored texts are exported, not the parsed dates, so the user's separator survives. They
  // are escaped because a separator may be a character with a meaning in XML.
  if (IsRangeOp(m_op)) value += "..." + KEL_XmlEscape(m_time2);
  const std::string line = OpenTag(m_op, true) + value + "</" + ElementName() + ">";
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleDate::DoProcess(const KEL_FileTask* task, KEL_Event*,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  const tagKEL_DATE_TIME* date = FileDate(GetRuleType(), task);
  if (!date) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported date rule type - %ld",
               static_cast<long>(GetRuleType()));
    return 0;
  }
  // Dates before year 1 never occur in a file record; clamp so the key
  // stays a plain calendar order.
  const uint32_t key = static_cast<uint32_t>(date->year < 0 ? 0 : date->year) * 10000u +
                       static_cast<uint32_t>(date->month < 0 ? 0 : date->month) * 100u +
                       static_cast<uint32_t>(date->day < 0 ? 0 : date->day);
  // Both sides use the same key form, so number order is calendar order: 20210331 is below
  // 20210401. The second key matters only to range operators.
  const int holds = CompareNumber(m_op, key, m_key1, m_key2);
  if (holds < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported date operator - %ld", static_cast<long>(m_op));
    return 0;
  }
  if (holds) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
