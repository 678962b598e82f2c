/*
 * Checks the search rules on file names, paths, extensions and lengths, first against real files
 * and then in their stored forms. The fixture writes a fixed set of files whose names were picked
 * to sit on either side of a rule, and table rows pair a rule with one of them. Rules come either
 * from XML text or from the factory with setters, the second way being needed for states the XML
 * import refuses. The later tests take parsed rules through descriptions, XML export and
 * configuration loading, including values of several thousand bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using ruletest::EvalOnFile;

class NameRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows depend on the exact names. One file is literally called "*.txt", which shows that
    // the star is no wildcard, and the digit names are 9, 10, 20 and 21 characters long, just
    // inside and just outside the range 10...20. Changing or removing a name means checking the
    // tables that refer to it.
    for (const char* f : {"annual-report.txt", "REPORTS.DOC", "*.txt", "notes.txt",
                          "archive.tar.gz", "Archive", "Temp/a.txt", "x/temp/b",
                          "Temp/sub/c.txt", "app/logs/x.txt", "README", "a.Jpg", "a.jpeg", "abc",
                          "ABC.txt", ".profile", "123456789", "1234567890",
                          "12345678901234567890", "123456789012345678901"})
      dir.WriteFile(f, "x");
  }
  std::string P(const std::string& f) const { return dir / f; }
  qrxtest::TempDir dir;
};

TEST_F(NameRules, OperatorsOnRealFiles) {
  // The folder on disk is "Temp", so the lower-case prefix also proves that case is ignored. The
  // closing slash limits the prefix to that folder's contents, and "x/temp/b" fails because its
  // "temp" is not directly below the test folder.
  const std::string temp = P("temp/");
  const std::string fullTemp = "<fullname op='BW'>" + temp + "</fullname>";
  // PLENGTH leaves out the slash before the file name, so for "abc" it equals the length of the
  // test folder's path. FLENGTH adds that slash and the three letters, hence the + 4 in the last
  // row.
  const std::string dirLen = std::to_string(dir.path().size());
  // A name-only value ends at the first dot, so "archive.tar.gz" gives "archive" and ".profile"
  // gives an empty name. DIRNAME looks at the immediate parent alone: "Temp/sub/c.txt" is in
  // "sub", not "temp". With several extensions EQ holds if one of them fits, while NE holds only
  // if none does, so "txt doc" rejects both notes.txt and REPORTS.DOC. A file without an extension
  // fails EQ txt and passes NE.
  struct {
    std::string rule;
    const char* file;
    int match;
  } cases[] = {
      // names: case ignored, no wildcards
      {"<name op='CS'>report</name>", "annual-report.txt", 1},
      {"<name op='CS'>report</name>", "REPORTS.DOC", 1},
      {"<name op='CS'>report</name>", "notes.txt", 0},
      {"<name op='NC'>report</name>", "notes.txt", 1},
      {"<name op='NC'>report</name>", "REPORTS.DOC", 0},
      {"<name>*.TXT</name>", "*.txt", 1},
      {"<name>*.TXT</name>", "notes.txt", 0},
      {"<name op='NE'>abc</name>", "abc", 0},
      {"<name op='NE'>abc</name>", "ABC.txt", 1},
      {"<name op='BW'>ANN</name>", "annual-report.txt", 1},
      {"<name op='NB'>ann</name>", "annual-report.txt", 0},
      {"<name op='NB'>ann</name>", "notes.txt", 1},
      {"<name op='EW'>.doc</name>", "REPORTS.DOC", 1},
      {"<name op='NS'>.txt</name>", "notes.txt", 0},
      {"<name op='NS'>.txt</name>", "REPORTS.DOC", 1},
      {"<nameonly>archive</nameonly>", "archive.tar.gz", 1},
      {"<nameonly>archive</nameonly>", "Archive", 1},
      {"<nameonly>archive</nameonly>", "annual-report.txt", 0},
      {"<nameonly op='NE'>profile</nameonly>", ".profile", 1},  // empty name part
      // the parent folder's name
      {"<dirname>temp</dirname>", "Temp/a.txt", 1},
      {"<dirname>temp</dirname>", "x/temp/b", 1},
      {"<dirname>temp</dirname>", "Temp/sub/c.txt", 0},
      // the folder path without the file name
      {"<path op='EW'>/logs</path>", "app/logs/x.txt", 1},
      {"<path op='EW'>/logs</path>", "Temp/a.txt", 0},
      {"<path op='CS'>/x.txt</path>", "app/logs/x.txt", 0},
      {fullTemp, "Temp/a.txt", 1},
      {fullTemp, "Temp/sub/c.txt", 1},
      {fullTemp, "x/temp/b", 0},
      // extensions
      {"<extension>jpg gif png</extension>", "a.Jpg", 1},
      {"<extension>jpg gif png</extension>", "a.jpeg", 0},
      {"<extension op='BW'>jp</extension>", "a.Jpg", 1},
      {"<extension op='BW'>jp</extension>", "a.jpeg", 1},
      {"<extension op='BW'>jp</extension>", "notes.txt", 0},
      {"<extension op='NE'>txt doc</extension>", "notes.txt", 0},
      {"<extension op='NE'>txt doc</extension>", "REPORTS.DOC", 0},
      {"<extension op='NE'>txt doc</extension>", "a.Jpg", 1},
      {"<extension op='NE'>txt doc</extension>", "README", 1},
      {"<extension op='CS'>PE</extension>", "a.jpeg", 1},
      {"<extension op='EW'>eg</extension>", "a.jpeg", 1},
      {"<extension op='NS'>eg</extension>", "a.jpeg", 0},
      {"<extension op='NC'>gz</extension>", "archive.tar.gz", 0},
      {"<extension>txt</extension>", "README", 0},
      // lengths of the name, the folder path and the full path
      {"<nlength op='IN'>10...20</nlength>", "1234567890", 1},
      {"<nlength op='IN'>10...20</nlength>", "12345678901234567890", 1},
      {"<nlength op='IN'>10...20</nlength>", "123456789", 0},
      {"<nlength op='IN'>10...20</nlength>", "123456789012345678901", 0},
      {"<nlength op='NI'>10...20</nlength>", "123456789", 1},
      {"<nlength op='NI'>10...20</nlength>", "123456789012345678901", 1},
      {"<nlength op='NI'>10...20</nlength>", "1234567890", 0},
      {"<nlength>9</nlength>", "123456789", 1},
      {"<nlength op='NE'>9</nlength>", "123456789", 0},
      {"<nlength op='LT'>10</nlength>", "123456789", 1},
      {"<nlength op='LT'>10</nlength>", "1234567890", 0},
      {"<nlength op='LE'>10</nlength>", "1234567890", 1},
      {"<nlength op='GT'>20</nlength>", "123456789012345678901", 1},
      {"<nlength op='GT'>20</nlength>", "12345678901234567890", 0},
      {"<nlength op='GE'>20</nlength>", "12345678901234567890", 1},
      {"<plength>" + dirLen + "</plength>", "abc", 1},
      {"<plength>" + dirLen + "</plength>", "Temp/a.txt", 0},
      {"<flength>" + std::to_string(dir.path().size() + 4) + "</flength>", "abc", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EvalOnFile(c.rule, P(c.file)), c.match) << c.rule << " on " << c.file;
}

TEST_F(NameRules, ExtensionRuleWithoutEntriesAndTheEightEntryLimit) {
  // With no entries EQ accepts just the file that has no extension, but NE accepts both files, so
  // here the two operators are not opposites. In the last two rows "txt" is the ninth entry, which
  // is lost, and then the eighth, which still counts.
  struct {
    uint32_t op;
    const char* data;
    const char* file;
    int match;
  } cases[] = {
      {KEL_RULE_OP_EQ, "", "README", 1},      {KEL_RULE_OP_EQ, "", "notes.txt", 0},
      {KEL_RULE_OP_NE, "", "README", 1},      {KEL_RULE_OP_NE, "", "notes.txt", 1},
      {KEL_RULE_OP_EQ, "a b c d e f g h txt", "notes.txt", 0},  // the ninth is dropped
      {KEL_RULE_OP_EQ, "a b c d e f g txt x", "notes.txt", 1},
  };
  for (const auto& c : cases) {
    KEL_SearchRuleFactory factory;
    KEL_SearchRuleList list;
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(list.AddRule(&factory, "EXTENSION", &rule), 1);
    // The cast is valid because the rule was added under "EXTENSION". Setting the data directly is
    // what allows an empty list, since the XML import refuses an extension rule without a value.
    auto* ext = static_cast<KEL_SearchRuleExt*>(rule);
    ext->SetOperator(c.op);
    ext->SetExtData(c.data);
    EXPECT_LE(ext->GetEntries().size(), 8u);
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, P(c.file)));
    EXPECT_EQ(list.Evaluate(&task, nullptr), c.match) << c.data << " on " << c.file;
  }
}

TEST_F(NameRules, RulesWithoutValueOrWithBadTypeAndOperatorFailCleanly) {
  qrxtest::ReportCapture capture;
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, P("notes.txt")));
  // Starting from MATCH proves that a failing evaluation itself writes NO_MATCH and does not leave
  // an old verdict behind.
  tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;

  KEL_SearchRuleFactory factory;
  auto name = factory.CreateRule("NAME");  // created by name, never given a value
  EXPECT_EQ(name->DoProcess(&task, nullptr, &result), 0);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
  std::string text;
  EXPECT_EQ(name->BuildDescription(&text), 0);
  KEL_XmlExporter exporter;
  EXPECT_EQ(name->ExportXml(0, &exporter), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleName::BuildDescription: invalid rule value"));
  EXPECT_TRUE(capture.Has("KEL_SearchRuleName::ExportXml: invalid rule value"));

  // It has a value, so the missing type is the fault that gets reported and not a missing value as
  // above.
  KEL_SearchRuleName bare;  // no rule type: nothing to test
  bare.SetValue("x");
  EXPECT_EQ(bare.DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("Invalid rule type - 0"));

  // An operator outside the name operators counts as not holding.
  auto* named = static_cast<KEL_SearchRuleName*>(name.get());
  // The value equals the file's name, so only the operator can prevent a match. A name rule treats
  // a foreign operator as a non-match and still returns 1, though it reports it.
  named->SetValue("notes.txt");
  named->SetOperator(KEL_RULE_OP_LT);
  EXPECT_EQ(named->DoProcess(&task, nullptr, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleName: Unsupported operator - 1"));

  auto length = factory.CreateRule("NLENGTH");
  static_cast<KEL_SearchRuleLength*>(length.get())->SetOperator(KEL_RULE_OP_BW);
  // A length rule is stricter than a name rule here: an operator it does not support makes the
  // evaluation fail with 0.
  EXPECT_EQ(length->DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("Unsupported size operator - 8"));
  KEL_SearchRuleLength bareLength;
  EXPECT_EQ(bareLength.DoProcess(&task, nullptr, &result), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleLength::DoProcess: invalid rule type - 0"));
}

TEST(NameRuleForms, DescriptionsAndXmlImports) {
  KEL_SearchRuleFactory factory;
  // Values appear in upper case because that is how they are stored. Extensions are listed without
  // quotes and with single spaces, whatever spacing the input had, and a range may be written with
  // two dots as well as three.
  struct {
    const char* xml;
    const char* description;
  } described[] = {
      {"<name op='CS'>report</name>", "File Name Contains: 'REPORT'"},
      {"<path op='EW'>/logs</path>", "File Path Ends With: '/LOGS'"},
      {"<fullname op='NB'>/tmp</fullname>", "Full Name Not Begin With: '/TMP'"},
      {"<dirname>temp</dirname>", "Directory Name Equals: 'TEMP'"},
      {"<nameonly op='NE'>a</nameonly>", "Name Only Not Equal: 'A'"},
      {"<extension op='NS'>jpg  gif</extension>", "File Extension Not End With: JPG GIF"},
      {"<nlength op='IN'>10...20</nlength>", "Name Length In Range 10 To 20 Characters"},
      {"<plength op='GT'>5</plength>", "Path Length More Than 5 Characters"},
      {"<flength op='NI'>1..2</flength>", "Full Name Length Out Of Range 1 To 2 Characters"},
  };
  for (const auto& d : described) {
    auto list = ruletest::ListFromXml(d.xml, &factory);
    ASSERT_NE(list, nullptr) << d.xml;
    std::string text;
    EXPECT_EQ(list->GetRuleList()[0]->BuildDescription(&text), 1);
    EXPECT_EQ(text, d.description);
  }

  // One byte more than the longest value the XML import accepts, which is 4095 bytes.
  const std::string longValue(4096, 'a');
  // Operator names are case-sensitive, so "cs" is refused where "CS" is accepted. Each kind of
  // rule also takes its own set: ordering operators are refused for names and extensions, and text
  // operators for lengths.
  struct {
    std::string xml;
    const char* report;
  } refused[] = {
      {"<name op='CS'></name>", "Rule NAME: rule value is missing."},
      {"<extension/>", "Rule EXTENSION: rule value is missing."},
      {"<nlength/>", "Rule NLENGTH: rule value is missing."},
      {"<name op='LT'>x</name>", "Unsupported operator type - LT"},
      {"<name op='cs'>x</name>", "Unsupported operator type - cs"},
      {"<extension op='GT'>x</extension>", "Unsupported operator type - GT"},
      {"<nlength op='CS'>1</nlength>", "Unsupported operator type - CS"},
      {"<nlength op='IN'>10</nlength>", "Rule NLENGTH: syntax error in the rule value."},
      {"<name>" + longValue + "</name>", "Rule NAME: rule value is too long (4096 bytes, at most 4095)."},
  };
  for (const auto& r : refused) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ruletest::ListFromXml(r.xml, &factory), nullptr) << r.xml;
    EXPECT_TRUE(capture.Has(r.report)) << r.xml;
  }
}

TEST(NameRuleForms, EveryRuleRoundTrips) {
  KEL_SearchRuleFactory factory;
  // The FULLNAME row carries an ampersand, angle brackets and quotes, so its round trip fails if
  // export and import do not agree on escaping.
  const char* rules[] = {
      "<name op='CS'>report</name>",          "<name>*.TXT</name>",
      "<path op='EW'>/logs</path>",           "<fullname op='NS'>a&amp;b &lt;c&gt; 'q'</fullname>",
      "<dirname op='NB'>tmp</dirname>",       "<nameonly op='NC'>x</nameonly>",
      "<extension>jpg gif png</extension>",   "<extension op='NE'>txt</extension>",
      "<nlength op='IN'>10...20</nlength>",   "<plength op='LE'>300</plength>",
      "<flength>4000</flength>",
  };
  for (const char* r : rules) {
    auto list = ruletest::ListFromXml(r, &factory);
    ASSERT_NE(list, nullptr) << r;
    ruletest::ExpectRoundTrips(*list, r);
  }
  // Values are stored and exported upper-cased; a "%" is written as it is.
  auto list = ruletest::ListFromXml("<name op='CS'>50%d</name><extension>jpg gif</extension>",
                                    &factory);
  KEL_XmlExporter exporter;
  ASSERT_EQ(list->ExportXml(0, &exporter), 1);
  EXPECT_EQ(exporter.GetLine(4), "\t<name op='CS'>50%D</name>\r\n");
  // Equality is left implicit for an extension rule, with no op attribute in the exported line.
  EXPECT_EQ(exporter.GetLine(5), "\t<extension>JPG GIF</extension>\r\n");

  // A name rule loaded without "Value" has none; an absent key keeps the
  // current value, an empty one clears it.
  KEL_SearchRuleName rule;
  rule.SetValue("keep");
  KEL_ConfigObj stored("R");
  // Only the operator is stored at first, so the load has to change it to 10 while the value stays
  // "KEEP".
  stored.SetField("Op", uint32_t{10});
  ASSERT_EQ(rule.Deserialize(&stored), 1);
  EXPECT_EQ(rule.GetValue(), "KEEP");
  EXPECT_EQ(rule.GetOperator(), 10u);
  stored.SetField("Value", "");
  ASSERT_EQ(rule.Deserialize(&stored), 1);
  EXPECT_EQ(rule.GetValue(), "");
  // Configuration loads take long values as they are.
  stored.SetField("Value", std::string(5000, 'z').c_str());
  // The limit of 4095 bytes belongs to the XML import; 5000 bytes load here without being cut.
  ASSERT_EQ(rule.Deserialize(&stored), 1);
  EXPECT_EQ(rule.GetValue().size(), 5000u);
}

// Path-valued rules take values as long as a path: a long FULLNAME or PATH
// survives its XML and configuration forms, and matches the file it names.
TEST(NameRuleForms, LongPathValuesRoundTripAndMatch) {
  qrxtest::TempDir dir;
  // A real path of over 300 bytes (each folder name within the 255 a name
  // may have).
  std::string relative;
  while ((dir / relative).size() < 300) relative += std::string(60, 'd') + "/";
  // The loop adds 61 bytes per pass, 60 letters and a slash, until the folder path reaches 300
  // bytes, so the file name on top takes the full path beyond 300.
  const std::string deep = dir.WriteFile(relative + "deep.txt", "x");
  ASSERT_GT(deep.size(), 300u);

  KEL_SearchRuleFactory factory;
  // The slash plus KEL_RULE_TEXT_MAX - 1 letters makes a value of exactly the maximum length, and
  // the last check adds one byte to cross it.
  const std::string maxValue = "/" + std::string(KEL_RULE_TEXT_MAX - 1, 'P');
  // The values of maximum length are longer than the path they are compared with, so the suffix
  // and substring tests must cope with that: "ends with" and "contains" are both false, which
  // makes NS match and CS not.
  struct Case {
    std::string xml;
    int matchesDeep;
  } cases[] = {
      {"<fullname>" + deep + "</fullname>", 1},
      {"<fullname op='NE'>" + deep + "</fullname>", 0},
      {"<path op='BW'>" + deep.substr(0, deep.rfind('/')) + "</path>", 1},
      {"<fullname>" + std::string(300, 'f') + "</fullname>", 0},
      {"<fullname op='NS'>" + maxValue + "</fullname>", 1},
      {"<path op='CS'>" + maxValue + "</path>", 0},
  };
  for (const Case& c : cases) {
    // Rule texts here can exceed 4000 bytes, so failure messages show only their first 40
    // characters.
    SCOPED_TRACE(c.xml.substr(0, 40));
    auto list = ruletest::ListFromXml(c.xml, &factory);
    ASSERT_NE(list, nullptr);
    ruletest::ExpectRoundTrips(*list, c.xml.substr(0, 40));
    EXPECT_EQ(EvalOnFile(c.xml, deep), c.matchesDeep);
  }
  qrxtest::ReportCapture capture;
  EXPECT_EQ(ruletest::ListFromXml("<fullname>" + maxValue + "x</fullname>", &factory), nullptr);
  EXPECT_TRUE(capture.Has("Rule FULLNAME: rule value is too long (4096 bytes, at most 4095)."));
}

}  // namespace
