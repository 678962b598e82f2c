#pragma once
// What the navigator does to a disk beyond reading it: ejecting a CD or DVD,
// removing a removable disk safely, and connecting and disconnecting network
// shares. Each action runs the system's helper programs (udisksctl, eject,
// umount, fusermount3, sshfs) with an argument vector, never through a
// shell, each with a time limit after which it is stopped. A password goes
// to the helper's standard input only: never into its arguments (which other
// users can read), a log or a report.
//
// Tests install an object of their own (KEL_SetDiskActions) whose RunHelper
// records the argument vectors instead of starting programs.
//
// Thread safety: one thread uses an object at a time; the GUI thread in the
// program.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Time limit of one helper run.
inline constexpr uint32_t KEL_DISK_HELPER_LIMIT_MS = 60000;

// Starts argv[0] (looked up in PATH) with `argv`, writes `input` to its
// standard input and closes it, and waits up to `limitMs` for it to end,
// calling `idle` (may be empty) about every 20 ms meanwhile. A helper still
// running at the limit is stopped (its process group). Its standard output
// and error are discarded. 1 when it ended with exit code 0; else 0, with
// the exit code in *exitCode when it ended (-1 when it could not start or
// was stopped).
int KEL_RunHelperProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint32_t limitMs, const std::function<void()>& idle,
                         int* exitCode = nullptr);

class KEL_DiskActions {
 public:
  KEL_DiskActions() = default;
  virtual ~KEL_DiskActions() = default;
  KEL_DiskActions(const KEL_DiskActions&) = delete;
  KEL_DiskActions& operator=(const KEL_DiskActions&) = delete;

  // Unmounts the medium mounted at `rootPath` and ejects it. 1 on success.
  int EjectMedia(const char* rootPath);
  // Unmounts the removable disk mounted at `rootPath` and powers it off. 1
  // on success; 0 when it stays (a file still open on it, for example).
  int EjectRemovableDisk(const char* rootPath);
  // Unmounts the network share mounted at `rootPath`. `flags` is unused. 1
  // on success.
  int DisconnectNetworkDrive(const char* rootPath, uint32_t flags);
  // Mounts the share "//host/path" on the empty folder `mountPoint` as the
  // calling user (sshfs). `user` and `password` may be none. 0 for a share
  // that is not of that form or names a host that could be read as an
  // option.
  int ConnectNetworkDrive(const char* mountPoint, const char* share, const char* user,
                          const char* password);

  // Called while a helper runs (a window keeps painting).
  void SetIdle(std::function<void()> idle) { m_idle = std::move(idle); }

 protected:
  // Runs one helper (KEL_RunHelperProgram). 1 when it succeeded.
  virtual int RunHelper(const std::vector<std::string>& argv, const std::string& input);
  // The device and file-system type of the volume mounted at `rootPath`;
  // 0 when none is mounted there.
  virtual int FindVolume(const char* rootPath, std::string* device, std::string* fsType);

 private:
  // The unmount step shared by the actions.
  int Unmount(const char* rootPath, const std::string& device, const std::string& fsType);

  std::function<void()> m_idle;
};

// The object the program's disk actions go through: the installed one, else
// a process-wide real one.
KEL_DiskActions* KEL_GetDiskActions();
// Installs `actions` (borrowed; none restores the real one).
void KEL_SetDiskActions(KEL_DiskActions* actions);
