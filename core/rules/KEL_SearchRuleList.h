#pragma once
// A rule list: rules and nested rule lists combined with AND or OR logic.
// The list is itself a rule (type 0, empty name), so lists nest.
//
// Ownership: the list owns its entries; deleting an entry, clearing the
// list or destroying it destroys them. Copying a list is not supported (an
// owner that needs an independent copy calls SetContent).
//
// Threads: building, loading, deleting and clearing happen on one thread
// while no evaluation runs. Evaluate and DoProcess only read the list and
// keep their working state on the stack, so several worker threads may
// evaluate one list at once.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/rules/KEL_SearchRule.h"

class KEL_SearchRuleFactory;

enum : uint32_t {
  KEL_RULE_LOGIC_OR = 0,
  KEL_RULE_LOGIC_AND = 1,
};

// AddRule position that appends.
constexpr uint32_t KEL_RULE_POSITION_END = UINT32_MAX;

class KEL_SearchRuleList : public KEL_SearchRule {
 public:
  using Entries = std::vector<std::unique_ptr<KEL_SearchRule>>;

  // Empty list, logic AND, match required 0, next rule id 0.
  KEL_SearchRuleList();
  ~KEL_SearchRuleList() override = default;
  KEL_SearchRuleList(const KEL_SearchRuleList&) = delete;
  KEL_SearchRuleList& operator=(const KEL_SearchRuleList&) = delete;

  // Creates a rule by its registered name and appends it with the next rule
  // id; *rule (when given) receives it, owned by the list. 0 with a report
  // for an empty name or a name the factory does not know.
  int AddRule(KEL_SearchRuleFactory* factory, const char* ruleName, KEL_SearchRule** rule);
  // Creates a rule by its type id and inserts it before the entry at
  // `position` (0 first; KEL_RULE_POSITION_END or the entry count or
  // beyond appends). 0 with "Cannot create search rule" when the factory
  // makes nothing.
  int AddRule(KEL_SearchRuleFactory* factory, uint32_t ruleType, KEL_SearchRule** rule,
              uint32_t position);
  // Appends a new empty nested list (logic AND) with the next rule id.
  int AddRuleList(KEL_SearchRuleList** list);
  // Destroys the entry with that rule id; 0 when there is none.
  int DeleteRule(uint32_t ruleId);
  // The entry with that rule id (top level only), owned by the list.
  int GetRule(uint32_t ruleId, KEL_SearchRule** rule) const;
  const Entries& GetRuleList() const { return m_entries; }
  uint32_t GetRuleCount() const { return static_cast<uint32_t>(m_entries.size()); }

  uint32_t GetRuleLogic() const { return m_logic; }
  void SetRuleLogic(uint32_t logic) { m_logic = logic; }
  // "and" for AND, else "or".
  const char* GetRuleLogicDescr() const { return m_logic == KEL_RULE_LOGIC_AND ? "and" : "or"; }
  // When set, an empty list does not match. Set by callers at run time;
  // neither stored nor exported.
  int GetMatchRequired() const { return m_matchRequired; }
  void SetMatchRequired(int value) { m_matchRequired = value; }

  // Destroys every entry and restarts rule ids at 0; logic and match
  // required stay. 1.
  int ClearAll();
  // Makes this list an independent copy of `source` through a temporary
  // configuration object and a factory for `user`. 1, or 0 after a report
  // (this list then holds what was read so far).
  int SetContent(KEL_QuorConfigUser* user, const KEL_SearchRuleList* source);

  // Configuration form: "RuleType" 0, "Logic" (only for non-AND lists of
  // more than one entry), a child "Rules" with one child per entry named by
  // its rule id.
  int Serialize(KEL_ConfigObj* object) const override;
  // Clears the list and loads it from the form above, creating the entries
  // through `factory`. Rule ids are given afresh from 0. 0 after a report,
  // leaving the entries read so far; lists nested deeper than
  // KEL_RULE_LIST_DEPTH_MAX are refused ("Rule lists nested deeper than %u
  // levels").
  int Deserialize(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory);
  // Appends the entries of a RULES element (nested RULES elements become
  // nested lists). 0 after a report, leaving the entries read so far; the
  // depth limit is that of Deserialize.
  int ImportXml(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory);
  // Levels of lists: 1 for a list without nested lists.
  uint32_t GetDepth() const;
  // 1 when a rule of the list, at any depth, reads the file itself (its
  // content, attributes, owner or picture data, or a category's rules)
  // rather than only its name, path, size or times, which the walk gives.
  int ReadsFile() const;
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override;
  // The one-argument loads are the base's: a list always loads through a
  // factory.
  using KEL_SearchRule::Deserialize;

  // 1 when `task` matches the list; 0 when it does not, when a stop was
  // requested, or on an evaluation error.
  int Evaluate(const KEL_FileTask* task, KEL_Event* stop) const;
  // As Evaluate, but -1 when the list could not be decided for this file
  // (a rule could not read it): the caller counts and logs the file.
  int EvaluateEx(const KEL_FileTask* task, KEL_Event* stop) const;
  int DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                tagKEL_SEARCH_RESULT* result) const override;
  // Calls Init on every entry in order; 0 with "Unable to init rule %s" at
  // the first failure.
  int Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj* object) override;
  using KEL_SearchRule::Init;
  // ORs in the flags of every entry, nested lists included.
  void GetFileInfoFlags(uint32_t* flags) const override;
  // "Nested File Matching Rules".
  int BuildDescription(std::string* text) const override;

 private:
  int Insert(std::unique_ptr<KEL_SearchRule> rule, uint32_t position, KEL_SearchRule** out);
  // The loads above for a list at nesting level `depth` (the top is 1).
  int DeserializeAt(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory, uint32_t depth);
  int ImportXmlAt(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory, uint32_t depth);
  // 0 with a report when `depth` is beyond KEL_RULE_LIST_DEPTH_MAX.
  static int CheckDepth(uint32_t depth);

  int m_matchRequired = 0;
  uint32_t m_logic = KEL_RULE_LOGIC_AND;
  uint32_t m_nextRuleId = 0;
  Entries m_entries;
};
