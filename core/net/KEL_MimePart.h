#pragma once
// One part of a MIME message: its headers' values and its content exactly as
// it goes into the message (already transfer-encoded).
//
// A part owns its data and its sub-parts. Built and read by one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_MimePart : public KEL_Object {
 public:
  KEL_MimePart();
  ~KEL_MimePart() override;
  KEL_MimePart(const KEL_MimePart&) = delete;
  KEL_MimePart& operator=(const KEL_MimePart&) = delete;

  // Appends the part's headers, a blank line, the data and CR LF to `out`;
  // *length receives the bytes appended. 0 with "Invalid MIME part" for a
  // part that is neither inline text/plain, inline text/html nor an
  // attachment (nothing appended then).
  int Format(std::string& out, uint32_t* length) const;

  // Diagnostic dump to standard output, descending into sub-parts.
  virtual void Print(const char* prefix) const;

  const std::string& GetType() const { return m_type; }
  const std::string& GetSubtype() const { return m_subtype; }
  const std::string& GetEncoding() const { return m_encoding; }
  const std::string& GetCharset() const { return m_charset; }
  const std::string& GetFileName() const { return m_fileName; }
  const std::string& GetDisposition() const { return m_disposition; }
  const std::string& GetName() const { return m_name; }
  const std::string& GetData() const { return m_data; }
  uint32_t GetDataLength() const { return static_cast<uint32_t>(m_data.size()); }
  void SetType(const char* type, const char* subtype);
  void SetEncoding(const char* encoding) { m_encoding = encoding ? encoding : ""; }
  void SetCharset(const char* charset) { m_charset = charset ? charset : ""; }
  void SetFileName(const char* fileName) { m_fileName = fileName ? fileName : ""; }
  void SetDisposition(const char* disposition) { m_disposition = disposition ? disposition : ""; }
  void SetName(const char* name) { m_name = name ? name : ""; }
  void SetData(std::string data) { m_data = std::move(data); }

  // Takes ownership of `part` and appends it to the sub-parts.
  void AddPart(std::unique_ptr<KEL_MimePart> part) { m_parts.push_back(std::move(part)); }
  size_t GetPartCount() const { return m_parts.size(); }
  const KEL_MimePart* GetPart(size_t index) const {
    return index < m_parts.size() ? m_parts[index].get() : nullptr;
  }

 protected:
  void ClearParts() { m_parts.clear(); }

  std::string m_type = "text";
  std::string m_subtype = "plain";
  std::string m_encoding = "7bit";
  std::string m_charset = "US-ASCII";
  std::string m_fileName;
  std::string m_disposition = "inline";
  std::string m_name;
  std::string m_data;
  std::vector<std::unique_ptr<KEL_MimePart>> m_parts;
};
