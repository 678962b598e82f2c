// One instance per user when other users share the machine: the private
// folder, the peer's credentials and the bounded lock wait. Another user is
// a child process that drops to an unused user id.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>

#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/mainwindow/KEL_SingleInstance.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

constexpr uid_t kOtherUser = 54321;

// A child process, killed and reaped when the object goes.
class Child {
 public:
  Child() = default;
  ~Child() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Runs `body` in a child; returns once it wrote its ready byte.
  template <class Body>
  bool Start(Body body) {
    int ready[2];
    if (::pipe(ready) != 0) return false;
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      const bool ok = body();
      const char byte = ok ? 1 : 0;
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool ok = m_pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    return ok;
  }

 private:
  pid_t m_pid = -1;
};

// In the child: a socket listening at `path` (a folder the user may write).
bool Listen(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(fd, 4) == 0;
}

// In the child: the lock file of `path` made (mode 0666) and held.
bool HoldLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
  return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::flock(fd, LOCK_EX) == 0;
}

bool BecomeOtherUser() { return ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0; }

std::string Env(const char* name) {
  const char* value = ::getenv(name);
  return value ? value : "";
}

// XDG_RUNTIME_DIR and TMPDIR set as a test wants, restored afterwards.
class Environment {
 public:
  Environment() : m_runtime(Env("XDG_RUNTIME_DIR")), m_tmp(Env("TMPDIR")) {}
  ~Environment() {
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    if (m_tmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }
  }

 private:
  std::string m_runtime, m_tmp;
};

// A folder every user may reach (the test's own temporary folders are
// private to it), removed with its contents afterwards.
class SharedDir {
 public:
  SharedDir() {
    char name[] = "/tmp/qrx-instance-XXXXXX";
    if (::mkdtemp(name)) m_path = name;
    ::chmod(m_path.c_str(), 01777);
  }
  ~SharedDir() { qrxtest::RemoveTree(m_path); }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

struct Outcome {
  int handedOver;
  bool listening;
  qint64 ms;
  bool warned;
};

Outcome Start(int lockMs = 1000) {
  qrxtest::ReportCapture reports;
  KEL_SingleInstance instance;
  QElapsedTimer timer;
  timer.start();
  const int handedOver = instance.ActivateOrListen(500, lockMs);
  return {handedOver, instance.IsListening(), timer.elapsed(),
          reports.HasSubstring("KEL_SingleInstance::ActivateOrListen: ")};
}

// Without XDG_RUNTIME_DIR another user got to the temporary folder first:
// the names the program once used there (a socket listening and its lock
// held) and the folder it uses now. The start neither hands over to that
// user nor waits for its lock: it runs alone and says so.
TEST(SingleInstance, AnotherUsersSocketAndLockInTheTemporaryFolderAreNotUsed) {
  Environment restore;
  SharedDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  const std::string flat = tmp / ("quorixg-" + std::to_string(::getuid()) + ".socket");
  const std::string folder = tmp / ("quorixg-" + std::to_string(::getuid()));
  Child other;
  ASSERT_TRUE(other.Start([&] {
    return BecomeOtherUser() && ::mkdir(folder.c_str(), 0777) == 0 &&
           ::chmod(folder.c_str(), 0777) == 0 && Listen(flat) && Listen(folder + "/quorixg.socket") &&
           HoldLock(flat + ".lock") && HoldLock(folder + "/quorixg.socket.lock");
  }));
  EXPECT_TRUE(KEL_SingleInstance::SocketPath().isEmpty());
  const Outcome outcome = Start();
  EXPECT_EQ(outcome.handedOver, 0);
  EXPECT_FALSE(outcome.listening);
  EXPECT_LT(outcome.ms, 5000);
  EXPECT_TRUE(outcome.warned);
}

// The fallback folder, made by this user: private, and served from.
TEST(SingleInstance, WithoutRuntimeFolderAPrivateFolderIsMadeAndServed) {
  Environment restore;
  qrxtest::TempDir tmp;
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", tmp.path().c_str(), 1);
  const QString path = KEL_SingleInstance::SocketPath();
  const std::string folder = tmp / ("quorixg-" + std::to_string(::getuid()));
  EXPECT_EQ(QFile::encodeName(path).toStdString(), folder + "/quorixg.socket");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  KEL_SingleInstance first;
  EXPECT_EQ(first.ActivateOrListen(500, 1000), 0);
  EXPECT_TRUE(first.IsListening());

  // A runtime folder others may enter, or a link, is not used either.
  const std::string open = tmp / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(folder.c_str(), (tmp / "link").c_str()), 0);
  for (const std::string& runtime : {open, tmp / "link"}) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(QFile::encodeName(KEL_SingleInstance::SocketPath()).toStdString(),
              folder + "/quorixg.socket")
        << runtime;
  }
}

// In this user's own runtime folder: a socket another user listens on gets
// no "activate", and a lock another start keeps is waited for only so long.
TEST(SingleInstance, PeerCredentialsAndABoundedLockWait) {
  Environment restore;
  qrxtest::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  const std::string socket = runtime / "quorixg.socket";
  {
    // The other user listens in a folder of its own; the socket is moved
    // into place afterwards.
    SharedDir theirs;
    ASSERT_EQ(::chown(theirs.path().c_str(), kOtherUser, kOtherUser), 0);
    Child other;
    ASSERT_TRUE(other.Start([&] { return BecomeOtherUser() && Listen(theirs / "s"); }));
    ASSERT_EQ(::rename((theirs / "s").c_str(), socket.c_str()), 0);
    const Outcome outcome = Start();
    EXPECT_EQ(outcome.handedOver, 0) << "nothing is handed to another user";
    EXPECT_FALSE(outcome.listening);
    EXPECT_TRUE(outcome.warned);
  }
  ::unlink(socket.c_str());
  {
    Child holder;
    ASSERT_TRUE(holder.Start([&] { return HoldLock(socket + ".lock"); }));
    const Outcome outcome = Start(1000);
    EXPECT_EQ(outcome.handedOver, 0);
    EXPECT_FALSE(outcome.listening);
    EXPECT_GE(outcome.ms, 900);
    EXPECT_LT(outcome.ms, 5000) << "the wait is bounded";
    EXPECT_TRUE(outcome.warned);
  }
  // With the lock free again the start serves, and a start of this user
  // hands over to it.
  KEL_SingleInstance first;
  EXPECT_EQ(first.ActivateOrListen(500, 1000), 0);
  EXPECT_TRUE(first.IsListening());
  bool activated = false;
  QObject::connect(&first, &KEL_SingleInstance::ActivateRequested, [&] { activated = true; });
  KEL_SingleInstance second;
  EXPECT_EQ(second.ActivateOrListen(500, 1000), 1);
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return activated; }, 5000));
}

}  // namespace
