// The mail client against a real SMTP server (aiosmtpd on 127.0.0.1), plus a
// scripted peer for replies a real server does not give.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/base/KEL_StringList.h"
#include "core/net/KEL_SmtpClient.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;
using qrxtest::TestConn;
using qrxtest::TestListener;

namespace test_smtp {

constexpr const char* kUser = "mailer";
// The password contains a colon on purpose: it is joined to the user name with another one for the
// server, so only a split at the first colon gives both back.
constexpr const char* kPassword = "pa55:word";

// san counts only when tls is set, as it goes into the certificate; tests without TLS may leave it
// empty. extra is added to the server's command line as it stands.
struct ServerOptions {
  bool tls = false;
  std::string san = "IP:127.0.0.1,DNS:localhost";
  std::vector<std::string> extra = {};
};

class SmtpTest : public ::testing::Test {
 protected:
  // The paths of out and certs are handed over here, so a test that wants fresh directories has to
  // replace them before this call. EXPECT is used because ASSERT cannot stand in a function that
  // returns a value; the server is returned even after a failed check.
  std::unique_ptr<LocalServer> Start(const ServerOptions& o = {}) {
    std::vector<std::string> args = {"--outdir", out->path(), "--auth", std::string(kUser) + ":" + kPassword};
    if (o.tls) {
      EXPECT_TRUE(qrxtest::MakeTestCertificates(certs->path(), o.san));
      args.insert(args.end(), {"--tls", *certs / "server.pem", *certs / "server.key"});
    }
    args.insert(args.end(), o.extra.begin(), o.extra.end());
    auto server = std::make_unique<LocalServer>("smtp_server.py", args);
    EXPECT_TRUE(server->ok()) << server->errors();
    return server;
  }
  // Call it after Start in TLS tests: the certificates are made there, and a replaced certs
  // directory changes the path set here.
  KEL_SmtpClient Client() {
    KEL_SmtpClient c;
    c.SetTimeout(3000);
    c.SetCaFile((*certs / "ca.pem").c_str());
    return c;
  }
  static KEL_StringList* Lines(KEL_StringList& list, const std::vector<std::string>& lines) {
    for (const auto& l : lines) list.AddString(l.c_str());
    return &list;
  }
  // Messages are numbered from 1, and the suffix picks the details, one part or the raw text. The
  // tests count on empty text for a message that was never stored.
  std::string Stored(int n, const std::string& suffix) { return ReadFile(*out / (std::to_string(n) + suffix)); }

  std::unique_ptr<TempDir> out = std::make_unique<TempDir>();
  std::unique_ptr<TempDir> certs = std::make_unique<TempDir>();
};

TEST_F(SmtpTest, TextAndHtmlArriveIntactWithAndWithoutStartTls) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "STARTTLS" : "plain");
    // A fresh directory for each round, so that files 1 and 2 of the plain round cannot pass for
    // those of the STARTTLS round.
    out = std::make_unique<TempDir>();
    auto server = Start({tls});
    KEL_SmtpClient client = Client();
    KEL_StringList body;
    Lines(body, {"Report of the run", "3 files, 2 folders", "<b>done</b>"});
    KEL_ProgressInterface progress;
    ASSERT_EQ(1, client.SendMessageA("127.0.0.1", server->port(), kUser, kPassword, "quorix@example.org",
                                     "admin@example.org", "Run finished", &body, KEL_SmtpClient::FORMAT_TEXT,
                                     &progress));
    EXPECT_EQ(100u, progress.GetPercent());
    EXPECT_EQ("Disconnecting ...", progress.GetStatusText());
    // Same call in the HTML format and without a progress object, which is optional. This becomes
    // message 2.
    ASSERT_EQ(1, client.SendMessageA("127.0.0.1", server->port(), kUser, kPassword, "quorix@example.org",
                                     "admin@example.org", "Run finished", &body, KEL_SmtpClient::FORMAT_HTML,
                                     nullptr));
    // Both formats must deliver the same text: every line ends with CR LF, the last one too, and
    // the <b> tags are sent as given.
    const std::string expected = "Report of the run\r\n3 files, 2 folders\r\n<b>done</b>\r\n";
    for (int n : {1, 2}) {
      const std::string info = Stored(n, ".json");
      EXPECT_NE(std::string::npos, info.find("\"from\": \"quorix@example.org\"")) << info;
      EXPECT_NE(std::string::npos, info.find("\"to\": [\"admin@example.org\"]")) << info;
      EXPECT_NE(std::string::npos, info.find(std::string("\"tls\": ") + (tls ? "true" : "false"))) << info;
      EXPECT_NE(std::string::npos, info.find("\"login\": \"mailer\"")) << info;
      EXPECT_NE(std::string::npos, info.find(n == 1 ? "text/plain" : "text/html")) << info;
      EXPECT_NE(std::string::npos, info.find("\"charset\": \"utf-8\"")) << info;
      EXPECT_EQ(expected, Stored(n, ".part0"));
    }
  }
}

