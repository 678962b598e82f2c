// The HTTP client against a real HTTP server on 127.0.0.1 (also playing the
// proxy, which records the request line and Host), and a scripted peer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/net/KEL_HttpClient.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// Runs the HTTP client's requests from queue to result. A request is queued by DownloadResource,
// or built with AddRequest, filled in and put on the input queue by hand; the started client works
// on it in the background and signals its ready event, after which status, reply code and content
// can be read. The fixture's tests talk to a real local server that doubles as the proxy, while
// the later ones play the server themselves to send broken, slow or oddly framed replies. The
// fixture declares its client last, so it is destroyed before the server and the directories.
class HttpClientTest : public ::testing::Test {
 protected:
  // The client is started here, so a fixture test must call StopAll before it can start it again.
  void SetUp() override {
    log = root / "requests.log";
    server = std::make_unique<LocalServer>("http_server.py",
                                           std::vector<std::string>{"--root", root.path(), "--log", log});
    ASSERT_TRUE(server->ok()) << server->errors();
    ASSERT_EQ(1, client.StartProcess(0xFFFFFFFFu));
  }
  // Queues a GET into memory and waits for it.
  KEL_HttpClientRequest* Get(const char* resource, uint32_t mode = KEL_HTTP_CONNECT_DIRECT, const char* proxy = "",
                             uint16_t proxyPort = 0, const char* host = "127.0.0.1") {
    // The checks in this helper are EXPECT, because the fatal ASSERT macros return without a value
    // and cannot be used in a function that returns a pointer.
    uint32_t id = 0;
    // The port is the local server's even when the host is an invented name, so that name shows up
    // with this port in what the proxy records.
    EXPECT_EQ(1, client.DownloadResource(mode, host, server->port(), proxy, proxyPort, resource, &id));
    KEL_HttpClientRequest* request = nullptr;
    EXPECT_EQ(1, client.GetRequest(id, &request));
    EXPECT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
    return request;
  }

  TempDir root;
  TempDir local;
  std::string log;
  std::unique_ptr<LocalServer> server;
  KEL_HttpClient client;
};

TEST_F(HttpClientTest, PagesAndFilesArriveWhole) {
  // One generator runs on through all sizes, so each file gets different bytes while every run of
  // the test sees the same ones.
  std::mt19937 rng(7);
  for (size_t size : {1u, 100u, 4096u, 70000u}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (auto& c : content) c = static_cast<char>(rng());
    const std::string name = "f" + std::to_string(size) + ".bin";
    root.WriteFile(name, content);

    KEL_HttpClientRequest* page = Get(("/" + name).c_str());
    ASSERT_EQ(KEL_HTTP_STATUS_COMPLETED, page->GetProcessStatus());
    EXPECT_EQ(200, page->GetReplyCode());
    EXPECT_EQ(size, page->GetContentLength());
    EXPECT_EQ(100u, page->GetProgress());
    // Compared by length, because random content may hold a zero byte at which a C string
    // comparison would stop.
    EXPECT_EQ(content, std::string(page->GetContentBuffer(), page->GetContentLength()));
    // The buffer holds one byte more than the content, set to zero, and this byte is not counted
    // in the length. Other tests rely on it when they compare the buffer as text.
    EXPECT_EQ(0, page->GetContentBuffer()[size]);
    EXPECT_STREQ("HTTP/1.0", page->GetHttpVersion());
    EXPECT_STREQ("application/octet-stream", page->GetContentType());
    EXPECT_NE(0, page->GetHttpServer()[0]);
    EXPECT_STREQ("Mon, 01 Jan 2024 00:00:00 GMT", page->GetLastModified());

    const std::string target = local / name;
    uint32_t id = 0;
    // The second route: the same resource goes to a local file through the overload with a target
    // path.
    ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", server->port(), "", 0, ("/" + name).c_str(),
                                         target.c_str(), &id));
    KEL_HttpClientRequest* file = nullptr;
    ASSERT_EQ(1, client.GetRequest(id, &file));
    ASSERT_EQ(KEL_WAIT_SIGNALLED, file->GetReadyEvent()->Wait(20000));
    EXPECT_EQ(KEL_HTTP_STATUS_COMPLETED, file->GetProcessStatus());
    EXPECT_EQ(content, ReadFile(target));
  }
}

