// The operation base: its stored form, deep copies, and the inputs with
// their description and signature.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

// Comparing this text covers just what Serialize writes. The inputs are not part of it, so tests
// that care about them also compare Signature.
std::string Stored(const KEL_Operation& operation) {
  return qrxtest::StoredText(operation, "Operation");
}

// Fills the operation's rules from an XML fragment of rules.
void LoadRules(KEL_Operation* operation, const std::string& rules) {
  // ImportXml is handed the document's first element, so the fragment's rules need one common
  // parent around them.
  const std::string document = "<rules logic='or'>" + rules + "</rules>";
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  // A failed ASSERT returns from this helper only, which is why it is void; the calling test runs
  // on with the failure recorded.
  ASSERT_EQ(parser.LoadXmlData(document.data(), document.size(), &file), 1);
  KEL_SearchRuleFactory factory;
  operation->GetSearchRules()->SetRuleLogic(KEL_RULE_LOGIC_OR);
  ASSERT_EQ(operation->GetSearchRules()->ImportXml(file.GetFirstElement(), &factory), 1);
}

// Gives a value to each of the four stored parts: name, process options, excluded folders and
// rules. Inputs are left to SetInputs because they are not stored.
void Fill(KEL_Operation* operation) {
  operation->SetCommandName("Nightly Backup");
  operation->GetProcessOptions()->SetStreamCount(3);
  operation->GetProcessOptions()->SetDoWipe(1);
  operation->GetProcessOptions()->SetWipeMode(KEL_WIPE_BS_7);
  operation->GetExcludeDirs()->AddField("/home/Ann/Cache", "");
  operation->GetExcludeDirs()->AddField("/var/tmp", "");
  // The name rule and the nested group with its size rule make up the rule count of 2 that the
  // tests below expect.
  LoadRules(operation, "<name>*.txt</name><rules><size op='GT'>KBytes(1)</size></rules>");
}

void SetInputs(KEL_Operation* operation, const std::vector<std::string>& dirs,
               const std::vector<std::string>& files) {
  // Every path goes in with item 0, so the kind GetInputs later reports can only come from which
  // of the two lists held the path.
  KEL_List<uint32_t> dirList, fileList;
  for (const auto& d : dirs) dirList.AddItem(0, d.c_str());
  for (const auto& f : files) fileList.AddItem(0, f.c_str());
  ASSERT_EQ(operation->SetInputs(&dirList, &fileList), 1);
}

std::string Signature(const KEL_Operation& operation) {
  // An MD5 signature is 32 hex digits, plus one byte for the terminator.
  char text[33];
  EXPECT_EQ(operation.BuildInputSignature(text, sizeof text), 1);
  return text;
}

}  // namespace

TEST(Operation, StoredFormRoundTripsWithoutInputs) {
  KEL_Operation original(nullptr);
  Fill(&original);
  SetInputs(&original, {"/srv/Data"}, {"/srv/Readme.TXT"});

  KEL_ConfigObj object("Operation");
  ASSERT_EQ(original.Serialize(&object), 1);
  // The fields are read back by index, so their order is part of the stored form and not just
  // their names.
  const char* const order[] = {"CommandName", "ProcessOptions", "ExcludeDirs", "Rules"};
  ASSERT_EQ(object.GetFieldCount(), 4u) << "inputs are not stored";
  for (size_t i = 0; i < 4; ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(object.GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), order[i]);
  }

  KEL_Operation loaded(nullptr);
  // An entry placed before loading shows that Deserialize replaces the excluded folders instead of
  // adding to them.
  loaded.GetExcludeDirs()->AddField("/stale", "");
  ASSERT_EQ(loaded.Deserialize(&object), 1);
  EXPECT_EQ(Stored(loaded), Stored(original));
  EXPECT_STREQ(loaded.GetCommandName(), "Nightly Backup");
  EXPECT_EQ(loaded.GetRuleCount(), 2u);
  EXPECT_EQ(loaded.GetSearchRules()->GetRuleLogic(), KEL_RULE_LOGIC_OR);
  EXPECT_FALSE(loaded.GetExcludeDirs()->IsFieldExists("/stale"));
  EXPECT_EQ(loaded.GetProcessOptions()->GetWipeMode(), KEL_WIPE_BS_7);
  // The original had two inputs, yet loading succeeds and leaves none, since nothing about them
  // was written.
  KEL_List<uint32_t> inputs;
  ASSERT_EQ(loaded.GetInputs(&inputs), 1);
  EXPECT_EQ(inputs.GetCount(), 0u);
}

