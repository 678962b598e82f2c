#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/support/BenchPlugin.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace test_module_list {

namespace fs = std::filesystem;

const std::string kShipped = std::string(QRX_SOURCE_DIR) + "/resources/plugins";
const std::string kDefault = "Default File Classification Plugin";

std::string PluginXml(const std::string& name, const std::string& body) {
  return "<plugin name='" + name + "'><version>1.0</version><quorix>5.0.0</quorix>" + body +
         "</plugin>";
}

const std::string kTwoClasses =
    "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
    "<class name='No Secret'><rules><text op='NC'>secret</text></rules></class>"
    "<group name='Docs'><class>Notes</class><class>No Secret</class></group>";

std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.insert(entry.path().filename());
  return names;
}

// A new user on the product's shipped plug-ins, with a place for plug-in
// sources outside the install folder.
class ModuleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    product_.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
    user_ = std::make_unique<KEL_QuorUserData>(&product_);
    ASSERT_EQ(user_->Init(), 1);
    ASSERT_EQ(user_->LoadConfig(), 1);
    ASSERT_EQ(user_->GetUserPluginsDirectory(&installDir_, 0), 1);
    EXPECT_EQ(installDir_, KEL_GetUserDirString() + "/Quorix/plugins");
    list_ = user_->GetModuleList();
  }
  std::string Source(const std::string& file, const std::string& name,
                     const std::string& body = kTwoClasses) {
    return src_.WriteFile(file, PluginXml(name, body));
  }
  int Import(const std::string& file) { return list_->ImportModule(&product_, user_.get(), file.c_str()); }
  std::string Installed(const std::string& name) const { return installDir_ + "/" + name + ".qzn"; }

  KEL_QuorConfig product_;
  std::unique_ptr<KEL_QuorUserData> user_;
  KEL_ClsModuleList* list_ = nullptr;
  std::string installDir_;
  qrxtest::TempDir src_;
};

TEST_F(ModuleListTest, ImportInstallsACopyThatLoadsAndSurvivesTheConfiguration) {
  const size_t before = list_->GetCount();
  ASSERT_EQ(Import(Source("mine.Xml", "My Plugin")), 1);
  EXPECT_EQ(list_->GetCount(), before + 1);
  KEL_ClsModuleInfo* header = nullptr;
  ASSERT_EQ(list_->GetModule("My Plugin", &header), 1);
  EXPECT_EQ(header->GetFileName(), Installed("My Plugin"));
  EXPECT_STREQ(header->GetIconName(), "quor_plugin_16px.png");
  EXPECT_EQ(Listing(installDir_), (std::set<std::string>{"My Plugin.qzn"}));

  KEL_ClsModule copy(user_.get());
  ASSERT_EQ(copy.Load(header->GetFileName()), 1);
  EXPECT_EQ(copy.GetClassList().size(), 2u);
  EXPECT_EQ(copy.Validate(), 1);

  // Saved with the user's configuration and read back by a new session.
  ASSERT_EQ(user_->SaveConfig(), 1);
  KEL_QuorUserData again(&product_);
  ASSERT_EQ(again.Init(), 1);
  ASSERT_EQ(again.LoadConfig(), 1);
  ASSERT_EQ(again.GetModuleInfo("My Plugin", &header), 1);
  EXPECT_EQ(header->GetFileName(), Installed("My Plugin"));

  // A loaded plug-in installs the same way and now names its installed file.
  KEL_ClsModule loaded(user_.get());
  ASSERT_EQ(loaded.Load(Source("other.xml", "Other").c_str()), 1);
  ASSERT_EQ(list_->ImportModule(&product_, user_.get(), &loaded), 1);
  EXPECT_EQ(loaded.GetFileName(), Installed("Other"));
}

