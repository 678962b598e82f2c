/*
 * Checks how a rule list combines the answers of its entries, how lists are built, stored and
 * loaded, and how the factory makes rules. Where only the walk through a list matters, spy rules
 * with a fixed answer and a call counter take the place of real rules. DoProcess gives match or
 * miss next to an error code, EvaluateEx adds an undecided answer, and Evaluate turns errors and
 * undecided answers into a miss. Further on, lists pass through configuration objects and XML text
 * and are compared by their exported text. A ReportCapture has to exist before the call whose
 * report is checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_SearchRuleClass.h"
#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

using ruletest::SpyRule;

using ruletest::AddSpy;

TEST(RuleList, TruthTableOfNestedLogicAndMatchRequired) {
  // Outer list: A, then a nested list of B and C.
  const uint32_t logics[] = {KEL_RULE_LOGIC_AND, KEL_RULE_LOGIC_OR};
  KEL_FileTask task;
  for (uint32_t outer : logics)
    for (uint32_t inner : logics)
      for (int bits = 0; bits < 8; ++bits) {
        // bits runs from 0 to 7 and its low three bits are the answers of A, B and C. With 5, A
        // and C match and B misses: an inner AND gives n = 0 and an inner OR n = 1, so under an
        // outer AND the list is a miss in the first case and a match in the second.
        const bool a = bits & 1, b = bits & 2, c = bits & 4;
        KEL_SearchRuleList list;
        list.SetRuleLogic(outer);
        AddSpy(&list, a);
        KEL_SearchRuleList* nested = nullptr;
        ASSERT_EQ(list.AddRuleList(&nested), 1);
        nested->SetRuleLogic(inner);
        AddSpy(nested, b);
        AddSpy(nested, c);
        const bool n = inner == KEL_RULE_LOGIC_AND ? (b && c) : (b || c);
        const bool expected = outer == KEL_RULE_LOGIC_AND ? (a && n) : (a || n);
        EXPECT_EQ(list.Evaluate(&task, nullptr), expected ? 1 : 0)
            << "outer " << outer << " inner " << inner << " a" << a << " b" << b << " c" << c;
      }

  // Empty lists, alone and nested under an AND list whose other entry
  // matches: match required turns an empty AND list into a miss.
  struct {
    uint32_t logic;
    // Match required changes only the AND rows, where an empty list goes from 1 to 0. An empty OR
    // list is a miss either way.
    int required;
    // Also the expected answer of the outer list below: that one is an AND list whose first entry
    // matches, so the nested list alone decides.
    int alone;
  } empties[] = {{KEL_RULE_LOGIC_AND, 0, 1},
                 {KEL_RULE_LOGIC_AND, 1, 0},
                 {KEL_RULE_LOGIC_OR, 0, 0},
                 {KEL_RULE_LOGIC_OR, 1, 0}};
  for (const auto& e : empties) {
    KEL_SearchRuleList alone;
    alone.SetRuleLogic(e.logic);
    alone.SetMatchRequired(e.required);
    EXPECT_EQ(alone.Evaluate(&task, nullptr), e.alone) << e.logic << "/" << e.required;

    KEL_SearchRuleList outer;
    AddSpy(&outer, true);
    KEL_SearchRuleList* nested = nullptr;
    outer.AddRuleList(&nested);
    nested->SetRuleLogic(e.logic);
    nested->SetMatchRequired(e.required);
    EXPECT_EQ(outer.Evaluate(&task, nullptr), e.alone) << e.logic << "/" << e.required;
  }
}

// The call counters of the spies show how far each walk went, which the answer of the list alone
// does not tell: an AND list with a miss gives 0 whether or not the second entry ran.
TEST(RuleList, ShortCircuitStopAndErrors) {
  KEL_FileTask task;
  {
    KEL_SearchRuleList list;  // AND: the first miss ends the walk
    SpyRule* first = AddSpy(&list, false);
    SpyRule* second = AddSpy(&list, true);
    EXPECT_EQ(list.Evaluate(&task, nullptr), 0);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
  }
  {
    KEL_SearchRuleList list;  // OR: the first hit ends the walk
    list.SetRuleLogic(KEL_RULE_LOGIC_OR);
    SpyRule* first = AddSpy(&list, true);
    SpyRule* second = AddSpy(&list, false);
    EXPECT_EQ(list.Evaluate(&task, nullptr), 1);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
  }
  {
    // A stop request is seen after the first entry that does not end the
    // walk: no match, no error, the next entry never runs.
    KEL_Event stop(1, 1);
    KEL_SearchRuleList list;
    SpyRule* first = AddSpy(&list, true);
    SpyRule* second = AddSpy(&list, true);
    // The result starts as the opposite of what is expected, so the check proves that DoProcess
    // wrote it.
    tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
    EXPECT_EQ(list.DoProcess(&task, &stop, &result), 1);
    EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 0);
    // The list keeps no memory of the stop: with the event cleared, the same list and event give a
    // match.
    stop.Reset();
    EXPECT_EQ(list.Evaluate(&task, &stop), 1);
  }
  {
    // A failing entry fails the evaluation, which counts as a miss.
    qrxtest::ReportCapture capture;
    KEL_SearchRuleList list;
    list.SetRuleLogic(KEL_RULE_LOGIC_OR);
    // The spy would match but its call returns 0. An OR list that took the answer without looking
    // at the return value would count this as a hit.
    AddSpy(&list, true, 0);
    tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
    EXPECT_EQ(list.DoProcess(&task, nullptr, &result), 0);
    EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
    EXPECT_EQ(list.Evaluate(&task, nullptr), 0);
    EXPECT_TRUE(capture.Has("Error processing rule SPY", KEL_LEVEL_ERROR));
  }
}

// One miss settles an AND list and one match an OR list, wherever the undecided entry stands;
// without such an entry the undecided one decides. So un is 0 under AND but -1 under OR, and mu is
// -1 under AND while um is 1 under OR.
TEST(RuleList, AnUndecidedEntryIsDecidedByTheOthersOrMakesTheListUndecided) {
  // 'm' match, 'n' miss, 'u' undecided (a rule that could not read the
  // file). EvaluateEx: 1 match, 0 miss, -1 undecided.
  struct Case {
    uint32_t logic;
    const char* entries;
    int expected;
  } cases[] = {
      {KEL_RULE_LOGIC_AND, "u", -1},  {KEL_RULE_LOGIC_AND, "mu", -1},
      {KEL_RULE_LOGIC_AND, "un", 0},  {KEL_RULE_LOGIC_AND, "nu", 0},
      {KEL_RULE_LOGIC_AND, "mm", 1},  {KEL_RULE_LOGIC_OR, "u", -1},
      {KEL_RULE_LOGIC_OR, "un", -1},  {KEL_RULE_LOGIC_OR, "um", 1},
      {KEL_RULE_LOGIC_OR, "nn", 0},
  };
  KEL_FileTask task;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.logic == KEL_RULE_LOGIC_AND ? "AND " : "OR ") + c.entries);
    KEL_SearchRuleList list;
    list.SetRuleLogic(c.logic);
    for (const char* e = c.entries; *e; ++e) {
      // An undecided spy is added with the answer no match, so a list that overlooks the undecided
      // state would give 0 in the rows that expect -1.
      SpyRule* spy = AddSpy(&list, *e == 'm');
      if (*e == 'u') spy->SetUndecided();
    }
    EXPECT_EQ(list.EvaluateEx(&task, nullptr), c.expected);
    EXPECT_EQ(list.Evaluate(&task, nullptr), c.expected == 1 ? 1 : 0);
    // Nested, the undecided list decides its parent the same way.
    KEL_SearchRuleList parent;
    KEL_SearchRuleList* child = nullptr;
    ASSERT_EQ(parent.AddRuleList(&child), 1);
    child->SetRuleLogic(c.logic);
    for (const char* e = c.entries; *e; ++e) {
      SpyRule* spy = AddSpy(child, *e == 'm');
      if (*e == 'u') spy->SetUndecided();
    }
    EXPECT_EQ(parent.EvaluateEx(&task, nullptr), c.expected);
  }
}

// Gives each entry as name#id in list order. A nested list has an empty name, so it shows as #2
// when its id is 2.
std::vector<std::string> Names(const KEL_SearchRuleList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.GetRuleList())
    out.push_back(std::string(e->GetRuleName()) + "#" + std::to_string(e->GetRuleId()));
  return out;
}

// Ids and positions are separate things. An id is handed out in the order of creation, starting at
// 0, and stays with the rule; the position only says where in the list it stands.
TEST(RuleList, BuildingDeletingAndFlags) {
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  KEL_SearchRuleList list;
  KEL_SearchRule* rule = nullptr;
  ASSERT_EQ(list.AddRule(&factory, "NAME", &rule), 1);
  EXPECT_EQ(rule->GetRuleId(), 0u);
  ASSERT_EQ(list.AddRule(&factory, "PATH", &rule), 1);
  ASSERT_EQ(list.AddRule(&factory, "EXTENSION", &rule), 1);
  ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_NLENGTH, &rule, 0), 1);
  EXPECT_EQ(rule->GetRuleId(), 3u);
  ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_FLENGTH, &rule, 4), 1);
  ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_DIRNAME, &rule, 2), 1);
  ASSERT_EQ(list.AddRule(&factory, KEL_RULE_TYPE_PLENGTH, &rule, KEL_RULE_POSITION_END), 1);
  // Traced: NAME, PATH and EXTENSION get ids 0 to 2, NLENGTH goes to the front with id 3, FLENGTH
  // at position 4 lands at the end with id 4, DIRNAME at position 2 gets between NAME and PATH
  // with id 5, and PLENGTH is appended with id 6.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"NLENGTH#3", "NAME#0", "DIRNAME#5", "PATH#1",
                                                   "EXTENSION#2", "FLENGTH#4", "PLENGTH#6"}));
  EXPECT_EQ(list.GetRuleCount(), 7u);

  // The argument is an id: 5 is DIRNAME, which stands at position 2. Deleting by the same id works
  // once, and the second attempt returns 0.
  EXPECT_EQ(list.GetRule(5, &rule), 1);
  EXPECT_STREQ(rule->GetRuleName(), "DIRNAME");
  EXPECT_EQ(list.DeleteRule(5), 1);
  EXPECT_EQ(list.DeleteRule(5), 0);
  EXPECT_EQ(list.DeleteRule(99), 0);
  EXPECT_EQ(list.GetRule(5, &rule), 0);
  EXPECT_EQ(list.GetRuleCount(), 6u);

  // Refused names and types add nothing.
  EXPECT_EQ(list.AddRule(&factory, "", &rule), 0);
  EXPECT_EQ(list.AddRule(&factory, static_cast<const char*>(nullptr), &rule), 0);
  // Names are matched with case, so name is refused where NAME is taken, and 19 is a type no rule
  // has. The report for a type does not say which one was asked for.
  EXPECT_EQ(list.AddRule(&factory, "name", &rule), 0);
  EXPECT_EQ(list.AddRule(&factory, 19u, &rule, KEL_RULE_POSITION_END), 0);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"KEL_SearchRuleList::AddRule: invalid rule name",
                                      "KEL_SearchRuleList::AddRule: invalid rule name",
                                      "Invalid rule name - name", "Cannot create search rule"}));
  EXPECT_EQ(list.GetRuleCount(), 6u);

  // Name rules read nothing from the file system; the flags of nested
  // lists are gathered too.
  uint32_t flags = 0;
  list.GetFileInfoFlags(&flags);
  EXPECT_EQ(flags, 0u);
  KEL_SearchRuleList* nested = nullptr;
  list.AddRuleList(&nested);
  nested->AddRule(&factory, "SIZE", &rule);
  nested->AddRule(&factory, "MDATE", &rule);
  list.AddRule(&factory, "ATIME", &rule);
  // Two levels add to the result: SIZE and MDATE sit in the nested list, ATIME in the outer one.
  // The name and length rules add no bits.
  list.GetFileInfoFlags(&flags);
  EXPECT_EQ(flags, KEL_RULE_INFO_SIZE | KEL_RULE_INFO_MODIFIED | KEL_RULE_INFO_ACCESSED);
  list.DeleteRule(7);
  list.DeleteRule(8);

  std::string text;
  EXPECT_EQ(list.BuildDescription(&text), 1);
  EXPECT_EQ(text, "Nested File Matching Rules");
  EXPECT_STREQ(list.GetRuleLogicDescr(), "and");
  list.SetRuleLogic(KEL_RULE_LOGIC_OR);
  EXPECT_STREQ(list.GetRuleLogicDescr(), "or");

  // ClearAll keeps logic and match required and restarts the ids.
  list.SetMatchRequired(1);
  EXPECT_EQ(list.ClearAll(), 1);
  EXPECT_EQ(list.GetRuleCount(), 0u);
  EXPECT_EQ(list.GetRuleLogic(), KEL_RULE_LOGIC_OR);
  EXPECT_EQ(list.GetMatchRequired(), 1);
  ASSERT_EQ(list.AddRule(&factory, "NAME", &rule), 1);
  EXPECT_EQ(rule->GetRuleId(), 0u);
}

TEST(RuleList, OperatorTable) {
  // The index in this array is the operator number, and 6, 7, 9, 11 and 13 are NI, NE, NB, NC and
  // NS, the negated ones. Stored rules hold the number, so the order must not change.
  const char* keywords[] = {"EQ", "LT", "GT", "LE", "GE", "IN", "NI", "NE", "BW",
                            "NB", "CS", "NC", "EW", "NS", "TODAY", "WEEK", "MONTH", "YEAR"};
  for (uint32_t op = 0; op < 18; ++op) {
    EXPECT_STREQ(KEL_SearchRule::GetOpDescriptorEx(op), keywords[op]);
    EXPECT_NE(*KEL_SearchRule::GetOpDescriptor(op), '\0');
    const bool negated = op == 6 || op == 7 || op == 9 || op == 11 || op == 13;
    EXPECT_EQ(KEL_SearchRule::IsNotOperator(op), negated ? 1 : 0) << op;
  }
  EXPECT_STREQ(KEL_SearchRule::GetOpDescriptor(9), "Not Begin With");
  EXPECT_STREQ(KEL_SearchRule::GetOpDescriptor(17), "During This Year");
  // 18 is the first number behind the table. Numbers out of range give an empty string and not a
  // null pointer.
  for (uint32_t op : {18u, 99u, UINT32_MAX}) {
    EXPECT_STREQ(KEL_SearchRule::GetOpDescriptor(op), "");
    EXPECT_STREQ(KEL_SearchRule::GetOpDescriptorEx(op), "");
    EXPECT_EQ(KEL_SearchRule::IsNotOperator(op), 0);
  }
}

// Appends one NAME rule per value.
void Fill(KEL_SearchRuleList* list, KEL_SearchRuleFactory* factory,
          const std::vector<const char*>& values) {
  for (const char* v : values) {
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(list->AddRule(factory, "NAME", &rule), 1);
    static_cast<KEL_SearchRuleName*>(rule)->SetValue(v);
  }
}

TEST(RuleList, ConfigurationForm) {
  KEL_SearchRuleFactory factory;
  KEL_SearchRuleList source;
  source.SetRuleLogic(KEL_RULE_LOGIC_OR);
  Fill(&source, &factory, {"a", "b"});
  KEL_SearchRuleList* nested = nullptr;
  source.AddRuleList(&nested);
  Fill(nested, &factory, {"c"});
  source.DeleteRule(0);  // stored names are now 1 and 2

  KEL_ConfigObj stored("R");
  ASSERT_EQ(source.Serialize(&stored), 1);
  uint32_t logic = 9;
  EXPECT_EQ(stored.GetField("Logic", &logic), 1);
  EXPECT_EQ(logic, 0u);
  ASSERT_NE(stored.GetChildObj("Rules"), nullptr);
  // The children are named by rule id and not by position: the names start at 1 after rule 0 was
  // deleted.
  EXPECT_NE(stored.GetChildObj("Rules")->GetChildObj("1"), nullptr);
  EXPECT_NE(stored.GetChildObj("Rules")->GetChildObj("2"), nullptr);

  KEL_SearchRuleList copy;
  ASSERT_EQ(copy.Deserialize(&stored, &factory), 1);
  EXPECT_EQ(copy.GetRuleLogic(), KEL_RULE_LOGIC_OR);
  // Loading hands out new ids from 0, so the stored 1 and 2 become 0 and 1. An id therefore must
  // not be kept across a store and load.
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"NAME#0", "#1"}));
  EXPECT_EQ(ruletest::ExportText(copy), ruletest::ExportText(source));

  // SetContent gives an independent copy.
  KEL_SearchRuleList independent;
  ASSERT_EQ(independent.SetContent(nullptr, &source), 1);
  // Emptying the source first shows that the copy shares no rules with it. The list loaded above
  // then serves for the comparison, as the source has nothing left to compare.
  source.ClearAll();
  EXPECT_EQ(ruletest::ExportText(independent), ruletest::ExportText(copy));

  // An OR list of one entry (or none) stores no logic and comes back AND;
  // match required is not stored at all.
  for (size_t n : {0u, 1u}) {
    KEL_SearchRuleList one;
    one.SetRuleLogic(KEL_RULE_LOGIC_OR);
    one.SetMatchRequired(1);
    if (n) Fill(&one, &factory, {"x"});
    KEL_ConfigObj form("R");
    ASSERT_EQ(one.Serialize(&form), 1);
    // With a single entry AND and OR give the same answer, so leaving out the field loses nothing
    // in that case.
    EXPECT_EQ(form.IsFieldExists("Logic"), 0);
    KEL_SearchRuleList back;
    ASSERT_EQ(back.Deserialize(&form, &factory), 1);
    EXPECT_EQ(back.GetRuleLogic(), KEL_RULE_LOGIC_AND);
    EXPECT_EQ(back.GetMatchRequired(), 0);
    EXPECT_EQ(back.GetRuleCount(), n);
  }

  // Failures: no "Rules", a rule without name, an unknown name, a load
  // that fails keeps what was read so far.
  qrxtest::ReportCapture capture;
  KEL_SearchRuleList target;
  KEL_ConfigObj empty("R");
  EXPECT_EQ(target.Deserialize(&empty, &factory), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleList::DeserializeRuleList: Cannot access rule list object"));

  KEL_ConfigObj bad("R");
  KEL_ConfigObj* rules = bad.AddChildObj("Rules");
  KEL_ConfigObj* good = rules->AddChildObj("7");
  good->SetField("Name", "EXTENSION");
  good->SetField("RuleType", uint32_t{6});
  good->SetField("ExtData", "txt");
  KEL_ConfigObj* unknown = rules->AddChildObj("8");
  unknown->SetField("Name", "BOGUS");
  unknown->SetField("RuleType", uint32_t{99});
  // The entries are read in turn: 7 is good and is added, 8 cannot be created and ends the load
  // with 0. A caller has to expect a partly filled list after a failure.
  EXPECT_EQ(target.Deserialize(&bad, &factory), 0);
  EXPECT_TRUE(capture.Has("Cannot create rule - BOGUS"));
  EXPECT_EQ(Names(target), (std::vector<std::string>{"EXTENSION#0"}));

  unknown->DeleteField("Name");
  EXPECT_EQ(target.Deserialize(&bad, &factory), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleList::DeserializeRuleList: Cannot access rule name"));
}

TEST(RuleList, XmlForm) {
  KEL_SearchRuleFactory factory;
  KEL_SearchRuleList source;
  source.SetRuleLogic(KEL_RULE_LOGIC_OR);
  Fill(&source, &factory, {"a", "b"});
  KEL_SearchRuleList* nested = nullptr;
  source.AddRuleList(&nested);
  nested->SetRuleLogic(KEL_RULE_LOGIC_OR);  // one entry: no logic attribute
  Fill(nested, &factory, {"c"});

  KEL_XmlExporter exporter;
  ASSERT_EQ(source.ExportXml(1, &exporter), 1);
  std::vector<std::string> lines;
  for (uint32_t i = 3; i < exporter.GetLineCount(); ++i) lines.push_back(exporter.GetLine(i));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\t<rules logic='or'>\r\n", "\t\t<name>A</name>\r\n",
                       "\t\t<name>B</name>\r\n", "\t\t<rules>\r\n", "\t\t\t<name>C</name>\r\n",
                       "\t\t</rules>\r\n", "\t</rules>\r\n"}));

  KEL_SearchRuleList back;
  ASSERT_EQ(ruletest::ImportText(ruletest::ExportText(source), &back, &factory), 1);
  EXPECT_EQ(back.GetRuleLogic(), KEL_RULE_LOGIC_OR);
  EXPECT_EQ(Names(back), (std::vector<std::string>{"NAME#0", "NAME#1", "#2"}));
  EXPECT_EQ(ruletest::ExportText(back), ruletest::ExportText(source));
  // Importing again appends.
  ASSERT_EQ(ruletest::ImportText(ruletest::ExportText(source), &back, &factory), 1);
  EXPECT_EQ(back.GetRuleCount(), 6u);

  // The logic word is read in upper, lower or mixed case, and a logic given for a single entry is
  // kept, although an export would leave it out. A bad element fails the whole import even when it
  // stands in a nested list.
  struct {
    const char* doc;
    int ok;
    uint32_t logic;
    const char* report;
  } cases[] = {
      {"<rules logic='or'><name>x</name><name>y</name></rules>", 1, KEL_RULE_LOGIC_OR, nullptr},
      {"<rules logic='Or'><name>x</name></rules>", 1, KEL_RULE_LOGIC_OR, nullptr},
      {"<rules logic='OR'><name>x</name></rules>", 1, KEL_RULE_LOGIC_OR, nullptr},
      {"<rules logic='and'><name>x</name></rules>", 1, KEL_RULE_LOGIC_AND, nullptr},
      {"<rules logic='xor'><name>x</name></rules>", 0, 0, "Unsupported rules logic - XOR"},
      {"<rules><name>x</name><bogus>1</bogus></rules>", 0, 0, "Invalid rule name - BOGUS"},
      {"<rules><rules><name>x</name><unknown/></rules></rules>", 0, 0,
       "Invalid rule name - UNKNOWN"},
      {"<rules><name op='XX'>x</name></rules>", 0, 0, "Unsupported operator type - XX"},
  };
  for (const auto& c : cases) {
    qrxtest::ReportCapture capture;
    KEL_SearchRuleList list;
    EXPECT_EQ(ruletest::ImportText(c.doc, &list, &factory), c.ok) << c.doc;
    if (c.ok) {
      EXPECT_EQ(list.GetRuleLogic(), c.logic) << c.doc;
    }
    if (c.report) {
      EXPECT_TRUE(capture.Has(c.report)) << c.doc;
    }
  }
}

// Every rule kind that compares with a value, created without one (as the
// factory makes it, or loaded from a stored form that lacks the value): with
// each operator it accepts, the evaluation is an error and a miss, on its own
// and in AND and OR lists. A category rule that was never initialised is
// the same.
TEST(RuleValues, RulesWithoutAValueAreEvaluationErrorsWithEveryOperator) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("notes.txt", "some notes to read");
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, path));
  const std::vector<uint32_t> textOps = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_BW,
                                         KEL_RULE_OP_NB, KEL_RULE_OP_CS, KEL_RULE_OP_NC,
                                         KEL_RULE_OP_EW, KEL_RULE_OP_NS};
  const std::vector<uint32_t> eqNe = {KEL_RULE_OP_EQ, KEL_RULE_OP_NE};
  struct Case {
    const char* rule;
    std::vector<uint32_t> ops;
    const char* report;
  } cases[] = {
      {"NAME", textOps, "KEL_SearchRuleName::DoProcess: invalid rule value"},
      {"PATH", textOps, "KEL_SearchRuleName::DoProcess: invalid rule value"},
      {"FULLNAME", textOps, "KEL_SearchRuleName::DoProcess: invalid rule value"},
      {"DIRNAME", textOps, "KEL_SearchRuleName::DoProcess: invalid rule value"},
      {"NAMEONLY", textOps, "KEL_SearchRuleName::DoProcess: invalid rule value"},
      {"USER", textOps, "KEL_SearchRuleUser::DoProcess: invalid rule value"},
      {"TEXT", {KEL_RULE_OP_CS, KEL_RULE_OP_NC}, "KEL_SearchRuleText::DoProcess: invalid rule value"},
      {"EXIF", textOps, "KEL_SearchRuleExif::DoProcess: invalid rule value"},
      {"PATTERN", eqNe, "KEL_SearchRulePattern::DoProcess: invalid rule value"},
      {"ATTR", eqNe, "KEL_SearchRuleAttr::DoProcess: invalid rule value"},
      {"CATEGORY", eqNe, "KEL_SearchRuleClass::DoProcess: rule is not initialised"},
  };
  KEL_SearchRuleFactory factory;
  for (const Case& c : cases) {
    for (uint32_t op : c.ops) {
      SCOPED_TRACE(::testing::Message() << c.rule << " op " << op);
      for (uint32_t logic : {KEL_RULE_LOGIC_AND, KEL_RULE_LOGIC_OR}) {
        qrxtest::ReportCapture capture;
        KEL_SearchRuleList list;
        list.SetRuleLogic(logic);
        KEL_SearchRule* rule = nullptr;
        ASSERT_EQ(list.AddRule(&factory, c.rule, &rule), 1);
        // The operator goes in through the stored form (ATTR keeps its own
        // key); a stored form without the value leaves none. A stored
        // pattern must hold bytes, so that one is only made by the factory.
        KEL_ConfigObj stored("R");
        stored.SetField("Op", op);
        stored.SetField("Operator", op);
        if (std::string(c.rule) == "PATTERN") {
          static_cast<KEL_SearchRulePattern*>(rule)->SetOperator(op);
        } else {
          ASSERT_EQ(rule->Deserialize(&stored), 1);
        }
        tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
        EXPECT_EQ(rule->DoProcess(&task, nullptr, &result), 0);
        EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
        EXPECT_TRUE(capture.Has(c.report));
        // The rule was asked directly first and is now asked through the list. The list adds a
        // report of its own that names the rule, and that report would be missing if the list
        // swallowed the error.
        EXPECT_EQ(list.Evaluate(&task, nullptr), 0);
        EXPECT_TRUE(capture.Has((std::string("Error processing rule ") + c.rule).c_str()));
      }
    }
  }
}

// A content search cut short by a stop knows neither that the file holds
// the text nor that it does not: the file is a miss with CS and NC, and so
// is the list, whatever its logic and its other entries. "keep" stands in
// the first block of one file (found before the stop is seen) and in the
// third block of the other (never reached).
TEST(RuleList, AStoppedEvaluationIsNeverAMatch) {
  qrxtest::TempDir dir;
  // The text is at offset 0 here and three full blocks follow, so much of the file is still unread
  // when the stop is seen. In the other file it starts 10 bytes into the third block, at offset 2
  // * KEL_RULE_TEXT_BLOCK + 10.
  const std::string early = dir.WriteFile(
      "early.bin", "keep" + std::string(3 * KEL_RULE_TEXT_BLOCK, '.'));
  const std::string late = dir.WriteFile(
      "late.bin", std::string(2 * KEL_RULE_TEXT_BLOCK + 10, '.') + "keep");
  KEL_SearchRuleFactory factory;
  for (const std::string* path : {&early, &late}) {
    KEL_FileTask task;
    ASSERT_TRUE(ruletest::FillTask(&task, *path));
    for (const char* text : {"<text>keep</text>", "<text op='NC'>keep</text>"}) {
      for (uint32_t logic : {KEL_RULE_LOGIC_AND, KEL_RULE_LOGIC_OR}) {
        for (bool other : {false, true}) {
          for (bool nested : {false, true}) {
            SCOPED_TRACE(::testing::Message() << *path << " " << text << " logic " << logic
                                              << " other " << other << " nested " << nested);
            KEL_SearchRuleList list;
            // inner is the list that gets the text rule: the list itself, or a nested one that
            // then decides in its place. The code below is the same for both.
            KEL_SearchRuleList* inner = &list;
            if (nested) {
              ASSERT_EQ(list.AddRuleList(&inner), 1);
            }
            ASSERT_EQ(ruletest::ImportText(std::string("<rules>") + text + "</rules>", inner,
                                           &factory),
                      1);
            list.SetRuleLogic(logic);  // after the import, which sets AND
            AddSpy(&list, other);  // after the text rule: never reached once stopped
            // Unstopped, the rules answer as they should (both files hold
            // "keep").
            const bool holds = std::string(text).find("NC") == std::string::npos;
            // holds is the answer of the text rule: true for the plain rule, false for NC, since
            // both files have the text. With NC, an OR list and a matching spy the list is
            // expected to match, 0 || 1, and yet the stopped run below must miss.
            const bool expected = logic == KEL_RULE_LOGIC_AND ? holds && other : holds || other;
            EXPECT_EQ(list.Evaluate(&task, nullptr), expected ? 1 : 0);
            KEL_Event stop(1, 1);
            tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
            // Returning 1 marks a stop as no error: a caller that must tell a stopped run from a
            // real miss has to look at the event itself.
            EXPECT_EQ(list.DoProcess(&task, &stop, &result), 1);
            EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
            EXPECT_EQ(list.Evaluate(&task, &stop), 0);
          }
        }
      }
    }
  }
}

// Lists nested up to the limit load from both forms and store again; one
// level more is refused by both, with a report.
TEST(RuleList, NestingBeyondTheLimitIsRefusedByBothForms) {
  KEL_SearchRuleFactory factory;
  auto nestedXml = [](uint32_t depth) {
    std::string xml;
    for (uint32_t i = 0; i < depth; ++i) xml += "<rules>";
    xml += "<name>x</name>";
    for (uint32_t i = 0; i < depth; ++i) xml += "</rules>";
    return xml;
  };
  KEL_SearchRuleList deepest;
  ASSERT_EQ(ruletest::ImportText(nestedXml(KEL_RULE_LIST_DEPTH_MAX), &deepest, &factory), 1);
  EXPECT_EQ(deepest.GetDepth(), KEL_RULE_LIST_DEPTH_MAX);
  ruletest::ExpectRoundTrips(deepest, "deepest list");
  // The stored form of the deepest list also survives a file.
  qrxtest::TempDir dir;
  KEL_ConfigObj object("R");
  ASSERT_EQ(deepest.Serialize(&object), 1);
  const std::string file = dir.path() + "/rules.qzn";
  ASSERT_EQ(object.Save(file.c_str()), 1);

  qrxtest::ReportCapture capture;
  KEL_SearchRuleList tooDeep;
  EXPECT_EQ(ruletest::ImportText(nestedXml(KEL_RULE_LIST_DEPTH_MAX + 1), &tooDeep, &factory), 0);
  EXPECT_TRUE(capture.Has("Rule lists nested deeper than 16 levels"));
  // The same list built by hand cannot come back from its stored form.
  KEL_SearchRuleList built;
  KEL_SearchRuleList* level = &built;
  // Each call adds a list to the current one and then moves level down to it. built is level 1 and
  // KEL_RULE_LIST_DEPTH_MAX more are added, 17 levels with a limit of 16. AddRuleList does not
  // refuse the depth; the load does.
  for (uint32_t i = 1; i <= KEL_RULE_LIST_DEPTH_MAX; ++i) ASSERT_EQ(level->AddRuleList(&level), 1);
  EXPECT_EQ(built.GetDepth(), KEL_RULE_LIST_DEPTH_MAX + 1);
  // Without this the report of the XML attempt, which has the same text, would satisfy the check
  // below.
  capture.Clear();
  KEL_SearchRuleList back;
  EXPECT_EQ(ruletest::ReloadFromConfig(built, &back, &factory), 0);
  EXPECT_TRUE(capture.Has("Rule lists nested deeper than 16 levels"));
}

// The rows stand in the order of registration, which the test compares with the factory's list, so
// a new rule kind has to be added here at the matching place.
TEST(RuleFactory, CreatesByNameAndTypeAndRefusesUnknowns) {
  struct {
    const char* name;
    uint32_t type;
    bool (*isClass)(const KEL_SearchRule*);
  } kinds[] = {
#define KIND(n, t, C) {n, t, [](const KEL_SearchRule* r) { return dynamic_cast<const C*>(r) != nullptr; }}
      KIND("EXTENSION", 6, KEL_SearchRuleExt),   KIND("NAME", 1, KEL_SearchRuleName),
      KIND("PATH", 2, KEL_SearchRuleName),       KIND("FULLNAME", 3, KEL_SearchRuleName),
      KIND("DIRNAME", 4, KEL_SearchRuleName),    KIND("NAMEONLY", 5, KEL_SearchRuleName),
      KIND("SIZE", 7, KEL_SearchRuleSize),       KIND("PATTERN", 12, KEL_SearchRulePattern),
      KIND("CATEGORY", 14, KEL_SearchRuleClass), KIND("TEXT", 13, KEL_SearchRuleText),      KIND("EXIF", 18, KEL_SearchRuleExif),
      KIND("ATIME", 8, KEL_SearchRuleTime),
      KIND("CTIME", 9, KEL_SearchRuleTime),      KIND("MTIME", 10, KEL_SearchRuleTime),
      KIND("ADATE", 15, KEL_SearchRuleDate),     KIND("CDATE", 16, KEL_SearchRuleDate),
      KIND("MDATE", 17, KEL_SearchRuleDate),     KIND("USER", 21, KEL_SearchRuleUser),
      KIND("ATTR", 11, KEL_SearchRuleAttr),      KIND("NLENGTH", 22, KEL_SearchRuleLength), KIND("PLENGTH", 23, KEL_SearchRuleLength),
      KIND("FLENGTH", 24, KEL_SearchRuleLength),
#undef KIND
  };
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  EXPECT_EQ(factory.IsValid(), 1);
  std::vector<std::string> order;
  for (const auto& entry : factory.GetRuleList()) order.push_back(entry.name);
  std::vector<std::string> expectedOrder;
  for (const auto& k : kinds) expectedOrder.push_back(k.name);
  EXPECT_EQ(order, expectedOrder);

  for (const auto& k : kinds) {
    for (int byType = 0; byType < 2; ++byType) {
      // Both ways in have to lead to the same kind, name and type. The type matters because NAME,
      // PATH, FULLNAME, DIRNAME and NAMEONLY share one class, so the class alone does not tell
      // them apart.
      auto rule = byType ? factory.CreateRule(k.type) : factory.CreateRule(k.name);
      ASSERT_NE(rule, nullptr) << k.name;
      EXPECT_STREQ(rule->GetRuleName(), k.name);
      EXPECT_EQ(rule->GetRuleType(), k.type);
      EXPECT_TRUE(k.isClass(rule.get())) << k.name;
      EXPECT_EQ(rule->IsValid(), 1);
    }
  }
  // Names must fit exactly, with case. RULES is no kind of its own here: nested lists are made by
  // the list and not by the factory.
  for (const char* unknown : {"name", "Name", "", "RULES", "BOGUS", "text", "Pattern"})
    EXPECT_EQ(factory.CreateRule(unknown), nullptr) << unknown;
  EXPECT_EQ(factory.CreateRule(static_cast<const char*>(nullptr)), nullptr);
  // 19 and 20 are a gap between EXIF (18) and USER (21); 0 lies before the first type and 25
  // behind the last.
  for (uint32_t type : {0u, 19u, 20u, 25u})
    EXPECT_EQ(factory.CreateRule(type), nullptr) << type;
  EXPECT_EQ(capture.count(), 0u);  // unknown names are the caller's to report

  std::string text;
  // A fresh FLENGTH rule already has an operator and a value, equal to 255, so unlike a fresh NAME
  // rule it does not wait for a value.
  auto flength = factory.CreateRule("FLENGTH");
  ASSERT_EQ(flength->BuildDescription(&text), 1);
  EXPECT_EQ(text, "Full Name Length Equals 255 Characters");

  // ClearAll drops the registrations themselves; after it the factory makes nothing, so this has
  // to stay at the end of the test.
  EXPECT_EQ(factory.ClearAll(), 1);
  EXPECT_TRUE(factory.GetRuleList().empty());
  EXPECT_EQ(factory.CreateRule("NAME"), nullptr);
}

// Makes the registration call and one creator function public, so a test can register kinds of its
// own. CreateRuleExt serves as the creator here for whatever name is registered.
class OpenFactory : public KEL_SearchRuleFactory {
 public:
  using KEL_SearchRuleFactory::CreateRuleExt;
  using KEL_SearchRuleFactory::RegisterRule;
};

TEST(RuleFactory, RegistrationRefusesDuplicatesAndEmptyNames) {
  qrxtest::ReportCapture capture;
  OpenFactory factory;
  const size_t before = factory.GetRuleList().size();
  // 99 is a type the factory does not know, so the refusal comes from the name alone, and the
  // CreateRule(99u) further down shows that nothing was left behind.
  EXPECT_EQ(factory.RegisterRule("NAME", 99, &OpenFactory::CreateRuleExt), 0);
  EXPECT_EQ(factory.RegisterRule("", 99, &OpenFactory::CreateRuleExt), 0);
  EXPECT_EQ(factory.RegisterRule(nullptr, 99, &OpenFactory::CreateRuleExt), 0);
  EXPECT_EQ(capture.texts(),
            (std::vector<std::string>{"Duplicate rule name - NAME",
                                      "KEL_SearchRuleFactory::RegisterRule: Invalid rule name",
                                      "KEL_SearchRuleFactory::RegisterRule: Invalid rule name"}));
  EXPECT_EQ(factory.GetRuleList().size(), before);
  EXPECT_EQ(factory.CreateRule(99u), nullptr);
  // "name" differs from "NAME": a new kind.
  EXPECT_EQ(factory.RegisterRule("name", 99, &OpenFactory::CreateRuleExt), 1);
  // The rule takes its name from the registration and not from the creator: CreateRuleExt, used
  // for a kind called name, gives a rule with that name.
  auto rule = factory.CreateRule(99u);
  ASSERT_NE(rule, nullptr);
  EXPECT_STREQ(rule->GetRuleName(), "name");
}

}  // namespace
