/*
 * Speaks FTP over one lasting control connection and opens a fresh passive data connection for
 * each transfer. Commands other than QUIT go through SendCommand, which pairs SendLine with
 * ReadReply so that one command meets one reply, and m_lastCode keeps the outcome. A transfer
 * needs a fixed order: PASV and the data connect, SIZE or ALLO, RETR or STOR, the bytes, the close
 * of the data connection, then the 226 reply on the control connection. Connect must have
 * succeeded first; a failed send or a missing reply ends in DropControl.
 */
#include "core/net/KEL_FtpClient.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/net/KEL_DownloadFile.h"
#include "core/net/KEL_RateMeter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_File.h"
#include "platform/net/KEL_LineReader.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/path/KEL_PathLimits.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

namespace {

// A piece is five blocks, 5 * 4,096 = 20,480. GetFile and PutFile report progress once per piece,
// while ReadBuffer and WriteBuffer hand the socket one block per call.
constexpr uint32_t kPiece = 20480;
constexpr uint32_t kBlock = 4096;
constexpr size_t kMaxReply = 65536;
// 67,108,864 bytes. The bound also keeps the size in GetConfig within uint32_t, which its call of
// ReadBuffer relies on.
constexpr uint64_t kMaxConfigSize = 64ull << 20;
constexpr size_t kMaxCommand = 4095 + 16;  // the longest argument and its verb

// The command as it may appear in a report: the trailing CR LF gone and the
// argument of PASS hidden.
std::string ForReport(const std::string& text) {
  std::string shown = text;
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
  // The mask has a fixed length, so a report does not reveal how long the password is either.
  if (shown.compare(0, 5, "PASS ") == 0) shown = "PASS ****";
  return shown;
}

// The casts matter: isdigit is undefined for negative values, which a plain char above 0x7F may
// become.
bool IsDigits3(const std::string& line) {
  return line.size() >= 3 && isdigit(static_cast<unsigned char>(line[0])) &&
         isdigit(static_cast<unsigned char>(line[1])) && isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

KEL_FtpClient::KEL_FtpClient() { m_valid = 1; }

KEL_FtpClient::~KEL_FtpClient() { Disconnect(); }

// Does nothing by default. A derived class overrides it to follow a file transfer; it runs between
// two pieces, so a slow override slows the transfer.
void KEL_FtpClient::OnProgress(uint64_t, uint32_t, double) {}

// Control and data sockets both come from here, so they share the time-out and the stop flag. The
// values are handed over at creation: SetTimeout or SetStopFlag called later reaches the next
// socket, not one already open.
std::unique_ptr<KEL_TcpSock> KEL_FtpClient::NewSocket() {
  std::unique_ptr<KEL_TcpSock> sock = KEL_CreateTcpSock(-1);
  if (!sock) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create TCP socket");
    return nullptr;
  }
  sock->SetTimeout(m_timeout);
  sock->SetStopFlag(m_stop);
  return sock;
}

// The reader goes first because it was built on the raw pointer of m_control and must not outlive
// the socket. Calling this twice is harmless, which Connect relies on after ReadReply has already
// dropped the connection.
void KEL_FtpClient::DropControl() {
  m_reader.reset();
  m_control.reset();
  m_connected = 0;
}

// The outputs and m_lastCode are cleared before anything can fail, so a failure shows as code 0
// and an empty reply, not as leftovers of the command before. `reply` receives all lines read,
// joined with CR LF, the code included.
int KEL_FtpClient::ReadReply(std::string* reply, uint32_t* code, uint32_t timeoutMs) {
  if (code) *code = 0;
  if (reply) reply->clear();
  m_lastCode = 0;
  if (!m_control || !m_reader) return 0;
  // Even a caller that passes KEL_WAIT_INFINITE gets the ordinary time-out, so the default wait
  // here is m_timeout.
  if (timeoutMs == 0 || timeoutMs == KEL_WAIT_INFINITE) timeoutMs = m_timeout;
  // The whole reply within one time-out: "ddd text", or a "ddd-" first line
  // and everything up to the line that starts with the same "ddd ".
  m_reader->BeginReply(timeoutMs);
  std::string text;
  std::string firstCode;
  std::string line;
  for (;;) {
    if (!m_reader->ReadLine(&line)) {
      // A reply still on its way would be read as the answer to the next
      // command: the connection is of no further use.
      DropControl();
      return 0;
    }
    text += line;
    text += "\r\n";
    if (firstCode.empty()) {
      // Lines before the first one with three digits are kept in the text but do not start a
      // reply.
      if (!IsDigits3(line)) continue;
      firstCode = line.substr(0, 3);
      if (line.size() > 3 && line[3] == '-') continue;
    } else if (line.compare(0, 3, firstCode) != 0 || (line.size() > 3 && line[3] != ' ')) {
      continue;
    }
    m_lastCode = static_cast<uint32_t>(std::atoi(firstCode.c_str()));
    if (reply) *reply = text;
    if (code) *code = m_lastCode;
    return 1;
  }
}

// `text` must end in CR LF, which the line-break test allows for: in "QUIT\r\n" the first break is
// at 4 and 6 - 2 = 4, so it passes, while "DELE a\r\nX\r\n" has a break at 6, below 11 - 2 = 9,
// and is refused. A refused text leaves the connection up because nothing was sent.
int KEL_FtpClient::SendLine(const std::string& text, int reportErrors) {
  m_lastCode = 0;
  if (!m_control || !m_reader) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "Not connected to FTP server (%s)", ForReport(text).c_str());
    return 0;
  }
  // A name with a line break would smuggle in a command of its own.
  if (text.find_first_of("\r\n") < text.size() - 2) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "Invalid FTP command - %s", ForReport(text).c_str());
    return 0;
  }
  // The limit of 4,111 bytes covers the whole line: verb, blank, argument and CR LF.
  if (text.size() > kMaxCommand) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "FTP command too long - %.64s...", ForReport(text).c_str());
    return 0;
  }
  // Every reply so far has been read: anything waiting now is a reply to
  // nothing we asked (a late one, or the server closing), and whatever we
  // read next would be out of step.
  if (m_reader->HasBuffered() || m_control->WaitForData(0) == KEL_WAIT_SIGNALLED) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "FTP reply out of step - %s", ForReport(text).c_str());
    DropControl();
    return 0;
  }
  // After a failed send the server may hold part of a line, and the next command would be joined
  // to it, so the connection is given up.
  if (!m_control->Send(text.data(), static_cast<uint32_t>(text.size()))) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "Cannot send command - %s", ForReport(text).c_str());
    DropControl();
    return 0;
  }
  return 1;
}

