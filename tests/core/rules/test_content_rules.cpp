/*
 * Checks the text rule and the pattern rule against real files in a temporary directory. Most
 * verdicts go through EvalOnFile, which parses an XML fragment into a rule list, fills a task from
 * the file and evaluates the list. Tests that need a stop event, an injected fault or the raw
 * result build a rule and a task by hand and call DoProcess. The others send rules through their
 * stored and XML forms and check which input is refused and with what message.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using ruletest::EvalOnFile;

// Offsets below are computed from the block size, so the boundary cases still land on a boundary
// when it changes.
constexpr size_t kBlock = KEL_RULE_TEXT_BLOCK;

// `size` filler bytes with `word` written at `offset`.
std::string WithWordAt(size_t size, size_t offset, const std::string& word) {
  // The word overwrites as many filler bytes as it is long, so the size stays `size` as long as
  // offset + word.size() fits in it.
  std::string content(size, '.');
  content.replace(offset, word.size(), word);
  return content;
}

// Taking kBlock - 3 as the offset, "nee" fills the last three bytes of the first block and "dle"
// opens the second; at 2 * kBlock - 2 the split is "ne" and "edle". A search that looked at each
// block alone would miss both.
TEST(TextRule, FindsTheTextWhereverItStandsAndNcIsTheOpposite) {
  qrxtest::TempDir dir;
  const std::string word = "needle";
  struct Case {
    const char* what;
    std::string content;
    int found;
  } cases[] = {
      {"at offset 0", WithWordAt(1000, 0, word), 1},
      {"at the end of a small file", WithWordAt(1000, 1000 - word.size(), word), 1},
      {"the whole file", word, 1},
      {"straddling the first block boundary", WithWordAt(kBlock + 100, kBlock - 3, word), 1},
      {"one byte before the boundary", WithWordAt(kBlock + 100, kBlock - word.size() + 1, word), 1},
      {"ending exactly at the boundary", WithWordAt(kBlock + 100, kBlock - word.size(), word), 1},
      {"straddling the second boundary", WithWordAt(2 * kBlock + 10, 2 * kBlock - 2, word), 1},
      {"at the end of a three-block file", WithWordAt(2 * kBlock + 7, 2 * kBlock + 1, word), 1},
      {"split by a byte", WithWordAt(kBlock + 100, kBlock - 3, "nee.dle"), 0},
      {"other case", WithWordAt(1000, 10, "NEEDLE"), 0},
      {"absent from a large file", std::string(2 * kBlock + 5, 'n'), 0},
      {"a file shorter than the text", "needl", 0},
      {"an empty file", "", 0},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("f" + std::to_string(index++) + ".bin", c.content);
    EXPECT_EQ(EvalOnFile("<text>needle</text>", path), c.found) << c.what;
    // Each readable file must give opposite answers for the two operators, so an empty file
    // matches NC.
    EXPECT_EQ(EvalOnFile("<text op='NC'>needle</text>", path), 1 - c.found) << c.what;
  }
}

// An unreadable file must not count as a plain "not found", since NC would turn that into a match.
// Both operators therefore give the error result, while DoProcess itself still returns 1.
TEST(TextRule, AFileThatCannotBeReadNeitherContainsNorLacksTheText) {
  qrxtest::TempDir dir;
  const std::string present = dir.WriteFile("present.txt", WithWordAt(1000, 10, "needle"));
  struct Case {
    const char* what;
    std::string path;
    KEL_FaultKind fault;  // KEL_FAULT_KIND_COUNT: none
    int err;
  } cases[] = {
      {"gone since the scan", dir.path() + "/gone.txt", KEL_FAULT_KIND_COUNT, 0},
      {"access refused", present, KEL_FAULT_OPEN, EACCES},
      {"read error", present, KEL_FAULT_READ, EIO},
  };
  for (const Case& c : cases) {
    for (uint32_t op : {KEL_RULE_OP_CS, KEL_RULE_OP_NC}) {
      SCOPED_TRACE(std::string(c.what) + (op == KEL_RULE_OP_NC ? " (NC)" : " (CS)"));
      KEL_SearchRuleText rule;
      rule.SetText("needle");
      rule.SetOperator(op);
      KEL_FileTask task;
      // Name and size are set by hand because FillTask gives up on a file that is gone before it
      // sets anything.
      task.SetFullName(c.path.c_str());
      task.SetSize(1000);
      // Armed only now, after the file was written, so that the rule's own open or read meets the
      // fault. The missing file needs none.
      if (c.fault != KEL_FAULT_KIND_COUNT) KEL_FaultArm(c.fault, 1, c.err, 0);
      // Starts as a match, so a DoProcess that left the result untouched would fail the check
      // below.
      tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
      EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 1);
      // Clears a fault that did not fire before it can reach the next case.
      KEL_FaultDisarmAll();
      EXPECT_EQ(result, KEL_SEARCH_RESULT_ERROR);
    }
  }
}

// The word stands in the third block, so only a search that reads on past the first can find it.
// The run before stop.Set() proves that it is found; the same call afterwards must end without a
// match and still return 1.
TEST(TextRule, ASignalledStopEndsTheSearchAfterTheFirstBlock) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("late.bin", WithWordAt(3 * kBlock, 2 * kBlock + 5, "late"));
  KEL_SearchRuleText rule;
  rule.SetText("late");
  ASSERT_EQ(rule.Init(nullptr, nullptr, nullptr), 1);
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, path));
  KEL_Event stop(1, 0);
  tagKEL_SEARCH_RESULT result;
  ASSERT_EQ(rule.DoProcess(&task, &stop, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_MATCH);
  stop.Set();
  ASSERT_EQ(rule.DoProcess(&task, &stop, &result), 1);
  EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
}

TEST(TextRule, StoredAndXmlFormsDescriptionsAndRefusals) {
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml(
      "<text>plain words</text><text op='NC'>a &amp; b &lt;c&gt;</text>", &factory);
  ASSERT_NE(list, nullptr);
  // The second text holds &, < and >, so the export has to escape them again or the re-import
  // would not give the same rule.
  ruletest::ExpectRoundTrips(*list, "text rules");
  std::string text;
  ASSERT_EQ(list->GetRuleList()[1]->BuildDescription(&text), 1);
  EXPECT_EQ(text, "Not Containing Text: a & b <c>");

  KEL_ConfigObj stored("R");
  ASSERT_EQ(list->GetRuleList()[0]->Serialize(&stored), 1);
  EXPECT_FALSE(stored.IsFieldExists("Op"));  // CS is the default and not written

  // Operator names are case-sensitive: 'cs' is refused although CS is valid.
  for (const char* bad : {"<text></text>", "<text op='EQ'>x</text>", "<text op='cs'>x</text>"})
    EXPECT_EQ(ruletest::ListFromXml(bad, &factory), nullptr) << bad;
  EXPECT_TRUE(capture.Has("Rule TEXT: rule value is missing."));
  EXPECT_TRUE(capture.Has("Unsupported operator type - EQ"));

  KEL_SearchRuleText empty;
  EXPECT_EQ(empty.Init(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleText::Init: invalid rule value"));
  EXPECT_EQ(empty.BuildDescription(&text), 0);
}

TEST(PatternRule, MatchesBytesAtAPosition) {
  qrxtest::TempDir dir;
  // The explicit length keeps the zero byte and "rest"; without it the string would end after
  // three bytes.
  const std::string exe = dir.WriteFile("prog.exe", std::string("MZ\x90\0rest", 8));
  const std::string zip = dir.WriteFile("a.zip", std::string(128, '\0') + "PK\x03\x04" + "tail");
  const std::string one = dir.WriteFile("one.bin", "M");
  // The zip content is 136 bytes long. Six bytes from position 130 end at 135, its last byte; from
  // 131 they would need byte 136. The token 4D5A stands for the single byte 5A, which is at
  // position 1 of the exe and not at 0.
  struct Case {
    const char* rules;
    const std::string* path;
    int match;
  } cases[] = {
      {"<pattern>4D 5A</pattern>", &exe, 1},
      {"<pattern>4d 5a 90 00</pattern>", &exe, 1},
      {"<pattern op='NE'>4D 5A</pattern>", &exe, 0},
      {"<pattern>4D 5A</pattern>", &one, 0},
      {"<pattern op='NE'>4D 5A</pattern>", &one, 1},  // too short: the bytes are not there
      {"<pattern pos='128'>50 4B 03 04</pattern>", &zip, 1},
      {"<pattern pos='127'>50 4B 03 04</pattern>", &zip, 0},
      {"<pattern pos='130'>03 04 74 61 69 6C</pattern>", &zip, 1},  // up to the last byte
      {"<pattern pos='131'>03 04 74 61 69 6C</pattern>", &zip, 0},  // one beyond the end
      {"<pattern>5A</pattern>", &exe, 0},
      {"<pattern>4D5A</pattern>", &exe, 0},  // one token: the byte 5A
      {"<pattern pos='1'>4D5A</pattern>", &exe, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(EvalOnFile(c.rules, *c.path), c.match) << c.rules;
}

TEST(PatternRule, StoredAndXmlFormsAndRefusals) {
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml(
      "<pattern>4D 5A 90</pattern><pattern op='NE' pos='128'>50 4b 3 104</pattern>", &factory);
  ASSERT_NE(list, nullptr);
  ruletest::ExpectRoundTrips(*list, "pattern rules");
  // The list keeps the order of the XML, so entry 1 is the NE pattern and the unchecked cast fits.
  auto* second = static_cast<KEL_SearchRulePattern*>(list->GetRuleList()[1].get());
  // Tokens are normalized to two upper-case digits, and only the low byte counts: 3 becomes 03,
  // and 104 becomes 04.
  EXPECT_EQ(second->GetPatternText(), "50 4B 03 04");
  std::string line = ruletest::ExportText(*list);
  EXPECT_NE(line.find("<pattern op='NE' pos='128'>50 4B 03 04</pattern>"), std::string::npos);
  // The default operator and position 0 are left out of the export.
  EXPECT_NE(line.find("<pattern>4D 5A 90</pattern>"), std::string::npos);
  std::string text;
  ASSERT_EQ(second->BuildDescription(&text), 1);
  EXPECT_EQ(text, "Not Containing HEX Pattern: 50 4B 03 04 at position 128");

  KEL_ConfigObj stored("R");
  ASSERT_EQ(second->Serialize(&stored), 1);
  uint32_t length = 0;
  ASSERT_EQ(stored.GetField("Length", &length), 1);
  // Length counts pattern bytes, not the 11 characters of the text.
  EXPECT_EQ(length, 4u);

  // An element of blanks imports nothing and fails without a message.
  capture.Clear();
  EXPECT_EQ(ruletest::ListFromXml("<pattern>   </pattern>", &factory), nullptr);
  EXPECT_FALSE(capture.Has("Error loading pattern rule"));
  // A stored pattern of blanks fails with a report.
  KEL_SearchRulePattern blanks;
  KEL_ConfigObj object("R");
  object.SetField("Pattern", "   ");
  object.SetField("Length", 3u);
  EXPECT_EQ(blanks.Deserialize(&object), 0);
  EXPECT_TRUE(capture.Has("Error loading pattern rule"));
  // An object without the pattern field is refused as well.
  KEL_ConfigObj missing("R");
  EXPECT_EQ(blanks.Deserialize(&missing), 0);
}

}  // namespace
