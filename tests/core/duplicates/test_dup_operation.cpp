// The duplicate search operation and its action list: stored form, XML
// elements of a saved command, descriptions and the destination check.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

std::string Stored(const KEL_DupOperation& operation) {
  return qrxtest::StoredText(operation, "DupOperation");
}

std::vector<std::string> ExportLines(const KEL_DupOperation& operation) {
  return qrxtest::ExportedLines(operation);
}

std::string Joined(const std::vector<std::string>& lines) { return qrxtest::JoinedLines(lines); }

// Parser and document are kept together so that the element returned by Load can be used while
// this object lives. Callers therefore hold it in a local variable until the import is done. Load
// returns a value, so it can only use the non-fatal EXPECT.
struct Parsed {
  KEL_XmlParser parser{1, 1};
  KEL_XmlFile file;
  const KEL_XmlElement* Load(const std::string& text) {
    EXPECT_EQ(parser.LoadXmlData(text.data(), text.size(), &file), 1);
    return file.GetFirstElement();
  }
};

// The elements under test are wrapped in a command root, so cases give only the inner part. The
// exported lines can be joined and passed in unchanged for the same reason.
int Import(KEL_DupOperation* operation, const std::string& inner) {
  return qrxtest::ImportDocument(operation, "<command>" + inner + "</command>");
}

// A failed ASSERT leaves this helper only; the test that called it carries on with an incomplete
// rule list and the failure recorded.
void AddRules(KEL_SearchRuleList* list) {
  Parsed parsed;
  KEL_SearchRuleFactory factory;
  ASSERT_EQ(list->ImportXml(parsed.Load("<rules><name>*.txt</name></rules>"), &factory), 1);
}

