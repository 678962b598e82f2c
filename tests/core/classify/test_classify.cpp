/*
 * Checks how classification plug-ins are loaded, stored, exported and validated, and how they and
 * the category search rule sort files into classes. The plug-in tests build a module from XML
 * text, from a shipped file or through calls, send it through the .qzn and XML forms, and compare
 * the results as text. The fixtures build on each other: one loads the default plug-in and writes
 * a small file tree, and the next adds a product and user configuration for evaluating rules.
 * Classifying can add classes to the loaded plug-in, so the lookups of unknown-file classes come
 * after a file has been classified.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace test_classify {

const std::string kShipped = std::string(QRX_SOURCE_DIR) + "/resources/plugins";
const std::string kDefault = "Default File Classification Plugin";

// Exports into memory, so two modules can be compared as text without a file. Fields that the XML
// form leaves out, such as the date, cannot show up as a difference here.
std::string ExportText(const KEL_ClsModule& plugin) {
  KEL_XmlExporter exporter;
  EXPECT_EQ(plugin.ExportXml(&exporter), 1);
  std::string text;
  uint32_t length = 0;
  exporter.ExportData(&text, &length);
  return text;
}

// The stored form without the fields a given round trip may lose.
std::string Stored(const KEL_ClsModule& plugin, std::vector<const char*> dropped) {
  KEL_ConfigObj object("QznClsModule");
  EXPECT_EQ(plugin.Serialize(&object), 1);
  // A comparison has to pass the same list for both modules, or the deleted fields themselves
  // would make the texts differ.
  for (const char* key : dropped) object.DeleteField(key);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// Keeps the list order. An empty list gives an empty vector, so comparing with a one-element
// vector also checks that exactly one class was found.
std::vector<std::string> Names(const KEL_List<KEL_ClsClass*>& list) {
  std::vector<std::string> names;
  for (auto* node = list.GetHead(); node; node = node->GetNext())
    names.push_back(node->GetItem()->GetClassNameA());
  return names;
}

// Holds values that change on import: the entity in the name becomes a plain ampersand, and LINUX
// is read as the UNIX platform constant. Docs has one class of its own and one in its subgroup
// Plain, which gives the total of 2 expected below.
const char* kSourceXml = R"(<?xml version='1.0'?>
<plugin name='Test &amp; Plugin'>
<version>2.1</version>
<quorix>5.0.0</quorix>
<protected>no</protected>
<platform>LINUX</platform>
<author>Someone</author>
<help>help.html</help>
<match>2</match>
<mvt>3</mvt>
<date>2024-01-02</date>
<time>10:11:12</time>
<server>srv.example</server>
<url>https://example.test/p</url>
	<class name='Text'><rules><extension>TXT MD</extension></rules></class>
	<class name='Big'><rules><size op='GE'>KBytes(1)</size></rules></class>
	<group name='Docs'>
		<group name='Plain'><class>Text</class></group>
		<class>Big</class>
	</group>
	<group name='Unknown Files'></group>
</plugin>
)";

TEST(ClsModule, LoadsFromXmlAndQznAndRoundTripsApartFromTheStatedLosses) {
  qrxtest::TempDir dir;
  // The mixed-case extension is deliberate: the loader is chosen by extension, and this load
  // succeeds only if case is ignored.
  const std::string xml = dir.WriteFile("source.Xml", kSourceXml);
  KEL_ClsModule fromXml(nullptr);
  ASSERT_EQ(fromXml.Load(xml.c_str()), 1);
  ASSERT_EQ(fromXml.Validate(), 1);
  EXPECT_STREQ(fromXml.GetModuleName(), "Test & Plugin");
  EXPECT_EQ(fromXml.GetPlatform(), static_cast<uint32_t>(KEL_CLS_PLATFORM_UNIX));
  EXPECT_EQ(fromXml.GetMatchCount(), 2u);
  EXPECT_STREQ(fromXml.GetFileName(), xml.c_str());
  KEL_ClsClassGroup* docs = nullptr;
  ASSERT_EQ(fromXml.GetGroup("Docs", &docs), 1);
  EXPECT_EQ(docs->GetTotalClassCount(), 2u);
  // Each level of a full name starts with the byte 4. The literal is split because a hex escape
  // takes in every hex digit that follows, so the D of Docs would otherwise become part of the
  // escape.
  EXPECT_EQ(docs->GetGroupList()[0]->BuildFullName(), "\x04" "Docs\x04" "Plain");

  // .qzn: saved and read back whole.
  const std::string qzn = dir.path() + "/saved.qzn";
  ASSERT_EQ(fromXml.Save(qzn.c_str()), 1);
  // Saving moves the module's file name to the new path. The copy loaded next comes from that same
  // path, so the stored forms can be compared with no field dropped.
  EXPECT_STREQ(fromXml.GetFileName(), qzn.c_str());
  KEL_ClsModule fromQzn(nullptr);
  ASSERT_EQ(fromQzn.Load(qzn.c_str()), 1);
  EXPECT_EQ(Stored(fromQzn, {}), Stored(fromXml, {}));
  EXPECT_EQ(ExportText(fromQzn), ExportText(fromXml));

  // XML export: date, time, server, file and url are left out and come back
  // as their import defaults.
  const std::string exported = dir.path() + "/exported.xml";
  ASSERT_EQ(fromQzn.ExportXml(exported.c_str()), 1);
  KEL_ClsModule again(nullptr);
  ASSERT_EQ(again.Load(exported.c_str()), 1);
  // These keys are deleted from both sides before comparing, so whatever else is stored must
  // survive the XML round trip.
  const std::vector<const char*> lost = {"Date", "Time", "Server", "File", "Url"};
  EXPECT_EQ(Stored(again, lost), Stored(fromXml, lost));
  EXPECT_STREQ(again.GetServerName(), "");
  // Checks just that the source date did not survive. The value that replaces it is not pinned
  // down.
  EXPECT_STRNE(again.GetModuleDate(), "2024-01-02");
  EXPECT_EQ(ExportText(again), ExportText(fromXml));
}

TEST(ClsModule, RefusesDamagedFilesUnusableNamesAndOtherFormats) {
  qrxtest::TempDir dir;
  // The first two cases are refused for their file names, whatever the content. The remaining ones
  // are XML with one defect each. The version 5.0.0 used there is accepted, so it does not hide
  // the defect under test, while 5.0.26 is newer than the running program.
  struct Case {
    const char* file;
    std::string content;
    const char* report;
  } cases[] = {
      {"a.txt", "x", "Unsupported CLS plugin format - TXT"},
      {"noext", "x", "Invalid CLS Plugin file - "},
      {"bad.xml", "<other/>", "XML plugin definition is missing."},
      {"dots.xml",
       "<plugin name='..'><version>1</version><quorix>5.0.0</quorix></plugin>",
       ".. - plugin name contains invalid characters."},
      {"slash.xml",
       "<plugin name='P'><version>1</version><quorix>5.0.0</quorix>"
       "<class name='a/b'><rules><extension>X</extension></rules></class></plugin>",
       "Invalid character in class name - a/b"},
      {"group.xml",
       "<plugin name='P'><version>1</version><quorix>5.0.0</quorix>"
       "<class name='C'><rules><extension>X</extension></rules></class>"
       "<group name='G'><group name='..'><class>C</class></group></group></plugin>",
       "Invalid character in group name - .."},
      {"newer.xml", "<plugin name='P'><version>1</version><quorix>5.0.26</quorix></plugin>",
       "Quorix Version 5.0.26 or newer required."},
  };
  for (const Case& c : cases) {
    // Declared anew for each case and before the load, so a report from an earlier case cannot
    // satisfy a later one.
    qrxtest::ReportCapture capture;
    KEL_ClsModule plugin(nullptr);
    EXPECT_EQ(plugin.Load(dir.WriteFile(c.file, c.content).c_str()), 0) << c.file;
    EXPECT_TRUE(capture.HasSubstring(c.report)) << c.file;
  }
  // A shipped file cut short fails its checksum and is refused with a report.
  const std::string whole = qrxtest::ReadFile(kShipped + "/" + kDefault + ".qzn");
  // Half of a real plug-in keeps a genuine beginning, so the refusal has to come from the damage
  // and not from an unknown format.
  const std::string cut = dir.WriteFile("cut.qzn", whole.substr(0, whole.size() / 2));
  qrxtest::ReportCapture capture;
  KEL_ClsModule plugin(nullptr);
  EXPECT_EQ(plugin.Load(cut.c_str()), 0);
  EXPECT_TRUE(capture.HasSubstring("Error loading plugin file - "));
}

// The plug-in names (without extension) of the files in `dir` that end
// with `extension`.
std::set<std::string> PluginFiles(const std::string& dir, const std::string& extension) {
  std::set<std::string> names;
  // The iteration does not descend into subfolders, so the xml folder inside the plug-ins folder
  // adds nothing to the .qzn names.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename();
    // The length test keeps the subtraction below from wrapping around, and it skips a file named
    // by the bare extension. For "a.qzn" the sizes are 5 and 4, so the comparison starts at index
    // 1 and the name kept is "a".
    if (entry.is_regular_file() && file.size() > extension.size() &&
        file.compare(file.size() - extension.size(), extension.size(), extension) == 0)
      names.insert(file.substr(0, file.size() - extension.size()));
  }
  return names;
}

TEST(ClsModule, ShippedPluginsMatchTheirSourcesAndValidate) {
  const std::set<std::string> expected(std::begin(ucfgtest::kDefaultPluginNames),
                                        std::end(ucfgtest::kDefaultPluginNames));
  // The files actually shipped: every plug-in once in each form, no other.
  const std::set<std::string> shipped = PluginFiles(kShipped, ".qzn");
  // Comparing sets reports a missing plug-in as well as an extra one. The loop then runs over the
  // names found on disk.
  EXPECT_EQ(shipped, expected);
  EXPECT_EQ(PluginFiles(kShipped + "/xml", ".xml"), shipped);
  for (const std::string& name : shipped) {
    SCOPED_TRACE(name);
    KEL_ClsModule qzn(nullptr), xml(nullptr);
    ASSERT_EQ(qzn.Load((kShipped + "/" + name + ".qzn").c_str()), 1);
    ASSERT_EQ(xml.Load((kShipped + "/xml/" + name + ".xml").c_str()), 1);
    EXPECT_EQ(qzn.Validate(), 1);
    EXPECT_EQ(qzn.GetModuleName(), name);
    // Compared through the export and not the stored form, because the XML source cannot carry the
    // date, time, server, file or url.
    EXPECT_EQ(ExportText(qzn), ExportText(xml));
  }
}

// Names that cannot be one file or folder name, control characters above
// all (the group separator of category rules, line breaks), are refused by
// one check when a plug-in is loaded from either form and when it is
// validated.
TEST(ClsModule, NamesWithControlCharactersAreRefusedFromEitherForm) {
  qrxtest::TempDir dir;
  // Each case spoils one of the three names and leaves the other two valid, so the expected report
  // can come from that name alone.
  struct Case {
    const char* what;
    std::string plugin, cls, group;
    std::string report;
  } cases[] = {
      {"group separator in the plug-in name", "Bad\x04Name", "C", "G",
       "Bad\x04Name - plugin name contains invalid characters."},
      {"delete in the plug-in name", "Del\x7f", "C", "G",
       "Del\x7f - plugin name contains invalid characters."},
      {"unit separator in a class name", "P", "Cl\x1f" "ass", "G",
       "Invalid character in class name - Cl\x1f" "ass"},
      {"line break in a group name", "P", "C", "Gr\noup", "Invalid character in group name - Gr\noup"},
      {"backslash in the plug-in name", "a\\b", "C", "G",
       "a\\b - plugin name contains invalid characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_ClsModule plugin(nullptr);
    // The setters and add calls take the bad name without complaint; it is refused when the module
    // is validated or loaded. The version, the rule and the filled group are the same for every
    // case.
    plugin.SetModuleName(c.plugin.c_str());
    plugin.SetModuleVersion("1.0");
    KEL_ClsClass* cls = nullptr;
    ASSERT_EQ(plugin.AddClass(c.cls.c_str(), &cls), 1);
    KEL_SearchRule* rule = nullptr;
    ASSERT_EQ(cls->GetRuleList()->AddRule(plugin.GetRuleFactory(), "EXTENSION", &rule), 1);
    static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
    KEL_ClsClassGroup* group = nullptr;
    ASSERT_EQ(plugin.AddGroup(c.group.c_str(), &group), 1);
    group->AddClass(cls);
    {
      // The inner block ends this capture before the files are read back, so the loads below must
      // produce the report again themselves.
      qrxtest::ReportCapture capture;
      EXPECT_EQ(plugin.Validate(), 0);
      EXPECT_TRUE(capture.Has(c.report));
    }
    // Written to both forms as they stand, then read back.
    const std::string qzn = dir.path() + "/case.qzn";
    // Saving and exporting do not validate: both succeed on the module that was just refused. That
    // is what makes it possible to produce bad files for the load check.
    ASSERT_EQ(plugin.Save(qzn.c_str()), 1);
    const std::string xml = dir.path() + "/case.xml";
    ASSERT_EQ(plugin.ExportXml(xml.c_str()), 1);
    for (const std::string* file : {&qzn, &xml}) {
      qrxtest::ReportCapture capture;
      KEL_ClsModule back(nullptr);
      EXPECT_EQ(back.Load(file->c_str()), 0) << *file;
      EXPECT_TRUE(capture.Has(c.report)) << *file;
    }
  }
}

// Loads the default plug-in and writes one small file per kind. GoogleTest builds a new fixture
// for each test, so classes added to plugin_ while classifying do not carry over to the next test.
class DefaultPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp, and GoogleTest then skips the test body, so no test runs
    // on an empty plug-in.
    ASSERT_EQ(plugin_.Load((kShipped + "/" + kDefault + ".qzn").c_str()), 1);
    // Every file has the same content, so differing classes can come only from the names. The list
    // includes upper-case extensions, a double extension and a name with no extension.
    for (const char* f : {"letter.docx", "sheet.XLSX", "manual.pdf", "notes.txt", "photo.JPG",
                          "song.mp3", "movie.mkv", "backup.tar.gz", "main.cpp", "tool.sh",
                          "data.xyz", "more.XYZ", "README"})
      paths_[f] = dir_.WriteFile(std::string("tree/") + f, "content");
  }
  // Returns the names of all classes the file falls into. This may change plugin_: a file that no
  // other class takes gets a new class named after its extension. A name that SetUp did not write
  // makes at() throw.
  std::vector<std::string> Classify(const std::string& file) {
    KEL_FileTask task;
    EXPECT_TRUE(ruletest::FillTask(&task, paths_.at(file)));
    KEL_List<KEL_ClsClass*> out;
    EXPECT_EQ(plugin_.DoClassify(&task, nullptr, &out), 1);
    return Names(out);
  }
  // Gives the path of the first group holding the class, with slashes between levels, or a text in
  // parentheses that tells which lookup came up empty. For an unknown-file class, call Classify
  // first, since the class does not exist before that.
  std::string GroupOf(const std::string& cls) {
    KEL_ClsClass* c = nullptr;
    if (!plugin_.GetClass(cls.c_str(), &c)) return "(no class)";
    KEL_List<KEL_ClsClassGroup*> groups;
    plugin_.GetClassGroups(c, &groups);
    return groups.GetHead() ? groups.GetHead()->GetItem()->BuildFullPath() : "(no group)";
  }
  qrxtest::TempDir dir_;
  std::map<std::string, std::string> paths_;
  KEL_ClsModule plugin_{nullptr};
};

TEST_F(DefaultPluginTest, EveryFileLandsInItsClassAndGroupAndUnknownFilesTakesTheRest) {
  struct Case {
    const char* file;
    const char* cls;
    const char* group;
  } cases[] = {
      {"letter.docx", "Word Documents", "/Documents/Office"},
      {"sheet.XLSX", "Spreadsheets", "/Documents/Office"},
      {"manual.pdf", "PDF Documents", "/Documents"},
      {"notes.txt", "Text Files", "/Documents"},
      {"photo.JPG", "Pictures", "/Images"},
      {"song.mp3", "Music", "/Music"},
      {"movie.mkv", "Videos", "/Videos"},
      {"backup.tar.gz", "Archives", "/Archives"},
      {"main.cpp", "Source Code", "/Programs"},
      {"tool.sh", "Source Code", "/Programs"},
      {"data.xyz", "Unknown Files (XYZ)", "/Unknown Files"},
      {"more.XYZ", "Unknown Files (XYZ)", "/Unknown Files"},  // the class is made once
      {"README", "Unknown Files (NOEXT)", "/Unknown Files"},
  };
  for (const Case& c : cases) {
    // Must run before the group lookup on the next line, because for data.xyz and README this call
    // creates the class that is looked up.
    EXPECT_EQ(Classify(c.file), std::vector<std::string>{c.cls}) << c.file;
    EXPECT_EQ(GroupOf(c.cls), c.group) << c.file;
  }
  KEL_ClsClass* unknown = nullptr;
  ASSERT_EQ(plugin_.GetClass("Unknown Files (XYZ)", &unknown), 1);
  EXPECT_EQ(unknown->GetClassType(), static_cast<uint32_t>(KEL_CLS_CLASS_UNKNOWN));
}

TEST_F(DefaultPluginTest, WorkersCreateEachUnknownClassOnce) {
  // Counted before any worker starts. Four workers classify the same file 20 times each, and those
  // 80 calls together may add just one class.
  const size_t before = plugin_.GetClassList().size();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      // Each worker has its own task and result lists, so the plug-in is the object they change in
      // common. The path map is only read.
      KEL_FileTask task;
      ruletest::FillTask(&task, paths_.at("data.xyz"));
      for (int i = 0; i < 20; ++i) {
        KEL_List<KEL_ClsClass*> out;
        plugin_.DoClassify(&task, nullptr, &out);
      }
    });
  for (auto& t : workers) t.join();
  EXPECT_EQ(plugin_.GetClassList().size(), before + 1);
  KEL_ClsClassGroup* unknown = nullptr;
  ASSERT_EQ(plugin_.GetGroup("Unknown Files", &unknown), 1);
  // Checks the group as well as the class list, since one class could still have been entered in
  // its group more than once.
  EXPECT_EQ(unknown->GetClassCount(), 1u);
}

// A user configuration on the product's own plug-ins folder.
class CategoryRuleTest : public DefaultPluginTest {
 protected:
  // The base SetUp supplies the files that Eval looks up. The root directory has to be set before
  // the user data is initialised, because the default plug-ins are found beneath it.
  void SetUp() override {
    DefaultPluginTest::SetUp();
    product_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
    user_ = std::make_unique<KEL_QuorUserData>(&product_);
    ASSERT_EQ(user_->Init(), 1);
    ASSERT_EQ(user_->LoadConfig(), 1);
  }
  // -1 when Init fails.
  int Eval(KEL_SearchRuleClass* rule, const std::string& file) {
    // Init resolves the plug-in, group and class names, so a wrong name shows up here as -1 and is
    // not mistaken for a file that does not match, which gives 0.
    if (!rule->Init(&product_, user_.get(), nullptr)) return -1;
    KEL_FileTask task;
    ruletest::FillTask(&task, paths_.at(file));
    tagKEL_SEARCH_RESULT result;
    EXPECT_EQ(rule->DoProcess(&task, nullptr, &result), 1);
    return result == KEL_SEARCH_RESULT_MATCH ? 1 : 0;
  }
  // Declared before user_, which holds a pointer to it. Members are destroyed in reverse order, so
  // the user data goes first.
  KEL_QuorConfig product_;
  std::unique_ptr<KEL_QuorUserData> user_;
};

TEST_F(CategoryRuleTest, ANewUserGetsTheDefaultPluginsInTableOrder) {
  std::vector<std::string> names;
  for (auto* node = user_->GetModuleList()->GetHead(); node; node = node->GetNext())
    names.push_back(node->GetItem()->GetModuleName());
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names.front(), kDefault);
  EXPECT_EQ(names.back(), "Hidden Pictures and Image Files");
  KEL_ClsModuleInfo* info = nullptr;
  ASSERT_EQ(user_->GetModuleInfo("Size-Based Classification Plugin", &info), 1);
  EXPECT_STREQ(info->GetIconName(), "quor_size_16px.png");
}

TEST_F(CategoryRuleTest, MatchesByClassByGroupAndUnknownFiles) {
  KEL_SearchRuleFactory factory(user_.get());
  // Pairs a rule with the files to try and the result for each, 1 for a match. A group takes in
  // its subgroups, so Documents matches sheet.XLSX from Documents/Office. NE inverts the result,
  // and when a group and a class are both given, being in the group is not enough: manual.pdf
  // fails for Text Files.
  struct Case {
    const char* xml;
    std::map<std::string, int> files;
  } cases[] = {
      {"<category><plugin>Default File Classification Plugin</plugin><class>Spreadsheets</class></category>",
       {{"sheet.XLSX", 1}, {"letter.docx", 0}}},
      {"<category><plugin>Default File Classification Plugin</plugin><group>Documents</group></category>",
       {{"sheet.XLSX", 1}, {"manual.pdf", 1}, {"song.mp3", 0}, {"data.xyz", 0}}},
      {"<category op='NE'><plugin>Default File Classification Plugin</plugin><group>Documents/Office</group></category>",
       {{"letter.docx", 0}, {"manual.pdf", 1}}},
      {"<category><plugin>Default File Classification Plugin</plugin><group>Documents</group><class>Text Files</class></category>",
       {{"notes.txt", 1}, {"manual.pdf", 0}}},
  };
  for (const Case& c : cases) {
    auto list = ruletest::ListFromXml(c.xml, &factory);
    ASSERT_NE(list, nullptr) << c.xml;
    auto* rule = static_cast<KEL_SearchRuleClass*>(list->GetRuleList()[0].get());
    for (const auto& [file, expected] : c.files) EXPECT_EQ(Eval(rule, file), expected) << c.xml << file;
    ruletest::ExpectRoundTrips(*list, c.xml);
  }
  // The unknown-files mode is reached through the stored form only.
  KEL_SearchRuleClass unknown;
  // The group name here lacks the leading separator byte that a group path read from XML receives,
  // and no class is set.
  unknown.SetModuleName(kDefault.c_str());
  unknown.SetGroupName("Unknown Files");
  for (const auto& [file, expected] : std::map<std::string, int>{{"data.xyz", 1}, {"README", 1}, {"song.mp3", 0}})
    EXPECT_EQ(Eval(&unknown, file), expected) << file;
  // The same rule object is used again with the operator inverted, so song.mp3 changes from 0 to
  // 1.
  unknown.SetOperator(KEL_RULE_OP_NE);
  EXPECT_EQ(Eval(&unknown, "song.mp3"), 1);
}

TEST_F(CategoryRuleTest, DescriptionsAndRefusals) {
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory(user_.get());
  // No plug-in is called P, yet the rule loads: reading the XML does not look the plug-in up; that
  // happens in Init.
  auto list = ruletest::ListFromXml(
      "<category><plugin>P</plugin><group>Documents/Office</group></category>", &factory);
  ASSERT_NE(list, nullptr);
  auto* rule = static_cast<KEL_SearchRuleClass*>(list->GetRuleList()[0].get());
  // Slashes in the XML become separator bytes, with one in front of the first level. The export
  // further down turns them back into slashes, while the description shows just the last level.
  EXPECT_STREQ(rule->GetGroupName(), "\x04" "Documents\x04" "Office");
  std::string text;
  rule->BuildDescription(&text);
  EXPECT_EQ(text, "Categorized As - Office");
  EXPECT_NE(ruletest::ExportText(*list).find("<group>Documents/Office</group>"), std::string::npos);

  EXPECT_EQ(ruletest::ListFromXml("<category><plugin>P</plugin></category>", &factory), nullptr);
  EXPECT_TRUE(capture.Has("File category group name and class name are missing."));
  EXPECT_TRUE(capture.Has("At least one of them should be specified."));

  KEL_SearchRuleClass wrongCase;
  // Differs from the real plug-in name in letter case alone, which shows that the lookup is
  // case-sensitive.
  wrongCase.SetModuleName("default file classification plugin");
  wrongCase.SetClassName("Music");
  EXPECT_EQ(Eval(&wrongCase, "song.mp3"), -1);
  EXPECT_TRUE(capture.Has("Invalid module name - default file classification plugin"));
  KEL_SearchRuleClass badClass;
  badClass.SetModuleName(kDefault.c_str());
  badClass.SetGroupName("\x04" "Documents");
  badClass.SetClassName("Spreadsheets");  // only in a subgroup of Documents
  // A group alone covers its subgroups, but a class given with a group is looked up among that
  // group's own classes. Spreadsheets sits in Documents/Office, so Init fails even though the file
  // itself would be classified there.
  EXPECT_EQ(Eval(&badClass, "sheet.XLSX"), -1);
  EXPECT_TRUE(capture.Has("Invalid class name - Spreadsheets"));
}

}  // namespace
