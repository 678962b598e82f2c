#pragma once
// Helpers shared by the rule tests: file tasks filled from real files, a
// spy rule, and the configuration and XML round trips of a rule list.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/xml/KEL_XmlParser.h"

namespace ruletest {

// Fills `task` from the file at `path` the way the scanner does.
inline bool FillTask(KEL_FileTask* task, const std::string& path) {
  tagKEL_FILE_INFO info{};
  if (!KEL_GetFileInfo(path.c_str(), &info)) return false;
  const size_t slash = path.rfind('/');
  task->Reset(KEL_FileTaskKind::kScan);
  task->SetFullName(path.c_str());
  task->SetFileName(path.substr(slash + 1).c_str());
  task->SetDirName(path.substr(0, slash).c_str());
  task->SetSize(info.size);
  task->SetAttributes(info.attributes);
  task->SetFileDate(&info.times);
  task->ExtractFileExtension();
  task->SetUserName("");
  return true;
}

// A rule with a fixed answer that counts its evaluations.
class SpyRule : public KEL_SearchRule {
 public:
  void Set(bool match, int returns = 1) {
    m_match = match;
    m_returns = returns;
  }
  // Answers "could not be decided" (an unreadable file) instead.
  void SetUndecided() { m_undecided = true; }
  int ExportXml(uint32_t, KEL_XmlExporter*) const override { return 1; }
  int DoProcess(const KEL_FileTask*, KEL_Event*, tagKEL_SEARCH_RESULT* result) const override {
    ++calls;
    *result = m_match ? KEL_SEARCH_RESULT_MATCH : KEL_SEARCH_RESULT_NO_MATCH;
    if (m_undecided) *result = KEL_SEARCH_RESULT_ERROR;
    return m_returns;
  }
  void GetFileInfoFlags(uint32_t*) const override {}
  mutable std::atomic<int> calls{0};

 private:
  bool m_match = false;
  bool m_undecided = false;
  int m_returns = 1;
};

// A factory that also makes spies, under the name "SPY" (type 90).
class SpyFactory : public KEL_SearchRuleFactory {
 public:
  SpyFactory() {
    RegisterRule("SPY", 90,
                 static_cast<tagKEL_SEARCH_RULE_FACTORY::Creator>(&SpyFactory::CreateSpy));
  }
  std::unique_ptr<KEL_SearchRule> CreateSpy(const char*) const {
    return std::make_unique<SpyRule>();
  }
};

// Appends a spy with a fixed answer to `list`.
inline SpyRule* AddSpy(KEL_SearchRuleList* list, bool match, int returns = 1) {
  static SpyFactory factory;
  KEL_SearchRule* rule = nullptr;
  if (!list->AddRule(&factory, "SPY", &rule)) return nullptr;
  auto* spy = static_cast<SpyRule*>(rule);
  spy->Set(match, returns);
  return spy;
}

// The list's XML document text (header lines included).
inline std::string ExportText(const KEL_SearchRuleList& list) {
  KEL_XmlExporter exporter;
  if (!list.ExportXml(0, &exporter)) return {};
  std::string text;
  uint32_t length = 0;
  exporter.ExportData(&text, &length);
  return text;
}

// Parses `text` and imports its root RULES element into `list`.
inline int ImportText(const std::string& text, KEL_SearchRuleList* list,
                      KEL_SearchRuleFactory* factory) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  if (!parser.LoadXmlData(text.data(), text.size(), &file)) return 0;
  return list->ImportXml(file.GetFirstElement(), factory);
}

// The configuration form of `list` in its binary form, for comparisons.
inline std::string StoredForm(const KEL_SearchRuleList& list) {
  KEL_ConfigObj object("R");
  if (!list.Serialize(&object)) return {};
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// Reloads `source` through its configuration form.
inline int ReloadFromConfig(const KEL_SearchRuleList& source, KEL_SearchRuleList* target,
                            KEL_SearchRuleFactory* factory) {
  KEL_ConfigObj object("R");
  if (!source.Serialize(&object)) return 0;
  return target->Deserialize(&object, factory);
}

}  // namespace ruletest

namespace ruletest {

// The element name of the first element of an XML fragment, upper-cased as
// the parser hands element names on ("<size op='IN'>" gives "SIZE").
inline std::string UpperName(const std::string& xml) {
  const size_t end = xml.find_first_of(" >/", 1);
  std::string name = xml.substr(1, end - 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// A list holding the rules of an XML fragment (without the RULES element).
inline std::unique_ptr<KEL_SearchRuleList> ListFromXml(const std::string& rules,
                                                       KEL_SearchRuleFactory* factory) {
  auto list = std::make_unique<KEL_SearchRuleList>();
  if (!ImportText("<rules>" + rules + "</rules>", list.get(), factory)) return nullptr;
  return list;
}

// Evaluates the rules of `rules` on a task filled from the file at `path`
// (`user` as the task's user name). -1 when the rules or the file cannot be
// read.
inline int EvalOnFile(const std::string& rules, const std::string& path, const char* user = "") {
  KEL_SearchRuleFactory factory;
  auto list = ListFromXml(rules, &factory);
  KEL_FileTask task;
  if (!list) return -1;
  if (!FillTask(&task, path)) {
    // A file that is gone still has its names in the task.
    const size_t slash = path.rfind('/');
    task.SetFullName(path.c_str());
    task.SetFileName(path.substr(slash + 1).c_str());
    task.SetDirName(path.substr(0, slash).c_str());
  }
  task.SetUserName(user);
  return list->Evaluate(&task, nullptr);
}

// Checks that `list` survives its configuration form and its XML form: each
// reload stores and exports exactly what the original does.
inline void ExpectRoundTrips(const KEL_SearchRuleList& list, const std::string& what) {
  KEL_SearchRuleFactory factory;
  const std::string xml = ExportText(list);
  const std::string stored = StoredForm(list);
  ASSERT_FALSE(xml.empty()) << what;
  ASSERT_FALSE(stored.empty()) << what;
  KEL_SearchRuleList fromConfig;
  ASSERT_EQ(ReloadFromConfig(list, &fromConfig, &factory), 1) << what;
  EXPECT_EQ(StoredForm(fromConfig), stored) << what;
  EXPECT_EQ(ExportText(fromConfig), xml) << what;
  KEL_SearchRuleList fromXml;
  ASSERT_EQ(ImportText(xml, &fromXml, &factory), 1) << what;
  EXPECT_EQ(StoredForm(fromXml), stored) << what;
  EXPECT_EQ(ExportText(fromXml), xml) << what;
}

}  // namespace ruletest
