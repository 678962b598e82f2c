/*
 * Fills, stores and restores the head of an analysis report and its list of inputs. Texts from a
 * finished run pass through the setters and the shape's setCut, while ReadHead fills the members
 * directly, with readCut and the read widths. IsLocal and IsCurrent compare the host and date kept
 * in the head with this computer and today. WriteInputs and ReadInputs mirror each other through
 * field names and order, and their callbacks let a report keep data of its own between the inputs.
 */
#include "core/report/KEL_ReportHead.h"

#include <cstring>

#include "core/base/KEL_InputKind.h"
#include "core/config/libquor.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

// Today as the reports store it: "YYYY/MM/DD".
std::string Today() {
  tagKEL_DATE date{};
  KEL_GetCurrentDate(&date);
  char text[64] = "";
  // IsCurrent compares this text byte for byte with the kept date, so a change of format makes
  // dates already stored stop matching.
  KEL_QuorFormatDateString(&date, 3, "/", text, sizeof text);
  return text;
}

}  // namespace

std::string KEL_ReportHead::CutCopy(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  std::string buffer(width + 1, '\0');
  KEL_StrnCpy(buffer.data(), text.c_str(), width + 1);
  // Going through c_str drops the unused null bytes behind the cut text.
  return buffer.c_str();
}

std::string KEL_ReportHead::CutBack(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  // The byte at the cut is the first one dropped; while it is a continuation byte, its character
  // began earlier and must go whole. "abcé" is 5 bytes, so at width 4 the cut moves from 4 to 3
  // and leaves "abc".
  size_t cut = width;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string KEL_ReportHead::Keep(const char* text, size_t width) const {
  const std::string value = text ? text : "";
  return m_shape->setCut ? m_shape->setCut(value, width) : value;
}

// An unreadable or empty computer name gives 0, so it never matches an empty HostName. A name that
// setCut shortened no longer matches either.
int KEL_ReportHead::IsLocal() const {
  char host[256] = "";
  if (!KEL_GetHostName(host, sizeof host) || !*host) return 0;
  return m_host == host ? 1 : 0;
}

int KEL_ReportHead::IsCurrent() const { return m_date == Today() ? 1 : 0; }

void KEL_ReportHead::TakeTexts(const char* title, const char* command, const char* description,
                               const char* signature) {
  SetReportTitle(title);
  SetCommandName(command);
  SetLabel(command);
  SetInputDescription(description);
  SetInputSignature(signature);
}

void KEL_ReportHead::StampNow() {
  SetDate(Today().c_str());
  char text[256] = "";
  KEL_GetTimeString(text, sizeof text);
  SetTime(text);
  // Emptied before each call, so that a call that writes nothing leaves an empty text and not the
  // previous value, such as the time as host name.
  text[0] = 0;
  KEL_GetHostName(text, sizeof text);
  SetHostName(text);
  text[0] = 0;
  KEL_GetUserName(text, sizeof text);
  SetUserName(text);
}

void KEL_ReportHead::ReadHead(const KEL_ConfigObj* state, const char* rateName) {
  const size_t stamp = m_shape->readStamp;
  const size_t text = m_shape->readText;
  KEL_ReportHeader::ReadTexts(state,
                              {{"Date", &m_date, stamp},
                               {"Time", &m_time, stamp},
                               {"HostName", &m_host, text},
                               {"UserName", &m_user, text},
                               {"ReportTitle", &m_title, text},
                               {"CommandName", &m_command, text},
                               {"Label", &m_label, text},
                               {"Comment", &m_comment, m_shape->readComment},
                               {"InputDescription", &m_inputDescription, text},
                               {"InputSignature", &m_inputSignature, text}},
                              m_shape->readCut);
  state->GetField("ProcessTime", &m_processTime);
  state->GetField(rateName, &m_filesPerSec);
}

int KEL_ReportHead::WriteStampedHead(KEL_ConfigObj* state, int32_t type,
                                     const char* version) const {
  // ReadHead also looks for the input description and signature, the process time and the rate.
  // They are not written here, so a report that wants them back adds them itself.
  return KEL_ReportHeader::Write(state, {{"FileType", type},
                                         {"Version", version},
                                         {"Date", &m_date},
                                         {"Time", &m_time},
                                         {"HostName", &m_host},
                                         {"UserName", &m_user},
                                         {"ReportTitle", &m_title},
                                         {"CommandName", &m_command},
                                         {"Label", &m_label},
                                         {"Comment", &m_comment}});
}

int KEL_ReportHead::WriteInputs(KEL_ConfigObj* state, const KEL_List<uint32_t>& inputs,
                                const std::function<int(size_t index)>& after) {
  int ok = 1;
  size_t index = 0;
  // Any item other than KEL_INPUT_FILE is stored as a directory, and a missing name as an empty
  // path.
  for (auto* node = inputs.GetHead(); ok && node; node = node->GetNext(), ++index)
    ok = state->AddField(node->GetItem() == KEL_INPUT_FILE ? "InputFile" : "InputDir",
                         node->GetName() ? node->GetName() : "") &&
         (!after || after(index));
  return ok;
}

int KEL_ReportHead::ReadInputs(const KEL_ConfigObj* state, KEL_List<uint32_t>* inputs,
                               const std::function<int(const KEL_Field& field)>& other) {
  // Emptied first, so a failure further down leaves the inputs read so far, not the earlier list.
  inputs->RemoveAll();
  for (size_t i = 0; i < state->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!state->GetFieldByIndex(i, &field) || !field->GetName()) continue;
    const char* name = field->GetName();
    const int isFile = std::strcmp(name, "InputFile") == 0;
    if (!isFile && std::strcmp(name, "InputDir") != 0) {
      // Fields come in stored order, so what `after` wrote behind an input arrives here while that
      // input is the last one added.
      if (other && !other(*field)) return 0;
      continue;
    }
    if (!inputs->AddItem(isFile ? KEL_INPUT_FILE : KEL_INPUT_DIRECTORY, field->GetText().c_str()))
      return 0;
  }
  return 1;
}
