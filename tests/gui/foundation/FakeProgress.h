/*
 * Stands in for a running job: Set publishes one state, and the getters hand it to whoever polls,
 * possibly from another thread. The numbers are atomics and the text has a mutex, so a getter
 * doesn't wait for a whole update.
 */
#pragma once
// A progress object whose values a test (or a thread of the test) sets.

#include <atomic>
#include <mutex>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "platform/sync/KEL_Event.h"

namespace qrxtest {

class FakeProgress : public KEL_ProgressObj {
 public:
  // `stoppable`: the job offers `stop` to the dialog.
  explicit FakeProgress(int stages = 0, bool stoppable = false)
      : m_stages(stages), m_stoppable(stoppable) {}

  void Set(uint32_t status, uint32_t progress, uint32_t stage, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_text = text;
    }
    m_progress = progress;
    m_stage = stage;
    // Stored last, so a reader that sees this status also finds the text, progress and stage of
    // the same call, or newer ones.
    m_status = status;
  }

  uint32_t GetProgress() override { return m_progress; }
  uint32_t GetProcessStatus() override { return m_status; }
  std::string GetStatusString() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }
  const char* GetOperationName() override { return "Export"; }
  // The stage count doubles as the flag: 0 means no stage progress.
  int IsStageProgressReported() override { return m_stages; }
  uint32_t GetStageProgress() override { return m_stage; }
  KEL_Event* GetStopRequest() override { return m_stoppable ? &stop : nullptr; }

  KEL_Event stop{1, 0};

 private:
  int m_stages;
  bool m_stoppable;
  std::atomic<uint32_t> m_status{KEL_STATE_PENDING};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_stage{0};
  std::mutex m_mutex;  // guards m_text
  std::string m_text = "Waiting";
};

}  // namespace qrxtest
