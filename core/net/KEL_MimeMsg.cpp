/*
 * Builds the text of a multipart/mixed mail in m_message. Init comes first, because it drops the
 * parts along with the old sender, recipient and subject. AddTextPart and AddHtmlPart then append
 * parts whose bodies are already encoded for transport, and Build writes the headers and the
 * parts. Build leaves the parts in place, so it can run again. Both Add methods bring line ends to
 * CR LF first, which EncodeQuotedPrintable relies on to find the lines.
 */
#include "core/net/KEL_MimeMsg.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "core/config/KEL_QuorConfig.h"
#include "platform/net/KEL_Base64.h"
#include "platform/net/KEL_TcpSock.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr size_t kMaxAddress = 255;
constexpr size_t kMaxSubject = 1023;
constexpr size_t kMaxPlainLine = 998;  // SMTP's limit without the CR LF

// A CR or LF inside one of these values would end its header line in Build and start a new one.
bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Length of `s` cut to at most `max` bytes without splitting a UTF-8 sequence.
size_t CutAtCharacter(const std::string& s, size_t max) {
  if (s.size() <= max) return s.size();
  // s[n] is the first byte to be dropped; while it continues a character the cut moves back. For
  // "ab" and a two-byte character with max 3, n goes from 3 to 2 and the whole character is
  // dropped.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%" PRIX32, v);
  return buf;
}

}  // namespace

KEL_MimeMsg::KEL_MimeMsg() = default;

KEL_MimeMsg::~KEL_MimeMsg() = default;

int KEL_MimeMsg::Clear() {
  // Sender, recipient and subject are left alone here; Init empties those itself.
  ClearParts();
  m_message.clear();
  m_message.shrink_to_fit();
  m_capacity = 0;
  return 1;
}

int KEL_MimeMsg::Init(const char* from, const char* to, const char* subject) {
  Clear();
  // Emptied before the checks, so a refused Init leaves no values of the previous message behind.
  m_from.clear();
  m_to.clear();
  m_subject.clear();
  if (HasLineBreak(from) || HasLineBreak(to) || HasLineBreak(subject)) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_MimeMsg::Init: line break in sender, recipient or subject");
    return 0;
  }
  const std::string f = from ? from : "", t = to ? to : "", s = subject ? subject : "";
  // An address is refused, since a shortened one would name someone else; a subject that is too
  // long is merely cut.
  if (f.size() > kMaxAddress || t.size() > kMaxAddress) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_MimeMsg::Init: sender or recipient longer than %d bytes",
               static_cast<int>(kMaxAddress));
    return 0;
  }
  m_from = f;
  m_to = t;
  m_subject = s.substr(0, CutAtCharacter(s, kMaxSubject));
  return 1;
}

std::string KEL_MimeMsg::NormalizeLineEnds(const char* text, size_t length) {
  std::string out;
  out.reserve(length + length / 32 + 2);
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Takes the LF of a CR LF pair together with its CR, so the pair gives one line end. CR CR
      // LF gives two.
      if (i + 1 < length && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string KEL_MimeMsg::EncodeQuotedPrintable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t col = 0;
  size_t pos = 0;
  // The equals sign in the condition matters for text that ends in CR LF: pos then equals the
  // size, and one more round handles the empty last line and leaves the loop.
  while (pos <= text.size()) {
    size_t end = text.find("\r\n", pos);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    for (size_t i = pos; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const bool atLineEnd = i + 1 == end;
      std::string piece;
      // A blank or tab at the end of a line is written as =20 or =09, because mail transport may
      // strip it there. "=" itself becomes =3D, as it starts an escape.
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd)) {
        piece.assign(1, static_cast<char>(c));
      } else {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      // Keep room for the "=" of a soft break on every output line.
      if (col + piece.size() > 75) {
        out += "=\r\n";
        col = 0;
      }
      out += piece;
      col += piece.size();
    }
    if (last) break;
    out += "\r\n";
    col = 0;
    pos = end + 2;
  }
  return out;
}

