/*
 * Holds what is to be done with duplicate files: how the original of a group is told, which rules
 * pick files, and whether duplicates are linked, deleted or moved, kept as an ordered list of such
 * actions. Actions and list each have two stored forms, a config object and XML, and copying an
 * action goes through the config form. The list owns its actions and hands out their ids from a
 * counter, which loading and copying must keep ahead of the ids in use. Init on the list runs Init
 * on the actions in order, and each validates itself before its rules are initialised, which can
 * create a destination folder on disk.
 */
#include "core/duplicates/KEL_DupAction.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

const tagKEL_XML_ENUM kActionTypes[] = {
    {KEL_DUP_ACTION_LINK, "LINK"},
    {KEL_DUP_ACTION_DELETE, "DELETE"},
    {KEL_DUP_ACTION_MOVE_TO, "MOVE-TO"},
    {0, nullptr},
};
const tagKEL_XML_ENUM kActionsModes[] = {
    {KEL_DUP_ACTIONS_SELECT, "SELECT"},
    {KEL_DUP_ACTIONS_EXECUTE, "EXECUTE"},
    {0, nullptr},
};
constexpr uint32_t kRequired = 0xFFFFFFFFu;
// Locations and destinations are shown this short in descriptions.
constexpr size_t kShortName = 48;

// Reads into a local first, so a missing field leaves the caller's string as it was instead of
// emptying it.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = text;
}

// Creates `path` and every missing folder above it. 1 when it exists after.
int CreateFolders(const std::string& path) {
  if (KEL_IsPathExists(path.c_str())) return 1;
  // Parents come first, because a folder can only be made inside an existing one. For "/a/b/c" the
  // calls go down to "/a", where the slash is at 0 and the recursion stops, then "/a", "/a/b" and
  // "/a/b/c" are made in turn.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !CreateFolders(path.substr(0, slash))) return 0;
  if (KEL_CreateDirectory(path.c_str())) return 1;
  // Another process may have made it meanwhile.
  return KEL_IsPathExists(path.c_str());
}

}  // namespace

// ---------------------------------------------------------------- action

KEL_DupAction::KEL_DupAction(KEL_QuorConfigUser* user) : m_user(user) { m_valid = 1; }

const char* KEL_DupAction::GetActionTypeName() const {
  // The loop also visits the closing entry of the table, whose keyword is null; the keyword test
  // keeps that entry from matching a type of 0 and returning null.
  for (const auto& type : kActionTypes) {
    if (type.keyword && type.number == m_actionType) return type.keyword;
  }
  return "INV";
}

// Oldest and newest share one mode word, as both go by modification time; GetOriginalModeValue
// tells them apart. ImportXml reads the pair back, so the words here and there must stay the same.
const char* KEL_DupAction::GetOriginalModeName() const {
  switch (m_originalMode) {
    case KEL_DUP_ORIGINAL_OLDEST:
    case KEL_DUP_ORIGINAL_NEWEST:
      return "MTIME";
    case KEL_DUP_ORIGINAL_LOCATION:
      return "DIR";
    default:
      return "INV";
  }
}

// For a location the result points into m_location and holds only until that string changes or the
// action goes.
const char* KEL_DupAction::GetOriginalModeValue() const {
  switch (m_originalMode) {
    case KEL_DUP_ORIGINAL_OLDEST:
      return "OLDEST";
    case KEL_DUP_ORIGINAL_NEWEST:
      return "NEWEST";
    case KEL_DUP_ORIGINAL_LOCATION:
      return m_location.c_str();
    default:
      return "INV";
  }
}

// Empties the rules only; id, modes, location and action value keep their values, which is why
// Deserialize leaves a field as it was when the object lacks it.
int KEL_DupAction::ClearAll() { return m_rules.ClearAll(); }

