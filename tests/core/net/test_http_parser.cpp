// The HTTP parser on tables of replies and requests, well-formed and
// malformed: fields taken, clean failures, nothing read past the length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/KEL_HttpClientRequest.h"
#include "core/net/KEL_HttpParser.h"
#include "core/net/KEL_HttpRequest.h"
#include "tests/support/TestEnv.h"

namespace {

// Only ok and code are compared in every row; length, type and server matter where ok is 1. A null
// server marks the row whose long value is checked separately, against 255 letters.
struct ReplyCase {
  const char* name;
  std::string text;
  int ok;
  int32_t code;
  uint32_t length;
  const char* type;
  const char* server;
};

// The expected code shows how far parsing got. Rows without a usable status line keep -1, while
// the rows with a bad Content-Length already hold 200 although the call returns 0. A caller
// therefore has to go by the return value, not by the code.
TEST(HttpParser, RepliesOnATable) {
  const std::vector<ReplyCase> cases = {
      {"full", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 42\r\nServer: test\r\n\r\n", 1, 200,
       42, "text/html", "test"},
      {"names in any case", "HTTP/1.0 200 OK\r\ncontent-length: 7\r\nCONTENT-TYPE:   a/b\r\n\r\n", 1, 200, 7, "a/b",
       ""},
      {"404", "HTTP/1.0 404 Not Found\r\n\r\n", 1, 404, 0, "", ""},
      {"ampersand ends a value", "HTTP/1.0 200 OK\r\nServer: a&b\r\n\r\n", 1, 200, 0, "", "a"},
      {"unknown and empty lines ignored", "HTTP/1.0 200 OK\r\nX-Y: z\r\n\r\n\r\nContent-Length: 3\r\n", 1, 200, 3,
       "", ""},
      {"long value cut to 255", "HTTP/1.0 200 OK\r\nServer: " + std::string(5000, 's') + "\r\n\r\n", 1, 200, 0,
       "", nullptr},
      {"empty text", "", 0, -1, 0, "", ""},
      {"only line breaks", "\r\n\r\n", 0, -1, 0, "", ""},
      {"no code", "HTTP/1.0\r\n\r\n", 0, -1, 0, "", ""},
      {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: abc\r\n\r\n", 0, 200, 0, "", ""},
      {"length over 32 bits", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n", 0, 200, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new parser and request for each row, so that a field expected to be empty cannot be filled
    // by the row before.
    KEL_HttpParser parser;
    KEL_HttpClientRequest request;
    EXPECT_EQ(c.ok, parser.ParseHttpHeader(c.text.data(), c.text.size(), &request));
    EXPECT_EQ(c.code, request.GetReplyCode());
    if (c.ok) {
      EXPECT_EQ(c.length, request.GetContentLength());
      EXPECT_STREQ(c.type, request.GetContentType());
      if (c.server) {
        EXPECT_STREQ(c.server, request.GetHttpServer());
      } else {
        // Of the 5000 letters sent, 255 are kept and the call still succeeds: a long value is
        // shortened, not refused.
        EXPECT_EQ(std::string(255, 's'), request.GetHttpServer());
      }
    }
  }
}

TEST(HttpParser, ReadsNothingBeyondTheGivenLength) {
  // The length ends the text inside the Content-Length line: the digits
  // after it must not be read.
  const std::string text = "HTTP/1.0 200 OK\r\nContent-Length: 12345";
  KEL_HttpParser parser;
  KEL_HttpClientRequest request;
  // Three bytes less leaves "Content-Length: 12" as the last line, without a line break, while 345
  // still follows in memory. The result 12 shows both that the unfinished line counts and that
  // number parsing stops at the length.
  ASSERT_EQ(1, parser.ParseHttpHeader(text.data(), text.size() - 3, &request));
  EXPECT_EQ(12u, request.GetContentLength());

  size_t headerLength = 0;
  const std::string reply = "HTTP/1.0 200 OK\r\n\r\nbody";
  EXPECT_EQ(1, parser.IsHeaderReady(reply.data(), reply.size(), &headerLength));
  // The header length includes the blank line, so it is also the offset of the body: 15 bytes of
  // status line plus two CR LF pairs make 19.
  EXPECT_EQ(19u, headerLength);
  // With 18 bytes the last LF lies just outside the length, so the header is not ready, although
  // the byte is there in memory.
  EXPECT_EQ(0, parser.IsHeaderReady(reply.data(), 18, &headerLength));

  // No search below can yield 99, so the 0 expected for a match at the start must have been
  // written by FindPattern.
  size_t position = 99;
  EXPECT_EQ(0, parser.FindPattern("ab", 2, "abc", 3, &position));
  EXPECT_EQ(1, parser.FindPattern("abcabc", 6, "abc", 3, &position));
  EXPECT_EQ(0u, position);
  // The match ends on the last byte, 2 + 3 = 5, so the search has to try the last start position
  // that still fits.
  EXPECT_EQ(1, parser.FindPattern("xxabc", 5, "abc", 3, &position));
  EXPECT_EQ(2u, position);
}

// Unlike the reply table, every field is compared in failing rows too, so the strings also say
// what a refused request holds. A bad first line leaves all of them empty; a missing boundary
// leaves the URL and content type filled but the method at -1.
struct RequestCase {
  const char* name;
  std::string text;
  int ok;
  int32_t method;
  const char* url;
  const char* host;
  const char* contentType;
  const char* boundary;
};

// GET is method 0 and POST is method 1; -1 goes with each failure. An overlong URL is refused as a
// whole, where an overlong Server value in a reply is only shortened: a cut URL would name another
// resource.
TEST(HttpParser, RequestsOnATable) {
  const std::vector<RequestCase> cases = {
      {"GET", "GET /index.html HTTP/1.1\r\nHost: example\r\nUser-Agent: ua\r\n\r\n", 1, 0, "/index.html", "example",
       "", ""},
      {"GET ignores POST headers", "GET / HTTP/1.0\r\nContent-Type: text/plain\r\nReferer: r\r\n\r\n", 1, 0, "/", "",
       "", ""},
      {"POST form", "POST /f HTTP/1.0\r\nhost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n", 1, 1,
       "/f", "h", "application/x-www-form-urlencoded", ""},
      {"POST multipart", "POST /u HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n", 1, 1, "/u",
       "", "multipart/form-data", "XyZ"},
      {"quoted boundary", "POST /u HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=\"q\"\r\n\r\n", 1, 1,
       "/u", "", "multipart/form-data", "q"},
      {"first line without LF", "GET /only", 1, 0, "/only", "", "", ""},
      {"PUT", "PUT / HTTP/1.0\r\n\r\n", 0, -1, "", "", "", ""},
      {"no URL", "GET\r\nHost: h\r\n\r\n", 0, -1, "", "", "", ""},
      {"empty", "", 0, -1, "", "", "", ""},
      {"URL over 255", "GET /" + std::string(300, 'u') + " HTTP/1.0\r\n\r\n", 0, -1, "", "", "", ""},
      {"multipart without boundary", "POST /u HTTP/1.0\r\nContent-Type: multipart/form-data\r\n\r\n", 0, -1, "/u",
       "", "multipart/form-data", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One capture per row, so that the count checked for PUT covers that row alone.
    qrxtest::ReportCapture reports;
    KEL_HttpParser parser;
    KEL_HttpRequest request;
    EXPECT_EQ(c.ok, parser.ParseHttpHeader(c.text.data(), c.text.size(), &request));
    EXPECT_EQ(c.method, request.GetMethod());
    EXPECT_STREQ(c.url, request.GetUrl());
    EXPECT_STREQ(c.host, request.GetHost());
    EXPECT_STREQ(c.contentType, request.GetContentType());
    EXPECT_STREQ(c.boundary, request.GetPartBoundary());
    // The name is turned into a std::string because == on two char pointers would compare
    // addresses. An unknown method has to fail without any report.
    if (std::string(c.name) == "PUT") {
      EXPECT_EQ(0u, reports.count());
    }
  }
}

// The two values of a are joined by a blank in order of arrival, giving "1 2". In b the plus
// becomes a blank and %21 an exclamation mark. A percent sign without two hex digits stays as
// typed, as in 50% and %4, and %00 stays text too, so no NUL gets into a value.
TEST(HttpParser, UrlEncodedFormDecodesAndJoinsRepeatedFields) {
  const std::string text =
      "POST /f HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 30\r\n\r\n"
      "a=1&b=x+y%21&a=2&c=50%&d=%4&e=%00";
  KEL_HttpParser parser;
  KEL_HttpRequest request;
  // The header has to be parsed first, because ParsePostData picks its way of reading the body by
  // the content type stored in the request.
  ASSERT_EQ(1, parser.ParseHttpHeader(text.data(), text.size(), &request));
  size_t body = 0;
  ASSERT_EQ(1, parser.IsHeaderReady(text.data(), text.size(), &body));
  // The body is 33 bytes long while Content-Length says 30. Its end is taken from the size passed
  // in, so the last field, e, arrives whole.
  ASSERT_EQ(1, parser.ParsePostData(text.data(), text.size(), body, &request));
  std::string value;
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"a", "1 2"}, {"b", "x y!"}, {"c", "50%"}, {"d", "%4"}, {"e", "%00"}};
  for (const auto& [name, want] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(1, request.GetPostData()->GetField(name, &value));
    EXPECT_EQ(want, value);
  }
}

TEST(HttpParser, MultipartBodiesSplitIntoParts) {
  const std::string header = "POST /u HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=BND\r\n\r\n";
  const std::string good = header +
                           "--BND\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
                           "--BND\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                           "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n--BND--\r\n";
  // One parser reads the good body and then all the bad ones, so a failed call must leave nothing
  // behind that disturbs the next. Parts collect in the request, which is new each time.
  KEL_HttpParser parser;
  {
    KEL_HttpRequest request;
    // Only the header's length is passed, which keeps the part headers in the body, such as
    // Content-Type: text/plain, out of the request's own fields.
    ASSERT_EQ(1, parser.ParseHttpHeader(good.data(), header.size(), &request));
    ASSERT_EQ(1, parser.ParsePostData(good.data(), good.size(), header.size(), &request));
    ASSERT_EQ(2u, request.GetPartList()->GetCount());
    KEL_HttpPart* first = request.GetPartList()->GetHead()->GetItem();
    KEL_HttpPart* second = request.GetPartList()->GetHead()->GetNext()->GetItem();
    EXPECT_STREQ("title", first->GetContentName());
    // The CR LF in front of a boundary belongs to the boundary, so the data is "hello" without a
    // line break.
    EXPECT_STREQ("hello", first->GetData());
    EXPECT_STREQ("", first->GetContentFileName());
    // The stored disposition keeps its semicolon; code that compares it has to allow for that.
    EXPECT_STREQ("form-data;", first->GetContentDisposition());
    EXPECT_STREQ("file", second->GetContentName());
    EXPECT_STREQ("a.txt", second->GetContentFileName());
    EXPECT_STREQ("text/plain", second->GetContentType());
    // Built from pointer and length, which also checks GetDataLength. The line break inside the
    // data survives; just the one before the boundary is dropped.
    EXPECT_EQ("line1\r\nline2", std::string(second->GetData(), second->GetDataLength()));
  }
  struct Bad {
    const char* name;
    std::string body;
    const char* message;
  };
  // A body that stops right after its boundary and one with two boundaries in a row both leave no
  // room for a part, and share the out-of-range message. A part whose headers run into the next
  // boundary without a blank line counts as a bad part header, just like one without a name.
  const std::vector<Bad> bad = {
      {"part without name", "--BND\r\nContent-Disposition: form-data; title=\"x\"\r\n\r\nv\r\n--BND--",
       "Invalid HTTP Part Header"},
      {"no closing boundary", "--BND\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nv",
       "Missing HTTP part boundary - BND"},
      {"no boundary at all", "plain text", "Missing HTTP part boundary - BND"},
      {"boundary at the very end", "--BND", "Out-of-range data position in HTTP multipart post data."},
      {"part without blank line", "--BND\r\nContent-Disposition: form-data; name=\"x\"\r\n--BND--",
       "Invalid HTTP Part Header"},
      {"boundaries back to back", "--BND--BND--", "Out-of-range data position in HTTP multipart post data."},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    qrxtest::ReportCapture reports;
    const std::string text = header + c.body;
    KEL_HttpRequest request;
    ASSERT_EQ(1, parser.ParseHttpHeader(text.data(), header.size(), &request));
    EXPECT_EQ(0, parser.ParsePostData(text.data(), text.size(), header.size(), &request));
    EXPECT_TRUE(reports.Has(c.message, 5)) << ::testing::PrintToString(reports.texts());
  }
  {
    qrxtest::ReportCapture reports;
    const std::string text = "POST /u HTTP/1.0\r\nContent-Type: text/plain\r\n\r\nx";
    KEL_HttpRequest request;
    ASSERT_EQ(1, parser.ParseHttpHeader(text.data(), text.size(), &request));
    // The body is the single byte x, so it starts at the size minus one. The header parser accepts
    // text/plain on a POST; the type is refused only when the body is to be read.
    EXPECT_EQ(0, parser.ParsePostData(text.data(), text.size(), text.size() - 1, &request));
    EXPECT_TRUE(reports.Has("Invalid HTTP POST Content Type - text/plain", 5));
  }
}

}  // namespace
