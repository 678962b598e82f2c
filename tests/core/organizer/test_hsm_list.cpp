// Organiser actions, operations and lists: the stored and XML forms, the
// older single-operation form, duplicate names, validation of action
// folders, the display texts and the count of operations that move or
// delete.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/process/KEL_Process.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/core/organizer/HsmRunRig.h"

using hsmtest::AddOp;

namespace {

// Fixture that builds operation lists and compares them after they have been written and read
// back. Fill makes a list, ToXml turns a list into XML text and parses it again, and ExpectSame
// checks a loaded list against the one it came from. The lists are locals of the tests and are
// given the address of the fixture's user, which outlives them.
class HsmList : public ::testing::Test {
 protected:
  // Every action type once, names and values with XML's special characters,
  // a destination of 4,000 bytes, run-wide options on the first operation
  // and each operation's own options.
  void Fill(KEL_HsmOperationList* list, uint32_t mode) {
    list->SetProcessMode(mode);
    // The slash and 3,999 letters make 4,000 bytes, a long value still under the 4,095 bytes that
    // SetValue accepts at most.
    const std::string longDest = "/" + std::string(3999, 'L');
    const std::string odd = "/tmp/a & b < c 'q' \"d\" >";
    struct Op {
      const char* name;
      const char* exts;
      uint32_t type;
      std::string value;
    } ops[] = {
        {"copy & <keep> 'it' \"now\"", "TXT JPG", KEL_HSM_COPY_TO, longDest},
        {"move", "DAT", KEL_HSM_MOVE_TO, odd},
        {"delete", "TMP", KEL_HSM_DELETE, ""},
        {"run", nullptr, KEL_HSM_EXECUTE, "sh -c 'echo \"$1\" & wait' x"},
        {"Move", "LOG", KEL_HSM_MOVE_AND_LINK, "/tmp/links"},
        {"gz", "CSV", KEL_HSM_COMPRESS, ""},
        {"gzcopy", "XML", KEL_HSM_COMPRESSED_COPY, "/tmp/gz copy"},
        {"gzmove", "MD", KEL_HSM_COMPRESSED_MOVE, "/tmp/gzmove"},
    };
    // The order of the rows matters: the calls below pick operations by index, and ExpectSame
    // expects each loaded id to equal its index. "move" and "Move" can stand in one list because
    // names are compared with case.
    for (const Op& op : ops) AddOp(list, &user, op.name, op.exts, op.type, op.value);
    KEL_ProcessOptions* first = list->GetOperation(0)->GetOptions();
    first->SetStreamCount(4);
    first->SetRetryCount(2);
    first->SetRetryTimeOut(5);
    first->SetMaxPendingTask(10);
    first->SetShowProgress(1);
    first->SetOverwriteMode(KEL_OVERWRITE_SKIP);
    first->SetDoVerify(1);
    KEL_ProcessOptions* second = list->GetOperation(1)->GetOptions();
    second->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
    second->SetCopyMetaData(KEL_COPY_META_TIME | KEL_COPY_META_PERM);
    second->SetDoWipe(1);
    second->SetWipeMode(KEL_WIPE_DOD_7);
    // Index 6 is "gzcopy". Options set on an operation in the middle show that each one keeps its
    // own, and not just those at the front.
    list->GetOperation(6)->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_IF_NEWER);
  }

