#pragma once
// One failed operation of a run: the operation type, the file or directory
// name (masked when the run's log masks names), a description (as a rule the
// error text and the path) and the date and time of the failure.
//
// Created by the thread that met the failure and handed to the run's
// KEL_ProcessLog, which owns it from then on. Used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

// Operation types.
enum : uint32_t {
  KEL_PROCOP_CLS = 0,
  KEL_PROCOP_SIZE = 1,
  KEL_PROCOP_DUP = 2,
  KEL_PROCOP_HASH = 3,
  KEL_PROCOP_SIG = 4,
  KEL_PROCOP_COPY = 5,
  KEL_PROCOP_MOVE = 6,
  KEL_PROCOP_DEL = 7,
  KEL_PROCOP_HSM = 8,
  KEL_PROCOP_SYNC = 10,
  KEL_PROCOP_SCAN = 11,
  KEL_PROCOP_UCMD = 12,
};

// Date and time texts keep at most this many bytes.
inline constexpr size_t KEL_PROCOP_STAMP_MAX = 11;

class KEL_ProcessOp : public KEL_Object {
 public:
  // The type, no name or description, the current date and time.
  explicit KEL_ProcessOp(uint32_t type);
  ~KEL_ProcessOp() override = default;
  KEL_ProcessOp(const KEL_ProcessOp&) = default;
  KEL_ProcessOp& operator=(const KEL_ProcessOp&) = default;

  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  const char* GetName() const { return m_name.c_str(); }
  const char* GetDescription() const { return m_description.c_str(); }
  // None or an empty text leaves no name; with `mask` set every ASCII letter
  // of the stored copy becomes 'X' (other bytes stay).
  void SetName(const char* name, int mask);
  void SetDescription(const char* description);
  const char* GetDate() const { return m_date.c_str(); }
  void SetDate(const char* date);
  const char* GetTime() const { return m_time.c_str(); }
  void SetTime(const char* time);
  // "CLS", "SIZE", ... for the known types, "ERR" for any other.
  const char* GetTypeDescr() const { return GetTypeDescr(m_type); }
  static const char* GetTypeDescr(uint32_t type);

  // The text form "type date time description name" (and "\n" with
  // `lineEnd`), description and name escaped as the line store escapes
  // names ("\\", "\n", "\r"): as a string, and into a buffer (cut to
  // `length`, always terminated), returning the bytes written without the
  // terminator.
  std::string ToText(int lineEnd) const;
  size_t Serialize(char* buffer, size_t length, int lineEnd) const;
  // Adds "Type", "Name" and "Descr" (when not empty), "Date", "Time". 1.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same; 1 only when "Date" and "Time" were found.
  int Deserialize(const KEL_ConfigObj* object);

 private:
  uint32_t m_type;
  std::string m_name;
  std::string m_description;
  std::string m_date;
  std::string m_time;
};
