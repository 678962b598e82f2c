#include "core/rules/KEL_SearchRuleList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"

KEL_SearchRuleList::KEL_SearchRuleList() {
  SetRuleType(KEL_RULE_TYPE_LIST);
  m_valid = 1;
}

int KEL_SearchRuleList::Insert(std::unique_ptr<KEL_SearchRule> rule, uint32_t position,
                               KEL_SearchRule** out) {
  rule->SetRuleId(m_nextRuleId++);
  KEL_SearchRule* raw = rule.get();
  if (position >= m_entries.size())
    m_entries.push_back(std::move(rule));
  else
    m_entries.insert(m_entries.begin() + position, std::move(rule));
  if (out) *out = raw;
  return 1;
}

int KEL_SearchRuleList::AddRule(KEL_SearchRuleFactory* factory, const char* ruleName,
                                KEL_SearchRule** rule) {
  if (!ruleName || !*ruleName) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleList::AddRule: invalid rule name");
    return 0;
  }
  std::unique_ptr<KEL_SearchRule> created = factory ? factory->CreateRule(ruleName) : nullptr;
  if (!created) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid rule name - %s", ruleName);
    return 0;
  }
  return Insert(std::move(created), KEL_RULE_POSITION_END, rule);
}

int KEL_SearchRuleList::AddRule(KEL_SearchRuleFactory* factory, uint32_t ruleType,
                                KEL_SearchRule** rule, uint32_t position) {
  std::unique_ptr<KEL_SearchRule> created = factory ? factory->CreateRule(ruleType) : nullptr;
  if (!created || !created->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create search rule");
    return 0;
  }
  return Insert(std::move(created), position, rule);
}

int KEL_SearchRuleList::AddRuleList(KEL_SearchRuleList** list) {
  auto created = std::make_unique<KEL_SearchRuleList>();
  KEL_SearchRuleList* raw = created.get();
  Insert(std::move(created), KEL_RULE_POSITION_END, nullptr);
  if (list) *list = raw;
  return 1;
}

int KEL_SearchRuleList::DeleteRule(uint32_t ruleId) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if ((*it)->GetRuleId() == ruleId) {
      m_entries.erase(it);
      return 1;
    }
  }
  return 0;
}

int KEL_SearchRuleList::GetRule(uint32_t ruleId, KEL_SearchRule** rule) const {
  for (const auto& entry : m_entries) {
    if (entry->GetRuleId() == ruleId) {
      if (rule) *rule = entry.get();
      return 1;
    }
  }
  return 0;
}

int KEL_SearchRuleList::ClearAll() {
  m_entries.clear();
  m_nextRuleId = 0;
  return 1;
}

int KEL_SearchRuleList::SetContent(KEL_QuorConfigUser* user, const KEL_SearchRuleList* source) {
  if (!source) return 0;
  KEL_SearchRuleFactory factory(user, 1);
  KEL_ConfigObj stored("Rules");
  if (!source->Serialize(&stored)) return 0;
  return Deserialize(&stored, &factory);
}

// ---------------------------------------------------------------------------
// Evaluation

int KEL_SearchRuleList::Evaluate(const KEL_FileTask* task, KEL_Event* stop) const {
  return EvaluateEx(task, stop) == 1 ? 1 : 0;
}

int KEL_SearchRuleList::EvaluateEx(const KEL_FileTask* task, KEL_Event* stop) const {
  tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
  if (DoProcess(task, stop, &result) != 1) return 0;
  if (result == KEL_SEARCH_RESULT_ERROR) return -1;
  return result == KEL_SEARCH_RESULT_MATCH ? 1 : 0;
}