TEST_F(SmtpTest, BodyLinesThatBreakSmtpArriveUnchanged) {
  auto server = Start();
  KEL_SmtpClient client = Client();
  const std::string longLine(2000, 'x');
  KEL_StringList body;
  // A line holding a single dot would end the message in SMTP unless the client doubles the dot,
  // and a line that begins with two dots must not lose one. The others try a lone LF, a line of
  // 2000 characters, bytes above 127 and blanks at the end of a line.
  Lines(body, {"first", ".", "..two dots", "bare\nline feed", longLine, "caf\xC3\xA9 na\xC3\xAFve", "trailing  ", "."});
  ASSERT_EQ(1, client.SendMessageA("127.0.0.1", server->port(), kUser, kPassword, "a@example.org", "b@example.org",
                                   "Unicode \xE2\x9C\x93 subject", &body, KEL_SmtpClient::FORMAT_TEXT, nullptr));
  // The entry with a lone LF arrives as two lines. The long line comes back in one piece because
  // quoted-printable breaks it only for transport.
  const std::string expected = "first\r\n.\r\n..two dots\r\nbare\r\nline feed\r\n" + longLine +
                               "\r\ncaf\xC3\xA9 na\xC3\xAFve\r\ntrailing  \r\n.\r\n";
  EXPECT_EQ(expected, Stored(1, ".part0"));
  const std::string info = Stored(1, ".json");
  EXPECT_NE(std::string::npos, info.find("quoted-printable")) << info;
  EXPECT_NE(std::string::npos, info.find("Unicode \\u2713 subject")) << info;
  // Every line of what went over the wire stays within SMTP's limit.
  const std::string raw = Stored(1, ".eml");
  size_t start = 0;
  // Lines are cut at the LF here, so the CR is counted as well: 998 bytes plus one.
  for (size_t lf; (lf = raw.find('\n', start)) != std::string::npos; start = lf + 1)
    EXPECT_LE(lf - start, 999u);
}

