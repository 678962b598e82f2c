/*
 * Keeps one form part's content as an owned, NUL-terminated copy, and its text fields cut to
 * KEL_HTTP_TEXT_MAX bytes by KEL_HttpFieldText.
 */
#include "core/net/KEL_HttpPart.h"

#include <cstring>
#include <new>

#include "platform/report/KEL_Report.h"

std::string KEL_HttpFieldText(const char* text) {
  if (!text) return std::string();
  // strnlen looks at 255 bytes at most, so a longer text is cut there.
  return std::string(text, strnlen(text, KEL_HTTP_TEXT_MAX));
}

KEL_HttpPart::KEL_HttpPart() { m_valid = 1; }

KEL_HttpPart::~KEL_HttpPart() = default;

int KEL_HttpPart::SetData(const char* data, uint32_t length) {
  // The old content is freed first, so `data` must not point into it.
  m_data.reset();
  m_dataLength = 0;
  if (length == 0) return 1;
  // Computed in 64 bits, so the extra byte for the NUL cannot wrap 4,294,967,295 to 0.
  const uint64_t size = static_cast<uint64_t>(length) + 1;
  m_data.reset(new (std::nothrow) char[size]);
  if (!m_data) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory for HTTP part", static_cast<long>(size));
    return 0;
  }
  if (data) std::memcpy(m_data.get(), data, length);
  else std::memset(m_data.get(), 0, length);
  m_data[length] = 0;
  m_dataLength = length;
  return 1;
}

void KEL_HttpPart::SetContentType(const char* text) { m_contentType = KEL_HttpFieldText(text); }
void KEL_HttpPart::SetContentDisposition(const char* text) { m_contentDisposition = KEL_HttpFieldText(text); }
void KEL_HttpPart::SetContentName(const char* text) { m_contentName = KEL_HttpFieldText(text); }
void KEL_HttpPart::SetContentFileName(const char* text) { m_contentFileName = KEL_HttpFieldText(text); }
