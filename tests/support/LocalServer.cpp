/*
 * Starts helper processes and holds loopback sockets for network tests. A LocalServer spawns a
 * Python script, learns its port from the first line of a stdout pipe and keeps its stderr in a
 * file, so a start that fails at any step leaves the port at 0. The certificate and key makers run
 * openssl to its end through RunProgram and go by its exit status. On the socket side, a
 * listener's Accept hands over a connection that owns its descriptor, and bytes received beyond
 * one line wait in pending_ for the next read.
 */
#include "tests/support/LocalServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/hash/KEL_Ed25519.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace qrxtest {

namespace {

// The pointers borrow from `args`, which must stay alive and unchanged until the spawn call
// returns; the closing null ends the vector.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Looks every 20 ms without blocking, so 3000 ms means up to 151 looks. True also means the child
// has been reaped.
bool WaitExited(pid_t pid, int ms, int* status) {
  for (int waited = 0; waited <= ms; waited += 20) {
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    usleep(20000);
  }
  return false;
}

}  // namespace

LocalServer::LocalServer(const std::string& script, const std::vector<std::string>& args) {
  static int counter = 0;
  // Process id plus counter keeps the files of several servers apart, within one test process and
  // between parallel ones.
  errFile_ = ProcessTempRoot() + "/server-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".err";
  std::vector<std::string> full = {"/usr/bin/python3", "-u",
                                   std::string(QRX_SOURCE_DIR) + "/tests/support/servers/" + script};
  full.insert(full.end(), args.begin(), args.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 loses close-on-exec, so the server keeps just that end of the
  // pipe.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = Argv(full);
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a server that dies early ends the read below at once
  // instead of using up the 15 s.
  close(out[1]);
  // The server prints its port once it listens; give it 15 s at most.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline && line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[64];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  // Only a finished line counts: the port may arrive in pieces, and "54" of "54321\n" would parse
  // as a wrong port.
  if (line.find('\n') != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(line.c_str()));
}

LocalServer::~LocalServer() {
  // Needed before kill, since a pid of -1 would signal every process this one may signal.
  if (pid_ <= 0) return;
  int status = 0;
  kill(pid_, SIGTERM);
  if (!WaitExited(pid_, 3000, &status)) {
    // SIGKILL cannot be caught, so the wait that follows may block; it also reaps the child.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

std::string LocalServer::errors() const { return ReadFile(errFile_); }

int RunProgram(const std::vector<std::string>& args) {
  pid_t pid;
  std::vector<char*> argv = Argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1 too, the same as one that did not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeTestCertificates(const std::string& dir, const std::string& san) {
  const std::string ext = dir + "/ext.cnf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
  // The order matters: the last step signs the second step's request with the first step's CA key.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2", "-subj", "/CN=Test CA",
       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       dir + "/server.key", "-out", dir + "/server.csr", "-subj", "/CN=test server"},
      {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key",
       "-CAcreateserial", "-out", dir + "/server.pem", "-days", "2", "-extfile", ext},
  };
  for (const auto& step : steps)
    if (RunProgram(step) != 0) return false;
  return true;
}

bool MakeEd25519Key(const std::string& path, std::string* publicHex) {
  if (RunProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path}) != 0) return false;
  return KEL_Ed25519::PublicKeyFromPem(path.c_str(), publicHex) == 1;
}

TestConn::~TestConn() { Close(); }

TestConn& TestConn::operator=(TestConn&& other) noexcept {
  // Without this check, assigning a connection to itself would close its own socket.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
    pending_ = std::move(other.pending_);
  }
  return *this;
}

bool TestConn::Send(const std::string& text) {
  size_t done = 0;
  while (fd_ >= 0 && done < text.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test. A send may take only part of the text, hence the loop.
    ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

std::string TestConn::ReadLine(int timeoutMs, bool* eof) {
  if (eof) *eof = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Buffered text is served first: after "250-a\r\n250 b\r\n" arrives in one piece, the second
    // call returns "250 b" without touching the socket.
    size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Counted from one fixed deadline, so a peer that trickles bytes cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    char buf[4096];
    ssize_t n = -1;
    if (fd_ >= 0 && left > 0 && poll(&p, 1, static_cast<int>(left)) > 0) n = recv(fd_, buf, sizeof buf, 0);
    // Close, error and timeout all end here. An unfinished line stays in pending_ for a later
    // read.
    if (n <= 0) {
      if (eof) *eof = true;
      return std::string();
    }
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string TestConn::ReadAll(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Starts with what ReadLine received but did not return, so no bytes are lost between the two.
  std::string out = std::move(pending_);
  pending_.clear();
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd_, POLLIN, 0};
    char buf[65536];
    if (fd_ < 0 || left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return out;
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

void TestConn::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

TestListener::TestListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in `a` is still 0, which lets the system pick a free one; getsockname then reads back
  // which.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
}

TestListener::~TestListener() {
  if (fd_ >= 0) close(fd_);
}

TestConn TestListener::Accept(int timeoutMs) {
  pollfd p{fd_, POLLIN, 0};
  // On a timeout the result holds no socket, so its ok() is false.
  if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0) return TestConn();
  return TestConn(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace qrxtest