  // Expects a to be the source and b the loaded copy, since ids are checked on b alone. A failed
  // assertion in here ends this helper but not the calling test.
  void ExpectSame(const KEL_HsmOperationList& a, const KEL_HsmOperationList& b) {
    EXPECT_EQ(a.GetProcessMode(), b.GetProcessMode());
    // Has to stop the helper when it fails: the loop runs to a's count and would otherwise ask b
    // for operations it does not have.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (size_t i = 0; i < a.GetCount(); ++i) {
      const KEL_HsmOperation* x = a.GetOperation(i);
      const KEL_HsmOperation* y = b.GetOperation(i);
      SCOPED_TRACE(x->GetName());
      EXPECT_STREQ(x->GetName(), y->GetName());
      EXPECT_EQ(y->GetId(), static_cast<int32_t>(i));
      EXPECT_EQ(x->GetAction()->GetType(), y->GetAction()->GetType());
      EXPECT_STREQ(x->GetAction()->GetValue(), y->GetAction()->GetValue());
      EXPECT_EQ(x->GetRules()->GetRuleCount(), y->GetRules()->GetRuleCount());
      // Options are compared through their serialised form, so a field that Serialize writes is
      // covered without being named here. Both objects get the same name, which leaves their
      // contents as the difference to look for.
      KEL_ConfigObj ox("o"), oy("o");
      ASSERT_EQ(x->GetOptions()->Serialize(&ox), 1);
      ASSERT_EQ(y->GetOptions()->Serialize(&oy), 1);
      EXPECT_EQ(ox.IsEqual(oy), 1) << "options of " << x->GetName();
      KEL_ConfigObj rulesX("r"), rulesY("r");
      x->GetRules()->Serialize(&rulesX);
      y->GetRules()->Serialize(&rulesY);
      EXPECT_EQ(rulesX.IsEqual(rulesY), 1);
    }
  }

  // The list's XML inside a command element, parsed back.
  bool ToXml(const KEL_HsmOperationList& list, KEL_XmlFile* file, std::string* text) {
    KEL_XmlExporter exporter;
    // The export needs an element around it: the parsed file's first element is then "organize",
    // and that is what ImportXml is given. If a step fails, the function returns false with text
    // untouched.
    if (!exporter.AddString(0, "<organize name='x'>") || !list.ExportXml(&exporter) ||
        !exporter.AddString(0, "</organize>"))
      return false;
    uint32_t length = 0;
    // The text is filled before parsing, so a test can print it when the parser refuses it.
    exporter.ExportData(text, &length);
    KEL_XmlParser parser(1, 1);
    return parser.LoadXmlData(text->data(), text->size(), file) == 1;
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

TEST_F(HsmList, ListsRoundTripThroughTheStoredFormAndXml) {
  for (uint32_t mode : {KEL_HSM_MODE_PREVIEW, KEL_HSM_MODE_DIRECT}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    KEL_HsmOperationList list(&user);
    Fill(&list, mode);
    KEL_HsmOperationList stored(&user);
    ASSERT_EQ(stored.SetContent(&list), 1);
    ExpectSame(list, stored);

    KEL_XmlFile file;
    std::string text;
    ASSERT_TRUE(ToXml(list, &file, &text)) << text;
    // Compares two truth values: the element must be there in preview mode and must be absent in
    // direct mode.
    EXPECT_EQ(text.find("<preview>yes</preview>") != std::string::npos,
              mode == KEL_HSM_MODE_PREVIEW);
    // A delete has no value, so its type name is the element's text and there is no mode
    // attribute.
    EXPECT_NE(text.find("\t\t<do>DELETE</do>"), std::string::npos) << text;
    // All five of XML's special characters occur in this name, and each must be escaped inside the
    // quoted attribute.
    EXPECT_NE(text.find("<action name='copy &amp; &lt;keep&gt; &apos;it&apos; &quot;now&quot;'>"),
              std::string::npos);
    KEL_HsmOperationList imported(&user);
    ASSERT_EQ(imported.ImportXml(file.GetFirstElement()), 1) << text;
    ExpectSame(list, imported);
  }
}

TEST_F(HsmList, DoElementsReadEitherForm) {
  // With a valid mode attribute, the mode gives the type and the text is the value, which may be
  // empty. Without one, the text itself is the type name. An unknown mode is reported and the text
  // is then tried as a type: "copy-to" with EXECUTE still loads, while "NOPE" with /x fails on the
  // text. Both forms match case exactly, so "delete" is refused.
  struct Case {
    const char* xml;
    int ok;
    uint32_t type;
    const char* value;
    const char* report;
  } cases[] = {
      {"<do mode='COPY-TO'>/a/b</do>", 1, KEL_HSM_COPY_TO, "/a/b", nullptr},
      {"<do mode='COPY-TO'></do>", 1, KEL_HSM_COPY_TO, "", nullptr},
      {"<do>DELETE</do>", 1, KEL_HSM_DELETE, "", nullptr},
      {"<do mode='copy-to'>EXECUTE</do>", 1, KEL_HSM_EXECUTE, "", "Invalid MODE value - copy-to"},
      {"<do mode='NOPE'>/x</do>", 0, 0, nullptr, "Invalid DO value - /x"},
      {"<do></do>", 0, 0, nullptr, "DO value is missing"},
      {"<do>delete</do>", 0, 0, nullptr, "Invalid DO value - delete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    KEL_XmlParser parser(1, 1);
    KEL_XmlFile file;
    ASSERT_EQ(parser.LoadXmlData(c.xml, std::strlen(c.xml), &file), 1);
    qrxtest::ReportCapture reports;
    KEL_HsmAction action;
    EXPECT_EQ(action.ImportXml(file.GetFirstElement()), c.ok);
    if (c.ok) {
      EXPECT_EQ(action.GetType(), c.type);
      EXPECT_STREQ(action.GetValue(), c.value);
    }
    // A null report means that the row makes no check on messages, not that silence is expected.
    if (c.report) {
      EXPECT_TRUE(reports.Has(c.report)) << testing::PrintToString(reports.texts());
    }
  }
  // A value of 4096 bytes or more is refused whole, never cut.
  const std::string tooLong = "<do mode='COPY-TO'>/" + std::string(4095, 'v') + "</do>";
  // The slash and 4,095 letters make 4,096 bytes, one more than the longest value accepted.
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(tooLong.data(), tooLong.size(), &file), 1);
  qrxtest::ReportCapture reports;
  KEL_HsmAction action;
  EXPECT_EQ(action.ImportXml(file.GetFirstElement()), 0);
  EXPECT_TRUE(reports.Has("DO value is too long"));
}

TEST_F(HsmList, DuplicateNamesFailTheImportButLoadFromTheStoredForm) {
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "same", "TXT", KEL_HSM_DELETE, "");
  AddOp(&list, &user, "Same", "TXT", KEL_HSM_DELETE, "");  // case matters
  EXPECT_EQ(list.GetCount(), 2u);
  {
    qrxtest::ReportCapture reports;
    KEL_HsmOperation* op = nullptr;
    EXPECT_EQ(list.AddOperation("same", &op), 0);
    EXPECT_TRUE(reports.Has("Duplicate organize operation name - same"));
  }
  // Rename the second to the first's name behind the list's back: the XML
  // import refuses it, the stored form loads it.
  list.GetOperation(1)->SetName("same");
  KEL_XmlFile file;
  std::string text;
  ASSERT_TRUE(ToXml(list, &file, &text));
  KEL_HsmOperationList imported(&user);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(imported.ImportXml(file.GetFirstElement()), 0);
  EXPECT_TRUE(reports.Has("Duplicate organize action name - same"));
  KEL_HsmOperationList stored(&user);
  EXPECT_EQ(stored.SetContent(&list), 1);
  EXPECT_EQ(stored.GetCount(), 2u);
  EXPECT_EQ(stored.DeleteOperation("nothing"), 0);
  // Both entries now bear this name, and one call removes just one of them: the count goes from 2
  // to 1.
  EXPECT_EQ(stored.DeleteOperation("same"), 1);
  EXPECT_EQ(stored.GetCount(), 1u);
}