TEST_F(ModuleListTest, RefusedImportsWriteNothingAndChangeNothing) {
  ASSERT_EQ(Import(Source("first.xml", "Mine")), 1);
  const std::string victim = src_.WriteFile("victim.qzn", "keep");
  struct Case {
    const char* what;
    std::string name;  // set on a loaded plug-in after its load
    std::string body;
    std::string report;
  } cases[] = {
      {"same name", "Mine", kTwoClasses, "Mine - already exists"},
      {"other letter case", "MINE", kTwoClasses, "MINE - already exists"},
      {"a default plug-in", kDefault, kTwoClasses, kDefault + " - already exists"},
      {"no classes", "Empty", "", "No classes defined in plugin - Empty"},
      {"parent folder", "..", kTwoClasses, ".. - plugin name contains invalid characters."},
      {"climbs out", "../../victim", kTwoClasses, "plugin name contains invalid characters."},
      {"no name", "", kTwoClasses, "Module name is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_ClsModule module(user_.get());
    ASSERT_EQ(module.Load(Source("case.xml", "Loaded", c.body).c_str()), 1);
    module.SetModuleName(c.name.c_str());
    const size_t count = list_->GetCount();
    qrxtest::ReportCapture capture;
    EXPECT_EQ(list_->ImportModule(&product_, user_.get(), &module), 0);
    EXPECT_TRUE(capture.HasSubstring(c.report));
    EXPECT_EQ(list_->GetCount(), count);
    EXPECT_EQ(Listing(installDir_), (std::set<std::string>{"Mine.qzn"}));
  }
  EXPECT_EQ(qrxtest::ReadFile(victim), "keep");

  // A damaged source is refused by its load.
  const std::string damaged = src_.WriteFile("damaged.qzn", "not a plug-in");
  qrxtest::ReportCapture capture;
  EXPECT_EQ(Import(damaged), 0);
  EXPECT_TRUE(capture.HasSubstring("Error loading plugin file - "));
  EXPECT_EQ(Listing(installDir_), (std::set<std::string>{"Mine.qzn"}));
}

TEST_F(ModuleListTest, AFailedWriteOrFolderLeavesNothingAndRestoresThePlugin) {
  KEL_ClsModule module(user_.get());
  const std::string source = Source("w.xml", "Written");
  ASSERT_EQ(module.Load(source.c_str()), 1);
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC, 0);
  EXPECT_EQ(list_->ImportModule(&product_, user_.get(), &module), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(list_->GetModule("Written", nullptr), 0);
  EXPECT_TRUE(Listing(installDir_).empty());
  EXPECT_EQ(module.GetFileName(), source);
  EXPECT_STREQ(module.GetIconName(), "");

  // The product folder below the user directory is taken by a file.
  qrxtest::RemoveTree(KEL_GetUserDirString() + "/Quorix");
  ASSERT_TRUE(fs::exists(KEL_GetUserDirString()));
  { std::ofstream(KEL_GetUserDirString() + "/Quorix") << "file"; }
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list_->ImportModule(&product_, user_.get(), &module), 0);
  EXPECT_TRUE(capture.Has("Cannot create product directory - " + KEL_GetUserDirString() + "/Quorix"));
  EXPECT_EQ(list_->GetModule("Written", nullptr), 0);
}

TEST_F(ModuleListTest, UpdateRewritesOnlyInstalledFiles) {
  ASSERT_EQ(Import(Source("u.xml", "Upd")), 1);
  KEL_ClsModule module(user_.get());
  ASSERT_EQ(module.Load(Source("u2.xml", "Upd",
                               kTwoClasses + "<class name='Extra'><rules><extension>X</extension>"
                                             "</rules></class>").c_str()),
            1);
  module.SetModuleVersion("2.0");
  ASSERT_EQ(list_->UpdateModule(&product_, user_.get(), &module), 1);
  KEL_ClsModuleInfo* header = nullptr;
  ASSERT_EQ(list_->GetModule("Upd", &header), 1);
  EXPECT_STREQ(header->GetModuleVersion(), "2.0");
  EXPECT_EQ(header->GetFileName(), Installed("Upd"));
  EXPECT_STREQ(header->GetIconName(), "quor_plugin_16px.png");
  KEL_ClsModule reread(user_.get());
  ASSERT_EQ(reread.Load(Installed("Upd").c_str()), 1);
  EXPECT_EQ(reread.GetClassList().size(), 3u);

  // A failed save is a failure and leaves file and header as they were.
  const std::string before = qrxtest::ReadFile(Installed("Upd"));
  module.SetModuleVersion("3.0");
  KEL_FaultArm(KEL_FAULT_WRITE, 1, EIO, 0);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list_->UpdateModule(&product_, user_.get(), &module), 0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has("Error saving plugin - Upd"));
  EXPECT_STREQ(header->GetModuleVersion(), "2.0");
  EXPECT_EQ(qrxtest::ReadFile(Installed("Upd")), before);

  // Unknown names, and plug-ins whose file lies outside the install folder
  // (the product's own), are not rewritten.
  KEL_ClsModule stranger(user_.get());
  ASSERT_EQ(stranger.Load(Source("s.xml", "Stranger").c_str()), 1);
  EXPECT_EQ(list_->UpdateModule(&product_, user_.get(), &stranger), 0);
  EXPECT_TRUE(capture.Has("Invalid plugin name - Stranger"));
  const std::string shipped = qrxtest::ReadFile(kShipped + "/" + kDefault + ".qzn");
  KEL_ClsModule def(user_.get());
  ASSERT_EQ(def.Load((kShipped + "/" + kDefault + ".qzn").c_str()), 1);
  def.SetModuleVersion("9.9");
  EXPECT_EQ(list_->UpdateModule(&product_, user_.get(), &def), 0);
  EXPECT_TRUE(capture.Has("Error saving plugin - " + kDefault));
  EXPECT_EQ(qrxtest::ReadFile(kShipped + "/" + kDefault + ".qzn"), shipped);
}

