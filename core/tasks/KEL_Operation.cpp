/*
 * Copies, stores, loads and exports the settings that engines share, and turns a run's input paths
 * into a short description and a signature. The configuration form carries the command name; the
 * XML form handled here does not. Loading by either route builds the rules through a
 * KEL_SearchRuleFactory on m_user. The readers change one member after another, so after a 0 the
 * operation may hold a mix of old and new settings.
 */
#include "core/tasks/KEL_Operation.h"

#include <cstring>

#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

namespace {

// The joined inputs stop growing once they pass this many bytes.
constexpr size_t kDescriptionJoinLimit = 256;
// Longest description handed out.
constexpr size_t kDescriptionMax = 128;

}  // namespace

KEL_Operation::KEL_Operation(KEL_QuorConfigUser* user) : m_user(user) { m_valid = 1; }

KEL_Operation::KEL_Operation(const KEL_Operation& other) : KEL_Object(other), m_user(other.m_user) {
  CopyFrom(other);
}

KEL_Operation& KEL_Operation::operator=(const KEL_Operation& other) {
  // CopyFrom empties m_rules before it reads the source, so without this test a self-assignment
  // would wipe its own rules.
  if (this != &other) {
    KEL_Object::operator=(other);
    // Must be set before CopyFrom, which hands m_user to the rule list when it copies the rules.
    m_user = other.m_user;
    CopyFrom(other);
  }
  return *this;
}

void KEL_Operation::CopyFrom(const KEL_Operation& other) {
  m_rules.ClearAll();
  m_rules.SetRuleLogic(other.m_rules.GetRuleLogic());
  m_rules.SetContent(m_user, &other.m_rules);
  m_rules.SetMatchRequired(other.m_rules.GetMatchRequired());
  m_options = other.m_options;
  m_excludeDirs.CopyFrom(other.m_excludeDirs);
  m_inputs = other.m_inputs;
  m_commandName = other.m_commandName;
}

void KEL_Operation::SetCommandName(const char* name) {
  if (!name) {
    m_commandName.clear();
    return;
  }
  char buffer[KEL_COMMAND_NAME_MAX + 1];
  // Cuts at the buffer size: a 300-byte name keeps at most 255 bytes, the last byte going to the
  // terminator.
  KEL_StrnCpy(buffer, name, sizeof buffer);
  m_commandName = buffer;
}

int KEL_Operation::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  if (!object->AddField("CommandName", m_commandName)) return 0;
  KEL_ConfigObj* options = object->AddChildObj("ProcessOptions");
  if (!options || !m_options.Serialize(options)) return 0;
  KEL_Field* excludes = m_excludeDirs.Clone();
  if (!excludes || !object->AddField(excludes)) return 0;
  KEL_ConfigObj* rules = object->AddChildObj("Rules");
  if (!rules) return 0;
  return m_rules.Serialize(rules);
}

int KEL_Operation::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  m_excludeDirs.Clear();
  char name[KEL_COMMAND_NAME_MAX + 1] = "";
  // A form without this field leaves the name as it was, unlike the excludes, which are already
  // empty by now.
  if (object->GetField("CommandName", name, sizeof name)) m_commandName = name;
  const KEL_ConfigObj* options = object->GetChildObj("ProcessOptions");
  if (!options || !m_options.Deserialize(options)) return 0;
  if (const KEL_ConfigObj* excludes = object->GetChildObj("ExcludeDirs")) {
    if (!m_excludeDirs.CopyFrom(*excludes)) return 0;
  }
  if (const KEL_ConfigObj* rules = object->GetChildObj("Rules")) {
    KEL_SearchRuleFactory factory(m_user);
    if (!m_rules.Deserialize(rules, &factory)) return 0;
  }
  return 1;
}

int KEL_Operation::SetInputs(const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files) {
  m_inputs.clear();
  // Directories come before files here, and GetInputs, the description and the signature all
  // follow this order.
  const std::pair<const KEL_List<uint32_t>*, uint32_t> sources[] = {
      {dirs, KEL_INPUT_DIRECTORY}, {files, KEL_INPUT_FILE}};
  for (const auto& [list, kind] : sources) {
    if (!list) continue;
    for (auto* node = list->GetHead(); node; node = node->GetNext()) {
      // A node without a name names no path.
      if (node->GetName()) m_inputs.emplace_back(node->GetName(), kind);
    }
  }
  return 1;
}

