#pragma once
// Waiting in tests, bounded: for a condition, and for the end of a run (an
// engine, a reporter, an export or a worker thread: anything whose
// GetProcessStatus() reads 11 while it runs). The run helpers take the run
// by pointer (plain or owning). Header only: it knows no engine.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace qrxtest {

// The status of a run that is still going (the engines' running state).
inline constexpr uint32_t kRunningStatus = 11;

// Looks at `done` every `pollMs` for at most `limitMs`; true once it holds.
inline bool PollUntil(const std::function<bool()>& done, uint32_t limitMs, uint32_t pollMs = 2) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

// Looks at the run every `pollMs` until it is no longer running, for at
// most `limitMs`, and calls `during(run)` before each wait. True when the
// run ended in time.
template <class RunPtr, class During>
bool WaitForEnd(const RunPtr& run, uint32_t limitMs, During&& during, uint32_t pollMs = 2) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while ((*run).GetProcessStatus() == kRunningStatus) {
    if (std::chrono::steady_clock::now() >= until) return false;
    during(*run);
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return true;
}

template <class RunPtr>
bool WaitForEnd(const RunPtr& run, uint32_t limitMs = 120000) {
  return WaitForEnd(run, limitMs, [](auto&) {});
}

// WaitForEnd, then the run's status (still 11 when it did not end in time).
template <class RunPtr>
uint32_t EndStatus(const RunPtr& run, uint32_t limitMs = 120000) {
  WaitForEnd(run, limitMs);
  return (*run).GetProcessStatus();
}

// Waits for the end of a started engine's run, then stops the engine as the
// task manager does, so its threads are joined. False, and no stop, when
// the run did not end within `limitMs`.
template <class EnginePtr>
bool RunToEnd(const EnginePtr& engine, uint32_t limitMs = 120000) {
  if (!WaitForEnd(engine, limitMs)) return false;
  (*engine).StopProcess(0);
  return true;
}

}  // namespace qrxtest
