// The disk-space operation and its condition records: stored forms, XML
// elements of a saved command, import errors and description texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/diskspace/KEL_SizeAction.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

// Reduces an operation to its stored text, so that two operations can be compared whole, in one
// string comparison, instead of getter by getter.
std::string Stored(const KEL_SizeOperation& operation) {
  return qrxtest::StoredText(operation, "SizeOperation");
}

std::string Exported(const KEL_SizeOperation& operation) {
  return qrxtest::ExportedText(operation);
}

// Parses `document` and hands its first element to `import`.
template <class F>
int WithElement(const std::string& document, F import) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  EXPECT_EQ(parser.LoadXmlData(document.data(), document.size(), &file), 1) << document;
  // The parsed file is destroyed when this function returns, so `import` must take all it needs
  // from the element during the call and keep no pointer to it.
  return import(file.GetFirstElement());
}

class SizeOperationTest : public ::testing::Test {
 protected:
  // Gives the operation two unlike conditions and settings for the filter, scan and report. The
  // apostrophe, ampersand and angle brackets in the texts are XML markup characters, so the round
  // trip holds only if export escapes them and import restores them.
  void Fill(KEL_SizeOperation* op) {
    op->SetUseFileFilter(1);
    op->SetFileFilter("*.log");
    op->SetScanningMode(1);
    op->SetSaveReport(1);
    op->SetReportType(2);
    op->SetReportFile("/tmp/out it's.csv");
    op->SetReportTitle("Space & more");
    op->SetExportLevels(3);
    op->SetExportPerLevel(10);
    KEL_SizeActionList* list = op->GetActionList();
    list->SetActionsMode(KEL_SIZE_ACTIONS_EXECUTE);
    KEL_SizeAction* action = nullptr;
    // AddAction points `action` at the list's own new entry, so the setters below change the list
    // in place. An ASSERT that fails here leaves Fill only, not the calling test.
    ASSERT_EQ(list->AddAction(&action), 1);
    action->SetCondMode(KEL_SIZE_MODE_DIRECTORY);
    action->SetCondDir("/srv/data");
    action->SetCondType(KEL_SIZE_COND_LT);
    action->SetCondValue(5000);
    action->SetCondUnits(KEL_SIZE_UNITS_TBYTES);
    action->SetActionType(KEL_SIZE_ACTION_CUSTOM_CMD);
    action->SetActionValue("/usr/bin/clean <now>");
    // The pointer now moves to the second entry, which keeps the directory, comparison and value
    // of a new condition.
    ASSERT_EQ(list->AddAction(&action), 1);
    action->SetCondMode(KEL_SIZE_MODE_EACH_INPUT);
    action->SetCondUnits(KEL_SIZE_UNITS_PSPACE);
    action->SetActionType(KEL_SIZE_ACTION_EMAIL_TEXT);
    action->SetActionValue("ann@example.org");
  }

