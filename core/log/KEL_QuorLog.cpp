/*
 * Keeps program messages as heap records in a numbered list behind one mutex and hands out copies
 * of them. AddMessage makes room by recycling the oldest block, while both PushMessage forms go
 * through PushRecord and append without a maximum. Show, SaveTextReport and Serialize work on the
 * snapshot GetMessageList takes, so no console or file output runs under the mutex. Failures are
 * reported with the mutex free, because a report may come back into the log on the same thread.
 * Deserialize rebuilds the log through AddMessage.
 */
#include "core/log/KEL_QuorLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/file/KEL_File.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

// Every label is three characters wide, so the columns stay aligned; a level outside 2 to 5 gets
// "UNN".
const char* LevelLabel(uint32_t level) {
  switch (level) {
    case 2: return " D ";
    case 3: return " I ";
    case 4: return " W ";
    case 5: return "ERR";
    default: return "UNN";
  }
}

// Set while this thread reports a failed AddMessage: the error callback adds
// that report to the log, and when that add fails too it must not report
// again, or a log out of memory would recurse without end.
thread_local int t_reportingAddFailure = 0;

void CopyRecord(tagKEL_ERROR_DESCR* dest, const tagKEL_ERROR_DESCR& source) {
  dest->level = source.level;
  // Bounded copies (reading at most each field's size): a caller's record
  // need not be zero-terminated.
  KEL_StrnCpy(dest->date, source.date, sizeof dest->date);
  KEL_StrnCpy(dest->time, source.time, sizeof dest->time);
  KEL_StrnCpy(dest->text, source.text, sizeof dest->text);
}

// Formats into a stack buffer and makes a second pass only for longer results. 255 bytes still fit
// with their terminator; for 256 the string grows to 257 for the second pass and is then cut back
// to 256. No format, or a formatting error, gives an empty string.
std::string Format(const char* format, va_list args) {
  if (!format) return {};
  va_list again;
  // The first vsnprintf uses up `args`, so the copy for a second pass has to be taken before it.
  va_copy(again, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  std::string out;
  if (n < 0) {
    out.clear();
  } else if (static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string Line(const tagKEL_ERROR_DESCR& r) {
  std::string line = LevelLabel(r.level);
  line += ' ';
  line += r.date;
  line += ' ';
  line += r.time;
  line += ' ';
  line += r.text;
  return line;
}

}  // namespace

KEL_QuorLog::KEL_QuorLog(uint32_t maxMessages, int syslogInfoMsgs)
    : m_messages(0), m_maxMessages(maxMessages ? maxMessages : 1), m_syslogInfoMsgs(syslogInfoMsgs) {
  m_valid = m_messages.IsValid();
}

KEL_QuorLog::~KEL_QuorLog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.ClearAll();
}

// Returns a zeroed record, or null instead of throwing, so the callers can report the failure. A
// hit on the KEL_FAULT_ALLOC fault point takes the same path as a failed allocation.
tagKEL_ERROR_DESCR* KEL_QuorLog::AllocRecord() {
  if (KEL_FaultHit(KEL_FAULT_ALLOC)) return nullptr;
  return new (std::nothrow) tagKEL_ERROR_DESCR{};
}

void KEL_QuorLog::Stamp(tagKEL_ERROR_DESCR* record) {
  if (!KEL_GetDateString(record->date, sizeof record->date)) record->date[0] = 0;
  if (!KEL_GetTimeString(record->time, sizeof record->time)) record->time[0] = 0;
}

int KEL_QuorLog::AddMessage(const tagKEL_ERROR_DESCR* record) {
  if (!record) return 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    tagKEL_ERROR_DESCR* block = nullptr;
    // Make room: drop the oldest messages until one more fits, keeping the
    // last dropped block for the new message.
    while (m_messages.GetCount() >= m_maxMessages) {
      // The loop can run more than once, since SetMaxDebugMessage lowers the limit without
      // dropping anything. With 5 messages and a new maximum of 3 it removes three, frees two of
      // their blocks and keeps the third, and the new message brings the count back to 3.
      List::Node* head = m_messages.GetHead();
      delete block;
      block = head->GetItem();
      m_messages.DeleteListItem(head);
    }
    // Below the maximum nothing was dropped, so a new block is needed; a full log reuses one and
    // needs no allocation for the record.
    if (!block) block = AllocRecord();
    if (block) {
      CopyRecord(block, *record);
      uint32_t id = m_messages.AddNumberedItem(block);
      if (id != KEL_NO_ID) {
        m_lastMessageId = id;
        if (block->level == KEL_LEVEL_ERROR) ++m_errorCount;
        return 1;
      }
      delete block;
    }
  }
  // The mutex is already released here. KEL_REPORT may lead through AddReport back into this
  // method on the same thread, which would deadlock if the mutex were still held.
  if (!t_reportingAddFailure) {
    t_reportingAddFailure = 1;
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(sizeof(tagKEL_ERROR_DESCR)));
    t_reportingAddFailure = 0;
  }
  return 0;
}

