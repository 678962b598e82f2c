// The editor widgets of the rule condition dialog: every kind filled from a
// rule and written back unchanged, the operator lists, codes an editor
// cannot show, and the cases of each editor (text patterns, HEX, EXIF,
// sizes beyond 32 bits, dates, ages, lengths, attributes).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "gui/editors/KEL_QuorixRuleEditors.h"
#include "gui/editors/KEL_QuorixSearchRuleDlg.h"
#include "tests/gui/editors/EditorTestUtil.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using edtest::Entries;
using edtest::EntriesOf;
using edtest::Form;
using qrxtest::PromptScript;

// Drives the rule editor widgets in both directions, from rule to widget with UpdateWidget and
// from widget to rule with UpdateSearchRule, and compares what comes out. A table gives a filled
// sample rule for a type, the operator entries expected and one operator code the editor lacks;
// the first test walks that table through the dialog, and the later tests cover the input rules of
// single editors. The fixture shares one user configuration between the rule factory, the editor
// factory and the editors. Where a call opens a modal dialog, the handler that answers it is set
// up first, because the call returns after the dialog has closed.
const Entries kNameOps = {{"Equals", 0},      {"Not Equal", 7}, {"Contains", 10},
                          {"Not Contain", 11}, {"Begins With", 8}, {"Not Begin", 9},
                          {"Ends With", 12},   {"Not End Width", 13}};
// Builds the extension list from the name list: same codes, same order, another last label. The
// order counts as much as the text, because the tests pick operators by index.
Entries ExtOps() {
  Entries ops = kNameOps;
  ops.back().first = "Not End With";
  return ops;
}
// Pairs of label and stored operator code, in combo order. Position and code differ: index 4 is
// "More Than" with code 2, and index 8 is "In Range" with code 5. The tests select by index and
// then check the code in the rule.
const Entries kAgeOps = {{"Today", 14},        {"During This Week", 15}, {"During This Month", 16},
                         {"During This Year", 17}, {"More Than", 2},      {"Less Than", 1},
                         {"More or Equal", 4},  {"Less or Equal", 3},     {"In Range", 5},
                         {"Out Of Range", 6},   {"Equals", 0},            {"Not Equal", 7}};
// Same codes in the same order as the size list, with labels for dates. A later date counts as the
// greater one, so "More Recent Than" shares code 2 with "More Than".
const Entries kDateOps = {{"More Recent Than", 2}, {"Older Than", 1}, {"Recent or Equal", 4},
                          {"Older or Equal", 3},   {"In Range", 5},   {"Out Of Range", 6},
                          {"Equals", 0},           {"Not Equal", 7}};
// Used for sizes and for lengths. Labels are compared exactly, so "Less Or Equal" here and "Less
// or Equal" in the age list are different entries.
const Entries kSizeOps = {{"More Than", 2},     {"Less Than", 1}, {"More or Equal", 4},
                          {"Less Or Equal", 3}, {"In Range", 5},  {"Out Of Range", 6},
                          {"Equals", 0},        {"Not Equal", 7}};

// One row per rule type. The set function casts the base pointer with static_cast, so it must name
// the class that the factory creates for the row's type; a wrong pairing would not be caught at
// run time.
struct Kind {
  uint32_t type;
  int row;  // in the dialog's list, from 0
  std::function<void(KEL_SearchRule*)> set;
  Entries ops;
  // Has to be missing from ops. That is why 0 serves for the text rule, which lists 10 and 11,
  // while the name rules need another code because 0 is their "Equals".
  uint32_t unshown;    // an operator code the editor has no entry for
  // 1 means the editor takes the rule but selects no operator; 0 means it refuses the rule, keeps
  // its current operator and reports the code as unsupported.
  int unshownResult;   // UpdateWidget's result for it
};

