// Base64 coder, TCP socket waits and the line reader (against local
// listeners on 127.0.0.1, one of them a TLS server played by the test).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <chrono>
#include <cstring>
#include <thread>

#include <openssl/ssl.h>


#include "platform/fault/KEL_FaultInject.h"
#include "platform/net/KEL_Base64.h"
#include "platform/net/KEL_LineReader.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::TestConn;
using qrxtest::TestListener;

namespace {

std::string Encode(const std::string& in, uint32_t lineLength = 0) {
  KEL_Base64 coder;
  std::string out(KEL_Base64::CalcEncodedLength(static_cast<uint32_t>(in.size())), '\0');
  uint32_t n = 0;
  EXPECT_EQ(1, coder.Encode(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                            static_cast<uint32_t>(out.size()), &n, lineLength));
  out.resize(n);
  return out;
}

int Decode(const std::string& in, std::string* out) {
  KEL_Base64 coder;
  out->assign(in.size(), '\0');
  uint32_t n = 0;
  const int ok = coder.Decode(in.data(), static_cast<uint32_t>(in.size()), out->data(),
                              static_cast<uint32_t>(out->size()), &n);
  out->resize(n);
  return ok;
}

TEST(Base64, KnownVectorsAndRoundTrip) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
      {"Username:", "VXNlcm5hbWU6"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(encoded, Encode(plain));
    std::string back;
    EXPECT_EQ(1, Decode(encoded, &back));
    EXPECT_EQ(plain, back);
  }
  std::string all;
  for (int i = 0; i < 1000; ++i) all += static_cast<char>(i * 7);
  const std::string wrapped = Encode(all, 76);
  EXPECT_EQ(76u, wrapped.find("\r\n"));
  EXPECT_LE(wrapped.size(), KEL_Base64::CalcEncodedLength(1000));
  std::string back;
  EXPECT_EQ(1, Decode(wrapped, &back));
  EXPECT_EQ(all, back);
}

TEST(Base64, SizeEstimateAndRefusals) {
  EXPECT_EQ(10u, KEL_Base64::CalcEncodedLength(0));
  EXPECT_EQ(425u, KEL_Base64::CalcEncodedLength(300));
  for (const char* bad : {"Zm9v!", "Zg==Zg", "Z", "Zm9v\x80"}) {
    std::string out;
    EXPECT_EQ(0, Decode(bad, &out)) << bad;
  }
  KEL_Base64 coder;
  char small[3];
  uint32_t n = 0;
  EXPECT_EQ(0, coder.Encode("abc", 3, small, sizeof small, &n));
  EXPECT_EQ(0, coder.Decode("Zm9vYmFy", 8, small, sizeof small, &n));
}

TEST(TcpSock, ConnectFailures) {
  auto sock = KEL_CreateTcpSock(-1);
  ASSERT_TRUE(sock);
  uint16_t closedPort;
  { TestListener l; closedPort = l.port(); }
  EXPECT_EQ(0, sock->Connect("127.0.0.1", closedPort, 2000));
  EXPECT_EQ(0, sock->Connect("no-such-host.invalid", 25, 2000));

  TestListener listener;
  KEL_FaultArm(KEL_FAULT_CONNECT, 1, ECONNREFUSED);
  EXPECT_EQ(0, sock->Connect("127.0.0.1", listener.port(), 2000));
  KEL_FaultDisarmAll();
  EXPECT_EQ(1, sock->Connect("127.0.0.1", listener.port(), 2000));
}

TEST(TcpSock, WaitsAreBoundedAndStoppable) {
  TestListener listener;
  auto sock = KEL_CreateTcpSock(-1);
  sock->SetTimeout(300);
  ASSERT_EQ(1, sock->Connect("127.0.0.1", listener.port()));
  TestConn peer = listener.Accept();
  ASSERT_TRUE(peer.ok());

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(15u, sock->WaitForData(KEL_WAIT_INFINITE));
  char buf[16];
  uint32_t got = 0;
  EXPECT_EQ(0, sock->Receive(buf, sizeof buf, &got));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  std::atomic<int> stop{0};
  sock->SetTimeout(20000);
  sock->SetStopFlag(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    stop.store(1);
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, sock->WaitForData(KEL_WAIT_INFINITE));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  stopper.join();
}

