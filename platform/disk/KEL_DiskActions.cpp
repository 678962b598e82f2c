/*
 * Unmounts, ejects, powers off and mounts volumes by running system helper programs one at a time,
 * each finished before the next starts. An action looks the volume up by its mount point, picks
 * the unmount command from the device and file-system type, and goes on to the hardware step only
 * when unmounting succeeded. Every command passes through the virtual RunHelper, which adds the
 * time limit, the idle callback and the failure report to KEL_RunHelperProgram. That function
 * spawns the program, feeds its input and polls for its end.
 */
#include "platform/disk/KEL_DiskActions.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/disk/KEL_DiskVolume.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_PipeSignalBlock.h"

extern char** environ;

namespace {

std::atomic<KEL_DiskActions*> g_installed{nullptr};

// The monotonic clock keeps a change of the system time from shortening or stretching a helper's
// limit. 12 s and 345678901 ns give 12345.
uint64_t NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The prefix test covers subtypes such as "fuse.sshfs"; "fuseblk" has no dot and needs its own
// comparison.
bool IsFuse(const std::string& fsType) {
  return fsType == "sshfs" || fsType.compare(0, 5, "fuse.") == 0 || fsType == "fuse" ||
         fsType == "fuseblk";
}

// A host name ssh cannot mistake for an option or a second address.
bool IsPlainHost(const std::string& host) {
  if (host.empty() || host[0] == '-') return false;
  for (unsigned char c : host) {
    // Brackets, colons and '%' let an address like [fe80::1%eth0] through, while '@' and spaces
    // are refused.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::strchr(".-_[]:%", c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int KEL_RunHelperProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint32_t limitMs, const std::function<void()>& idle, int* exitCode) {
  // Set before the early returns, so -1 remains unless the helper ended by itself.
  if (exitCode) *exitCode = -1;
  if (argv.empty() || argv[0].empty()) return 0;
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the helper; if it held a copy, it would never see the
  // end of its own input.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 0;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // The helper gets its own process group, so that stopping it reaches its children too, and
  // default signal handling, so that signals blocked or ignored here still work on it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno.
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipeFds[0]);
  if (err != 0) {
    ::close(pipeFds[1]);
    KEL_SetLastErrorFromErrno(err);
    return 0;
  }
  {
    // A helper that does not read its input must not kill this process.
    KEL_PipeSignalBlock block(true);
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(pipeFds[1], input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A helper that exits without reading makes the write fail. That alone is no failure: the
      // exit code decides.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(pipeFds[1]);
  }
  const uint64_t end = NowMs() + limitMs;
  int status = 0;
  for (;;) {
    // Polling without blocking leaves room for the idle callback and the limit check.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return 0;
    if (NowMs() >= end) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_RunHelperProgram: %s did not end in %u ms and was stopped",
                 argv[0].c_str(), limitMs);
      ::kill(-pid, SIGTERM);
      // Allows about 2 seconds (100 rounds of 20 ms) for an orderly end after SIGTERM.
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(20000);
      // If the loop above already reaped the helper, waitpid returns -1 here and no SIGKILL goes
      // to a process id that may be in use again.
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      return 0;
    }
    if (idle) idle();
    ::usleep(20000);
  }
  // Death by a signal is reported the way shells do it: SIGKILL (9) gives 137.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (exitCode) *exitCode = code;
  return code == 0 ? 1 : 0;
}

int KEL_DiskActions::RunHelper(const std::vector<std::string>& argv, const std::string& input) {
  int code = -1;
  if (KEL_RunHelperProgram(argv, input, KEL_DISK_HELPER_LIMIT_MS, m_idle, &code)) return 1;
  // Only the program's name and exit code are reported; the arguments and the input stay out.
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DiskActions: %s failed - exit code %d", argv[0].c_str(), code);
  return 0;
}

int KEL_DiskActions::FindVolume(const char* rootPath, std::string* device, std::string* fsType) {
  tagKEL_DISK_VOLUME volume {};
  // The path must equal the volume's own root text: "/media/usb/" does not match "/media/usb".
  if (!KEL_GetDiskVolumeInfo(rootPath, &volume) || std::strcmp(volume.rootPath, rootPath) != 0) {
    return 0;
  }
  *device = volume.device;
  *fsType = volume.fsType;
  return 1;
}

