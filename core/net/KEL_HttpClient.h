#pragma once
// A small HTTP/1.0 client on its own thread: requests wait in a queue and
// are processed one at a time, one TCP connection each, directly or through
// a proxy (the system's or a named one). GET into memory or into a file, or
// a caller-built raw request; progress and rate can be polled meanwhile.
//
// Requests carry "Host:"; through a proxy the request line names the
// absolute URL. A host given as "https://name" is reached with TLS (the
// system trust store plus an optional CA file; through a proxy by CONNECT).
// Only a 200 reply succeeds; the body is read by its Content-Length, as
// chunks, or up to the server's close - never shorter than its framing says
// (no redirects). Each reply header must arrive within the reply time-out
// as a whole, and every wait ends within about 100 ms of StopAll.
//
// A file download goes into a temporary file beside the local file and is
// renamed over it only when complete; a failed one leaves whatever was at
// the local file untouched.
//
// Threads: one caller thread creates the client, adds, looks up and deletes
// requests, starts and stops it and destroys it; the client thread takes
// requests from the input queue (guarded by the queue's mutex) and processes
// them. The request list is touched only by the caller's thread.
//
// Ownership: the client owns every request made through it (the request
// list); the input queue only borrows them. Request pointers become invalid
// with DeleteRequest and with the client's destruction.
//
//   caller --DownloadResource/AddRequest--> request list (owner)
//          \--PutData--> input queue --GetData--> client thread
//                                                  Connect, send, ReadHttpHeader,
//                                                  body -> memory / file
//                                                  status, ready event

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/net/KEL_HttpClientRequest.h"
#include "platform/containers/KEL_DataQueue.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_TcpSock;
class KEL_LineReader;

enum : uint32_t {
  KEL_HTTP_CLIENT_NOT_STARTED = 0,
  KEL_HTTP_CLIENT_IDLE = 10,
  KEL_HTTP_CLIENT_STARTED = 11,
};

class KEL_HttpClient : public KEL_ThreadObj {
 public:
  KEL_HttpClient();
  ~KEL_HttpClient() override;
  KEL_HttpClient(const KEL_HttpClient&) = delete;
  KEL_HttpClient& operator=(const KEL_HttpClient&) = delete;

  // Starts the thread, which ends after `count` more processed requests
  // (counted since the client was made) or when stopped. 0 when not idle
  // ("KEL_HttpClient::StartProcess: already running") or when the thread
  // does not start (state 0).
  int StartProcess(uint32_t count);
  // Stops the thread and waits for it; the state returns to idle. 0 when
  // idle ("KEL_HttpClient::StopAll: not running").
  int StopAll();
  uint32_t GetState() const { return m_state.load(); }
  uint32_t GetProcessedCount() const { return m_processed.load(); }

  // Makes a GET request into memory (the first form) or into `localFile`,
  // lists it (its id in *id) and queues it. 0 only when no request can be
  // made ("Cannot create HTTP Client Request object") or when the resource
  // name is longer than KEL_HTTP_RESOURCE_MAX or the local file's path is
  // beyond the path limits ("... too long"): nothing is then queued or
  // written. `host` may start with "http://" or "https://" (then TLS).
  int DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                       uint16_t proxyPort, const char* resource, uint32_t* id);
  int DownloadResource(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                       uint16_t proxyPort, const char* resource, const char* localFile, uint32_t* id);
  // The same into the open file `localFd` (read-write, kept open by the
  // caller until the request ends; `shown` names it in reports): written
  // from its start and cut to the body's length, never looked up by name.
  int DownloadResourceTo(uint32_t connectMode, const char* host, uint16_t port,
                         const char* proxyName, uint16_t proxyPort, const char* resource,
                         int localFd, const char* shown, uint32_t* id);
  // Makes and lists a request with the connection settings but neither mode
  // nor content; the caller fills it and puts it into GetInputQueue().
  int AddRequest(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                 uint16_t proxyPort, KEL_HttpClientRequest** request);
  // 0 for an unknown id ("Invalid request id - %ld").
  int GetRequest(uint32_t id, KEL_HttpClientRequest** request);
  // Unlinks and deletes the request; only for requests the thread no longer
  // processes (ready event set, or never queued). 0 for an unknown id.
  int DeleteRequest(uint32_t id);

  KEL_DataQueue<KEL_HttpClientRequest*>* GetInputQueue() { return &m_input; }
  // Free text sent last in the User-Agent header (line breaks dropped, cut
  // to 255 bytes). Set it before StartProcess.
  void SetFlags(const char* text);
  const char* GetFlags() const { return m_flags.c_str(); }
  // How long one reply header may take as a whole (10 s unless set), and a
  // CA file trusted beside the system store for TLS. Set before StartProcess.
  void SetReplyTimeout(uint32_t ms) { m_replyTimeout = ms ? ms : 10000; }
  void SetCaFile(const char* path) { m_caFile = path ? path : ""; }

  int Lock() override;
  int Unlock(const char* caller) override;
  uint32_t ThreadFunc() override;

 private:
  // Queues the download of `resource` into the file `localFd` (or, without
  // one, the file named `localFile`); `localFile` is the name shown.
  int QueueDownload(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                    uint16_t proxyPort, const char* resource, const char* localFile, int localFd,
                    uint32_t* id);
  KEL_HttpClientRequest* NewRequest(uint32_t connectMode, const char* host, uint16_t port, const char* proxyName,
                                    uint16_t proxyPort, uint32_t* id);
  void ClearAll();
  bool StopRequested();
  int ProcessRequest(KEL_HttpClientRequest* request);
  std::unique_ptr<KEL_TcpSock> Connect(KEL_HttpClientRequest* request, bool* viaProxy);
  int SendGet(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy);
  // Asks the proxy on `sock` for a tunnel to the request's host.
  int OpenTunnel(KEL_TcpSock* sock, KEL_HttpClientRequest* request);
  // Reads and parses the reply header; 1 only for a parsed 200 reply.
  int ReadReply(KEL_LineReader* reader, KEL_HttpClientRequest* request);
  // Reads the body after the header by the reply's framing and hands it to
  // `sink` piece by piece (the sink returns 0 to fail).
  template <class Sink>
  int ReadBody(KEL_LineReader* reader, KEL_HttpClientRequest* request, Sink sink);
  int MemDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy);
  int FileDownload(KEL_TcpSock* sock, KEL_HttpClientRequest* request, bool viaProxy);
  int PostRequest(KEL_TcpSock* sock, KEL_HttpClientRequest* request);
  // Reads the reply header, then the whole body into the request's memory
  // buffer; 0 for an empty or oversized body.
  int ReceiveContent(KEL_TcpSock* sock, KEL_HttpClientRequest* request);

  std::atomic<uint32_t> m_state{KEL_HTTP_CLIENT_IDLE};
  std::atomic<uint32_t> m_limit{0xFFFFFFFFu};
  std::atomic<uint32_t> m_processed{0};
  KEL_List<KEL_HttpClientRequest*> m_requests;           // caller's thread only
  KEL_DataQueue<KEL_HttpClientRequest*> m_input{64};     // guarded by its own mutex
  std::string m_flags;                                    // set before the thread starts
  std::string m_caFile;                                   // set before the thread starts
  uint32_t m_replyTimeout = 10000;                        // set before the thread starts
  std::atomic<int> m_stopFlag{0};                         // ends socket waits on StopAll
};
