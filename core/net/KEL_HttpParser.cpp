/*
 * Turns buffered HTTP text into the fields of a reply or request object. Both ParseHttpHeader
 * overloads walk the header with GetNextString, which hands out one line at a time through a
 * position the caller keeps. ParsePostData needs a request whose header has been parsed before,
 * because it chooses the URL-encoded or the multipart path from the method, content type and
 * boundary stored there. The multipart path cuts the body at the boundaries and passes each slice
 * to ParseHttpPart, which fills a part and hands it to the request.
 */
#include "core/net/KEL_HttpParser.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "core/net/KEL_HttpClientRequest.h"
#include "core/net/KEL_HttpPart.h"
#include "core/net/KEL_HttpRequest.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a header line into its first blank-separated token (the name) and
// the rest after blanks and tabs (the value). False when the line has no
// token.
bool SplitHeader(const std::string& line, std::string* name, std::string* value) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return false;
  size_t j = i;
  while (j < line.size() && !IsBlank(line[j])) ++j;
  name->assign(line, i, j - i);
  while (j < line.size() && IsBlank(line[j])) ++j;
  // When the name ends the line, j equals the line's size and the value comes out empty. Blanks at
  // the end of a value are kept.
  value->assign(line, j, std::string::npos);
  return true;
}

bool NameIs(const std::string& name, const char* expected) { return strcasecmp(name.c_str(), expected) == 0; }

