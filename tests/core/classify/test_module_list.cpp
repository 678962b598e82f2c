#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/rules/KEL_SearchRuleClass.h"
#include "core/rules/KEL_SearchRuleText.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sys/KEL_System.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace {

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
    user_ = std::make_unique<KEL_QuorConfigUser>(&product_);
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
  std::unique_ptr<KEL_QuorConfigUser> user_;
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
  KEL_QuorConfigUser again(&product_);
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
  ASSERT_EQ(clone->GetModuleList()->DeleteModule("Gone"), 1);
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

}  // namespace
