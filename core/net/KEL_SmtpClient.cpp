/*
 * Carries out one SMTP dialogue over a socket made for the call, going on only while the server
 * answers each step with the expected code. The public calls get the socket from NewSocket, let
 * DoConnect greet, switch to TLS and log in, and end with DoDisconnect; sending puts DoSendMessage
 * in between. Replies come in through ReadSmtpReply, whose m_reader keeps surplus bytes for the
 * next reply. The offers noted from the latest EHLO decide whether the TLS and login steps run, so
 * EHLO must come before both.
 */
#include "core/net/KEL_SmtpClient.h"

#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "core/base/KEL_StringList.h"
#include "core/net/KEL_MimeMsg.h"
#include "platform/net/KEL_Base64.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr size_t kMaxReply = 65536;   // a reply longer than this is refused
constexpr uint32_t kSendBlock = 4096;

// Lets the senders report unconditionally: without a progress object the text is dropped.
void Progress(KEL_ProgressInterface* progress, const std::string& text) {
  if (progress) progress->SetStatusText(text);
}

// Splits at white space, so the CR LF that ends a reply line never becomes part of a token.
std::vector<std::string> Tokens(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// A copy of the message in which every line that starts with "." gets a
// second one, so no body line can end the data early.
std::string DotStuff(const char* text, uint32_t length) {
  std::string out;
  out.reserve(length + length / 64 + 8);
  // The first character of the text counts as a line start too: ".a\n.b" becomes "..a\n..b", while
  // the dot in "a.b" stays single.
  bool lineStart = true;
  for (uint32_t i = 0; i < length; ++i) {
    if (lineStart && text[i] == '.') out += '.';
    out += text[i];
    lineStart = text[i] == '\n';
  }
  return out;
}

}  // namespace

KEL_SmtpClient::KEL_SmtpClient() { m_valid = 1; }

int KEL_SmtpClient::GetNextString(const std::string& text, size_t* position, std::string* line) {
  // A tail without LF is not handed out; the 0 returned for it ends the loops of the parsers
  // below.
  const size_t lf = text.find('\n', *position);
  if (lf == std::string::npos) {
    *position = text.size();
    return 0;
  }
  if (line) line->assign(text, *position, lf + 1 - *position);
  *position = lf + 1;
  return 1;
}

int KEL_SmtpClient::IsCompleteSmtpReply(const std::string& reply, uint32_t* code, std::string* codeText) {
  size_t pos = 0;
  std::string line;
  // Lines with another fourth character, such as '-', are passed over: in "250-SIZE\r\n250 OK\r\n"
  // the first is skipped and the second gives code 250.
  while (GetNextString(reply, &pos, &line)) {
    // A line of three characters or fewer counts as final, so it must pass the code check below; a
    // bare CR LF has no token and ends in -1.
    const char fourth = line.size() > 3 ? line[3] : '\n';
    if (fourth != ' ' && fourth != '\r' && fourth != '\n') continue;
    const std::vector<std::string> tokens = Tokens(line);
    char* end = nullptr;
    const unsigned long value = tokens.empty() ? 0 : std::strtoul(tokens[0].c_str(), &end, 10);
    // The number must fill the whole first token: for "25x" the conversion stops at the x and the
    // reply is refused.
    if (tokens.empty() || !end || *end) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Invalid SMTP reply");
      return -1;
    }
    if (code) *code = static_cast<uint32_t>(value);
    if (codeText) *codeText = tokens[0];
    return 1;
  }
  return 0;
}

int KEL_SmtpClient::ProcessEhloReply(const std::string& reply) {
  // Each reply describes the session as it is now (after STARTTLS the offer
  // changes), so nothing is kept from an earlier one.
  m_authLogin = 0;
  m_startTls = 0;
  size_t pos = 0;
  std::string line;
  while (GetNextString(reply, &pos, &line)) {
    // The keyword begins at index 4, behind the code and its separator, so a line of four
    // characters or fewer has nothing to offer.
    if (line.size() <= 4 || (line[3] != '-' && line[3] != ' ')) continue;
    const std::vector<std::string> tokens = Tokens(line.substr(4));
    if (tokens.empty()) continue;
    if (tokens[0] == "STARTTLS") m_startTls = 1;
    if (tokens[0] == "AUTH") {
      // The mechanisms follow the keyword in any order: "250-AUTH PLAIN LOGIN" yields AUTH, PLAIN,
      // LOGIN, and the third token sets the flag.
      for (size_t i = 1; i < tokens.size(); ++i)
        if (tokens[i] == "LOGIN") m_authLogin = 1;
    }
  }
  return 1;
}