int KEL_DupAction::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // The chain stops at the first field that cannot be added, and the rules' child object is then
  // not created, so one report covers both kinds of failure.
  const int ok = object->AddField("ActionId", m_actionId) &&
                 object->AddField("OriginalMode", m_originalMode) &&
                 object->AddField("OriginalLocation", m_location) &&
                 object->AddField("SelectMode", m_selectMode) &&
                 object->AddField("ActionType", m_actionType) &&
                 object->AddField("ActionValue", m_actionValue);
  KEL_ConfigObj* rules = ok ? object->AddChildObj("SelectRules") : nullptr;
  if (!rules) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupAction::Serialize: cannot add a field");
    return 0;
  }
  return m_rules.Serialize(rules);
}

int KEL_DupAction::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  ClearAll();
  object->GetField("ActionId", &m_actionId);
  object->GetField("OriginalMode", &m_originalMode);
  ReadText(object, "OriginalLocation", &m_location);
  object->GetField("SelectMode", &m_selectMode);
  object->GetField("ActionType", &m_actionType);
  // Read whole: a destination cut short would name another folder.
  ReadText(object, "ActionValue", &m_actionValue);
  // An object without a rules child is accepted and leaves the action with no rules, since they
  // were cleared above.
  if (const KEL_ConfigObj* rules = object->GetChildObj("SelectRules")) {
    KEL_SearchRuleFactory factory(m_user);
    if (!m_rules.Deserialize(rules, &factory)) return 0;
  }
  return 1;
}

// Copies by writing the other action to a temporary config object and reading it back. A new
// member is therefore copied only once both Serialize and Deserialize handle it. The action id
// travels along, so a copy has the same id as its source.
int KEL_DupAction::SetContent(const KEL_DupAction* other) {
  if (!other) return 0;
  KEL_ConfigObj object("Command");
  if (!other->Serialize(&object)) return 0;
  return Deserialize(&object);
}

std::unique_ptr<KEL_DupAction> KEL_DupAction::Clone() const {
  auto copy = std::make_unique<KEL_DupAction>(m_user);
  if (!copy->SetContent(this)) return nullptr;
  return copy;
}

// More than a check: for a move, the destination folder is created here when it is missing, along
// with its parents. Link and delete need no destination and pass without a look at m_actionValue.
int KEL_DupAction::Validate() {
  if (m_originalMode == KEL_DUP_ORIGINAL_LOCATION && m_location.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Original file location is empty");
    return 0;
  }
  if (m_actionType != KEL_DUP_ACTION_MOVE_TO) return 1;
  if (m_actionValue.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Destination directory is empty");
    return 0;
  }
  int ok = 0;
  // The normalised path serves only this check and the folder creation; m_actionValue keeps the
  // text as it was given.
  const std::string path = KEL_NormalizePathString(m_actionValue, 1, &ok);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates Action: Cannot create directory - %s",
               m_actionValue.c_str());
    return 0;
  }
  if (KEL_IsPathExists(path.c_str())) return 1;
  if (!CreateFolders(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates Action: Cannot create directory - %s", path.c_str());
    return 0;
  }
  return 1;
}

// Validation comes first, so the rules are not initialised for an action that cannot run. An
// action without rules is complete at that point and succeeds.
int KEL_DupAction::Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters) {
  if (!Validate()) return 0;
  if (m_rules.GetRuleCount() == 0) return 1;
  return m_rules.Init(config, m_user, parameters);
}

std::string KEL_DupAction::BuildDescription() const {
  std::string text;
  switch (m_originalMode) {
    case KEL_DUP_ORIGINAL_OLDEST:
      text = "Original is the oldest file";
      break;
    case KEL_DUP_ORIGINAL_NEWEST:
      text = "Original is the newest file";
      break;
    case KEL_DUP_ORIGINAL_LOCATION:
      text = "Original is located in (" + KEL_BuildShortName(m_location, kShortName) + ")";
      break;
    default:
      break;
  }
  // The select mode says how rules combine, so it is left out when there are none. With rules,
  // oldest, any and link give "Original is the oldest file, match any file, replace all duplicate
  // files with links".
  if (m_rules.GetRuleCount() > 0) {
    if (m_selectMode == KEL_DUP_SELECT_ALL) text += ", match all files";
    else if (m_selectMode == KEL_DUP_SELECT_ANY) text += ", match any file";
  }
  switch (m_actionType) {
    case KEL_DUP_ACTION_LINK:
      text += ", replace all duplicate files with links";
      break;
    case KEL_DUP_ACTION_DELETE:
      text += ", delete all duplicate files";
      break;
    case KEL_DUP_ACTION_MOVE_TO:
      text += ", move all duplicate files to (" + KEL_BuildShortName(m_actionValue, kShortName) + ")";
      break;
    default:
      break;
  }
  return text;
}

