/*
 * Moves the settings of a monitor command between three forms: the object's members, a
 * configuration object and the XML elements of a saved command. Serialize and Deserialize match by
 * field name and end in the base class's own fields, and SetContent copies an operation through
 * that pair. ExportXml and ImportXml form the second pair, which shares one word table for the
 * filter bits and one report form. In XML an action's on/off flag is not written as a value: the
 * presence of its element carries it.
 */
#include "core/monitor/KEL_MonOperation.h"

#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// The filter bits with their words, in the order they are written.
const tagKEL_XML_ENUM kDetectWords[] = {
    {0x001, "FNAME"}, {0x002, "DNAME"}, {0x004, "ATTR"},  {0x008, "SIZE"},
    {0x010, "MTIME"}, {0x020, "ATIME"}, {0x040, "CTIME"}, {0x100, "SECURITY"},
};

constexpr size_t kNameSize = 256;
constexpr size_t kPathSize = 4096;
// The save action's report element: inside "actions", without a title.
constexpr KEL_ReportXmlForm kReportXml{.depth = 2, .title = false};
constexpr uint32_t kRequired = 0xFFFFFFFFu;

// Reads into a local first, so a field that is absent leaves the caller's text as it was.
// Deserialize relies on this to keep current values.
void ReadText(const KEL_ConfigObj* object, const char* name, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = text;
}

// The flags are plain int members but are stored as int32_t, hence the typed local; as in
// ReadText, an absent field changes nothing.
void ReadFlag(const KEL_ConfigObj* object, const char* name, int* out) {
  int32_t value = 0;
  if (object->GetField(name, &value)) *out = value;
}

// A required text child: present means set.
int ReadAction(const KEL_XmlImporter& importer, const KEL_XmlElement* actions, const char* name,
               int* flag, std::string* text) {
  const KEL_XmlElement* element = actions->GetElement(name);
  // An absent action is no error: flag and text keep their values. Only an element that is present
  // but cannot be read into the buffer fails the import.
  if (!element) return 1;
  char value[kNameSize];
  if (!importer.GetStringValue(element, nullptr, value, sizeof value)) return 0;
  *flag = 1;
  *text = value;
  return 1;
}

}  // namespace

KEL_MonOperation::KEL_MonOperation(KEL_QuorConfigUser* user)
    : KEL_Operation(user), KEL_ReportAccess("Quorix Disk Monitoring Report") {}

// For example, 0x009 gives "FNAME SIZE". A bit without a table entry, such as 0x080, is skipped
// silently, and 0 gives an empty string.
std::string KEL_MonOperation::FlagWords(uint32_t flags) {
  std::string words;
  for (const auto& word : kDetectWords) {
    if (!(flags & word.number)) continue;
    if (!words.empty()) words.push_back(' ');
    words += word.keyword;
  }
  return words;
}

int KEL_MonOperation::SetContent(const KEL_MonOperation* other) {
  // Because the copy runs through the configuration fields, a new setting has to be added to both
  // Serialize and Deserialize, or it is not carried over here.
  return KEL_CopyThroughConfig(this, other, "MonitorOperation");
}

int KEL_MonOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonOperation::Serialize: invalid config object.");
    return 0;
  }
  // The chain stops at the first field that cannot be added, so after a failure the object may
  // hold only some of the fields, and the base's are not added.
  const int ok =
      object->AddField("Recursive", static_cast<int32_t>(m_recursive)) &&
      object->AddField("Flags", m_flags) && object->AddField("MaxChange", m_maxChange) &&
      object->AddField("ReportTitle", m_report.title) &&
      object->AddField("EnableActions", static_cast<int32_t>(m_enableActions)) &&
      object->AddField("ActionChangeCount", m_actionChangeCount) &&
      m_report.AddFields(object, false) &&
      object->AddField("ExecuteUserCommand", static_cast<int32_t>(m_executeUserCommand)) &&
      object->AddField("UserCommandName", m_userCommandName) &&
      object->AddField("ExecuteCustomCommand", static_cast<int32_t>(m_executeCustomCommand)) &&
      object->AddField("CustomCommandName", m_customCommandName) &&
      object->AddField("SendNotification", static_cast<int32_t>(m_sendNotification)) &&
      object->AddField("EmailAddress", m_emailAddress) &&
      object->AddField("ListChanges", m_listChanges);
  if (!ok) return 0;
  return KEL_Operation::Serialize(object);
}