TEST_F(HsmList, TheOlderSingleOperationFormLoadsWithItsCallersName) {
  KEL_HsmOperation op(&user);
  op.SetName("old");
  op.GetAction()->SetType(KEL_HSM_MOVE_TO);
  op.GetAction()->SetValue("/old/place");
  KEL_ConfigObj object("Cmd");
  ASSERT_EQ(op.Serialize(&object), 1);
  // The operation's fields lie directly in the command's object here, and this field beside them
  // completes the older form.
  ASSERT_EQ(object.AddField("SearchOperation", uint32_t{1}), 1);
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "kept", nullptr, KEL_HSM_DELETE, "");
  // The name passed in wins over the stored one: the operation was saved as "old" and must come
  // back as "given".
  ASSERT_EQ(list.Deserialize(&object, "given"), 1);
  ASSERT_EQ(list.GetCount(), 2u) << "appended, the list not cleared";
  EXPECT_STREQ(list.GetOperation(1)->GetName(), "given");
  // The id stays -1 although the operation stands at index 1, unlike the lists in ExpectSame,
  // whose ids follow the index.
  EXPECT_EQ(list.GetOperation(1)->GetId(), -1);
  EXPECT_STREQ(list.GetOperation(1)->GetAction()->GetValue(), "/old/place");
  // An operation that cannot be read is dropped; the call still succeeds.
  object.DeleteField("Action");
  EXPECT_EQ(list.Deserialize(&object, nullptr), 1);
  EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(HsmList, ValidateMakesMissingActionFoldersAndRefusesEmptyValues) {
  // What stands in the way of a folder that cannot be made is named: the
  // missing level above it, or an entry of its name that is no folder.
  dir.WriteFile("plain", "p");
  // A fifo exists under the wanted name but is no directory, so the folder can be neither used nor
  // made.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    uint32_t type;
    std::string value;
    int ok;
    bool made;
    std::string told;  // the report, when refused
  } cases[] = {
      {KEL_HSM_COPY_TO, dir / "made", 1, true, ""},
      {KEL_HSM_COMPRESSED_MOVE, dir / "made2", 1, true, ""},
      {KEL_HSM_MOVE_TO, "", 0, false, "Cannot create organizing action directory - "},
      {KEL_HSM_MOVE_AND_LINK, dir / "no/parent", 0, false,
       "Cannot create organizing action directory - " + (dir / "no/parent") + " (" +
           (dir / "no") + " does not exist)"},
      {KEL_HSM_COPY_TO, dir / "fifo", 0, false,
       "Cannot create organizing action directory - " + (dir / "fifo") + " (Not a directory)"},
      {KEL_HSM_COPY_TO, dir / "plain/sub", 0, false,
       "Cannot create organizing action directory - " + (dir / "plain/sub") + " (" +
           (dir / "plain") + ": Not a directory)"},
      {KEL_HSM_DELETE, "", 1, false, ""},
      {KEL_HSM_EXECUTE, "", 1, false, ""},
      {KEL_HSM_COMPRESS, "", 1, false, ""},
  };
  // Validate makes the last level alone: "made" appears below the existing test folder, but
  // "no/parent" is refused because "no" is missing. Actions without a destination folder pass with
  // an empty value.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + c.value);
    KEL_HsmAction action;
    action.SetType(c.type);
    action.SetValue(c.value.c_str());
    qrxtest::ReportCapture reports;
    EXPECT_EQ(action.Validate(), c.ok);
    struct stat st;
    if (c.made) {
      EXPECT_EQ(stat(c.value.c_str(), &st), 0);
    }
    if (!c.ok) {
      // Compares the whole list of reports, so a second message for the same refusal would fail
      // too.
      EXPECT_EQ(reports.texts(), std::vector<std::string>{c.told});
    }
  }
}

