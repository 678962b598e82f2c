/*
 * Holds size actions (a condition on a directory's size and what to do when it is met), the list
 * that owns them, and the results that record one action for one directory. Actions and lists
 * convert to and from configuration objects and XML, while results are written to and read from a
 * string store as two entries. The list hands out the ids and keeps its counter above those it
 * loads, so new actions do not collide with loaded ones. Keyword tables serve the XML form and
 * separate text arrays serve the descriptions shown to people.
 */
#include "core/diskspace/KEL_SizeAction.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The keywords are the saved XML form: Word writes them and ImportXml looks them up in the same
// table, so changing one makes XML saved earlier unreadable. The null keyword ends a table, not
// the number 0.
const tagKEL_XML_ENUM kModes[] = {
    {KEL_SIZE_MODE_EACH_INPUT, "EID"}, {KEL_SIZE_MODE_EACH_UNDER, "EDU"},
    {KEL_SIZE_MODE_DIRECTORY, "DIR"}, {0, nullptr}};
const tagKEL_XML_ENUM kCondTypes[] = {
    {KEL_SIZE_COND_GT, "GT"}, {KEL_SIZE_COND_LT, "LT"}, {KEL_SIZE_COND_EQ, "EQ"}, {0, nullptr}};
const tagKEL_XML_ENUM kUnits[] = {
    {KEL_SIZE_UNITS_FILES, "FILES"},   {KEL_SIZE_UNITS_MBYTES, "MBYTES"},
    {KEL_SIZE_UNITS_GBYTES, "GBYTES"}, {KEL_SIZE_UNITS_TBYTES, "TBYTES"},
    {KEL_SIZE_UNITS_MSPACE, "MSPACE"}, {KEL_SIZE_UNITS_GSPACE, "GSPACE"},
    {KEL_SIZE_UNITS_TSPACE, "TSPACE"}, {KEL_SIZE_UNITS_PSPACE, "PSPACE"},
    {0, nullptr}};
const tagKEL_XML_ENUM kActionTypes[] = {
    {KEL_SIZE_ACTION_EMAIL_HTML, "EMAIL-HTML"},   {KEL_SIZE_ACTION_EMAIL_TEXT, "EMAIL-TEXT"},
    {KEL_SIZE_ACTION_USER_CMD, "USER-CMD"},       {KEL_SIZE_ACTION_CUSTOM_CMD, "CUSTOM-CMD"},
    {KEL_SIZE_ACTION_REPORT_HTML, "REPORT-HTML"}, {KEL_SIZE_ACTION_REPORT_TEXT, "REPORT-TEXT"},
    {KEL_SIZE_ACTION_REPORT_CSV, "REPORT-CSV"},   {0, nullptr}};
// Used for reading only. KEL_SizeActionList::ExportXml spells the same two words itself, so both
// places must change together.
const tagKEL_XML_ENUM kListModes[] = {
    {KEL_SIZE_ACTIONS_PREVIEW, "PREVIEW"}, {KEL_SIZE_ACTIONS_EXECUTE, "EXECUTE"}, {0, nullptr}};

// The text arrays are indexed directly by the constants' values. Their order must follow the
// constants counted from 0, and the range checks must name the last constant, or a lookup would
// run past the end.
const char* const kCondTypeTexts[] = {" - Having More Than", " - Having Less Than",
                                      " - Having Exactly"};
const char* const kUnitTexts[] = {"Files",          "MBytes Of Data",  "GBytes Of Data",
                                  "TBytes Of Data", "MBytes Of Space", "GBytes Of Space",
                                  "TBytes Of Space", "% Of Free Space"};
const char* const kActionTexts[] = {" - Send HTML Notification", " - Send Text Notification",
                                    " - Execute User Command",   " - Execute Custom Command",
                                    " - Save HTML Report",       " - Save Text Report",
                                    " - Save CSV Report"};
const char* const kResultTexts[] = {"Send HTML Notification For", "Send Text Notification For",
                                    "Execute User Command For",   "Execute Custom Command For",
                                    "Save HTML Report For",       "Save Text Report For",
                                    "Save CSV Report For"};

constexpr uint32_t kRequired = 0xFFFFFFFFu;

// An unknown value gives "INV", a word that is in none of the tables, so XML written with it is
// refused on import.
const char* Word(const tagKEL_XML_ENUM* table, uint32_t value) {
  for (; table->keyword; ++table)
    if (table->number == value) return table->keyword;
  return "INV";
}

