/*
 * Holds the settings of one search, converts them to and from a configuration object and XML, and
 * decides for each file whether it matches. Init must run before Evaluate, because it works out
 * from the pattern whether names are tested at all and prepares the rule list. Evaluate then tries
 * the cheap name test before the rules. Text settings are limited to a fixed width on their way
 * in, and the pattern is upper-cased by its setter, so the name test only has to convert the
 * file's name.
 */
#include "core/search/KEL_SearchOperation.h"

#include <cstring>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRule.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

// Keeps at most `max` bytes, never splitting a UTF-8 sequence.
std::string Cut(const char* text, size_t max) {
  // A null text becomes an empty string.
  std::string out(text ? text : "");
  if (out.size() <= max) return out;
  std::string buffer(max + 1, '\0');
  KEL_StrnCpy(buffer.data(), out.c_str(), max + 1);
  // Going through c_str() ends the result at the terminator; returning the buffer itself would
  // keep its trailing NUL bytes as part of the string.
  return buffer.c_str();
}

// Only the bytes "a" to "z" change, so multi-byte UTF-8 characters and the length stay as they
// are. EvaluateFileName has to use the same conversion, or pattern and name would no longer meet.
std::string UpperAscii(const char* text, size_t max) {
  std::string out = Cut(text, max);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A missing field leaves `out` as it was, so the caller's present value serves as the default.
void ReadText(const KEL_ConfigObj* object, const char* name, size_t max, std::string* out) {
  std::string text;
  if (object->GetField(name, &text)) *out = Cut(text.c_str(), max);
}

// Reads through a 32-bit temporary, the type Serialize stores flags in, and touches the flag only
// when the field was found.
void ReadFlag(const KEL_ConfigObj* object, const char* name, int* out) {
  int32_t value = 0;
  if (object->GetField(name, &value)) *out = value;
}

constexpr uint32_t kRequired = 0xFFFFFFFFu;
// Any report type with an XML word.
constexpr KEL_ReportXmlForm kReportXml{};

}  // namespace

KEL_SearchOperation::KEL_SearchOperation(KEL_QuorConfigUser* user)
    : KEL_Operation(user), KEL_ReportAccess("Quorix File Search Report") {}

KEL_SearchOperation::~KEL_SearchOperation() { ClearAll(); }

// Empties the excluded directories and nothing else. The texts, numbers and flags of this class
// keep their values, which matters in Deserialize when a field is missing.
void KEL_SearchOperation::ClearAll() { GetExcludeDirs()->Clear(); }

void KEL_SearchOperation::SetName(const char* name) { m_name = Cut(name, KEL_SEARCH_TEXT_MAX); }

// Does not switch the name test on or off; that happens in Init, so a pattern changed later needs
// another Init.
void KEL_SearchOperation::SetFileNamePattern(const char* pattern) {
  m_pattern = UpperAscii(pattern, KEL_SEARCH_TEXT_MAX);
}

void KEL_SearchOperation::SetUserCommandName(const char* name) {
  m_userCommandName = Cut(name, KEL_SEARCH_TEXT_MAX);
}

void KEL_SearchOperation::SetCustomCommandName(const char* command) {
  m_customCommandName = Cut(command, KEL_SEARCH_TEXT_MAX);
}

void KEL_SearchOperation::SetEmailAddress(const char* address) {
  m_emailAddress = Cut(address, KEL_SEARCH_TEXT_MAX);
}

// Whether the name test is on is not part of the copy, so a copy needs its own Init before
// Evaluate.
int KEL_SearchOperation::SetContent(const KEL_SearchOperation* other) {
  return KEL_CopyThroughConfig(this, other, "SearchOperation");
}

// Only a lone "*" means every name. In a longer pattern the star is an ordinary character for the
// name test: "A*B" is found only in a name that contains those three characters.
int KEL_SearchOperation::Init(KEL_QuorConfig* config, KEL_ConfigObj* parameters) {
  m_patternActive = !m_pattern.empty() && m_pattern != "*" ? 1 : 0;
  return GetSearchRules()->Init(config, GetUserConfig(), parameters);
}

