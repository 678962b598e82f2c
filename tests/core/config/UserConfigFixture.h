/*
 * Builds a small product installation in a temporary folder and gives tests a user configuration
 * to start, edit on disk and inspect. The fixture first replaces the volume list, then sets the
 * product root and writes the plug-ins below it, so that both are in place before Make or Start
 * creates a user. The user objects keep using the fixture's product and must not outlive it.
 */
#pragma once
// Shared set-up of the user-configuration tests: a product root with the
// default plug-in files, a fixed disk volume list, and helpers to build,
// load and inspect a user configuration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsModule.h"
#include "core/classify/KEL_ClsModuleInfo.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/TestEnv.h"

namespace ucfgtest {

// Each entry serves both as the module name and as the file name, without its extension, below the
// plug-in folder.
inline const char* const kDefaultPluginNames[] = {
    "Default File Classification Plugin",      "Extension-Based Classification Plugin",
    "Simple File Classification Plugin",       "User-Based Classification Plugin",
    "Modification Time Classification Plugin", "Creation Time Classification Plugin",
    "Access Time Classification Plugin",       "Size-Based Classification Plugin",
    "Movies and Video Files",                  "Hidden Movies and Video Files",
    "Music and Audio Files",                   "Hidden Music and Audio Files",
    "Pictures and Image Files",                "Hidden Pictures and Image Files",
};

// Replaces the machine's real volumes, so results do not depend on where the tests run. The list
// is cleared first, and the network volume stands between the two local ones.
inline int FixedVolumes(std::vector<tagKEL_DISK_VOLUME>* volumes) {
  volumes->clear();
  auto add = [&](uint32_t kind, const char* root) {
    tagKEL_DISK_VOLUME v{};
    v.kind = kind;
    v.valid = 1;
    snprintf(v.rootPath, sizeof(v.rootPath), "%s", root);
    v.serial = 7;
    volumes->push_back(v);
  };
  add(KEL_VOLUME_LOCAL, "/");
  add(KEL_VOLUME_NETWORK, "/mnt/share");
  add(KEL_VOLUME_LOCAL, "/srv/data");
  return 1;
}

// Returns 0 and leaves the vector as it was, unlike FixedVolumes, which clears and fills it.
inline int NoVolumes(std::vector<tagKEL_DISK_VOLUME>*) { return 0; }

// Writes a plug-in file "<dir>/<name>.qzn": the header, one class with an
// extension rule and one group referring to it.
inline void WritePlugin(const std::string& dir, const std::string& name,
                        const char* version = "1.0", const char* quor = "5.0.25") {
  // The result is ignored because repeated calls find the folder already there. Only the last part
  // of the path is created, so its parent must exist.
  mkdir(dir.c_str(), 0700);
  KEL_ClsModule plugin(nullptr);
  plugin.SetModuleName(name.c_str());
  plugin.SetModuleVersion(version);
  plugin.SetQuorVersion(quor);
  KEL_ClsClass* cls = nullptr;
  ASSERT_TRUE(plugin.AddClass("Text", &cls));
  KEL_SearchRule* rule = nullptr;
  ASSERT_TRUE(cls->GetRuleList()->AddRule(plugin.GetRuleFactory(), "EXTENSION", &rule));
  // The cast relies on the factory having made a KEL_SearchRuleExt for "EXTENSION".
  static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
  KEL_ClsClassGroup* group = nullptr;
  ASSERT_TRUE(plugin.AddGroup("Documents", &group));
  group->AddClass(cls);
  KEL_ConfigObj object("QznClsModule");
  ASSERT_TRUE(plugin.Serialize(&object));
  ASSERT_TRUE(object.Save((dir + "/" + name + ".qzn").c_str()));
}

// Returns -1 when the path cannot be examined, which no real mode equals. The mask 07777 also
// keeps the set-id and sticky bits.
inline int Mode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

class UserConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEL_QuorConfigUser::SetVolumeListFunction(&FixedVolumes);
    product_.SetRootDir(root_.path().c_str());
    for (const char* name : kDefaultPluginNames) WritePlugin(PluginsDir(), name);
  }
  // The function is set for the class as a whole, so it would otherwise stay in force for later
  // tests.
  void TearDown() override { KEL_QuorConfigUser::SetVolumeListFunction(nullptr); }

  std::string PluginsDir() const { return root_.path() + "/plugins"; }
  std::string ConfigDir() const {
    // XDG_CONFIG_HOME must be set, since a std::string cannot be built from a null pointer.
    return std::string(getenv("XDG_CONFIG_HOME")) + "/Morvanta/Quorix";
  }
  std::string ConfigFile() const { return ConfigDir() + "/quorix.qzn"; }

  std::unique_ptr<KEL_QuorUserData> Make() {
    auto user = std::make_unique<KEL_QuorUserData>(&product_);
    EXPECT_EQ(1, user->Init());
    return user;
  }
  // Init and LoadConfig, as the program starts.
  std::unique_ptr<KEL_QuorUserData> Start() {
    auto user = Make();
    EXPECT_EQ(1, user->LoadConfig());
    return user;
  }
  std::unique_ptr<KEL_ConfigObj> StoredFile() const {
    auto object = std::make_unique<KEL_ConfigObj>("QuorConf");
    EXPECT_EQ(1, object->Load(ConfigFile().c_str()));
    return object;
  }
  // Loads the file, lets `edit` change it and saves it back.
  void EditFile(const std::function<void(KEL_ConfigObj*)>& edit) {
    // If the file does not load, the assertion leaves before the edit is called and nothing is
    // written.
    KEL_ConfigObj object("QuorConf");
    ASSERT_EQ(1, object.Load(ConfigFile().c_str()));
    edit(&object);
    ASSERT_EQ(1, object.Save(ConfigFile().c_str()));
  }
  // Shows what the object would store now, without touching the file that StoredFile reads.
  static std::unique_ptr<KEL_ConfigObj> Stored(KEL_QuorConfigUser* user) {
    auto object = std::make_unique<KEL_ConfigObj>("QuorConf");
    EXPECT_EQ(1, user->Serialize(object.get()));
    return object;
  }

  qrxtest::TempDir root_;
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
};

// A visit as the file navigator makes it: the place becomes the newest,
// the oldest go past the limit.
inline void Visit(KEL_QuorConfigUser* user, const std::string& path) {
  KEL_FieldList* list = user->GetHistory()->GetFieldList();
  for (KEL_Field* field = list->GetHead(); field; field = field->GetNextField()) {
    if (field->GetName() && path == field->GetName()) {
      // A known place is taken out and added again at the tail, which marks it as newest. The
      // count stays the same, so no trimming is needed.
      list->RemoveListItem(field);
      list->AddItemToTail(field);
      return;
    }
  }
  // New places go to the tail, so the head is the oldest and is the one dropped once the count
  // exceeds KEL_HISTORY_MAX.
  user->GetHistory()->AddField(path.c_str(), int32_t{0});
  while (list->GetCount() > KEL_HISTORY_MAX) list->DeleteHeadItem();
}

// Names of the direct fields of an object, in order.
inline std::vector<std::string> FieldNames(const KEL_ConfigObj* object) {
  std::vector<std::string> names;
  // A null object gives an empty list, and a field without a name gives an empty string, so
  // positions still match the fields.
  for (size_t i = 0; object && i < object->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    object->GetFieldByIndex(i, &field);
    names.push_back(field->GetName() ? field->GetName() : "");
  }
  return names;
}

}  // namespace ucfgtest
