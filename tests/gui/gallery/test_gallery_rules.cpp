// Gallery pictures of the rule condition dialog with one editor of each
// kind, the attribute chooser, the nested-rules dialog and the class and
// group chooser.
#include <gtest/gtest.h>

#include <QLocale>

#include <string>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleAttr.h"
#include "core/rules/KEL_SearchRuleDate.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleLength.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/rules/KEL_SearchRulePattern.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/rules/KEL_SearchRuleTime.h"
#include "core/rules/KEL_SearchRuleUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/editors/KEL_ClsClassTreeDlg.h"
#include "gui/editors/KEL_QuorixSearchRuleDlg.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::SaveToGallery;

// Pictures the rule editors and choosers against user data that holds the Exif tags and the
// default plug-in, loaded from this path. The fixture fixes the clock and the locale, so dates and
// numbers look the same on any machine and day. The first test makes one rule after another and
// passes each to Save, which builds a new dialog for it. The second drives the attribute,
// nested-rules and class choosers directly.
const std::string kDefaultPlugin =
    std::string(QRX_SOURCE_DIR) + "/resources/plugins/xml/Default File Classification Plugin.xml";

class RuleGallery : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_SetTestClockLocal(2026, 12, 14, 10, 15, 42);
    // The old locale is kept before the first ASSERT, because TearDown runs even when SetUp fails
    // and would otherwise restore the wrong one.
    saved_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_EQ(user_.InitDefaultExifTags(), 1);
    KEL_ClsModule plugin(&user_);
    ASSERT_EQ(plugin.Load(kDefaultPlugin.c_str()), 1);
    ASSERT_EQ(user_.GetModuleList()->AddModule(&plugin), 1);
    KEL_ClsModuleInfo* header = nullptr;
    // The entry is looked up by the name read from the XML, and then gets the path the plug-in was
    // loaded from.
    ASSERT_EQ(user_.GetModuleInfo(plugin.GetModuleName(), &header), 1);
    header->SetFileName(kDefaultPlugin.c_str());
  }
  void TearDown() override {
    // The default locale is shared by the whole process, so leaving it changed would affect tests
    // that run later.
    QLocale::setDefault(saved_);
    KEL_ClearTestClock();
  }
  // The dialog showing `rule`, saved under `name`.
  void Save(KEL_SearchRule* rule, const std::string& name) {
    KEL_QuorixSearchRuleDlg dialog(nullptr, KEL_ContextView(nullptr, &user_));
    // A null rule skips the fill and pictures the dialog as built. If the fill fails, ASSERT
    // leaves only Save, and the calling test goes on to its next picture.
    if (rule) {
      ASSERT_EQ(dialog.FillDialog(rule), 1);
    }
    EXPECT_TRUE(SaveToGallery(&dialog, name));
  }

  QLocale saved_;
  KEL_QuorUserData user_{nullptr};
  KEL_SearchRuleFactory factory_{&user_, 1};
};