// 1 means that a reply arrived, not that the server agreed; callers must still judge `code`. This
// form drops the reply text and can stay silent, the other one hands the text back and reports
// failures.
int KEL_FtpClient::SendCommand(const std::string& text, uint32_t* code, int reportErrors) {
  if (code) *code = 0;
  if (!SendLine(text, reportErrors)) return 0;
  if (!ReadReply(nullptr, code, KEL_WAIT_INFINITE)) {
    if (reportErrors) KEL_REPORT(KEL_LEVEL_ERROR, "No reply from FTP server (%s)", ForReport(text).c_str());
    return 0;
  }
  return 1;
}

int KEL_FtpClient::SendCommand(const std::string& text, uint32_t* code, std::string* reply) {
  if (code) *code = 0;
  if (!SendLine(text, 1)) return 0;
  if (!ReadReply(reply, code, KEL_WAIT_INFINITE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No reply from FTP server (2)");
    return 0;
  }
  return 1;
}

// Runs greeting, USER, PASS if asked for, then TYPE I, and sets m_connected only after the last
// step. An existing m_control is enough to return 1, so each failing path must call DropControl or
// the next call would pass for a login.
int KEL_FtpClient::Connect(const char* host, const char* user, const char* password, uint16_t port) {
  if (m_connected || m_control) return 1;
  m_host = host ? host : "";
  m_user = user ? user : "";
  m_password = password ? password : "";
  m_port = port;
  m_control = NewSocket();
  if (!m_control) return 0;
  m_reader = std::make_unique<KEL_LineReader>(m_control.get(), kMaxReply);
  if (!m_control->Connect(m_host.c_str(), m_port)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to connect to FTP server %s", m_host.c_str());
    DropControl();
    return 0;
  }
  uint32_t code = 0;
  if (!ReadReply(nullptr, &code, KEL_WAIT_INFINITE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "No reply from FTP server (3)");
    DropControl();
    return 0;
  }
  // 220 is the greeting of a server ready for a login. It comes unasked and must be read before
  // USER, or the replies would be one behind the commands.
  if (code != 220) {
    KEL_REPORT(KEL_LEVEL_ERROR, "FTP server is not ready");
    DropControl();
    return 0;
  }
  if (!SendCommand("USER " + m_user + "\r\n", &code, 1)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send USER command to FTP server");
    DropControl();
    return 0;
  }
  // 331 asks for a password. A server that needs none answers USER with 230 at once, and PASS is
  // skipped.
  if (code == 331) {
    if (!SendCommand("PASS " + m_password + "\r\n", &code, 1)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send PASS command to FTP server");
      DropControl();
      return 0;
    }
    if (code != 230) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Login error.");
      DropControl();
      return 0;
    }
  } else if (code != 230) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid FTP reply - %ld", static_cast<long>(code));
    DropControl();
    return 0;
  }
  // Image type moves the bytes unchanged. In ASCII type line ends could be converted, and the byte
  // counts from SIZE would no longer match what arrives.
  if (!SendCommand("TYPE I\r\n", &code, 1) || code != 200) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to set binary data type");
    DropControl();
    return 0;
  }
  m_connected = 1;
  return 1;
}

