// The FTP client against a real FTP server (pyftpdlib on 127.0.0.1), plus a
// scripted peer for what a real server does not do (lost replies, odd
// passive addresses, login without password).
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/net/KEL_FtpClient.h"
#include "core/net/KEL_FtpClientEx.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;
using qrxtest::TestConn;
using qrxtest::TestListener;

namespace test_ftp {

// Checks the FTP client in two settings. Fixture tests log in to a server whose root directory the
// test can also read and write, so a transfer is judged by comparing the bytes on disk with the
// bytes sent. Scripted tests run RunScript on a thread and read the Script it filled after joining
// that thread. ReportCapture collects the client's messages, so it has to exist before the call
// whose message is expected. A last test feeds passive replies straight to the port parser.
constexpr const char* kUser = "tester";
constexpr const char* kPassword = "s3cret-pw";

// The fixed seed makes the content the same on each run, so a failure can be repeated. The cast
// keeps the low eight bits of each generator output, so zero bytes and line-end bytes can turn up,
// which a text-mode transfer could alter.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Members are destroyed in reverse order, so the server goes before the directory it serves. Keep
// root declared ahead of server, or the directory would vanish under a running server.
class FtpTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a server. The banner comes to 8
  // + 90 + 17 = 115 characters.
  void SetUp() override {
    // A banner longer than one line makes the greeting a multi-line reply.
    server = std::make_unique<LocalServer>(
        "ftp_server.py", std::vector<std::string>{"--root", root.path(), "--user", kUser, "--password", kPassword,
                                                  "--banner", "Welcome " + std::string(90, '=') + " to the test peer"});
    ASSERT_TRUE(server->ok()) << server->errors();
  }
  // Returns the client's result instead of asserting it, so a test can also expect a refused
  // login. The time-out is set first so that it already covers connecting.
  int Connect(KEL_FtpClient& c, const char* password = kPassword) {
    c.SetTimeout(5000);
    return c.Connect("127.0.0.1", kUser, password, server->port());
  }

  TempDir root;
  TempDir local;
  std::unique_ptr<LocalServer> server;
};

TEST_F(FtpTest, FilesAndBuffersTravelIntactInBothDirections) {
  KEL_FtpClient client;
  ASSERT_EQ(1, Connect(client));
  // Sizes around the piece and block lengths.
  for (size_t size : {1u, 4096u, 20480u, 50000u}) {
    SCOPED_TRACE(size);
    // The size doubles as the seed, so each size gets its own content and a file left from another
    // round could not match.
    const std::string content = RandomBytes(size, static_cast<unsigned>(size));
    const std::string name = "up" + std::to_string(size) + ".bin";
    const std::string src = local.WriteFile(name, content);
    uint64_t bytes = 0;
    uint32_t percent = 0;
    // Starts below zero so that the check for a non-negative speed also proves that the upload
    // wrote a value.
    double speed = -1;
    ASSERT_EQ(1, client.PutFile(src.c_str(), name.c_str(), &bytes, &percent, &speed));
    EXPECT_EQ(size, bytes);
    EXPECT_EQ(100u, percent);
    EXPECT_GE(speed, 0.0);
    EXPECT_EQ(content, ReadFile(root / name));

    const std::string back = local / ("down" + std::to_string(size));
    // The upload left the right size and 100 percent in these variables. Without the reset, a
    // download that never wrote them would still pass.
    bytes = 0;
    percent = 0;
    ASSERT_EQ(1, client.GetFile(back.c_str(), name.c_str(), &bytes, &percent, nullptr));
    EXPECT_EQ(size, bytes);
    EXPECT_EQ(100u, percent);
    EXPECT_EQ(content, ReadFile(back));

    const std::string buffered = "buf" + std::to_string(size);
    // This overload takes memory and a length rather than a local path. The length is needed
    // because the random content may hold zero bytes.
    ASSERT_EQ(1, client.PutFile(content.data(), static_cast<uint32_t>(content.size()), buffered.c_str()));
    EXPECT_EQ(content, ReadFile(root / buffered));
  }
}