// Lists the rows in the order of the dialog's list, 0 to 21, which is not the order of the type
// numbers. A kind inserted in the middle shifts the row numbers of those after it.
std::vector<Kind> Kinds() {
  auto name = [](uint32_t op, const char* value) {
    // Captures by copy, because the returned function runs after this helper has ended. The value
    // is kept as a pointer, so callers must pass text that lives on, as string literals do.
    return [=](KEL_SearchRule* r) {
      auto* n = static_cast<KEL_SearchRuleName*>(r);
      n->SetOperator(op);
      // The samples passed in are upper case because the name editors write upper case: "readme"
      // would come back as "README" and the round trip would no longer be unchanged.
      n->SetValue(value);
    };
  };
  auto age = [](KEL_SearchRule* r) {
    auto* t = static_cast<KEL_SearchRuleTime*>(r);
    // A range operator makes the editor create its second value control, so both numbers take part
    // in the round trip. With "More Than" there would be no control for the 9.
    t->SetOperator(KEL_RULE_OP_IN);
    t->SetTime1(3);
    t->SetTime2(9);
    t->SetUnits(2);
  };
  auto date = [](KEL_SearchRule* r) {
    auto* d = static_cast<KEL_SearchRuleDate*>(r);
    d->SetOperator(KEL_RULE_OP_IN);
    d->SetTime1("2011:03:05");
    d->SetTime2("2012:01:31");
    // A fatal assertion needs a function returning void and leaves just that function, so after a
    // failure here the calling test still goes on with this rule.
    ASSERT_EQ(d->Init(nullptr, nullptr, nullptr), 1);
  };
  auto length = [](KEL_SearchRule* r) {
    auto* l = static_cast<KEL_SearchRuleLength*>(r);
    l->SetOperator(KEL_RULE_OP_NI);
    l->SetLength1(10);
    l->SetLength2(2000);
  };
  const Entries ageOps = kAgeOps;
  return {
      {14, 0,
       [](KEL_SearchRule* r) {
         auto* c = static_cast<KEL_SearchRuleClass*>(r);
         c->SetOperator(KEL_RULE_OP_NE);
         c->SetModuleName("Default File Classification Plugin");
         // The literal is split because a hex escape takes in as many hex digits as follow.
         // Written in one piece, "\x04Documents" would start with \x04D, the letter M, followed by
         // "ocuments".
         c->SetGroupName("\x04" "Documents\x04" "Office");
         c->SetClassName("Spreadsheets");
         c->SetDisplayName("Spreadsheets");
       },
       {{"Categorized As", 0}, {"Not Categorized As", 7}}, 10, 1},
      {13, 1,
       [](KEL_SearchRule* r) {
         auto* t = static_cast<KEL_SearchRuleText*>(r);
         t->SetOperator(KEL_RULE_OP_NC);
         t->SetText("Mixed Case Text");
       },
       {{"Containing Text Pattern", 10}, {"Not Containing Text Pattern", 11}}, 0, 1},
      {7, 2,
       [](KEL_SearchRule* r) {
         auto* s = static_cast<KEL_SearchRuleSize*>(r);
         s->SetOperator(KEL_RULE_OP_IN);
         // Both sizes exceed 4294967295, so an editor that narrowed them to 32 bits would fail:
         // 5000000000 would turn into 705032704.
         s->SetSize1(5000000000ull);
         s->SetSize2(6000000000ull);
         s->SetUnits(1);
       },
       kSizeOps, 8, 0},
      {11, 3,
       [](KEL_SearchRule* r) {
         auto* a = static_cast<KEL_SearchRuleAttr*>(r);
         a->SetOperator(KEL_RULE_OP_NE);
         a->SetMask(0x6);
       },
       {{"Having Attributes", 0}, {"Not Having Attributes", 7}}, 1, 1},
      {12, 4,
       [](KEL_SearchRule* r) {
         auto* p = static_cast<KEL_SearchRulePattern*>(r);
         const unsigned char bytes[] = {0x4D, 0x5A, 0x00};
         p->SetOperator(KEL_RULE_OP_NE);
         // The length is passed separately because the pattern ends in a zero byte, which a string
         // length would leave out.
         p->SetPattern(bytes, 3);
         p->SetPos(16);
       },
       {{"Containing HEX Pattern", 0}, {"Not Containing HEX Pattern", 7}}, 10, 1},
      {18, 5,
       [](KEL_SearchRule* r) {
         auto* e = static_cast<KEL_SearchRuleExif*>(r);
         e->SetOperator(KEL_RULE_OP_CS);
         e->SetTag(0x9003);
         e->SetValue("2011:03");
       },
       kNameOps, 1, 1},
      {1, 6, name(KEL_RULE_OP_BW, "README"), kNameOps, 1, 1},
      {2, 7, name(KEL_RULE_OP_CS, "/HOME/"), kNameOps, 1, 1},
      {6, 8,
       [](KEL_SearchRule* r) {
         auto* x = static_cast<KEL_SearchRuleExt*>(r);
         x->SetOperator(KEL_RULE_OP_NE);
         x->SetExtData("jpg png gif");
       },
       ExtOps(), 1, 1},
      {3, 9, name(KEL_RULE_OP_EW, ".TXT"), kNameOps, 1, 1},
      {4, 10, name(KEL_RULE_OP_EQ, "SRC"), kNameOps, 1, 1},
      {5, 11, name(KEL_RULE_OP_NB, "TMP"), kNameOps, 1, 1},
      {21, 12,
       [](KEL_SearchRule* r) {
         auto* u = static_cast<KEL_SearchRuleUser*>(r);
         u->SetOperator(KEL_RULE_OP_NS);
         u->SetValue("ROOT");
       },
       kNameOps, 1, 1},
      {10, 13, age, ageOps, 8, 0},
      {8, 14, age, ageOps, 18, 0},
      {9, 15, age, ageOps, 12, 0},
      {17, 16, date, kDateOps, 8, 0},
      {15, 17, date, kDateOps, 14, 0},
      {16, 18, date, kDateOps, 8, 0},
      {22, 19, length, kSizeOps, 8, 0},
      {23, 20, length, kSizeOps, 10, 0},
      {24, 21, length, kSizeOps, 13, 0},
  };
}

// Tries one class after another, since the operator is set here through the concrete rule classes
// and not through the base pointer. A cast that does not fit gives null and is skipped. A rule of
// a class not listed keeps its old operator without any notice, so a new rule class needs a line
// here.
void SetOperator(KEL_SearchRule* rule, uint32_t op) {
  if (auto* r = dynamic_cast<KEL_SearchRuleName*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleExt*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleUser*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleText*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRulePattern*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleTime*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleDate*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleSize*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleLength*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleAttr*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleClass*>(rule)) r->SetOperator(op);
  if (auto* r = dynamic_cast<KEL_SearchRuleExif*>(rule)) r->SetOperator(op);
}