// The condition part shared by the descriptions: type text, value and units.
int ConditionText(uint32_t type, uint32_t value, uint32_t units, std::string* out) {
  // Both indexes are checked before anything is appended, so on failure the caller's text is
  // unchanged. The message shows the type if that is out of range, otherwise the units.
  if (type > KEL_SIZE_COND_EQ || units > KEL_SIZE_UNITS_PSPACE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid condition type - %ld",
               static_cast<long>(type > KEL_SIZE_COND_EQ ? type : units));
    return 0;
  }
  char number[32];
  // The number carries its own separators: type index 0, value 5 and units index 1 give " - Having
  // More Than - 5 MBytes Of Data".
  std::snprintf(number, sizeof number, " - %lu ", static_cast<unsigned long>(value));
  *out += kCondTypeTexts[type];
  *out += number;
  *out += kUnitTexts[units];
  return 1;
}

// Copies the whole text with its terminating zero or nothing at all: 10 characters need a length
// of at least 11. The buffer is not touched on failure.
int Deliver(const std::string& text, char* buffer, size_t length) {
  if (!buffer || text.size() + 1 > length) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

// Reads one unsigned decimal number and the blanks before it.
int ReadNumber(const std::string& line, size_t* position, uint32_t* value) {
  // Works on a local position, so a failed read leaves both the caller's position and value as
  // they were.
  size_t p = *position;
  while (p < line.size() && line[p] == ' ') ++p;
  const size_t start = p;
  uint64_t v = 0;
  // The loop stops as soon as the value passes 32 bits, so the 64-bit sum cannot overflow however
  // many digits follow. For "4294967296" the tenth digit takes v over the limit and the check
  // below refuses it.
  while (p < line.size() && line[p] >= '0' && line[p] <= '9' && v <= 0xFFFFFFFFu)
    v = v * 10 + static_cast<uint64_t>(line[p++] - '0');
  // No digit at all is an error too, so a missing number is not taken as 0.
  if (p == start || v > 0xFFFFFFFFu) return 0;
  *value = static_cast<uint32_t>(v);
  *position = p;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- action

const char* KEL_SizeAction::GetCondModeName() const { return Word(kModes, m_condMode); }
const char* KEL_SizeAction::GetCondTypeName() const { return Word(kCondTypes, m_condType); }
const char* KEL_SizeAction::GetUnitsName() const { return Word(kUnits, m_condUnits); }
const char* KEL_SizeAction::GetActionTypeName() const { return Word(kActionTypes, m_actionType); }

int KEL_SizeAction::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  object->Clear();
  return object->AddField("ActionId", m_actionId) && object->AddField("CondMode", m_condMode) &&
         object->AddField("CondDir", m_condDir) && object->AddField("CondType", m_condType) &&
         object->AddField("CondValue", m_condValue) &&
         object->AddField("CondUnits", m_condUnits) &&
         object->AddField("ActionType", m_actionType) &&
         object->AddField("ActionValue", m_actionValue);
}

// An absent field keeps the value the action already has; missing fields are not reported, and
// only a null object gives 0.
int KEL_SizeAction::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  object->GetField("ActionId", &m_actionId);
  object->GetField("CondMode", &m_condMode);
  object->GetField("CondDir", &m_condDir);
  object->GetField("CondType", &m_condType);
  object->GetField("CondValue", &m_condValue);
  object->GetField("CondUnits", &m_condUnits);
  object->GetField("ActionType", &m_actionType);
  object->GetField("ActionValue", &m_actionValue);
  return 1;
}

// Joins directory, condition and action, for example "For Directory '/data' - Having More Than - 5
// MBytes Of Data - Save CSV Report". An invalid mode, type, units or action is reported and
// nothing reaches the buffer.
int KEL_SizeAction::BuildDescription(char* buffer, size_t length) const {
  std::string text;
  switch (m_condMode) {
    case KEL_SIZE_MODE_EACH_INPUT:
      text = "For Each Input Directory";
      break;
    case KEL_SIZE_MODE_EACH_UNDER:
      text = "For Each Top-Most Directory Under '" + m_condDir + "'";
      break;
    case KEL_SIZE_MODE_DIRECTORY:
      text = "For Directory '" + m_condDir + "'";
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid condition mode - %ld", static_cast<long>(m_condMode));
      return 0;
  }
  if (!ConditionText(m_condType, m_condValue, m_condUnits, &text)) return 0;
  if (m_actionType > KEL_SIZE_ACTION_REPORT_CSV) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid action type - %ld", static_cast<long>(m_actionType));
    return 0;
  }
  text += kActionTexts[m_actionType];
  return Deliver(text, buffer, length);
}

