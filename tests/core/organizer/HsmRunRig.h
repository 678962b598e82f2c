#pragma once
// Builds organiser operation lists and a fixture tree, and runs the direct
// engine, the preview scan and the preview processor over temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace hsmtest {

// Adds an operation whose rules select the extensions in `exts` (none: no
// rule, every file) and whose action is `type` with `value`.
inline KEL_HsmOperation* AddOp(KEL_HsmOperationList* list, KEL_QuorConfigUser* user,
                               const std::string& name, const char* exts, uint32_t type,
                               const std::string& value) {
  KEL_HsmOperation* op = nullptr;
  EXPECT_EQ(list->AddOperation(name.c_str(), &op), 1);
  if (!op) return nullptr;
  if (exts) {
    KEL_SearchRuleFactory factory(user);
    KEL_SearchRule* rule = nullptr;
    EXPECT_EQ(op->GetRules()->AddRule(&factory, "EXTENSION", &rule), 1);
    if (auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule)) ext->SetExtData(exts);
  }
  op->GetAction()->SetType(type);
  EXPECT_EQ(op->GetAction()->SetValue(value.c_str()), 1);
  return op;
}

struct Outcome {
  uint32_t status = 99;
  std::string text;
  uint32_t total = 0;
  uint32_t processed = 0;
  uint32_t errors = 0;
  std::vector<std::string> log;  // "name | description"
  uint32_t faultCalls[KEL_FAULT_KIND_COUNT] = {};  // calls seen by each armed kind
  uint32_t progress = 0;
};

inline void SetTime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Waits (bounded) until a started run ends, calling `during` meanwhile, then
// stops it (not canceled) and collects what every organiser engine shows.
// The counters differ by engine and are the caller's.
template <class Engine>
Outcome Finish(Engine& engine, const std::function<void(Engine&)>& during = nullptr) {
  Outcome o;
  EXPECT_TRUE(qrxtest::WaitForEnd(&engine, 120000, [&](Engine& e) {
    if (during) during(e);
  })) << "the run did not end";
  engine.StopProcess(0);
  for (int kind = 0; kind < KEL_FAULT_KIND_COUNT; ++kind)
    o.faultCalls[kind] = KEL_FaultCalls(static_cast<KEL_FaultKind>(kind));
  KEL_FaultDisarmAll();
  o.status = engine.GetProcessStatus();
  o.text = engine.GetStatusString();
  o.errors = engine.GetErrorFiles();
  o.progress = engine.GetProgress();
  for (const KEL_ProcessOp& op : engine.GetProcessLog()->CopyOperationList())
    o.log.push_back(std::string(op.GetName()) + " | " + op.GetDescription());
  return o;
}

class HsmRig : public ::testing::Test {
 protected:
  void TearDown() override { KEL_FaultDisarmAll(); }

  // Runs `list` to its end (bounded). `armed` runs after Init, `during`
  // while the run goes on.
  Outcome Run(const KEL_HsmOperationList& list, const std::vector<std::string>& dirs,
              const std::vector<std::string>& files,
              const std::function<void(KEL_HsmEngine&)>& armed = nullptr,
              const std::function<void(KEL_HsmEngine&)>& during = nullptr,
              KEL_ConfigObj* params = nullptr) {
    auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
    if (!engine->Init(&list, params, dirs, files)) {
      Outcome o;
      o.text = "Init failed";
      return o;
    }
    if (armed) armed(*engine);
    EXPECT_EQ(engine->StartProcess(), 1);
    Outcome o = Finish(*engine, during);
    o.total = engine->GetTotalFiles();
    o.processed = engine->GetProcessFiles();
    return o;
  }

  // Scans `dirs` and `files` with `list` to the end, lets `select` change
  // the records' selection, and writes the "HsmState" file `state`. 1 when
  // the scan completed and the file was written.
  int Preview(const KEL_HsmOperationList& list, const std::vector<std::string>& dirs,
              const std::vector<std::string>& files, const std::string& state,
              const std::function<void(KEL_HsmReport*)>& select = nullptr) {
    KEL_HsmPreviewScan scan(nullptr, &user);
    if (!scan.Init(&list, nullptr, dirs, files) || !scan.StartProcess()) return 0;
    const Outcome o = Finish(scan);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
    if (select) select(scan.GetReport());
    return o.status == KEL_STATE_COMPLETED && scan.SaveState(state.c_str()) ? 1 : 0;
  }