// Gives null both when the editor has no combo box and when no box has data on its first entry. An
// empty box is passed over before its first entry is read.
QComboBox* OperatorBox(KEL_QuorixRuleWidget* editor) {
  return editor->findChildren<QComboBox*>().empty() ? nullptr : [&]() -> QComboBox* {
    // The operator combo is the one whose entries carry codes.
    for (QComboBox* box : editor->findChildren<QComboBox*>())
      if (box->count() && box->itemData(0).isValid()) return box;
    return nullptr;
  }();
}

class RuleEditors : public edtest::EnglishDates {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it has to be called explicitly.
    EnglishDates::SetUp();
    // The EXIF tests expect names such as "Date Time Original", which come from this
    // configuration. A failure here makes the framework skip the test body.
    ASSERT_EQ(user_.InitDefaultExifTags(), 1);
  }
  // Declared first because the two factories below receive its address: members are built in order
  // of declaration and destroyed in reverse, so it outlives both.
  KEL_QuorConfigUser user_{nullptr};
  KEL_SearchRuleFactory factory_{&user_, 1};
  KEL_QuorixSearchRuleFact editors_{KEL_ContextView(nullptr, &user_)};
  // Parent of the editors in the tests. They are locals or held by unique_ptr and so go before the
  // fixture does; a deleted Qt child removes itself from its parent, which therefore does not
  // delete it a second time.
  QWidget host_;
};

// Takes one row at a time through three stages: the dialog shows the sample rule, its editor
// writes the rule back, and a separate editor gets the same sample with an operator it does not
// list.
TEST_F(RuleEditors, EveryKindShowsItsRuleAndWritesItBackUnchanged) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE("type " + std::to_string(kind.type));
    auto rule = factory_.CreateRule(kind.type);
    ASSERT_NE(rule, nullptr);
    kind.set(rule.get());

    KEL_QuorixSearchRuleDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
    ASSERT_EQ(dialog.FillDialog(rule.get()), 1);
    QTreeWidget* list = dialog.GetKindList();
    EXPECT_EQ(list->indexOfTopLevelItem(list->currentItem()), kind.row);
    // Checked apart from the current item, because in Qt an item can be current without being
    // selected and would then not be highlighted.
    EXPECT_TRUE(list->currentItem()->isSelected());
    KEL_QuorixRuleWidget* editor = dialog.GetRuleWidget();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetRuleType(), kind.type);
    EXPECT_EQ(editor->Validate(), 1);

    // The editor writes into a new rule, not into the sample. A field it forgot to write would
    // then differ from the sample instead of being hidden by the value already there.
    auto written = factory_.CreateRule(kind.type);
    ASSERT_EQ(editor->UpdateSearchRule(written.get()), 1);
    EXPECT_EQ(Form(*written), Form(*rule));
    std::string a, b;
    written->BuildDescription(&a);
    rule->BuildDescription(&b);
    EXPECT_EQ(a, b);

    QComboBox* ops = OperatorBox(editor);
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(EntriesOf(ops), kind.ops);

    // A code the editor has no entry for.
    auto odd = factory_.CreateRule(kind.type);
    // The whole sample is set first and then just the operator is replaced, so the outcome depends
    // on the operator and not on missing values.
    kind.set(odd.get());
    SetOperator(odd.get(), kind.unshown);
    std::unique_ptr<KEL_QuorixRuleWidget> fresh(editors_.CreateWidget(&host_, kind.type));
    ASSERT_NE(fresh, nullptr);
    QComboBox* freshOps = OperatorBox(fresh.get());
    // Remembered because a refused rule must leave the operator as it was, whatever the editor
    // starts with.
    const int before = freshOps->currentIndex();
    qrxtest::ReportCapture capture;
    EXPECT_EQ(fresh->UpdateWidget(odd.get()), kind.unshownResult);
    if (kind.unshownResult) {
      EXPECT_EQ(freshOps->currentIndex(), -1);  // nothing selected
      auto back = factory_.CreateRule(kind.type);
      // Writing succeeds even with no operator selected. Which operator code the rule then holds
      // is not checked here.
      EXPECT_EQ(fresh->UpdateSearchRule(back.get()), 1);
    } else {
      EXPECT_EQ(freshOps->currentIndex(), before);
      EXPECT_TRUE(capture.HasSubstring("Unsupported")) << kind.type;
    }
  }
}

TEST_F(RuleEditors, UnsupportedOperatorReportsNameTheEditor) {
  qrxtest::ReportCapture capture;
  KEL_QuorixRuleTime age(&host_, KEL_ContextView(nullptr, &user_), 10);
  KEL_SearchRuleTime future;
  future.SetOperator(KEL_RULE_OP_FUTURE);
  EXPECT_EQ(age.UpdateWidget(&future), 0);
  // The report is matched as a whole, with class, method and code, so renaming the class or
  // rewording the text breaks this check. The table test looks just for "Unsupported".
  EXPECT_TRUE(capture.Has("KEL_QuorixRuleTime::UpdateWidget: Unsupported time operator - 18"));
  KEL_QuorixRuleLength length(&host_, KEL_ContextView(nullptr, &user_), 22);
  KEL_SearchRuleLength l;
  // 9 is a real code, "Not Begin" in the name list, but the length editor has no entry for it.
  l.SetOperator(9);
  EXPECT_EQ(length.UpdateWidget(&l), 0);
  EXPECT_TRUE(capture.Has("KEL_QuorixRuleLength::UpdateWidget: Unsupported length operator - 9"));
  // A rule of another kind is refused, not misread.
  KEL_SearchRuleSize size;
  EXPECT_EQ(length.UpdateWidget(&size), 0);
  EXPECT_EQ(length.UpdateSearchRule(&size), 0);
}

