#pragma once
// A worker thread that walks a selection of files and folders and counts
// what it finds, for the Statistics page of the properties dialog. It
// changes nothing on disk and keeps no list of what it saw.
//
// Threads: the owner calls Explore, Stop and the destructor; the walk runs
// on the scout's own thread. The state and the counters are relaxed atomics
// that the GUI thread reads while the walk writes them (each value only has
// to be good enough for display).

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dir/KEL_ParseDir.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_ThreadObj.h"
#include "platform/sync/KEL_Wait.h"

// States of a scout.
enum : uint32_t {
  KEL_SCOUT_FAILED = 0,     // the thread did not start
  KEL_SCOUT_DONE = 1,
  KEL_SCOUT_IDLE = 10,
  KEL_SCOUT_RUNNING = 11,
  KEL_SCOUT_STOPPED = 17,   // stopped by the user
};

// The flags the Statistics page walks with: sizes of files.
inline constexpr uint32_t KEL_SCOUT_PARSE_FLAGS = KEL_PARSE_FILE_SIZE | KEL_PARSE_SYSTEM;
// Entries this deep end the walk of their selected folder.
inline constexpr unsigned long KEL_SCOUT_MAX_DEPTH = 28;

class KEL_SelectScout : public KEL_ThreadObj, private KEL_DirVisitor {
 public:
  // `followLinks` 0: folder links and mount points are counted, not entered.
  explicit KEL_SelectScout(int followLinks);
  ~KEL_SelectScout() override;

  // Starts a walk of `directories` and `files` (borrowed: they must stay
  // alive and unchanged while it runs). 0 with a report while a walk runs,
  // 0 when the thread does not start (state 0); else 1.
  int Explore(const std::vector<std::string>* directories, const std::vector<std::string>* files,
              uint32_t parseFlags = KEL_SCOUT_PARSE_FLAGS);
  // Ends a running walk: state 17 when `byUser`, else 10. 0 when none runs.
  int Stop(int byUser);
  uint32_t ThreadFunc() override;

  // Set when the walk thread has ended.
  KEL_Event* GetDoneEvent() { return &m_done; }

  uint32_t State() const { return m_state.load(std::memory_order_relaxed); }
  uint64_t Directories() const { return m_directories.load(std::memory_order_relaxed); }
  uint64_t Junctions() const { return m_junctions.load(std::memory_order_relaxed); }
  uint64_t Files() const { return m_files.load(std::memory_order_relaxed); }
  uint64_t TotalSize() const { return m_totalSize.load(std::memory_order_relaxed); }
  // UINT64_MAX while no size was counted.
  uint64_t SmallestSize() const { return m_smallest.load(std::memory_order_relaxed); }
  uint64_t LargestSize() const { return m_largest.load(std::memory_order_relaxed); }
  uint64_t MaxDepth() const { return m_maxDepth.load(std::memory_order_relaxed); }
  uint64_t MaxPathLength() const { return m_maxPathLength.load(std::memory_order_relaxed); }
  uint64_t LongPaths() const { return m_longPaths.load(std::memory_order_relaxed); }
  uint64_t NonAsciiPaths() const { return m_nonAscii.load(std::memory_order_relaxed); }

  // What a failed walk of a subfolder means for its parent's walk: 1 to
  // skip it and go on, 0 to end with the code left in *error.
  static int OnParseError(uint32_t code, uint32_t* error);

 private:
  // One entry of a walk: counted, and a folder walked in turn.
  int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override;
  void AddFile(const std::string& path);
  void AddSize(uint64_t size);
  void AddPath(const std::string& path);
  void Raise(std::atomic<uint64_t>& counter, uint64_t by = 1);
  uint32_t WalkFlags() const;
  bool StopAsked() { return GetStopEvent()->Wait(0) == KEL_WAIT_SIGNALLED; }

  int m_followLinks;
  uint32_t m_parseFlags = KEL_SCOUT_PARSE_FLAGS;
  const std::vector<std::string>* m_directoryList = nullptr;
  const std::vector<std::string>* m_fileList = nullptr;
  KEL_Event m_done{0, 0};
  std::atomic<uint32_t> m_state{KEL_SCOUT_IDLE};
  std::atomic<uint64_t> m_directories{0}, m_junctions{0}, m_files{0}, m_totalSize{0},
      m_smallest{UINT64_MAX}, m_largest{0}, m_maxDepth{0}, m_maxPathLength{0}, m_longPaths{0},
      m_nonAscii{0};
};