// The directory and the action value are free text placed between tags, so they are escaped; the
// attributes come from the keyword tables or are numbers. The id is not written, so an imported
// action gets a new one from its list.
int KEL_SizeAction::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  return exporter->AddString(level, "%s", "<action>") &&
         exporter->AddString(level + 1, "<for mode='%s' op='%s' value='%ld' units='%s'>%s</for>",
                             GetCondModeName(), GetCondTypeName(),
                             static_cast<long>(m_condValue), GetUnitsName(),
                             KEL_XmlEscape(m_condDir).c_str()) &&
         exporter->AddString(level + 1, "<do mode='%s'>%s</do>", GetActionTypeName(),
                             KEL_XmlEscape(m_actionValue).c_str()) &&
         exporter->AddString(level, "%s", "</action>");
}

int KEL_SizeAction::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  KEL_XmlImporter importer;
  const KEL_XmlElement* condition = element->GetElement("FOR");
  if (!condition) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Analysis condition is missing");
    return 0;
  }
  // Everything is read into locals first, so an import that fails at any check leaves the action
  // as it was. Without a VALUE attribute the value stays 0xFFFFFFFF.
  uint32_t mode = 0, type = 0, units = 0, value = 0xFFFFFFFFu;
  if (!importer.GetEnumProperty(condition, "MODE", kModes, kRequired, &mode, 1) ||
      !importer.GetEnumProperty(condition, "OP", kCondTypes, kRequired, &type, 1) ||
      !importer.GetEnumProperty(condition, "UNITS", kUnits, kRequired, &units, 1))
    return 0;
  if (const char* text = condition->GetAttribute("VALUE")) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    // Refuses empty text, trailing characters such as in "10MB", and numbers above 32 bits. The
    // end pointer alone would let the empty string through as 0.
    if (!*text || *end || parsed > 0xFFFFFFFFull) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid analysis condition value - %s", text);
      return 0;
    }
    value = static_cast<uint32_t>(parsed);
  }
  std::string dir = condition->GetValue() ? condition->GetValue() : "";
  // An empty directory is accepted and not normalized, since the mode for each input directory
  // needs none.
  if (!dir.empty()) {
    int ok = 0;
    std::string normal = KEL_NormalizePathString(dir, 1, &ok);
    if (!ok) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid analysis condition directory - %s", dir.c_str());
      return 0;
    }
    dir = normal;
  }
  const KEL_XmlElement* action = element->GetElement("DO");
  if (!action) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Analysis condition action is missing");
    return 0;
  }
  uint32_t actionType = 0;
  if (!importer.GetEnumProperty(action, "MODE", kActionTypes, kRequired, &actionType, 1)) return 0;
  m_condMode = mode;
  m_condType = type;
  m_condUnits = units;
  m_condValue = value;
  m_condDir = dir;
  m_actionType = actionType;
  m_actionValue = action->GetValue() ? action->GetValue() : "";
  return 1;
}

// ---------------------------------------------------------------- list

KEL_SizeActionList::~KEL_SizeActionList() { m_list.ClearAll(); }

// The base is built fresh rather than copied; CopyFrom then makes separate action objects, so that
// each list can free its own.
KEL_SizeActionList::KEL_SizeActionList(const KEL_SizeActionList& other) : KEL_Object() {
  CopyFrom(other);
}

KEL_SizeActionList& KEL_SizeActionList::operator=(const KEL_SizeActionList& other) {
  // Without this check a self-assignment would clear the list before copying from it.
  if (this != &other) {
    m_list.ClearAll();
    CopyFrom(other);
  }
  return *this;
}

void KEL_SizeActionList::CopyFrom(const KEL_SizeActionList& other) {
  for (auto* node = other.m_list.GetHead(); node; node = node->GetNext()) {
    auto* copy = new (std::nothrow) KEL_SizeAction(*node->GetItem());
    // A copy the list refuses still belongs to this function and is freed here. Copies keep their
    // source's ids, so an id means the same action in both lists.
    if (copy && !m_list.AddItemWithId(copy, copy->GetActionId())) delete copy;
  }
  m_actionsMode = other.m_actionsMode;
  m_nextId = other.m_nextId;
}