int KEL_QuorLog::AddReport(uint32_t level, const char* text) {
  tagKEL_ERROR_DESCR record{};
  record.level = level;
  Stamp(&record);
  KEL_StrnCpy(record.text, text, sizeof record.text);
  return AddMessage(&record);
}

// The record is allocated, formatted and stamped before the mutex is taken, so formatting does not
// hold up other threads. The list owns the block only once `added` is 1; otherwise it is freed
// here.
int KEL_QuorLog::PushRecord(const char* name, uint32_t level, const char* format, va_list args) {
  if (!m_valid) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Debug log is not ready");
    return 0;
  }
  tagKEL_ERROR_DESCR* block = AllocRecord();
  if (!block) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory for debug log",
               static_cast<long>(sizeof(tagKEL_ERROR_DESCR)));
    return 0;
  }
  block->level = level;
  KEL_StrnCpy(block->text, Format(format, args).c_str(), sizeof block->text);
  Stamp(block);
  int added = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t id = m_messages.AddNumberedItem(block);
    if (id != KEL_NO_ID) {
      // The mutex keeps the new node at the tail while it gets its name. If the name cannot be
      // stored, the node is taken out again, so no reader meets the message without its name.
      if (name && !m_messages.GetTail()->SetName(name)) {
        m_messages.DeleteListItem(m_messages.GetTail());
      } else {
        m_lastMessageId = id;
        added = 1;
      }
    }
  }
  if (!added) {
    delete block;
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory for debug log",
               static_cast<long>(sizeof(tagKEL_ERROR_DESCR)));
  }
  return added;
}

int KEL_QuorLog::PushMessage(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PushRecord(nullptr, level, format, args);
  va_end(args);
  return result;
}

int KEL_QuorLog::PushMessage(const char* name, uint32_t level, const char* format, ...) {
  if (!name || !*name) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorLog::PushMessage: invalid message name");
    return 0;
  }
  va_list args;
  va_start(args, format);
  int result = PushRecord(name, level, format, args);
  va_end(args);
  return result;
}

int KEL_QuorLog::PopMessage(tagKEL_ERROR_DESCR* record) {
  if (!m_valid) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Debug log is not ready");
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  List::Node* head = m_messages.GetHead();
  if (!head) return 0;
  tagKEL_ERROR_DESCR* block = head->GetItem();
  // Removing the node leaves the record alive: it is copied and freed only afterwards. With a null
  // `record` the message is simply discarded.
  m_messages.DeleteListItem(head);
  if (record) *record = *block;
  delete block;
  return 1;
}

int KEL_QuorLog::GetNextMessage(uint32_t afterId, uint32_t level, tagKEL_ERROR_DESCR* record,
                                uint32_t* id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (List::Node* node = m_messages.GetHead(); node; node = node->GetNext()) {
    if (node->GetId() == KEL_NO_ID || node->GetId() <= afterId) continue;
    const tagKEL_ERROR_DESCR* r = node->GetItem();
    if (level != KEL_LOG_ANY_LEVEL && r->level != level) continue;
    if (record) *record = *r;
    if (id) *id = node->GetId();
    return 1;
  }
  return 0;
}

int KEL_QuorLog::GetMessageByPos(uint32_t position, tagKEL_ERROR_DESCR* record) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // This check also guards the walk below, which relies on the position lying inside the list.
  if (position >= m_messages.GetCount()) return 0;
  List::Node* node = m_messages.GetHead();
  for (uint32_t i = 0; i < position; ++i) node = node->GetNext();
  if (record) *record = *node->GetItem();
  return 1;
}

// The copy shows the log at one moment, so callers can take their time over it without the mutex.
// Each entry holds 284 bytes of record and a 4-byte id, which adds up for a large log.
std::vector<KEL_QuorLogEntry> KEL_QuorLog::GetMessageList() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<KEL_QuorLogEntry> out;
  out.reserve(m_messages.GetCount());
  for (List::Node* node = m_messages.GetHead(); node; node = node->GetNext()) {
    out.push_back(KEL_QuorLogEntry{node->GetId(), *node->GetItem()});
  }
  return out;
}

uint32_t KEL_QuorLog::GetMessageCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages.GetCount();
}

uint32_t KEL_QuorLog::GetLastMessageId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastMessageId;
}

uint32_t KEL_QuorLog::GetMaxDebugMessage() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maxMessages;
}

// Lowering the maximum drops nothing at once; the surplus goes with the next AddMessage. 0 is
// raised to 1, since with 0 the loop in AddMessage would go on to an empty list and use a null
// head.
void KEL_QuorLog::SetMaxDebugMessage(uint32_t maxMessages) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxMessages = maxMessages ? maxMessages : 1;
}

uint32_t KEL_QuorLog::GetErrorCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_errorCount;
}

void KEL_QuorLog::SetErrorCount(uint32_t count) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_errorCount = count;
}

int KEL_QuorLog::GetSyslogInfoMsgs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_syslogInfoMsgs;
}

void KEL_QuorLog::SetSyslogInfoMsgs(int value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_syslogInfoMsgs = value;
}

// m_lastMessageId keeps its value, so it can name a message that is no longer in the log.
int KEL_QuorLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_messages.ClearAll();
  m_errorCount = 0;
  return 1;
}