TEST_F(ModuleListTest, DeleteRemovesTheEntryAndOnlyFilesItInstalled) {
  ASSERT_EQ(Import(Source("d.xml", "Gone")), 1);
  ASSERT_EQ(list_->DeleteModule("Gone"), 1);
  EXPECT_EQ(list_->GetModule("Gone", nullptr), 0);
  EXPECT_TRUE(Listing(installDir_).empty());
  ASSERT_EQ(Import(Source("d.xml", "Gone")), 1);  // installable again

  // Entries whose file lies elsewhere lose the entry, never the file.
  const std::string victim = src_.WriteFile("victim.qzn", "keep");
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"Elsewhere", victim},
      {"Climbing", installDir_ + "/../../" + fs::relative(victim, KEL_GetUserDirString()).string()},
      {"The folder", installDir_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_ClsModuleInfo header;
    header.SetModuleName(c.name);
    header.SetFileName(c.file.c_str());
    ASSERT_EQ(list_->AddModule(&header), 1);
    EXPECT_EQ(list_->DeleteModule(c.name), 1);
    EXPECT_EQ(list_->GetModule(c.name, nullptr), 0);
  }
  EXPECT_EQ(qrxtest::ReadFile(victim), "keep");
  EXPECT_TRUE(fs::is_directory(installDir_));

  // A shipped plug-in is uninstalled for this user only.
  ASSERT_EQ(list_->DeleteModule(kDefault.c_str()), 1);
  EXPECT_TRUE(fs::exists(kShipped + "/" + kDefault + ".qzn"));
  EXPECT_EQ(list_->DeleteModule(kDefault.c_str()), 0);
  EXPECT_EQ(list_->DeleteModule(nullptr), 0);

  // A dialog's copy of the configuration deletes in the same folder.
  std::unique_ptr<KEL_QuorConfigUser> clone(user_->Clone());
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(KEL_ClsModuleList::Of(clone.get())->DeleteModule("Gone"), 1);
  EXPECT_TRUE(Listing(installDir_).empty());
}

// A stop event that turns signalled once any file data has been read, so a
// rule is stopped part-way through the file it reads.
class StopAfterFirstRead : public KEL_Event {
 public:
  StopAfterFirstRead() : KEL_Event(1, 0) {}
  int Wait(uint32_t ms) override {
    return KEL_FaultCalls(KEL_FAULT_READ) > 0 ? 1 : KEL_Event::Wait(ms);
  }
};

