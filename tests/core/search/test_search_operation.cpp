// The file search operation: which files it matches, its stored form and
// its XML lines in a saved search command.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/search/KEL_SearchOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

// The counter is global because the factory creates the rules and the operation's list holds them,
// which leaves the test without a pointer to the instance that ran.
std::atomic<int> g_ruleRuns{0};

// A rule that matches every file and counts how often it ran.
class CountingRule : public KEL_SearchRule {
 public:
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const override {
    return exporter->AddString(level, "%s", "<counter/>");
  }
  // Two answers leave this method: the return value says the rule ran, and *result carries the
  // verdict. A caller has to look at both, as the ConditionsRequired test does with the list.
  int DoProcess(const KEL_FileTask*, KEL_Event*, tagKEL_SEARCH_RESULT* result) const override {
    ++g_ruleRuns;
    *result = KEL_SEARCH_RESULT_MATCH;
    return 1;
  }
  void GetFileInfoFlags(uint32_t*) const override {}
};

class CountingFactory : public KEL_SearchRuleFactory {
 public:
  CountingFactory() {
    // Make belongs to the derived class, so its pointer has to be cast to the base's Creator type.
    // Calling through it is valid as long as the factory object really is a CountingFactory.
    RegisterRule("counter", 9000,
                 static_cast<tagKEL_SEARCH_RULE_FACTORY::Creator>(&CountingFactory::Make));
  }
  std::unique_ptr<KEL_SearchRule> Make(const char*) const {
    return std::make_unique<CountingRule>();
  }
};

std::vector<std::string> ExportLines(const KEL_SearchOperation& operation) {
  return qrxtest::ExportedLines(operation);
}

std::string Joined(const std::vector<std::string>& lines) { return qrxtest::JoinedLines(lines); }

// Exported lines can hold several elements side by side, and XML allows one root, so the fragment
// is wrapped in a command element before parsing.
int Import(KEL_SearchOperation* operation, const std::string& inner) {
  return qrxtest::ImportDocument(operation, "<command>" + inner + "</command>");
}

// Lets one comparison cover all stored fields. Equal text does not mean equal objects:
// ConditionsRequired and FileNameAutoMatch can differ, as the round-trip test shows.
std::string Stored(const KEL_SearchOperation& operation) {
  return qrxtest::StoredText(operation, "SearchOperation");
}

