/*
 * Keeps the list of failed operations and turns it into text, a buffer or configuration objects.
 * Both ways of adding an entry end in AppendLocked, which makes room at the old end before it adds
 * the new entry, with m_mutex held by its caller. SaveTextReport works on the copies
 * CopyOperationList takes under the lock, so formatting and file access hold up no worker.
 * CalcDataLength, FillBuffer, Serialize and Show walk the live list without the lock and need a
 * log nobody is changing. Deserialize rebuilds the list from the child objects Serialize makes.
 */
#include "core/log/KEL_ProcessLog.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/config/KEL_QuorConfigUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/report/KEL_Report.h"

namespace {

// The doubling is done in 64 bits and then capped: 3,000,000,000 gives 6,000,000,000 and so
// 4,294,967,295, where 32 bits would wrap to 1,705,032,704. Without a configuration the maximum is
// 2000.
uint32_t MaximumOf(const KEL_QuorConfigUser* config) {
  const uint64_t maximum = 2ull * (config ? config->GetMaxTotalErrors() : 1000u);
  return maximum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(maximum);
}

}  // namespace

KEL_ProcessLog::KEL_ProcessLog(KEL_QuorConfigUser* config)
    : m_config(config),
      m_maxOperations(MaximumOf(config)),
      m_maskNames(config ? config->GetAdvancedOption(KEL_ADVOPT_SCRAMBLE_LOG_NAMES) : 0) {
  m_valid = 1;
}

KEL_ProcessLog::~KEL_ProcessLog() { ClearLocked(); }

// The caller holds m_mutex. The destructor calls this without it, so no other thread may still be
// using the log by then.
void KEL_ProcessLog::ClearLocked() {
  m_operations.ClearAll();
  m_operations.RemoveAll();
}

void KEL_ProcessLog::AppendLocked(KEL_ProcessOp* entry) {
  // A loop, because a lowered maximum or a loaded log can leave the list more than one entry over.
  // With a maximum of 3 and 3 entries, one goes and the new one makes 3 again. The test for an
  // empty list ends the loop when the maximum is 0, and the log then holds just the newest entry.
  while (m_operations.GetCount() > 0 && m_operations.GetCount() >= m_maxOperations) {
    OperationList::Node* oldest = m_operations.GetHead();
    // The entry is fetched before its node goes, then deleted separately, since the list holds
    // plain pointers.
    KEL_ProcessOp* op = oldest->GetItem();
    m_operations.DeleteListItem(oldest);
    delete op;
  }
  // The caller has already given the entry up, so one the list does not take must be deleted here
  // or it would leak.
  if (!m_operations.AddItem(entry)) delete entry;
  ++m_added;
}

int KEL_ProcessLog::AddError(uint32_t type, const char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = AddErrorV(type, name, format, args);
  va_end(args);
  return result;
}

// After vsnprintf the value of args is indeterminate, so the caller may only call va_end on it,
// and a second formatting pass would need a va_copy.
int KEL_ProcessLog::AddErrorV(uint32_t type, const char* name, const char* format,
                              va_list args) {
  if (!format || !*format) return 1;
  std::unique_ptr<KEL_ProcessOp> entry(new (std::nothrow) KEL_ProcessOp(type));
  if (!entry) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create operation object");
    return 0;
  }
  char description[KEL_PROCLOG_DESCR_MAX + 1];
  std::vsnprintf(description, sizeof(description), format, args);
  entry->SetDescription(description);
  entry->SetName(name, m_maskNames);
  // The entry is built, formatted and masked before the lock is taken, so threads wait for one
  // another only during the append.
  std::lock_guard<std::mutex> lock(m_mutex);
  AppendLocked(entry.release());
  return 1;
}

int KEL_ProcessLog::AddError(KEL_ProcessOp* entry) {
  if (!entry) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  AppendLocked(entry);
  return 1;
}

int KEL_ProcessLog::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ClearLocked();
  m_added = 0;
  return 1;
}

uint64_t KEL_ProcessLog::GetAddedCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_added;
}

uint32_t KEL_ProcessLog::GetOperationCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_operations.GetCount();
}

uint32_t KEL_ProcessLog::GetMaxOperation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_maxOperations;
}