// Text typed into one editor is written to a rule and shown by a second, new editor, so what the
// second one shows can have come only from the rule.
TEST_F(RuleEditors, TextPatternEditors) {
  struct Case {
    uint32_t type;
    const char* label;
    const char* typed;
    // A position in the combo box, not an operator code: 4 is "Begins With", stored as 8, and 6 is
    // "Ends With", stored as 12.
    int opIndex;
    const char* shown;  // the edit after editing the rule again
  } cases[] = {
      {1, "File Name", "readme", 4, "README"},
      {4, "Directory Name", "Src ä", 0, "SRC ä"},  // a to z only
      {6, "File Extension", "jpg png gif", 1, "JPG PNG GIF"},
      {21, "User Name", "root", 6, "ROOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::unique_ptr<KEL_QuorixRuleWidget> editor(editors_.CreateWidget(&host_, c.type));
    auto* named = dynamic_cast<KEL_QuorixRuleNameBase*>(editor.get());
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetLabel()->text(), c.label);
    named->GetOperatorBox()->setCurrentIndex(c.opIndex);
    named->GetEdit()->setText(QString::fromUtf8(c.typed));
    auto rule = factory_.CreateRule(c.type);
    ASSERT_EQ(editor->UpdateSearchRule(rule.get()), 1);
    std::unique_ptr<KEL_QuorixRuleWidget> again(editors_.CreateWidget(&host_, c.type));
    ASSERT_EQ(again->UpdateWidget(rule.get()), 1);
    // The first editor of this type has already passed the dynamic_cast, so a static_cast is
    // enough for the second.
    auto* shown = static_cast<KEL_QuorixRuleNameBase*>(again.get());
    EXPECT_EQ(shown->GetEdit()->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(shown->GetOperatorBox()->currentIndex(), c.opIndex);
  }
  // The stored members themselves.
  KEL_QuorixRuleName name(&host_, KEL_ContextView(nullptr, &user_), 1);
  // Repeats the first case on the concrete classes so that the stored operator code and text can
  // be read directly. Showing the rule again would not reveal an error made the same way in both
  // directions.
  name.GetOperatorBox()->setCurrentIndex(4);
  name.GetEdit()->setText("readme");
  KEL_SearchRuleName stored;
  ASSERT_EQ(name.UpdateSearchRule(&stored), 1);
  EXPECT_EQ(stored.GetOperator(), 8u);
  EXPECT_EQ(stored.GetValue(), "README");
  KEL_QuorixRuleExt ext(&host_, KEL_ContextView(nullptr, &user_), 6);
  ext.GetEdit()->setText("jpg png gif");
  KEL_SearchRuleExt exts;
  ASSERT_EQ(ext.UpdateSearchRule(&exts), 1);
  EXPECT_EQ(exts.GetEntries(), (std::vector<std::string>{"JPG", "PNG", "GIF"}));
  KEL_SearchRuleExt none;
  // The edit still holds "jpg png gif" from above, so this proves that a rule without extensions
  // clears the old text.
  ASSERT_EQ(ext.UpdateWidget(&none), 1);
  EXPECT_EQ(ext.GetEdit()->text(), "");
  // Text keeps its case.
  KEL_QuorixRuleText text(&host_, KEL_ContextView(nullptr, &user_), 13);
  text.GetEdit()->setText("Mixed Case");
  KEL_SearchRuleText t;
  ASSERT_EQ(text.UpdateSearchRule(&t), 1);
  EXPECT_STREQ(t.GetText(), "Mixed Case");

  // Empty input: the editor's own message, then 0; any character passes.
  struct Empty {
    uint32_t type;
    const char* message;
  } empties[] = {{1, "Enter the file name pattern to search for."},
                 {6, "Enter one or more extensions to search for."},
                 {21, "Enter the user name pattern to search for."},
                 {13, "Enter the text to search for."},
                 {12, "Enter the HEX pattern to search for."}};
  for (const Empty& e : empties) {
    std::unique_ptr<KEL_QuorixRuleWidget> editor(editors_.CreateWidget(&host_, e.type));
    // A new script for each editor, so its count starts at 0 and request 0 belongs to the editor
    // being checked.
    PromptScript script;
    EXPECT_EQ(editor->Validate(), 0);
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].title, "Message");
    EXPECT_EQ(script.requests()[0].text, e.message);
    // One blank is enough: the check asks whether the field is empty and does not trim it. This
    // holds for the HEX editor too, where a blank is no bad digit.
    editor->findChild<QLineEdit*>()->setText(" ");
    EXPECT_EQ(editor->Validate(), 1);
  }
}

