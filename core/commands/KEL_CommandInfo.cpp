/*
 * Gives the texts and abilities of a command type and carries a command's header to and from a
 * configuration object. A type below KEL_SHIPPED_COMMAND_TYPES is answered from a constant table
 * indexed by its number; a higher one is looked up among the engines' texts, and one found in
 * neither gets the invalid texts. Loaded texts pass through SetText, which holds them to the
 * length limit. Nothing here locks or touches a file.
 */
#include "core/commands/KEL_CommandInfo.h"

#include <strings.h>

#include "core/commands/KEL_CommandTypeTable.h"
#include "core/config/KEL_QuorConfig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

struct TypeText {
  const char *name;
  const char *descr;
  const char *shortDescr;
  const char *icon;
};

// The row number is the type number, and Serialize stores that number, so a row moved or inserted
// in the middle would turn saved commands into other types. Rows 9 (sync) and 10 (monitor) are
// also tested by number in IsAcceptingInputs and HasMonitoringCommand.
constexpr TypeText kTypes[] = {
    {"search", "File Search Command", "File Search",
     ":/images/quor_search.png"},
    {"organize", "File Organizing Command", "File Organizing",
     ":/images/quor_organize_16px.png"},
    {"classify", "File Classification Command", "File Classification",
     ":/images/quorcls_16px.png"},
    {"analyze", "Disk Space Analysis Command", "Storage Analysis",
     ":/images/quorsize_16px.png"},
    {"duplicates", "Duplicate Files Search Command", "Duplicate Files",
     ":/images/quordup_16px.png"},
    {"hash", "Hash Generation Command", "Hash Generation",
     ":/images/quorsig_16px.png"},
    {"copy", "File Copy Command", "File Copy", ":/images/file_copy_16px.png"},
    {"move", "File Move Command", "File Move", ":/images/file_move_16px.png"},
    {"delete", "File Delete Command", "File Delete",
     ":/images/file_delete_16px.png"},
    {"sync", "File Synchronization Command", "File Synchronization",
     ":/images/quorsync_16px.png"},
    {"monitor", "Disk Monitoring Command", "Disk Monitoring",
     ":/images/quor_monitor_16px.png"},
};
constexpr TypeText kInvalidType = {"INV", "Invalid Command Type",
                                   "Invalid Command Type",
                                   ":/images/quor_errors_16px.png"};

// TypeOf and GetTypeOfName index the table up to this count with no other bounds check.
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == KEL_SHIPPED_COMMAND_TYPES);

// The shipped texts of a type, else its engine's (a text it left out is the
// invalid type's).
TypeText TypeOf(uint32_t type) {
  if (type < KEL_SHIPPED_COMMAND_TYPES)
    return kTypes[type];
  const tagKEL_COMMAND_TYPE_TEXT *text = KEL_GetCommandTypeText(type);
  if (!text)
    return kInvalidType;
  auto either = [](const char *own, const char *invalid) {
    return own ? own : invalid;
  };
  return {either(text->name, kInvalidType.name),
          either(text->description, kInvalidType.descr),
          either(text->shortDescription, kInvalidType.shortDescr),
          either(text->icon, kInvalidType.icon)};
}

} // namespace

void KEL_CommandInfo::SetText(std::string *member, const char *text) {
  member->assign(text ? text : "");
  if (member->size() > KEL_COMMAND_TEXT_MAX) {
    size_t cut = KEL_COMMAND_TEXT_MAX;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. With 254
    // ASCII bytes and then a two-byte character, byte 255 is a continuation byte, the cut moves to
    // 254 and the whole character goes.
    while (cut > 0 &&
           (static_cast<unsigned char>((*member)[cut]) & 0xC0) == 0x80)
      --cut;
    member->resize(cut);
  }
}

const char *KEL_CommandInfo::GetTypeName(uint32_t type) {
  return TypeOf(type).name;
}
const char *KEL_CommandInfo::GetTypeDescr(uint32_t type) {
  return TypeOf(type).descr;
}
const char *KEL_CommandInfo::GetTypeDescrShort(uint32_t type) {
  return TypeOf(type).shortDescr;
}
const char *KEL_CommandInfo::GetIconName(uint32_t type) {
  return TypeOf(type).icon;
}

uint32_t KEL_CommandInfo::GetTypeOfName(const char *name) {
  if (!name)
    return KEL_COMMAND_NONE;
  for (uint32_t type = 0; type < KEL_SHIPPED_COMMAND_TYPES; ++type) {
    if (::strcasecmp(kTypes[type].name, name) == 0)
      return type;
  }
  // Reached only by names no shipped type has, so an engine's text cannot take over a shipped
  // name.
  return KEL_FindCommandTypeText(name);
}