int KEL_DiskActions::Unmount(const char* rootPath, const std::string& device,
                             const std::string& fsType) {
  // Tested before the device, because a fuseblk volume can have a /dev/ device and still belongs
  // to fusermount3.
  if (IsFuse(fsType)) return RunHelper({"fusermount3", "-u", "--", rootPath}, {});
  if (device.compare(0, 5, "/dev/") == 0) {
    return RunHelper({"udisksctl", "unmount", "--no-user-interaction", "--block-device", device}, {});
  }
  return RunHelper({"umount", "--", rootPath}, {});
}

int KEL_DiskActions::EjectMedia(const char* rootPath) {
  std::string device, fsType;
  if (!rootPath || !FindVolume(rootPath, &device, &fsType)) return 0;
  if (!Unmount(rootPath, device, fsType)) return 0;
  // Without a device node there is nothing to eject, so the unmount alone counts as success.
  if (device.compare(0, 5, "/dev/") != 0) return 1;
  return RunHelper({"eject", "--", device}, {});
}

int KEL_DiskActions::EjectRemovableDisk(const char* rootPath) {
  std::string device, fsType;
  if (!rootPath || !FindVolume(rootPath, &device, &fsType)) return 0;
  if (!Unmount(rootPath, device, fsType)) return 0;
  if (device.compare(0, 5, "/dev/") != 0) return 1;
  // Powering off comes last, as the volume must be unmounted first. A 0 from this step leaves the
  // volume unmounted.
  return RunHelper({"udisksctl", "power-off", "--no-user-interaction", "--block-device", device},
                   {});
}

int KEL_DiskActions::DisconnectNetworkDrive(const char* rootPath, uint32_t /*flags*/) {
  std::string device, fsType;
  if (!rootPath || !FindVolume(rootPath, &device, &fsType)) return 0;
  if (IsFuse(fsType)) return RunHelper({"fusermount3", "-u", "--", rootPath}, {});
  return RunHelper({"umount", "--", rootPath}, {});
}

int KEL_DiskActions::ConnectNetworkDrive(const char* mountPoint, const char* share,
                                         const char* user, const char* password) {
  // Requiring an absolute path also means the mount point cannot begin with '-'.
  if (!mountPoint || mountPoint[0] != '/' || !share) return 0;
  const std::string text = share;
  if (text.compare(0, 2, "//") != 0) return 0;
  // The search starts behind the leading "//". For "//nas/music" it finds index 5, giving host
  // "nas", path "/music" and remote "nas:/music"; "//nas" gets the path "/".
  const size_t slash = text.find('/', 2);
  const std::string host = text.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
  const std::string path = slash == std::string::npos ? "/" : text.substr(slash);
  if (!IsPlainHost(host)) return 0;
  std::string remote = host + ":" + path;
  if (user && *user) {
    // A user name that could move the address elsewhere or read as an
    // option is refused.
    if (user[0] == '-' || std::strpbrk(user, "@:/")) return 0;
    remote = std::string(user) + "@" + remote;
  }
  std::vector<std::string> argv = {"sshfs"};
  std::string input;
  if (password && *password) {
    argv.push_back("-o");
    argv.push_back("password_stdin");
    // The newline ends the line that sshfs reads as the password.
    input = std::string(password) + "\n";
  }
  argv.push_back("--");
  argv.push_back(remote);
  argv.push_back(mountPoint);
  return RunHelper(argv, input);
}

KEL_DiskActions* KEL_GetDiskActions() {
  // Built on the first call and kept until the program exits. The installed pointer is read anew
  // on each call, so a caller that kept an earlier result goes on using that object.
  static KEL_DiskActions real;
  KEL_DiskActions* installed = g_installed.load();
  return installed ? installed : &real;
}

void KEL_SetDiskActions(KEL_DiskActions* actions) { g_installed.store(actions); }
