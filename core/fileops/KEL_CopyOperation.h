#pragma once
// The settings of one copy or move run: the destination folder, the process
// options and the rules that pick the files. A move is a copy whose process
// options have DoMove set; the saved command's type (6 copy, 7 move) carries
// that, never the XML form.
//
// Stored form (object "CopyOperation" when made for a transfer): the text
// "DestDirectory", the child "ProcessOptions" (required on reading) and the
// child "Rules" (optional). XML form inside the command element: DEST (the
// folder, escaped; required; 4096 bytes or more are refused), then PROCESS
// and RULES, each after an empty line.
//
// A plain value object used by one thread at a time; SetContent makes an
// independent copy (the rule list cannot be copied directly).

#include <cstdint>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/base/KEL_Object.h"

class KEL_Command;
class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

class KEL_CopyOperation : public KEL_Object {
 public:
  // `user` (not owned) makes the rule objects when rules are read.
  explicit KEL_CopyOperation(KEL_QuorConfigUser* user);
  ~KEL_CopyOperation() override = default;
  KEL_CopyOperation(const KEL_CopyOperation&) = delete;
  KEL_CopyOperation& operator=(const KEL_CopyOperation&) = delete;

  KEL_ProcessOptions* GetProcessOptions() { return &m_options; }
  const KEL_ProcessOptions* GetProcessOptions() const { return &m_options; }
  KEL_SearchRuleList* GetSearchRules() { return &m_rules; }
  const KEL_SearchRuleList* GetSearchRules() const { return &m_rules; }
  const char* GetDestDirectory() const { return m_destDirectory.c_str(); }
  // At most 4095 bytes are kept; 0 (nothing changed) for a longer folder.
  int SetDestDirectory(const char* path);
  KEL_QuorConfigUser* GetUserConfig() const { return m_user; }

  // Makes this operation equal to `other` through a stored form named
  // "CopyOperation". 0 when either step fails.
  int SetContent(const KEL_CopyOperation* other);
  // Clears `config` and writes the three keys. 0 when the options or the
  // rules fail.
  int Serialize(KEL_ConfigObj* config) const;
  // Reads "DestDirectory" (a longer value is refused), the required
  // "ProcessOptions" ("Cannot access process options", level 5) and the
  // optional "Rules". What was read before a failure stays.
  int Deserialize(const KEL_ConfigObj* config);
  // "<dest>...</dest>" at level 1, then PROCESS (every part enabled) and
  // RULES (only with rules), each after an empty line. 1, 0 when memory runs
  // out.
  int ExportXml(KEL_XmlExporter* exporter) const;
  // Reads DEST (required: "%s value is missing"), RULES, PROCESS; DoMove from
  // the command's type (7 move). 0 at the first failure.
  int ImportXml(KEL_Command* command, const KEL_XmlElement* element);

 private:
  KEL_QuorConfigUser* m_user;
  std::string m_destDirectory;
  KEL_ProcessOptions m_options;
  KEL_SearchRuleList m_rules;
};