class SearchOperationTest : public ::testing::Test {
 protected:
  // product_ must stay declared before user_, which receives its address; members are built in
  // this order and destroyed in reverse.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST_F(SearchOperationTest, EvaluateNameTestThenRules) {
  struct Case {
    const char* pattern;
    bool rules;
    int autoMatch;
    uint32_t scanMode;  // 1: a file given directly as an input
    const char* file;
    int expected;
    int ruleRuns;
  };
  // The name test looks for the upper-cased pattern anywhere in the file name, ignoring ASCII
  // case: "xxabcyy.txt" contains ABC, "xxabyy.txt" does not. Other bytes must be identical, so the
  // last row fails because its capital letter is C3 89 where the pattern has C3 A9. With autoMatch
  // set, scanMode 0 skips the name test and scanMode 1 still applies it.
  const Case cases[] = {
      {"*", false, 0, 0, "anything.bin", 1, 0},
      {"", false, 0, 0, "anything.bin", 1, 0},
      {"*", true, 0, 0, "anything.bin", 1, 1},
      {"ABC", false, 0, 0, "xxabcyy.txt", 1, 0},
      {"ABC", false, 0, 0, "xxabyy.txt", 0, 0},
      {"ABC", true, 0, 0, "my_ABC", 1, 1},
      {"ABC", true, 0, 0, "nothing", 0, 0},  // rules never run for a failed name
      {"REPORT", false, 0, 0, "Annual_Report.doc", 1, 0},
      {"REPORT", false, 0, 0, "MyREPORTS", 1, 0},
      // The pattern is literal: "*" inside it is no wildcard for the test.
      {"*.TXT", false, 0, 0, "a.txt", 0, 0},
      {"*.TXT", false, 1, 0, "a.txt", 1, 0},  // walked: the scanner matched it
      {"*.TXT", false, 1, 1, "a.txt", 0, 0},  // an input takes the name test
      {"*.TXT", false, 1, 1, "x*.txt", 1, 0},
      {"\xc3\xa9T\xc3\xa9", false, 0, 0, "\xc3\xa9t\xc3\xa9.txt", 1, 0},  // non-ASCII kept
      {"\xc3\xa9T\xc3\xa9", false, 0, 0, "\xc3\x89T\xc3\x89", 0, 0},
  };
  CountingFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.file);
    KEL_SearchOperation op(&user_);
    op.SetFileNamePattern(c.pattern);
    if (c.rules) {
      ASSERT_EQ(op.GetSearchRules()->AddRule(&factory, "counter", nullptr), 1);
    }
    op.SetFileNameAutoMatch(c.autoMatch);
    ASSERT_EQ(op.Init(&product_, nullptr), 1);
    // An empty pattern and "*" both mean that there is no name test, so neither counts as active.
    EXPECT_EQ(op.GetFileNamePatternActive(), c.pattern[0] && std::string(c.pattern) != "*");
    KEL_FileTask task;
    task.SetFileName(c.file);
    // The directory contains ABC on purpose: if it were searched too, the rows for "xxabyy.txt"
    // and "nothing" would match instead of giving 0.
    task.SetDirName("/data/ABC");  // never part of the name test
    task.SetScanMode(c.scanMode);
    // Reset after all the setup, so the count covers the single Evaluate call below.
    g_ruleRuns = 0;
    EXPECT_EQ(op.Evaluate(&task, nullptr), c.expected);
    EXPECT_EQ(g_ruleRuns.load(), c.ruleRuns);
  }
}

// Asks the empty list directly and expects Evaluate to agree with it, so the test does not fix
// what an empty list says when no match is required. No pattern is set, so the name test cannot be
// the cause of a 0.
TEST_F(SearchOperationTest, ConditionsRequiredLetsAnEmptyListDecide) {
  KEL_FileTask task;
  task.SetFileName("a.txt");
  for (int required : {0, 1}) {
    KEL_SearchOperation op(&user_);
    op.SetConditionsRequired(1);
    op.GetSearchRules()->SetMatchRequired(required);
    ASSERT_EQ(op.Init(&product_, nullptr), 1);
    // Starts as no match, so the comparison below reads a defined value even if the list returns
    // without writing a verdict.
    tagKEL_SEARCH_RESULT listSays = KEL_SEARCH_RESULT_NO_MATCH;
    const int ran = op.GetSearchRules()->DoProcess(&task, nullptr, &listSays);
    EXPECT_EQ(op.Evaluate(&task, nullptr), ran && listSays == KEL_SEARCH_RESULT_MATCH ? 1 : 0);
    // A list that requires a match refuses every file once asked.
    if (required) {
      EXPECT_EQ(op.Evaluate(&task, nullptr), 0);
    }
    // Without ConditionsRequired the empty list is not asked at all.
    op.SetConditionsRequired(0);
    EXPECT_EQ(op.Evaluate(&task, nullptr), 1);
  }
}