// Pattern "REP" matches "report.txt", because the name is compared as "REPORT.TXT". The comparison
// sees at most the first 4095 bytes of the name; the last byte of the buffer is kept for the
// terminator.
int KEL_SearchOperation::EvaluateFileName(const KEL_FileTask* task) const {
  char name[4096];
  const char* source = task->GetFileName();
  size_t n = 0;
  for (; source[n] && n < sizeof name - 1; ++n) {
    const char c = source[n];
    name[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  name[n] = '\0';
  return std::strstr(name, m_pattern.c_str()) ? 1 : 0;
}

// With automatic matching off, an active pattern is tested on every file. With it on, only a file
// in scan mode 1 is tested here. A null task counts as a miss.
int KEL_SearchOperation::Evaluate(const KEL_FileTask* task, KEL_Event* stop) const {
  if (!task) return 0;
  // A walked file was already matched against the mask by the scanner; a
  // file given directly as an input never was.
  if (m_patternActive && (!m_autoMatch || task->GetScanMode() == 1) && !EvaluateFileName(task))
    return 0;
  // Without rules a file that got this far matches, unless conditions are required; then the empty
  // rule list is still asked and its answer counts.
  if (!m_conditionsRequired && GetRuleCount() == 0) return 1;
  return GetSearchRules()->EvaluateEx(task, stop);
}

// The object is cleared first, so nothing from an earlier use remains. The chain stops at the
// first field that cannot be added and leaves the object partly filled, so it must not be used
// after a 0. The field names have to stay the same as in Deserialize.
int KEL_SearchOperation::Serialize(KEL_ConfigObj* object) const {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchOperation::Serialize: invalid config object.");
    return 0;
  }
  object->Clear();
  const int ok =
      object->AddField("Name", m_name) && object->AddField("FileNamePattern", m_pattern) &&
      object->AddField("MaxResult", m_maxResult) &&
      object->AddField("ScanningMode", m_scanningMode) &&
      m_report.AddFields(object) &&
      object->AddField("EnableActions", static_cast<int32_t>(m_enableActions)) &&
      object->AddField("ActionResultCount", m_actionResultCount) &&
      object->AddField("ExecuteUserCommand", static_cast<int32_t>(m_executeUserCommand)) &&
      object->AddField("UserCommandName", m_userCommandName) &&
      object->AddField("ExecuteCustomCommand", static_cast<int32_t>(m_executeCustomCommand)) &&
      object->AddField("CustomCommandName", m_customCommandName) &&
      object->AddField("SendNotification", static_cast<int32_t>(m_sendNotification)) &&
      object->AddField("EmailAddress", m_emailAddress);
  if (!ok) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchOperation::Serialize: cannot add a field");
    return 0;
  }
  return KEL_Operation::Serialize(object);
}

// Reads into the present settings instead of starting from defaults: a text or flag whose field is
// missing keeps its old value. A missing field is no error here; once the object is valid, the
// result is that of the base class.
int KEL_SearchOperation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchOperation::Deserialize: invalid config object.");
    return 0;
  }
  ClearAll();
  ReadText(object, "Name", KEL_SEARCH_TEXT_MAX, &m_name);
  // Stored already upper-cased: taken as it is.
  ReadText(object, "FileNamePattern", KEL_SEARCH_TEXT_MAX, &m_pattern);
  object->GetField("MaxResult", &m_maxResult);
  object->GetField("ScanningMode", &m_scanningMode);
  ReadReportFields(object);
  ReadFlag(object, "EnableActions", &m_enableActions);
  object->GetField("ActionResultCount", &m_actionResultCount);
  ReadFlag(object, "ExecuteUserCommand", &m_executeUserCommand);
  ReadText(object, "UserCommandName", KEL_SEARCH_TEXT_MAX, &m_userCommandName);
  ReadFlag(object, "ExecuteCustomCommand", &m_executeCustomCommand);
  ReadText(object, "CustomCommandName", KEL_SEARCH_TEXT_MAX, &m_customCommandName);
  ReadFlag(object, "SendNotification", &m_sendNotification);
  ReadText(object, "EmailAddress", KEL_SEARCH_TEXT_MAX, &m_emailAddress);
  return KEL_Operation::Deserialize(object);
}

