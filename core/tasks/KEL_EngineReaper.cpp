#include "core/tasks/KEL_EngineReaper.h"

#include <new>

#include "core/tasks/KEL_QuorProcessManager.h"

namespace {
constexpr uint32_t kPollMs = 20;
}  // namespace

KEL_EngineReaper& KEL_EngineReaper::Instance() {
  static KEL_EngineReaper reaper;
  return reaper;
}

KEL_EngineReaper::KEL_EngineReaper() : KEL_ThreadObj(0) {}

KEL_EngineReaper::~KEL_EngineReaper() {
  Unlock("KEL_EngineReaper");
  std::lock_guard<std::mutex> lock(m_mutex);
  // Dropping them would wait for threads that may never end.
  for (KEL_TaskRef& task : m_tasks) new (std::nothrow) KEL_TaskRef(std::move(task));
  m_tasks.clear();
}

int KEL_EngineReaper::IsEngineRunning(const KEL_TaskRef& task) {
  KEL_QuorProcessManager* engine = task ? task->GetProcessManager() : nullptr;
  return engine && engine->Wait(0) == KEL_WAIT_TIMEOUT ? 1 : 0;
}

int KEL_EngineReaper::Adopt(KEL_TaskRef task) {
  if (!task) return 1;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.push_back(std::move(task));
  if (m_polling) return 1;
  // The previous thread has left its loop (or never ran): collect it and
  // start a new one.
  Unlock("KEL_EngineReaper::Adopt");
  m_polling = Lock() != 0;
  return m_polling ? 1 : 0;
}

size_t KEL_EngineReaper::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks.size();
}

uint32_t KEL_EngineReaper::ThreadFunc() {
  for (;;) {
    std::vector<KEL_TaskRef> ended;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (IsEngineRunning(*it)) {
          ++it;
        } else {
          ended.push_back(std::move(*it));
          it = m_tasks.erase(it);
        }
      }
      if (m_tasks.empty()) {
        m_polling = false;
        break;
      }
    }
    ended.clear();  // the engines' destructors join their ended threads
    if (GetStopEvent()->Wait(kPollMs) == KEL_WAIT_SIGNALLED) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_polling = false;
      return 1;
    }
  }
  return 1;  // `ended` goes with the loop's last turn
}