int KEL_DupAction::BuildDescription(char* buffer, size_t length) const {
  // A buffer of length 0 is refused, as it could not hold even the terminating zero.
  if (!buffer || length == 0) return 0;
  // Never past the caller's buffer; a cut never splits a UTF-8 sequence.
  KEL_StrnCpy(buffer, BuildDescription().c_str(), length);
  return 1;
}

int KEL_DupAction::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // Results are gathered with &=, so later lines are still written after one has failed, and the
  // return value tells whether all of them succeeded.
  int ok = exporter->AddString(level, "%s", "<action>");
  if (m_rules.GetRuleCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_rules.ExportXml(level + 1, exporter);
  }
  ok &= exporter->AddString(level + 1, "<original mode='%s'>%s</original>", GetOriginalModeName(),
                            KEL_XmlEscape(GetOriginalModeValue()).c_str());
  // The element has two forms. With a value the keyword goes into the mode attribute, as in <do
  // mode='MOVE-TO'>/data/dup</do>; without one the keyword is the text itself, as in
  // <do>DELETE</do>. ImportXml accepts both.
  if (!m_actionValue.empty()) {
    ok &= exporter->AddString(level + 1, "<do mode='%s'>%s</do>", GetActionTypeName(),
                              KEL_XmlEscape(m_actionValue).c_str());
  } else {
    ok &= exporter->AddString(level + 1, "<do>%s</do>", GetActionTypeName());
  }
  ok &= exporter->AddString(level, "%s", "</action>");
  return ok ? 1 : 0;
}

int KEL_DupAction::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  // Cleared up front because not every path below sets them: a location is stored only for DIR,
  // and an action value only for the form with a mode attribute. A failed import therefore leaves
  // them empty or partly filled.
  m_location.clear();
  m_actionValue.clear();

  const KEL_XmlElement* original = element->GetElement("ORIGINAL");
  if (!original) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates action ORIGINAL section is missing");
    return 0;
  }
  const char* mode = original->GetAttribute("MODE");
  if (!mode || !*mode || std::strlen(mode) > 255) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates action ORIGINAL mode is missing");
    return 0;
  }
  const char* value = original->GetValue();
  if (!value || !*value) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates action ORIGINAL value is missing");
    return 0;
  }
  if (std::strcmp(mode, "MTIME") == 0) {
    // Any other word leaves the mode as it was.
    if (std::strcmp(value, "OLDEST") == 0) m_originalMode = KEL_DUP_ORIGINAL_OLDEST;
    else if (std::strcmp(value, "NEWEST") == 0) m_originalMode = KEL_DUP_ORIGINAL_NEWEST;
  } else if (std::strcmp(mode, "DIR") == 0) {
    int ok = 0;
    // The path is normalised before it is measured, so the limit applies to the text that is
    // stored. The DO value below is measured and stored as written, and is normalised only in
    // Validate.
    const std::string location = KEL_NormalizePathString(value, 1, &ok);
    if (!ok || location.size() > KEL_DUP_VALUE_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid %s value - %s", "ORIGINAL", value);
      return 0;
    }
    m_originalMode = KEL_DUP_ORIGINAL_LOCATION;
    m_location = location;
  }

  // The old rules are dropped only when a RULES element is present; without one the action keeps
  // those it has.
  if (const KEL_XmlElement* rules = element->GetElement("RULES")) {
    KEL_SearchRuleFactory factory(m_user);
    m_rules.ClearAll();
    if (!m_rules.ImportXml(rules, &factory)) return 0;
  }

  const KEL_XmlElement* action = element->GetElement("DO");
  if (!action) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicates action DO section is missing");
    return 0;
  }
  KEL_XmlImporter importer;
  uint32_t type = 0;
  const char* attribute = action->GetAttribute("MODE");
  // A missing, empty or unrecognised mode attribute is not yet a failure here; control goes on to
  // the second form, where the element's text must be the keyword. The type is read into a local,
  // so m_actionType changes only once a form has been accepted.
  if (attribute && *attribute &&
      importer.GetEnumProperty(action, "MODE", kActionTypes, kRequired, &type, 1)) {
    const char* text = action->GetValue();
    if (text && std::strlen(text) > KEL_DUP_VALUE_MAX) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s value is too long", "DO");
      return 0;
    }
    m_actionType = type;
    m_actionValue = text ? text : "";
    return 1;
  }
  // The word is the element's text, in exact case.
  if (!importer.GetEnumValue(action, kActionTypes, kRequired, &type)) return 0;
  m_actionType = type;
  return 1;
}