TEST_F(FtpTest, DirectoriesAndDelete) {
  root.WriteFile("pub/files/a.txt", "a");
  KEL_FtpClient client;
  ASSERT_EQ(1, Connect(client));
  ASSERT_EQ(1, client.SetRemoteDir("/pub/files"));
  char dir[64];
  ASSERT_EQ(1, client.GetCurrentDir(dir, sizeof dir));
  EXPECT_STREQ("/pub/files", dir);
  // Five bytes hold four characters and the terminator, so "/pub/files" is cut to "/pub". The call
  // still returns 1, so a caller cannot tell a cut path from a whole one by the result.
  char tiny[5];
  ASSERT_EQ(1, client.GetCurrentDir(tiny, sizeof tiny));
  EXPECT_STREQ("/pub", tiny);
  EXPECT_EQ(1, client.Delete("a.txt"));
  // The file held "a" before, so an empty read shows that it is gone from the server's disk.
  EXPECT_EQ("", ReadFile(root / "pub/files/a.txt"));
  EXPECT_EQ(0, client.Delete("a.txt"));
  EXPECT_EQ(0, client.SetRemoteDir("/missing"));
}

TEST_F(FtpTest, TransferFailuresReportTheirCause) {
  root.WriteFile("empty.bin", "");
  KEL_FtpClient client;
  ASSERT_EQ(1, Connect(client));
  struct Case {
    const char* name;
    // The call is stored rather than run, because it must happen while the loop's ReportCapture is
    // alive.
    std::function<int()> run;
    // Null marks the one case whose text contains the temporary path; the loop builds that text
    // itself.
    const char* message;
  } cases[] = {
      {"missing remote", [&] { return client.GetFile((local / "x").c_str(), "nope.bin", nullptr, nullptr, nullptr); },
       "nope.bin - remote file not found"},
      {"empty remote", [&] { return client.GetFile((local / "e").c_str(), "empty.bin", nullptr, nullptr, nullptr); },
       "Zero-length remote file - empty.bin"},
      {"missing local", [&] { return client.PutFile((local / "none").c_str(), "r", nullptr, nullptr, nullptr); },
       nullptr},
      {"no buffer", [&] { return client.PutFile(nullptr, 10, "r"); }, "KEL_FtpClient::PutFile: Invalid data buffer"},
      {"line break in name", [&] { return client.Delete("a\r\nDELE b"); }, "Invalid FTP command - DELE a\r\nDELE b"},
  };
  // The line-break case matters because FTP commands end at CR LF: sent as it stands, that name
  // would put a second command, "DELE b", on the wire. The client has to refuse it locally and
  // report the whole text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportCapture reports;
    EXPECT_EQ(0, c.run());
    const std::string expected =
        c.message ? c.message : "KEL_FtpClient::PutFile: Invalid local file name - " + (local / "none");
    EXPECT_TRUE(reports.Has(expected)) << testing::PrintToString(reports.texts());
  }
  // Failed downloads leave no local file behind; the client still works.
  EXPECT_NE(0, access((local / "e").c_str(), F_OK));
  EXPECT_NE(0, access((local / "x").c_str(), F_OK));
  char dir[64];
  // A refused or invalid transfer must not cost the session, so this command runs on the same
  // login without a new Connect.
  EXPECT_EQ(1, client.GetCurrentDir(dir, sizeof dir));
}

TEST_F(FtpTest, FailedLoginDropsConnectionAndHidesPassword) {
  KEL_FtpClient client;
  {
    ReportCapture reports;
    EXPECT_EQ(0, Connect(client, "wrong-password"));
    EXPECT_TRUE(reports.Has("Login error."));
    // Goes through each captured report, not just the login error, since the password could also
    // leak through a message that echoes the command sent.
    for (const auto& text : reports.texts()) EXPECT_EQ(std::string::npos, text.find("wrong-password")) << text;
  }
  EXPECT_EQ(0, client.IsConnected());
  EXPECT_EQ(1, Connect(client));
  EXPECT_EQ(1, client.IsConnected());
}

TEST_F(FtpTest, ConfigurationObjectRoundTrip) {
  KEL_ConfigObj out("Update");
  out.AddField("Version", "5.0.25");
  // The value is above 4294967295, the largest 32-bit number, so a size cut to 32 bits on the way
  // out or back would show.
  out.AddField("Size", static_cast<uint64_t>(123456789012ull));
  KEL_FtpClient client;
  ASSERT_EQ(1, Connect(client));
  ASSERT_EQ(1, client.PutConfig("update.cfg", "ignored", &out));
  KEL_ConfigObj in("Update");
  ASSERT_EQ(1, client.GetConfig("update.cfg", "ignored", &in));
  std::string version;
  uint64_t size = 0;
  EXPECT_EQ(1, in.GetField("Version", &version));
  EXPECT_EQ(1, in.GetField("Size", &size));
  EXPECT_EQ("5.0.25", version);
  EXPECT_EQ(123456789012ull, size);

  // Written straight into the server's directory, so the download itself can succeed and the
  // failure comes from parsing the content.
  root.WriteFile("garbage.cfg", "not a configuration");
  ReportCapture reports;
  EXPECT_EQ(0, client.GetConfig("garbage.cfg", nullptr, &in));
  EXPECT_TRUE(reports.Has("Unable to deserialize config - garbage.cfg"));
}

