#pragma once
// One part of a multipart/form-data body: its content and the headers that
// name it. Built by KEL_HttpParser and owned by the KEL_HttpRequest whose
// part list holds it.
//
// Text fields keep at most 255 bytes (longer values are cut). One thread
// uses a part at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_HttpPart : public KEL_Object {
 public:
  KEL_HttpPart();
  ~KEL_HttpPart() override;
  KEL_HttpPart(const KEL_HttpPart&) = delete;
  KEL_HttpPart& operator=(const KEL_HttpPart&) = delete;

  // The content as a NUL-terminated copy (none while empty).
  const char* GetData() const { return m_data.get(); }
  // Replaces the content with a copy of `length` bytes (0 empties it).
  // 0 only when memory runs out ("Cannot alloc %ld bytes of memory for HTTP
  // part"); the part is then empty.
  int SetData(const char* data, uint32_t length);
  uint32_t GetDataLength() const { return m_dataLength; }
  // Only the recorded length; the content stays.
  void SetDataLength(uint32_t length) { m_dataLength = length; }

  const char* GetContentType() const { return m_contentType.c_str(); }
  void SetContentType(const char* text);
  const char* GetContentDisposition() const { return m_contentDisposition.c_str(); }
  void SetContentDisposition(const char* text);
  const char* GetContentName() const { return m_contentName.c_str(); }
  void SetContentName(const char* text);
  const char* GetContentFileName() const { return m_contentFileName.c_str(); }
  void SetContentFileName(const char* text);

 private:
  std::unique_ptr<char[]> m_data;
  uint32_t m_dataLength = 0;
  std::string m_contentType;
  std::string m_contentDisposition;
  std::string m_contentName;
  std::string m_contentFileName;
};

// Longest text an HTTP record field keeps (without its NUL).
constexpr size_t KEL_HTTP_TEXT_MAX = 255;
// `text` cut to KEL_HTTP_TEXT_MAX bytes; empty for none.
std::string KEL_HttpFieldText(const char* text);