// ---------------------------------------------------------------- list

KEL_DupActionList::KEL_DupActionList(KEL_QuorConfigUser* user) : m_user(user) { m_valid = 1; }

KEL_DupActionList::KEL_DupActionList(const KEL_DupActionList& other)
    : KEL_Object(other), m_user(other.m_user) {
  CopyFrom(other);
}

KEL_DupActionList& KEL_DupActionList::operator=(const KEL_DupActionList& other) {
  // CopyFrom begins by emptying this list, so assigning a list to itself would lose every action
  // without this test.
  if (this != &other) {
    m_user = other.m_user;
    CopyFrom(other);
  }
  return *this;
}

// Makes deep copies: each action is cloned, and the two lists share no action objects. When a
// clone fails, the actions copied before it stay in this list.
int KEL_DupActionList::CopyFrom(const KEL_DupActionList& other) {
  ClearAll();
  m_mode = other.m_mode;
  for (const auto& action : other.m_actions) {
    auto copy = action->Clone();
    if (!copy) return 0;
    m_actions.push_back(std::move(copy));
  }
  // The copies keep their ids, so the counter must come along; starting again at 0 would give a
  // new action an id already taken.
  m_nextId = other.m_nextId;
  return 1;
}

// The list's mode is not reset; callers that need another one set it themselves. Ids start from 0
// again, which is possible because no action is left to clash with.
void KEL_DupActionList::ClearAll() {
  m_actions.clear();
  m_nextId = 0;
}

// The list keeps ownership, and the pointer handed out is good until the action is deleted or the
// list is cleared. Ids count up and are not reused after a deletion: with ids 0, 1, 2 and 1
// deleted, the next is 3.
int KEL_DupActionList::AddAction(KEL_DupAction** action) {
  auto added = std::make_unique<KEL_DupAction>(m_user);
  added->SetActionId(m_nextId++);
  if (action) *action = added.get();
  m_actions.push_back(std::move(added));
  return 1;
}

int KEL_DupActionList::DeleteAction(uint32_t id) {
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
    if ((*it)->GetActionId() == id) {
      m_actions.erase(it);
      return 1;
    }
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "Invalid action ID - %ld", static_cast<long>(id));
  return 0;
}

// Swaps the action with its neighbour; ids stay with their actions, so only the order changes.
// With ids 4, 7, 9, moving 7 up gives 7, 4, 9. Returns 0 for an unknown id and for a move past
// either end.
int KEL_DupActionList::MoveAction(uint32_t id, int down) {
  for (size_t i = 0; i < m_actions.size(); ++i) {
    if (m_actions[i]->GetActionId() != id) continue;
    // For the first action moved up, i - 1 wraps round to a huge value; the next line tests i
    // itself in that case and returns before the index is used.
    const size_t other = down ? i + 1 : i - 1;
    if (down ? other >= m_actions.size() : i == 0) return 0;
    std::swap(m_actions[i], m_actions[other]);
    return 1;
  }
  return 0;
}