// Values that ImportXml would assume by itself are left out. Texts are escaped and passed as
// arguments, not as the format, so a "%" in a pattern or command is written as it stands.
int KEL_SearchOperation::ExportXml(KEL_XmlExporter* exporter) const {
  if (!exporter) return 0;
  // "*" is what ImportXml falls back to when the element is absent, so leaving it out loses
  // nothing.
  if (m_pattern != "*")
    exporter->AddString(1, "<file-name>%s</file-name>", KEL_XmlEscape(m_pattern).c_str());
  // A limit of 500 is written; 1000, the default on both sides, is not.
  if (m_maxResult != KEL_SEARCH_DEFAULT_MAX_RESULT)
    exporter->AddString(1, "<max-result>%lu</max-result>",
                        static_cast<unsigned long>(m_maxResult));
  // The importer's word, so that the command imports again.
  if (m_scanningMode == 1) exporter->AddString(1, "%s", "<scanning>PARALLEL</scanning>");
  // A report type without an XML word (the result list) is reported by the
  // exporter and leaves the element out; the rest of the export goes on.
  m_report.ExportXml(exporter, kReportXml);
  if (GetRuleCount() > 0) {
    exporter->AddString(0, "%s", "");
    GetSearchRules()->ExportXml(1, exporter);
  }
  const KEL_ProcessOptions* options = GetProcessOptions();
  // A single stream with performance mode 0 writes no process element.
  if (options->GetStreamCount() > 1 || options->GetPerfMode() != 0) {
    exporter->AddString(0, "%s", "");
    options->ExportXml(1, exporter, KEL_PO_XML_ALL);
  }
  if (GetExcludeDirs()->GetFieldCount() > 0) {
    exporter->AddString(0, "%s", "");
    // The exporter only reads the object.
    exporter->AddExcludeDirs(1, const_cast<KEL_ConfigObj*>(GetExcludeDirs()));
  }
  // The result count is written even at its default, because ImportXml fails when it cannot read
  // it. An action that is off gets no element, since the mere presence of one switches the action
  // on at import.
  if (m_enableActions) {
    exporter->AddString(0, "%s", "");
    exporter->AddString(1, "<actions results='%lu'>",
                        static_cast<unsigned long>(m_actionResultCount));
    if (m_executeUserCommand)
      exporter->AddString(2, "<user-command>%s</user-command>",
                          KEL_XmlEscape(m_userCommandName).c_str());
    if (m_executeCustomCommand)
      exporter->AddString(2, "<custom-command>%s</custom-command>",
                          KEL_XmlEscape(m_customCommandName).c_str());
    if (m_sendNotification)
      exporter->AddString(2, "<email>%s</email>", KEL_XmlEscape(m_emailAddress).c_str());
    exporter->AddString(1, "%s", "</actions>");
  }
  return 1;
}

// The file name and result limit are set on every import, falling back to "*" and 1000. The
// scanning mode, exclusions, rules, process options and actions change only when their element is
// present, so importing into a used object keeps its old values for absent ones.
int KEL_SearchOperation::ImportXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_SearchRuleFactory factory(GetUserConfig());
  KEL_XmlImporter importer;

  // Sized to the stored width plus terminator, so the action texts below can be assigned without
  // another cut.
  char text[KEL_SEARCH_TEXT_MAX + 1];
  if (!importer.GetStringValue(command, "FILE-NAME", "*", text, sizeof text)) return 0;
  SetFileNamePattern(text);

  if (!importer.GetNumValue(command, "MAX-RESULT", KEL_SEARCH_DEFAULT_MAX_RESULT, &m_maxResult))
    return 0;

  if (const KEL_XmlElement* scanning = command->GetElement("SCANNING")) {
    if (!importer.GetScanningMode(scanning, &m_scanningMode)) return 0;
  }

  if (!ImportReportXml(command, kReportXml)) return 0;

  if (const KEL_XmlElement* exclude = command->GetElement("EXCLUDE")) {
    if (!importer.GetExcludes(exclude, GetExcludeDirs())) return 0;
  }

  if (const KEL_XmlElement* rules = command->GetElement("RULES")) {
    // Imported rules replace the present ones; without this they could be added to a list that is
    // already filled.
    GetSearchRules()->ClearAll();
    if (!GetSearchRules()->ImportXml(rules, &factory)) return 0;
  }

  if (const KEL_XmlElement* process = command->GetElement("PROCESS")) {
    if (!GetProcessOptions()->ImportXml(GetUserConfig(), process)) return 0;
  }

  if (const KEL_XmlElement* actions = command->GetElement("ACTIONS")) {
    m_enableActions = 1;
    if (!importer.GetNumProperty(actions, "RESULTS", kRequired, &m_actionResultCount)) return 0;
    struct Action {
      const char* element;
      int* flag;
      std::string* value;
    };
    // Each row ties an element to the flag and text it sets in this object, so a new action needs
    // a row here and matching lines in ExportXml and the stored form.
    const Action list[] = {{"USER-COMMAND", &m_executeUserCommand, &m_userCommandName},
                           {"CUSTOM-COMMAND", &m_executeCustomCommand, &m_customCommandName},
                           {"EMAIL", &m_sendNotification, &m_emailAddress}};
    for (const Action& action : list) {
      // An absent action is skipped before its text is asked for, and its flag is left alone, not
      // cleared.
      if (!actions->GetElement(action.element)) continue;
      *action.flag = 1;
      if (!importer.GetStringValue(actions, action.element, nullptr, text, sizeof text)) return 0;
      *action.value = text;
    }
  }
  return 1;
}
