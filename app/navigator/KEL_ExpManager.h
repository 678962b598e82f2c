#pragma once
// The navigator's directory reader: lists one location at a time on a
// thread of its own, so a large or slow folder never blocks the GUI thread.
//
// A location is the computer root (the marker "\": the list of volumes), a
// volume's mount point (a path equal byte for byte to a volume's root path,
// "/" included) or any other folder. Each open command is answered twice:
// first yes (1) or no (0) in the command record with its done event, then,
// for a disk or folder, the items in batches through the results queue,
// each batch costing one token of the free-token queue (128 per command), so
// a GUI that falls behind throttles the reader.
//
// Threads: every member but ThreadFunc runs on the GUI thread. The command
// record is written by the GUI thread only while the reader is not busy and
// by the reader between taking the command and setting the done event.
// The volume list and the location are written only by the reader while a
// command runs; the GUI reads them after the done event (and the items of
// batches it has taken).
//
// Waits: Cancel and Stop wait in bounded steps and report once when the
// reader does not come back in time (a read hung on a network mount cannot
// be interrupted); both still return only when the reader is idle or ended,
// so no reader thread is ever left running on its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpQueue.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_IconSource;
class KEL_QuorConfig;
class KEL_QuorConfigUser;

// The answer for a folder the user may not read.
inline constexpr int KEL_EXP_ACCESS_DENIED = 2;

struct tagKEL_EXP_COMMAND {
  // -1 pending, 1 opened, 0 cannot be opened, KEL_EXP_ACCESS_DENIED: a
  // folder the user may not read (the listed location is kept).
  std::atomic<int> result{-1};
  KEL_Event* doneEvent = nullptr;
  char path[KEL_EXP_PATH_SIZE] = {};
};

class KEL_ExpManager : public KEL_ThreadObj {
 public:
  static constexpr uint32_t kStatusIdle = 10;
  static constexpr uint32_t kStatusRunning = 11;
  static constexpr size_t kCommandCapacity = 64;
  static constexpr size_t kTokenCapacity = 256;
  static constexpr size_t kResultCapacity = 256;
  static constexpr uint32_t kTokensPerCommand = 128;
  static constexpr uint32_t kCommandWaitMs = 50;
  static constexpr uint32_t kWaitStepMs = 100;
  static constexpr uint32_t kWaitReportMs = 2000;

  KEL_ExpManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser, int statistics,
                 std::shared_ptr<KEL_IconSource> iconSource = {});
  ~KEL_ExpManager() override;

  // Prepares the computer root as the location, keeps the view mode and
  // starts the thread. Start's result.
  int Init(int viewMode);
  // 1 when the thread was started; 0 with a report otherwise.
  int Start();
  // Ends the thread (cancelling a running listing) and drops the listing
  // and the volumes. 0 with a report when it was not running.
  int Stop();
  // Queues an open command. 1 with *command set: wait for its done event,
  // then read its result. 0 when a command is still in progress (the user
  // is told), the path is too long, or the queue is full (reported).
  int OpenAbsLocation(const char* path, int viewMode, tagKEL_EXP_COMMAND** command);
  // Stops the current listing and returns when the reader is idle, with no
  // batch of it left in the results queue. 1.
  int Cancel();

  uint32_t ThreadFunc() override;

  KEL_ExpLocation* GetLocation() { return &m_location; }
  KEL_ExpResultQueue* GetResultQueue() { return &m_results; }
  KEL_ExpTokenQueue* GetTokenQueue() { return &m_tokens; }
  const std::vector<tagKEL_DISK_VOLUME>& GetVolumeList() const { return m_volumes; }
  int IsBusy() const { return m_busy.load(std::memory_order_acquire); }
  KEL_Event* GetIdleEvent() { return &m_idleEvent; }
  KEL_Event* GetCancelEvent() { return &m_cancelEvent; }
  int GetViewMode() const { return m_viewMode; }

 private:
  void Execute(tagKEL_EXP_COMMAND* command);
  void ListComputerRoot(tagKEL_EXP_COMMAND* command);
  void OpenDiskOrFolder(tagKEL_EXP_COMMAND* command, tagKEL_DISK_VOLUME* volume);
  static void Answer(tagKEL_EXP_COMMAND* command, int result);

  KEL_ExpLocation m_location;
  int m_viewMode = -1;  // written before a command is queued, read by the reader after
  tagKEL_EXP_COMMAND m_command;
  KEL_ExpQueue<tagKEL_EXP_COMMAND*> m_commands{kCommandCapacity};
  KEL_Event m_doneEvent{0, 0};
  KEL_Event m_cancelEvent{1, 1};
  KEL_Event m_idleEvent{1, 1};
  std::atomic<int> m_busy{0};
  KEL_ExpTokenQueue m_tokens{kTokenCapacity};
  KEL_ExpResultQueue m_results{kResultCapacity};
  std::vector<tagKEL_DISK_VOLUME> m_volumes;
  KEL_QuorConfigUser* m_configUser;
};
