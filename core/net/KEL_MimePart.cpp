/*
 * Turns the stored values of one mail part into message text. Format picks the header layout from
 * the disposition and the type, then appends the data unchanged, so the data must already be in
 * the encoding that the header names. Print walks the sub-parts recursively, while Format leaves
 * them out.
 */
#include "core/net/KEL_MimePart.h"

#include <cstdio>

#include "platform/report/KEL_Report.h"

KEL_MimePart::KEL_MimePart() { m_valid = 1; }

KEL_MimePart::~KEL_MimePart() = default;

void KEL_MimePart::SetType(const char* type, const char* subtype) {
  m_type = type ? type : "";
  m_subtype = subtype ? subtype : "";
}

int KEL_MimePart::Format(std::string& out, uint32_t* length) const {
  // Text already in the buffer is kept, and the length counts from here: growing it from 200 to
  // 350 bytes reports 150.
  const size_t start = out.size();
  if (length) *length = 0;
  if (m_disposition == "inline" && m_type == "text" && m_subtype == "plain") {
    out += "Content-Type: text/plain;\r\n\tcharset=\"" + m_charset + "\"\r\n";
    out += "Content-Transfer-Encoding: " + m_encoding + "\r\n";
  } else if (m_disposition == "inline" && m_type == "text" && m_subtype == "html") {
    out += "Content-Type: text/html;\r\n\tcharset=\"" + m_charset + "\"\r\n";
    out += "Content-Transfer-Encoding: " + m_encoding + "\r\n";
    out += "Content-Disposition: inline\r\n";
  } else if (m_disposition == "attachment") {
    out += "Content-Type: " + m_type + "/" + m_subtype + ";\r\n\tname=\"" + m_name + "\"\r\n";
    out += "Content-Transfer-Encoding: " + m_encoding + "\r\n";
    out += "Content-Disposition: " + m_disposition + ";\r\n\tfilename=\"" + m_fileName + "\"\r\n";
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid MIME part");
    return 0;
  }
  // The empty line ends the headers; without it the data would be read as more header lines.
  out += "\r\n";
  out += m_data;
  out += "\r\n";
  if (length) *length = static_cast<uint32_t>(out.size() - start);
  return 1;
}

void KEL_MimePart::Print(const char* prefix) const {
  if (!prefix) prefix = "";
  std::printf("%s %s/%s %s %s \"%s\"\n", prefix, m_type.c_str(), m_subtype.c_str(), m_encoding.c_str(),
              m_disposition.c_str(), m_fileName.c_str());
  for (size_t i = 0; i < m_parts.size(); ++i) {
    // The prefix grows with the depth: "Msg" becomes "Msg P0", then "Msg P0 P1".
    const std::string sub = std::string(prefix) + " P" + std::to_string(i);
    m_parts[i]->Print(sub.c_str());
  }
}
