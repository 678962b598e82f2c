#pragma once
// Counts, on a thread of its own, the directories, files and bytes below a
// run's inputs, so an engine already at work can show progress against a
// total. Reads nothing but directory entries and file sizes.
//
// It counts what the scanner submits for the same inputs: never FIFOs,
// sockets, devices or folders (also when an input file names one), a
// symbolic link that does not lead to a directory as one file of its own
// size (never the target's), no pseudo file systems, and directory links and
// mount points only with follow links on. One set of visited directories
// serves a whole count, so a directory reached from two inputs or through a
// link is counted once. A walk reaching 28 levels below an input ends that
// input with last error 135; what was counted stays.
//
// When a count completes, the results object ("Results") holds the number
// "Directories", the number "Total Files" and the text "Total Space" (the
// total formatted for display); it is written before the ready event is set
// and must be read only after that.
//
// Threads: Explore, StopAll and the accessors are called by the owner; the
// totals are atomics written by the scout's thread and readable at any time.
// The ready event (auto-reset) is set when a count has completed.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_DirScout : public KEL_ThreadObj, private KEL_DirVisitor {
 public:
  KEL_DirScout(uint32_t parseFlags, int followLinks);
  ~KEL_DirScout() override;

  // Starts counting. 0 when running already ("KEL_DirScout::Explore: already
  // running") or when the thread cannot start (status 0).
  int Explore(const std::vector<std::string>& inputDirs, const std::vector<std::string>* inputFiles);
  // Stops a running count: status 17, ready event not set. 0 when not running.
  int StopAll();

  // 10 idle, 11 running, 1 finished, 17 stopped, 0 start failed.
  uint32_t GetProcessStatus() const { return GetStatus(); }
  KEL_Event* GetReadyEvent() { return &m_ready; }
  const std::vector<std::string>& GetInputDirs() const { return m_inputDirs; }
  KEL_ConfigObj* GetResults() { return &m_results; }
  uint32_t GetLastError() const { return m_lastError.load(); }
  uint32_t GetTotalDirectories() const { return m_totalDirs.load(); }
  void SetTotalDirectories(uint32_t value) { m_totalDirs.store(value); }
  uint32_t GetTotalFiles() const { return m_totalFiles.load(); }
  void SetTotalFiles(uint32_t value) { m_totalFiles.store(value); }
  uint64_t GetTotalSpace() const { return m_totalSpace.load(); }
  void SetTotalSpace(uint64_t value) { m_totalSpace.store(value); }

  uint32_t ThreadFunc() override;

  // Depth below an input at which the count of that input ends.
  static constexpr unsigned long kMaxDepth = 28;

 private:
  // One entry of a walk: a file counted, a folder walked in turn.
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override;
  uint32_t WalkFlags() const;

  uint32_t m_parseFlags;
  int m_followLinks;
  std::atomic<uint32_t> m_lastError{0};
  KEL_Event m_ready{0, 0};
  std::vector<std::string> m_inputDirs;
  std::vector<std::string> m_inputFiles;
  KEL_ConfigObj m_results{"Results"};
  KEL_DirVisitSet m_visited;  // the scout thread's, for one count
  KEL_DirVisitSet m_givenFiles;  // the input files counted, the scout thread's
  bool m_hasGivenFiles = false;  // the scout thread's
  std::atomic<uint32_t> m_totalDirs{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
};
