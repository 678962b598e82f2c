#pragma once
// The program's message log: the recent reports of every thread, kept in
// memory for the message console, which lists, counts, clears and saves them.
//
// Messages carry running ids (from 0, without gaps, in order of arrival), so
// a reader remembers the last id it has shown and asks GetNextMessage for
// newer ones. AddMessage keeps at most the maximum number of messages and
// drops the oldest; PushMessage/PopMessage hand formatted messages from one
// thread to another and ignore the maximum.
//
// Thread safety: any thread may call any member at any time; one mutex
// (m_mutex) guards the list and the counters. Readers receive copies, never
// pointers into the log, since AddMessage reuses the oldest record. No report
// is made while the mutex is held: the error callback that fills the log may
// be called by the report and add to the log again.
//
// Ownership: the log owns every record in its list; PopMessage and the
// readers copy records out.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;

// One message: level (2 debug, 3 information, 4 warning, 5 error), date and
// time texts and the message text, each zero-terminated.
struct tagKEL_ERROR_DESCR {
  uint32_t level;
  char date[12];
  char time[12];
  char text[256];
};

// A message and its id, as the readers hand them out.
struct KEL_QuorLogEntry {
  uint32_t id;
  tagKEL_ERROR_DESCR record;
};

// Matches every level in GetNextMessage.
inline constexpr uint32_t KEL_LOG_ANY_LEVEL = 0xFFFFFFFFu;
// The last message id before the first message; the count that serialises
// every message.
inline constexpr uint32_t KEL_LOG_NONE = 0xFFFFFFFFu;

class KEL_QuorLog : public KEL_Object {
 public:
  // An empty log keeping at most `maxMessages` through AddMessage (0 counts
  // as 1); `syslogInfoMsgs` is only stored for its owner.
  KEL_QuorLog(uint32_t maxMessages, int syslogInfoMsgs);
  ~KEL_QuorLog() override;
  KEL_QuorLog(const KEL_QuorLog&) = delete;
  KEL_QuorLog& operator=(const KEL_QuorLog&) = delete;

  // Copies the record in as the newest message (texts are cut to their
  // fields); at the maximum the oldest messages go. A level-5 record raises
  // the error count. 0, with the log unchanged, when no record block can be
  // allocated (reported).
  int AddMessage(const tagKEL_ERROR_DESCR* record);
  // Builds a record of `level` and `text` stamped with the current date and
  // time and adds it as AddMessage does: what the error callback calls.
  int AddReport(uint32_t level, const char* text);

  // Appends a formatted message stamped with the current date and time; no
  // maximum applies and the error count stays. A text longer than 255 bytes
  // is cut (never inside a UTF-8 sequence). The second form names the
  // message; no or an empty name is refused (0, reported).
  int PushMessage(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  int PushMessage(const char* name, uint32_t level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Removes the oldest message and copies it to *record; 0 when the log is
  // empty.
  int PopMessage(tagKEL_ERROR_DESCR* record);

  // The oldest message with an id above `afterId` and the given level
  // (KEL_LOG_ANY_LEVEL for all); its id goes to *id when asked. 0 for none.
  int GetNextMessage(uint32_t afterId, uint32_t level, tagKEL_ERROR_DESCR* record,
                     uint32_t* id = nullptr) const;
  // The message at `position` from the oldest (0); 0 past the end.
  int GetMessageByPos(uint32_t position, tagKEL_ERROR_DESCR* record) const;
  // A copy of every message, oldest first, for the console to walk.
  std::vector<KEL_QuorLogEntry> GetMessageList() const;

  uint32_t GetMessageCount() const;
  uint32_t GetLastMessageId() const;
  uint32_t GetMaxDebugMessage() const;
  void SetMaxDebugMessage(uint32_t maxMessages);
  uint32_t GetErrorCount() const;
  void SetErrorCount(uint32_t count);
  int GetSyslogInfoMsgs() const;
  void SetSyslogInfoMsgs(int value);

  // Drops every message and zeroes the error count; ids count on. 1.
  int Clear();

  // Prints every message but the debug ones to standard output. 1.
  int Show() const;
  // Writes one line per message (debug ones included) to a new file at
  // `path`. 0 when the file cannot be created or a line cannot be written
  // (reported; the lines written stay).
  int SaveTextReport(const char* path) const;
  // Saves every message as a configuration object "Report" at `path`.
  int SaveQznReport(const char* path) const;

  // Adds one text field per message to `object`, named "0", "1", ... and
  // valued "<level> <date> <time> <text>". A count below the message count
  // writes only the newest count + 1 messages; KEL_LOG_NONE writes all. 1.
  int Serialize(KEL_ConfigObj* object, uint32_t count) const;
  // Clears the log and adds a message per field of `object` through
  // AddMessage; a field without text after the time is skipped. 0 as soon as
  // the level, date or time is missing or a message cannot be added (the
  // messages read so far stay).
  int Deserialize(const KEL_ConfigObj* object);

  // Bytes FillBuffer needs: each text's length plus 3.
  size_t GetDataLength() const;
  // Writes each text and "\n" into `buffer` (then a zero). 0, writing
  // nothing, when `length` is below GetDataLength (reported).
  int FillBuffer(char* buffer, size_t length) const;

 private:
  using List = KEL_List<tagKEL_ERROR_DESCR*>;

  static tagKEL_ERROR_DESCR* AllocRecord();
  static void Stamp(tagKEL_ERROR_DESCR* record);
  int PushRecord(const char* name, uint32_t level, const char* format, va_list args);

  mutable std::mutex m_mutex;  // guards every member below
  List m_messages;             // oldest at the head
  uint32_t m_maxMessages;
  uint32_t m_errorCount = 0;
  uint32_t m_lastMessageId = KEL_LOG_NONE;
  int m_syslogInfoMsgs;
};