TEST(Operation, DeserializeRefusesMissingOptionsAndBrokenRules) {
  KEL_Operation operation(nullptr);
  EXPECT_EQ(operation.Deserialize(nullptr), 0);

  // A command name alone is not enough: the process options are required, while a missing "Rules"
  // child is accepted, as the end of this test shows.
  KEL_ConfigObj noOptions("Operation");
  noOptions.AddField("CommandName", "x");
  EXPECT_EQ(operation.Deserialize(&noOptions), 0);

  KEL_Operation source(nullptr);
  Fill(&source);
  KEL_ConfigObj broken("Operation");
  ASSERT_EQ(source.Serialize(&broken), 1);
  KEL_ConfigObj* rules = broken.GetChildObj("Rules");
  ASSERT_NE(rules, nullptr);
  // The "Rules" child has a field of the same name inside it. Deleting that inner field leaves the
  // child present but unusable, which must fail, unlike a child that is absent altogether.
  rules->DeleteField("Rules");
  // The capture has to exist before the call, so that what the refused load reports is counted.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(operation.Deserialize(&broken), 0);
  EXPECT_GE(capture.count(), 1u);

  // Without a "Rules" child the rules already held stay.
  KEL_Operation keeps(nullptr);
  Fill(&keeps);
  KEL_ConfigObj noRules("Operation");
  ASSERT_EQ(source.Serialize(&noRules), 1);
  noRules.DeleteField("Rules");
  ASSERT_EQ(keeps.Deserialize(&noRules), 1);
  EXPECT_EQ(keeps.GetRuleCount(), 2u);
}

TEST(Operation, CopiesAreDeepAndIndependent) {
  KEL_Operation original(nullptr);
  Fill(&original);
  SetInputs(&original, {"/a", "/b"}, {"/c/File"});
  // Both texts are taken before anything changes, so the later checks compare with fixed strings
  // and not with the altered original.
  const std::string stored = Stored(original);
  const std::string signature = Signature(original);

  KEL_Operation copy(original);
  KEL_Operation assigned(nullptr);
  // Assignment to an existing operation is a separate path from the copy constructor above, so
  // both targets go through the same checks.
  assigned = original;
  for (KEL_Operation* target : {&copy, &assigned}) {
    EXPECT_EQ(Stored(*target), stored);
    EXPECT_EQ(Signature(*target), signature);
  }

  // Each part is altered through the original's own objects. If a copy shared its rules, folders,
  // options or inputs with the original, its stored text or signature would change here too.
  original.GetSearchRules()->ClearAll();
  original.GetExcludeDirs()->Clear();
  original.GetProcessOptions()->SetStreamCount(1);
  original.SetCommandName("Changed");
  SetInputs(&original, {}, {});
  EXPECT_EQ(Stored(copy), stored);
  EXPECT_EQ(Stored(assigned), stored);
  EXPECT_EQ(Signature(copy), signature);
  EXPECT_EQ(copy.GetRuleCount(), 2u);
}

TEST(Operation, InputsKeepCaseOrderAndKind) {
  KEL_Operation operation(nullptr);
  SetInputs(&operation, {"/srv/Data", "/srv/Ärchiv"}, {"/srv/Readme.TXT"});
  KEL_List<uint32_t> inputs;
  // GetInputs must empty the caller's list first; this entry would otherwise show up as a fourth
  // item in the comparison.
  inputs.AddItem(5, "/left/over");
  ASSERT_EQ(operation.GetInputs(&inputs), 1);
  // Folders come before files, each in the order given, with upper case and non-ASCII letters
  // untouched.
  const std::vector<std::pair<std::string, uint32_t>> expected = {
      {"/srv/Data", KEL_INPUT_DIRECTORY},
      {"/srv/Ärchiv", KEL_INPUT_DIRECTORY},
      {"/srv/Readme.TXT", KEL_INPUT_FILE}};
  std::vector<std::pair<std::string, uint32_t>> got;
  for (auto* node = inputs.GetHead(); node; node = node->GetNext())
    got.emplace_back(node->GetName(), node->GetItem());
  EXPECT_EQ(got, expected);

  // Null lists are valid and mean no inputs: the call succeeds and drops the earlier ones.
  ASSERT_EQ(operation.SetInputs(nullptr, nullptr), 1);
  ASSERT_EQ(operation.GetInputs(&inputs), 1);
  EXPECT_EQ(inputs.GetCount(), 0u);
}

