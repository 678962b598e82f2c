#pragma once
// A list of text lines with a running total of the room they need, used to
// build mail bodies and text notifications and to save a block of lines as a
// text file (each line ended by CR LF).
//
// No locking: one thread at a time uses a list. The list owns its texts.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_StringList : public KEL_Object {
 public:
  KEL_StringList();
  ~KEL_StringList() override;
  KEL_StringList(const KEL_StringList&) = delete;
  KEL_StringList& operator=(const KEL_StringList&) = delete;

  // Appends a copy of `text` (none is taken as empty); the data length grows
  // by the text length + 4. 1, or 0 with nothing added when out of memory.
  int AddString(const char* text);
  // Appends the formatted text (cut at 8,191 characters); the data length
  // grows by its length + 2.
  int AddStringEx(const char* format, ...) __attribute__((format(printf, 2, 3)));

  uint32_t GetDataLength() const { return m_dataLength; }
  uint32_t GetCount() const { return static_cast<uint32_t>(m_lines.size()); }
  // The index-th line, or null past the end.
  const char* GetString(uint32_t index) const;

  // Writes every line followed by "\r\n" into `buffer` and hands back the
  // number of characters written (no NUL is added). 0 when the lines do not
  // fit into `length` bytes; nothing past `length` is ever written.
  int CopyStrings(char* buffer, uint32_t length, uint32_t* count) const;
  // Writes the lines as CopyStrings renders them into a new file at `path`
  // (replaced when it exists). 0 for an empty list or data length 0.
  int SaveTextFile(const char* path) const;

  // Frees every line; the data length is kept, as callers that measured it
  // before clearing expect.
  int ClearAll();

 private:
  std::vector<std::string> m_lines;
  uint32_t m_dataLength = 0;
};