TEST_F(HttpClientTest, MissingPageFailsWithItsCode) {
  KEL_HttpClientRequest* request = Get("/nothing-here");
  EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
  EXPECT_EQ(404, request->GetReplyCode());
  // The reply code survives the failure but no buffer does, so the status has to be checked before
  // the content is used.
  EXPECT_EQ(nullptr, request->GetContentBuffer());
}

TEST_F(HttpClientTest, RequestsCarryHostAndUserAgentAndGoThroughProxiesInAbsoluteForm) {
  // Direct: origin form; through a named proxy and the system proxy: the
  // absolute URL of the real host, which the proxy (our server) records.
  KEL_HttpClientRequest* direct = Get("/echo", KEL_HTTP_CONNECT_DIRECT, "", 0);
  ASSERT_EQ(KEL_HTTP_STATUS_COMPLETED, direct->GetProcessStatus());
  const std::string port = std::to_string(server->port());
  EXPECT_EQ("LINE GET /echo HTTP/1.0\nHOST 127.0.0.1:" + port + "\n", direct->GetContentBuffer());

  // Names under .invalid are reserved and never resolve, so this can complete only if the client
  // connects to the proxy and leaves the host name to it.
  KEL_HttpClientRequest* named =
      Get("/echo", KEL_HTTP_CONNECT_PROXY, "127.0.0.1", server->port(), "updates.example.invalid");
  ASSERT_EQ(KEL_HTTP_STATUS_COMPLETED, named->GetProcessStatus());
  EXPECT_EQ("LINE GET http://updates.example.invalid:" + port + "/echo HTTP/1.0\nHOST updates.example.invalid:" +
                port + "\n",
            named->GetContentBuffer());

  // The value carries a user, a password and a trailing slash, so the client has to pick host and
  // port out of a full URL.
  setenv("http_proxy", ("http://user:pw@127.0.0.1:" + port + "/").c_str(), 1);
  KEL_HttpClientRequest* system = Get("/echo", KEL_HTTP_CONNECT_SYSTEM_PROXY, "", 0, "sys.example.invalid");
  // Get has already waited for the request to finish, so the variable is not removed while the
  // client may still need it. It must be gone before the direct fallback is tried below.
  unsetenv("http_proxy");
  ASSERT_EQ(KEL_HTTP_STATUS_COMPLETED, system->GetProcessStatus());
  EXPECT_EQ("LINE GET http://sys.example.invalid:" + port + "/echo HTTP/1.0\nHOST sys.example.invalid:" + port +
                "\n",
            system->GetContentBuffer());

  // Without a system proxy mode 1 connects directly.
  KEL_HttpClientRequest* fallback = Get("/echo", KEL_HTTP_CONNECT_SYSTEM_PROXY);
  EXPECT_EQ(KEL_HTTP_STATUS_COMPLETED, fallback->GetProcessStatus());

  const std::string recorded = ReadFile(log);
  // The log puts the request line and the Host value on one line with a tab between them.
  EXPECT_NE(std::string::npos, recorded.find("GET http://updates.example.invalid:" + port + "/echo HTTP/1.0\t"
                                             "updates.example.invalid:" + port));
}