  // Processes the preview in `state` with `list` (total: the records handed
  // to workers; processed: those done).
  Outcome Process(const KEL_HsmOperationList& list, const std::string& state,
                  const std::function<void(KEL_HsmPreviewProc&)>& armed = nullptr,
                  const std::function<void(KEL_HsmPreviewProc&)>& during = nullptr) {
    auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
    if (!proc->Init(&list) || !proc->LoadState(state.c_str())) {
      Outcome o;
      o.text = "Init failed";
      return o;
    }
    if (armed) armed(*proc);
    EXPECT_EQ(proc->StartProcess(), 1);
    Outcome o = Finish(*proc, during);
    o.total = proc->GetHandedFiles();
    o.processed = proc->GetTotalFiles();
    return o;
  }

  // The fixture below dir/`sub`: inputs in in/, actions into out/..., one
  // operation per action type chosen by extension (see MakeList).
  void MakeTree(const std::string& sub) {
    const std::string root = dir / sub;
    auto w = [&](const std::string& rel, const std::string& content) {
      return dir.WriteFile(sub + "/" + rel, content);
    };
    w("in/a.cp", "A");
    w("in/sub/b.cp", "B");
    w("in/big.cp", copytest::Bytes(1536 * 1024 + 3, 7));
    ASSERT_EQ(symlink("a.cp", (root + "/in/link.cp").c_str()), 0);
    w("in/m.mv", "M");
    w("in/sub/n.mv", "N");
    w("in/k.ml", "K");
    w("in/d.del", "D");
    w("in/x.txt", "X");
    w("in/y.gz", "Y");
    w("in/c.cc", "C");
    w("in/p.zip", "P");
    w("in/e.cm", "E");
    w("in/g.gn", "G1");
    w("in/sub/g.gn", "G2");
    w("out/gen/g.gn", "old gen");
    w("in/s.sk", "new");
    w("out/skip/in/s.sk", "old");
    w("in/o.nw", "new");
    SetTime(w("out/newer/in/o.nw", "old"), 1000000000);
    SetTime(w("in/p.nw", "new"), 1000000000);
    w("out/newer/in/p.nw", "kept");
    w("in/q.dat", "Q");
    w("in/none.zzz", "Z");
  }

  void MakeList(KEL_HsmOperationList* list, const std::string& out, uint32_t workers) {
    AddOp(list, &user, "copy", "CP", KEL_HSM_COPY_TO, out + "/copy");
    AddOp(list, &user, "move", "MV", KEL_HSM_MOVE_TO, out + "/move");
    AddOp(list, &user, "link", "ML", KEL_HSM_MOVE_AND_LINK, out + "/link");
    AddOp(list, &user, "delete", "DEL", KEL_HSM_DELETE, "");
    AddOp(list, &user, "compress", "TXT GZ", KEL_HSM_COMPRESS, "");
    AddOp(list, &user, "gzcopy", "CC ZIP", KEL_HSM_COMPRESSED_COPY, out + "/gzcopy");
    AddOp(list, &user, "gzmove", "CM", KEL_HSM_COMPRESSED_MOVE, out + "/gzmove");
    AddOp(list, &user, "gen", "GN", KEL_HSM_COPY_TO, out + "/gen")
        ->GetOptions()
        ->SetOverwriteMode(KEL_OVERWRITE_GEN_NAME);
    AddOp(list, &user, "skip", "SK", KEL_HSM_COPY_TO, out + "/skip")
        ->GetOptions()
        ->SetOverwriteMode(KEL_OVERWRITE_SKIP);
    AddOp(list, &user, "newer", "NW", KEL_HSM_COPY_TO, out + "/newer")
        ->GetOptions()
        ->SetOverwriteMode(KEL_OVERWRITE_IF_NEWER);
    // Matches the ".cp" files too, but only the first matching operation acts.
    AddOp(list, &user, "second", "DAT CP", KEL_HSM_COPY_TO, out + "/second");
    list->GetOperation(0)->GetOptions()->SetStreamCount(workers);
    list->GetOperation(0)->GetOptions()->SetDoVerify(1);
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

}  // namespace hsmtest