TEST_F(RuleGallery, RuleConditionDialogWithEachEditor) {
  auto category = factory_.CreateRule(14u);
  // The type number passed to CreateRule and the class in the cast must agree, here and below,
  // since static_cast checks nothing at run time.
  auto* c = static_cast<KEL_SearchRuleClass*>(category.get());
  c->SetModuleName("Default File Classification Plugin");
  // Each level of the group path starts with the byte 4. The first split is needed because D is a
  // hex digit: unsplit, \x04D would be read as the single character M.
  c->SetGroupName("\x04" "Documents\x04" "Office");
  c->SetDisplayName("Office");
  Save(category.get(), "rule_dlg_category");

  auto text = factory_.CreateRule(13u);
  static_cast<KEL_SearchRuleText*>(text.get())->SetText("Quarterly Report");
  Save(text.get(), "rule_dlg_text");

  auto size = factory_.CreateRule(7u);
  auto* s = static_cast<KEL_SearchRuleSize*>(size.get());
  s->SetOperator(KEL_RULE_OP_IN);
  // Both bounds are above 4,294,967,295, the largest unsigned 32-bit value, so a size cut to 32
  // bits would show up in the picture.
  s->SetSize1(5000000000ull);
  s->SetSize2(6000000000ull);
  Save(size.get(), "rule_dlg_size");

  auto attr = factory_.CreateRule(11u);
  // Bits 1 and 2 are set, the same mask the attribute chooser gets in the next test.
  static_cast<KEL_SearchRuleAttr*>(attr.get())->SetMask(0x6);
  Save(attr.get(), "rule_dlg_attributes");

  auto pattern = factory_.CreateRule(12u);
  const unsigned char bytes[] = {0x4D, 0x5A, 0x90, 0x00};
  // The length is passed because the last byte is zero, where a string length would stop at 3.
  static_cast<KEL_SearchRulePattern*>(pattern.get())->SetPattern(bytes, 4);
  Save(pattern.get(), "rule_dlg_hex_pattern");

  auto exif = factory_.CreateRule(18u);
  static_cast<KEL_SearchRuleExif*>(exif.get())->SetTag(0x9003);
  // The date is written year first with colons, the way Exif writes dates.
  static_cast<KEL_SearchRuleExif*>(exif.get())->SetValue("2011:03:05");
  static_cast<KEL_SearchRuleExif*>(exif.get())->SetOperator(KEL_RULE_OP_BW);
  Save(exif.get(), "rule_dlg_exif");

  auto name = factory_.CreateRule(4u);
  static_cast<KEL_SearchRuleName*>(name.get())->SetOperator(KEL_RULE_OP_BW);
  static_cast<KEL_SearchRuleName*>(name.get())->SetValue("src");
  Save(name.get(), "rule_dlg_name");

  auto ext = factory_.CreateRule(6u);
  static_cast<KEL_SearchRuleExt*>(ext.get())->SetExtData("jpg png gif");
  Save(ext.get(), "rule_dlg_extension");

  auto owner = factory_.CreateRule(21u);
  static_cast<KEL_SearchRuleUser*>(owner.get())->SetValue("root");
  Save(owner.get(), "rule_dlg_user");

  auto age = factory_.CreateRule(10u);
  auto* t = static_cast<KEL_SearchRuleTime*>(age.get());
  t->SetOperator(KEL_RULE_OP_IN);
  t->SetTime1(3);
  t->SetTime2(6);
  t->SetUnits(2);
  Save(age.get(), "rule_dlg_age");

  auto date = factory_.CreateRule(17u);
  auto* d = static_cast<KEL_SearchRuleDate*>(date.get());
  d->SetOperator(KEL_RULE_OP_NI);
  d->SetTime1("2011:03:05");
  d->SetTime2("2012:01:31");
  Save(date.get(), "rule_dlg_date");

  auto length = factory_.CreateRule(23u);
  // Only the operator is set, so the bounds stay as CreateRule left them.
  static_cast<KEL_SearchRuleLength*>(length.get())->SetOperator(KEL_RULE_OP_NI);
  Save(length.get(), "rule_dlg_length");
}

TEST_F(RuleGallery, ChoosersAndNestedRules) {
  KEL_AttrSelectDlg attrs(nullptr);
  attrs.SetAttributes(0x6);
  EXPECT_TRUE(SaveToGallery(&attrs, "attr_select_dlg"));

  KEL_SearchRuleList nested;
  for (uint32_t type : {1u, 7u, 17u}) {
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(nested.AddRule(&factory_, type, &rule, KEL_RULE_POSITION_END), 1);
    // Only types 1 and 17 get a value; the type 7 rule is shown as created.
    if (type == 1) static_cast<KEL_SearchRuleName*>(rule)->SetValue("report");
    if (type == 17) static_cast<KEL_SearchRuleDate*>(rule)->SetTime1("2011:03:05");
  }
  KEL_NestedRulesDlg nestedDlg(nullptr, KEL_ContextView(nullptr, &user_), &nested);
  nestedDlg.UpdateWidget();
  EXPECT_TRUE(SaveToGallery(&nestedDlg, "rule_nested_dlg"));

  KEL_ClsClassTreeDlg top(nullptr, KEL_ContextView(nullptr, &user_));
  EXPECT_TRUE(SaveToGallery(&top, "cls_class_tree_dlg"));
  KEL_ClsClassTreeDlg inside(nullptr, KEL_ContextView(nullptr, &user_));
  QTreeWidget* tree = inside.GetTree();
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    // The class name is in column 1. The row is made current and ItemClicked is called directly in
    // place of a mouse click, and the loop ends there, as the click may change the rows it walks
    // over.
    if (tree->topLevelItem(i)->text(1) == "Documents") {
      tree->setCurrentItem(tree->topLevelItem(i));
      inside.ItemClicked(tree->currentItem(), 1);
      break;
    }
  }
  // The first row is read from the tree again, after the click has been handled.
  tree->setCurrentItem(tree->topLevelItem(0));
  EXPECT_TRUE(SaveToGallery(&inside, "cls_class_tree_dlg_group"));
}

}  // namespace
