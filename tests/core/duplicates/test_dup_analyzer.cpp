// The duplicate analyzer on sets of real files: which action decides a set,
// which file it keeps, what it selects, and what a failing action leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/duplicates/KEL_DupAnalyzer.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/path/KEL_Path.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/support/TestEnv.h"

namespace test_dup_analyzer {

// The ASSERT macros return from this helper only, which is why it returns void: after a failed
// parse or import the calling test goes on, with the failure recorded. The select mode is set
// last, so it stays at its previous value when the rules could not be loaded.
void AddRules(KEL_DupAction* action, const std::string& rules, uint32_t mode) {
  KEL_XmlParser parser{1, 1};
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(rules.data(), rules.size(), &file), 1);
  KEL_SearchRuleFactory factory;
  ASSERT_EQ(action->GetSelectRules()->ImportXml(file.GetFirstElement(), &factory), 1);
  action->SetSelectMode(mode);
}

// Rows are added to the operation in table order, and that order is what the analyzer's choice
// depends on. A non-empty value loses its first character and gets the root put in front, so it
// has to begin with "@". A location is only rewritten when it begins with "@", which lets "/"
// through unchanged.
struct ActionRow {
  uint32_t originalMode;
  std::string location;  // "@" stands for the tree's root
  uint32_t type;
  std::string value;
  std::string rules;  // empty: none
  uint32_t selectMode;
};

// An empty original switches the check to "set left alone"; the type is then not read, but the
// selected list is compared in both branches.
struct Case {
  const char* name;
  std::vector<ActionRow> actions;
  // Files of the one set, in set order, relative to the root, with their
  // modification times (seconds).
  std::vector<std::pair<std::string, int64_t>> files;
  const char* original;  // relative; "" when the set must stay as it was
  uint32_t type;
  std::vector<std::string> selected;  // relative, sorted
};

// The user configuration is built from a pointer to the product one, so product has to stay
// declared before user: members are constructed in this order and destroyed in reverse.
class DupAnalyzerTest : public ::testing::Test {
 protected:
  std::string Root() { return dir.path(); }

