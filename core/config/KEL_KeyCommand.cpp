/*
 * Answers lookups from two constant tables and stores a record's key sequence within a byte limit.
 * A command number is nothing more than a row index into kCommands, and kDefaults refers to
 * commands by that same index, so the order of rows ties the two tables together.
 */
#include "core/config/KEL_KeyCommand.h"

#include <cstring>

#include "platform/text/KEL_Text.h"

namespace {

struct CommandText {
  const char* name;
  const char* description;
};

// Row 0 is CLEAR and row 30 is LAYOUT. Inserting or moving a row renumbers the commands after it,
// so kDefaults and KEL_KEYCMD_COUNT must follow.
constexpr CommandText kCommands[KEL_KEYCMD_COUNT] = {
    {"CLEAR", "Clear Selection"},
    {"FIRST", "First Item"},
    {"LAST", "Last Item"},
    {"PREV", "Previous Item"},
    {"NEXT", "Next Item"},
    {"OPEN", "Open Item"},
    {"HELP", "Help"},
    {"HOME", "Home"},
    {"SEARCH", "Search"},
    {"ORGANIZE", "Organize"},
    {"CLASSIFY", "Classify"},
    {"ANALYZE", "Analyze"},
    {"DUPLICATES", "Duplicates"},
    {"BOOKMARK", "Add Bookmark"},
    {"TERMINAL", "Open Terminal"},
    {"DELETE", "Delete"},
    {"COPY", "Copy Selected"},
    {"CUT", "Cut Selected"},
    {"PASTE", "Paste"},
    {"SELECT-ALL", "Select All"},
    {"GO-UP", "Level Up"},
    {"OPEN-WITH", "Open With"},
    {"PROPS", "Properties"},
    {"REFRESH", "Refresh"},
    {"RENAME", "Rename"},
    {"CLEANUP", "Disk Cleanup"},
    {"COPY-TO", "Copy To"},
    {"MOVE-TO", "Move To"},
    {"COMMANDS", "User-Defined Commands"},
    {"TASKS", "View Tasks"},
    {"LAYOUT", "Next Layout"},
};

// Several keys may share a command: Up and Left both give 3 (PREV). Command 9 (ORGANIZE) has no
// default key.
constexpr tagKEL_KEY_BINDING kDefaults[] = {
    {"Esc", 0},     {"Home", 1},    {"End", 2},        {"Up", 3},      {"Left", 3},
    {"Down", 4},    {"Right", 4},   {"Enter", 5},      {"Return", 5},  {"F1", 6},
    {"F2", 7},      {"F3", 8},      {"F5", 10},        {"F6", 11},     {"F7", 12},
    {"F8", 25},     {"F9", 26},     {"F10", 27},       {"F11", 29},    {"F12", 28},
    {"Ctrl+L", 30}, {"Ctrl+B", 13}, {"Ctrl+T", 14},    {"Ctrl+O", 21}, {"Ctrl+P", 22},
    {"Ctrl+C", 16}, {"Ctrl+X", 17}, {"Ctrl+V", 18},    {"Ctrl+A", 19}, {"Ctrl+R", 23},
    {"Ctrl+N", 24}, {"Ctrl+U", 20}, {"Backspace", 20}, {"Del", 15},
};

}  // namespace

void KEL_KeyCommand::SetKey(const char* key) {
  m_key.assign(key ? key : "");
  if (m_key.size() > KEL_KEYCMD_KEY_MAX) {
    // m_key[cut] is the first byte to be dropped. If a two-byte character fills bytes 254 and 255,
    // byte 255 is a continuation byte, so the cut moves back to 254 and the whole character goes.
    size_t cut = KEL_KEYCMD_KEY_MAX;
    // Never leave half a UTF-8 sequence at the end.
    while (cut > 0 && (static_cast<unsigned char>(m_key[cut]) & 0xC0) == 0x80) --cut;
    m_key.resize(cut);
  }
}

const char* KEL_KeyCommand::GetCmdName(uint32_t cmdId) {
  // The range test also catches KEL_KEYCMD_NONE, which a new record holds until SetCmdId is
  // called.
  return cmdId < KEL_KEYCMD_COUNT ? kCommands[cmdId].name : "INV";
}

const char* KEL_KeyCommand::GetCmdDescription(uint32_t cmdId) {
  return cmdId < KEL_KEYCMD_COUNT ? kCommands[cmdId].description : "";
}

const tagKEL_KEY_BINDING* KEL_KeyCommand::GetDefaultBindings(size_t* count) {
  if (count) *count = sizeof(kDefaults) / sizeof(kDefaults[0]);
  return kDefaults;
}
