#pragma once
// The destination folders an organiser run has made or found present, so
// that each is checked once per run, and the making of missing ones below
// an action folder.
//
// Threads: every worker of a run calls ValidateDestPath at once; the set is
// guarded by its mutex. Clear runs between runs.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

class KEL_ProcessLog;

class KEL_HsmDestDirs {
 public:
  // `log` (borrowed, may be none) gets the failures.
  explicit KEL_HsmDestDirs(KEL_ProcessLog* log) : m_log(log) {}
  KEL_HsmDestDirs(const KEL_HsmDestDirs&) = delete;
  KEL_HsmDestDirs& operator=(const KEL_HsmDestDirs&) = delete;

  // Makes the folder of `dest` and every missing folder between it and
  // `actionDir` (one at a time, as a folder that another worker makes at
  // the same moment counts as made). 1 and *code 1; 0 with the failed
  // call's code after logging "Cannot Create Directory (%s)" under the copy
  // operation type, the folder as object.
  int ValidateDestPath(const char* dest, const char* actionDir, uint32_t* code);
  void Clear();
  size_t GetCount();

 private:
  KEL_ProcessLog* m_log;
  std::mutex m_mutex;  // guards m_dirs
  std::unordered_set<std::string> m_dirs;
};