int KEL_SearchRuleList::DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                                  tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  if (m_matchRequired && m_entries.empty()) return 1;
  size_t matches = 0;
  size_t undecided = 0;  // entries that could not be decided for this file
  for (const auto& entry : m_entries) {
    tagKEL_SEARCH_RESULT own = KEL_SEARCH_RESULT_NO_MATCH;
    if (!entry->DoProcess(task, stop, &own)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error processing rule %s", entry->GetRuleName());
      return 0;
    }
    if (own == KEL_SEARCH_RESULT_MATCH) {
      ++matches;
      if (m_logic == KEL_RULE_LOGIC_OR) break;
    } else if (own == KEL_SEARCH_RESULT_ERROR) {
      // Later entries may still decide the list (a miss under AND, a match
      // under OR); only when none does is the whole list undecided.
      ++undecided;
    } else if (m_logic == KEL_RULE_LOGIC_AND) {
      break;
    }
    // The walk goes on: a stop request turns the evaluation into a miss.
    if (IsStopped(stop)) return 1;
  }
  // An entry cut short by a stop may have answered either way (a content
  // search that never finished "does not contain" its text): a stopped
  // evaluation is never a match.
  if (IsStopped(stop)) return 1;
  const bool decidedNo =
      (m_logic == KEL_RULE_LOGIC_AND && matches + undecided < m_entries.size()) ||
      (m_logic == KEL_RULE_LOGIC_OR && matches == 0 && undecided == 0);
  if ((m_logic == KEL_RULE_LOGIC_OR && matches > 0) ||
      (m_logic == KEL_RULE_LOGIC_AND && matches == m_entries.size())) {
    *result = KEL_SEARCH_RESULT_MATCH;
  } else if (undecided > 0 && !decidedNo) {
    *result = KEL_SEARCH_RESULT_ERROR;
  }
  return 1;
}

int KEL_SearchRuleList::Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                             KEL_ConfigObj* object) {
  for (const auto& entry : m_entries) {
    if (!entry->Init(config, user, object)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to init rule %s", entry->GetRuleName());
      return 0;
    }
  }
  return 1;
}

int KEL_SearchRuleList::ReadsFile() const {
  for (const auto& entry : m_entries) {
    switch (entry->GetRuleType()) {
      case KEL_RULE_TYPE_LIST:
        if (static_cast<const KEL_SearchRuleList*>(entry.get())->ReadsFile()) return 1;
        break;
      case KEL_RULE_TYPE_NAME:
      case KEL_RULE_TYPE_PATH:
      case KEL_RULE_TYPE_FULLNAME:
      case KEL_RULE_TYPE_DIRNAME:
      case KEL_RULE_TYPE_NAMEONLY:
      case KEL_RULE_TYPE_EXTENSION:
      case KEL_RULE_TYPE_SIZE:
      case KEL_RULE_TYPE_ATIME:
      case KEL_RULE_TYPE_CTIME:
      case KEL_RULE_TYPE_MTIME:
      case KEL_RULE_TYPE_ADATE:
      case KEL_RULE_TYPE_CDATE:
      case KEL_RULE_TYPE_MDATE:
      case KEL_RULE_TYPE_NLENGTH:
      case KEL_RULE_TYPE_PLENGTH:
      case KEL_RULE_TYPE_FLENGTH:
        break;
      default:  // content, attributes, owner, picture data, categories
        return 1;
    }
  }
  return 0;
}

void KEL_SearchRuleList::GetFileInfoFlags(uint32_t* flags) const {
  for (const auto& entry : m_entries) entry->GetFileInfoFlags(flags);
}

int KEL_SearchRuleList::BuildDescription(std::string* text) const {
  if (text) *text = "Nested File Matching Rules";
  return 1;
}

// ---------------------------------------------------------------------------
// Configuration form

int KEL_SearchRuleList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  if (!object->SetField("RuleType", GetRuleType())) return 0;
  if (m_logic != KEL_RULE_LOGIC_AND && m_entries.size() > 1 &&
      !object->SetField("Logic", m_logic))
    return 0;
  KEL_ConfigObj* rules = object->AddChildObj("Rules");
  if (!rules) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleList::SerializeRuleList: unable to create rule list");
    return 0;
  }
  for (const auto& entry : m_entries) {
    const std::string name = std::to_string(entry->GetRuleId());
    KEL_ConfigObj* child = rules->AddChildObj(name.c_str());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR,
                 "KEL_SearchRuleList::SerializeRuleList: unable to create rule object");
      return 0;
    }
    if (!entry->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_SearchRuleList::Deserialize(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory) {
  return DeserializeAt(object, factory, 1);
}

int KEL_SearchRuleList::CheckDepth(uint32_t depth) {
  if (depth <= KEL_RULE_LIST_DEPTH_MAX) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Rule lists nested deeper than %u levels",
             static_cast<unsigned>(KEL_RULE_LIST_DEPTH_MAX));
  return 0;
}