int KEL_FtpClient::Disconnect() {
  // QUIT is a courtesy to the server, so it is left out when no login was completed or a stop is
  // requested.
  if (m_connected && m_control && !m_control->IsStopRequested()) m_control->Send("QUIT\r\n", 6);
  DropControl();
  return 1;
}

int KEL_FtpClient::SetRemoteDir(const char* directory) {
  m_remoteDir = directory ? directory : "";
  uint32_t code = 0;
  return SendCommand("CWD " + m_remoteDir + "\r\n", &code, 1) && code == 250 ? 1 : 0;
}

// For `257 "/pub/in" is current` the quotes are at 4 and 12, giving 12 - 4 - 1 = 7 characters,
// "/pub/in". With a `size` of 5 the buffer gets "/pub" and the closing zero. On failure the buffer
// is left untouched.
int KEL_FtpClient::GetCurrentDir(char* buffer, unsigned long size) {
  std::string reply;
  uint32_t code = 0;
  if (!buffer || size == 0 || !SendCommand("PWD\r\n", &code, &reply) || code != 257) return 0;
  const size_t open = reply.find('"');
  // A missing first quote carries npos over into `close`, so the one test below covers both
  // quotes.
  const size_t close = open == std::string::npos ? open : reply.find('"', open + 1);
  if (close == std::string::npos) return 0;
  const std::string dir = reply.substr(open + 1, close - open - 1);
  const size_t n = dir.size() < size - 1 ? dir.size() : size - 1;
  std::memcpy(buffer, dir.data(), n);
  buffer[n] = '\0';
  return 1;
}

int KEL_FtpClient::Delete(const char* remoteName) {
  uint32_t code = 0;
  return SendCommand(std::string("DELE ") + (remoteName ? remoteName : "") + "\r\n", &code, 1) && code == 250 ? 1 : 0;
}

// "227 Entering Passive Mode (10,0,0,5,19,137)" gives 19 * 256 + 137 = 5001. The six fields must
// each be 0 to 255 and separated by commas; the last may be followed by a comma or the closing
// bracket. Port 0 cannot be told from a parse failure, and SetPassiveMode treats both as an error.
uint16_t KEL_FtpClient::ParsePassivePort(const std::string& reply) {
  const size_t open = reply.find('(');
  if (open == std::string::npos) return 0;
  long fields[6];
  const char* p = reply.c_str() + open + 1;
  for (int i = 0; i < 6; ++i) {
    char* end = nullptr;
    fields[i] = std::strtol(p, &end, 10);
    // strtol leaves `end` at `p` when it finds no digits, which catches an empty or non-numeric
    // field.
    if (end == p || fields[i] < 0 || fields[i] > 255) return 0;
    if (i < 5 && *end != ',') return 0;
    if (i == 5 && *end != ',' && *end != ')') return 0;
    p = end + 1;
  }
  return static_cast<uint16_t>(fields[4] * 256 + fields[5]);
}

