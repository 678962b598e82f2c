#include "platform/file/KEL_HeldFolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fault/KEL_FaultInject.h"

namespace {

constexpr const char kTempTag[] = ".qrxtmp.";
// The target name in a temporary name is cut so that the tag, a pid, 16
// hex digits and a ".bak" suffix still fit in 255 bytes.
constexpr size_t kMaxNameInTemp = 200;

uint64_t RandomWord() {
  uint64_t word = 0;
  if (::getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word))
    return word;
  // No entropy yet (early boot): uniqueness is all that matters here, and
  // O_EXCL catches a clash anyway.
  static std::atomic<uint64_t> counter{0};
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(ts.tv_sec) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
}

// Whether `rest` (what follows the prefix) is "<pid>.<16 hex digits>",
// optionally with ".bak": the names the savers make, nothing else.
bool IsOwnTempForm(const char* rest, long* pid) {
  char* end = nullptr;
  errno = 0;
  *pid = std::strtol(rest, &end, 10);
  if (errno || end == rest || *rest < '1' || *rest > '9' || *end != '.' || *pid <= 0) return false;
  const char* word = end + 1;
  for (int i = 0; i < 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(word[i])) ||
        std::isupper(static_cast<unsigned char>(word[i])))
      return false;
  return word[16] == '\0' || std::strcmp(word + 16, ".bak") == 0;
}

}  // namespace

int KEL_HoldFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd;
}

std::string KEL_HiddenTempPrefix(const std::string& name) {
  return "." + name.substr(0, kMaxNameInTemp) + kTempTag;
}

int KEL_MakeHiddenTemp(int dirFd, const std::string& prefix, unsigned mode, std::string* made) {
  const std::string base = prefix + std::to_string(static_cast<long>(::getpid())) + ".";
  int err = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char word[17];
    std::snprintf(word, sizeof word, "%016" PRIx64, RandomWord());
    const std::string name = base + word;
    err = KEL_FaultHit(KEL_FAULT_OPEN);
    const int fd = err ? -1
                       : ::openat(dirFd, name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                  static_cast<mode_t>(mode & 07777));
    if (fd >= 0) {
      *made = name;
      return fd;
    }
    if (!err) err = errno;
    if (err != EEXIST && err != EINTR) break;
  }
  errno = err;
  return -1;
}

void KEL_SweepStaleTemps(int dirFd, const std::string& prefix) {
  // A reading descriptor of its own (the held one may be O_PATH, and a
  // listing moves its offset).
  const int dfd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR* d = ::fdopendir(dfd);
  if (!d) {
    ::close(dfd);
    return;
  }
  const pid_t self = ::getpid();
  const uid_t euid = ::geteuid();
  while (struct dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    long pid = 0;
    if (!IsOwnTempForm(e->d_name + prefix.size(), &pid) || pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != euid)
      continue;
    ::unlinkat(dirFd, e->d_name, 0);
  }
  ::closedir(d);
}
