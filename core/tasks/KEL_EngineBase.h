#pragma once
// The life-cycle frame every engine manager shares: start, pause, continue,
// the thread body's final status, the speed settings, the names of the
// status rows and the counters most runs keep (files, bytes, errors, time,
// speed, progress) with the getters over them. An engine describes itself
// with a KEL_EngineFrame (its texts, its delay presets and its status rows)
// and overrides the hooks and getters where its run truly differs; it keeps
// its own Init, body, StopProcess, ResetAll, texts and further counters.
//
// Threads: as KEL_QuorProcessManager. The pause event and the delays are
// read by the engine's own threads while the task-manager or GUI thread
// changes them.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/tasks/KEL_QuorProcessManager.h"
#include "platform/sync/KEL_Event.h"

class KEL_ProcessOptions;

inline constexpr const char* KEL_PAUSED_STATUS_TEXT = "Paused, Press 'Continue' To Resume ...";

// File and block delay (ms) of speed modes 0 to 2 (mode 3 takes the caller's).
using KEL_EngineDelays = uint32_t[3][2];
// Engines that copy, move, delete or read whole files.
inline constexpr KEL_EngineDelays KEL_ENGINE_COPY_DELAYS = {{0, 0}, {5, 1}, {50, 20}};
// Engines that walk and read names and attributes only.
inline constexpr KEL_EngineDelays KEL_ENGINE_SCAN_DELAYS = {{0, 0}, {1, 1}, {10, 20}};

// The status rows of most engines.
inline constexpr const char* KEL_ENGINE_STATUS_ROWS[] = {"Total Files", "Total Space",
                                                         "Performance", "Process Time"};

struct KEL_EngineFrame {
  // Status text while running (RunningText() may choose it per mode).
  const char* runningText = nullptr;
  // Status text when the thread cannot start; none: the failure is reported
  // as "<class>::StartProcess: Cannot start process thread" and the running
  // text stays.
  const char* startError = nullptr;
  // Status text while paused; none: pausing and continuing leave the text.
  const char* pausedText = KEL_PAUSED_STATUS_TEXT;
  // Speed presets; none: the engine has no speed settings of its own.
  const KEL_EngineDelays* delays = nullptr;
  // With SpeedOptions(): the mode is also kept in those options (else only
  // here).
  bool modeInOptions = true;
  // Status rows; none: the two default rows.
  const char* const* statusRows = nullptr;
  uint32_t statusCount = 0;
  // GetStatusInfo needs both the name and the value buffer.
  bool statusNeedsBuffers = false;
  // The thread's exit code: true, always 1; false, 1 or 0 as the body
  // succeeded or failed.
  bool threadResultOne = false;
};

// The counters of a run: written by the engine's threads, read by any
// thread. An engine uses those that concern it; the rest stay 0.
struct KEL_EngineCounters {
  std::atomic<uint32_t> totalFiles{0};
  std::atomic<uint64_t> totalSpace{0};
  std::atomic<uint32_t> errorFiles{0};
  std::atomic<uint64_t> processTime{0};  // ms
  std::atomic<double> filesPerSec{0};
  std::atomic<uint32_t> progress{0};     // percent, or the engine's own start value
};

class KEL_EngineBase : public KEL_QuorProcessManager {
 public:
  // `frame` must outlive the engine (a static table of the engine's .cpp).
  KEL_EngineBase(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser,
                 const KEL_EngineFrame& frame)
      : KEL_QuorProcessManager(config, configUser), m_frame(frame) {}

  // Step before start, pause event set, status 11 with the running text,
  // thread started; a failed precondition or thread: status 0 and the
  // frame's start error, result 0.
  int StartProcess() override;
  int Pause() override;
  int Continue() override;
  // RunBody, then the final status 1 (body not 0) or 0.
  uint32_t ThreadFunc() override;
  int SetPerformanceMode(uint32_t mode, uint32_t fileDelay, uint32_t blockDelay) override;
  uint32_t GetPerformanceMode(uint32_t* fileDelay, uint32_t* blockDelay) override;
  uint32_t GetStatusCount() override;
  int GetStatusInfo(uint32_t row, char* name, char* initialValue) override;

  // Defaults over the counters: no progress reported, the progress counter,
  // and the totals and errors as counted.
  uint32_t GetProgress() override { return m_tally.progress.load(); }
  int IsProgressReported() override { return 0; }
  uint32_t GetErrorFiles() override { return m_tally.errorFiles.load(); }
  uint32_t GetTotalFiles() override { return m_tally.totalFiles.load(); }
  uint64_t GetTotalSpace() override { return m_tally.totalSpace.load(); }
  uint64_t GetProcessTime() const { return m_tally.processTime.load(); }
  double GetFilesPerSec() const { return m_tally.filesPerSec.load(); }

  KEL_Event* GetPauseEvent() { return &m_pauseEvent; }

  // The value of row 0 to 3 of the rows files, space, speed and time (as
  // KEL_ENGINE_STATUS_ROWS): the count, the size, the speed as "%.2f <unit>"
  // and the time in ms. 1, or 0 for another row or no buffer.
  static int FormatStatusRow(uint32_t row, uint64_t files, uint64_t space, double speed,
                             const char* speedUnit, uint64_t timeMs, char* buffer, size_t length);

 protected:
  // The run on the engine's thread: not 0 for success.
  virtual int RunBody() = 0;
  // Before the pause event is set and the status changes.
  virtual void BeforeStart() {}
  // Checked just before the thread starts; false fails the start.
  virtual bool CanStart() { return true; }
  virtual std::string RunningText() const { return m_frame.runningText ? m_frame.runningText : ""; }
  virtual const char* PausedText() const { return m_frame.pausedText; }
  // After the pause event is reset (true) / before it is set (false).
  virtual void OnPauseChange(bool /*paused*/) {}
  // After the body, before the final status: what a failed run clears goes
  // here, so that nobody who sees the final status finds it half cleared.
  virtual void OnBodyEnd(int /*ok*/) {}
  // Where the engine also keeps its delays (read back from there), and the
  // mutex that guards them; none: only here.
  virtual KEL_ProcessOptions* SpeedOptions() { return nullptr; }
  virtual std::mutex* SpeedOptionsMutex() { return nullptr; }
  // The new file delay for the engine's folder walk.
  virtual void SetScanDelay(uint32_t /*fileDelay*/) {}

  KEL_EngineCounters m_tally;
  KEL_Event m_pauseEvent{1, 1};  // manual reset, signalled while not paused
  std::atomic<uint32_t> m_fileDelay{0};
  std::atomic<uint32_t> m_blockDelay{0};
  std::atomic<uint32_t> m_perfMode{0};

 private:
  const KEL_EngineFrame& m_frame;
};
