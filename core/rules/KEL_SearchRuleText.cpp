/*
 * Searches a file's bytes for a fixed text and turns the outcome into a rule result. DoProcess
 * leaves the reading to Contains and maps its four outcomes (found, absent, stopped, unreadable)
 * to match, no match or error according to the operator. The search takes the length from m_text
 * itself, so it does not depend on the length that Init stores for GetTextLength. An empty text is
 * refused by description, Init, export and evaluation, while the config object methods let it
 * pass.
 */
#include "core/rules/KEL_SearchRuleText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "platform/text/KEL_Text.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr uint32_t kTextOps[] = {KEL_RULE_OP_CS, KEL_RULE_OP_NC};

}  // namespace

int KEL_SearchRuleText::BuildDescription(std::string* text) const {
  if (m_text.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleText::BuildDescription: invalid rule value");
    return 0;
  }
  *text = std::string(m_op == KEL_RULE_OP_NC ? "Not " : "") + "Containing Text: " + m_text;
  return 1;
}

int KEL_SearchRuleText::Init(KEL_QuorConfig*, KEL_QuorConfigUser*, KEL_ConfigObj*) {
  if (m_text.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleText::Init: invalid rule value");
    return 0;
  }
  m_textLength = static_cast<uint32_t>(m_text.size());
  return 1;
}

int KEL_SearchRuleText::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  if (m_op != KEL_RULE_OP_CS && !object->SetField("Op", m_op)) return 0;
  if (!m_text.empty() && !object->SetField("Text", m_text.c_str())) return 0;
  return 1;
}

int KEL_SearchRuleText::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  std::string text;
  // Serialize leaves out an empty text, so a missing field is normal here and keeps the current
  // m_text.
  if (object->GetField("Text", &text)) m_text = text;
  return 1;
}

int KEL_SearchRuleText::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_CS;
  std::string value;
  if (!GetElementText(element, KEL_RULE_TEXT_MAX, &value)) return 0;
  if (!GetOpAttribute(element, kTextOps, std::size(kTextOps), &m_op)) return 0;
  m_text = value;
  return 1;
}

int KEL_SearchRuleText::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (m_text.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleText::ExportXml: invalid rule value");
    return 0;
  }
  const std::string line = OpenTag(m_op, m_op != KEL_RULE_OP_CS) + KEL_XmlEscape(m_text) + "</" +
                           ElementName() + ">";
  // Passed as an argument and not as the format, since a percent sign in the text would otherwise
  // be read as a conversion.
  return exporter->AddString(level, "%s", line.c_str());
}

int KEL_SearchRuleText::Contains(const KEL_FileTask* task, KEL_Event* stop) const {
  const size_t length = m_text.size();
  const uint64_t size = task->GetSize();
  // Too small to hold the text: decided without opening the file.
  if (length == 0 || size == 0 || size < length) return 0;
  KEL_File file = task->OpenContent();
  if (!file.IsValid()) return -2;

  // length is at least 1 here, so this cannot wrap. One byte less than the text means the kept
  // tail never holds a whole occurrence. For ABCD it is 3: a block ending in AB leaves those two
  // bytes in front of the CD that opens the next block.
  const size_t carryMax = length - 1;
  const size_t bufferSize = KEL_RULE_TEXT_BLOCK + carryMax;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
  if (!buffer) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(bufferSize));
    return -2;
  }
  uint64_t remaining = size;
  size_t carry = 0;  // bytes of the previous block kept in front
  while (remaining != 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(remaining, KEL_RULE_TEXT_BLOCK));
    uint32_t count = 0;
    if (!file.Read(buffer.get() + carry, want, &count)) return -2;
    // This also ends the loop, because remaining does not fall when no bytes arrive.
    if (count == 0) return 0;  // shorter than when it was scanned
    const size_t filled = carry + count;
    // Searched before the stop is polled, so an occurrence already read still counts.
    if (KEL_FindPattern(buffer.get(), filled, m_text.data(), length)) return 1;
    if (IsStopped(stop)) return -1;
    remaining -= std::min<uint64_t>(remaining, count);
    // Keep the tail that could begin an occurrence ending in the next block.
    const size_t keep = std::min(carryMax, filled);
    // The two ranges can overlap after a short read, hence memmove: with filled 5 and keep 3,
    // bytes 2 to 4 move to 0 to 2.
    std::memmove(buffer.get(), buffer.get() + filled - keep, keep);
    carry = keep;
  }
  return 0;
}

int KEL_SearchRuleText::DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  if (m_text.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleText::DoProcess: invalid rule value");
    return 0;
  }
  const int found = Contains(task, stop);
  if (found == -1) return 1;  // stopped: neither contained nor not contained
  if (found == -2) {
    // Unread is unknown: the file neither contains nor lacks the text.
    *result = KEL_SEARCH_RESULT_ERROR;
    return 1;
  }
  // Only 0 and 1 may get here; -1 and -2 would count as true, so both have to return above.
  if ((m_op == KEL_RULE_OP_NC) ? !found : found) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