// The user configuration holds on to the product one from its construction, so the order of these
// two members must not change.
class DupOperationTest : public ::testing::Test {
 protected:
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

// Each case takes one configured operation along two paths: copied with SetContent, and exported
// to XML and imported into a new operation. Both results must have the same stored form as the
// source, so a setting that is lost on one path shows up as a difference in the text.
TEST_F(DupOperationTest, RoundTripsThroughStoredFormAndXml) {
  struct Case {
    const char* what;
    std::function<void(KEL_DupOperation*)> set;
    std::vector<std::string> lines;  // exported elements; empty: not compared
  };
  // The "filter *" case expects the same lines as the defaults: a filter that matches everything
  // is not written, and neither is the default scanning mode.
  const std::vector<Case> cases = {
      {"defaults", [](KEL_DupOperation*) {},
       {"\t<signature>SHA256</signature>\r\n", "\t<sets>1000</sets>\r\n"}},
      {"filter *", [](KEL_DupOperation* op) { op->SetUseFileFilter(1); },
       {"\t<signature>SHA256</signature>\r\n", "\t<sets>1000</sets>\r\n"}},
      {"filter, parallel, md5",
       [](KEL_DupOperation* op) {
         op->SetUseFileFilter(1);
         op->SetFileFilter("*.jpg");
         op->SetScanningMode(1);
         op->SetSignatureType(2);
         op->SetMaxDupFileSet(7);
       },
       {"\t<signature>MD5</signature>\r\n", "\t<sets>7</sets>\r\n", "\t<filter>*.jpg</filter>\r\n",
        "\t<scanning>PARALLEL</scanning>\r\n"}},
      {"report",
       [](KEL_DupOperation* op) {
         op->SetSaveReport(1);
         // Type 2 is the CSV report, as the import test below shows with its CSV element.
         op->SetReportType(2);
         op->SetReportFile("/srv/reports");
         op->SetReportTitle("Dups");
       },
       {}},
      {"actions, rules, options, excludes",
       [](KEL_DupOperation* op) {
         KEL_DupAction* a = nullptr;
         op->GetActionList()->AddAction(&a);
         a->SetActionType(KEL_DUP_ACTION_MOVE_TO);
         a->SetActionValue("/srv/moved dups");
         a->SetOriginalMode(KEL_DUP_ORIGINAL_NEWEST);
         // The same pointer is redirected to the new action by every AddAction, so the calls after
         // it configure the action added last.
         op->GetActionList()->AddAction(&a);
         a->SetOriginalMode(KEL_DUP_ORIGINAL_LOCATION);
         a->SetOriginalLocation("/data/keep");
         a->SetActionType(KEL_DUP_ACTION_DELETE);
         // Only the second action has select rules. The operation gets search rules of its own
         // further down, so the round trip would also reveal the two lists being mixed up.
         AddRules(a->GetSelectRules());
         op->GetActionList()->AddAction(&a);  // the defaults: oldest kept, LINK
         op->SetActionsMode(KEL_DUP_ACTIONS_EXECUTE);
         AddRules(op->GetSearchRules());
         op->GetProcessOptions()->SetStreamCount(4);
         op->GetExcludeDirs()->AddField("/proc", "");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_DupOperation op(&user_);
    c.set(&op);
    const std::vector<std::string> lines = ExportLines(op);
    // An empty list means that the exact lines are not compared; the round trip below still covers
    // such a case.
    if (!c.lines.empty()) {
      EXPECT_EQ(lines, c.lines);
    }

    KEL_DupOperation stored(&user_);
    ASSERT_EQ(stored.SetContent(&op), 1);
    EXPECT_EQ(Stored(stored), Stored(op));

    KEL_DupOperation imported(&user_);
    // The XML cannot carry this flag in every case, since an active "*" filter exports exactly
    // like no filter. It is copied by hand, as is the process mode, because the stored forms could
    // not match otherwise.
    imported.SetUseFileFilter(op.GetUseFileFilter());
    imported.SetProcessMode(op.GetProcessMode());
    ASSERT_EQ(Import(&imported, Joined(lines)), 1);
    EXPECT_EQ(Joined(ExportLines(imported)), Joined(lines));
    EXPECT_EQ(Stored(imported), Stored(op));
    // Only a command that executes its actions counts as changing files. Of the cases here that is
    // the last one, although others set options too.
    EXPECT_EQ(imported.IsChangingFiles(), op.GetActionsMode() == KEL_DUP_ACTIONS_EXECUTE);
  }
}

TEST_F(DupOperationTest, ImportWithoutSignatureAndSetsTakesTheDefaults) {
  KEL_DupOperation op(&user_);
  // Values other than the defaults are set first, so the checks prove that the import resets them
  // and does not merely leave them untouched.
  op.SetSignatureType(1);
  op.SetMaxDupFileSet(5);
  ASSERT_EQ(Import(&op, "<filter>*</filter>"), 1);
  EXPECT_EQ(op.GetSignatureType(), 0u);
  EXPECT_EQ(op.GetMaxDupFileSet(), 1000u);
  // A filter of "*" restricts nothing, so importing it leaves the file filter switched off.
  EXPECT_EQ(op.GetUseFileFilter(), 0);
  EXPECT_EQ(std::string(op.GetReportTitle()), "Quorix Duplicate Files Report");
  // An unknown report type fails the whole import, and saving must not be left switched on by the
  // half-read element. The same operation then accepts a valid report.
  EXPECT_EQ(Import(&op, "<report type='TEST'/>"), 0);
  EXPECT_EQ(op.GetSaveReport(), 0);
  EXPECT_EQ(Import(&op, "<report type='CSV'><title>T</title></report>"), 1);
  EXPECT_EQ(op.GetSaveReport(), 1);
  EXPECT_EQ(op.GetReportType(), 2u);
}

TEST_F(DupOperationTest, ActionListKeepsIdsAndLongDestinations) {
  KEL_DupActionList list(&user_);
  KEL_DupAction* a = nullptr;
  // At 305 characters the destination would reveal a short fixed buffer on the way through the
  // stored form.
  const std::string longDest = "/srv/" + std::string(300, 'd');
  for (int i = 0; i < 3; ++i) list.AddAction(&a);
  // The pointer still refers to the third action, id 2. Deleting id 1 afterwards must leave that
  // action and its destination alone.
  a->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  a->SetActionValue(longDest.c_str());
  ASSERT_EQ(list.DeleteAction(1), 1);
  // An id that is no longer in the list gives 0 and is not taken as a position: position 1 is now
  // occupied by the action with id 2.
  EXPECT_EQ(list.DeleteAction(1), 0);
  list.SetActionsMode(KEL_DUP_ACTIONS_EXECUTE);

  KEL_ConfigObj object("ActionList");
  ASSERT_EQ(list.Serialize(&object), 1);
  KEL_DupActionList back(&user_);
  ASSERT_EQ(back.Deserialize(&object), 1);
  ASSERT_EQ(back.GetActionCount(), 2u);
  EXPECT_EQ(back.GetActionAt(0)->GetActionId(), 0u);
  // Ids are not renumbered on loading, so position and id differ after a deletion. The next id
  // must be 3; taking the action count of 2 instead would give out an id already in use.
  EXPECT_EQ(back.GetActionAt(1)->GetActionId(), 2u);
  EXPECT_EQ(std::string(back.GetActionAt(1)->GetActionValue()), longDest);
  EXPECT_EQ(back.GetActionsMode(), KEL_DUP_ACTIONS_EXECUTE);
  ASSERT_EQ(back.AddAction(&a), 1);
  EXPECT_EQ(a->GetActionId(), 3u);  // the stored next id

  KEL_ConfigObj empty("ActionList");
  EXPECT_EQ(back.Deserialize(&empty), 0);  // no "ActionList" child
}

TEST_F(DupOperationTest, ActionXmlVariants) {
  struct Case {
    const char* xml;
    int ok;
    uint32_t mode, type;
    const char* value;
  };
  // The parts of an action are not equally strict. An unknown time word such as SOMETIME falls
  // back to the oldest file, but the operation must match exactly: lower-case "delete" and an
  // empty element fail. A missing original element, or one without its mode, fails too. In the DIR
  // case "/data//keep/" is stored as "/data/keep", with the double and the trailing slash removed.
  const std::vector<Case> cases = {
      {"<action><original mode='MTIME'>NEWEST</original><do mode='MOVE-TO'>/srv/x y</do></action>",
       1, KEL_DUP_ORIGINAL_NEWEST, KEL_DUP_ACTION_MOVE_TO, "/srv/x y"},
      {"<action><original mode='MTIME'>OLDEST</original><do>DELETE</do></action>", 1,
       KEL_DUP_ORIGINAL_OLDEST, KEL_DUP_ACTION_DELETE, ""},
      {"<action><original mode='DIR'>/data//keep/</original><do>LINK</do></action>", 1,
       KEL_DUP_ORIGINAL_LOCATION, KEL_DUP_ACTION_LINK, ""},
      {"<action><original mode='MTIME'>SOMETIME</original><do>LINK</do></action>", 1,
       KEL_DUP_ORIGINAL_OLDEST, KEL_DUP_ACTION_LINK, ""},
      {"<action><original mode='MTIME'>OLDEST</original><do>delete</do></action>", 0, 0, 0, ""},
      {"<action><original mode='MTIME'>OLDEST</original><do></do></action>", 0, 0, 0, ""},
      {"<action><do>DELETE</do></action>", 0, 0, 0, ""},
      {"<action><original>OLDEST</original><do>DELETE</do></action>", 0, 0, 0, ""},
      {"<action><original mode='MTIME'>OLDEST</original></action>", 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    Parsed parsed;
    KEL_DupActionList list(&user_);
    const std::string xml = std::string("<actions mode='SELECT'>") + c.xml + "</actions>";
    ASSERT_EQ(list.ImportXml(parsed.Load(xml)), c.ok);
    if (!c.ok) {
      // A rejected action must not stay in the list half filled, where it could later be run with
      // default settings.
      EXPECT_EQ(list.GetActionCount(), 0u);
      continue;
    }
    const KEL_DupAction* a = list.GetActionAt(0);
    EXPECT_EQ(a->GetOriginalMode(), c.mode);
    EXPECT_EQ(a->GetActionType(), c.type);
    EXPECT_EQ(std::string(a->GetActionValue()), c.value);
    if (c.mode == KEL_DUP_ORIGINAL_LOCATION) {
      EXPECT_EQ(std::string(a->GetOriginalLocation()), "/data/keep");
    }
  }
  Parsed parsed;
  KEL_DupActionList list(&user_);
  EXPECT_EQ(list.ImportXml(parsed.Load("<actions><action/></actions>")), 0);  // no MODE
}

TEST_F(DupOperationTest, ActionDescriptionsAndValidate) {
  struct Case {
    uint32_t mode, type, select;
    bool rules;
    const char* value;
    const char* text;
  };
  // The match clause depends on the presence of rules and not on the select mode: the first case
  // has mode 0 but no rules, and its text has no such clause. With rules, 0 reads as all files and
  // 1 as any file.
  const std::vector<Case> cases = {
      {KEL_DUP_ORIGINAL_NEWEST, KEL_DUP_ACTION_LINK, 0, false, "",
       "Original is the newest file, replace all duplicate files with links"},
      {KEL_DUP_ORIGINAL_OLDEST, KEL_DUP_ACTION_DELETE, 1, true, "",
       "Original is the oldest file, match any file, delete all duplicate files"},
      {KEL_DUP_ORIGINAL_LOCATION, KEL_DUP_ACTION_MOVE_TO, 0, true, "/srv/m",
       "Original is located in (/data), match all files, move all duplicate files to (/srv/m)"},
  };
  for (const Case& c : cases) {
    KEL_DupAction a(&user_);
    a.SetOriginalMode(c.mode);
    // The location is set in every case but may appear only in the text of the location mode.
    a.SetOriginalLocation("/data");
    a.SetActionType(c.type);
    a.SetSelectMode(c.select);
    a.SetActionValue(c.value);
    if (c.rules) AddRules(a.GetSelectRules());
    char buffer[256];
    ASSERT_EQ(a.BuildDescription(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, c.text);
    // Twelve bytes hold 11 characters and the terminator, here "Original is". A text that is cut
    // short still counts as success, so callers cannot detect it from the result.
    char small[12];
    ASSERT_EQ(a.BuildDescription(small, sizeof small), 1);
    EXPECT_EQ(std::string(small), std::string(c.text).substr(0, 11));
  }

  qrxtest::TempDir temp;
  // Neither level of this path exists yet, so Validate has to create the parent as well, and the
  // blank in the name must survive.
  const std::filesystem::path dest = temp / "a/b dest";
  KEL_DupAction move(&user_);
  move.SetActionType(KEL_DUP_ACTION_MOVE_TO);
  EXPECT_EQ(move.Validate(), 0);  // no destination
  move.SetActionValue(dest.c_str());
  // Validation is not a pure check: for a move it creates the destination directory as a side
  // effect.
  ASSERT_EQ(move.Validate(), 1);
  EXPECT_TRUE(std::filesystem::is_directory(dest));
  KEL_DupAction located(&user_);
  located.SetOriginalMode(KEL_DUP_ORIGINAL_LOCATION);
  // The location mode without a location is refused, whatever the action would do with the
  // duplicates.
  EXPECT_EQ(located.Validate(), 0);
}