int KEL_Operation::GetInputs(KEL_List<uint32_t>* list) const {
  if (!list) return 0;
  list->RemoveAll();
  for (const auto& [path, kind] : m_inputs) {
    if (!list->AddItem(kind, path.c_str())) {
      list->RemoveAll();
      return 0;
    }
  }
  return 1;
}

int KEL_Operation::BuildInputDescription(char* buffer, size_t length) const {
  if (!buffer || length == 0) return 0;
  std::string joined;
  // The limit is tested before each append, so the text can pass it by one path: with three
  // 200-byte paths the length goes to 201, then 402, and the third is left out.
  for (size_t i = 0; i < m_inputs.size() && joined.size() <= kDescriptionJoinLimit; ++i) {
    joined += m_inputs[i].first;
    if (i + 1 < m_inputs.size()) joined += ';';
  }
  // The subtraction cannot wrap because length 0 was turned away above. A 64-byte buffer asks for
  // at most 63 bytes, which leaves room for the terminator copied below.
  const std::string shortened = KEL_BuildShortName(joined, std::min(kDescriptionMax, length - 1));
  std::memcpy(buffer, shortened.c_str(), shortened.size() + 1);
  return 1;
}

int KEL_Operation::BuildInputSignature(char* buffer, size_t length) const {
  if (!buffer || length < 2 * KEL_MD5_LENGTH + 1) return 0;
  KEL_Digest md5(KEL_DIGEST_MD5);
  if (!md5.Starts()) return 0;
  for (const auto& input : m_inputs) {
    // Only the path bytes are hashed; the kind stays out, so it has no effect on the signature.
    if (!md5.Update(input.first.data(), input.first.size())) return 0;
  }
  unsigned char digest[KEL_DIGEST_MAX_LENGTH];
  uint32_t digestLength = 0;
  if (!md5.Finish(digest, &digestLength)) return 0;
  return KEL_Digest::ToHex(digest, digestLength, buffer, length);
}

// A failed step clears ok for good, but the later parts are still tried. Because & works on bits,
// each step must return exactly 1 for success: a 2 would give 1 & 2 = 0.
int KEL_Operation::ExportCommonXml(KEL_XmlExporter* exporter, uint32_t processParts) const {
  if (!exporter) return 0;
  int ok = 1;
  if (GetRuleCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_rules.ExportXml(1, exporter);
  }
  if (m_options.GetStreamCount() > 1 || m_options.GetPerfMode() || m_options.GetCopyMetaData() ||
      m_options.GetDoVerify()) {
    ok &= exporter->AddString(0, "%s", "");
    ok &= m_options.ExportXml(1, exporter, processParts);
  }
  if (m_excludeDirs.GetFieldCount() > 0) {
    ok &= exporter->AddString(0, "%s", "");
    // The exporter only reads the object.
    ok &= exporter->AddExcludeDirs(1, const_cast<KEL_ConfigObj*>(&m_excludeDirs));
  }
  return ok ? 1 : 0;
}

int KEL_Operation::ImportCommonXml(const KEL_XmlElement* command) {
  if (!command) return 0;
  KEL_XmlImporter importer;
  if (const KEL_XmlElement* exclude = command->GetElement("EXCLUDE")) {
    if (!importer.GetExcludes(exclude, &m_excludeDirs)) return 0;
  }
  if (const KEL_XmlElement* rules = command->GetElement("RULES")) {
    KEL_SearchRuleFactory factory(m_user);
    // Emptied only when the element is present, so a command without RULES keeps the rules it had.
    m_rules.ClearAll();
    if (!m_rules.ImportXml(rules, &factory)) return 0;
  }
  if (const KEL_XmlElement* process = command->GetElement("PROCESS")) {
    if (!m_options.ImportXml(m_user, process)) return 0;
  }
  return 1;
}

void KEL_Operation::TakeProfileDefaults(uint32_t* scanningMode) {
  if (!m_user) return;
  KEL_QuorConfigProfile* profile = m_user->GetDefaultProfile();
  // The mode goes out through the pointer because the operation has no member for it; a caller
  // without a scanning mode passes null.
  if (scanningMode) *scanningMode = profile->GetFileScannerMode();
  m_options.SetStreamCount(profile->GetWorkerCount());
  m_excludeDirs.CopyFrom(*profile->GetExcludeDirs());
}