  // Must stay above user_, which is built from its address: members are constructed in this order
  // and destroyed in reverse.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

// One filled operation serves every round trip, and the trimmed form is loaded over it near the
// end. Checks that rely on the values from Fill therefore have to come before that Deserialize.
TEST_F(SizeOperationTest, DefaultsAndRoundTrips) {
  KEL_SizeOperation defaults(&user_);
  EXPECT_STREQ(defaults.GetReportTitle(), "Quorix Disk Space Analysis Report");
  EXPECT_EQ(defaults.GetExportLevels(), 1000000u);
  // An operation left at its defaults exports as no text at all.
  EXPECT_EQ(Exported(defaults), "");

  KEL_SizeOperation op(&user_);
  Fill(&op);
  const std::string stored = Stored(op);

  // Configuration object and deep copy.
  KEL_SizeOperation copy(&user_);
  ASSERT_EQ(copy.SetContent(&op), 1);
  EXPECT_EQ(Stored(copy), stored);
  EXPECT_EQ(copy.GetActionList()->GetCount(), 2u);
  // The two conditions have ids 0 and 1, so the copy must hand out 2 next.
  EXPECT_EQ(copy.GetActionList()->GetNextId(), 2u);

  // XML: a parallel operation exported and imported again gives the same
  // elements and settings.
  const std::string xml = Exported(op);
  EXPECT_NE(xml.find("<scanning>PARALLEL</scanning>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<actions mode='EXECUTE'>"), std::string::npos) << xml;
  // This is the first condition from Fill: the comparison, value and units become attributes,
  // while the directory is the element's text.
  EXPECT_NE(xml.find("<for mode='DIR' op='LT' value='5000' units='TBYTES'>/srv/data</for>"),
            std::string::npos) << xml;
  KEL_SizeOperation imported(&user_);
  // Export yields the elements without a common root, so they are wrapped in one before parsing;
  // WithElement then passes that root to ImportXml.
  ASSERT_EQ(WithElement("<command>" + xml + "</command>",
                        [&](const KEL_XmlElement* e) { return imported.ImportXml(e); }),
            1);
  EXPECT_EQ(Exported(imported), xml);
  EXPECT_EQ(imported.GetScanningMode(), 1u);
  EXPECT_STREQ(imported.GetReportFile(), "/tmp/out it's.csv");
  KEL_SizeAction* action = nullptr;
  ASSERT_EQ(imported.GetActionList()->GetAction(0, &action), 1);
  EXPECT_STREQ(action->GetActionValue(), "/usr/bin/clean <now>");

  // A stored form without "ActionList" keeps the operation's conditions.
  KEL_ConfigObj bare("SizeOperation");
  ASSERT_EQ(defaults.Serialize(&bare), 1);
  KEL_ConfigObj* actions = bare.GetChildObj("ActionList");
  ASSERT_NE(actions, nullptr);
  KEL_ConfigObj trimmed("SizeOperation");
  // A child object sits in the same field list as the plain fields, so comparing pointers is
  // enough to leave it out. The others are cloned because `bare` still holds the originals.
  for (KEL_Field* field = bare.GetFieldList()->GetHead(); field; field = field->GetNextField())
    if (field != actions) {
      ASSERT_EQ(trimmed.AddField(field->Clone()), 1);
    }
  ASSERT_EQ(op.Deserialize(&trimmed), 1);
  // The stored form came from an operation with default settings. A count of 2 shows that the
  // conditions from Fill survived, and the scanning mode going from 1 to 0 shows that the other
  // settings were really loaded.
  EXPECT_EQ(op.GetActionList()->GetCount(), 2u);
  EXPECT_EQ(op.GetScanningMode(), 0u);

  // The filter "*" alone does not switch the filter on.
  KEL_SizeOperation star(&user_);
  ASSERT_EQ(WithElement("<command><filter>*</filter></command>",
                        [&](const KEL_XmlElement* e) { return star.ImportXml(e); }),
            1);
  EXPECT_EQ(star.GetUseFileFilter(), 0);
}

TEST_F(SizeOperationTest, ConditionListStoredFormsAndNextId) {
  KEL_SizeActionList list;
  KEL_SizeAction* action = nullptr;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(list.AddAction(&action), 1);
  action->SetCondDir("/a b/it's");
  // Ids 0 to 3 were given out. Once 1 and 3 are deleted, 0 and 2 remain, and a second delete of 1
  // finds nothing and returns 0.
  ASSERT_EQ(list.DeleteAction(1), 1);
  EXPECT_EQ(list.DeleteAction(1), 0);
  ASSERT_EQ(list.DeleteAction(3), 1);  // the largest id goes
  KEL_ConfigObj object("Actions");
  ASSERT_EQ(list.Serialize(&object), 1);
  KEL_SizeActionList loaded;
  ASSERT_EQ(loaded.Deserialize(&object), 1);
  EXPECT_EQ(loaded.GetCount(), 2u);
  EXPECT_EQ(loaded.GetNextId(), 3u);  // one past the largest read
  // The argument is an id, not a position: the list holds two entries, yet 2 is found. Loading
  // keeps the gap left by the deleted id 1.
  ASSERT_EQ(loaded.GetAction(2, &action), 1);
  KEL_ConfigObj none("Empty");
  EXPECT_EQ(loaded.Deserialize(&none), 0);

  // Results: two lines of the report file, odd texts kept whole.
  qrxtest::TempDir dir;
  KEL_SizeActionResult result;
  KEL_SizeAction source;
  source.SetActionType(KEL_SIZE_ACTION_REPORT_TEXT);
  // The leading space, the backslash before "b", the inner space and the final newline would each
  // be lost or altered by a reader that trims, splits or unescapes carelessly.
  source.SetActionValue(" /out/a\\b c.txt\n");
  result.SetActionData(&source);
  result.SetDirName("/home/it's\\ here");
  KEL_StringStor store;
  ASSERT_EQ(store.Create((dir / "r.txt").c_str()), 1);
  ASSERT_EQ(result.Serialize(&store), 1);
  // The file has to be closed before it is opened again, so that everything written is there to
  // read.
  ASSERT_EQ(store.Close(), 1);
  KEL_StringStor in;
  ASSERT_EQ(in.Open((dir / "r.txt").c_str()), 1);
  KEL_SizeActionResult back;
  // Set to 0 first, so that the 1 expected below can only come from Deserialize.
  back.SetProcessStatus(0);
  ASSERT_EQ(back.Deserialize(&in), 1);
  EXPECT_EQ(back.GetProcessStatus(), 1u);
  // Nobody sets this value: 1000 is what a new KEL_SizeAction holds, carried over by
  // SetActionData. A result without action data reads 0, as the last text in DescriptionTexts
  // shows.
  EXPECT_EQ(back.GetCondValue(), 1000u);
  EXPECT_EQ(back.GetActionType(), KEL_SIZE_ACTION_REPORT_TEXT);
  EXPECT_STREQ(back.GetActionValue(), " /out/a\\b c.txt\n");
  EXPECT_STREQ(back.GetDirName(), "/home/it's\\ here");
}

TEST_F(SizeOperationTest, ConditionXmlImportErrorsAndDefaults) {
  struct Case {
    const char* xml;
    int ok;
  };
  // The refused rows are, in order: no mode on actions, an unknown mode, a child other than
  // action, no for, no do, then an unknown for mode, op, units and do mode, and a value that is
  // not a number. One bad condition fails the import of the whole list.
  const Case cases[] = {
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GT' units='FILES'></for>"
       "<do mode='USER-CMD'>clean</do></action></actions>", 1},
      {"<actions><action><for mode='EID' op='GT' units='FILES'/><do mode='USER-CMD'/></action></actions>", 0},
      {"<actions mode='LATER'></actions>", 0},
      {"<actions mode='PREVIEW'><rule/></actions>", 0},
      {"<actions mode='PREVIEW'><action><do mode='USER-CMD'>x</do></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GT' units='FILES'/></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='ALL' op='GT' units='FILES'/><do mode='USER-CMD'/></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GE' units='FILES'/><do mode='USER-CMD'/></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GT' units='KBYTES'/><do mode='USER-CMD'/></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GT' units='FILES'/><do mode='RUN'/></action></actions>", 0},
      {"<actions mode='PREVIEW'><action><for mode='EID' op='GT' units='FILES' value='x1'/><do mode='USER-CMD'/></action></actions>", 0},
  };
  for (const auto& c : cases) {
    // A new list for each row, so that no condition from an earlier import can satisfy the checks.
    KEL_SizeActionList list;
    EXPECT_EQ(WithElement(c.xml, [&](const KEL_XmlElement* e) { return list.ImportXml(e); }), c.ok)
        << c.xml;
    if (c.ok) {
      KEL_SizeAction* action = nullptr;
      ASSERT_EQ(list.GetAction(0, &action), 1);
      // An absent value does not keep the 1000 of a new condition; it reads as the largest 32-bit
      // number.
      EXPECT_EQ(action->GetCondValue(), 0xFFFFFFFFu);  // VALUE absent
      EXPECT_STREQ(action->GetActionValue(), "clean");
    }
  }
  // The directory of a condition comes back normalised.
  KEL_SizeAction action;
  ASSERT_EQ(WithElement("<action><for mode='DIR' op='EQ' units='GBYTES' value='7'>/srv//data/</for>"
                        "<do mode='REPORT-CSV'>/tmp/r.csv</do></action>",
                        [&](const KEL_XmlElement* e) { return action.ImportXml(e); }),
            1);
  // The doubled slash and the trailing one are both dropped from "/srv//data/".
  EXPECT_STREQ(action.GetCondDir(), "/srv/data");
  EXPECT_EQ(action.GetCondValue(), 7u);
}