int KEL_SmtpClient::SendSmtpCommand(KEL_TcpSock* sock, const std::string& text) {
  if (!sock->Send(text.data(), static_cast<uint32_t>(text.size()))) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Failed to send SMTP message");
    return 0;
  }
  return 1;
}

int KEL_SmtpClient::ReadSmtpReply(KEL_TcpSock* sock, std::string* reply, uint32_t* code, std::string* codeText) {
  reply->clear();
  // Cleared first, so after a failed read the caller finds 0, which matches no expected code. This
  // is why most callers can ignore the return value and test the code alone.
  if (code) *code = 0;
  // The reader is kept while the socket stays the same, since it may already hold the start of the
  // next reply.
  if (m_reader.GetSocket() != sock) m_reader = KEL_LineReader(sock, kMaxReply);
  // The whole reply, all its lines, within one time-out.
  m_reader.BeginReply(m_timeout);
  std::string line;
  for (;;) {
    // The line ending is put back below because IsCompleteSmtpReply recognises a line only by its
    // LF.
    if (!m_reader.ReadLine(&line)) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Failed to receive SMTP message");
      return 0;
    }
    *reply += line;
    *reply += "\r\n";
    // The whole text so far is parsed again after each line; continuation lines give 0 and the
    // loop reads on, while a final line without a valid code fails at once.
    const int complete = IsCompleteSmtpReply(*reply, code, codeText);
    if (complete == 1) return 1;
    if (complete < 0) return 0;
  }
}

int KEL_SmtpClient::SendEhlo(KEL_TcpSock* sock) {
  char host[256];
  KEL_GetHostName(host, sizeof host);
  if (!SendSmtpCommand(sock, std::string("EHLO ") + host + "\r\n")) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMTP: Failed to send EHLO message");
    return 0;
  }
  std::string reply;
  uint32_t code = 0;
  ReadSmtpReply(sock, &reply, &code, nullptr);
  if (code != 250) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : EHLO error - %ld", static_cast<long>(code));
    return 0;
  }
  return ProcessEhloReply(reply);
}

// Leaves the session ready for MAIL FROM. On failure it returns without QUIT, and the caller's
// unique_ptr then destroys the socket.
int KEL_SmtpClient::DoConnect(KEL_TcpSock* sock, const char* server, uint16_t port, const char* account,
                              const char* password) {
  if (!sock->Connect(server ? server : "", port)) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Cannot connect to SMTP server at - %s:%ld", server ? server : "",
               static_cast<long>(port));
    return 0;
  }
  std::string reply;
  uint32_t code = 0;
  ReadSmtpReply(sock, &reply, &code, nullptr);
  if (code != 220) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMPT : signon error - %ld", static_cast<long>(code));
    return 0;
  }
  if (!SendEhlo(sock)) return 0;
  if (m_startTls) {
    // The account must not cross the network in clear when the server can
    // protect it: switch to TLS first and ask again what is offered.
    if (!SendSmtpCommand(sock, "STARTTLS\r\n")) {
      KEL_REPORT(KEL_LEVEL_WARNING, "SMTP: Failed to send STARTTLS command");
      return 0;
    }
    ReadSmtpReply(sock, &reply, &code, nullptr);
    if (code != 220) {
      KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : STARTTLS error - %ld", static_cast<long>(code));
      return 0;
    }
    // Bytes sent in clear after the 220 would pass for replies inside TLS.
    if (m_reader.HasBuffered()) {
      KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : data after the STARTTLS reply");
      return 0;
    }
    if (!sock->StartTls(server, m_caFile.empty() ? nullptr : m_caFile.c_str())) {
      KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : TLS negotiation with %s failed", server);
      return 0;
    }
    // This second reply replaces the offers noted before TLS, so the login decision below rests on
    // what the server says inside the protected session.
    if (!SendEhlo(sock)) return 0;
  }
  // With login switched off, or AUTH LOGIN not offered, the connection still counts as successful
  // and no credentials are sent.
  if (m_loginEnabled && m_authLogin) return DoAuthLogin(sock, account, password);
  return 1;
}