TEST_F(ModuleListTest, CategoryRuleStoppedPartWayThroughAFileStaysUnmatched) {
  ASSERT_EQ(Import(Source("c.xml", "Secrets")), 1);
  // "secret" lies in the second block of the file.
  const std::string file =
      src_.WriteFile("big.bin", std::string(KEL_RULE_TEXT_BLOCK, 'a') + "secret");
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, file));
  struct Case {
    uint32_t op;
    int stopped;
    int matched;
  } cases[] = {
      {KEL_RULE_OP_EQ, 0, 0}, {KEL_RULE_OP_NE, 0, 1},
      // Stopped after the first block, the NC text rule has not seen
      // "secret"; the file must not be taken as in or out of the category.
      {KEL_RULE_OP_EQ, 1, 0}, {KEL_RULE_OP_NE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " stopped " << c.stopped);
    KEL_SearchRuleClass rule;
    rule.SetModuleName("Secrets");
    rule.SetClassName("No Secret");
    rule.SetOperator(c.op);
    ASSERT_EQ(rule.Init(&product_, user_.get(), nullptr), 1);
    StopAfterFirstRead stop;
    KEL_FaultArm(KEL_FAULT_READ, 1u << 30, EIO);  // counts reads, fails none
    tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
    EXPECT_EQ(rule.DoProcess(&task, c.stopped ? &stop : nullptr, &result), 1);
    if (c.stopped) {
      EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_READ), 1u);  // one block read
    }
    KEL_FaultDisarmAll();
    EXPECT_EQ(result == KEL_SEARCH_RESULT_MATCH ? 1 : 0, c.matched);
  }
}

// --- automatic modes ----------------------------------------------------------

std::vector<std::string> Classify(KEL_ClsModule* plugin, const std::string& path, bool vanish = false) {
  KEL_FileTask task;
  EXPECT_TRUE(ruletest::FillTask(&task, path));
  if (vanish) fs::remove(path);
  KEL_List<KEL_ClsClass*> out;
  EXPECT_EQ(plugin->DoClassify(&task, nullptr, &out), 1);
  std::vector<std::string> names;
  for (auto* node = out.GetHead(); node; node = node->GetNext())
    names.push_back(node->GetItem()->GetClassNameA());
  return names;
}

TEST(ClsModuleAuto, GeneratedClassesGoToTheMasterGroupOnce) {
  qrxtest::TempDir dir;
  struct Case {
    const char* mode;
    const char* file;
    bool vanish;
    const char* cls;
  } cases[] = {
      {"AUTO-EXTENSION", "photo.jpg", false, "JPG Files"},
      {"AUTO-EXTENSION", "again.JPG", false, "JPG Files"},
      {"AUTO-EXTENSION", "README", false, "NOEXT Files"},
      {"AUTO-EXTENSION", "x.abcdefghijklmnopqrst", false, "ABCDEFGHIJKLMNOP Files"},
      {"AUTO-USER", "mine.txt", false, "root"},
      {"AUTO-USER", "gone.txt", true, "Unknown"},
  };
  std::map<std::string, std::unique_ptr<KEL_ClsModule>> plugins;
  for (const char* mode : {"AUTO-EXTENSION", "AUTO-USER"}) {
    auto plugin = std::make_unique<KEL_ClsModule>(nullptr);
    const std::string name = std::string("By ") + mode;
    ASSERT_EQ(plugin->Load(dir.WriteFile(name + ".xml", PluginXml(name, std::string("<mode>") + mode +
                                                                             "</mode>")).c_str()),
              1);
    ASSERT_EQ(plugin->Validate(), 1);
    ASSERT_NE(plugin->GetMasterGroup(), nullptr);
    EXPECT_STREQ(plugin->GetMasterGroup()->GetGroupName(), name.c_str());
    plugins[mode] = std::move(plugin);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    KEL_ClsModule* plugin = plugins[c.mode].get();
    EXPECT_EQ(Classify(plugin, dir.WriteFile(c.file, "x"), c.vanish), std::vector<std::string>{c.cls});
  }
  // Each generated class exists once, with a single reference in the master group.
  KEL_ClsModule* byExt = plugins["AUTO-EXTENSION"].get();
  EXPECT_EQ(byExt->GetClassList().size(), 3u);
  EXPECT_EQ(byExt->GetMasterGroup()->GetClassCount(), 3u);
  EXPECT_EQ(byExt->CalcClassRefCount("JPG Files"), 1u);
  EXPECT_EQ(plugins["AUTO-USER"]->GetMasterGroup()->GetClassCount(), 2u);
}