// Blanks and tabs separate the tokens, and a token gives one byte, the low eight bits of its hex
// number: "0" gives 00, "1FF" gives FF, and a leading 0x is accepted. One bad token refuses the
// whole input, so the 41 in "41 4g" is not stored either.
TEST_F(RuleEditors, HexPatternIsReadOrRefusedWhole) {
  struct Case {
    const char* typed;
    int valid;
    std::vector<unsigned char> bytes;
    // Null for refused input, which is never shown again. Accepted bytes come back as two upper
    // case digits each, so "4d 5A 0" is shown as "4D 5A 00".
    const char* shown;
  } cases[] = {
      {"4d 5A 0", 1, {0x4D, 0x5A, 0x00}, "4D 5A 00"},
      {"1FF", 1, {0xFF}, "FF"},
      {"0x41  42\t43", 1, {0x41, 0x42, 0x43}, "41 42 43"},
      {"   ", 1, {}, ""},  // blanks only: no bytes, a miss when evaluated
      {"zz", 0, {}, nullptr},
      {"41 4g", 0, {}, nullptr},
      {"-1", 0, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    KEL_QuorixRulePattern editor(&host_, KEL_ContextView(nullptr, &user_), 12);
    editor.GetEdit()->setText(c.typed);
    // The largest int, and so the highest value a QSpinBox can hold. It must reach the unsigned
    // position in the rule unchanged.
    editor.GetPositionBox()->setValue(2147483647);
    KEL_SearchRulePattern rule;
    const unsigned char old[] = {0x11};
    // Gives the rule a known old pattern, so that a refused write can be seen to leave it alone
    // and an accepted one to replace it, even with no bytes at all.
    rule.SetPattern(old, 1);
    PromptScript script;
    EXPECT_EQ(editor.Validate(), c.valid);
    if (!c.valid) {
      ASSERT_EQ(script.count(), 1u);
      // In the refused cases the bad token is the last one, so the message for "41 4g" has to
      // contain "4g".
      const std::string token = QString(c.typed).split(' ').last().toStdString();
      EXPECT_NE(script.requests()[0].text.toStdString().find(token), std::string::npos);
      EXPECT_EQ(editor.UpdateSearchRule(&rule), 0);
      EXPECT_EQ(rule.GetPattern(), std::vector<unsigned char>{0x11});  // unchanged
      continue;
    }
    EXPECT_EQ(script.count(), 0u);
    ASSERT_EQ(editor.UpdateSearchRule(&rule), 1);
    EXPECT_EQ(rule.GetPattern(), c.bytes);
    EXPECT_EQ(rule.GetLength(), c.bytes.size());
    EXPECT_EQ(rule.GetPos(), 2147483647u);
    KEL_QuorixRulePattern again(&host_, KEL_ContextView(nullptr, &user_), 12);
    ASSERT_EQ(again.UpdateWidget(&rule), 1);
    EXPECT_EQ(again.GetEdit()->text(), c.shown);
  }
}

TEST_F(RuleEditors, ExifTagChosenTypedOrUnknown) {
  // Chosen in the tag chooser.
  KEL_QuorixRuleExif editor(&host_, KEL_ContextView(nullptr, &user_), 18);
  edtest::WhenModal([](QDialog* dialog) {
    auto* chooser = dynamic_cast<KEL_ExifSelectDlg*>(dialog);
    ASSERT_NE(chooser, nullptr);
    QTreeWidget* tree = chooser->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      // The tree keeps the tag as a number while the editor shows it in hex: 36867 is 0x9003, the
      // "9003" expected below.
      if (tree->topLevelItem(i)->data(0, Qt::UserRole).toULongLong() == 36867) {
        tree->setCurrentItem(tree->topLevelItem(i));
        tree->topLevelItem(i)->setSelected(true);
      }
    }
    dialog->accept();
  });
  editor.SelectTag();
  EXPECT_EQ(editor.GetTagText()->text(), "9003 (Date Time Original)");
  editor.GetValueEdit()->setText("2011:03:05 Mixed");
  // Index 2 is "Contains", stored as 10.
  editor.GetOperatorBox()->setCurrentIndex(2);
  KEL_SearchRuleExif rule(&user_);
  ASSERT_EQ(editor.Validate(), 1);
  ASSERT_EQ(editor.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetTag(), 0x9003u);
  EXPECT_EQ(rule.GetOperator(), 10u);
  EXPECT_STREQ(rule.GetValue(), "2011:03:05 Mixed");  // case kept

  // A cancelled chooser changes nothing.
  edtest::WhenModal([](QDialog* dialog) { dialog->reject(); });
  editor.SelectTag();
  EXPECT_EQ(editor.GetTagText()->text(), "9003 (Date Time Original)");

  struct Typed {
    const char* text;
    // Text is read as hex without needing a prefix. Leading blanks are skipped and reading stops
    // at the first character that is no hex digit, so the name in parentheses plays no part. "zz"
    // gives tag 0 and is still accepted.
    uint32_t tag;
  } typed[] = {{"110", 0x110}, {"zz", 0}, {"  a401 (anything)", 0xA401}};
  for (const Typed& t : typed) {
    editor.GetTagText()->setText(t.text);
    ASSERT_EQ(editor.UpdateSearchRule(&rule), 1) << t.text;
    EXPECT_EQ(rule.GetTag(), t.tag) << t.text;
  }

  // Shown again: the configured name, or "Unknown".
  KEL_QuorixRuleExif shown(&host_, KEL_ContextView(nullptr, &user_), 18);
  // The loop above left 0xA401 in the rule, so the tag is set again. The value is still the one
  // typed earlier, because the loop changed just the tag field.
  rule.SetTag(0x9003);
  ASSERT_EQ(shown.UpdateWidget(&rule), 1);
  EXPECT_EQ(shown.GetTagText()->text(), "9003 (Date Time Original)");
  EXPECT_EQ(shown.GetValueEdit()->text(), "2011:03:05 Mixed");
  rule.SetTag(0xBEEF);
  ASSERT_EQ(shown.UpdateWidget(&rule), 1);
  EXPECT_EQ(shown.GetTagText()->text(), "BEEF (Unknown)");

  // Empty tag or value: refused with their messages; blanks only pass the
  // check and are refused when written, the rule unchanged.
  KEL_QuorixRuleExif empty(&host_, KEL_ContextView(nullptr, &user_), 18);
  {
    PromptScript script;
    EXPECT_EQ(empty.Validate(), 0);
    empty.GetTagText()->setText("110");
    EXPECT_EQ(empty.Validate(), 0);
    empty.GetTagText()->setText("   ");
    empty.GetValueEdit()->setText("x");
    EXPECT_EQ(empty.Validate(), 1);
    KEL_SearchRuleExif kept(&user_);
    // A marker value: if the refused write touched the tag, 7 would be gone.
    kept.SetTag(7);
    EXPECT_EQ(empty.UpdateSearchRule(&kept), 0);
    EXPECT_EQ(kept.GetTag(), 7u);
    // Two failed checks and one refused write make three messages; the check that passed between
    // them added none.
    ASSERT_EQ(script.count(), 3u);
    EXPECT_EQ(script.requests()[0].text, "Enter the EXIF tag ID search for.");
    EXPECT_EQ(script.requests()[1].text, "Enter the EXIF tag value to search for.");
    EXPECT_EQ(script.requests()[2].text, "Enter the EXIF tag ID search for.");
  }
}

