#pragma once
// Builds organiser operation lists and runs the direct engine over
// temporary trees.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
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
};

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
    Outcome o;
    auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
    if (!engine->Init(&list, params, dirs, files)) {
      o.text = "Init failed";
      return o;
    }
    if (armed) armed(*engine);
    EXPECT_EQ(engine->StartProcess(), 1);
    const uint64_t end = KEL_GetTickCount64() + 120000;
    while (engine->GetProcessStatus() == KEL_STATE_RUNNING && KEL_GetTickCount64() < end) {
      if (during) during(*engine);
      KEL_Sleep(5);
    }
    EXPECT_NE(engine->GetProcessStatus(), KEL_STATE_RUNNING) << "the run did not end";
    engine->StopProcess(0);
    for (int kind = 0; kind < KEL_FAULT_KIND_COUNT; ++kind)
      o.faultCalls[kind] = KEL_FaultCalls(static_cast<KEL_FaultKind>(kind));
    KEL_FaultDisarmAll();
    o.status = engine->GetProcessStatus();
    o.text = engine->GetStatusString();
    o.total = engine->GetTotalFiles();
    o.processed = engine->GetProcessFiles();
    o.errors = engine->GetErrorFiles();
    for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
      o.log.push_back(std::string(op.GetName()) + " | " + op.GetDescription());
    return o;
  }

  qrxtest::TempDir dir;
  KEL_QuorConfigUser user{nullptr};
};

}  // namespace hsmtest