TEST(ClsModuleAuto, AnExistingGroupNamedLikeThePluginBecomesTheMasterGroup) {
  qrxtest::TempDir dir;
  KEL_ClsModule plugin(nullptr);
  const std::string body =
      "<mode>AUTO-EXTENSION</mode>"
      "<class name='Kept'><rules><extension>KEEP</extension></rules></class>"
      "<group name='Other'><class>Kept</class></group>"
      "<group name='Auto'><class>Kept</class></group>";
  ASSERT_EQ(plugin.Load(dir.WriteFile("auto.xml", PluginXml("Auto", body)).c_str()), 1);
  ASSERT_EQ(plugin.GetGroupList().size(), 2u);
  KEL_ClsClassGroup* group = nullptr;
  ASSERT_EQ(plugin.GetGroup("Auto", &group), 1);
  EXPECT_EQ(plugin.GetMasterGroup(), group);
  EXPECT_EQ(Classify(&plugin, dir.WriteFile("a.pdf", "x")), std::vector<std::string>{"PDF Files"});
  EXPECT_EQ(group->GetClassCount(), 2u);  // the plug-in's own class and the new one

  // Saved and loaded again, still one group of that name.
  const std::string saved = dir.path() + "/auto.qzn";
  ASSERT_EQ(plugin.Save(saved.c_str()), 1);
  KEL_ClsModule reloaded(nullptr);
  ASSERT_EQ(reloaded.Load(saved.c_str()), 1);
  EXPECT_EQ(reloaded.GetGroupList().size(), 2u);
  ASSERT_EQ(reloaded.GetGroup("Auto", &group), 1);
  EXPECT_EQ(reloaded.GetMasterGroup(), group);
}

// --- category rules inside plug-ins -------------------------------------------

const std::string kDocsBody =
    "<match>2</match>"
    "<class name='Docs'><rules><category><plugin>" + kDefault +
    "</plugin><group>Documents</group></category></rules></class>"
    "<class name='Not Docs'><rules><category op='NE'><plugin>" + kDefault +
    "</plugin><group>Documents</group></category></rules></class>"
    "<group name='All'><class>Docs</class><class>Not Docs</class></group>";

// A plug-in whose classes are defined by a category of the default plug-in:
// once its rules are initialised, documents go to "Docs" and nothing else to
// its NE twin; before that, no class answers at all.
TEST_F(ModuleListTest, ACategoryRuleInsideAPluginClassifiesOnceInitialised) {
  ASSERT_EQ(Import(Source("docs.xml", "Docs Plugin", kDocsBody)), 1);
  std::map<std::string, std::string> files;
  for (const char* f : {"letter.docx", "manual.pdf", "notes.txt", "song.mp3", "README"})
    files[f] = src_.WriteFile(std::string("tree/") + f, "content");

  KEL_ClsModule plugin(user_.get());
  ASSERT_EQ(plugin.Load(Installed("Docs Plugin").c_str()), 1);
  {
    // Uninitialised category rules are evaluation errors, never answers:
    // not even the NE twin takes the file.
    qrxtest::ReportCapture capture;
    EXPECT_EQ(Classify(&plugin, files["letter.docx"]),
              std::vector<std::string>{"Unknown Files (DOCX)"});
    EXPECT_TRUE(capture.Has("KEL_SearchRuleClass::DoProcess: rule is not initialised"));
  }
  ASSERT_EQ(plugin.InitRules(&product_, user_.get()), 1);
  const std::map<std::string, std::string> expected = {{"letter.docx", "Docs"},
                                                       {"manual.pdf", "Docs"},
                                                       {"notes.txt", "Docs"},
                                                       {"song.mp3", "Not Docs"},
                                                       {"README", "Not Docs"}};
  for (const auto& [file, cls] : expected)
    EXPECT_EQ(Classify(&plugin, files[file]), std::vector<std::string>{cls}) << file;

  // A category rule naming a class of that plug-in loads a copy whose
  // rules are initialised the same way.
  for (const char* cls : {"Docs", "Not Docs"}) {
    KEL_SearchRuleClass rule;
    rule.SetModuleName("Docs Plugin");
    rule.SetClassName(cls);
    ASSERT_EQ(rule.Init(&product_, user_.get(), nullptr), 1);
    for (const auto& [file, expectedClass] : expected) {
      KEL_FileTask task;
      ASSERT_TRUE(ruletest::FillTask(&task, files[file]));
      tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_NO_MATCH;
      ASSERT_EQ(rule.DoProcess(&task, nullptr, &result), 1);
      EXPECT_EQ(result == KEL_SEARCH_RESULT_MATCH, expectedClass == cls) << cls << " " << file;
    }
  }
}