TEST_F(HsmList, ChangeCountDescriptionsAndValueLimits) {
  struct Case {
    std::vector<uint32_t> types;
    uint32_t count;
  } cases[] = {
      {{KEL_HSM_COPY_TO, KEL_HSM_EXECUTE, KEL_HSM_COMPRESS, KEL_HSM_COMPRESSED_COPY,
        KEL_HSM_COMPRESSED_MOVE},
       0},
      {{KEL_HSM_MOVE_TO}, 1},
      {{KEL_HSM_DELETE, KEL_HSM_MOVE_AND_LINK, KEL_HSM_COPY_TO}, 2},
      {{}, 0},
  };
  // Move, delete, and move-and-link each add one. The third list therefore gives 2, its copy
  // adding nothing, and the five types of the first list give 0.
  for (const Case& c : cases) {
    KEL_HsmOperationList list(&user);
    int n = 0;
    // The running number keeps the names distinct, as a list refuses a repeated one.
    for (uint32_t type : c.types) AddOp(&list, &user, std::to_string(n++), nullptr, type, "/x");
    EXPECT_EQ(list.GetChangeOpCount(), c.count);
  }
  KEL_HsmAction action;
  action.SetType(KEL_HSM_COMPRESSED_MOVE);
  action.SetValue("/dest/folder");
  // Twelve bytes hold eleven characters and the terminating null, which cuts the text after
  // "Compress an".
  char small[12];
  EXPECT_EQ(action.BuildDescription(small, sizeof small), 1);
  EXPECT_STREQ(small, "Compress an") << "bounded by the length";
  char text[64];
  EXPECT_EQ(action.BuildDescription(text, sizeof text), 1);
  EXPECT_STREQ(text, "Compress and Move To: /dest/folder");
  // SetType takes an unknown number without complaint; it shows up later, as a failed description
  // and the type name "INV".
  action.SetType(9);
  EXPECT_EQ(action.BuildDescription(text, sizeof text), 0);
  EXPECT_STREQ(action.GetTypeName(), "INV");
  EXPECT_EQ(action.SetValue(std::string(4096, 'x').c_str()), 0);
  // A stored value of 4,095 bytes comes back whole.
  action.SetType(KEL_HSM_EXECUTE);
  const std::string longest(4095, 'c');
  ASSERT_EQ(action.SetValue(longest.c_str()), 1);
  KEL_ConfigObj object("a");
  ASSERT_EQ(action.Serialize(&object), 1);
  KEL_HsmAction back;
  ASSERT_EQ(back.Deserialize(&object), 1);
  EXPECT_EQ(back.GetValue(), longest);
}

// Quotes group text and are dropped, and they may start in the middle of a word: a"b c"d becomes
// "ab cd", and an empty pair yields an empty word. Dollar signs and backquotes stay as written. A
// backslash does not escape: if it did, the fourth line would split into two words instead of
// failing on its open quote.
TEST_F(HsmList, CommandLinesSplitIntoWordsWithoutExpansion) {
  struct Case {
    const char* line;
    int ok;
    std::vector<std::string> words;
  } cases[] = {
      {"prog a  b", 1, {"prog", "a", "b"}},
      {"  'one word' \"two words\"\t$(x) `y`", 1, {"one word", "two words", "$(x)", "`y`"}},
      {"a\"b c\"d 'it\"s' \"\"", 1, {"ab cd", "it\"s", ""}},
      {"back\\slash \\'", 0, {}},
      {"unclosed 'quote", 0, {}},
      {"   ", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> words;
    EXPECT_EQ(KEL_SplitCommandLine(c.line, &words), c.ok);
    // Checked for refused lines as well: "unclosed" is a complete word before the open quote, yet
    // no words may be left behind.
    EXPECT_EQ(words, c.words);
  }
}

}  // namespace