int KEL_QuorLog::Show() const {
  for (const KEL_QuorLogEntry& e : GetMessageList()) {
    const tagKEL_ERROR_DESCR& r = e.record;
    if (r.level == KEL_LEVEL_DEBUG) continue;
    std::printf("%s %s %s %s\n", LevelLabel(r.level), r.date, r.time, r.text);
  }
  std::fflush(stdout);
  return 1;
}

int KEL_QuorLog::SaveTextReport(const char* path) const {
  if (!path) path = "";
  // Written beside the target and put in its place only when whole.
  KEL_AtomicFile file;
  file.SetQuiet(1);
  if (!file.Open(path, 0644)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create debug report file - %s",
               KEL_ShownPath(path).c_str());
    return 0;
  }
  for (const KEL_QuorLogEntry& e : GetMessageList()) {
    const std::string line = Line(e.record) + "\n";
    if (!file.Write(line.data(), line.size())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save debug log - %s", KEL_ShownPath(path).c_str());
      return 0;
    }
  }
  if (!file.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save debug log - %s", KEL_ShownPath(path).c_str());
    return 0;
  }
  return 1;
}

int KEL_QuorLog::SaveQznReport(const char* path) const {
  KEL_ConfigObj report("Report");
  if (!Serialize(&report, KEL_LOG_NONE)) return 0;
  return report.Save(path);
}

int KEL_QuorLog::Serialize(KEL_ConfigObj* object, uint32_t count) const {
  if (!object) return 0;
  std::vector<KEL_QuorLogEntry> messages = GetMessageList();
  size_t first = 0;
  // `count` works as an offset back from the newest message. With 10 messages and a count of 3,
  // `first` is 6 and messages 6 to 9 are written as fields "0" to "3"; a count of 0 writes just
  // the newest, and a count of 10 or more starts at 0.
  if (count < messages.size()) first = messages.size() - count - 1;
  long name = 0;
  for (size_t i = first; i < messages.size(); ++i, ++name) {
    const tagKEL_ERROR_DESCR& r = messages[i].record;
    char fieldName[24];
    std::snprintf(fieldName, sizeof fieldName, "%ld", name);
    std::string value = std::to_string(static_cast<long>(r.level));
    value += ' ';
    value += r.date;
    value += ' ';
    value += r.time;
    value += ' ';
    value += r.text;
    if (!object->AddField(fieldName, value)) return 0;
  }
  return 1;
}

// Three tokens give level, date and time, and the rest of the value is the text, inner spaces
// included. As the records pass through AddMessage, errors are counted again, and with more fields
// than the maximum the later ones stay.
int KEL_QuorLog::Deserialize(const KEL_ConfigObj* object) {
  Clear();
  if (!object) return 0;
  for (const KEL_Field* f = object->GetFieldList()->GetHead(); f; f = f->GetNextField()) {
    const std::string& value = f->GetText();
    const char* text = value.c_str();
    size_t pos = 0;
    std::string level, date, time;
    if (!KEL_GetToken(text, &pos, &level) || !KEL_GetToken(text, &pos, &date) ||
        !KEL_GetToken(text, &pos, &time)) {
      return 0;
    }
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    if (pos >= value.size()) continue;
    tagKEL_ERROR_DESCR record{};
    record.level = static_cast<uint32_t>(std::strtoul(level.c_str(), nullptr, 10));
    KEL_StrnCpy(record.date, date.c_str(), sizeof record.date);
    KEL_StrnCpy(record.time, time.c_str(), sizeof record.time);
    KEL_StrnCpy(record.text, text + pos, sizeof record.text);
    if (!AddMessage(&record)) return 0;
  }
  return 1;
}

size_t KEL_QuorLog::GetDataLength() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  size_t total = 0;
  for (List::Node* node = m_messages.GetHead(); node; node = node->GetNext()) {
    total += std::strlen(node->GetItem()->text) + 3;
  }
  return total;
}

// Measures and copies under one lock, so the log cannot grow in between; calling GetDataLength
// here would lock the same std::mutex twice. Texts of 5 and 7 bytes need 18 bytes: 6 and 8 are
// written, and the terminator goes to offset 14.
int KEL_QuorLog::FillBuffer(char* buffer, size_t length) const {
  int enough = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t needed = 0;
    for (List::Node* node = m_messages.GetHead(); node; node = node->GetNext()) {
      needed += std::strlen(node->GetItem()->text) + 3;
    }
    if (buffer && length >= needed) {
      enough = 1;
      size_t at = 0;
      for (List::Node* node = m_messages.GetHead(); node; node = node->GetNext()) {
        size_t n = std::strlen(node->GetItem()->text);
        std::memcpy(buffer + at, node->GetItem()->text, n);
        at += n;
        buffer[at++] = '\n';
      }
      // Each message leaves two bytes spare, so the check matters only for an empty log and a
      // length of 0, where even the terminator has no room.
      if (at < length) buffer[at] = 0;
    }
  }
  if (!enough) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Not enough space to copy debug log");
    return 0;
  }
  return 1;
}