// A decimal number up to 32 bits; false for no digit or an overflow.
bool ParseU32(const std::string& text, uint32_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return false;
  uint64_t v = 0;
  // Reading stops at the first character that is no digit, so "120 " gives 120.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so v fits 32 bits before the next multiplication and cannot
    // overflow 64. 4294967296 fails at its tenth digit.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// Gives -1 for a character that is no hexadecimal digit; DecodeValue and ParseChunkSize test for
// that before they use the result.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass and does not look at its own output again: "a%20b+c" gives "a b c", and
// "%2541" gives "%41", not "A". "%00" stays as text because a NUL would end the value early where
// it is passed on as a C string.
std::string DecodeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 && HexValue(value[i + 2]) >= 0 &&
               !(value[i + 1] == '0' && value[i + 2] == '0')) {
      out += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int KEL_HttpParser::IsHeaderReady(const char* data, size_t length, size_t* headerLength) {
  size_t position = 0;
  if (!FindPattern(data, length, "\r\n\r\n", 4, &position)) return 0;
  // The 4 counts the CR LF CR LF itself. For "A", CR LF CR LF, "Body" the position is 1 and the
  // length 5, the index of the body's first byte.
  if (headerLength) *headerLength = position + 4;
  return 1;
}

int KEL_HttpParser::FindPattern(const char* data, size_t dataLength, const char* pattern, size_t patternLength,
                                size_t* position) {
  return KEL_FindPattern(data, dataLength, pattern, patternLength, position);
}

// Separators are skipped before a line, so repeated calls with the same position walk the text.
// The blank line after a header is skipped like the others, so `length` must end with the header
// or body lines are read as headers too.
int KEL_HttpParser::GetNextString(const char* text, size_t length, size_t* position, std::string* line) {
  if (!text || !position || !line) return 0;
  size_t i = *position;
  while (i < length && (text[i] == '\r' || text[i] == '\n' || text[i] == '&')) ++i;
  if (i >= length || text[i] == 0) {
    *position = i;
    return 0;
  }
  size_t j = i;
  while (j < length && text[j] != 0 && text[j] != '\r' && text[j] != '\n' && text[j] != '&') ++j;
  line->assign(text + i, j - i);
  *position = j;
  return 1;
}

int KEL_HttpParser::ParseHttpHeader(const char* text, size_t length, KEL_HttpClientRequest* request) {
  if (!request) return 0;
  size_t position = 0;
  std::string line;
  if (!text || !GetNextString(text, length, &position, &line)) {
    request->SetReplyCode(-1);
    return 0;
  }
  size_t p = 0;
  std::string version;
  std::string code;
  if (!KEL_GetToken(line.c_str(), &p, &version) || !KEL_GetToken(line.c_str(), &p, &code)) {
    request->SetReplyCode(-1);
    return 0;
  }
  // With exactly three digits the conversion below can neither overflow nor give a negative code.
  if (code.size() != 3 || !isdigit(static_cast<unsigned char>(code[0])) ||
      !isdigit(static_cast<unsigned char>(code[1])) || !isdigit(static_cast<unsigned char>(code[2]))) {
    request->SetReplyCode(-1);
    return 0;
  }
  request->SetHttpVersion(version.c_str());
  request->SetReplyCode(static_cast<int32_t>(std::atol(code.c_str())));
  // Reset because a reply may lack these headers; an object used again would otherwise keep the
  // marks of its previous reply.
  request->SetContentLengthKnown(0);
  request->SetChunked(0);
  std::string name;
  std::string value;
  while (GetNextString(text, length, &position, &line)) {
    if (!SplitHeader(line, &name, &value)) continue;
    if (NameIs(name, "Content-Type:")) {
      request->SetContentType(value.c_str());
    } else if (NameIs(name, "Content-Length:")) {
      uint32_t contentLength = 0;
      // The reply code and the headers read so far stay set on this failure.
      if (!ParseU32(value, &contentLength)) return 0;
      request->SetContentLength(contentLength);
      request->SetContentLengthKnown(1);
    } else if (NameIs(name, "Transfer-Encoding:")) {
      // "chunked" is the last coding when present; no other is understood.
      std::string coding = value;
      while (!coding.empty() && IsBlank(coding.back())) coding.pop_back();
      // Text after the last comma decides: "gzip, chunked" is cut to " chunked", then to
      // "chunked", and gives 1. "gzip" alone gives -1, while 0 from above means that there was no
      // such header.
      const size_t comma = coding.rfind(',');
      if (comma != std::string::npos) coding.erase(0, comma + 1);
      while (!coding.empty() && IsBlank(coding.front())) coding.erase(0, 1);
      request->SetChunked(strcasecmp(coding.c_str(), "chunked") == 0 ? 1 : -1);
    } else if (NameIs(name, "Date:")) {
      request->SetContentDate(value.c_str());
    } else if (NameIs(name, "Server:")) {
      request->SetHttpServer(value.c_str());
    } else if (NameIs(name, "Last-Modified:")) {
      request->SetLastModified(value.c_str());
    }
  }
  return 1;
}

int KEL_HttpParser::ParseChunkSize(const std::string& line, uint64_t* size) {
  size_t i = 0;
  uint64_t value = 0;
  // Each digit shifts the value by four bits: "1a2f" runs through 1, 26, 418 and 6703.
  for (; i < line.size() && HexValue(line[i]) >= 0; ++i) {
    if (value >> 59) return 0;  // one more digit would pass 63 bits
    value = value * 16 + static_cast<uint64_t>(HexValue(line[i]));
  }
  if (i == 0) return 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // After the number and blanks the line must end or go on with extensions: "10 ;x=1" gives 16,
  // while "10 x" fails and leaves *size untouched.
  if (i < line.size() && line[i] != ';') return 0;
  if (size) *size = value;
  return 1;
}

int KEL_HttpParser::ParseHttpHeader(const char* text, size_t length, KEL_HttpRequest* request) {
  if (!request) return 0;
  // The real method is stored only at the very end, so a return 0 from here on leaves
  // KEL_HTTP_METHOD_NONE, and ParsePostData then refuses the request.
  request->SetMethod(KEL_HTTP_METHOD_NONE);
  if (!text) return 0;
  // The request line ends at the first line break (or the end of the text).
  size_t lineEnd = 0;
  while (lineEnd < length && text[lineEnd] != 0 && text[lineEnd] != '\n' && text[lineEnd] != '\r') ++lineEnd;
  // The request line is cut out by hand because GetNextString also ends a line at "&", which the
  // query of a URL may contain.
  const std::string first(text, lineEnd);
  size_t p = 0;
  std::string method;
  std::string url;
  if (!KEL_GetToken(first.c_str(), &p, &method)) return 0;
  int32_t methodId = KEL_HTTP_METHOD_NONE;
  if (method == "GET") methodId = KEL_HTTP_METHOD_GET;
  else if (method == "POST") methodId = KEL_HTTP_METHOD_POST;
  else return 0;
  // SetUrl would cut a longer URL to a different one, so it is refused here.
  if (!KEL_GetToken(first.c_str(), &p, &url) || url.size() > KEL_HTTP_TEXT_MAX) return 0;
  request->SetUrl(url.c_str());

  size_t position = lineEnd;
  while (position < length && text[position] != 0 && text[position] != '\n') ++position;
  std::string line;
  std::string name;
  std::string value;
  while (GetNextString(text, length, &position, &line)) {
    if (!SplitHeader(line, &name, &value)) continue;
    if (NameIs(name, "User-Agent:")) {
      request->SetUserAgent(value.c_str());
    } else if (NameIs(name, "Host:")) {
      request->SetHost(value.c_str());
    } else if (methodId != KEL_HTTP_METHOD_POST) {
      // The branches below are reached for a POST alone; for a GET the referer, content type and
      // content length stay as they were.
      continue;
    } else if (NameIs(name, "Referer:")) {
      request->SetReferer(value.c_str());
    } else if (NameIs(name, "Content-Type:")) {
      size_t q = 0;
      std::string type;
      // q carries the read position from token to token: for "multipart/form-data; boundary=XY"
      // the type is read first, then the parameter's name, then XY.
      if (!KEL_GetToken(value.c_str(), &q, &type, ';')) type.clear();
      request->SetContentType(type.c_str());
      if (type == "multipart/form-data") {
        std::string parameter;
        std::string boundary;
        if (!KEL_GetToken(value.c_str(), &q, &parameter, '=') || !KEL_GetToken(value.c_str(), &q, &boundary, '=')) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP content type string - %s", line.c_str());
          return 0;
        }
        // A quoted boundary is the same boundary.
        if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
          boundary = boundary.substr(1, boundary.size() - 2);
        }
        // SetPartBoundary keeps 255 bytes, so ParseMultiPartData would search the body for a
        // shortened form of a longer boundary.
        if (boundary.empty() || boundary.size() > KEL_HTTP_TEXT_MAX) {
          KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP content type string - %s", line.c_str());
          return 0;
        }
        request->SetPartBoundary(boundary.c_str());
      }
    } else if (NameIs(name, "Content-Length:")) {
      uint32_t contentLength = 0;
      if (!ParseU32(value, &contentLength)) return 0;
      request->SetContentLength(contentLength);
    }
  }
  request->SetMethod(methodId);
  return 1;
}