int KEL_SmtpClient::DoAuthLogin(KEL_TcpSock* sock, const char* account, const char* password) {
  KEL_Base64 coder;
  std::string reply;
  uint32_t code = 0;
  // One challenge: reply 334, its second token the Base64 of `expected`.
  auto challenge = [&](const char* expected) {
    ReadSmtpReply(sock, &reply, &code, nullptr);
    if (code != 334) {
      KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : AUTH error - %ld", static_cast<long>(code));
      return 0;
    }
    const std::vector<std::string> tokens = Tokens(reply);
    char decoded[256];
    uint32_t len = 0;
    // The limit of 255 decoded bytes is ample for the two prompts expected here; a reply with no
    // second token is refused before the decoder sees it.
    if (tokens.size() < 2 ||
        !coder.Decode(tokens[1].data(), static_cast<uint32_t>(tokens[1].size()), decoded, sizeof decoded - 1, &len)) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Invalid SMTP AUTH reply");
      return 0;
    }
    // The comparison is exact, including case and colon, so the account and the password are each
    // sent only in answer to their own prompt.
    if (std::string(decoded, len) != expected) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Invalid SMTP AUTH reply");
      return 0;
    }
    return 1;
  };
  auto answer = [&](const char* text) {
    const std::string plain = text ? text : "";
    // The buffer is larger than the text needs; cutting it to the length the coder reports keeps
    // the unused zero bytes off the wire.
    std::string encoded(KEL_Base64::CalcEncodedLength(static_cast<uint32_t>(plain.size())) + 2, '\0');
    uint32_t len = 0;
    coder.Encode(plain.data(), static_cast<uint32_t>(plain.size()), encoded.data(),
                 static_cast<uint32_t>(encoded.size()), &len);
    encoded.resize(len);
    // SendSmtpCommand reports a failed send; the credential is never part of
    // any message.
    return SendSmtpCommand(sock, encoded + "\r\n");
  };

  if (!SendSmtpCommand(sock, "AUTH LOGIN\r\n")) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMTP: Failed to send AUTH command");
    return 0;
  }
  // Short-circuiting keeps the order strict: the answer is sent only after its prompt has matched,
  // and the password only after the account has gone out.
  if (!challenge("Username:") || !answer(account)) return 0;
  if (!challenge("Password:") || !answer(password)) return 0;
  // Only this reply tells whether the credentials were accepted.
  ReadSmtpReply(sock, &reply, &code, nullptr);
  if (code != 235) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : AUTH error - %ld", static_cast<long>(code));
    return 0;
  }
  return 1;
}

int KEL_SmtpClient::DoSendMessage(KEL_TcpSock* sock, KEL_MimeMsg* message, KEL_ProgressInterface* progress) {
  std::string reply;
  uint32_t code = 0;
  // One command of the envelope with its two error texts and the single reply code that lets the
  // dialogue go on.
  struct Step {
    std::string command;
    const char* sendError;
    const char* replyError;
    uint32_t expected;
  };
  const Step steps[] = {
      {"MAIL FROM: <" + message->GetFrom() + ">\r\n", "SMTP: Failed to send MAIL command", "SMTP : MAIL error", 250},
      {"RCPT TO: <" + message->GetTo() + ">\r\n", "SMTP: Failed to send RCPT message", "SMTP : RCPT error", 250},
      {"DATA\r\n", "SMTP: Failed to send DATA message", "SMTP : DATA error", 354},
  };
  // Each command waits for its reply before the next goes out, so a refused sender or recipient
  // stops the send before any message data. The match is exact: another success code, such as 251
  // after RCPT, also ends it.
  for (const Step& step : steps) {
    if (!SendSmtpCommand(sock, step.command)) {
      KEL_REPORT(KEL_LEVEL_WARNING, "%s", step.sendError);
      return 0;
    }
    ReadSmtpReply(sock, &reply, &code, nullptr);
    if (code != step.expected) {
      KEL_REPORT(KEL_LEVEL_WARNING, "%s - %ld", step.replyError, static_cast<long>(code));
      return 0;
    }
  }

  Progress(progress, "Send Data ...");
  // Sizes and progress below count the stuffed copy, which can be longer than the message itself.
  const std::string data = DotStuff(message->GetMessage(), message->GetMessageLength());
  const uint32_t total = static_cast<uint32_t>(data.size());
  uint32_t sent = 0;
  // An empty message skips the loop, so the division by total is never reached with 0.
  while (sent < total) {
    const uint32_t block = total - sent < kSendBlock ? total - sent : kSendBlock;
    uint32_t done = 0;
    // A send may take only part of the block; the next round continues after the bytes taken.
    // Success with 0 bytes is treated as failure, because the loop would otherwise never advance.
    if (!sock->Send(data.data() + sent, block, &done) || done == 0) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Failed to send SMTP message");
      return 0;
    }
    sent += done;
    Progress(progress, "Send Data ... " + std::to_string(total - sent) + " bytes left");
    // The product is formed in 64 bits, since sent * 100 would overflow 32 bits beyond about 42.9
    // million bytes. For a total of 10000 the blocks of 4096, 4096 and 1808 bytes give 40, 81 and
    // 100 percent.
    if (progress) progress->SetPercent(static_cast<uint32_t>(static_cast<uint64_t>(sent) * 100 / total));
  }
  // The leading CR LF closes a last line that has no ending, so the dot stands on a line of its
  // own. It is sent directly, after stuffing, or its dot would be doubled.
  if (!SendSmtpCommand(sock, "\r\n.\r\n")) return 0;
  ReadSmtpReply(sock, &reply, &code, nullptr);
  if (code != 250) {
    KEL_REPORT(KEL_LEVEL_WARNING, "SMTP : DATA error - %ld", static_cast<long>(code));
    return 0;
  }
  Progress(progress, "Send Completed.");
  return 1;
}

