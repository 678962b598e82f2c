/*
 * Decides whether a file belongs to a category of a classification plug-in, and reads and writes
 * that rule as a configuration object or as XML. The stored names mean nothing to matching until
 * Init has loaded a module and turned them into class pointers or into the unknown-files mode.
 * DoProcess then asks those classes about one file and applies the operator to the answer. The
 * class pointers belong to the module, so the two are replaced together.
 */
#include "core/classify/KEL_SearchRuleClass.h"

#include <cstring>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr size_t kTextMax = 255;
constexpr uint32_t kClassOps[] = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE};

// Handed to the rule factory as a plain function pointer, which lets the factory create this rule
// without knowing its type.
std::unique_ptr<KEL_SearchRule> MakeCategoryRule() {
  return std::make_unique<KEL_SearchRuleClass>();
}

// The rule factory sits below this folder and cannot name the rule: the
// maker is handed to it when the library loads, before any rule is read.
[[maybe_unused]] const bool g_categoryRuleMakerSet =
    (KEL_SearchRuleFactory::SetCategoryRuleMaker(&MakeCategoryRule), true);

}  // namespace

KEL_SearchRuleClass::KEL_SearchRuleClass() = default;
KEL_SearchRuleClass::~KEL_SearchRuleClass() = default;

// A null value clears the member, and text beyond 255 bytes is cut off. The setters and the
// configuration reader share this limit.
void KEL_SearchRuleClass::Set(std::string* member, const char* value) {
  member->assign(value ? value : "");
  if (member->size() > kTextMax) member->resize(kTextMax);
}

int KEL_SearchRuleClass::BuildDescription(std::string* text) const {
  *text = std::string(m_op != KEL_RULE_OP_EQ ? "Not " : "") + "Categorized As - " + m_displayName;
  return 1;
}

int KEL_SearchRuleClass::Init(KEL_QuorConfig* config, KEL_QuorConfigUser* user, KEL_ConfigObj*) {
  // Cleared first, so an Init that fails at a later step leaves a rule that DoProcess refuses to
  // run, even if an earlier Init had succeeded.
  m_ready = 0;
  // The pointers go before the module that owns the classes, so none is left dangling.
  m_classes.clear();
  m_module.reset();
  m_unknownMode = 0;
  m_module = std::make_unique<KEL_ClsModule>(user);
  if (!m_module->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create classification plugin");
    return 0;
  }
  KEL_ClsModuleInfo* header = nullptr;
  KEL_ClsModuleList* modules = KEL_ClsModuleList::Of(user);
  if (!modules || !modules->GetModule(m_moduleName.c_str(), &header)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid module name - %s", m_moduleName.c_str());
    return 0;
  }
  // The copy's own rules are prepared too: a category rule inside it loads
  // the plug-in it names in turn (a plug-in that leads back to itself is
  // refused there).
  if (!m_module->Load(header->GetFileName()) || !m_module->InitRules(config, user)) return 0;
  // This mode needs the loaded module but no class list, because DoProcess walks the module's own
  // classes.
  if (m_className.empty() && m_groupName == KEL_CLS_UNKNOWN_GROUP) {
    m_unknownMode = 1;
    m_ready = 1;
    return 1;
  }
  KEL_List<KEL_ClsClass*> list;
  if (!m_module->BuildClassList(m_groupName.c_str(), m_className.c_str(), &list)) return 0;
  for (auto* node = list.GetHead(); node; node = node->GetNext())
    m_classes.push_back(node->GetItem());
  m_ready = 1;
  return 1;
}

int KEL_SearchRuleClass::Serialize(KEL_ConfigObj* object) const {
  if (!KEL_SearchRule::Serialize(object)) return 0;
  // EQ is the default and is not written; a new rule that finds no "Op" field keeps EQ.
  if (m_op != KEL_RULE_OP_EQ && !object->SetField("Op", m_op)) return 0;
  return object->SetField("ModuleName", m_moduleName.c_str()) &&
                 object->SetField("GroupName", m_groupName.c_str()) &&
                 object->SetField("ClassName", m_className.c_str()) &&
                 object->SetField("DisplayName", m_displayName.c_str())
             ? 1
             : 0;
}

int KEL_SearchRuleClass::Deserialize(const KEL_ConfigObj* object) {
  if (!KEL_SearchRule::Deserialize(object)) return 0;
  object->GetField("Op", &m_op);
  std::string text;
  // A missing field leaves the member as it was, whereas the XML reader below resets all of them
  // first.
  if (object->GetField("ModuleName", &text)) Set(&m_moduleName, text.c_str());
  if (object->GetField("GroupName", &text)) Set(&m_groupName, text.c_str());
  if (object->GetField("ClassName", &text)) Set(&m_className, text.c_str());
  if (object->GetField("DisplayName", &text)) Set(&m_displayName, text.c_str());
  return 1;
}