// Nothing is dropped here; the next append does it. With 5 entries and a new maximum of 2, that
// append drops 4 and adds its own.
void KEL_ProcessLog::SetMaxOperation(uint32_t maximum) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_maxOperations = maximum;
}

std::vector<KEL_ProcessOp> KEL_ProcessLog::CopyOperationList() const {
  std::vector<KEL_ProcessOp> copies;
  std::lock_guard<std::mutex> lock(m_mutex);
  copies.reserve(m_operations.GetCount());
  for (OperationList::Node* node = m_operations.GetHead(); node; node = node->GetNext()) {
    copies.push_back(*node->GetItem());
  }
  return copies;
}

int KEL_ProcessLog::SaveTextReport(const char* path) const {
  std::string text;
  for (const KEL_ProcessOp& op : CopyOperationList()) text += op.ToText(1);
  // Names and errors of the user's files: private to the user. The lines
  // replace the target only when all are written.
  KEL_AtomicFile file;
  file.SetQuiet(1);  // the messages below name the failure as callers expect
  if (!path || !*path || !file.Open(path, 0600)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create debug report file - %s",
               KEL_ShownPath(path).c_str());
    return 0;
  }
  if (!file.Write(text.data(), text.size()) || !file.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save debug log - %s", KEL_ShownPath(path).c_str());
    return 0;
  }
  return 1;
}

size_t KEL_ProcessLog::CalcDataLength() const {
  size_t length = 0;
  for (OperationList::Node* node = m_operations.GetHead(); node; node = node->GetNext()) {
    length += std::strlen(node->GetItem()->GetName()) +
              std::strlen(node->GetItem()->GetDescription()) + 30;
  }
  return length;
}

int KEL_ProcessLog::FillBuffer(char* buffer, size_t length) const {
  // The test for 0 matters for an empty log, whose data length is 0: the terminator written below
  // still needs one byte.
  if (!buffer || length < CalcDataLength() || length == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Not enough space to copy operation log");
    return 0;
  }
  size_t used = 0;
  buffer[0] = '\0';
  for (OperationList::Node* node = m_operations.GetHead(); node; node = node->GetNext()) {
    // Serialize returns its count without the terminator, so each entry starts on the terminator
    // of the one before. It writes at most length - used - 1 characters, which keeps the remaining
    // size at 1 or more.
    used += node->GetItem()->Serialize(buffer + used, length - used, 0);
  }
  return 1;
}

int KEL_ProcessLog::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  long position = 0;
  for (OperationList::Node* node = m_operations.GetHead(); node; node = node->GetNext()) {
    char name[32];
    std::snprintf(name, sizeof(name), "%ld", position++);
    KEL_ConfigObj* child = object->AddChildObj(name);
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create process log operation object");
      return 0;
    }
    node->GetItem()->Serialize(child);
  }
  return 1;
}

int KEL_ProcessLog::Deserialize(const KEL_ConfigObj* object) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The old entries go before the object is checked, so a null object leaves the log empty.
  ClearLocked();
  if (!object) return 0;
  // Walked from the head: a lookup by index would start over for each entry.
  for (const KEL_Field* field = object->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    std::unique_ptr<KEL_ProcessOp> entry(new (std::nothrow) KEL_ProcessOp(0xFFFFFFFFu));
    if (!entry) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create operation object");
      return 0;
    }
    if (!entry->Deserialize(field->AsObject())) return 0;
    // The pointer is released only once the list has taken the entry; on an early return
    // unique_ptr still deletes it.
    if (!m_operations.AddItem(entry.get())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create operation object");
      return 0;
    }
    entry.release();
  }
  return 1;
}

int KEL_ProcessLog::Show() const {
  for (OperationList::Node* node = m_operations.GetHead(); node; node = node->GetNext()) {
    const KEL_ProcessOp* op = node->GetItem();
    // The type is padded to four characters, the longest there is, so the dates line up. Name and
    // description are printed as stored, without the escaping ToText applies.
    std::printf("%-4s %s %s - %s - %s\n", op->GetTypeDescr(), op->GetDate(), op->GetTime(),
                op->GetDescription(), op->GetName());
  }
  return 1;
}