// Sends the text as it stands if it is ASCII without NUL and has no line over 998 bytes; a line of
// 999 bytes is enough to switch the whole body to quoted-printable. Null text gives an empty part.
int KEL_MimeMsg::AddTextPart(const char* text, uint32_t length, const char* charset) {
  if (!text && length) length = 0;
  std::string body = NormalizeLineEnds(text ? text : "", length);
  bool plain = true;
  size_t lineLen = 0;
  for (char ch : body) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      lineLen = 0;
      continue;
    }
    // The CR is not counted, as the limit excludes the line end.
    if (c >= 0x80 || c == 0 || (c != '\r' && ++lineLen > kMaxPlainLine)) {
      plain = false;
      break;
    }
  }
  auto part = std::make_unique<KEL_MimePart>();
  part->SetType("text", "plain");
  part->SetDisposition("inline");
  part->SetCharset(charset ? charset : "US-ASCII");
  if (plain) {
    part->SetEncoding("7bit");
    part->SetData(std::move(body));
  } else {
    part->SetEncoding("quoted-printable");
    part->SetData(EncodeQuotedPrintable(body));
  }
  AddPart(std::move(part));
  return 1;
}

// Encodes the HTML as Base64 whatever it holds, so no test for long lines or bytes above ASCII is
// needed. A part is added only after the encoding has succeeded.
int KEL_MimeMsg::AddHtmlPart(const char* html, uint32_t length, const char* charset) {
  if (!html && length) length = 0;
  const std::string body = NormalizeLineEnds(html ? html : "", length);
  KEL_Base64 coder;
  const uint64_t need = KEL_Base64::CalcEncodedLength(static_cast<uint32_t>(body.size())) + 1ull;
  std::string encoded;
  try {
    encoded.resize(need);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(need));
    return 0;
  }
  uint32_t outLen = 0;
  if (!coder.Encode(body.data(), static_cast<uint32_t>(body.size()), encoded.data(),
                    static_cast<uint32_t>(need), &outLen, 76)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot encode HTML data");
    return 0;
  }
  // The buffer was sized before encoding; this cuts it to the length Encode reported.
  encoded.resize(outLen);
  auto part = std::make_unique<KEL_MimePart>();
  part->SetType("text", "html");
  part->SetDisposition("inline");
  part->SetEncoding("base64");
  part->SetCharset(charset ? charset : "US-ASCII");
  part->SetData(std::move(encoded));
  AddPart(std::move(part));
  return 1;
}

std::string KEL_MimeMsg::FormatDate(int64_t epochSeconds) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t t = static_cast<time_t>(epochSeconds);
  tm local{};
  localtime_r(&t, &local);
  // Sign and size are split because division and remainder of a negative offset would both be
  // negative: -12600 seconds give -210 minutes, printed as "-0330".
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  const long absOffset = offset < 0 ? -offset : offset;
  char buf[64];
  // Day and month come from the fixed English tables because mail dates require those names;
  // strftime would follow the locale.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, offset < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
  return buf;
}

std::string KEL_MimeMsg::EncodeHeaderValue(const std::string& value, const char* charset) {
  bool plain = true;
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 0x7F || (c < 0x20 && c != '\t')) plain = false;
  }
  // Room is left for the longest header name in front of the value.
  constexpr size_t kMaxPlainValue = 900;
  // An empty value is returned here too, so the loop below has at least one byte to encode.
  if (plain && value.size() <= kMaxPlainValue) return value;
  const std::string prefix = std::string("=?") + (charset && *charset ? charset : "utf-8") + "?B?";
  KEL_Base64 coder;
  std::string out;
  size_t pos = 0;
  while (pos < value.size()) {
    // 45 bytes give 60 Base64 characters: each word stays within 75 with
    // its delimiters. Words never split a UTF-8 sequence.
    size_t n = std::min<size_t>(45, value.size() - pos);
    while (n > 0 && pos + n < value.size() && (static_cast<unsigned char>(value[pos + n]) & 0xC0) == 0x80) --n;
    // Reached when the bytes back to pos all look like continuation bytes, which valid UTF-8 does
    // not produce. Taking the full length keeps the loop moving.
    if (n == 0) n = std::min<size_t>(45, value.size() - pos);
    char enc[80];
    uint32_t encLen = 0;
    coder.Encode(value.data() + pos, static_cast<uint32_t>(n), enc, sizeof enc, &encLen);
    // The line break and blank fold the header; a reader drops them between two encoded words, so
    // the pieces join without a gap. With utf-8 a full word has 10 + 60 + 2 = 72 characters.
    if (!out.empty()) out += "\r\n ";
    out += prefix;
    out.append(enc, encLen);
    out += "?=";
    pos += n;
  }
  return out;
}