int KEL_SearchRuleClass::Deserialize(const KEL_XmlElement* element) {
  m_op = KEL_RULE_OP_EQ;
  m_moduleName.clear();
  m_groupName.clear();
  m_className.clear();
  m_displayName.clear();
  if (!GetOpAttribute(element, kClassOps, std::size(kClassOps), &m_op)) return 0;
  KEL_XmlImporter importer;
  char text[kTextMax + 1] = {};
  if (!importer.GetStringValue(element, "PLUGIN", nullptr, text, sizeof text)) return 0;
  m_moduleName = text;
  if (!importer.GetStringValue(element, "DISPLAY", "", text, sizeof text)) return 0;
  m_displayName = text;
  // Much larger than the 255 bytes a group name may have, so an overlong path can be read and
  // reported by the length check below.
  char group[4096] = {};
  if (!importer.GetStringValue(element, "GROUP", "", group, sizeof group)) return 0;
  size_t position = 0;
  std::string level, lastLevel, joined;
  // Turns the slash path into the internal form, with a separator before each level: "Media/Video"
  // becomes separator, "Media", separator, "Video", and lastLevel ends as "Video".
  while (KEL_GetToken(group, &position, &level, '/')) {
    joined += KEL_CLS_GROUP_SEPARATOR + level;
    lastLevel = level;
  }
  // The separators count towards the limit. The path is refused, not cut as Set would do, because
  // a shortened path would no longer name the same group.
  if (joined.size() > kTextMax) {
    KEL_REPORT(KEL_LEVEL_ERROR, "File category group name is too long - %s", group);
    return 0;
  }
  m_groupName = joined;
  if (!importer.GetStringValue(element, "CLASS", "", text, sizeof text)) return 0;
  m_className = text;
  if (m_groupName.empty() && m_className.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "File category group name and class name are missing.");
    KEL_REPORT(KEL_LEVEL_ERROR, "At least one of them should be specified.");
    return 0;
  }
  // Without a display name the most specific name given is shown: the class, or else the last
  // level of the group path.
  if (m_displayName.empty()) m_displayName = m_className.empty() ? lastLevel : m_className;
  return 1;
}

int KEL_SearchRuleClass::ExportXml(uint32_t level, KEL_XmlExporter* exporter) const {
  if (!exporter->AddString(level, "<category op='%s'>", GetOpDescriptorEx(m_op))) return 0;
  // An empty value writes no element and counts as success, so only a failed write stops the
  // export.
  auto child = [&](const char* name, const std::string& value) {
    return value.empty() || exporter->AddString(level + 1, "<%s>%s</%s>", name,
                                                KEL_XmlEscape(value).c_str(), name);
  };
  std::string path;
  // Reverses the reader's conversion. The leading separator adds nothing because the path is still
  // empty, and later ones become slashes.
  for (char c : m_groupName) {
    if (c == KEL_CLS_GROUP_SEPARATOR) {
      if (!path.empty()) path += '/';
    } else {
      path += c;
    }
  }
  if (!child("plugin", m_moduleName) || !child("group", path) || !child("class", m_className) ||
      !child("display", m_displayName))
    return 0;
  return exporter->AddString(level, "</category>");
}

int KEL_SearchRuleClass::DoProcess(const KEL_FileTask* task, KEL_Event* stop,
                                   tagKEL_SEARCH_RESULT* result) const {
  *result = KEL_SEARCH_RESULT_NO_MATCH;
  // Without its classes the rule would answer "not in the category" for
  // every file, and its NE form would take them all.
  if (!m_ready) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchRuleClass::DoProcess: rule is not initialised");
    return 0;
  }
  int inCategory = 0;
  int undecided = 0;  // a class whose rules could not read the file
  if (!m_unknownMode) {
    // One accepting class settles the matter, even if an earlier one was undecided, so the loop
    // ends there.
    for (const KEL_ClsClass* cls : m_classes) {
      if (IsStopped(stop)) break;
      const int own = cls->EvaluateEx(task, stop);
      if (own == 1) {
        inCategory = 1;
        break;
      }
      if (own < 0) undecided = 1;
    }
  } else if (m_module) {
    int accepted = 0;
    for (const auto& cls : m_module->GetClassList()) {
      if (IsStopped(stop)) break;
      // Only classes decided by rules can accept a file here; the other types are passed over.
      if (cls->GetClassType() != KEL_CLS_CLASS_RULES) continue;
      const int own = cls->EvaluateEx(task, stop);
      if (own == 1) {
        accepted = 1;
        break;
      }
      if (own < 0) undecided = 1;
    }
    // The category is the complement: a file is in it when no class accepted it. An undecided
    // class therefore casts doubt on a yes here, but on a no in the normal mode.
    inCategory = !accepted;
  }
  // Neither in nor out of the category when a class that could have taken
  // the file could not be decided.
  if (!IsStopped(stop) && undecided && (m_unknownMode ? inCategory : !inCategory)) {
    *result = KEL_SEARCH_RESULT_ERROR;
    return 1;
  }
  // A stopped loop may not have asked all the classes, so its "not in the category" proves
  // nothing. Without this return the NE form would turn it into a match.
  if (IsStopped(stop)) return 1;
  // For a file outside the category, EQ keeps the no-match set at the top and NE reports a match.
  if (m_op == KEL_RULE_OP_EQ ? inCategory : !inCategory) *result = KEL_SEARCH_RESULT_MATCH;
  return 1;
}
