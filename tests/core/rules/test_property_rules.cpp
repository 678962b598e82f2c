/*
 * Checks the size, attribute and owner rules against real files in a temporary directory, then the
 * written forms of the property rules. The first tests turn an XML snippet into a rule, evaluate
 * it on a path through EvalOnFile and compare the answer with a table row. The later ones load
 * snippets into lists and look at descriptions, file info flags, refusals and round trips through
 * XML and the stored form. A ReportCapture has to exist before the call whose report is checked,
 * because the text is looked up in it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using ruletest::EvalOnFile;

// Units count in powers of 1024, and IN and NI treat both bounds as part of the range: 10 and 20
// are inside Bytes(10...20), 9 and 21 are outside.
TEST(SizeRule, OperatorsAndUnitsOnRealFiles) {
  qrxtest::TempDir dir;
  // The file is created empty and then stretched with truncate, so the rows of 1 GByte need no
  // data to be written. The name comes from the size, so rows with equal sizes share one path.
  auto sized = [&](uint64_t size) {
    const std::string path = dir / ("f" + std::to_string(size));
    dir.WriteFile("f" + std::to_string(size), "");
    EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
  };
  // 1536 bytes are 1.5 KBytes, and three rows pin that down: not equal to 2, above 1 and below 2.
  // Rounding down to 1 would break the GT row, rounding up to 2 the EQ and LT rows. In the same
  // way 102401 is the first size above KBytes(100), which is 102400.
  struct {
    const char* rule;
    uint64_t size;
    int match;
  } cases[] = {
      {"<size op='GT'>KBytes(100)</size>", 102401, 1},
      {"<size op='GT'>KBytes(100)</size>", 102400, 0},
      {"<size>KBytes(2)</size>", 2048, 1},
      {"<size>KBytes(2)</size>", 1536, 0},  // the fraction is kept
      {"<size op='GT'>kbytes(1)</size>", 1536, 1},
      {"<size op='LT'>KBYTES(2)</size>", 1536, 1},
      {"<size op='IN'>Bytes(10...20)</size>", 10, 1},
      {"<size op='IN'>Bytes(10...20)</size>", 20, 1},
      {"<size op='IN'>Bytes(10...20)</size>", 9, 0},
      {"<size op='IN'>Bytes(10...20)</size>", 21, 0},
      {"<size op='NI'>Bytes(10...20)</size>", 9, 1},
      {"<size op='NI'>Bytes(10...20)</size>", 21, 1},
      {"<size op='NI'>Bytes(10...20)</size>", 10, 0},
      {"<size op='LE'>Bytes(10)</size>", 10, 1},
      {"<size op='LE'>Bytes(10)</size>", 11, 0},
      {"<size op='GE'>Bytes(10)</size>", 9, 0},
      {"<size op='NE'>Bytes(0)</size>", 0, 0},
      {"<size op='NE'>Bytes(0)</size>", 1, 1},
      {"<size op='LT'>MBytes(1)</size>", 1048575, 1},
      {"<size>MBytes(1)</size>", 1048576, 1},
      {"<size op='GE'>GBytes(1)</size>", 1073741824, 1},
      {"<size op='LT'>GBytes(1)</size>", 1073741824, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EvalOnFile(c.rule, sized(c.size)), c.match) << c.rule << " on " << c.size;
}

// EQ asks for all the named attributes and NE for none of them. A hidden but writable file has one
// of HIDDEN READONLY, so it misses with both operators, while a file with both matches EQ and a
// plain one matches NE.
TEST(AttrRule, AttributesReadAtEvaluation) {
  qrxtest::TempDir dir;
  const std::string plain = dir.WriteFile("plain.txt", "x");
  const std::string readonly = dir.WriteFile("ro.txt", "x");
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  const std::string hidden = dir.WriteFile(".hidden", "x");
  const std::string hiddenRo = dir.WriteFile(".hidden-ro", "x");
  ASSERT_EQ(chmod(hiddenRo.c_str(), 0400), 0);
  // The link points at the plain file, and only the link may match REPARSE-POINT, so the rule has
  // to look at the link itself and not follow it.
  const std::string link = dir / "link";
  ASSERT_EQ(symlink(plain.c_str(), link.c_str()), 0);
  const std::string gone = dir / "gone";
  struct {
    const char* rule;
    std::string path;
    int match;
  } cases[] = {
      {"<attr>HIDDEN READONLY</attr>", hiddenRo, 1},
      {"<attr>HIDDEN READONLY</attr>", hidden, 0},
      {"<attr>HIDDEN READONLY</attr>", readonly, 0},
      {"<attr op='NE'>HIDDEN READONLY</attr>", plain, 1},
      {"<attr op='NE'>HIDDEN READONLY</attr>", hidden, 0},
      {"<attr>archive</attr>", plain, 1},
      {"<attr>REPARSE-POINT</attr>", link, 1},
      {"<attr>REPARSE-POINT</attr>", plain, 0},
      {"<attr>SYSTEM</attr>", plain, 0},  // never set on this system
      {"<attr op='NE'>SYSTEM OFFLINE TEMPORARY</attr>", hiddenRo, 1},
      {"<attr>ARCHIVE</attr>", gone, 0},  // unreadable: no match either way
      {"<attr op='NE'>SYSTEM</attr>", gone, 0},
  };
  // This loop has to run before the chmod further down, because the table expects the plain file
  // to be without READONLY.
  for (const auto& c : cases)
    EXPECT_EQ(EvalOnFile(c.rule, c.path), c.match) << c.rule << " on " << c.path;

  // Attributes come from the file system, not from the task.
  KEL_SearchRuleAttr rule;
  rule.SetMask(0x1);
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, plain));
  // The order matters: the task was filled while the file was still writable, so a rule that took
  // the attributes from the task would not see the new mode.
  ASSERT_EQ(chmod(plain.c_str(), 0444), 0);
  tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
  EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_MATCH);
  // A mask of 0 names no attribute: an evaluation error, never a match.
  rule.SetMask(0);
  // The result still holds the match of the previous call, so the check below proves that the
  // failing call writes a miss.
  EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 0);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
}

// A name in the task is used as it is; with an empty one the rule finds the owner from the file.
// The same file is therefore owned by Administrators in one row and by the current user in
// another.
TEST(UserRule, OwnerFromTaskFromFileOrUnknown) {
  qrxtest::TempDir dir;
  const std::string mine = dir.WriteFile("mine", "x");
  char me[256];
  KEL_GetUserNameOfId(getuid(), me, sizeof me);
  const std::string myName = me;
  // The path is never created. Where an attribute rule misses on such a path, the owner rule goes
  // on with the name unknown, so unknown matches and so does NE with the current user's name.
  const std::string gone = dir / "gone";
  // A file owned by an id without account is named by the number.
  const std::string foreign = dir.WriteFile("foreign", "x");
  // Giving a file away usually needs root. The outcome is kept and not asserted, and the last row
  // expects a match only when the change went through; otherwise the file still belongs to the
  // current user.
  const bool chowned = chown(foreign.c_str(), 54321, 54321) == 0;

  struct {
    std::string rule;
    std::string path;
    const char* taskUser;
    int match;
  } cases[] = {
      {"<user>administrators</user>", mine, "Administrators", 1},
      {"<user op='NE'>administrators</user>", mine, "Administrators", 0},
      {"<user>" + myName + "</user>", mine, "", 1},
      {"<user op='BW'>" + myName.substr(0, 1) + "</user>", mine, "", 1},
      {"<user op='EW'>STRATORS</user>", mine, "Administrators", 1},
      {"<user op='NS'>STRATORS</user>", mine, "Administrators", 0},
      {"<user op='CS'>INIST</user>", mine, "Administrators", 1},
      {"<user op='NC'>INIST</user>", mine, "Administrators", 0},
      {"<user op='NB'>admin</user>", mine, "Administrators", 0},
      {"<user>unknown</user>", gone, "", 1},
      {"<user op='NE'>" + myName + "</user>", gone, "", 1},
      {"<user>54321</user>", foreign, "", chowned ? 1 : 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EvalOnFile(c.rule, c.path, c.taskUser), c.match) << c.rule << " on " << c.path;

  // A rule without value is an evaluation error, never a crash.
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  KEL_SearchRuleList list;
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_USER, &rule, KEL_RULE_POSITION_END), 1);
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, mine));
  // Evaluate gives 0 here as it does for a miss. The failure shows only in the two reports, the
  // rule's own and the list's, which names the rule.
  EXPECT_EQ(list.Evaluate(&task, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleUser::DoProcess: invalid rule value"));
  EXPECT_TRUE(capture.Has("Error processing rule USER"));
}

// A rule given an exact value tells owners apart by case, also after its
// stored form is copied (a filter's rules are copied that way); the usual
// form stays case-blind.
TEST(UserRule, AnExactValueComparesCaseAndSurvivesACopy) {
  KEL_SearchRuleFactory factory;
  const struct {
    bool exact;
    const char* value;
    const char* owner;
    int match;
  } cases[] = {
      {true, "alice", "alice", 1},  {true, "alice", "Alice", 0}, {true, "Alice", "ALICE", 0},
      {false, "alice", "Alice", 1}, {false, "alice", "ALICE", 1}, {false, "alice", "bob", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " / " + c.owner);
    KEL_SearchRuleList list;
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_USER, &rule, KEL_RULE_POSITION_END), 1);
    auto* user = static_cast<KEL_SearchRuleUser*>(rule);
    if (c.exact)
      user->SetExactValue(c.value);
    else
      user->SetValue(c.value);
    KEL_SearchRuleList copy;
    ASSERT_EQ(copy.SetContent(nullptr, &list), 1);
    KEL_FileTask task;
    // No such file is needed: the owner is set in the task, so the rule has no reason to look at
    // the file system.
    task.SetFullName("/nowhere/f");
    task.SetUserName(c.owner);
    EXPECT_EQ(list.Evaluate(&task, nullptr), c.match);
    EXPECT_EQ(copy.Evaluate(&task, nullptr), c.match);
  }
}

TEST(PropertyRuleForms, DescriptionsFlagsAndXmlImports) {
  KEL_SearchRuleFactory factory;
  // The description is built from the parsed rule and not from the text: kbytes becomes KBytes and
  // adm becomes ADM. A blank separates the bounds of a range as well as the three dots do.
  struct {
    const char* xml;
    const char* description;
    uint32_t flags;
  } described[] = {
      {"<size op='IN'>Bytes(10...20)</size>", "Files With Size In Range 10 To 20 Bytes", 1},
      {"<size op='GT'>kbytes(100)</size>", "Files With Size More Than 100 KBytes", 1},
      {"<size op='NI'>GBytes(1 2)</size>", "Files With Size Out Of Range 1 To 2 GBytes", 1},
      {"<attr>system hidden</attr>", "Having Attributes: HIDDEN SYSTEM", 2},
      {"<attr op='NE'>READONLY ARCHIVE</attr>", "Not Having Attributes: ARCHIVE READONLY", 2},
      {"<user op='CS'>adm</user>", "User Name Contains: 'ADM'", 0},
  };
  for (const auto& d : described) {
    auto list = ruletest::ListFromXml(d.xml, &factory);
    ASSERT_NE(list, nullptr) << d.xml;
    std::string text;
    EXPECT_EQ(list->GetRuleList()[0]->BuildDescription(&text), 1);
    EXPECT_EQ(text, d.description);
    uint32_t flags = 0;
    list->GetFileInfoFlags(&flags);
    EXPECT_EQ(flags, d.flags) << d.xml;
  }

  struct {
    const char* xml;
    const char* report;
  } refused[] = {
      {"<size>TBytes(2)</size>", "Invalid size units - TBYTES"},
      {"<size op='IN'>Bytes(10)</size>", "Rule SIZE: syntax error in the rule value."},
      {"<size>Bytes</size>", "Rule SIZE: syntax error in the rule value."},
      {"<size op='BW'>Bytes(1)</size>", "Unsupported operator type - BW"},
      {"<size/>", "Rule SIZE: rule value is missing."},
      {"<attr>HIDDEN DIRECTORY</attr>", "Unsupported file attribute - DIRECTORY"},
      {"<attr op='LT'>HIDDEN</attr>", "Unsupported operator type - LT"},
      {"<attr></attr>", "Rule ATTR: rule value is missing."},
      {"<attr>  </attr>", "Rule ATTR: rule value is missing."},  // blanks name no attribute
      {"<user op='GT'>x</user>", "Unsupported operator type - GT"},
      {"<user/>", "Rule USER: rule value is missing."},
  };
  for (const auto& r : refused) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ruletest::ListFromXml(r.xml, &factory), nullptr) << r.xml;
    EXPECT_TRUE(capture.Has(r.report)) << r.xml;
  }
}

// Numbers in rule values are plain decimal numbers that fit their field: a
// text, a sign or an overflow is refused, never read as 0 or as the largest
// number (either would select other files than the rule says).
TEST(PropertyRuleForms, NumbersThatAreNotPlainAreRefused) {
  KEL_SearchRuleFactory factory;
  // 18446744073709551616 is 2 to the power of 64 and 4294967296 is 2 to the power of 32, each one
  // more than the field can hold. In the ranges the first bound is good and the second is not, so
  // checking the first alone is not enough.
  const char* refused[] = {
      "<size>Bytes(abc)</size>",
      "<size>Bytes(-1)</size>",
      "<size>Bytes(+1)</size>",
      "<size>KBytes(12abc)</size>",
      "<size>Bytes(18446744073709551616)</size>",
      "<size>Bytes(99999999999999999999999)</size>",
      "<size op='IN'>Bytes(1...-2)</size>",
      "<size op='NI'>MBytes(1...x)</size>",
      "<nlength>-1</nlength>",
      "<nlength>4294967296</nlength>",
      "<plength op='IN'>10...2x</plength>",
      "<mtime op='EQ'>Days(-3)</mtime>",
      "<atime op='IN'>Weeks(1...4294967296)</atime>",
  };
  for (const char* xml : refused) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ruletest::ListFromXml(xml, &factory), nullptr) << xml;
    const std::string element = ruletest::UpperName(xml);
    EXPECT_TRUE(capture.Has("Rule " + element + ": syntax error in the rule value.")) << xml;
  }
  // The largest numbers that fit are taken as they are and written back.
  for (const char* xml : {"<size>Bytes(18446744073709551615)</size>",
                          "<size op='IN'>GBytes(0...18446744073709551615)</size>",
                          "<nlength>4294967295</nlength>", "<mtime op='LT'>Days(4294967295)</mtime>"}) {
    // The GBytes range is accepted although its upper bound in bytes would need more than 64 bits,
    // so the limit applies to the number as written and not to the product with the unit.
    auto list = ruletest::ListFromXml(xml, &factory);
    ASSERT_NE(list, nullptr) << xml;
    ruletest::ExpectRoundTrips(*list, xml);
    EXPECT_NE(ruletest::ExportText(*list).find(std::string(xml).substr(std::string(xml).find('>') + 1)),
              std::string::npos)
        << xml;
  }
}

TEST(PropertyRuleForms, EveryRuleRoundTripsApartFromAnEmptyMask) {
  KEL_SearchRuleFactory factory;
  const char* rules[] = {
      "<size op='IN'>Bytes(10...20)</size>", "<size>KBytes(7)</size>",
      "<size op='NE'>GBytes(3)</size>",      "<attr>HIDDEN SYSTEM</attr>",
      "<attr op='NE'>READONLY</attr>",       "<user op='EW'>O'Brien &amp; co</user>",
  };
  for (const char* r : rules) {
    auto list = ruletest::ListFromXml(r, &factory);
    ASSERT_NE(list, nullptr) << r;
    ruletest::ExpectRoundTrips(*list, r);
  }

  // Exports keep the table order of attribute words and the exact forms.
  auto list = ruletest::ListFromXml(
      "<attr op='NE'>SYSTEM HIDDEN</attr><size op='IN'>bytes(10...20)</size>", &factory);
  KEL_XmlExporter exporter;
  // Level 0 puts the rules element at the margin and its entries one tab deeper. The opening
  // element is at index 3, so the entries start at index 4.
  ASSERT_EQ(list->ExportXml(0, &exporter), 1);
  EXPECT_EQ(exporter.GetLine(4), "\t<attr op='NE'>HIDDEN SYSTEM</attr>\r\n");
  EXPECT_EQ(exporter.GetLine(5), "\t<size op='IN'>Bytes(10...20)</size>\r\n");

  // A mask of 0 exports an element without text, which fails to import;
  // its configuration form round-trips.
  KEL_SearchRuleList empty;
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(empty.AddRule(&factory, "ATTR", &rule), 1);
  qrxtest::ReportCapture capture;
  KEL_SearchRuleList back;
  EXPECT_EQ(ruletest::ImportText(ruletest::ExportText(empty), &back, &factory), 0);
  EXPECT_TRUE(capture.Has("Rule ATTR: rule value is missing."));
  KEL_SearchRuleList fromConfig;
  ASSERT_EQ(ruletest::ReloadFromConfig(empty, &fromConfig, &factory), 1);
  EXPECT_EQ(ruletest::StoredForm(fromConfig), ruletest::StoredForm(empty));
}

}  // namespace