// Follows the status through a whole cycle: 10 once connected, 11 while the worker transfers, then
// 1 for success or 0 for failure. PutFile and GetFile only start the work; the outcome has to be
// polled.
TEST_F(FtpTest, WorkerThreadTransfersAndRefusesASecondStart) {
  const std::string content = RandomBytes(70000, 7);
  const std::string src = local.WriteFile("big.bin", content);
  KEL_FtpClientEx ex;
  ASSERT_EQ(1, ex.Connect("127.0.0.1", kUser, kPassword, server->port()));
  EXPECT_EQ(10u, ex.GetStatus());
  ASSERT_EQ(1, ex.PutFile(src.c_str(), "big.bin"));
  // Gives up after 500 sleeps of 10 ms, about five seconds, so a stuck worker fails the next check
  // instead of hanging the test.
  for (int i = 0; i < 500 && ex.GetStatus() == 11; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(1u, ex.GetStatus());
  EXPECT_EQ(100u, ex.GetProgress());
  EXPECT_EQ(70000u, ex.GetTotalBytes());
  EXPECT_EQ(content, ReadFile(root / "big.bin"));
  {
    ReportCapture reports;
    // The upload has already finished here, yet a new start is refused: a finished transfer holds
    // the object until Reset is called.
    EXPECT_EQ(0, ex.GetFile((local / "back").c_str(), "big.bin"));
    EXPECT_TRUE(reports.Has("KEL_FtpClientEx::GetFile - already running"));
  }
  ASSERT_EQ(1, ex.Reset());
  ASSERT_EQ(1, ex.GetFile((local / "back").c_str(), "big.bin"));
  for (int i = 0; i < 500 && ex.GetStatus() == 11; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1u, ex.GetStatus());
  EXPECT_EQ(content, ReadFile(local / "back"));
  ex.Reset();
  // Starting succeeds even though the remote file does not exist. The error is found on the worker
  // and shows only in the final status.
  ASSERT_EQ(1, ex.GetFile((local / "none").c_str(), "missing.bin"));
  for (int i = 0; i < 500 && ex.GetStatus() == 11; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(0u, ex.GetStatus());
  EXPECT_EQ(0u, ex.GetProgress());
}

// ---- scripted peer ------------------------------------------------------

struct Script {
  std::string userReply = "331 password please\r\n";
  // When false, the 226 after an upload is withheld, though the data were received in full.
  bool finalReply = true;
  int deleDelayMs = 0;        // DELE is answered this late
  std::string afterCwd;       // sent right behind the CWD reply, unasked
  // Filled by the peer thread without a lock, so read it only after joining that thread.
  std::vector<std::string> commands;  // what the client sent
  std::string stored;                 // data received on the data connection
};

// Serves a single control connection, one command at a time, until QUIT or the end of the stream.
// Both arguments belong to the caller and must outlive the thread running this.
void RunScript(TestListener& control, Script& s) {
  TestConn c = control.Accept();
  if (!c.ok()) return;
  c.Send("220-first line\r\n220-second\r\n220 ready\r\n");
  // Opened once for the session, so its port can be announced at PASV before STOR accepts the
  // connection.
  TestListener data;
  TestConn dataConn;
  for (;;) {
    bool eof = false;
    const std::string line = c.ReadLine(5000, &eof);
    if (eof) return;
    s.commands.push_back(line);
    // Four characters are compared, so the three-letter CWD is matched together with the space
    // behind it.
    const std::string verb = line.substr(0, 4);
    if (verb == "USER") c.Send(s.userReply);
    else if (verb == "PASS") c.Send("230 in\r\n");
    else if (verb == "TYPE") c.Send("200 binary\r\n");
    else if (verb == "PASV") {
      // An address the client must ignore: data go to the control host.
      c.Send("227 Entering Passive Mode (10,0,0,5," + std::to_string(data.port() / 256) + "," +
             std::to_string(data.port() % 256) + ")\r\n");
    } else if (verb == "ALLO") c.Send("500 ALLO not understood\r\n");
    else if (verb == "STOR") {
      // The 150 goes out before the data are read, and ReadAll has to finish before the 226, since
      // that reply confirms the complete file.
      c.Send("150 go\r\n");
      dataConn = data.Accept();
      s.stored = dataConn.ReadAll();
      if (s.finalReply) c.Send("226 done\r\n");
    } else if (verb == "DELE") {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.deleDelayMs));
      // Only "a" can be deleted. A success for any other name must therefore be a reply that
      // belonged to something else.
      c.Send(line == "DELE a" ? "250 deleted\r\n" : "550 no such file\r\n");
    } else if (verb == "CWD ") {
      // Both replies leave in one send, so the stray one follows directly behind the answer the
      // client is waiting for.
      c.Send("250 changed\r\n" + s.afterCwd);
    } else if (verb == "QUIT") return;
    else c.Send("502 no\r\n");
  }
}