uint32_t KEL_SearchRuleList::GetDepth() const {
  uint32_t deepest = 0;
  for (const auto& entry : m_entries) {
    const auto* nested = dynamic_cast<const KEL_SearchRuleList*>(entry.get());
    if (nested) deepest = std::max(deepest, nested->GetDepth());
  }
  return deepest + 1;
}

int KEL_SearchRuleList::DeserializeAt(const KEL_ConfigObj* object, KEL_SearchRuleFactory* factory,
                                      uint32_t depth) {
  ClearAll();
  if (!object || !CheckDepth(depth)) return 0;
  uint32_t type = KEL_RULE_TYPE_LIST;
  if (object->GetField("RuleType", &type)) SetRuleType(type);
  object->GetField("Logic", &m_logic);
  const KEL_ConfigObj* rules = object->GetChildObj("Rules");
  if (!rules) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_SearchRuleList::DeserializeRuleList: Cannot access rule list object");
    return 0;
  }
  // Walked by its links: a position lookup walks the list from its head.
  for (const KEL_Field* field = rules->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    if (!field->IsObject()) continue;
    const KEL_ConfigObj* child = field->AsObject();
    uint32_t childType = 0;
    if (child->GetField("RuleType", &childType) && childType == KEL_RULE_TYPE_LIST) {
      auto nested = std::make_unique<KEL_SearchRuleList>();
      if (!nested->DeserializeAt(child, factory, depth + 1)) return 0;
      Insert(std::move(nested), KEL_RULE_POSITION_END, nullptr);
      continue;
    }
    std::string name;
    if (!child->GetField("Name", &name)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleList::DeserializeRuleList: Cannot access rule name");
      return 0;
    }
    KEL_SearchRule* rule = nullptr;
    if (!AddRule(factory, name.c_str(), &rule)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create rule - %s", name.c_str());
      return 0;
    }
    if (!rule->Deserialize(child)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot load rule - %s", name.c_str());
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// XML form

int KEL_SearchRuleList::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  int ok = (m_logic != KEL_RULE_LOGIC_AND && m_entries.size() >= 2)
               ? exporter->AddString(level, "<rules logic='%s'>", GetRuleLogicDescr())
               : exporter->AddString(level, "<rules>");
  if (!ok) return 0;
  for (const auto& entry : m_entries)
    if (!entry->ExportXml(level + 1, exporter)) return 0;
  return exporter->AddString(level, "</rules>");
}

int KEL_SearchRuleList::ImportXml(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory) {
  return ImportXmlAt(element, factory, 1);
}

int KEL_SearchRuleList::ImportXmlAt(const KEL_XmlElement* element, KEL_SearchRuleFactory* factory,
                                    uint32_t depth) {
  if (!element || !CheckDepth(depth)) return 0;
  m_logic = KEL_RULE_LOGIC_AND;
  if (const char* logic = element->GetAttribute("LOGIC")) {
    const std::string word = UpperAscii(logic);
    if (word == "AND") {
      m_logic = KEL_RULE_LOGIC_AND;
    } else if (word == "OR") {
      m_logic = KEL_RULE_LOGIC_OR;
    } else {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported rules logic - %s", word.c_str());
      return 0;
    }
  }
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    if (std::strcmp(child->GetName(), "RULES") == 0) {
      auto nested = std::make_unique<KEL_SearchRuleList>();
      if (!nested->ImportXmlAt(child, factory, depth + 1)) return 0;
      Insert(std::move(nested), KEL_RULE_POSITION_END, nullptr);
      continue;
    }
    KEL_SearchRule* rule = nullptr;
    if (!AddRule(factory, child->GetName(), &rule)) return 0;
    if (!rule->Deserialize(child)) return 0;
  }
  return 1;
}