int KEL_HttpParser::ParsePostData(const char* text, size_t length, size_t bodyPosition, KEL_HttpRequest* request) {
  if (!request || !text || request->GetMethod() != KEL_HTTP_METHOD_POST) return 0;
  const std::string type = request->GetContentType();
  int ok = 0;
  if (type == "application/x-www-form-urlencoded") {
    // ExtractPostData appends to a field that already exists, so without this a second call on the
    // same body would turn "1" into "1 1".
    request->GetPostData()->Clear();
    size_t position = bodyPosition;
    ok = ExtractPostData(text, length, &position, request->GetPostData());
  } else if (type == "multipart/form-data") {
    request->GetPostData()->Clear();
    ok = ParseMultiPartData(text, length, bodyPosition, request);
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP POST Content Type - %s", type.c_str());
  }
  // Also reached for an unknown content type, where nothing above has emptied the post data.
  if (!ok) request->GetPostData()->Clear();
  return ok;
}

int KEL_HttpParser::ExtractPostData(const char* text, size_t length, size_t* position, KEL_ConfigObj* object) {
  if (!text || !position || !object) return 1;
  std::string item;
  while (GetNextString(text, length, position, &item)) {
    size_t p = 0;
    std::string name;
    std::string value;
    // When no name can be read the loop ends; the fields stored before stay and the result is
    // still 1.
    if (!KEL_GetToken(item.c_str(), &p, &name, '=')) break;
    if (!KEL_GetTokenEx(item.c_str(), &p, &value, "&=")) value.clear();
    // Decoding comes after the split, so "%26" and "%3D" become "&" and "=" within the value
    // instead of acting as separators.
    const std::string decoded = DecodeValue(value);
    std::string old;
    // "a=1&a=2" first adds the field with "1", then sets it to "1 2".
    if (object->GetField(name.c_str(), &old)) {
      object->SetField(name.c_str(), (old + " " + decoded).c_str());
    } else {
      object->AddField(name.c_str(), decoded);
    }
  }
  return 1;
}