TEST(FtpScripted, LoginUploadAndFinalReply) {
  struct Case {
    const char* name;
    std::string userReply;
    bool finalReply;
    bool expectPass;
    int expectResult;
  } cases[] = {
      {"password asked", "331 password please\r\n", true, true, 1},
      {"no password needed", "230 welcome\r\n", true, false, 1},
      {"final reply lost", "331 password please\r\n", false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    script.userReply = c.userReply;
    script.finalReply = c.finalReply;
    TestListener control;
    std::thread peer([&] { RunScript(control, script); });
    ReportCapture reports;
    const auto start = std::chrono::steady_clock::now();
    {
      KEL_FtpClient client;
      client.SetTimeout(3000);
      // Much shorter than the general 3000 ms. The elapsed-time check below would fail if the lost
      // final reply were waited for with the general time-out.
      client.SetFinalReplyTimeout(300);
      ASSERT_EQ(1, client.Connect("127.0.0.1", "u", "pw", control.port()));
      EXPECT_EQ(c.expectResult, client.PutFile("payload", 7, "r.bin"));
    }
    peer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The payload arrives even when the final reply is lost; the client still returns 0 because
    // nothing confirmed the upload.
    EXPECT_EQ("payload", script.stored);
    const bool sentPass = std::find(script.commands.begin(), script.commands.end(), "PASS pw") != script.commands.end();
    EXPECT_EQ(c.expectPass, sentPass);
    // Comparing two booleans checks both directions: the report must appear when the upload fails
    // and must be absent when it succeeds.
    EXPECT_EQ(c.expectResult == 0, reports.Has("No reply from FTP server (6)"))
        << testing::PrintToString(reports.texts());
  }
}

TEST(FtpScripted, LateOrStrayRepliesNeverAnswerALaterCommand) {
  // A reply that comes after its time-out, or one nobody asked for, would be
  // read as the answer to the next command: "DELE b" is refused by the
  // server, and must never come back as a success.
  struct Case {
    const char* name;
    int deleDelayMs;
    std::string afterCwd;
    int firstDelete;
    const char* message;
  } cases[] = {
      {"late final reply", 900, "", 0, "No reply from FTP server (DELE a)"},
      {"stray reply", 0, "250 stray\r\n", 1, "FTP reply out of step - DELE b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    // With 900 ms against the client's 300 ms time-out, the answer to "DELE a" comes some 600 ms
    // after the client gave up on it.
    script.deleDelayMs = c.deleDelayMs;
    script.afterCwd = c.afterCwd;
    TestListener control;
    std::thread peer([&] { RunScript(control, script); });
    ReportCapture reports;
    {
      KEL_FtpClient client;
      client.SetTimeout(300);
      ASSERT_EQ(1, client.Connect("127.0.0.1", "u", "pw", control.port()));
      if (!c.afterCwd.empty()) {
        ASSERT_EQ(1, client.SetRemoteDir("/d"));
      } else {
        EXPECT_EQ(c.firstDelete, client.Delete("a"));
        EXPECT_EQ(0, client.IsConnected());
      }
      // In the late case the connection is already gone. In the stray case the client has to
      // notice the unread 250 and drop the connection rather than take it as the answer to this
      // command.
      EXPECT_EQ(0, client.Delete("b"));
      EXPECT_EQ(0, client.IsConnected());
      EXPECT_TRUE(reports.Has(c.message)) << testing::PrintToString(reports.texts());
      // Dropped, the client fails at once until it connects again.
      EXPECT_EQ(0, client.Delete("a"));
    }
    peer.join();
  }
}

// The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001, and 0 * 256 + 21 =
// 21. Too few numbers, or one above 255, give 0, which stands for no usable port.
TEST(FtpPassive, PortFromReplyText) {
  struct Case {
    const char* reply;
    uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)\r\n", 5001},
      {"227 =(127,0,0,1,0,21)", 21},
      {"227 no numbers\r\n", 0},
      {"227 (1,2,3,4,5)\r\n", 0},
      {"227 (1,2,3,4,300,1)\r\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.port, KEL_FtpClient::ParsePassivePort(c.reply)) << c.reply;
}

}  // namespace