TEST(TcpSock, BlocksAcrossSplitSendsAndCloseEndsTheStream) {
  TestListener listener;
  auto sock = KEL_CreateTcpSock(-1);
  sock->SetTimeout(3000);
  ASSERT_EQ(1, sock->Connect("127.0.0.1", listener.port()));
  TestConn peer = listener.Accept();
  std::thread writer([&] {
    for (const char* part : {"ab", "cdef", "ghij"}) {
      peer.Send(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  char block[10];
  EXPECT_EQ(1, sock->ReadBlock(block, sizeof block));
  EXPECT_EQ("abcdefghij", std::string(block, sizeof block));
  writer.join();

  EXPECT_EQ(1, sock->Send("hello", 5));
  sock->Close();
  EXPECT_EQ("hello", peer.ReadAll(2000));
  peer.Close();
  EXPECT_EQ(0, sock->Send("x", 1));
}

TEST(HostName, NamedAndCut) {
  char name[256];
  ASSERT_EQ(1, KEL_GetHostName(name, sizeof name));
  EXPECT_GT(std::strlen(name), 0u);
  char cut[3];
  ASSERT_EQ(1, KEL_GetHostName(cut, sizeof cut));
  EXPECT_EQ(std::string(name).substr(0, 2), cut);
  EXPECT_EQ(0, KEL_GetHostName(nullptr, 5));
}

// A peer on one accepted connection that never reads and never speaks,
// after a TLS handshake (server side, with the test certificate) when
// `tls` is set. It lets go when the test ends it.
class SilentPeer {
 public:
  SilentPeer(bool tls, const std::string& certDir) {
    m_thread = std::thread([this, tls, certDir] {
      TestConn conn = m_listener.Accept();
      SSL_CTX* ctx = nullptr;
      SSL* ssl = nullptr;
      if (tls && conn.ok()) {
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, (certDir + "/server.pem").c_str());
        SSL_CTX_use_PrivateKey_file(ctx, (certDir + "/server.key").c_str(), SSL_FILETYPE_PEM);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, conn.fd());
        SSL_accept(ssl);
      }
      while (!m_done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (ssl) SSL_free(ssl);
      if (ctx) SSL_CTX_free(ctx);
    });
  }
  ~SilentPeer() {
    m_done.store(true);
    m_thread.join();
  }
  uint16_t port() const { return m_listener.port(); }

 private:
  TestListener m_listener;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

TEST(TcpSock, AStopEndsEveryWaitSoon) {
  // Each wait below would last the whole 20 s time-out; a stop, by flag or
  // by event, must end it within a slice of the wait (about 100 ms; the
  // bound here leaves room for a loaded machine).
  qrxtest::TempDir certs;
  ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1"));
  const std::string bulk(64 << 20, 'u');
  struct Case {
    const char* name;
    bool tls;           // the peer completes a TLS handshake
    bool handshake;     // the client starts TLS (and the wait is its handshake unless tls)
    bool byEvent;
    std::function<int(KEL_TcpSock*)> wait;
  };
  const Case cases[] = {
      {"stalled TLS handshake", false, true, false, [](KEL_TcpSock*) { return 0; }},
      {"silent TLS peer", true, true, true,
       [](KEL_TcpSock* sock) {
         char buf[16];
         uint32_t got = 0;
         return sock->Receive(buf, sizeof buf, &got);
       }},
      {"upload to a peer that never reads", false, false, false,
       [&](KEL_TcpSock* sock) { return sock->Send(bulk.data(), static_cast<uint32_t>(bulk.size())); }},
      {"TLS upload to a peer that never reads", true, true, true,
       [&](KEL_TcpSock* sock) { return sock->Send(bulk.data(), static_cast<uint32_t>(bulk.size())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SilentPeer peer(c.tls, certs.path());
    auto sock = KEL_CreateTcpSock(-1);
    sock->SetTimeout(20000);
    std::atomic<int> stopFlag{0};
    KEL_Event stopEvent(1, 0);
    if (c.byEvent) sock->SetStopEvent(&stopEvent);
    else sock->SetStopFlag(&stopFlag);
    ASSERT_EQ(1, sock->Connect("127.0.0.1", peer.port()));
    if (c.tls) {
      ASSERT_EQ(1, sock->StartTls("127.0.0.1", (certs / "ca.pem").c_str()));
    }

    std::atomic<int64_t> stoppedAt{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      stoppedAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
      if (c.byEvent) stopEvent.Set();
      else stopFlag.store(1);
    });
    const int result = (c.handshake && !c.tls) ? sock->StartTls("127.0.0.1", (certs / "ca.pem").c_str())
                                                 : c.wait(sock.get());
    const auto endedAt = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_EQ(0, result);
    ASSERT_NE(0, stoppedAt.load());
    const auto afterStop = endedAt.time_since_epoch() - std::chrono::steady_clock::duration(stoppedAt.load());
    EXPECT_LT(afterStop, std::chrono::seconds(2));
    EXPECT_EQ(ECANCELED, KEL_GetLastOsError());
  }
}

TEST(LineReader, RepliesShareOneDeadlineAndOneCap) {
  // lines: what the peer sends, in pieces `pauseMs` apart; then how many
  // lines the reader gets before it fails, or all of them.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int pauseMs;
    size_t cap;
    std::vector<std::string> lines;
    int failsWith;  // 0: no failure expected
  };
  const Case cases[] = {
      {"split lines", {"220-fir", "st\r\n220 la", "st\r\nrest"}, 20, 1000, {"220-first", "220 last"}, 0},
      {"bare LF ends a line", {"a\nb\r\n"}, 0, 1000, {"a", "b"}, 0},
      {"dripped past the deadline", {"2", "5", "0", " ", "o", "k", "\r", "\n"}, 150, 1000, {}, ETIMEDOUT},
      {"over the cap", {std::string(100, 'x') + "\r\n"}, 0, 50, {}, EMSGSIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestListener listener;
    auto sock = KEL_CreateTcpSock(-1);
    sock->SetTimeout(400);  // longer than any pause: only the deadline can end the drip
    ASSERT_EQ(1, sock->Connect("127.0.0.1", listener.port()));
    TestConn peer = listener.Accept();
    std::thread writer([&] {
      for (const auto& piece : c.pieces) {
        peer.Send(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      }
    });
    KEL_LineReader reader(sock.get(), c.cap);
    reader.BeginReply(600);
    std::vector<std::string> got;
    std::string line;
    int ok = 1;
    while (got.size() < c.lines.size() || (c.failsWith && ok)) {
      ok = reader.ReadLine(&line);
      if (!ok) break;
      got.push_back(line);
    }
    writer.join();
    EXPECT_EQ(c.lines, got);
    if (c.failsWith) {
      EXPECT_EQ(0, ok);
      EXPECT_EQ(c.failsWith, KEL_GetLastOsError());
      EXPECT_EQ(c.failsWith == ETIMEDOUT ? 1 : 0, reader.TimedOut());
    } else if (std::string(c.name) == "split lines") {
      EXPECT_EQ("rest", reader.TakeBuffered());
    }
  }
}

}  // namespace