int KEL_MimeMsg::Build() {
  m_message.clear();
  uint64_t capacity = 10240;
  // An estimate that spares reallocations while the text grows: two parts of 100 bytes give 10240
  // + 2 * 1124 = 12488.
  for (size_t i = 0; i < GetPartCount(); ++i) capacity += GetPart(i)->GetDataLength() + 1024ull;
  try {
    m_message.reserve(capacity + 1);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(capacity + 1));
    return 0;
  }
  // Holds the estimate, not the length of the finished message; Print shows it as the size.
  m_capacity = static_cast<uint32_t>(capacity);

  const uint32_t tick = KEL_GetTickCount();
  std::minstd_rand rng(tick ? tick : 1);
  char host[256];
  KEL_GetHostName(host, sizeof host);
  const uint32_t idValue = tick * static_cast<uint32_t>(rng()) * 76543u;

  std::string& m = m_message;
  m += "Message-ID: <" + Hex32(idValue) + "@" + host + ">\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Date: " + FormatDate(KEL_Now()) + "\r\n";
  m += std::string("X-Mailer: Quorix v") + KEL_QUOR_PRODUCT_VERSION + "\r\n";
  // Recipient and sender are written as stored; that each stays on one line rests on Init refusing
  // line breaks.
  m += "To: " + m_to + "\r\n";
  m += "From: " + m_from + "\r\n";
  m += "Subject: " + EncodeHeaderValue(m_subject, "utf-8") + "\r\n";
  m += "X-Priority: " + std::to_string(m_priority) + "\r\n";

  // A boundary that some 7bit body happens to contain would cut that body:
  // draw again in that case.
  std::string boundary;
  for (;;) {
    // The "=_" in the boundary cannot occur in quoted-printable or Base64 text, so a clash needs a
    // body that is sent as it stands.
    boundary = "----=_NextPart_" + Hex32(tick * static_cast<uint32_t>(rng()) * 987654321u);
    bool clash = false;
    for (size_t i = 0; i < GetPartCount() && !clash; ++i)
      clash = GetPart(i)->GetData().find(boundary) != std::string::npos;
    if (!clash) break;
  }
  m += "Content-Type: multipart/mixed;\r\n\tboundary=\"" + boundary + "\"\r\n";
  // The empty line ends the headers. The sentence after it stands before the first boundary, where
  // MIME readers ignore it.
  m += "\r\n";
  m += "This is a multi-part message in MIME format.\r\n\r\n";
  // Two passes put the attachments last: the first writes the other parts, the second the
  // attachments, each in the order of adding. An attachment added before a text still follows it.
  for (int attachments = 0; attachments < 2; ++attachments) {
    for (size_t i = 0; i < GetPartCount(); ++i) {
      const KEL_MimePart* part = GetPart(i);
      if ((part->GetDisposition() == "attachment") != (attachments == 1)) continue;
      m += "--" + boundary + "\r\n";
      uint32_t len = 0;
      if (!part->Format(m, &len)) {
        // A half-written message is not left behind for a caller to send.
        m.clear();
        return 0;
      }
    }
  }
  // The two dashes behind the boundary mark the end of the last part.
  m += "--" + boundary + "--\r\n";
  m += "\r\n";
  return 1;
}

void KEL_MimeMsg::Print(const char* prefix) const {
  if (!prefix) prefix = "";
  std::printf("\nMsg %ld ----------------------------------------\n\n", static_cast<long>(m_number));
  std::printf("Subject: %s From: %s Size: %ld\n", m_subject.c_str(), m_from.c_str(), static_cast<long>(m_capacity));
  std::printf("Content Type: %s/%s %s %s\n", m_type.c_str(), m_subtype.c_str(), m_encoding.c_str(), m_charset.c_str());
  std::printf("\nParts  ---------------------------------------\n\n");
  for (size_t i = 0; i < GetPartCount(); ++i) {
    // The index is appended to the caller's prefix, so with prefix "X" the second part prints
    // under "X P1".
    const std::string sub = std::string(prefix) + " P" + std::to_string(i);
    GetPart(i)->Print(sub.c_str());
  }
}