int KEL_FtpClient::SetPassiveMode(uint16_t* port) {
  std::string reply;
  uint32_t code = 0;
  // The port is parsed inside the condition, after the code has been checked, so text from an
  // error reply is not taken for an address.
  if (!SendCommand("PASV\r\n", &code, &reply) || code != 227 || (*port = ParsePassivePort(reply)) == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to set passive mode");
    return 0;
  }
  return 1;
}

// PASV has to come before RETR or STOR, since its reply names the port the server will use for
// that transfer. The returned socket belongs to the caller; null means that no transfer command
// has been sent.
std::unique_ptr<KEL_TcpSock> KEL_FtpClient::OpenDataConnection() {
  uint16_t port = 0;
  if (!SetPassiveMode(&port)) return nullptr;
  std::unique_ptr<KEL_TcpSock> data = NewSocket();
  if (!data) return nullptr;
  if (!data->Connect(m_host.c_str(), port)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to connect to FTP data port - %ld", static_cast<long>(port));
    return nullptr;
  }
  return data;
}

// 10,000 bytes are read as 4,096 + 4,096 + 1,808. The count moves on by the size asked for, so
// this relies on ReadBlock filling the block or failing. A length of 0 succeeds without touching
// the socket.
int KEL_FtpClient::ReadBuffer(KEL_TcpSock* sock, char* buffer, uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = length - done < kBlock ? length - done : kBlock;
    if (!sock->ReadBlock(buffer + done, block)) {
      KEL_REPORT(KEL_LEVEL_DEBUG, "Sock->ReadBlock error !!!");
      return 0;
    }
    done += block;
  }
  return 1;
}

int KEL_FtpClient::WriteBuffer(KEL_TcpSock* sock, const char* buffer, uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    const uint32_t block = length - done < kBlock ? length - done : kBlock;
    if (!sock->Send(buffer + done, block)) return 0;
    done += block;
  }
  return 1;
}

int KEL_FtpClient::QuerySize(const char* remoteName, uint64_t* size) {
  std::string reply;
  uint32_t code = 0;
  if (!SendCommand(std::string("SIZE ") + remoteName + "\r\n", &code, &reply) || code != 213) return 0;
  // "213 <size>": the second blank-separated field.
  const size_t blank = reply.find(' ');
  // In "213 20480\r\n" the blank is at 3 and the number stops at the CR. The final test on `end`
  // rejects a reply with no digits after the blank.
  if (blank == std::string::npos) return 0;
  char* end = nullptr;
  *size = std::strtoull(reply.c_str() + blank + 1, &end, 10);
  return end != reply.c_str() + blank + 1;
}

int KEL_FtpClient::StartRetrieve(const char* remoteName) {
  uint32_t code = 0;
  if (!SendCommand(std::string("RETR ") + remoteName + "\r\n", &code, 1)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send retrive command.");
    return 0;
  }
  // The preliminary replies 125 and 150 pass; errors such as 550 for a missing file lie above the
  // limit. From here on the server still owes a closing reply, which AwaitTransferEnd must
  // collect.
  if (code >= 151) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - retrive error - %ld", remoteName, static_cast<long>(code));
    return 0;
  }
  return 1;
}

int KEL_FtpClient::StartStore(const char* remoteName, uint64_t length) {
  uint32_t code = 0;
  if (!SendCommand("ALLO " + std::to_string(length) + "\r\n", &code, 1)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send allocate command");
    return 0;
  }
  // ALLO only announces the size. 202 says it is not needed and 500 that the server does not know
  // it; STOR can follow in both cases.
  if (code != 200 && code != 202 && code != 500) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Allocate command error - %ld", static_cast<long>(code));
    return 0;
  }
  if (!SendCommand(std::string("STOR ") + remoteName + "\r\n", &code, 1)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to send store command.");
    return 0;
  }
  // The file's bytes may be sent only after one of these two replies.
  if (code != 125 && code != 150) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - store error - %ld", remoteName, static_cast<long>(code));
    return 0;
  }
  return 1;
}

// `tag` tells the callers apart in a report: 4 GetConfig, 5 PutConfig, 6 PutFile from memory, 7
// PutFile from a file, 8 GetFile. A reply other than 226 fails with the same text; m_lastCode then
// holds its code.
int KEL_FtpClient::AwaitTransferEnd(uint32_t timeoutMs, int tag) {
  uint32_t code = 0;
  if (ReadReply(nullptr, &code, timeoutMs) && code == 226) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "No reply from FTP server (%d)", tag);
  return 0;
}

