#pragma once
// Real peers for network tests, all on 127.0.0.1 with ports the system picks.
//
// LocalServer runs one of the Python servers under tests/support/servers
// with Debian's /usr/bin/python3 (where python3-aiosmtpd and
// python3-pyftpdlib live), waits a bounded time for the port it prints on
// its first stdout line and stops it (SIGTERM, then SIGKILL) at the end.
//
// TestListener/TestConn are a small scripted peer for replies a real server
// never gives (split replies, silence, odd codes): the test drives them on
// its own thread.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qrxtest {

class LocalServer {
 public:
  // `script` is a file name under tests/support/servers.
  LocalServer(const std::string& script, const std::vector<std::string>& args);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  // Whatever the server wrote to stderr so far (for failure messages).
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string errFile_;
};

// Runs a program with an argument vector (no shell) and returns its exit
// status, -1 when it cannot start.
int RunProgram(const std::vector<std::string>& argv);

// Makes a test CA and a server certificate signed by it in `dir`: ca.pem,
// server.pem, server.key. `san` is the subjectAltName value, for example
// "IP:127.0.0.1,DNS:localhost". True on success.
bool MakeTestCertificates(const std::string& dir, const std::string& san);

// Makes an Ed25519 key pair for signing tests: the private key as PEM at
// `path`, its public key as 64 hexadecimal digits in *publicHex. No key is
// ever kept in the source tree. True on success.
bool MakeEd25519Key(const std::string& path, std::string* publicHex);

class TestConn {
 public:
  explicit TestConn(int fd = -1) : fd_(fd) {}
  ~TestConn();
  TestConn(TestConn&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TestConn& operator=(TestConn&& other) noexcept;
  TestConn(const TestConn&) = delete;
  TestConn& operator=(const TestConn&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool Send(const std::string& text);
  // One line without its CR LF; empty with *eof set when the peer closed or
  // nothing came within timeoutMs.
  std::string ReadLine(int timeoutMs = 5000, bool* eof = nullptr);
  // Everything until the peer closes (bounded by timeoutMs).
  std::string ReadAll(int timeoutMs = 5000);
  void Close();

 private:
  int fd_;
  std::string pending_;
};

class TestListener {
 public:
  TestListener();  // listens on 127.0.0.1, a free port
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;
  uint16_t port() const { return port_; }
  TestConn Accept(int timeoutMs = 5000);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qrxtest
