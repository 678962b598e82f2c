// Base64 coder and TCP socket waits (against local listeners on 127.0.0.1).
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/net/KEL_Base64.h"
#include "platform/net/KEL_TcpSock.h"
#include "tests/support/LocalServer.h"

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

}  // namespace
