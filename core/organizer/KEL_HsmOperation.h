#pragma once
// One named step of an organiser run: the file rules that select files,
// the action done to them and the process options of that action
// (overwrite mode, metadata, verification, wiping, block delay). The first
// operation of a list also carries the run's own options (workers, file
// delay, retries, pending limit, progress).
//
// Stored form: "Name", child "Action", child "ProcessOptions", child
// "Rules". XML form: "<action name='...'>" holding the rules, the DO
// element and a process element of the operation's own options.
//
// Ownership: the operation owns its rules, options and action; the user
// configuration is borrowed. Threads: built on one thread; a run's workers
// only read it (Evaluate of the rules is safe from several threads).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Longest operation name in bytes.
inline constexpr size_t KEL_HSM_NAME_MAX = 255;
// Options of the operation's own process element (overwrite, copy, speed,
// verify, wipe and every bit not named).
inline constexpr uint32_t KEL_HSM_OP_XML_PARTS = 0xFFFFFE81u;

class KEL_HsmOperation : public KEL_Object {
 public:
  explicit KEL_HsmOperation(KEL_QuorConfigUser* user) : m_user(user) {}
  ~KEL_HsmOperation() override = default;
  KEL_HsmOperation(const KEL_HsmOperation&) = delete;
  KEL_HsmOperation& operator=(const KEL_HsmOperation&) = delete;

  int32_t GetId() const { return m_id; }
  void SetId(int32_t id) { m_id = id; }
  const char* GetName() const { return m_name.c_str(); }
  // Keeps at most KEL_HSM_NAME_MAX bytes (never a split UTF-8 sequence).
  void SetName(const char* name);
  KEL_SearchRuleList* GetRules() { return &m_rules; }
  const KEL_SearchRuleList* GetRules() const { return &m_rules; }
  KEL_ProcessOptions* GetOptions() { return &m_options; }
  const KEL_ProcessOptions* GetOptions() const { return &m_options; }
  KEL_HsmAction* GetAction() { return &m_action; }
  const KEL_HsmAction* GetAction() const { return &m_action; }
  KEL_QuorConfigUser* GetUser() const { return m_user; }

  // The action's Validate.
  int Validate(int make = 1) const { return m_action.Validate(make); }
  // Prepares the rules for a run. 0 when a rule cannot be initialised.
  int Init(KEL_QuorConfig* config, KEL_ConfigObj* params);

  int Serialize(KEL_ConfigObj* object) const;
  // 0 when the action, the options or present rules cannot be read.
  int Deserialize(const KEL_ConfigObj* object);
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  // Reads an ACTION element: NAME (required, at most 255 bytes), RULES
  // ("File matching rules are missing"), DO ("File organizing action DO
  // section is missing"), an optional PROCESS. 0 after a report.
  int ImportXml(const KEL_XmlElement* element);

 private:
  KEL_QuorConfigUser* m_user;  // borrowed
  int32_t m_id = -1;
  std::string m_name;
  KEL_SearchRuleList m_rules;
  KEL_ProcessOptions m_options;
  KEL_HsmAction m_action;
};
