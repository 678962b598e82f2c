// Message text built for sending: header, parts, encodings, dates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/net/KEL_MimeMsg.h"
#include "platform/net/KEL_Base64.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(MimeMsg, MessageWithoutPartsHasHeaderInOrderAndClosingBoundary) {
  // The fixed clock makes the Date line predictable. The +0100 also needs the tests to run in a
  // zone one hour ahead of UTC in January.
  KEL_SetTestClockLocal(2026, 1, 15, 9, 5, 7);
  KEL_MimeMsg msg;
  ASSERT_EQ(1, msg.Init("from@example.org", "to@example.org", "Plain subject"));
  ASSERT_EQ(1, msg.Build());
  const std::string text(msg.GetMessage(), msg.GetMessageLength());
  const char* order[] = {"Message-ID: <", "MIME-Version: 1.0", "Date: Thu, 15 Jan 2026 09:05:07 +0100",
                         "X-Mailer: Quorix v5.0.25", "To: to@example.org", "From: from@example.org",
                         "Subject: Plain subject", "X-Priority: 3", "Content-Type: multipart/mixed;\r\n\tboundary=\"",
                         "\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--"};
  // Each search starts at the previous match, so a field that stands before its predecessor is not
  // found and the test fails. This checks the order as well as the presence.
  size_t pos = 0;
  for (const char* item : order) {
    const size_t at = text.find(item, pos);
    ASSERT_NE(std::string::npos, at) << item;
    pos = at;
  }
  // The boundary is generated, so it is read back from the message. The 10 skips the characters of
  // boundary=" up to the value.
  const size_t b = text.find("boundary=\"") + 10;
  const std::string boundary = text.substr(b, text.find('"', b) - b);
  EXPECT_EQ(0u, boundary.find("----=_NextPart_"));
  const std::string tail = "format.\r\n\r\n--" + boundary + "--\r\n\r\n";
  // Without parts the closing boundary follows the introductory text directly. Comparing positions
  // proves that this tail is also the very end of the message.
  EXPECT_EQ(text.size() - tail.size(), text.rfind(tail));
}

// The sign in a TZ string runs opposite to the one in a mail date: EST5 lies west and gives -0500,
// IST-5:30 lies east and gives +0530. NST3:30 shows that the sign is written once, before hours
// and minutes, and the July row that summer time is counted in.
TEST(MimeMsg, DateCarriesNumericZoneWithSign) {
  struct Case {
    const char* tz;
    int64_t epoch;
    const char* expected;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1768467907, "Thu, 15 Jan 2026 10:05:07 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1784106307, "Wed, 15 Jul 2026 11:05:07 +0200"},
      {"EST5", 1768467907, "Thu, 15 Jan 2026 04:05:07 -0500"},
      {"IST-5:30", 1768467907, "Thu, 15 Jan 2026 14:35:07 +0530"},
      {"NST3:30", 1768467907, "Thu, 15 Jan 2026 05:35:07 -0330"},
  };
  // The zone belongs to the whole process and would otherwise leak into later tests. The value is
  // copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = getenv("TZ") ? getenv("TZ") : "";
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    // Makes the C library read the changed TZ; not every local time function does so by itself.
    tzset();
    EXPECT_EQ(c.expected, KEL_MimeMsg::FormatDate(c.epoch)) << c.tz;
  }
  setenv("TZ", saved.c_str(), 1);
  tzset();
}

