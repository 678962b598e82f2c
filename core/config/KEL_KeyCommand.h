#pragma once
// One keyboard binding of the main window: a keyboard command number (0 to
// 30) and one key sequence in the GUI toolkit's text form ("F1", "Ctrl+C").
// A command may have several bindings; the user configuration keeps them in
// its shortcut list, which owns the records.
//
// The command table (keywords, descriptions, default keys) is constant; any
// thread may read it. A record is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

inline constexpr uint32_t KEL_KEYCMD_NONE = 0xFFFFFFFFu;
inline constexpr uint32_t KEL_KEYCMD_COUNT = 31;
inline constexpr size_t KEL_KEYCMD_KEY_MAX = 255;

// One default binding: the key sequence and the command it runs.
struct tagKEL_KEY_BINDING {
  const char* key;
  uint32_t cmdId;
};

class KEL_KeyCommand : public KEL_Object {
 public:
  KEL_KeyCommand() { m_valid = 1; }
  ~KEL_KeyCommand() override = default;
  KEL_KeyCommand(const KEL_KeyCommand&) = default;
  KEL_KeyCommand& operator=(const KEL_KeyCommand&) = default;

  uint32_t GetCmdId() const { return m_cmdId; }
  void SetCmdId(uint32_t id) { m_cmdId = id; }
  const char* GetKey() const { return m_key.c_str(); }
  // Keeps at most KEL_KEYCMD_KEY_MAX bytes (cut at a character boundary);
  // none stores an empty key.
  void SetKey(const char* key);

  // The keyword and description of this record's command ("INV" and an
  // empty text for an id outside the table).
  const char* GetName() const { return GetCmdName(m_cmdId); }
  const char* GetDescription() const { return GetCmdDescription(m_cmdId); }
  static const char* GetCmdName(uint32_t cmdId);
  static const char* GetCmdDescription(uint32_t cmdId);

  // The default bindings in installation order, and their count.
  static const tagKEL_KEY_BINDING* GetDefaultBindings(size_t* count);

 private:
  uint32_t m_cmdId = KEL_KEYCMD_NONE;
  std::string m_key;
};
