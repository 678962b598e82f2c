/*
 * Holds one log entry and gives it its text and stored forms. The constructor stamps the entry
 * with the current date and time, and the setters or Deserialize fill in the rest. ToText builds
 * the one text line, which the buffer form of Serialize only cuts to size. The object form stores
 * the raw fields instead, for Deserialize to read back.
 */
#include "core/log/KEL_ProcessOp.h"

#include <cstring>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/text/KEL_Text.h"

namespace {

// Null becomes empty text and anything longer than KEL_PROCOP_STAMP_MAX is cut, so dates and times
// keep to that bound wherever they come from.
std::string Stamp(const char* text) {
  std::string value(text ? text : "");
  if (value.size() > KEL_PROCOP_STAMP_MAX) value.resize(KEL_PROCOP_STAMP_MAX);
  return value;
}

}  // namespace

KEL_ProcessOp::KEL_ProcessOp(uint32_t type) : m_type(type) {
  char date[32] = {};
  char time[32] = {};
  KEL_GetDateString(date, sizeof(date));
  KEL_GetTimeString(time, sizeof(time));
  m_date = Stamp(date);
  m_time = Stamp(time);
  m_valid = 1;
}

const char* KEL_ProcessOp::GetTypeDescr(uint32_t type) {
  switch (type) {
    case KEL_PROCOP_CLS:
      return "CLS";
    case KEL_PROCOP_SIZE:
      return "SIZE";
    case KEL_PROCOP_DUP:
      return "DUP";
    case KEL_PROCOP_HASH:
      return "HASH";
    case KEL_PROCOP_SIG:
      return "SIG";
    case KEL_PROCOP_COPY:
      return "COPY";
    case KEL_PROCOP_MOVE:
      return "MOVE";
    case KEL_PROCOP_DEL:
      return "DEL";
    case KEL_PROCOP_HSM:
      return "HSM";
    case KEL_PROCOP_SYNC:
      return "SYNC";
    case KEL_PROCOP_SCAN:
      return "SCAN";
    case KEL_PROCOP_UCMD:
      return "UCMD";
    default:
      return "ERR";
  }
}

// Masking changes the stored name itself, so no text or saved form can show the original. Only
// ASCII letters change, and the length stays: "Report_2.txt" becomes "XXXXXX_2.XXX".
void KEL_ProcessOp::SetName(const char* name, int mask) {
  m_name.assign(name ? name : "");
  if (!mask) return;
  for (char& c : m_name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) c = 'X';
  }
}

void KEL_ProcessOp::SetDescription(const char* description) {
  m_description.assign(description ? description : "");
}

void KEL_ProcessOp::SetDate(const char* date) { m_date = Stamp(date); }
void KEL_ProcessOp::SetTime(const char* time) { m_time = Stamp(time); }

std::string KEL_ProcessOp::ToText(int lineEnd) const {
  std::string text = GetTypeDescr();
  text += ' ';
  text += m_date;
  text += ' ';
  text += m_time;
  text += ' ';
  // Names come from the file system and may hold line breaks: escaped as
  // the line store does, an entry stays one line and forges no other.
  text += KEL_StringStor::EscapeName(m_description.data(), m_description.size());
  text += ' ';
  text += KEL_StringStor::EscapeName(m_name.data(), m_name.size());
  if (lineEnd) text += '\n';
  return text;
}

size_t KEL_ProcessOp::Serialize(char* buffer, size_t length, int lineEnd) const {
  if (!buffer || length == 0) return 0;
  const std::string text = ToText(lineEnd);
  // One byte is kept for the terminator: a text of 10 characters in a buffer of 10 is cut to 9,
  // while a buffer of 11 takes it whole.
  const size_t count = text.size() < length ? text.size() : length - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return count;
}

int KEL_ProcessOp::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  object->AddField("Type", m_type);
  // Empty texts are left out; a freshly made entry reading the object back simply keeps its own
  // empty ones.
  if (!m_name.empty()) object->AddField("Name", m_name);
  if (!m_description.empty()) object->AddField("Descr", m_description);
  object->AddField("Date", m_date, 1);
  object->AddField("Time", m_time, 1);
  return 1;
}

int KEL_ProcessOp::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("Type", &m_type);
  std::string text;
  if (object->GetField("Name", &text)) m_name = text;
  if (object->GetField("Descr", &text)) m_description = text;
  int found = 0;
  if (object->GetField("Date", &text)) {
    // Stored text can have any length, so it is cut again here.
    m_date = Stamp(text.c_str());
    ++found;
  }
  if (object->GetField("Time", &text)) {
    m_time = Stamp(text.c_str());
    ++found;
  }
  // Name and description may be absent, but date and time must both be there. On 0 the fields
  // found so far have already been set, so the caller should drop the entry.
  return found == 2 ? 1 : 0;
}