// `data` must have been opened before the call, as PASV precedes STOR. It stays the caller's
// object, though it is closed here.
int KEL_FtpClient::StoreBuffer(KEL_TcpSock* data, const char* remoteName, const char* buffer,
                               uint32_t length, int tag) {
  if (!StartStore(remoteName, length)) return 0;
  if (!WriteBuffer(data, buffer, length)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write remote file - %s", remoteName);
    return 0;
  }
  data->Close();  // the server learns the end of the file from the close
  return AwaitTransferEnd(m_finalReplyTimeout, tag);
}

// `total` must not be 0; callers ensure it by calling from loops that run while done < total. With
// 20,480 of 50,000 bytes done the percentage is 2,048,000 / 50,000 = 40, rounded down. `done` is
// the running total, not the size of the last piece.
void KEL_FtpClient::Advance(uint64_t done, uint64_t total, const KEL_RateMeter& meter, uint64_t* bytes,
                            uint32_t* percent, double* speed) {
  *percent = static_cast<uint32_t>(done * 100 / total);
  *speed = meter.Rate(done);
  *bytes = done;
  OnProgress(done, *percent, *speed);
}

int KEL_FtpClient::GetFile(const char* localPath, const char* remoteName, uint64_t* bytes, uint32_t* percent,
                           double* speed) {
  uint64_t b0 = 0;
  uint32_t p0 = 0;
  double s0 = 0;
  // Null outputs are pointed at locals, so the code below can write through them without further
  // tests.
  if (!bytes) bytes = &b0;
  if (!percent) percent = &p0;
  if (!speed) speed = &s0;
  *bytes = 0;
  *percent = 0;
  *speed = 0;
  if (!remoteName) remoteName = "";
  // A cut path would name another file; a file already at the path stays
  // as it is until the whole remote file has arrived.
  if (!KEL_CheckPathLimits(localPath, "KEL_FtpClient::GetFile")) return 0;
  // Opened before the first command, so an unusable local path fails without involving the server.
  KEL_DownloadFile file;
  if (!file.Open(localPath)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClient::GetFile: Invalid local file name - %s", localPath);
    return 0;
  }
  std::unique_ptr<KEL_TcpSock> data = OpenDataConnection();
  if (!data) return 0;
  uint64_t size = 0;
  // The size decides how many bytes the loop reads, so the download cannot start without it.
  if (!QuerySize(remoteName, &size)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s - remote file not found", remoteName);
    return 0;
  }
  if (size == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Zero-length remote file - %s", remoteName);
    return 0;
  }
  if (!StartRetrieve(remoteName)) return 0;
  std::vector<char> piece(kPiece);
  const KEL_RateMeter meter;
  for (uint64_t done = 0; done < size;) {
    // 50,000 bytes arrive as 20,480 + 20,480 + 9,040. The loop stops at the announced size and
    // does not wait for the server to close.
    const uint32_t n = size - done < kPiece ? static_cast<uint32_t>(size - done) : kPiece;
    if (!ReadBuffer(data.get(), piece.data(), n)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to read remote file - %s", remoteName);
      *percent = 0;
      return 0;
    }
    if (!file.Write(piece.data(), n)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write local file - %s", localPath);
      *percent = 0;
      return 0;
    }
    done += n;
    Advance(done, size, meter, bytes, percent, speed);
  }
  data.reset();
  // Commit comes after the 226, so a transfer the server did not confirm does not replace the
  // local file.
  if (!AwaitTransferEnd(KEL_WAIT_INFINITE, 8)) return 0;
  if (!file.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write local file - %s", localPath);
    return 0;
  }
  *bytes = size;
  return 1;
}

