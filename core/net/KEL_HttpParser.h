#pragma once
// Reads HTTP text that has arrived in a buffer: reply headers for the client
// (KEL_HttpClientRequest) and incoming GET/POST requests with URL-encoded or
// multipart form bodies (KEL_HttpRequest).
//
// Text is line based: lines end at CR, LF or "&" (so an ampersand splits a
// header value too), empty lines are skipped. Header names are compared
// without regard to letter case, colon included. Nothing is read beyond the
// given length, and a NUL ends the text early. Every operation returns 1 on
// success and 0 on failure; messages are reported at level 5.
//
// The parser holds no state: make one on the stack where it is needed; any
// thread may use its own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_HttpClientRequest;
class KEL_HttpRequest;

class KEL_HttpParser : public KEL_Object {
 public:
  KEL_HttpParser() { m_valid = 1; }

  // 1 when the first `length` bytes hold CR LF CR LF; *headerLength is then
  // the header's length including that blank line.
  int IsHeaderReady(const char* data, size_t length, size_t* headerLength);
  // First position of `pattern` in `data`; 0 when absent or longer than the
  // data.
  int FindPattern(const char* data, size_t dataLength, const char* pattern, size_t patternLength,
                  size_t* position);
  // The next non-empty line at or after *position; *position is left at the
  // byte that ended it. 0 when no line is left.
  int GetNextString(const char* text, size_t length, size_t* position, std::string* line);

  // A reply header: status line (version, code) and the Content-Type,
  // Content-Length, Transfer-Encoding, Date, Server and Last-Modified
  // headers. 0 (reply code -1) without a status line or with a code that is
  // not three digits, and for a Content-Length that is not a number up to
  // 4,294,967,295. A chunked body takes precedence over a Content-Length.
  int ParseHttpHeader(const char* text, size_t length, KEL_HttpClientRequest* request);
  // An incoming request header. 0 (method -1) for a method other than GET
  // and POST, a missing URL or one over 255 bytes, and for a malformed
  // multipart Content-Type.
  int ParseHttpHeader(const char* text, size_t length, KEL_HttpRequest* request);
  // The body of a parsed POST, from `bodyPosition` to `length`: fields of a
  // URL-encoded form into the post data, parts of a multipart form into the
  // part list. On failure the post data is emptied (parts already added
  // stay).
  int ParsePostData(const char* text, size_t length, size_t bodyPosition, KEL_HttpRequest* request);
  int ParseMultiPartData(const char* text, size_t length, size_t bodyPosition, KEL_HttpRequest* request);
  int ParseHttpPart(const char* partText, size_t partLength, KEL_HttpRequest* request);
  // The size of a chunk from its size line ("1a2f", maybe followed by
  // ";extensions"). 0 for a line that does not start with a hexadecimal
  // number or whose number does not fit 63 bits.
  static int ParseChunkSize(const std::string& line, uint64_t* size);
  // URL-encoded items from *position on: "%XX" gives that byte, "+" a blank;
  // a "%" not followed by two hex digits (or followed by "00") is kept as it
  // stands. A repeated name gets "old new". Always 1.
  int ExtractPostData(const char* text, size_t length, size_t* position, KEL_ConfigObj* object);
};
