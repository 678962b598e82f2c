#pragma once
// What the signature tests share: a run stand-in that counts error files,
// a pool of file tasks with a free and a result queue, and a bounded wait.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/signatures/KEL_SigStorage.h"
#include "tests/support/RunToEnd.h"

namespace sigtest {

class FakeRun : public KEL_SigRunContext {
 public:
  uint32_t GetFileDelay() override { return 0; }
  void AddErrorFiles(uint32_t count) override { errors += count; }
  std::atomic<uint32_t> errors{0};
};

// 64 tasks, all in `free` at the start.
struct TaskPool {
  TaskPool() {
    for (int i = 0; i < 64; ++i) {
      tasks.push_back(std::make_unique<KEL_FileTask>());
      free.PutData(tasks.back().get());
    }
  }
  KEL_FileTask* Take() {
    KEL_FileTask* task = nullptr;
    return free.GetData(&task, 1000) ? task : nullptr;
  }
  // Everything that arrived in `done` so far.
  std::vector<KEL_FileTask*> Drain() {
    std::vector<KEL_FileTask*> out;
    KEL_FileTask* task = nullptr;
    while (done.GetData(&task, 0)) out.push_back(task);
    return out;
  }
  std::vector<std::unique_ptr<KEL_FileTask>> tasks;
  KEL_SigTaskQueue free{128};
  KEL_SigTaskQueue done{128};
};

// Polls `ready` for up to 20 s: a bound for a stuck thread, not a timing.
inline bool WaitFor(const std::function<bool()>& ready) { return qrxtest::PollUntil(ready, 20000); }

inline std::vector<unsigned char> Bytes(std::initializer_list<int> values) {
  std::vector<unsigned char> out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

}  // namespace sigtest