TEST(Operation, InputSignatureIsMd5OfThePathsAsGiven) {
  KEL_Operation none(nullptr);
  // Without inputs nothing is hashed, so this is the MD5 of an empty message, written in
  // upper-case hex.
  EXPECT_EQ(Signature(none), "D41D8CD98F00B204E9800998ECF8427E");

  KEL_Operation split(nullptr);
  SetInputs(&split, {"/Data/Photos"}, {"/Notes.txt"});
  // The paths follow each other without separators.
  EXPECT_EQ(Signature(split), "B207163D8C46AE597C1665D7BFCC626A");

  KEL_Operation joined(nullptr);
  // "/Data/Photos" followed by "/Notes.txt" gives the same bytes as this single path, so the
  // signatures match. Neither the boundary between paths nor their kind enters the hash.
  SetInputs(&joined, {}, {"/Data/Photos/Notes.txt"});
  EXPECT_EQ(Signature(joined), Signature(split));

  KEL_Operation lower(nullptr);
  SetInputs(&lower, {"/data/photos"}, {"/notes.txt"});
  EXPECT_NE(Signature(lower), Signature(split)) << "case is part of a Linux path";

  KEL_Operation reordered(nullptr);
  // Folders are hashed before files, so swapping the lists hashes "/Notes.txt/Data/Photos" and
  // changes the result.
  SetInputs(&reordered, {"/Notes.txt"}, {"/Data/Photos"});
  EXPECT_NE(Signature(reordered), Signature(split));

  // 32 bytes would hold the digits but not the terminator, so the call fails instead of cutting
  // the signature.
  char small[32];
  EXPECT_EQ(split.BuildInputSignature(small, sizeof small), 0);
}

TEST(Operation, InputDescriptionJoinsAndShortens) {
  char text[512];
  KEL_Operation operation(nullptr);
  SetInputs(&operation, {"/a", "/b"}, {"/c/d.txt"});
  ASSERT_EQ(operation.BuildInputDescription(text, sizeof text), 1);
  EXPECT_STREQ(text, "/a;/b;/c/d.txt");

  std::vector<std::string> dirs;
  // The 40 paths take 750 characters, or 789 with separators. The result must stay within 128
  // although the buffer has 512 bytes, so the limit is the description's own and not the buffer's.
  for (int i = 0; i < 40; ++i) dirs.push_back("/srv/share/folder" + std::to_string(i));
  SetInputs(&operation, dirs, {});
  ASSERT_EQ(operation.BuildInputDescription(text, sizeof text), 1);
  const std::string description = text;
  EXPECT_LE(description.size(), 128u);
  // rfind with position 0 can match only at the start, which makes this a prefix check: the first
  // path stays whole.
  EXPECT_EQ(description.rfind("/srv/share/folder0;", 0), 0u) << description;
  EXPECT_NE(description.find("..."), std::string::npos) << description;

  // A small buffer bounds the text; a cut never splits a UTF-8 sequence.
  SetInputs(&operation, {"/ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"}, {});
  // Room for 11 bytes and the terminator. Unlike the signature, a description that does not fit is
  // shortened and still counts as success.
  char small[12];
  ASSERT_EQ(operation.BuildInputDescription(small, sizeof small), 1);
  const std::string cut = small;
  EXPECT_LE(cut.size(), 11u);
  EXPECT_NE(cut.find("..."), std::string::npos);
  for (size_t i = 0; i < cut.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(cut[i]);
    // "Ä" is the two bytes 0xC3 0x84 in UTF-8, so a lead byte at the end or before another byte
    // means the cut fell inside a letter.
    if (c == 0xC3) {
      ASSERT_LT(i + 1, cut.size()) << "split sequence";
      EXPECT_EQ(static_cast<unsigned char>(cut[i + 1]), 0x84);
    }
  }
}
