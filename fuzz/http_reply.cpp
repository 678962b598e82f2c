// Fuzz target for the HTTP client's reply reading: the header-end search,
// the reply header parser and the chunk-size line parser, all on bytes as a
// server (or anyone on the path) could send them.
//
// Input: the reply bytes as they arrive.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/net/KEL_HttpClientRequest.h"
#include "core/net/KEL_HttpParser.h"
#include "core/net/KEL_HttpPart.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qrxfuzz::Silence();
  const char* text = reinterpret_cast<const char*>(data);
  KEL_HttpParser parser;

  size_t headerLength = 0;
  if (parser.IsHeaderReady(text, size, &headerLength)) QRX_FUZZ_CHECK(headerLength >= 4 && headerLength <= size);

  KEL_HttpClientRequest request;
  if (parser.ParseHttpHeader(text, size, &request)) {
    QRX_FUZZ_CHECK(request.GetReplyCode() >= 0 && request.GetReplyCode() <= 999);
    QRX_FUZZ_CHECK(request.GetChunked() >= -1 && request.GetChunked() <= 1);
    QRX_FUZZ_CHECK(std::string(request.GetContentType()).size() <= KEL_HTTP_TEXT_MAX);
  }

  // Every line as a chunk-size line, the way a chunked body is read.
  size_t start = 0;
  while (start <= size) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    uint64_t chunk = 0;
    if (KEL_HttpParser::ParseChunkSize(line, &chunk)) QRX_FUZZ_CHECK(chunk < (1ull << 63));
    start = end + 1;
  }
  return 0;
}