// A plug-in that names itself through a category, directly or through a
// second plug-in, is refused with a report when it is loaded for use, never
// followed round; so is a category naming a plug-in that is not installed.
TEST_F(ModuleListTest, APluginThatLeadsBackToItselfIsRefused) {
  auto body = [](const std::string& target) {
    return "<class name='C'><rules><category><plugin>" + target +
           "</plugin><class>C</class></category></rules></class>"
           "<group name='G'><class>C</class></group>";
  };
  // Installing reads no other plug-in, so the pair installs in either order.
  ASSERT_EQ(Import(Source("self.xml", "Self", body("Self"))), 1);
  ASSERT_EQ(Import(Source("ping.xml", "Ping", body("Pong"))), 1);
  ASSERT_EQ(Import(Source("pong.xml", "Pong", body("Ping"))), 1);
  ASSERT_EQ(Import(Source("lost.xml", "Lost", body("Nowhere"))), 1);
  struct Case {
    const char* plugin;
    std::string report;
  } cases[] = {
      {"Self", "Self - plugin refers to itself through a file category."},
      {"Ping", "Ping - plugin refers to itself through a file category."},
      {"Pong", "Pong - plugin refers to itself through a file category."},
      {"Lost", "Invalid module name - Nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    {
      qrxtest::ReportCapture capture;
      KEL_ClsModule plugin(user_.get());
      ASSERT_EQ(plugin.Load(Installed(c.plugin).c_str()), 1);
      EXPECT_EQ(plugin.InitRules(&product_, user_.get()), 0);
      EXPECT_TRUE(capture.Has(c.report));
      EXPECT_TRUE(capture.Has(std::string("Unable to init class C of plugin ") + c.plugin));
    }
    qrxtest::ReportCapture capture;
    KEL_SearchRuleClass rule;
    rule.SetModuleName(c.plugin);
    rule.SetClassName("C");
    EXPECT_EQ(rule.Init(&product_, user_.get(), nullptr), 0);
    EXPECT_TRUE(capture.Has(c.report));
    KEL_FileTask task;
    tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
    EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 0);
    EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
  }
}

// --- size and depth -------------------------------------------------------------

// Finding classes and groups by name takes constant time, so loading and
// installing a plug-in grows with its class count, not with its square:
// 20,000 classes cost about ten times what 2,000 do (a hundred times with a
// lookup that walks the list). Processor time is compared, which other
// processes on a busy machine hardly change; bench_classify_load gives the
// figures (well under a second for 20,000 classes in a release build).
TEST_F(ModuleListTest, APluginOfTwentyThousandClassesLoadsAndInstallsInLinearTime) {
  // Reads `name` of `classes` classes from XML, installs it and loads and
  // prepares the installed copy; the processor time of those steps.
  auto steps = [&](const std::string& name, int classes, KEL_ClsModule* fromXml,
                   KEL_ClsModule* installed) {
    const std::string source =
        src_.WriteFile(name + ".xml", qrxbench::LargePluginXml(name, classes));
    const std::clock_t start = std::clock();
    EXPECT_EQ(fromXml->Load(source.c_str()), 1);
    EXPECT_EQ(Import(source), 1);
    EXPECT_EQ(installed->Load(Installed(name).c_str()), 1);
    EXPECT_EQ(installed->InitRules(&product_, user_.get()), 1);
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };
  constexpr int kClasses = 20000;
  KEL_ClsModule smallXml(user_.get()), smallInstalled(user_.get());
  const double small = steps("Small", kClasses / 10, &smallXml, &smallInstalled);
  KEL_ClsModule fromXml(user_.get()), installed(user_.get());
  const double large = steps("Large", kClasses, &fromXml, &installed);
  EXPECT_LT(large, 30 * small) << "2,000 classes: " << small << " s, 20,000: " << large << " s";

  for (KEL_ClsModule* plugin : {&fromXml, &installed}) {
    EXPECT_EQ(plugin->GetClassList().size(), static_cast<size_t>(kClasses));
    KEL_ClsClassGroup* all = nullptr;
    ASSERT_EQ(plugin->GetGroup("All", &all), 1);
    EXPECT_EQ(all->GetClassCount(), static_cast<uint32_t>(kClasses));
    KEL_List<KEL_ClsClass*> list;
    ASSERT_EQ(plugin->BuildClassList("\x04" "Parts\x04" "Part 0199", "Class 019999", &list), 1);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(plugin->CalcClassRefCount("Class 012345"), 2u);
  }
  const std::string file = src_.WriteFile("x.e019999", "x");
  EXPECT_EQ(Classify(&installed, file), std::vector<std::string>{"Class 019999"});
}