  qrxtest::TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_F(DupAnalyzerTest, FirstMatchingActionDecidesTheSet) {
  // Only the order of the three times matters to the oldest and newest modes.
  const int64_t old = 1500000000, mid = 1600000000, young = 1700000000;
  const std::string txt = "<rules><name op='EW'>.txt</name></rules>";
  // In the first case "@/nowhere" becomes a directory with no file of the set below it, so that
  // action is passed over. The second keeps b/x, whose time 1500000000 is the lowest, and selects
  // the other two. The third would have kept c/x but is not consulted. In the data/data2 case the
  // expected original is data/sub/x, the first file in set order that lies below the location,
  // although data2/x is older and stands before it.
  const std::vector<Case> cases = {
      {"first match wins over later ones",
       {{KEL_DUP_ORIGINAL_LOCATION, "@/nowhere", KEL_DUP_ACTION_DELETE, "", "", 0},
        {KEL_DUP_ORIGINAL_OLDEST, "", KEL_DUP_ACTION_LINK, "", "", 0},
        {KEL_DUP_ORIGINAL_NEWEST, "", KEL_DUP_ACTION_DELETE, "", "", 0}},
       {{"a/x", mid}, {"b/x", old}, {"c/x", young}},
       "b/x", KEL_DUP_ACTION_LINK, {"a/x", "c/x"}},
      {"newest kept",
       {{KEL_DUP_ORIGINAL_NEWEST, "", KEL_DUP_ACTION_DELETE, "", "", 0}},
       {{"a/x", mid}, {"b/x", old}, {"c/x", young}},
       "c/x", KEL_DUP_ACTION_DELETE, {"a/x", "b/x"}},
      {"location on whole components: data, not data2",
       {{KEL_DUP_ORIGINAL_LOCATION, "@/data", KEL_DUP_ACTION_DELETE, "", "", 0}},
       {{"data2/x", old}, {"data/sub/x", mid}, {"data/x", young}},
       "data/sub/x", KEL_DUP_ACTION_DELETE, {"data/x", "data2/x"}},
      {"location given with a trailing slash",
       {{KEL_DUP_ORIGINAL_LOCATION, "@/data/", KEL_DUP_ACTION_DELETE, "", "", 0}},
       {{"data2/x", old}, {"data/x", young}},
       "data/x", KEL_DUP_ACTION_DELETE, {"data2/x"}},
      {"only a sibling below the location: the set is left alone",
       {{KEL_DUP_ORIGINAL_LOCATION, "@/data", KEL_DUP_ACTION_DELETE, "", "", 0}},
       {{"data2/x", old}, {"database/x", young}},
       "", 0, {}},
      {"the root takes the first file in set order",
       {{KEL_DUP_ORIGINAL_LOCATION, "/", KEL_DUP_ACTION_LINK, "", "", 0}},
       {{"b/x", young}, {"a/x", old}},
       "b/x", KEL_DUP_ACTION_LINK, {"a/x"}},
      {"all files must pass: one fails, the next action decides",
       {{KEL_DUP_ORIGINAL_OLDEST, "", KEL_DUP_ACTION_DELETE, "", txt, KEL_DUP_SELECT_ALL},
        {KEL_DUP_ORIGINAL_NEWEST, "", KEL_DUP_ACTION_LINK, "", "", 0}},
       {{"a/x.txt", old}, {"b/x.bin", young}},
       "b/x.bin", KEL_DUP_ACTION_LINK, {"a/x.txt"}},
      {"all files pass",
       {{KEL_DUP_ORIGINAL_OLDEST, "", KEL_DUP_ACTION_DELETE, "", txt, KEL_DUP_SELECT_ALL}},
       {{"a/x.txt", old}, {"b/x.txt", young}},
       "a/x.txt", KEL_DUP_ACTION_DELETE, {"b/x.txt"}},
      {"any file passes",
       {{KEL_DUP_ORIGINAL_NEWEST, "", KEL_DUP_ACTION_DELETE, "", txt, KEL_DUP_SELECT_ANY}},
       {{"a/x.bin", old}, {"b/x.txt", young}},
       "b/x.txt", KEL_DUP_ACTION_DELETE, {"a/x.bin"}},
      {"no file passes in any mode: the set is left alone",
       {{KEL_DUP_ORIGINAL_NEWEST, "", KEL_DUP_ACTION_DELETE, "", txt, KEL_DUP_SELECT_ANY}},
       {{"a/x.bin", old}, {"b/y.bin", young}},
       "", 0, {}},
      {"a MOVE-TO action with its destination",
       {{KEL_DUP_ORIGINAL_OLDEST, "", KEL_DUP_ACTION_MOVE_TO, "@/moved/here", "", 0}},
       {{"a/x", old}, {"b/x", young}},
       "a/x", KEL_DUP_ACTION_MOVE_TO, {"b/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty tree "t", so files of an earlier case cannot linger. Move
    // destinations lie beside "t", not in it, which is why the directory made by the last case is
    // still there for the check after the loop.
    qrxtest::RemoveTree(Root() + "/t");
    KEL_DupReport report(&product, &user);
    std::vector<std::string> paths;
    for (const auto& [rel, time] : c.files) {
      paths.push_back(dir.WriteFile("t/" + rel, "same content"));
      // Freshly written files would have almost equal times. The wanted time is put on the file
      // before the set is built from it.
      duptree::SetTime(paths.back(), time);
    }
    KEL_DupSet* set = duptree::AddSet(&report, paths);
    // What an unmatched set keeps: its original and action, not its
    // selection.
    set->SetOriginalFile(set->GetFileList().back().get());
    // These values differ from what a new set holds, so an unmatched set that was reset by mistake
    // cannot pass as one that was left alone.
    set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
    set->SetActionValue("/kept/value");
    // The mark makes stale selections visible. In the root case the front file b/x becomes the
    // original and must end up unselected; in the cases with no match the expected list is empty,
    // so the mark must be gone there too.
    set->GetFileList().front()->SetSelected(1);
    KEL_DupFile* before = set->GetOriginalFile();

    KEL_DupOperation operation(&user);
    for (const ActionRow& row : c.actions) {
      KEL_DupAction* action = nullptr;
      ASSERT_EQ(operation.GetActionList()->AddAction(&action), 1);
      action->SetOriginalMode(row.originalMode);
      // "@" in a location is the set's tree, in a destination the root.
      const std::string location = row.location.compare(0, 1, "@") == 0
                                       ? Root() + "/t" + row.location.substr(1)
                                       : row.location;
      action->SetOriginalLocation(location.c_str());
      action->SetActionType(row.type);
      action->SetActionValue(row.value.empty() ? "" : (Root() + row.value.substr(1)).c_str());
      if (!row.rules.empty()) AddRules(action, row.rules, row.selectMode);
    }
    KEL_DupAnalyzer analyzer(&product, &user, nullptr);
    // The result is 1 even when no action matched the set; that is a normal outcome and not a
    // failure.
    ASSERT_EQ(analyzer.AnalyzeDuplicates(&operation, &report), 1);

    std::vector<std::string> selected;
    for (const auto& f : set->GetFileList()) {
      if (f->GetSelected()) selected.push_back(duptree::FullName(&report, f.get()));
    }
    // The list is gathered in set order, which need not be alphabetical, as with data2/x before
    // data/x. Sorting makes it comparable with the expected names, whose common prefix does not
    // disturb their order.
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> expected;
    for (const std::string& rel : c.selected) expected.push_back(Root() + "/t/" + rel);
    EXPECT_EQ(selected, expected);
    if (*c.original) {
      ASSERT_NE(set->GetOriginalFile(), nullptr);
      EXPECT_EQ(duptree::FullName(&report, set->GetOriginalFile()), Root() + "/t/" + c.original);
      EXPECT_EQ(set->GetActionType(), c.type);
    } else {
      EXPECT_EQ(set->GetOriginalFile(), before);
      EXPECT_EQ(set->GetActionType(), static_cast<uint32_t>(KEL_DUP_ACTION_MOVE_TO));
      EXPECT_STREQ(set->GetActionValue(), "/kept/value");
    }
  }
  // The MOVE-TO action's missing destination was made by its Init.
  EXPECT_EQ(KEL_IsPathExists((Root() + "/moved/here").c_str()), 1);
}

// The first action is usable by itself and would have decided this set, but the second lacks its
// location. The call has to fail as a whole, so every action must prove usable before the first
// set is touched.
TEST_F(DupAnalyzerTest, AFailingActionChangesNoSet) {
  KEL_DupReport report(&product, &user);
  const std::string a = dir.WriteFile("a/x", "content"), b = dir.WriteFile("b/x", "content");
  KEL_DupSet* set = duptree::AddSet(&report, {a, b});
  set->GetFileList().back()->SetSelected(1);
  KEL_DupOperation operation(&user);
  KEL_DupAction* first = nullptr;
  KEL_DupAction* second = nullptr;
  ASSERT_EQ(operation.GetActionList()->AddAction(&first), 1);
  first->SetActionType(KEL_DUP_ACTION_DELETE);
  ASSERT_EQ(operation.GetActionList()->AddAction(&second), 1);
  second->SetOriginalMode(KEL_DUP_ORIGINAL_LOCATION);  // without a location
  qrxtest::ReportCapture capture;
  KEL_DupAnalyzer analyzer(&product, &user, nullptr);
  EXPECT_EQ(analyzer.AnalyzeDuplicates(&operation, &report), 0);
  EXPECT_TRUE(capture.Has("Original file location is empty"));
  // The mark set before the run is still on the last file and the first file has none: neither the
  // clearing of old selections nor the DELETE action got as far as this set.
  EXPECT_EQ(set->GetFileList().back()->GetSelected(), 1);
  EXPECT_EQ(set->GetFileList().front()->GetSelected(), 0);
  EXPECT_EQ(set->GetActionType(), KEL_DUP_NO_ACTION);
  EXPECT_EQ(set->GetOriginalFile(), nullptr);

  // Nothing to do: no action, or no set.
  KEL_DupOperation none(&user);
  EXPECT_EQ(analyzer.AnalyzeDuplicates(&none, &report), 1);
  KEL_DupReport empty(&product, &user);
  // This is the same operation that failed above. With no sets in the report its missing location
  // does not matter, and the call succeeds.
  EXPECT_EQ(analyzer.AnalyzeDuplicates(&operation, &empty), 1);
}

}  // namespace
