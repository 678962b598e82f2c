#pragma once
// Overwrites a file's contents in place, pass by pass, before it is
// deleted. The wipe mode of the processing options selects the passes (1 to
// 35 fixed 32-bit patterns or random data); each pass rewrites the whole
// current length in 256,000-byte writes and is synced to the disk (fsync)
// before the next starts, so the passes do not collapse in the page cache.
// The file is neither renamed nor truncated.
//
// No guarantee: overwriting in place only replaces the blocks the file
// system hands back for the same offsets. On journaling file systems (data
// journaling), copy-on-write file systems (btrfs, ZFS), snapshots, and on
// flash storage (SSD, SD cards, USB sticks, whose controllers remap writes)
// old copies of the data may survive the wipe and be read back.
//
// The file is opened once, and every pass runs on that one open file. Before
// each pass and after the last, the name must still lead to it: a file
// renamed over the name in between is left alone and the wipe fails (103,
// reported), so the caller deletes nothing.
//
// Data other names show is never overwritten: a file with more than one hard
// link, or a path that is a symbolic link, is left untouched by WipeFile
// (GetNotWiped tells so), and the caller only removes the name.
//
// Random passes draw fresh data for every pass from a generator seeded once
// per wiper from the system's random source.
//
// Threads: a wiper is made, used for one file and destroyed on one worker
// thread; the cancel event is the run's stop event, shared read-only. The
// options and the event are borrowed and must outlive the wiper.

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_Event;
class KEL_File;
class KEL_ProcessOptions;

// Bytes written per write call and filled once per pass.
inline constexpr uint32_t KEL_WIPE_BUFFER_SIZE = 256000;

// Test hook: called after each pass is written and synced, with the pass
// number (0 first) and the mode's pass count, so a test can read what the
// pass left on the disk. Any thread may install it before a wipe starts.
using KEL_WipePassHook = void (*)(void* context, const char* path, uint32_t pass,
                                  uint32_t passCount);
void KEL_SetWipePassHook(KEL_WipePassHook hook, void* context);

class KEL_FileWiper : public KEL_Object {
 public:
  // `options` gives the wipe mode and the block delay; `cancel` may be none.
  KEL_FileWiper(const KEL_ProcessOptions* options, KEL_Event* cancel);
  ~KEL_FileWiper() override = default;
  KEL_FileWiper(const KEL_FileWiper&) = delete;
  KEL_FileWiper& operator=(const KEL_FileWiper&) = delete;

  // Runs the passes of the options' wipe mode on `path`.
  //  1: every pass was written and synced; or the file's data is shown by
  //     other names and was left untouched (GetNotWiped() is then 1).
  //  0: *error holds 100 for a wipe mode outside 0 to 7 (reported, file
  //     untouched) or no memory; 103 when the file cannot be opened, sized,
  //     is no regular file, or its name no longer leads to it; 120 when the cancel event was set (the passes
  //     stop after the current write); the system's code when a write or
  //     sync fails. The file may then be partly overwritten.
  int WipeFile(const char* path, uint32_t* error);
  // One pass: `pattern` (little-endian 32-bit words) or, with `random` set,
  // fresh random data over the whole file, synced before it returns. 1 or
  // 0 with *error as WipeFile. Refuses (103) a file that is not a regular
  // file with one link, or whose name was swapped between check and open.
  int WipePass(const char* path, uint32_t pattern, int random, uint32_t* error);

  // 1 when the last WipeFile left the file untouched because other names
  // show its data; GetNotWipedReason says why ("" otherwise).
  int GetNotWiped() const { return m_notWiped; }
  const char* GetNotWipedReason() const { return m_notWipedReason; }

  // The name reports give the file (a wipe through a pinned folder's /proc
  // name reports the file's own path); null or "" reports the wiped path.
  void SetReportPath(const char* path) { m_reportPath = path ? path : ""; }

  // Number of passes of a wipe mode; 0 outside 0 to 7.
  static uint32_t GetPassCount(uint32_t mode);

 private:
  int IsCancelled(uint32_t delay) const;
  // Opens the one regular file `path` names now, for writing, and gives its
  // identity. 0 with *error 103 otherwise.
  int OpenTarget(const char* path, std::unique_ptr<KEL_File>* file, uint64_t* device,
                 uint64_t* inode, uint32_t* error);
  // 1 when `path` still names that file; else reported, 0 with *error 103.
  int StillNamed(const char* path, uint64_t device, uint64_t inode, uint32_t* error);
  // One pass from the start over the file's current length, synced.
  int WriteOnePass(KEL_File* file, uint32_t pattern, int random, uint32_t* error);

  const KEL_ProcessOptions* m_options;  // borrowed
  KEL_Event* m_cancel;                  // borrowed, may be none
  std::mt19937_64 m_random;
  int m_notWiped = 0;
  const char* m_notWipedReason = "";
  std::string m_reportPath;
};