TEST_F(RuleEditors, SizesAreShownAndWrittenWhole) {
  KEL_QuorixRuleSize editor(&host_, KEL_ContextView(nullptr, &user_), 7);
  EXPECT_EQ(editor.GetOperatorBox()->currentText(), "More Than");
  // With "More Than" the second control does not exist, so code that reads it has to test for null
  // first.
  EXPECT_EQ(editor.GetSecondValueControl(), nullptr);
  auto* value = static_cast<KEL_SizeSpinBox*>(editor.GetValueControl());
  value->setValue(6);
  editor.GetUnitsBox()->setCurrentIndex(3);
  KEL_SearchRuleSize rule;
  // The number and its unit are stored side by side, not multiplied: 6 with unit index 3 stays 6
  // and 3, shown again as 6 GBytes.
  ASSERT_EQ(editor.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetOperator(), 2u);
  EXPECT_EQ(rule.GetSize1(), 6u);
  EXPECT_EQ(rule.GetUnits(), 3u);
  KEL_QuorixRuleSize shown(&host_, KEL_ContextView(nullptr, &user_), 7);
  ASSERT_EQ(shown.UpdateWidget(&rule), 1);
  EXPECT_EQ(static_cast<KEL_SizeSpinBox*>(shown.GetValueControl())->text(), "6");
  EXPECT_EQ(shown.GetUnitsBox()->currentText(), "GBytes");

  // Beyond 32 bits: shown whole and written back unchanged.
  rule.SetOperator(KEL_RULE_OP_IN);
  rule.SetSize1(5000000000ull);
  // The largest unsigned 64-bit value. A signed or narrower step between rule and box would change
  // it.
  rule.SetSize2(18446744073709551615ull);
  rule.SetUnits(0);
  KEL_QuorixRuleSize big(&host_, KEL_ContextView(nullptr, &user_), 7);
  ASSERT_EQ(big.UpdateWidget(&rule), 1);
  EXPECT_EQ(static_cast<KEL_SizeSpinBox*>(big.GetValueControl())->text(), "5000000000");
  EXPECT_EQ(static_cast<KEL_SizeSpinBox*>(big.GetSecondValueControl())->text(),
            "18446744073709551615");
  KEL_SearchRuleSize back;
  ASSERT_EQ(big.UpdateSearchRule(&back), 1);
  EXPECT_EQ(Form(back), Form(rule));

  // Typed by the user, keys to the focused box.
  KEL_QuorixRuleSize typed(&host_, KEL_ContextView(nullptr, &user_), 7);
  auto* box = static_cast<KEL_SizeSpinBox*>(typed.GetValueControl());
  box->setFocus();
  // Selects the initial number so that the typed digits replace it instead of being added to it.
  box->selectAll();
  QTest::keyClicks(box, "7000000000");
  QTest::keyClick(box, Qt::Key_Up);
  // The arrow key adds 1 to the typed number, which shows that stepping also works beyond 32 bits.
  EXPECT_EQ(box->value(), 7000000001u);
  QTest::keyClicks(box, "x");  // refused by the box
  EXPECT_EQ(box->value(), 7000000001u);
}

