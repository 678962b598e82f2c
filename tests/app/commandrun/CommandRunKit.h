#pragma once
// Saved commands for the command-run tests: the settings each engine type
// is saved with, a command stored in a user's store, the user
// configuration a later start of the program loads, and what a test reads
// of the program run as a child (its signal handler, its watches).

#include <gtest/gtest.h>

#include <QtGlobal>

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsManager.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperation.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/app/StoredUserConfig.h"

namespace cmdrun {

// The settings a command of `type` is saved with: copies and moves to
// `target`, a synchronisation from `source` to `target`; data that no
// engine can read for `damaged`.
inline void FillData(KEL_QuorConfigUser* user, uint32_t type, const std::string& source,
              const std::string& target, bool damaged, KEL_ConfigObj* data) {
  data->Clear();
  if (damaged) {
    data->AddField("Damaged", static_cast<int32_t>(1));
    return;
  }
  switch (type) {
    case 1: {
      // One step: the text files copied to `target`; run at once.
      KEL_HsmCommandOperation op(user);
      KEL_HsmOperation* step = nullptr;
      ASSERT_EQ(op.GetList()->AddOperation("text copies", &step), 1);
      KEL_SearchRuleFactory factory(user);
      KEL_SearchRule* rule = nullptr;
      ASSERT_EQ(step->GetRules()->AddRule(&factory, "EXTENSION", &rule), 1);
      dynamic_cast<KEL_SearchRuleExt*>(rule)->SetExtData("TXT");
      step->GetAction()->SetType(KEL_HSM_COPY_TO);
      ASSERT_EQ(step->GetAction()->SetValue(target.c_str()), 1);
      op.GetList()->SetProcessMode(KEL_HSM_MODE_DIRECT);
      op.Serialize(data);
      break;
    }
    case 5: {
      KEL_HashCommandOperation op(user);
      op.Serialize(data);
      break;
    }
    case 0: {
      KEL_SearchCommandOperation op(user);
      op.Serialize(data);
      break;
    }
    case 2: {
      KEL_ClsCommandOperation op(user);
      op.GetOperation()->InitDefaultOptions();
      op.GetOperation()->SetPluginName(launchrig::kDefaultPlugin);
      op.Serialize(data);
      break;
    }
    case 3: {
      KEL_SizeCommandOperation op(user);
      op.GetOperation()->InitDefaultOptions();
      op.Serialize(data);
      break;
    }
    case 4: {
      KEL_DupCommandOperation op(user);
      op.GetOperation()->InitDefaultOptions();
      op.Serialize(data);
      break;
    }
    case 6:
    case 7: {
      // The header's type does not decide: the saved settings do.
      KEL_CopyCommandOperation op(user, type);
      op.GetOperation()->SetDestDirectory(target.c_str());
      op.GetOperation()->GetProcessOptions()->SetDoMove(type == 7 ? 1 : 0);
      op.Serialize(data);
      break;
    }
    case 8: {
      KEL_DelCommandOperation op(user);
      op.GetOperation()->InitDefaultOptions();
      op.Serialize(data);
      break;
    }
    case 9: {
      KEL_SyncCommandOperation op(user);
      op.GetOperation().SetSourceDirectory(source.c_str());
      op.GetOperation().SetDestDirectory(target.c_str());
      op.GetOperation().SetProcessMode(KEL_SYNC_STREAM);
      op.Serialize(data);
      break;
    }
    case 10: {
      KEL_MonCommandOperation op(user);
      op.Serialize(data);
      break;
    }
    default:
      break;
  }
}

// Saves a command in `user`'s store; its id.
inline uint32_t SaveCommand(KEL_QuorConfigUser* user, const std::string& name, uint32_t type,
                     uint32_t inputsMode, const std::vector<std::string>& savedDirs,
                     const std::string& source, const std::string& target, bool damaged = false) {
  KEL_Command command(user);
  command.SetName(name.c_str());
  command.SetType(type);
  command.SetInputsMode(inputsMode);
  command.SetInputs(savedDirs, std::vector<std::string>{});
  FillData(user, type, source, target, damaged, command.GetData());
  KEL_CommandInfo* info = nullptr;
  EXPECT_EQ(KEL_CommandList::Of(user)->AddCommand(&command, &info), 1) << name;
  return info ? info->GetId() : 0;
}

// The user configuration a later start of the program loads, as the
// program keeps it; `fill` adds its commands.
inline void StoreUserConfig(const std::function<void(KEL_QuorConfigUser*)>& fill) {
  qrxtest::StoreUserConfig([&](KEL_QuorUserData* user) {
    user->SetFirstStart(0);
    user->SetAdvancedOption("Close Successfully Completed Operations", 1);
    fill(user);
  });
}

// Whether process `pid` has its SIGTERM handler installed.
inline bool CatchesSigterm(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// Whether process `pid` watches the folder with inode `inode` (its
// inotify descriptors list each watch with the inode in hex).
inline bool WatchesInode(qint64 pid, ino_t inode) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "ino:%llx ", static_cast<unsigned long long>(inode));
  const std::string fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fdinfo, error)) {
    if (qrxtest::ReadFile(entry.path().string()).find(hex) != std::string::npos) return true;
  }
  return false;
}

}  // namespace cmdrun