// Creates an action with its default values, gives it the next id and lends it to the caller; the
// list stays the owner.
int KEL_SizeActionList::AddAction(KEL_SizeAction** action) {
  auto* created = new (std::nothrow) KEL_SizeAction;
  if (!created || !m_list.AddItemWithId(created, m_nextId)) {
    delete created;
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Cannot create size action");
    return 0;
  }
  // The counter moves on only after the list took the action, so a failed add uses up no id. The
  // id stored in the action must equal the one it was listed under, because saving and copying go
  // by the stored id.
  created->SetActionId(m_nextId++);
  if (action) *action = created;
  return 1;
}

// Frees the action, so pointers obtained from AddAction or GetAction are invalid afterwards. The
// id counter is not lowered, so deleting does not make the id available again.
int KEL_SizeActionList::DeleteAction(uint32_t id) {
  auto* node = m_list.GetNodeById(id);
  if (!node) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid action id - %ld", static_cast<long>(id));
    return 0;
  }
  // The pointer is taken while the node still exists; removing the node comes before deleting the
  // action so that the list does not hold a dead pointer.
  KEL_SizeAction* action = node->GetItem();
  m_list.DeleteListItem(node);
  delete action;
  return 1;
}

int KEL_SizeActionList::GetAction(uint32_t id, KEL_SizeAction** action) const {
  return m_list.GetItemById(id, action);
}

// Numbering starts again at 0, so ids kept from before the call may later name different actions.
void KEL_SizeActionList::ClearAll() {
  m_list.ClearAll();
  m_nextId = 0;
}

int KEL_SizeActionList::Validate() const {
  for (auto* node = m_list.GetHead(); node; node = node->GetNext())
    if (!node->GetItem()->Validate()) return 0;
  return 1;
}

// Each action becomes a child object named by its id. The name only keeps the children apart:
// loading takes the id from the child's ActionId field.
int KEL_SizeActionList::SerializeList(KEL_ConfigObj* list) const {
  if (!list) return 0;
  for (auto* node = m_list.GetHead(); node; node = node->GetNext()) {
    char name[16];
    std::snprintf(name, sizeof name, "%ld", static_cast<long>(node->GetItem()->GetActionId()));
    KEL_ConfigObj* child = list->AddChildObj(name);
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Cannot create Size action config object");
      return 0;
    }
    if (!node->GetItem()->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_SizeActionList::DeserializeList(const KEL_ConfigObj* list) {
  if (!list) return 0;
  // The old content goes before anything is read, so a load that fails later does not bring it
  // back.
  ClearAll();
  uint32_t next = 0;
  for (KEL_Field* field = list->GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    // Plain fields beside the child objects are skipped, not treated as errors.
    if (!field->IsObject()) continue;
    const auto* child = static_cast<const KEL_ConfigObj*>(field);
    auto* action = new (std::nothrow) KEL_SizeAction;
    if (!action) {
      KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Cannot create Size Action object");
      return 0;
    }
    action->Deserialize(child);
    if (!m_list.AddItemWithId(action, action->GetActionId())) {
      delete action;
      KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Cannot create Size Action object");
      return 0;
    }
    // Finds one more than the highest id, whatever the order of the children: ids 7 and 3 give 8.
    // KEL_SIZE_NO_ACTION_ID is left out of the count.
    if (action->GetActionId() != KEL_SIZE_NO_ACTION_ID && action->GetActionId() + 1 > next)
      next = action->GetActionId() + 1;
  }
  m_nextId = next;
  return 1;
}

// Adds to the object without clearing it, unlike KEL_SizeAction::Serialize, so fields the caller
// put there before are kept.
int KEL_SizeActionList::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  if (!object->AddField("ActionsMode", m_actionsMode)) return 0;
  KEL_ConfigObj* list = object->AddChildObj("ActionList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "Cannot create Size action config object");
    return 0;
  }
  return SerializeList(list);
}

int KEL_SizeActionList::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  // The list is looked up before the mode is read, so an object without one changes nothing here.
  const KEL_ConfigObj* list = object->GetChildObj("ActionList");
  if (!list) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s", "KEL_SizeActionList::Deserialize: no action list");
    return 0;
  }
  object->GetField("ActionsMode", &m_actionsMode);
  return DeserializeList(list);
}

int KEL_SizeActionList::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // Any mode other than KEL_SIZE_ACTIONS_EXECUTE is written as PREVIEW, so an unknown value does
  // not come back from XML as a list that executes.
  if (!exporter->AddString(level, "<actions mode='%s'>",
                           m_actionsMode == KEL_SIZE_ACTIONS_EXECUTE ? "EXECUTE" : "PREVIEW"))
    return 0;
  for (auto* node = m_list.GetHead(); node; node = node->GetNext())
    if (!node->GetItem()->ExportXml(level + 1, exporter)) return 0;
  return exporter->AddString(level, "%s", "</actions>");
}