// Changes the operator of one age editor step by step, so the order matters: each step starts from
// the controls the previous one left behind. Length and size editors follow on their own.
TEST_F(RuleEditors, RangeControlsFollowTheOperator) {
  KEL_QuorixRuleTime age(&host_, KEL_ContextView(nullptr, &user_), 10);
  // A new age editor: "Today", value and units disabled.
  EXPECT_EQ(age.GetOperatorBox()->currentText(), "Today");
  EXPECT_FALSE(age.GetValueControl()->isEnabled());
  EXPECT_FALSE(age.GetUnitsBox()->isEnabled());
  age.GetOperatorBox()->setCurrentIndex(4);  // More Than
  EXPECT_TRUE(age.GetValueControl()->isEnabled());
  EXPECT_TRUE(age.GetUnitsBox()->isEnabled());
  EXPECT_EQ(age.GetToLabel(), nullptr);
  age.GetOperatorBox()->setCurrentIndex(8);  // In Range
  // The label and the second control are created and removed, not merely hidden. A pointer kept
  // across an operator change may be dangling, so the test calls the getters again after each
  // change.
  ASSERT_NE(age.GetToLabel(), nullptr);
  EXPECT_EQ(age.GetToLabel()->text(), "To:");
  EXPECT_EQ(age.LayoutIndexOf(age.GetToLabel()), 2);
  EXPECT_EQ(age.LayoutIndexOf(age.GetSecondValueControl()), 3);
  // The two new controls go in before the units box and move it from position 2 to 4. Once they
  // are removed it is back at 2.
  EXPECT_EQ(age.LayoutIndexOf(age.GetUnitsBox()), 4);
  static_cast<QSpinBox*>(age.GetSecondValueControl())->setValue(40);
  age.GetOperatorBox()->setCurrentIndex(9);  // Out Of Range keeps them
  EXPECT_EQ(static_cast<QSpinBox*>(age.GetSecondValueControl())->value(), 40);
  age.GetOperatorBox()->setCurrentIndex(10);  // Equals removes them
  EXPECT_EQ(age.GetToLabel(), nullptr);
  EXPECT_EQ(age.GetSecondValueControl(), nullptr);
  EXPECT_EQ(age.LayoutIndexOf(age.GetUnitsBox()), 2);
  age.GetOperatorBox()->setCurrentIndex(8);  // back: the value is lost
  EXPECT_EQ(static_cast<QSpinBox*>(age.GetSecondValueControl())->value(), 0);

  // "During This Month": Time1 0 and Units 0, Time2 kept.
  KEL_SearchRuleTime rule;
  // The rule starts with values other than 0, so a field that is reset can be told from one that
  // is left alone.
  rule.SetTime1(5);
  rule.SetTime2(7);
  rule.SetUnits(3);
  // This 12 stays in the box but must not reach the rule: once "During This Month" disables the
  // box, Time1 is written as 0.
  static_cast<QSpinBox*>(age.GetValueControl())->setValue(12);
  age.GetOperatorBox()->setCurrentIndex(2);
  EXPECT_FALSE(age.GetValueControl()->isEnabled());
  ASSERT_EQ(age.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetOperator(), 16u);
  EXPECT_EQ(rule.GetTime1(), 0u);
  EXPECT_EQ(rule.GetUnits(), 0u);
  EXPECT_EQ(rule.GetTime2(), 7u);

  // Length: 255 Characters; "Out Of Range" adds 1024 Characters.
  KEL_QuorixRuleLength length(&host_, KEL_ContextView(nullptr, &user_), 23);
  EXPECT_EQ(length.GetOperatorBox()->currentText(), "More Than");
  // Read as text to cover the number and its suffix together. The rule receives the bare number,
  // 255.
  EXPECT_EQ(static_cast<QSpinBox*>(length.GetValueControl())->text(), "255 Characters");
  length.GetOperatorBox()->setCurrentIndex(5);
  ASSERT_NE(length.GetSecondValueControl(), nullptr);
  EXPECT_EQ(static_cast<QSpinBox*>(length.GetSecondValueControl())->text(), "1024 Characters");
  EXPECT_EQ(length.LayoutIndexOf(length.GetSecondValueControl()), 3);
  KEL_SearchRuleLength l;
  ASSERT_EQ(length.UpdateSearchRule(&l), 1);
  EXPECT_EQ(l.GetOperator(), 6u);
  EXPECT_EQ(l.GetLength1(), 255u);
  EXPECT_EQ(l.GetLength2(), 1024u);

  // Size with "In Range", 10 to 20 MBytes.
  KEL_QuorixRuleSize size(&host_, KEL_ContextView(nullptr, &user_), 7);
  size.GetOperatorBox()->setCurrentIndex(4);
  static_cast<KEL_SizeSpinBox*>(size.GetValueControl())->setValue(10);
  static_cast<KEL_SizeSpinBox*>(size.GetSecondValueControl())->setValue(20);
  // Index 2 is the MBytes entry; the limits are stored as 10 and 20, not converted to bytes.
  size.GetUnitsBox()->setCurrentIndex(2);
  KEL_SearchRuleSize s;
  ASSERT_EQ(size.UpdateSearchRule(&s), 1);
  EXPECT_EQ(s.GetOperator(), 5u);
  EXPECT_EQ(s.GetSize1(), 10u);
  EXPECT_EQ(s.GetSize2(), 20u);
  EXPECT_EQ(s.GetUnits(), 2u);
}

TEST_F(RuleEditors, DatesAreWrittenAsYearMonthDay) {
  KEL_QuorixRuleDate date(&host_, KEL_ContextView(nullptr, &user_), 17);
  EXPECT_EQ(date.GetOperatorBox()->currentText(), "More Recent Than");
  EXPECT_TRUE(date.GetValueControl()->isEnabled());
  date.GetOperatorBox()->setCurrentIndex(1);  // Older Than
  auto* first = static_cast<QDateEdit*>(date.GetValueControl());
  first->setDate(QDate(2011, 3, 5));
  EXPECT_EQ(first->text(), "05-Mar-2011");
  KEL_SearchRuleDate rule;
  // Several rule types share this date class, and this rule is built directly and not by the
  // factory, so it has to be given its type here.
  rule.SetRuleType(17);
  ASSERT_EQ(date.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetOperator(), 1u);
  EXPECT_EQ(rule.GetTime1(), "2011:03:05");
  // The key is the date as one number, 2011 * 10000 + 3 * 100 + 5 = 20110305, so comparing keys as
  // numbers compares the dates in time order.
  EXPECT_EQ(rule.GetKey1(), 20110305u);

  date.GetOperatorBox()->setCurrentIndex(4);  // In Range
  // Fetched after the operator change, because the second date control exists just for the range
  // operators.
  auto* second = static_cast<QDateEdit*>(date.GetSecondValueControl());
  ASSERT_NE(second, nullptr);
  second->setDate(QDate(2012, 1, 31));
  ASSERT_EQ(date.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetTime2(), "2012:01:31");
  KEL_QuorixRuleDate again(&host_, KEL_ContextView(nullptr, &user_), 17);
  ASSERT_EQ(again.UpdateWidget(&rule), 1);
  EXPECT_EQ(static_cast<QDateEdit*>(again.GetValueControl())->text(), "05-Mar-2011");
  EXPECT_EQ(static_cast<QDateEdit*>(again.GetSecondValueControl())->text(), "31-Jan-2012");
}

