#pragma once
// The header of one saved user command: name, id (names the command file),
// command type, shortcut, inputs mode, the figures of the last finished run
// and the last start. The command store keeps one header per command in
// memory and stores the headers inside the user configuration; the whole
// command (settings and saved inputs) lives in a file of its own.
//
// Texts hold at most 255 bytes: setters and Deserialize cut longer texts at
// a character boundary.
//
// No lock: the command store's owner serialises access.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

inline constexpr uint32_t KEL_COMMAND_NONE = 0xFFFFFFFFu;
inline constexpr size_t KEL_COMMAND_TEXT_MAX = 255;
// The "FileType" of a stored command.
inline constexpr uint32_t KEL_COMMAND_FILE_TYPE = 1007;

// Inputs modes.
enum : uint32_t {
  KEL_CMD_INPUTS_SAVED_LIST = 0,
  KEL_CMD_INPUTS_USER_PARAMS = 1,
  KEL_CMD_INPUTS_CURRENT_DIR = 2,
};

class KEL_CommandInfo : public KEL_Object {
public:
  KEL_CommandInfo() { m_valid = 1; }
  ~KEL_CommandInfo() override = default;
  KEL_CommandInfo(const KEL_CommandInfo &) = default;
  KEL_CommandInfo &operator=(const KEL_CommandInfo &) = default;

  // Adds "FileType" (1007), "Version", "Name", "Id", "Type", "Shortcut",
  // "InputsMode", "TotalFiles", "TotalSpace", "LastStartDate" and
  // "LastStartTime" in this order. 1, or 0 when memory runs out.
  int Serialize(KEL_ConfigObj *object) const;
  // Reads the same fields: a "FileType" other than 1007 is refused ("Invalid
  // command file.", 0); "Name", "Id" and "Type" are required (0 without a
  // report); a stored "UseDefaultInputs" decides the inputs mode over
  // "InputsMode"; the other fields are read when present. Stops at the first
  // failure, keeping what it read.
  int Deserialize(const KEL_ConfigObj *object);

  // Sets the last start date and time to now. 1.
  int UpdateStartDateTime();

  // Texts of a command type: the shipped table, then the texts of the
  // engine serving the type (any other type: "INV", "Invalid Command Type").
  static const char *GetTypeName(uint32_t type);
  const char *GetTypeName() const { return GetTypeName(m_type); }
  static const char *GetTypeDescr(uint32_t type);
  static const char *GetTypeDescrShort(uint32_t type);
  static const char *GetIconName(uint32_t type);
  static const char *GetInputsModeName(uint32_t mode);
  // The type named `name` (any case; shipped types first), or
  // KEL_COMMAND_NONE.
  static uint32_t GetTypeOfName(const char *name);
  // Every type but synchronisation (9) and those whose engine says so takes
  // inputs; type 10 and those whose engine says so monitor.
  static int IsAcceptingInputs(uint32_t type);
  static int HasMonitoringCommand(uint32_t type);

  const char *GetName() const { return m_name.c_str(); }
  void SetName(const char *name) { SetText(&m_name, name); }
  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  const char *GetShortcut() const { return m_shortcut.c_str(); }
  void SetShortcut(const char *shortcut) { SetText(&m_shortcut, shortcut); }
  uint32_t GetInputsMode() const { return m_inputsMode; }
  void SetInputsMode(uint32_t mode) { m_inputsMode = mode; }
  uint32_t GetExecMode() const { return m_execMode; }
  void SetExecMode(uint32_t mode) { m_execMode = mode; }
  int IsRunning() const { return m_running; }
  void SetRunning(int running) { m_running = running; }
  uint32_t GetTaskId() const { return m_taskId; }
  void SetTaskId(uint32_t id) { m_taskId = id; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }
  const char *GetLastStartDate() const { return m_lastStartDate.c_str(); }
  void SetLastStartDate(const char *date) { SetText(&m_lastStartDate, date); }
  const char *GetLastStartTime() const { return m_lastStartTime.c_str(); }
  void SetLastStartTime(const char *time) { SetText(&m_lastStartTime, time); }

protected:
  static void SetText(std::string *member, const char *text);

private:
  std::string m_name;
  uint32_t m_id = KEL_COMMAND_NONE;
  uint32_t m_type = KEL_COMMAND_NONE;
  std::string m_shortcut;
  uint32_t m_inputsMode = KEL_CMD_INPUTS_SAVED_LIST;
  uint32_t m_execMode = 0;
  int m_running = 0;
  uint32_t m_taskId = KEL_COMMAND_NONE;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  std::string m_lastStartDate;
  std::string m_lastStartTime;
};