TEST_F(SmtpTest, RefusalsFailWithTheirMessage) {
  struct Case {
    const char* name;
    const char* password;
    const char* to;
    const char* message;
  } cases[] = {
      {"wrong password", "nope", "b@example.org", "SMTP : AUTH error - 535"},
      {"refused recipient", kPassword, "blocked@example.org", "SMTP : RCPT error - 550"},
  };
  // One server handles both rows; it rejects a single address, so the wrong password row fails at
  // login and the other only at the recipient.
  auto server = Start({false, "", {"--reject", "blocked@example.org"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportCapture reports;
    KEL_SmtpClient client = Client();
    KEL_StringList body;
    Lines(body, {"x"});
    EXPECT_EQ(0, client.SendMessageA("127.0.0.1", server->port(), kUser, c.password, "a@example.org", c.to, "s",
                                     &body, KEL_SmtpClient::FORMAT_TEXT, nullptr));
    EXPECT_TRUE(reports.Has(c.message, KEL_LEVEL_WARNING)) << testing::PrintToString(reports.texts());
  }
  // Neither attempt may have left a message, so not even the first file exists.
  EXPECT_EQ("", Stored(1, ".json"));
}

TEST_F(SmtpTest, TlsPeerMustBeTrustedAndNamed) {
  struct Case {
    const char* name;
    std::string san;
    bool withCa;
    const char* detail;
  } cases[] = {
      {"unknown CA", "IP:127.0.0.1", false, "certificate of 127.0.0.1 refused"},
      {"other host", "DNS:elsewhere.test", true, "certificate of 127.0.0.1 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    certs = std::make_unique<TempDir>();
    auto server = Start({true, c.san});
    ReportCapture reports;
    KEL_SmtpClient client = Client();
    // Takes back the CA file that Client set, so the test CA is no longer known.
    if (!c.withCa) client.SetCaFile(nullptr);
    EXPECT_EQ(0, client.CheckAccount("127.0.0.1", server->port(), kUser, kPassword));
    EXPECT_TRUE(reports.Has("SMTP : TLS negotiation with 127.0.0.1 failed")) << testing::PrintToString(reports.texts());
    EXPECT_TRUE(reports.HasSubstring(c.detail)) << testing::PrintToString(reports.texts());
  }
}

TEST_F(SmtpTest, CheckAccountLogsInWithAndWithoutTls) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    auto server = Start({tls});
    KEL_SmtpClient client = Client();
    EXPECT_EQ(1, client.CheckAccount("127.0.0.1", server->port(), kUser, kPassword));
    // The same client object logs in with a wrong password right after a success, so nothing of
    // the first login may be carried over.
    EXPECT_EQ(0, client.CheckAccount("127.0.0.1", server->port(), kUser, "wrong"));
  }
}

// When QUIT is sent the server has already accepted the message. Returning 0 then could make a
// caller send it twice, so the error is reported at info level and the call still returns 1.
TEST_F(SmtpTest, QuitErrorAfterAcceptedMessageIsOnlyLogged) {
  auto server = Start({false, "", {"--quit-reply", "421 closing"}});
  ReportCapture reports;
  KEL_SmtpClient client = Client();
  // A null body is allowed and gives a message without parts, which is why the check below looks
  // for the introductory text.
  EXPECT_EQ(1, client.SendMessageA("127.0.0.1", server->port(), kUser, kPassword, "a@example.org", "b@example.org",
                                   "s", nullptr, KEL_SmtpClient::FORMAT_TEXT, nullptr));
  EXPECT_TRUE(reports.Has("SMTP : QUIT error - 421", KEL_LEVEL_INFO)) << testing::PrintToString(reports.texts());
  EXPECT_NE(std::string::npos, Stored(1, ".eml").find("This is a multi-part message in MIME format."));
}

// ---- scripted peer ------------------------------------------------------

// Runs `script` on the first connection to a listener, on its own thread.
class Scripted {
 public:
  // The thread starts while the object is being built, so the port can be used at once. If nobody
  // connects within 5 seconds the script is skipped and the thread ends.
  template <class F>
  explicit Scripted(F script)
      : thread_([this, script] {
          TestConn c = listener_.Accept(5000);
          if (c.ok()) script(c);
        }) {}
  // Waits for the script to finish. Without the join, destroying a running std::thread would end
  // the program; it also lets a test read what the script stored once the object is gone.
  ~Scripted() { thread_.join(); }
  uint16_t port() const { return listener_.port(); }

 private:
  // Must stay declared before the thread: members are built in this order, and the thread uses the
  // listener as soon as it starts.
  TestListener listener_;
  std::thread thread_;
};

TEST(SmtpScripted, SilentServerFailsWithinTheTimeOut) {
  // Reads without ever sending a greeting, which holds the connection open until the client gives
  // up or 3 seconds pass.
  Scripted peer([](TestConn& c) { c.ReadLine(3000); });
  ReportCapture reports;
  KEL_SmtpClient client;
  client.SetTimeout(400);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, client.CheckAccount("127.0.0.1", peer.port(), "u", "p"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(reports.Has("Failed to receive SMTP message"));
  // No reply arrived, so the code in this report is 0.
  EXPECT_TRUE(reports.Has("SMPT : signon error - 0"));
}

TEST(SmtpScripted, AReplyDrippedByteByByteFailsAtTheDeadline) {
  // Every byte comes well inside the time-out of one read; the reply as a
  // whole does not.
  std::atomic<bool> done{false};
  // The greeting has 106 bytes at 100 ms each, over 10 seconds in all. Each gap is far below the
  // 600 ms time-out, so a limit that began anew with every byte would never strike.
  Scripted peer([&](TestConn& c) {
    const std::string greeting = "220 " + std::string(100, 'g') + "\r\n";
    for (size_t i = 0; i < greeting.size() && !done.load(); ++i) {
      if (!c.Send(greeting.substr(i, 1))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ReportCapture reports;
  KEL_SmtpClient client;
  client.SetTimeout(600);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, client.CheckAccount("127.0.0.1", peer.port(), "u", "p"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Ends the sending loop early, so that joining the peer's thread does not wait for the rest of
  // the greeting.
  done.store(true);
  EXPECT_TRUE(reports.Has("Failed to receive SMTP message"));
}

TEST(SmtpScripted, StopFlagEndsTheWait) {
  Scripted peer([](TestConn& c) { c.ReadLine(3000); });
  std::atomic<int> stop{0};
  KEL_SmtpClient client;
  // With 20 seconds of time-out, only the flag, raised after 200 ms, can end the call within the 2
  // seconds allowed below.
  client.SetTimeout(20000);
  client.SetStopFlag(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, client.CheckAccount("127.0.0.1", peer.port(), "u", "p"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The thread writes to stop, so it has to be finished before that variable goes out of scope.
  stopper.join();
}

// What the client sends after EHLO depends on every line of the reply; the
// reply is also split across many small sends.
TEST(SmtpScripted, EhloOfferDecidesAuthentication) {
  // The client logs in only when LOGIN is among the offered methods, whichever line of the reply
  // names it. With PLAIN alone or no AUTH at all it goes straight to QUIT.
  struct Case {
    const char* name;
    std::string ehlo;
    bool expectAuth;
  } cases[] = {
      {"AUTH on the last line", "250-peer\r\n250-SIZE 1000\r\n250 AUTH PLAIN LOGIN\r\n", true},
      {"AUTH in the middle", "250-peer\r\n250-AUTH LOGIN\r\n250 HELP\r\n", true},
      {"AUTH PLAIN only", "250-peer\r\n250 AUTH PLAIN\r\n", false},
      {"no AUTH", "250 peer\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string firstAfterEhlo;
    {
      Scripted peer([&](TestConn& conn) {
        for (char ch : std::string("220 hello\r\n")) {
          conn.Send(std::string(1, ch));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        conn.ReadLine();
        // Seven characters end in the middle of the first line, after "250-pee", so the client has
        // to keep an unfinished line until the rest comes.
        conn.Send(c.ehlo.substr(0, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        conn.Send(c.ehlo.substr(7));
        firstAfterEhlo = conn.ReadLine();
        if (firstAfterEhlo == "AUTH LOGIN") {
          // In AUTH LOGIN each 334 asks for one line, the user name and then the password, and 235
          // accepts them.
          conn.Send("334 VXNlcm5hbWU6\r\n");
          conn.ReadLine();
          conn.Send("334 UGFzc3dvcmQ6\r\n");
          conn.ReadLine();
          conn.Send("235 ok\r\n");
          // Reads the QUIT that follows the login. Without AUTH, QUIT was already the first line
          // after EHLO, so nothing more is read before the 221.
          conn.ReadLine();
        }
        conn.Send("221 bye\r\n");
      });
      KEL_SmtpClient client;
      client.SetTimeout(3000);
      // The result is 1 in all rows: a server that offers no usable login still passes the check.
      EXPECT_EQ(1, client.CheckAccount("127.0.0.1", peer.port(), "u", "p"));
    }
    // Read only after the inner block, whose end joins the peer's thread; before that the script
    // might still be writing the string.
    EXPECT_EQ(c.expectAuth ? "AUTH LOGIN" : "QUIT", firstAfterEhlo);
  }
}

TEST(SmtpScripted, RefusedBeforeAnyConnection) {
  // Sender and recipient go into SMTP commands and the subject into a header, so a line break in
  // one of them could start a second command or header. The last row has clean text and fails by
  // its format alone.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* subject;
    uint32_t format;
  } cases[] = {
      {"CR LF in subject", "a@x.org", "b@x.org", "hi\r\nBcc: c@x.org", 1},
      {"LF in recipient", "a@x.org", "b@x.org>\nRCPT TO:<c@x.org", "s", 1},
      {"CR in sender", "a@x.org\r", "b@x.org", "s", 1},
      {"unknown format", "a@x.org", "b@x.org", "s", 2},
  };
  TestListener listener;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_StringList body;
    body.AddString("x");
    KEL_SmtpClient client;
    EXPECT_EQ(0, client.SendMessageA("127.0.0.1", listener.port(), "u", "p", c.from, c.to, c.subject, &body, c.format,
                                     nullptr));
    // Accept does not wait here and need not: a connection made during the finished call would
    // already be queued at the listener.
    EXPECT_FALSE(listener.Accept(0).ok());
  }
}

// The result is 1 for a complete reply, 0 when more must be read and -1 for text that is no reply.
// A dash after the code announces another line; a blank, or nothing, marks the last one. The code
// comes from that last line, so 250- followed by 354 gives 354.
TEST(SmtpReply, CompleteRepliesAndCodes) {
  struct Case {
    std::string reply;
    int complete;
    uint32_t code;
  } cases[] = {
      {"250 ok\r\n", 1, 250},          {"250-a\r\n250-b\r\n", 0, 0}, {"250-a\r\n354 go\r\n", 1, 354},
      {"221\r\n", 1, 221},             {"220 partial", 0, 0},        {"   \r\n", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Set to 0 for each row, so that the zero expected for an incomplete or unusable reply cannot
    // be a code left from the row before.
    uint32_t code = 0;
    EXPECT_EQ(c.complete, KEL_SmtpClient::IsCompleteSmtpReply(c.reply, &code, nullptr));
    EXPECT_EQ(c.code, code);
  }
}

}  // namespace