int KEL_CommandInfo::IsAcceptingInputs(uint32_t type) {
  if (type < KEL_SHIPPED_COMMAND_TYPES)
    return type != 9;
  const tagKEL_COMMAND_TYPE_TEXT *text = KEL_GetCommandTypeText(type);
  // A type without a text entry counts as taking inputs, while HasMonitoringCommand counts it as
  // not monitoring.
  return text && text->noInputs ? 0 : 1;
}

int KEL_CommandInfo::HasMonitoringCommand(uint32_t type) {
  if (type < KEL_SHIPPED_COMMAND_TYPES)
    return type == 10;
  const tagKEL_COMMAND_TYPE_TEXT *text = KEL_GetCommandTypeText(type);
  return text && text->monitoring ? 1 : 0;
}

const char *KEL_CommandInfo::GetInputsModeName(uint32_t mode) {
  switch (mode) {
  case KEL_CMD_INPUTS_SAVED_LIST:
    return "SAVED-LIST";
  case KEL_CMD_INPUTS_USER_PARAMS:
    return "USER-PARAMS";
  case KEL_CMD_INPUTS_CURRENT_DIR:
    return "CURRENT-DIR";
  default:
    return "INV";
  }
}

int KEL_CommandInfo::Serialize(KEL_ConfigObj *object) const {
  if (!object)
    return 0;
  // The chain stops at the first field that cannot be added and leaves the earlier ones in the
  // object. The exec mode, the running flag and the task id are not stored.
  int ok = object->AddField("FileType", KEL_COMMAND_FILE_TYPE) &&
           object->AddField("Version", KEL_QUOR_PRODUCT_VERSION) &&
           object->AddField("Name", m_name) && object->AddField("Id", m_id) &&
           object->AddField("Type", m_type) &&
           object->AddField("Shortcut", m_shortcut) &&
           object->AddField("InputsMode", m_inputsMode) &&
           object->AddField("TotalFiles", m_totalFiles) &&
           object->AddField("TotalSpace", m_totalSpace) &&
           object->AddField("LastStartDate", m_lastStartDate) &&
           object->AddField("LastStartTime", m_lastStartTime);
  return ok ? 1 : 0;
}

int KEL_CommandInfo::Deserialize(const KEL_ConfigObj *object) {
  if (!object)
    return 0;
  uint32_t fileType = 0;
  // Only a wrong type is refused; an object without the field is read on.
  if (object->GetField("FileType", &fileType) &&
      fileType != KEL_COMMAND_FILE_TYPE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command file.");
    return 0;
  }
  std::string text;
  if (!object->GetField("Name", &text))
    return 0;
  SetText(&m_name, text.c_str());
  if (!object->GetField("Id", &m_id))
    return 0;
  if (!object->GetField("Type", &m_type))
    return 0;
  if (object->GetField("Shortcut", &text))
    SetText(&m_shortcut, text.c_str());
  uint32_t useDefault = 0;
  // Nonzero means USER_PARAMS and zero SAVED_LIST. With UseDefaultInputs 1 and InputsMode 2 the
  // mode becomes 1; CURRENT_DIR can only come from InputsMode.
  if (object->GetField("UseDefaultInputs", &useDefault)) {
    m_inputsMode =
        useDefault ? KEL_CMD_INPUTS_USER_PARAMS : KEL_CMD_INPUTS_SAVED_LIST;
  } else {
    object->GetField("InputsMode", &m_inputsMode);
  }
  // The figures are optional, so a missing field is no failure and the results are ignored.
  object->GetField("TotalFiles", &m_totalFiles);
  object->GetField("TotalSpace", &m_totalSpace);
  if (object->GetField("LastStartDate", &text))
    SetText(&m_lastStartDate, text.c_str());
  if (object->GetField("LastStartTime", &text))
    SetText(&m_lastStartTime, text.c_str());
  return 1;
}

int KEL_CommandInfo::UpdateStartDateTime() {
  char date[32] = {};
  char time[32] = {};
  KEL_GetDateString(date, sizeof(date));
  KEL_GetTimeString(time, sizeof(time));
  // Changes the header in memory only; the new start reaches the configuration when the headers
  // are next serialized.
  m_lastStartDate = date;
  m_lastStartTime = time;
  return 1;
}