// Groups nest as deep as the limit in both forms; deeper plug-ins are
// refused when they are read, with a report naming them, and never reach
// the install folder. The same holds for the rule lists of a class.
TEST_F(ModuleListTest, NestingBeyondTheLimitsIsRefusedAtImportElseInstalled) {
  auto nestedGroups = [](uint32_t depth) {
    std::string body = "<class name='C'><rules><extension>X</extension></rules></class>";
    for (uint32_t i = 1; i <= depth; ++i) body += "<group name='L" + std::to_string(i) + "'>";
    body += "<class>C</class>";
    for (uint32_t i = 1; i <= depth; ++i) body += "</group>";
    return body;
  };
  auto nestedRules = [](uint32_t depth) {
    std::string rules;
    for (uint32_t i = 1; i <= depth; ++i) rules += "<rules>";
    rules += "<extension>X</extension>";
    for (uint32_t i = 1; i <= depth; ++i) rules += "</rules>";
    return "<class name='C'>" + rules + "</class><group name='G'><class>C</class></group>";
  };
  struct Case {
    std::string name;
    std::string body;
    const char* report;  // null: installs
  } cases[] = {
      {"Groups 16", nestedGroups(KEL_CLS_GROUP_DEPTH_MAX), nullptr},
      {"Groups 17", nestedGroups(KEL_CLS_GROUP_DEPTH_MAX + 1),
       "Groups 17 - class groups nested deeper than 16 levels."},
      {"Groups 40", nestedGroups(40), "Groups 40 - class groups nested deeper than 16 levels."},
      {"Rules 16", nestedRules(KEL_RULE_LIST_DEPTH_MAX), nullptr},
      {"Rules 40", nestedRules(40), "Rule lists nested deeper than 16 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::ReportCapture capture;
    const int imported = Import(Source("deep.xml", c.name, c.body));
    if (!c.report) {
      ASSERT_EQ(imported, 1);
      KEL_ClsModule back(user_.get());
      ASSERT_EQ(back.Load(Installed(c.name).c_str()), 1);
      EXPECT_EQ(back.Validate(), 1);
      EXPECT_EQ(back.GetClassList().size(), 1u);
      continue;
    }
    EXPECT_EQ(imported, 0);
    EXPECT_TRUE(capture.Has(c.report));
    EXPECT_EQ(list_->GetModule(c.name.c_str(), nullptr), 0);
    EXPECT_FALSE(fs::exists(Installed(c.name)));
  }
  // A plug-in built in memory is held to the same limit before it is saved.
  KEL_ClsModule built(user_.get());
  built.SetModuleName("Built");
  built.SetModuleVersion("1.0");
  KEL_ClsClass* cls = nullptr;
  ASSERT_EQ(built.AddClass("C", &cls), 1);
  ASSERT_EQ(cls->GetRuleList()->AddRule(built.GetRuleFactory(), "EXTENSION", nullptr), 1);
  KEL_ClsClassGroup* group = nullptr;
  ASSERT_EQ(built.AddGroup("L1", &group), 1);
  for (int i = 2; i <= 40; ++i) ASSERT_EQ(group->AddGroup(("L" + std::to_string(i)).c_str(), &group), 1);
  group->AddClass(cls);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(list_->ImportModule(&product_, user_.get(), &built), 0);
  EXPECT_TRUE(capture.Has("Built - class groups nested deeper than 16 levels."));
  EXPECT_FALSE(fs::exists(Installed("Built")));
}

}  // namespace