KEL_DupAction* KEL_DupActionList::GetAction(uint32_t id) const {
  for (const auto& action : m_actions) {
    if (action->GetActionId() == id) return action.get();
  }
  return nullptr;
}

const char* KEL_DupActionList::GetActionsModeName() const {
  // As with the action types, the closing entry has a null keyword and must not match.
  for (const auto& mode : kActionsModes) {
    if (mode.keyword && mode.number == m_mode) return mode.keyword;
  }
  return "INV";
}

// Stops at the first action that fails; destination folders already created for earlier moves
// remain.
int KEL_DupActionList::Validate() {
  for (const auto& action : m_actions) {
    if (!action->Validate()) return 0;
  }
  return 1;
}

int KEL_DupActionList::Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters) {
  for (const auto& action : m_actions) {
    if (!action->Init(config, parameters)) return 0;
  }
  return 1;
}

int KEL_DupActionList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  KEL_ConfigObj* list = nullptr;
  if (!object->AddField("ActionsMode", m_mode) || !object->AddField("NextActionId", m_nextId) ||
      !(list = object->AddChildObj("ActionList"))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Dup action config object");
    return 0;
  }
  for (const auto& action : m_actions) {
    // Each child is named by its action's id in decimal, such as "3". Deserialize goes by position
    // and takes the id from the ActionId field inside, so the name itself is not read back.
    const std::string name = std::to_string(action->GetActionId());
    KEL_ConfigObj* child = list->AddChildObj(name.c_str());
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Dup action config object");
      return 0;
    }
    if (!action->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_DupActionList::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("ActionsMode", &m_mode);
  const KEL_ConfigObj* list = object->GetChildObj("ActionList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to access Dup action list.");
    return 0;
  }
  // The old actions go only after the stored list has been found, so an object without one leaves
  // them in place, though the mode may already have changed.
  ClearAll();
  for (size_t i = 0; i < list->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!list->GetFieldByIndex(i, &field)) continue;
    // This test makes the cast below valid; plain fields among the children are skipped.
    if (!field->IsObject()) continue;
    const auto* child = static_cast<const KEL_ConfigObj*>(field);
    auto action = std::make_unique<KEL_DupAction>(m_user);
    if (!action->Deserialize(child)) return 0;
    m_actions.push_back(std::move(action));
  }
  uint32_t next = 0;
  object->GetField("NextActionId", &next);
  // A damaged or hand-made list must not make the next action share an id.
  for (const auto& action : m_actions) {
    // Raises the counter above the highest id: a stored 2 with ids 0, 5, 3 ends at 6. The highest
    // possible id is passed over, because adding 1 to it would wrap to 0.
    if (action->GetActionId() >= next && action->GetActionId() != 0xFFFFFFFFu)
      next = action->GetActionId() + 1;
  }
  m_nextId = next;
  return 1;
}

int KEL_DupActionList::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  int ok = exporter->AddString(level, "<actions mode='%s'>", GetActionsModeName());
  for (const auto& action : m_actions) ok &= action->ExportXml(level + 1, exporter);
  ok &= exporter->AddString(level, "%s", "</actions>");
  return ok ? 1 : 0;
}

int KEL_DupActionList::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  // The counter restarts too, so imported actions get ids 0, 1, 2 in document order; ExportXml
  // writes no ids.
  ClearAll();
  KEL_XmlImporter importer;
  uint32_t mode = 0;
  if (!importer.GetEnumProperty(element, "MODE", kActionsModes, kRequired, &mode, 1)) return 0;
  m_mode = mode;
  // Every child element is taken as an action, whatever its name. The first that cannot be
  // imported ends the import, and the actions before it stay in the list.
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    KEL_DupAction* action = nullptr;
    if (!AddAction(&action)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Dup Action object");
      return 0;
    }
    if (!action->ImportXml(element->GetElementAt(i))) {
      // Only complete actions stay.
      m_actions.pop_back();
      return 0;
    }
  }
  return 1;
}