// The level lets each caller weigh a failed QUIT: CheckAccount reports it as a warning and returns
// it as its result, while SendMessageA passes the info level and ignores the result.
int KEL_SmtpClient::DoDisconnect(KEL_TcpSock* sock, int level) {
  if (!sock->Send("QUIT\r\n", 6)) {
    KEL_REPORT(level, "SMTP: Failed to send QUIT message");
    return 0;
  }
  std::string reply;
  uint32_t code = 0;
  if (!ReadSmtpReply(sock, &reply, &code, nullptr) || code != 221) {
    KEL_REPORT(level, "SMTP : QUIT error - %ld", static_cast<long>(code));
    return 0;
  }
  return 1;
}

std::unique_ptr<KEL_TcpSock> KEL_SmtpClient::NewSocket() {
  std::unique_ptr<KEL_TcpSock> sock = KEL_CreateTcpSock(-1);
  if (!sock) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create TCP socket");
    return nullptr;
  }
  // Set before the socket is handed out, so the time-out and both stops already apply to Connect.
  sock->SetTimeout(m_timeout);
  sock->SetStopFlag(m_stop);
  sock->SetStopEvent(m_stopEvent);
  // A fresh reader drops bytes left from an earlier connection. The pointer test in ReadSmtpReply
  // could miss the change if the new socket were allocated at the old one's address.
  m_reader = KEL_LineReader(sock.get(), kMaxReply);
  return sock;
}

int KEL_SmtpClient::SendMessageA(const char* server, uint16_t port, const char* account, const char* password,
                                 KEL_MimeMsg* message, KEL_ProgressInterface* progress) {
  std::unique_ptr<KEL_TcpSock> sock = NewSocket();
  if (!sock) return 0;
  if (progress) progress->SetPercent(0);
  Progress(progress, "Connecting to SMTP server ...");
  if (!DoConnect(sock.get(), server, port, account, password)) return 0;
  if (!DoSendMessage(sock.get(), message, progress)) return 0;
  Progress(progress, "Disconnecting ...");
  // The server has taken the message: a failing QUIT must not make the
  // caller report a delivered message as lost (and send it again).
  DoDisconnect(sock.get(), KEL_LEVEL_INFO);
  return 1;
}

int KEL_SmtpClient::SendMessageA(const char* server, uint16_t port, const char* account, const char* password,
                                 const char* from, const char* to, const char* subject,
                                 const KEL_StringList* body, uint32_t format, KEL_ProgressInterface* progress) {
  KEL_MimeMsg message;
  if (!message.Init(from, to, subject)) return 0;
  if (body) {
    // Adding 1ull widens the sum to 64 bits, so the largest 32-bit length cannot wrap to a size of
    // 0.
    const uint64_t size = body->GetDataLength() + 1ull;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(size));
      return 0;
    }
    uint32_t length = 0;
    // The capacity passed is one less than the allocation, and the length reported back is what
    // goes into the MIME part.
    body->CopyStrings(text.get(), static_cast<uint32_t>(size - 1), &length);
    int added;
    if (format == FORMAT_TEXT) {
      added = message.AddTextPart(text.get(), length, m_charset.c_str());
    } else if (format == FORMAT_HTML) {
      added = message.AddHtmlPart(text.get(), length, m_charset.c_str());
    } else {
      // An unknown format fails here, before any connection is opened.
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SmtpClient::SendMessage: unsupported message format - %ld",
                 static_cast<long>(format));
      return 0;
    }
    if (!added) {
      KEL_REPORT(KEL_LEVEL_WARNING, "Cannot init MIME message.");
      return 0;
    }
  }
  // Runs after the part has been added and before the overload below, which reads the finished
  // message text.
  if (!message.Build()) return 0;
  return SendMessageA(server, port, account, password, &message, progress);
}

int KEL_SmtpClient::CheckAccount(const char* server, uint16_t port, const char* account, const char* password) {
  std::unique_ptr<KEL_TcpSock> sock = NewSocket();
  if (!sock) return 0;
  if (!DoConnect(sock.get(), server, port, account, password)) return 0;
  // Unlike after a send, nothing has been delivered that a failed QUIT could misreport, so its
  // result decides the check.
  return DoDisconnect(sock.get(), KEL_LEVEL_WARNING);
}
