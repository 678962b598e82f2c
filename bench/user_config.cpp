// User configuration benchmark: a configuration holding many exclude
// folders in its default profile saved and read back the way the program
// does at exit and at its next start, beside the start of a configuration
// without them (the part of a start that does not grow with the folders).
//
//   bench_user_config [--folders N] [--bookmarks B] [--commands C] [--rounds R]
//
// The product root gets the default plug-ins as small files, the
// configuration folder lies in a fresh temporary XDG_CONFIG_HOME. Rows:
// start (Init + LoadConfig) of the configuration without folders; SaveConfig
// with N folders (default 50,000); start with them; save and start
// together. Then a configuration with B bookmarks (default 1,000) and C
// saved commands (default 200) that adds a bookmark and saves: once with
// the file as it left it, once after another run added its own bookmark
// and saved (the save merges entry by entry and takes the other run's
// entries back), with the merged save's time over the plain one's. Each
// runs R times (default 3); the best time counts.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchRun.h"
#include "core/classify/KEL_ClsModule.h"
#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"

namespace {

int OneLocalDisk(std::vector<tagKEL_DISK_VOLUME>* volumes) {
  volumes->clear();
  tagKEL_DISK_VOLUME v{};
  v.kind = KEL_VOLUME_LOCAL;
  v.valid = 1;
  std::snprintf(v.rootPath, sizeof(v.rootPath), "/");
  v.serial = 7;
  volumes->push_back(v);
  return 1;
}

// One class with an extension rule in one group, as a product plug-in.
bool WritePlugin(const std::string& dir, const char* name) {
  KEL_ClsModule plugin(nullptr);
  plugin.SetModuleName(name);
  plugin.SetModuleVersion("1.0");
  plugin.SetQuorVersion("5.0.25");
  KEL_ClsClass* cls = nullptr;
  KEL_SearchRule* rule = nullptr;
  KEL_ClsClassGroup* group = nullptr;
  if (!plugin.AddClass("Text", &cls) ||
      !cls->GetRuleList()->AddRule(plugin.GetRuleFactory(), "EXTENSION", &rule) ||
      !plugin.AddGroup("Documents", &group))
    return false;
  static_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
  group->AddClass(cls);
  KEL_ConfigObj object("QznClsModule");
  return plugin.Serialize(&object) && object.Save((dir + "/" + name + ".qzn").c_str());
}

// Init and LoadConfig, as the program starts; none when either fails.
std::unique_ptr<KEL_QuorUserData> Start(KEL_QuorConfig* product) {
  auto user = std::make_unique<KEL_QuorUserData>(product);
  if (!user->Init() || !user->LoadConfig()) return nullptr;
  return user;
}

// A configuration with `bookmarks` bookmarks and `commands` saved commands
// (their files written), saved; none when a step fails.
std::unique_ptr<KEL_QuorUserData> StartWithLists(KEL_QuorConfig* product, long bookmarks,
                                                 long commands) {
  auto user = Start(product);
  if (!user) return nullptr;
  for (long i = 0; i < commands; ++i) {
    KEL_Command command(user.get());
    command.SetName(("Command " + std::to_string(i)).c_str());
    command.SetType(5);
    if (!user->GetCommandList()->AddCommand(&command, nullptr)) return nullptr;
  }
  for (long i = 0; i < bookmarks; ++i) {
    const std::string name = "Bookmark " + std::to_string(i);
    const std::string place = "/srv/data/place" + std::to_string(i);
    if (!user->AddBookmark(name.c_str(), place.c_str(), nullptr)) return nullptr;
  }
  if (!user->SaveConfig()) return nullptr;
  return user;
}

// One save of `user` after it added a bookmark; with `otherRun` another
// run adds one of its own and saves first. The seconds of the save, or a
// negative number when it fails or loses a bookmark.
double TimedSave(KEL_QuorConfig* product, KEL_QuorUserData* user, bool otherRun, int round) {
  const std::string own = "Own " + std::to_string(round) + (otherRun ? " merged" : " plain");
  const std::string theirs = "Other " + std::to_string(round);
  if (otherRun) {
    auto other = Start(product);
    if (!other || !other->AddBookmark(theirs.c_str(), ("/srv/" + theirs).c_str(), nullptr) ||
        !other->SaveConfig())
      return -1;
  }
  if (!user->AddBookmark(own.c_str(), ("/srv/" + own).c_str(), nullptr)) return -1;
  qrxbench::Stopwatch clock;
  const int saved = user->SaveConfig();
  const double seconds = clock.Seconds();
  if (!saved || !user->IsBookmarkExists(own.c_str()) ||
      (otherRun && !user->IsBookmarkExists(theirs.c_str())))
    return -1;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  long folders = 50000;
  long bookmarks = 1000;
  long commands = 200;
  int rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folders") == 0 && i + 1 < argc) {
      folders = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--bookmarks") == 0 && i + 1 < argc) {
      bookmarks = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
      commands = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: bench_user_config [--folders N] [--bookmarks B] [--commands C] "
                   "[--rounds R]\n");
      return 2;
    }
  }
  if (folders < 0 || bookmarks < 0 || commands < 0 || rounds < 1) return 2;

  const std::string base = qrxbench::MakeTempFolder("qrx-bench-ucfg");
  if (base.empty()) return 1;
  const std::string root = base + "/product";
  const std::string plugins = root + "/plugins";
  std::filesystem::create_directories(plugins);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  KEL_QuorConfigUser::SetVolumeListFunction(&OneLocalDisk);
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  product.SetRootDir(root.c_str());
  // The product's own plug-ins: the configuration's table of defaults.
  int status = 0;
  {
    KEL_QuorUserData table(&product);
    KEL_ClsModuleList::PluginInfoList rows;
    if (!table.GetModuleList()->GetDefaultPlugins(&rows)) status = 1;
    for (auto* node = rows.GetHead(); status == 0 && node; node = node->GetNext()) {
      if (!WritePlugin(plugins, node->GetItem()->name)) {
        std::fprintf(stderr, "cannot write the plug-in %s\n", node->GetItem()->name);
        status = 1;
      }
    }
    table.GetModuleList()->ClearDefaultPlugins(&rows);
  }

  qrxbench::TimedRow bare{"start without folders", {}, {}};
  qrxbench::TimedRow save{"SaveConfig with the folders", {}, {}};
  qrxbench::TimedRow load{"start with the folders", {}, {}};
  qrxbench::TimedRow both{"save and start, together", {}, {}};
  for (int round = 0; status == 0 && round < rounds; ++round) {
    std::filesystem::remove_all(base + "/config");
    qrxbench::Stopwatch clock;
    auto user = Start(&product);
    bare.seconds.push_back(clock.Seconds());
    if (!user) {
      std::fprintf(stderr, "the start without folders failed\n");
      status = 1;
      break;
    }
    KEL_ConfigObj* excludes = user->GetDefaultProfile()->GetExcludeDirs();
    for (long i = 0; i < folders; ++i)
      excludes->AddField(("/srv/data/folder" + std::to_string(i)).c_str(), "");
    clock.Restart();
    const int saved = user->SaveConfig();
    const double saveSeconds = clock.Seconds();
    clock.Restart();
    auto again = Start(&product);
    const double loadSeconds = clock.Seconds();
    if (!saved || !again ||
        again->GetDefaultProfile()->GetExcludeDirs()->GetFieldCount() !=
            static_cast<size_t>(folders)) {
      std::fprintf(stderr, "the folders did not come back\n");
      status = 1;
      break;
    }
    save.seconds.push_back(saveSeconds);
    load.seconds.push_back(loadSeconds);
    both.seconds.push_back(saveSeconds + loadSeconds);
  }

  qrxbench::TimedRow plain{"save, file unchanged", {}, {}};
  qrxbench::TimedRow merged{"save, merged with another run", {}, {}};
  for (int round = 0; status == 0 && round < rounds; ++round) {
    std::filesystem::remove_all(base + "/config");
    auto user = StartWithLists(&product, bookmarks, commands);
    const double plainSeconds = user ? TimedSave(&product, user.get(), false, round) : -1;
    const double mergedSeconds = user ? TimedSave(&product, user.get(), true, round) : -1;
    if (plainSeconds < 0 || mergedSeconds < 0) {
      std::fprintf(stderr, "the save with the lists failed or lost a bookmark\n");
      status = 1;
      break;
    }
    plain.seconds.push_back(plainSeconds);
    merged.seconds.push_back(mergedSeconds);
  }
  KEL_QuorConfigUser::SetVolumeListFunction(nullptr);
  std::filesystem::remove_all(base);
  if (status) return status;

  std::printf("user configuration with %s exclude folders, %d round(s)\n",
              qrxbench::Thousands(static_cast<uint64_t>(folders)).c_str(), rounds);
  for (const qrxbench::TimedRow* row : {&bare, &save, &load, &both})
    qrxbench::PrintRow(*row, static_cast<uint64_t>(folders), 30, 8);
  const uint64_t entries = static_cast<uint64_t>(bookmarks + commands);
  std::printf("\nuser configuration with %s bookmarks and %s saved commands (\"files\" are entries)\n",
              qrxbench::Thousands(static_cast<uint64_t>(bookmarks)).c_str(),
              qrxbench::Thousands(static_cast<uint64_t>(commands)).c_str());
  for (const qrxbench::TimedRow* row : {&plain, &merged})
    qrxbench::PrintRow(*row, entries, 30, 8);
  // The saves end in a flush to the disk, whose time varies much from one
  // save to the next: the middle rounds are compared too.
  auto middle = [](std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
  };
  if (plain.Best() > 0 && middle(plain.seconds) > 0)
    std::printf("merged save / plain save: %.2fx best, %.2fx median\n", merged.Best() / plain.Best(),
                middle(merged.seconds) / middle(plain.seconds));
  return 0;
}