int KEL_MonOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_MonOperation::Deserialize: invalid config object.");
    return 0;
  }
  ReadFlag(object, "Recursive", &m_recursive);
  object->GetField("Flags", &m_flags);
  object->GetField("MaxChange", &m_maxChange);
  object->GetField("ListChanges", &m_listChanges);
  ReadFlag(object, "EnableActions", &m_enableActions);
  object->GetField("ActionChangeCount", &m_actionChangeCount);
  ReadReportFields(object);
  ReadFlag(object, "ExecuteUserCommand", &m_executeUserCommand);
  ReadText(object, "UserCommandName", &m_userCommandName);
  ReadFlag(object, "ExecuteCustomCommand", &m_executeCustomCommand);
  ReadText(object, "CustomCommandName", &m_customCommandName);
  ReadFlag(object, "SendNotification", &m_sendNotification);
  ReadText(object, "EmailAddress", &m_emailAddress);
  return KEL_Operation::Deserialize(object);
}

int KEL_MonOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // Results are gathered with &=, so a failed write does not stop the later ones; it only turns
  // the final return value to 0.
  int ok = exporter->AddString(1, "<detect>%s</detect>", FlagWords(m_flags).c_str());
  ok &= exporter->AddString(1, "<recursive>%s</recursive>", m_recursive ? "yes" : "no");
  if (GetRuleCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= GetSearchRules()->ExportXml(1, exporter);
  }
  // With actions off the whole actions element is left out, so the change count, report choice and
  // action texts held in memory do not reach the XML.
  if (!m_enableActions) return ok ? 1 : 0;
  ok &= exporter->AddString(0, "%s", "");
  ok &= exporter->AddString(1, "<actions changes='%lu'>",
                            static_cast<unsigned long>(m_actionChangeCount));
  ok &= m_report.ExportXml(exporter, kReportXml);
  // The element is written only for an enabled action, since ReadAction sets the flag for any
  // element it finds. User-entered texts are escaped; the detect words come from the fixed table
  // and need no escaping.
  if (m_executeUserCommand)
    ok &= exporter->AddString(2, "<user-command>%s</user-command>",
                              KEL_XmlEscape(m_userCommandName).c_str());
  if (m_executeCustomCommand)
    ok &= exporter->AddString(2, "<custom-command>%s</custom-command>",
                              KEL_XmlEscape(m_customCommandName).c_str());
  if (m_sendNotification)
    ok &= exporter->AddString(2, "<email>%s</email>", KEL_XmlEscape(m_emailAddress).c_str());
  ok &= exporter->AddString(1, "%s", "</actions>");
  return ok ? 1 : 0;
}

int KEL_MonOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  KEL_SearchRuleFactory factory(GetUserConfig());

  const KEL_XmlElement* detect = command->GetElement("DETECT");
  if (!detect) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Disk monitor DETECT section is missing");
    return 0;
  }
  char words[kPathSize];
  if (!importer.GetStringValue(detect, nullptr, words, sizeof words)) return 0;
  // Cleared so that the words replace the previous mask instead of adding to it. "FNAME SIZE" then
  // builds 0x001 | 0x008 = 0x009.
  m_flags = 0;
  // strtok_r writes terminators into the buffer, so it works on the local copy. Runs of blanks,
  // tabs and line breaks count as one separator.
  for (char* save = nullptr, *word = strtok_r(words, " \t\r\n", &save); word;
       word = strtok_r(nullptr, " \t\r\n", &save)) {
    uint32_t bit = 0;
    // The comparison is case-sensitive. No table entry has the number 0, so a bit still 0 after
    // the loop means an unknown word.
    for (const auto& known : kDetectWords) {
      if (std::strcmp(word, known.keyword) == 0) bit = known.number;
    }
    if (!bit) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid disk monitor detect flag - %s", word);
      return 0;
    }
    m_flags |= bit;
  }

  if (!importer.GetBoolValue(command, "RECURSIVE", 1, &m_recursive)) return 0;

  // Existing rules are dropped only when the command brings a rules element; without one they stay
  // in place.
  if (const KEL_XmlElement* rules = command->GetElement("RULES")) {
    GetSearchRules()->ClearAll();
    if (!GetSearchRules()->ImportXml(rules, &factory)) return 0;
  }

  if (const KEL_XmlElement* actions = command->GetElement("ACTIONS")) {
    m_enableActions = 1;
    if (!importer.GetNumProperty(actions, "CHANGES", kRequired, &m_actionChangeCount)) return 0;
    if (!ImportReportXml(actions, kReportXml)) return 0;
    if (!ReadAction(importer, actions, "USER-COMMAND", &m_executeUserCommand, &m_userCommandName) ||
        !ReadAction(importer, actions, "CUSTOM-COMMAND", &m_executeCustomCommand,
                    &m_customCommandName) ||
        !ReadAction(importer, actions, "EMAIL", &m_sendNotification, &m_emailAddress))
      return 0;
  }
  return 1;
}