TEST_F(RuleEditors, AttributeChooserAndEditor) {
  KEL_AttrSelectDlg chooser(nullptr);
  chooser.SetAttributes(0x30);  // Archive and the unnamed directory bit
  for (int i = 0; i < KEL_AttrSelectDlg::kBoxCount; ++i)
    EXPECT_EQ(chooser.GetBox(i)->isChecked(), i == 0) << i;
  // Starts at a value other than 0, so the 0 expected below proves that the mask was written.
  unsigned long mask = 99;
  chooser.SetAttributes(0);
  chooser.GetAttributes(&mask);
  EXPECT_EQ(mask, 0u);
  chooser.GetBox(6)->setChecked(true);  // Read-Only
  chooser.GetBox(9)->setChecked(true);  // System
  chooser.GetAttributes(&mask);
  // Read-Only is 0x1 and System is 0x4, together 0x5. The bits do not follow the order of the
  // boxes, which are 6 and 9.
  EXPECT_EQ(mask, 0x5u);

  // The editor: Hidden and System chosen with keys in the chooser.
  KEL_QuorixRuleAttr editor(&host_, KEL_ContextView(nullptr, &user_), 11);
  // Prepares the next chooser and returns at once. The boxes and the flag are captured by copy
  // because the handler runs later, when SelectAttributesClicked opens the dialog.
  auto choose = [](std::vector<int> boxes, bool accept) {
    edtest::WhenModal([boxes, accept](QDialog* dialog) {
      auto* attrs = dynamic_cast<KEL_AttrSelectDlg*>(dialog);
      ASSERT_NE(attrs, nullptr);
      for (int i : boxes) {
        attrs->GetBox(i)->setFocus();
        // Space toggles a box, so this checks it just when it was unchecked before.
        QTest::keyClick(attrs->GetBox(i), Qt::Key_Space);
      }
      // The closing key goes to whatever has the focus, here the box toggled last, so Return and
      // Escape must work from there and not only from a button.
      QWidget* focused = qrxtest::Focused(dialog);
      QTest::keyClick(focused, accept ? Qt::Key_Return : Qt::Key_Escape);
    });
  };
  choose({3, 9}, true);
  editor.SelectAttributesClicked();
  EXPECT_EQ(editor.GetText()->text(), "HIDDEN SYSTEM");
  // Hidden is 0x2 and System is 0x4, together 0x6.
  EXPECT_EQ(editor.GetMask(), 0x6u);
  KEL_SearchRuleAttr rule;
  ASSERT_EQ(editor.UpdateSearchRule(&rule), 1);
  EXPECT_EQ(rule.GetMask(), 0x6u);
  // Re-opened: both boxes checked; unchecking them shows the hint again.
  edtest::WhenModal([](QDialog* dialog) {
    auto* attrs = static_cast<KEL_AttrSelectDlg*>(dialog);
    EXPECT_TRUE(attrs->GetBox(3)->isChecked());
    EXPECT_TRUE(attrs->GetBox(9)->isChecked());
    attrs->SetAttributes(0);
    dialog->accept();
  });
  editor.SelectAttributesClicked();
  EXPECT_EQ(editor.GetText()->text(), "Select File Attributes");
  {
    PromptScript script;
    // The hint shown in the text does not count as a choice.
    EXPECT_EQ(editor.Validate(), 0);
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "Select one or more file attributes.");
  }
  // Cancelled: nothing changes.
  choose({0}, false);
  editor.SelectAttributesClicked();
  EXPECT_EQ(editor.GetMask(), 0u);

  // A stored mask of unnamed bits only: an empty text that passes.
  KEL_QuorixRuleAttr stored(&host_, KEL_ContextView(nullptr, &user_), 11);
  KEL_SearchRuleAttr dir;
  dir.SetMask(0x10);
  ASSERT_EQ(stored.UpdateWidget(&dir), 1);
  EXPECT_EQ(stored.GetText()->text(), "");
  EXPECT_EQ(stored.Validate(), 1);
  // A mask of 0 leaves the text as it was.
  dir.SetMask(0);
  ASSERT_EQ(stored.UpdateWidget(&dir), 1);
  EXPECT_EQ(stored.GetText()->text(), "");
  // A second editor that still shows its hint. The first one had an empty text to keep, so just
  // the two together tell leaving the text alone from clearing it or resetting it.
  KEL_QuorixRuleAttr hint(&host_, KEL_ContextView(nullptr, &user_), 11);
  ASSERT_EQ(hint.UpdateWidget(&dir), 1);
  EXPECT_EQ(hint.GetText()->text(), "Select File Attributes");
}

}  // namespace