// Appends to the actions already held, so a caller who wants only the imported ones has to call
// ClearAll first.
int KEL_SizeActionList::ImportXml(const KEL_XmlElement* element) {
  if (!element) return 0;
  KEL_XmlImporter importer;
  uint32_t mode = 0;
  if (!importer.GetEnumProperty(element, "MODE", kListModes, kRequired, &mode, 1)) return 0;
  m_actionsMode = mode;
  for (size_t i = 0; i < element->GetElementCount(); ++i) {
    const KEL_XmlElement* child = element->GetElementAt(i);
    if (std::strcmp(child->GetName(), "ACTION") != 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid element '%s' in alnalysis action list",
                 child->GetName());
      return 0;
    }
    KEL_SizeAction* action = nullptr;
    // The action joins the list and gets its id before its element is read; ImportXml does not
    // touch the id.
    if (!AddAction(&action) || !action->ImportXml(child)) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- result

void KEL_SizeActionResult::SetActionData(const KEL_SizeAction* action) {
  // Copies the condition and the action but not the condition's mode or directory: a result names
  // its own directory in m_dirName. A null action leaves the result unchanged.
  if (!action) return;
  m_condType = action->GetCondType();
  m_condValue = action->GetCondValue();
  m_condUnits = action->GetCondUnits();
  m_actionType = action->GetActionType();
  m_actionValue = action->GetActionValue();
}

int KEL_SizeActionResult::BuildDescription(char* buffer, size_t length) const {
  if (m_actionType > KEL_SIZE_ACTION_REPORT_CSV) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid action type - %ld", static_cast<long>(m_actionType));
    return 0;
  }
  // The text puts the action first, as in "Save CSV Report For Directory - /data - Having Less
  // Than - 100 Files".
  std::string text = kResultTexts[m_actionType];
  text += " Directory - " + m_dirName;
  if (!ConditionText(m_condType, m_condValue, m_condUnits, &text)) return 0;
  return Deliver(text, buffer, length);
}

// Leaves the action out and does not check its type; a null prefix counts as empty. Prefix "Found
// " and directory "/data" give text starting "Found /data - Having".
int KEL_SizeActionResult::BuildResultDescription(const char* prefix, char* buffer,
                                                 size_t length) const {
  std::string text = std::string(prefix ? prefix : "") + m_dirName;
  if (!ConditionText(m_condType, m_condValue, m_condUnits, &text)) return 0;
  return Deliver(text, buffer, length);
}

int KEL_SizeActionResult::Serialize(KEL_StringStor* store) const {
  if (!store) return 0;
  // The order of the five numbers and of the two entries is the stored format; Deserialize reads
  // them by position, so both must change together.
  return store->WriteNamedString(m_actionValue.c_str(), "%lu %lu %lu %lu %lu",
                                 static_cast<unsigned long>(m_processStatus),
                                 static_cast<unsigned long>(m_condType),
                                 static_cast<unsigned long>(m_condValue),
                                 static_cast<unsigned long>(m_condUnits),
                                 static_cast<unsigned long>(m_actionType)) &&
         store->WriteNamedString(m_dirName.c_str(), nullptr);
}

int KEL_SizeActionResult::Deserialize(KEL_StringStor* store) {
  if (!store) return 0;
  std::string line;
  if (!store->GetNextString(&line)) return 0;
  size_t p = 0;
  // With "1 0 5 1 6" at the start of the entry, the status is 1, the type 0, the value 5, the
  // units 1 and the action type 6. Position p then stands after the 6, where reading of the action
  // value begins.
  uint32_t values[5];
  for (auto& v : values)
    if (!ReadNumber(line, &p, &v)) return 0;
  std::string actionValue, dir;
  if (!KEL_StringStor::ReadName(line.c_str(), line.size(), p, &actionValue)) return 0;
  if (!store->GetNextString(&line)) return 0;
  if (!KEL_StringStor::ReadName(line.c_str(), line.size(), 0, &dir)) return 0;
  // The members are set only after both entries were read, so a damaged one leaves the result as
  // it was, though the store has already moved on. The numbers are not range-checked here; the
  // description methods check those they use as indexes.
  m_processStatus = values[0];
  m_condType = values[1];
  m_condValue = values[2];
  m_condUnits = values[3];
  m_actionType = values[4];
  m_actionValue = actionValue;
  m_dirName = dir;
  return 1;
}