int KEL_HttpParser::ParseMultiPartData(const char* text, size_t length, size_t bodyPosition,
                                       KEL_HttpRequest* request) {
  if (!request || !text) return 0;
  const std::string boundary = request->GetPartBoundary();
  if (boundary.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP part boundary");
    return 0;
  }
  // Keeps the unsigned subtraction in the search below from wrapping to a huge length.
  if (bodyPosition >= length) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Missing HTTP part boundary - %s", boundary.c_str());
    return 0;
  }
  size_t found = 0;
  if (!FindPattern(text + bodyPosition, length - bodyPosition, boundary.data(), boundary.size(), &found)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Missing HTTP part boundary - %s", boundary.c_str());
    return 0;
  }
  // Trace for boundary B, bodyPosition 0 and the body "--B", CR LF, "H", CR LF CR LF, "D", CR LF,
  // "--B--": current is 2, after 3, partStart 5 and next 15, so ParseHttpPart gets the 8 bytes
  // from H through the CR LF behind D.
  size_t current = bodyPosition + found;
  for (;;) {
    const size_t after = current + boundary.size();
    if (after >= length) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Out-of-range data position in HTTP multipart post data.");
      return 0;
    }
    size_t next = 0;
    if (!FindPattern(text + after, length - after, boundary.data(), boundary.size(), &next)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Missing HTTP part boundary - %s", boundary.c_str());
      return 0;
    }
    // The search counted from `after`; from here on `next` is an index into the whole text.
    next += after;
    // The part lies between the CR LF after this boundary and the two
    // dashes before the next one.
    const size_t partStart = after + 2;
    // Two boundaries too close together would make the unsigned part length below wrap.
    if (next < 2 || next - 2 < partStart) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Out-of-range data position in HTTP multipart post data.");
      return 0;
    }
    if (!ParseHttpPart(text + partStart, next - 2 - partStart, request)) return 0;
    const size_t nextEnd = next + boundary.size();
    // Two dashes behind a boundary mark the last one. Without them the same boundary also opens
    // the next part, so the loop goes on from it.
    if (nextEnd + 2 <= length && text[nextEnd] == '-' && text[nextEnd + 1] == '-') return 1;
    current = next;
  }
}

int KEL_HttpParser::ParseHttpPart(const char* partText, size_t partLength, KEL_HttpRequest* request) {
  if (!partText || !request) return 0;
  size_t headerEnd = 0;
  if (!FindPattern(partText, partLength, "\r\n\r\n", 4, &headerEnd)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Part Header");
    return 0;
  }
  if (headerEnd >= partLength) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Part End-Of-Header position - %ld", static_cast<long>(headerEnd));
    return 0;
  }
  // Frees the part on each error return below, until release() gives it away.
  std::unique_ptr<KEL_HttpPart> part(new (std::nothrow) KEL_HttpPart());
  if (!part || !part->IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create HTTP Part");
    return 0;
  }
  size_t position = 0;
  std::string line;
  // Stopping at headerEnd keeps the part's content out of the line reader.
  while (GetNextString(partText, headerEnd, &position, &line)) {
    size_t p = 0;
    std::string name;
    if (!KEL_GetToken(line.c_str(), &p, &name)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Part Header");
      return 0;
    }
    if (NameIs(name, "Content-Disposition:")) {
      std::string disposition;
      std::string key;
      std::string value;
      // Reads on from p in a fixed order: the disposition, the key "name", then its value. Quotes
      // and the equals sign are delimiters here, so they do not end up in the value.
      if (!KEL_GetToken(line.c_str(), &p, &disposition) || !KEL_GetTokenEx(line.c_str(), &p, &key, " \"=") ||
          key != "name" || !KEL_GetTokenEx(line.c_str(), &p, &value, " \"=")) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Part Header");
        return 0;
      }
      part->SetContentDisposition(disposition.c_str());
      part->SetContentName(value.c_str());
      // The file name is optional: when this test fails the part is still accepted, with its file
      // name left empty.
      if (KEL_GetTokenEx(line.c_str(), &p, &key, " \"=;") && key == "filename" &&
          KEL_GetTokenEx(line.c_str(), &p, &value, " \"=;")) {
        part->SetContentFileName(value.c_str());
      }
    } else if (NameIs(name, "Content-Type:")) {
      std::string type;
      if (!KEL_GetToken(line.c_str(), &p, &type)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid HTTP Part Header");
        return 0;
      }
      part->SetContentType(type.c_str());
    }
  }
  // The data ends before the CR LF that precedes the next boundary.
  const size_t dataStart = headerEnd + 4;
  // In the trace of ParseMultiPartData headerEnd is 1, dataStart 5 and dataEnd 6, which leaves the
  // one byte D. With nothing behind the blank line dataEnd falls below dataStart, and the length
  // becomes 0 instead of wrapping.
  const size_t dataEnd = partLength >= 2 ? partLength - 2 : 0;
  const size_t dataLength = dataEnd > dataStart ? dataEnd - dataStart : 0;
  // SetData takes a 32-bit length; a larger one is refused, as the cast would drop its upper bits.
  if (dataLength > 0xFFFFFFFFull || !part->SetData(partText + dataStart, static_cast<uint32_t>(dataLength))) return 0;
  // AddPart owns the part from here on and deletes it when it cannot be stored, so nothing is left
  // to free on failure.
  return request->AddPart(part.release());
}