TEST_F(SizeOperationTest, DescriptionTexts) {
  struct Case {
    uint32_t mode, type, value, units, action;
    const char* description;  // of the condition; null: refused
    const char* result;       // of a result on "/srv"
  };
  // Mode 3, type 3, units 8 and action 7 are out of range. The row with mode 3 still has a result
  // text, because a result names its own directory and never uses the mode; the other three values
  // break both texts.
  const Case cases[] = {
      {0, 0, 100, 0, 0, "For Each Input Directory - Having More Than - 100 Files - Send HTML Notification",
       "Send HTML Notification For Directory - /srv - Having More Than - 100 Files"},
      {1, 1, 2, 2, 3, "For Each Top-Most Directory Under '/d' - Having Less Than - 2 GBytes Of Data - Execute Custom Command",
       "Execute Custom Command For Directory - /srv - Having Less Than - 2 GBytes Of Data"},
      {2, 2, 9, 7, 6, "For Directory '/d' - Having Exactly - 9 % Of Free Space - Save CSV Report",
       "Save CSV Report For Directory - /srv - Having Exactly - 9 % Of Free Space"},
      {2, 0, 1, 5, 5, "For Directory '/d' - Having More Than - 1 GBytes Of Space - Save Text Report",
       "Save Text Report For Directory - /srv - Having More Than - 1 GBytes Of Space"},
      {3, 0, 1, 0, 0, nullptr, "Send HTML Notification For Directory - /srv - Having More Than - 1 Files"},
      {0, 3, 1, 0, 0, nullptr, nullptr},
      {0, 0, 1, 8, 0, nullptr, nullptr},
      {0, 0, 1, 0, 7, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    KEL_SizeAction action;
    action.SetCondMode(c.mode);
    // Set for every row, though the text for mode 0 leaves it out.
    action.SetCondDir("/d");
    action.SetCondType(c.type);
    action.SetCondValue(c.value);
    action.SetCondUnits(c.units);
    action.SetActionType(c.action);
    char buffer[512];
    // The buffer is compared only after a return of 1; nothing is expected of its content after a
    // refusal.
    EXPECT_EQ(action.BuildDescription(buffer, sizeof buffer), c.description ? 1 : 0);
    if (c.description) {
      EXPECT_STREQ(buffer, c.description);
    }
    KEL_SizeActionResult result;
    result.SetActionData(&action);
    // Differs from the condition's "/d", so the text shows which of the two directories a result
    // prints.
    result.SetDirName("/srv");
    EXPECT_EQ(result.BuildDescription(buffer, sizeof buffer), c.result ? 1 : 0);
    if (c.result) {
      EXPECT_STREQ(buffer, c.result);
    }
  }
  KEL_SizeActionResult result;
  result.SetDirName("/srv");
  char buffer[256];
  // Without action data the condition part falls back to "More Than", 0 and "Files". The prefix is
  // copied as given, with its trailing space, and no action name is added.
  ASSERT_EQ(result.BuildResultDescription("Quorix Notification: ", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "Quorix Notification: /srv - Having More Than - 0 Files");
  KEL_SizeAction invalid;
  invalid.SetCondMode(9);
  // The name getter answers an unknown mode with a fixed text, where BuildDescription returns 0.
  EXPECT_STREQ(invalid.GetCondModeName(), "INV");
}

}  // namespace