// Plain ASCII with short lines stays 7bit. A byte above 127 or a line over 998 characters switches
// the whole part to quoted-printable, as the 1000 letter line does. Lone LFs become CR LF in
// either case.
TEST(MimeMsg, TextPartEncodingFollowsContent) {
  struct Case {
    const char* name;
    std::string body;
    const char* encoding;
    std::string data;
  } cases[] = {
      {"ascii lines", "one\ntwo\r\nthree", "7bit", "one\r\ntwo\r\nthree"},
      {"empty", "", "7bit", ""},
      {"8-bit", "caf\xC3\xA9", "quoted-printable", "caf=C3=A9"},
      {"long line", std::string(1000, 'a'), "quoted-printable", ""},
      {"equals and trailing blank", std::string(999, 'b') + "=x \n", "quoted-printable", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_MimeMsg msg;
    msg.Init("a@x", "b@x", "s");
    ASSERT_EQ(1, msg.AddTextPart(c.body.data(), static_cast<uint32_t>(c.body.size()), "utf-8"));
    const KEL_MimePart* part = msg.GetPart(0);
    EXPECT_EQ(c.encoding, part->GetEncoding());
    EXPECT_EQ("utf-8", part->GetCharset());
    // An empty data column means that the output is not spelled out, except where the body is
    // empty too and empty data is the real expectation.
    if (!c.data.empty() || c.body.empty()) {
      EXPECT_EQ(c.data, part->GetData());
    }
    // Measures each line without its CR LF: up to 998 characters for 7bit, up to 76 for
    // quoted-printable. The check after the loop covers the last line, which has no line break
    // behind it.
    size_t start = 0;
    for (size_t lf; (lf = part->GetData().find("\r\n", start)) != std::string::npos; start = lf + 2)
      EXPECT_LE(lf - start, part->GetEncoding() == "7bit" ? 998u : 76u);
    EXPECT_LE(part->GetData().size() - start, part->GetEncoding() == "7bit" ? 998u : 76u);
  }
  // A blank at the end of a line is written as =20, since mail transport may strip it there, and
  // the equals sign as =3D because it starts an escape.
  EXPECT_EQ("x=20\r\ny=3D1", KEL_MimeMsg::EncodeQuotedPrintable("x \r\ny=1"));
}

TEST(MimeMsg, HtmlPartIsBase64OfNormalisedText) {
  KEL_MimeMsg msg;
  msg.Init("a@x", "b@x", "s");
  const std::string html = "<p>one</p>\n<p>" + std::string(200, 'z') + "</p>";
  ASSERT_EQ(1, msg.AddHtmlPart(html.data(), static_cast<uint32_t>(html.size()), "utf-8"));
  const KEL_MimePart* part = msg.GetPart(0);
  EXPECT_EQ("base64", part->GetEncoding());
  KEL_Base64 coder;
  // The encoded size is more than enough room, as base64 turns four characters into at most three
  // bytes. The text is cut to the n bytes really decoded before it is compared.
  std::string back(part->GetData().size(), '\0');
  uint32_t n = 0;
  ASSERT_EQ(1, coder.Decode(part->GetData().data(), part->GetDataLength(), back.data(),
                            static_cast<uint32_t>(back.size()), &n));
  back.resize(n);
  EXPECT_EQ("<p>one</p>\r\n<p>" + std::string(200, 'z') + "</p>", back);
  ASSERT_EQ(1, msg.Build());
  EXPECT_NE(std::string::npos, std::string(msg.GetMessage()).find(
                                   "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\nContent-Transfer-Encoding: "
                                   "base64\r\nContent-Disposition: inline\r\n\r\n"));
}

TEST(MimeMsg, HeaderFieldsAreCheckedAndEncoded) {
  KEL_MimeMsg msg;
  // A line break in any of these values would start a header of its own, here a Bcc, so Init
  // refuses it.
  EXPECT_EQ(0, msg.Init("a@x", "b@x", "two\r\nBcc: c@x"));
  EXPECT_EQ(0, msg.Init("a@x\n", "b@x", "s"));
  // An address of 256 characters is refused, because a cut one would name another mailbox. The
  // subject below is cut from 1100 to 1023 characters and accepted.
  EXPECT_EQ(0, msg.Init("a@x", std::string(256, 'b').c_str(), "s"));
  ASSERT_EQ(1, msg.Init("a@x", "b@x", std::string(1100, 's').c_str()));
  EXPECT_EQ(1023u, msg.GetSubject().size());
  // Even that long a plain subject keeps every line within SMTP's 998 bytes.
  ASSERT_EQ(1, msg.Build());
  const std::string built = msg.GetMessage();
  size_t longest = 0;
  for (size_t at = 0; at < built.size();) {
    // On the last line find gives npos, and min turns that into the end of the text. The step of 2
    // then carries the position past the end and stops the loop.
    const size_t end = std::min(built.find("\r\n", at), built.size());
    longest = std::max(longest, end - at);
    at = end + 2;
  }
  EXPECT_LE(longest, 998u);
  // A subject of plain letters is encoded as well once it is too long for one line, because
  // encoded words can be spread over folded lines. The short "plain" at the end of this test stays
  // as it is.
  EXPECT_NE(std::string::npos, built.find("\r\nSubject: =?utf-8?B?"));

  // The 73 bytes of this subject become 100 base64 characters, more than one encoded word of 75
  // can hold, so it has to be split.
  const std::string subject = "Bericht \xC3\xBC" + std::string(60, 'x') + "\xE2\x9C\x93";
  const std::string encoded = KEL_MimeMsg::EncodeHeaderValue(subject, "utf-8");
  EXPECT_EQ(0u, encoded.find("=?utf-8?B?"));
  std::string joined;
  KEL_Base64 coder;
  size_t start = 0;
  // Takes one encoded word per round: 10 characters of prefix, the base64 text, then ?=. Each word
  // is decoded alone, so each must be complete base64. Between words stand CR LF and a blank,
  // hence the step of 5 from the end mark to the next word.
  for (;;) {
    const size_t end = encoded.find("?=", start);
    ASSERT_NE(std::string::npos, end);
    EXPECT_LE(end + 2 - start, 75u);
    const std::string word = encoded.substr(start + 10, end - start - 10);
    char buf[128];
    uint32_t n = 0;
    ASSERT_EQ(1, coder.Decode(word.data(), static_cast<uint32_t>(word.size()), buf, sizeof buf, &n));
    joined.append(buf, n);
    if (end + 2 == encoded.size()) break;
    ASSERT_EQ("\r\n ", encoded.substr(end + 2, 3));
    start = end + 5;
  }
  EXPECT_EQ(subject, joined);
  EXPECT_EQ("plain", KEL_MimeMsg::EncodeHeaderValue("plain", "utf-8"));
}

TEST(MimePart, AttachmentAndInvalidParts) {
  KEL_MimePart part;
  part.SetType("application", "pdf");
  part.SetDisposition("attachment");
  part.SetName("r.pdf");
  part.SetFileName("r.pdf");
  part.SetEncoding("base64");
  // The data is passed in already encoded; Format copies it unchanged and adds a CR LF.
  part.SetData("QUJD");
  std::string out;
  uint32_t len = 0;
  ASSERT_EQ(1, part.Format(out, &len));
  EXPECT_EQ("Content-Type: application/pdf;\r\n\tname=\"r.pdf\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n\tfilename=\"r.pdf\"\r\n\r\nQUJD\r\n",
            out);
  EXPECT_EQ(out.size(), len);

  qrxtest::ReportCapture reports;
  part.SetDisposition("inline");
  // Emptied so that the check below shows that a refused part adds nothing to the output.
  out.clear();
  EXPECT_EQ(0, part.Format(out, &len));
  EXPECT_EQ("", out);
  EXPECT_TRUE(reports.Has("Invalid MIME part"));
}

}  // namespace
