#pragma once
// The common part of every engine's settings: the rule list that filters
// files, the processing options, the directories to exclude, the run's
// inputs and the name of the user command it belongs to. Each engine's
// operation class embeds one.
//
// The configuration form holds the command name, the options, the excluded
// directories and the rules; the inputs are given for each run and are not
// stored. Input paths keep their bytes and case as given.
//
// Ownership: the operation owns its rules, options, excludes and inputs; the
// user configuration is borrowed (it builds the rules when loading) and
// must outlive the operation. Copying copies every member deeply.
//
// Threads: built, loaded and changed on one thread; while a run evaluates
// the rules the operation is only read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/KEL_InputKind.h"
#include "core/base/KEL_ProcessOptions.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"

class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;


// Longest command name kept, in bytes.
inline constexpr size_t KEL_COMMAND_NAME_MAX = 255;

class KEL_Operation : public KEL_Object {
 public:
  // Empty AND rule list, default options, no excludes, no inputs, no
  // command name.
  explicit KEL_Operation(KEL_QuorConfigUser* user);
  ~KEL_Operation() override = default;
  // Deep copies; the rules are copied through their stored form (a failure
  // there is reported and leaves the rules read so far).
  KEL_Operation(const KEL_Operation& other);
  KEL_Operation& operator=(const KEL_Operation& other);

  // Adds "CommandName", a child "ProcessOptions", a copy of "ExcludeDirs"
  // and a child "Rules" to `object`. 1 when all were written.
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the form above. The excludes are emptied first and refilled from
  // "ExcludeDirs" when present; "ProcessOptions" is required; "Rules", when
  // present, replaces the rules. 0 for no object, no "ProcessOptions" or
  // rules that cannot be read (reported by the rule reader).
  int Deserialize(const KEL_ConfigObj* object);

  // Replaces the inputs by the directories (value KEL_INPUT_DIRECTORY) and
  // then the files (KEL_INPUT_FILE); each node's name is a path, kept as it
  // is. Either list may be none. 1, or 0 when memory runs out.
  int SetInputs(const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);
  // Empties `list` and appends every input (name = path, item = kind). 0
  // with `list` empty when an append fails.
  int GetInputs(KEL_List<uint32_t>* list) const;
  // The inputs joined by ";" and shortened to at most 128 bytes (the middle
  // gives way to "..."), written into `buffer`. 0 only for a buffer that
  // cannot hold a terminator.
  int BuildInputDescription(char* buffer, size_t length) const;
  // MD5 over the input paths in order, each without a terminator, as 32
  // upper-case hexadecimal digits and a zero: the same inputs in the same
  // order give the same signature. 0 when `length` is below 33.
  int BuildInputSignature(char* buffer, size_t length) const;

  KEL_SearchRuleList* GetSearchRules() { return &m_rules; }
  const KEL_SearchRuleList* GetSearchRules() const { return &m_rules; }
  KEL_ProcessOptions* GetProcessOptions() { return &m_options; }
  const KEL_ProcessOptions* GetProcessOptions() const { return &m_options; }
  KEL_ConfigObj* GetExcludeDirs() { return &m_excludeDirs; }
  const KEL_ConfigObj* GetExcludeDirs() const { return &m_excludeDirs; }
  const char* GetCommandName() const { return m_commandName.c_str(); }
  // Keeps at most KEL_COMMAND_NAME_MAX bytes (never a split UTF-8 sequence);
  // none clears the name.
  void SetCommandName(const char* name);
  uint32_t GetRuleCount() const { return m_rules.GetRuleCount(); }
  KEL_QuorConfigUser* GetUserConfig() const { return m_user; }

  // Shared by the engines' saved-command forms, written after their own
  // elements at depth 1, each after an empty line and only when it applies:
  // the rules, the process options (`processParts` of them, when more than
  // one stream or a speed, copy or verify flag is set) and the excluded
  // directories. 1, or 0 when the exporter runs out of memory.
  int ExportCommonXml(KEL_XmlExporter* exporter, uint32_t processParts) const;
  // Reads the optional "EXCLUDE", "RULES" (replacing the rules) and
  // "PROCESS" elements of a command. 0 at the first one that fails.
  int ImportCommonXml(const KEL_XmlElement* command);
  // The scanning mode, stream count and excluded directories of the user
  // configuration's default profile (left alone without one).
  void TakeProfileDefaults(uint32_t* scanningMode);

 private:
  void CopyFrom(const KEL_Operation& other);

  KEL_QuorConfigUser* m_user;  // borrowed
  KEL_SearchRuleList m_rules;
  KEL_ProcessOptions m_options;
  KEL_ConfigObj m_excludeDirs{"ExcludeDirs"};
  std::vector<std::pair<std::string, uint32_t>> m_inputs;  // path, kind
  std::string m_commandName;
};