// SetContent has to carry the stored settings over but not the two run flags. Both flags are set
// to 1 in the source, so a 0 in the copy proves they were dropped. The stored texts are still
// equal because the flags are not part of them.
TEST_F(SearchOperationTest, StoredFormRoundTripsAndLeavesRunFlagsOut) {
  KEL_SearchOperation op(&user_);
  op.SetName("Weekly");
  op.SetFileNamePattern("report");
  op.SetMaxResult(77);
  op.SetScanningMode(1);
  op.SetSaveReport(1);
  op.SetReportType(3);
  op.SetReportFile("/tmp/out dir");
  op.SetReportTitle("My title");
  op.SetEnableActions(1);
  op.SetActionResultCount(5);
  op.SetExecuteUserCommand(1);
  op.SetUserCommandName("cleanup");
  op.SetExecuteCustomCommand(1);
  op.SetCustomCommandName("/usr/bin/true");
  op.SetSendNotification(1);
  op.SetEmailAddress("me@example.org");
  op.SetCommandName("cmd");
  op.SetConditionsRequired(1);
  op.SetFileNameAutoMatch(1);
  // The setter folds to upper case, which Evaluate's comparison relies on.
  EXPECT_STREQ(op.GetFileNamePattern(), "REPORT");

  KEL_SearchOperation copy(&user_);
  ASSERT_EQ(copy.SetContent(&op), 1);
  EXPECT_EQ(Stored(copy), Stored(op));
  EXPECT_EQ(copy.GetConditionsRequired(), 0);
  EXPECT_EQ(copy.GetFileNameAutoMatch(), 0);
  EXPECT_EQ(copy.GetMaxResult(), 77u);
  EXPECT_STREQ(copy.GetEmailAddress(), "me@example.org");

  // The stored pattern is taken as it is (it was stored upper-cased).
  KEL_ConfigObj object("SearchOperation");
  ASSERT_EQ(op.Serialize(&object), 1);
  // Writes the field directly and so bypasses the setter's folding; if Deserialize folded as well,
  // the result would be "LOWER".
  object.SetField("FileNamePattern", "lower");
  ASSERT_EQ(copy.Deserialize(&object), 1);
  EXPECT_STREQ(copy.GetFileNamePattern(), "lower");

  qrxtest::ReportCapture capture;
  EXPECT_EQ(op.Serialize(nullptr), 0);
  EXPECT_EQ(op.Deserialize(nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchOperation::Serialize: invalid config object.", 5));
  EXPECT_TRUE(capture.Has("KEL_SearchOperation::Deserialize: invalid config object.", 5));
}

TEST_F(SearchOperationTest, XmlExportAndImport) {
  // Defaults with the GUI's empty pattern: nothing at all.
  KEL_SearchOperation defaults(&user_);
  // Needed because a fresh operation has an empty pattern, not "*", and an empty one is exported
  // as an empty file-name element.
  defaults.SetFileNamePattern("*");
  EXPECT_TRUE(ExportLines(defaults).empty());

  KEL_SearchOperation op(&user_);
  op.SetFileNamePattern("*");
  op.SetMaxResult(500);
  op.SetScanningMode(1);
  op.SetEnableActions(1);
  op.SetSendNotification(1);
  op.SetEmailAddress("ops@example.org");
  // Settings left at their defaults write no line, and neither does the "*" pattern. The results
  // attribute appears although no count was set here, because the import refuses an actions
  // element without it.
  const std::vector<std::string> expected = {
      "\t<max-result>500</max-result>\r\n",
      "\t<scanning>PARALLEL</scanning>\r\n",
      "\r\n",
      "\t<actions results='100'>\r\n",
      "\t\t<email>ops@example.org</email>\r\n",
      "\t</actions>\r\n",
  };
  EXPECT_EQ(ExportLines(op), expected);

  KEL_SearchOperation back(&user_);
  ASSERT_EQ(Import(&back, Joined(ExportLines(op))), 1);
  EXPECT_EQ(Stored(back), Stored(op));

  // A report, rules, excludes and actions of every kind come back too.
  op.SetFileNamePattern("Mixed&Case");
  op.SetSaveReport(1);
  op.SetReportType(2);
  op.SetReportFile("/srv/reports");
  op.SetReportTitle("Weekly <search>");
  op.SetExecuteUserCommand(1);
  op.SetUserCommandName("tidy");
  op.SetExecuteCustomCommand(1);
  op.SetCustomCommandName("/bin/echo 'x'");
  op.GetExcludeDirs()->AddField("/proc", "");
  // The rule is built by importing it into a helper operation and is then moved into op. op's
  // settings are serialized first, because SetContent replaces them with the helper's. With Rules
  // deleted from that object, Deserialize restores the other settings and leaves the new rule in
  // place, hence the count of 1 afterwards.
  KEL_SearchOperation rules(&user_);
  ASSERT_EQ(Import(&rules, "<rules logic='or'><size op='GT'>KBytes(1)</size></rules>"), 1);
  ASSERT_EQ(rules.GetRuleCount(), 1u);
  KEL_ConfigObj withRules("SearchOperation");
  ASSERT_EQ(op.Serialize(&withRules), 1);
  withRules.DeleteField("Rules");
  ASSERT_EQ(op.SetContent(&rules), 1);
  ASSERT_EQ(op.Deserialize(&withRules), 1);
  ASSERT_EQ(op.GetRuleCount(), 1u);
  KEL_SearchOperation full(&user_);
  ASSERT_EQ(Import(&full, Joined(ExportLines(op))), 1);
  EXPECT_EQ(Stored(full), Stored(op));
  EXPECT_STREQ(full.GetFileNamePattern(), "MIXED&CASE");

  // A result list has no report word: no report element, the rest stays.
  qrxtest::ReportCapture capture;
  // The export logs the type it cannot name and carries on with the elements that follow instead
  // of failing.
  op.SetReportType(5);
  const std::string text = Joined(ExportLines(op));
  EXPECT_EQ(text.find("<report"), std::string::npos);
  EXPECT_NE(text.find("<actions"), std::string::npos);
  EXPECT_TRUE(capture.HasSubstring("unsupported report type"));
}

TEST_F(SearchOperationTest, XmlImportRules) {
  qrxtest::ReportCapture capture;
  KEL_SearchOperation op(&user_);
  ASSERT_EQ(Import(&op, "<file-name>report</file-name>"), 1);
  EXPECT_STREQ(op.GetFileNamePattern(), "REPORT");
  EXPECT_EQ(op.GetMaxResult(), 1000u);

  KEL_SearchOperation none(&user_);
  ASSERT_EQ(Import(&none, "<max-result>3</max-result>"), 1);
  // An import without a file-name element yields "*", whereas a newly built operation has an empty
  // pattern.
  EXPECT_STREQ(none.GetFileNamePattern(), "*");

  struct Bad {
    const char* xml;
    const char* message;
  };
  // A null message means that just the refusal is checked. The scanning row shows that the word is
  // case-sensitive, since the export writes PARALLEL.
  const Bad bad[] = {
      {"<file-name></file-name>", "FILE-NAME value is missing"},
      {"<max-result></max-result>", "MAX-RESULT value is missing"},
      {"<scanning>parallel</scanning>", nullptr},
      {"<actions><email>a@b</email></actions>", "ACTIONS.RESULTS property value is missing"},
      {"<actions results='3'><email></email></actions>", nullptr},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.xml);
    // Without this, a message logged by an earlier row could satisfy the check for the current
    // one.
    capture.Clear();
    KEL_SearchOperation target(&user_);
    EXPECT_EQ(Import(&target, b.xml), 0);
    if (b.message) {
      EXPECT_TRUE(capture.HasSubstring(b.message));
    }
  }

  // An empty pattern exports as an empty element, which the import refuses.
  KEL_SearchOperation empty(&user_);
  const std::string text = Joined(ExportLines(empty));
  EXPECT_EQ(text, "\t<file-name></file-name>\r\n");
  KEL_SearchOperation back(&user_);
  EXPECT_EQ(Import(&back, text), 0);

  // Earlier steps keep their values when a later one fails.
  KEL_SearchOperation partial(&user_);
  // The import writes straight into the target: the pattern is stored and actions are enabled
  // before the missing results attribute stops it. After a return of 0 the object is therefore
  // half filled, not unchanged.
  EXPECT_EQ(Import(&partial, "<file-name>abc</file-name><actions/>"), 0);
  EXPECT_STREQ(partial.GetFileNamePattern(), "ABC");
  EXPECT_EQ(partial.GetEnableActions(), 1);
}
