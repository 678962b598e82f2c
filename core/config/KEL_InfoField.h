#pragma once
// One column of the navigator's detailed view: its name, what it shows
// (type: 0 size, 1 creation time, 2 last modification time, 3 last access
// time, 4 file type, 5 attributes), its width in pixels and whether it is
// shown. Used by one thread at a time.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

class KEL_InfoField : public KEL_Object {
 public:
  KEL_InfoField();
  ~KEL_InfoField() override = default;
  KEL_InfoField(const KEL_InfoField&) = delete;
  KEL_InfoField& operator=(const KEL_InfoField&) = delete;

  const char* GetName() const { return m_name; }
  // Keeps at most 255 bytes (never a split UTF-8 sequence); none clears.
  void SetName(const char* name);
  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  uint32_t GetWidth() const { return m_width; }
  void SetWidth(uint32_t width) { m_width = width; }
  int GetEnabled() const { return m_enabled; }
  void SetEnabled(int enabled) { m_enabled = enabled; }

  // Writes "Name", "Type", "Width" and "Enabled". 1 (0 only when memory
  // runs out).
  int Serialize(KEL_ConfigObj* object) const;
  // Reads each of them that is present. 1.
  int Deserialize(const KEL_ConfigObj* object);

 private:
  char m_name[256] = {};
  uint32_t m_type = 0xFFFFFFFFu;
  uint32_t m_width = 100;
  int m_enabled = 0;
};