int KEL_FtpClient::PutFile(const char* localPath, const char* remoteName, uint64_t* bytes, uint32_t* percent,
                           double* speed) {
  uint64_t b0 = 0;
  uint32_t p0 = 0;
  double s0 = 0;
  if (!bytes) bytes = &b0;
  if (!percent) percent = &p0;
  if (!speed) speed = &s0;
  if (!remoteName) remoteName = "";
  if (!KEL_CheckPathLimits(localPath, "KEL_FtpClient::PutFile")) return 0;
  KEL_File file(localPath, KEL_FILE_MODE_READ);
  if (!file.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClient::PutFile: Invalid local file name - %s", localPath ? localPath : "");
    return 0;
  }
  std::unique_ptr<KEL_TcpSock> data = OpenDataConnection();
  if (!data) return 0;
  uint64_t length = 0;
  // The length is fixed here, for ALLO and for the loop. An empty file skips the loop, and STOR
  // followed by the close stores an empty remote file.
  if (!file.GetFileLength(&length)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to inquire local file size from - %s", localPath);
    return 0;
  }
  if (!StartStore(remoteName, length)) return 0;
  std::vector<char> piece(kPiece);
  const KEL_RateMeter meter;
  for (uint64_t done = 0; done < length;) {
    const uint32_t want = length - done < kPiece ? static_cast<uint32_t>(length - done) : kPiece;
    uint32_t n = 0;
    // A short read means that the file shrank since its length was taken. Going on would store
    // fewer bytes than announced.
    if (!file.Read(piece.data(), want, &n) || n != want) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to read local file - %s", localPath);
      *percent = 0;
      return 0;
    }
    if (!WriteBuffer(data.get(), piece.data(), n)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to write remote file - %s", remoteName);
      *percent = 0;
      return 0;
    }
    done += n;
    Advance(done, length, meter, bytes, percent, speed);
  }
  data->Close();  // the server learns the end of the file from the close
  if (!AwaitTransferEnd(m_finalReplyTimeout, 7)) {
    // Without the server's word the file may be incomplete on its side.
    *percent = 0;
    return 0;
  }
  *bytes = length;
  return 1;
}

int KEL_FtpClient::PutFile(const char* buffer, uint32_t length, const char* remoteName) {
  // Unlike the local-file form, this one refuses an empty upload.
  if (!buffer || length == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_FtpClient::PutFile: Invalid data buffer");
    return 0;
  }
  if (!remoteName) remoteName = "";
  std::unique_ptr<KEL_TcpSock> data = OpenDataConnection();
  if (!data) return 0;
  return StoreBuffer(data.get(), remoteName, buffer, length, 6);
}

// The object is not touched until the whole file has arrived and the server has confirmed it, so a
// failed transfer leaves it as it was. A failing SIZE is not reported here, as the file may simply
// not exist yet.
int KEL_FtpClient::GetConfig(const char* remoteName, const char* key, KEL_ConfigObj* object) {
  (void)key;
  if (!remoteName) remoteName = "";
  if (!object) return 0;
  std::unique_ptr<KEL_TcpSock> data = OpenDataConnection();
  if (!data) return 0;
  uint64_t size = 0;
  if (!QuerySize(remoteName, &size)) return 0;
  std::unique_ptr<char[]> buffer;
  // A size over the limit leaves `buffer` null, so it ends in the same failure as a refused
  // allocation. The extra byte is for the closing zero set below.
  if (size <= kMaxConfigSize) buffer.reset(new (std::nothrow) char[size + 1]);
  if (!buffer) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(size));
    return 0;
  }
  if (!StartRetrieve(remoteName)) return 0;
  if (!ReadBuffer(data.get(), buffer.get(), static_cast<uint32_t>(size))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to retrive remote file - %s", remoteName);
    return 0;
  }
  buffer[size] = '\0';
  data.reset();
  if (!AwaitTransferEnd(KEL_WAIT_INFINITE, 4)) return 0;
  if (!object->DeserializeFromBuffer(buffer.get(), size)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to deserialize config - %s", remoteName);
    return 0;
  }
  return 1;
}

int KEL_FtpClient::PutConfig(const char* remoteName, const char* key, KEL_ConfigObj* object) {
  (void)key;
  if (!remoteName) remoteName = "";
  if (!object) return 0;
  std::unique_ptr<KEL_TcpSock> data = OpenDataConnection();
  if (!data) return 0;
  std::string bytes;
  // Serializing before StartStore means that a failure here leaves an existing remote file alone.
  if (!object->SerializeToBuffer(&bytes)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to serialize config object.");
    return 0;
  }
  return StoreBuffer(data.get(), remoteName, bytes.data(), static_cast<uint32_t>(bytes.size()), 5);
}
