#pragma once
// Builds the complete text of one e-mail message - header and a
// multipart/mixed body - in one buffer that the SMTP client sends after DATA.
//
// Used on the stack of one send by one thread: Init, one AddTextPart or
// AddHtmlPart, Build, GetMessage. Every line of the built text ends in CR LF;
// bodies are normalised to CR LF and carried in a transfer encoding that
// keeps long lines and 8-bit text intact. Dot-stuffing is the transport's
// job (the SMTP client does it).

#include <cstdint>
#include <string>

#include "core/net/KEL_MimePart.h"

class KEL_MimeMsg : public KEL_MimePart {
 public:
  KEL_MimeMsg();
  ~KEL_MimeMsg() override;

  // Clears the message and takes the three texts. 0 (and a report) when one
  // holds a CR or LF, which would add header lines, or when the sender or
  // the recipient is longer than 255 bytes; a subject longer than 1,023
  // bytes is cut at a character boundary.
  int Init(const char* from, const char* to, const char* subject);
  // Deletes every part and the built text. 1.
  int Clear();

  // Adds an inline text/plain part with `length` bytes of `text` in
  // `charset`: 7bit when every byte is ASCII and no line is longer than 998
  // bytes, else quoted-printable.
  int AddTextPart(const char* text, uint32_t length, const char* charset);
  // Adds an inline text/html part, base64 in lines of 76 characters.
  int AddHtmlPart(const char* html, uint32_t length, const char* charset);

  // Builds the message text. 1, or 0 when a part cannot be rendered (no
  // usable text is left then).
  int Build();

  const char* GetMessage() const { return m_message.c_str(); }
  uint32_t GetMessageLength() const { return static_cast<uint32_t>(m_message.size()); }
  uint32_t GetCapacity() const { return m_capacity; }
  const std::string& GetFrom() const { return m_from; }
  const std::string& GetTo() const { return m_to; }
  const std::string& GetSubject() const { return m_subject; }
  uint32_t GetPriority() const { return m_priority; }
  void SetMessageNumber(uint32_t number) { m_number = number; }

  void Print(const char* prefix) const override;

  // The Date header value of a moment, in the C locale with the local
  // numeric zone: "Tue, 03 Mar 2026 14:05:09 +0100".
  static std::string FormatDate(int64_t epochSeconds);
  // A header value as it may appear in a message: as it stands when every
  // byte is printable ASCII and the value is short enough for its line to
  // stay within SMTP's 998 bytes, else as RFC 2047 base64 words in
  // `charset`, folded between words.
  static std::string EncodeHeaderValue(const std::string& value, const char* charset);
  // Text with every line end (CR LF, LF or CR) made CR LF.
  static std::string NormalizeLineEnds(const char* text, size_t length);
  // Quoted-printable form of CR LF text: lines of at most 76 characters,
  // hard line breaks kept.
  static std::string EncodeQuotedPrintable(const std::string& text);

 private:
  uint32_t m_number = 0;
  uint32_t m_capacity = 0;
  std::string m_message;
  std::string m_from;
  std::string m_to;
  std::string m_subject;
  uint32_t m_priority = 3;
};