TEST_F(HttpClientTest, ConfigurationErrorsFailBeforeConnecting) {
  struct Case {
    uint32_t mode;
    const char* proxy;
    uint16_t proxyPort;
    int32_t requestMode;
    const char* message;
  };
  const Case cases[] = {
      {KEL_HTTP_CONNECT_PROXY, "", 8080, KEL_HTTP_MODE_MEMORY, "Invalid HTTP Proxy Configuration"},
      {KEL_HTTP_CONNECT_PROXY, "proxy", 0, KEL_HTTP_MODE_MEMORY, "Invalid HTTP Proxy Configuration"},
      {7, "", 0, KEL_HTTP_MODE_MEMORY, "Invalid HTTP connect mode - 7"},
      {KEL_HTTP_CONNECT_DIRECT, "", 0, 9, "Invalid HTTP Client request mode - 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ReportCapture reports;
    // Armed here to count connection attempts. This has to come before the request is queued, or
    // an early attempt could be missed.
    KEL_FaultArm(KEL_FAULT_CONNECT, 1000000, 0);
    KEL_HttpClientRequest* request = nullptr;
    // AddRequest only creates the request. That leaves room to set an invalid mode before
    // queueing, which DownloadResource would not allow.
    ASSERT_EQ(1, client.AddRequest(c.mode, "127.0.0.1", server->port(), c.proxy, c.proxyPort, &request));
    request->SetMode(c.requestMode);
    request->SetResourceName("/echo");
    // From here on the client may pick the request up at any moment, so its fields must be
    // complete before this call.
    ASSERT_EQ(1, client.GetInputQueue()->PutData(request));
    ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
    EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
    // Read the count before disarming. Zero shows that the bad setting was caught before any
    // connection was tried.
    EXPECT_EQ(0u, KEL_FaultCalls(KEL_FAULT_CONNECT));
    KEL_FaultDisarmAll();
    EXPECT_TRUE(reports.Has(c.message, 5));
  }
}

TEST_F(HttpClientTest, StopAllEndsALongDownloadWithinABlock) {
  uint32_t id = 0;
  ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", server->port(), "", 0, "/slow/200000", &id));
  KEL_HttpClientRequest* request = nullptr;
  ASSERT_EQ(1, client.GetRequest(id, &request));
  // Waits up to 200 * 20 ms, about four seconds, for the first progress, so that the stop falls in
  // the middle of the body and not before the transfer has begun.
  for (int i = 0; i < 200 && request->GetProgress() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(1, client.StopAll());
  // A wait of zero only looks at the event: by the time StopAll returns, the interrupted request
  // must already be finished and signalled.
  EXPECT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(0));
  EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
  EXPECT_LT(request->GetProgress(), 100u);
  EXPECT_EQ(KEL_HTTP_CLIENT_IDLE, client.GetState());
  // The client starts again after StopAll.
  ASSERT_EQ(1, client.StartProcess(0xFFFFFFFFu));
  root.WriteFile("again.txt", "again");
  EXPECT_STREQ("again", Get("/again.txt")->GetContentBuffer());
}

TEST(HttpClient, UnreachableServerCostsThreeAttempts) {
  KEL_HttpClient client;
  ASSERT_EQ(1, client.StartProcess(1));
  ReportCapture reports;
  // A second start is refused with a report, and the client that is running keeps working, as the
  // request below shows.
  EXPECT_EQ(0, client.StartProcess(1));
  EXPECT_TRUE(reports.Has("KEL_HttpClient::StartProcess: already running", 5));
  // Port 1 on the loopback refuses at once.
  KEL_FaultArm(KEL_FAULT_CONNECT, 1000000, 0);
  uint32_t id = 0;
  ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", 1, "", 0, "/", &id));
  // Ids start at 0, so 0 is a valid id and must not be taken as a sign of failure.
  EXPECT_EQ(0u, id);
  KEL_HttpClientRequest* request = nullptr;
  ASSERT_EQ(1, client.GetRequest(id, &request));
  ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
  EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
  // No reply was ever received, which -1 tells apart from a server's refusal such as 404.
  EXPECT_EQ(-1, request->GetReplyCode());
  EXPECT_EQ(3u, KEL_FaultCalls(KEL_FAULT_CONNECT));
  KEL_FaultDisarmAll();
}

// The client is never started and nothing is queued, so the host "h" is not contacted; only the
// list of requests is tested.
TEST(HttpClient, RequestIdsGrowAndAreNeverReused) {
  KEL_HttpClient client;
  ReportCapture reports;
  KEL_HttpClientRequest* request = nullptr;
  for (uint32_t expected = 0; expected < 3; ++expected) {
    ASSERT_EQ(1, client.AddRequest(0, "h", 80, "", 0, &request));
    EXPECT_EQ(expected, request->GetRequestId());
  }
  ASSERT_EQ(1, client.DeleteRequest(1));
  EXPECT_EQ(0, client.GetRequest(1, &request));
  EXPECT_TRUE(reports.Has("Invalid request id - 1", 5));
  EXPECT_EQ(0, client.DeleteRequest(1));
  // Ids 0 and 2 are still held and 1 is free, but the next id is 3. A caller keeping an old id can
  // thus never reach somebody else's request.
  ASSERT_EQ(1, client.AddRequest(0, "h", 80, "", 0, &request));
  EXPECT_EQ(3u, request->GetRequestId());
  EXPECT_EQ(0, client.StopAll());
  EXPECT_TRUE(reports.Has("KEL_HttpClient::StopAll: not running", 5));
}

TEST(HttpClient, ScriptedRepliesFailCleanly) {
  // Replies a real server does not give: an endless header, a body longer
  // than announced, a raw request canceled while it is sent.
  qrxtest::TestListener listener;
  KEL_HttpClient client;
  ASSERT_EQ(1, client.StartProcess(0xFFFFFFFFu));
  struct Case {
    const char* name;
    std::string reply;
    // Compared with the process status: 1 is a completed request, whose body is then checked, and
    // 0 a failed one.
    uint32_t status;
    std::string body;
  };
  const Case cases[] = {
      {"header over the cap", "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'x') + "\r\n\r\n", 0, ""},
      {"surplus body bytes", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 1, "abc"},
      {"closed mid-body", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t id = 0;
    // Queueing returns at once, which lets this same thread go on to accept the connection and
    // play the server.
    ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", listener.port(), "", 0, "/x", &id));
    qrxtest::TestConn conn = listener.Accept();
    ASSERT_TRUE(conn.ok());
    const std::string line = conn.ReadLine();
    EXPECT_EQ("GET /x HTTP/1.0", line);
    conn.Send(c.reply);
    conn.Close();
    KEL_HttpClientRequest* request = nullptr;
    ASSERT_EQ(1, client.GetRequest(id, &request));
    ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
    EXPECT_EQ(c.status, request->GetProcessStatus());
    // For the surplus case the announced length of 3 wins: "abc" is kept out of "abcdef", and the
    // request still completes.
    if (c.status == 1) {
      EXPECT_EQ(c.body, request->GetContentBuffer());
    }
  }

  // No later call sets this event, so the cancel comes from the state it is created in.
  KEL_Event cancel(1, 1);
  KEL_HttpClientRequest* raw = nullptr;
  ASSERT_EQ(1, client.AddRequest(0, "127.0.0.1", listener.port(), "", 0, &raw));
  // In raw mode the caller supplies the whole request: 42 bytes of header and 9000 of body, 9042
  // in all.
  const std::string text = "POST /p HTTP/1.0\r\nContent-Length: 9000\r\n\r\n" + std::string(9000, 'p');
  raw->SetMode(KEL_HTTP_MODE_RAW);
  // The length has to be set before InitContentBuffer, which takes no size of its own, and the
  // buffer must exist before the copy.
  raw->SetContentLength(static_cast<uint32_t>(text.size()));
  ASSERT_EQ(1, raw->InitContentBuffer());
  std::memcpy(raw->GetContentBuffer(), text.data(), text.size());
  raw->SetCancelEvent(&cancel);
  ASSERT_EQ(1, client.GetInputQueue()->PutData(raw));
  qrxtest::TestConn conn = listener.Accept();
  ASSERT_EQ(KEL_WAIT_SIGNALLED, raw->GetReadyEvent()->Wait(20000));
  EXPECT_EQ(KEL_HTTP_STATUS_CANCELED, raw->GetProcessStatus());
}

// A scripted server for one GET: it answers with `reply` (sent in pieces
// of `piece` bytes, `pauseMs` apart) and closes.
void Serve(qrxtest::TestListener& listener, const std::string& reply, size_t piece = 0, int pauseMs = 0) {
  qrxtest::TestConn conn = listener.Accept();
  if (!conn.ok()) return;
  // Reads the request up to the blank line that ends its header before any of the reply is sent.
  while (!conn.ReadLine(5000).empty()) {
  }
  // Zero means the whole reply in one send. It also has to be replaced because the loop below
  // advances by this amount and would otherwise stand still.
  if (piece == 0) piece = reply.size();
  for (size_t at = 0; at < reply.size(); at += piece) {
    // A failed send ends the script early; a client that has rejected the reply may close before
    // all pieces are out.
    if (!conn.Send(reply.substr(at, piece))) return;
    if (pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  conn.Close();
}

TEST(HttpClient, BodiesAreReadByTheirFramingOrFail) {
  // Memory and file downloads alike: a body ended by the close or sent in
  // chunks arrives whole; a reply cut short fails and leaves no file.
  const std::string body = "first part, second part";
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
  };
  // Chunk sizes are hexadecimal in either case: b is 11, the length of "first part,", and C is 12,
  // the length of " second part", together the 23 bytes of the body. The first chunked reply also
  // carries an extension, a trailer and a Content-Length of 5, none of which may change the
  // result.
  const Case cases[] = {
      {"ended by the close", "HTTP/1.0 200 OK\r\n\r\n" + body, true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
       "b;ext=1\r\nfirst part,\r\nC\r\n second part\r\n0\r\nX-Trailer: t\r\n\r\n",
       true},
      {"chunked, closed before the last chunk",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nfirst part,\r\n", false},
      {"chunked, bad size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nfirst\r\n0\r\n\r\n",
       false},
      {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + body, false},
      {"closed before Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + body, false},
      {"status code not three digits", "HTTP/1.0 2000 OK\r\n\r\n" + body, false},
  };
  TempDir local;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t mode : {KEL_HTTP_MODE_MEMORY, KEL_HTTP_MODE_FILE}) {
      SCOPED_TRACE(mode);
      // Each run gets its own listener and client, so a connection or request left from one case
      // cannot reach the next.
      qrxtest::TestListener listener;
      KEL_HttpClient client;
      ASSERT_EQ(1, client.StartProcess(1));
      const std::string target = local / "body.bin";
      uint32_t id = 0;
      // Small pieces: the framing must not depend on how the bytes arrive.
      std::thread server([&] { Serve(listener, c.reply, 7); });
      ASSERT_EQ(1, mode == KEL_HTTP_MODE_FILE
                       ? client.DownloadResource(0, "127.0.0.1", listener.port(), "", 0, "/b", target.c_str(), &id)
                       : client.DownloadResource(0, "127.0.0.1", listener.port(), "", 0, "/b", &id));
      KEL_HttpClientRequest* request = nullptr;
      ASSERT_EQ(1, client.GetRequest(id, &request));
      ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
      server.join();
      EXPECT_EQ(c.ok ? KEL_HTTP_STATUS_COMPLETED : KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
      if (mode == KEL_HTTP_MODE_FILE) {
        // ReadFile gives an empty string for a missing file, so a failed download must not leave
        // even the part that arrived.
        EXPECT_EQ(c.ok ? body : "", ReadFile(target));
        // The same target is used again in later cases; a file left here would make a failing one
        // look as if it had kept data.
        std::remove(target.c_str());
      } else if (c.ok) {
        EXPECT_EQ(body, std::string(request->GetContentBuffer(), request->GetContentLength()));
      }
    }
  }
}

TEST(HttpClient, AHeaderDrippedByteByByteFailsAtTheReplyDeadline) {
  // Each byte comes well inside the time-out of one read, but the header as
  // a whole must arrive within the reply time-out.
  qrxtest::TestListener listener;
  KEL_HttpClient client;
  client.SetReplyTimeout(1000);
  ASSERT_EQ(1, client.StartProcess(1));
  // Lets the test stop the dripping thread as soon as the request has ended, instead of sending
  // the header to its end.
  std::atomic<bool> done{false};
  std::thread server([&] {
    qrxtest::TestConn conn = listener.Accept();
    // The header is 17 + 8 + 200 + 4 = 229 bytes, which at 100 ms each takes about 23 seconds.
    // Only about ten bytes are out when the 1000 ms limit passes.
    const std::string header = "HTTP/1.0 200 OK\r\nX-Slow: " + std::string(200, 's') + "\r\n\r\n";
    for (size_t i = 0; i < header.size() && !done.load(); ++i) {
      if (!conn.Send(header.substr(i, 1))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ReportCapture reports;
  uint32_t id = 0;
  ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", listener.port(), "", 0, "/drip", &id));
  KEL_HttpClientRequest* request = nullptr;
  ASSERT_EQ(1, client.GetRequest(id, &request));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
  // Ten seconds leaves room for a slow machine but is far below the time the full header needs, so
  // passing means that the deadline ended the request.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // Must be set before the join, or the join would wait while the thread goes on sending.
  done.store(true);
  server.join();
  EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
  EXPECT_TRUE(reports.Has("KEL_HttpClient: no complete reply header from 127.0.0.1 within 1000 ms"));
}

TEST(HttpClient, LocalFilesAreNeverCutNorClobbered) {
  TempDir local;
  const std::string existing = local.WriteFile("kept.bin", "the user's file");
  // Taken from a listener that is closed again at once, so the port is a real one on which nothing
  // listens and the connection is refused.
  uint16_t closedPort;
  { qrxtest::TestListener gone; closedPort = gone.port(); }
  KEL_HttpClient client;
  ASSERT_EQ(1, client.StartProcess(0xFFFFFFFFu));

  // Refused connection: the file at the target stays as it was.
  uint32_t id = 0;
  ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", closedPort, "", 0, "/x", existing.c_str(), &id));
  KEL_HttpClientRequest* request = nullptr;
  ASSERT_EQ(1, client.GetRequest(id, &request));
  ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
  EXPECT_EQ(KEL_HTTP_STATUS_FAILED, request->GetProcessStatus());
  // The target may not be opened for writing or emptied before the server has answered, or the old
  // content would be lost here.
  EXPECT_EQ("the user's file", ReadFile(existing));

  // Too long to keep whole: refused before anything is queued or written.
  const std::string longName = local / std::string(300, 'n');
  // Grows in steps of 100 characters until it reaches 5000. Each single name is of legal length,
  // so only the total is too long, whereas longName above fails by one name of 300.
  std::string longPath = local.path();
  while (longPath.size() < 5000) longPath += "/" + std::string(99, 'p');
  // One character over the limit, counting the leading slash.
  const std::string longResource = "/" + std::string(KEL_HTTP_RESOURCE_MAX, 'r');
  ReportCapture reports;
  EXPECT_EQ(0, client.DownloadResource(0, "127.0.0.1", closedPort, "", 0, "/x", longName.c_str(), &id));
  EXPECT_EQ(0, client.DownloadResource(0, "127.0.0.1", closedPort, "", 0, "/x", longPath.c_str(), &id));
  EXPECT_EQ(0, client.DownloadResource(0, "127.0.0.1", closedPort, "", 0, longResource.c_str(), &id));
  EXPECT_EQ(0, client.DownloadResource(0, "127.0.0.1", closedPort, "", 0, longResource.c_str(),
                                       (local / "short").c_str(), &id));
  // Each of the four refused calls makes exactly one report.
  EXPECT_EQ(4u, reports.count());
  // Only kept.bin may be in the directory, so the refused calls created neither a target nor a
  // shortened one.
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(local.path()), {}));

  // A long path within the limits is used whole.
  qrxtest::TestListener listener;
  // Grows in steps of 121 to at most 3820 characters. With the slash and the 200-character file
  // name the target stays at or below 4021, under the 4096 that Linux allows for a path.
  std::string deep = local.path();
  while (deep.size() < 3700) deep += "/" + std::string(120, 'd');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  const std::string target = deep + "/" + std::string(200, 'f');
  std::thread server([&] { Serve(listener, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\ndata"); });
  ASSERT_EQ(1, client.DownloadResource(0, "127.0.0.1", listener.port(), "", 0, "/x", target.c_str(), &id));
  ASSERT_EQ(1, client.GetRequest(id, &request));
  ASSERT_EQ(KEL_WAIT_SIGNALLED, request->GetReadyEvent()->Wait(20000));
  server.join();
  EXPECT_EQ(KEL_HTTP_STATUS_COMPLETED, request->GetProcessStatus());
  // Reading back through the full path proves that the file has its whole name; a shortened path
  // would leave nothing here.
  EXPECT_EQ("data", ReadFile(target));
}

}  // namespace
