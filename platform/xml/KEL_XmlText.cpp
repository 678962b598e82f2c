#include "platform/xml/KEL_XmlText.h"

#include <cstdint>

namespace {

constexpr char kEscapeRef[] = "&#xE000;";
constexpr char kEscapeUtf8[] = "\xEE\x80\x80";  // U+E000 as the parser delivers it
constexpr char kHex[] = "0123456789ABCDEF";

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the valid UTF-8 sequence at s[i] for a character XML allows
// (no surrogates, no U+FFFE/U+FFFF, no overlong forms), or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF))
    return 0;
  if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return n;
}

void AppendEscapedByte(std::string& out, unsigned char c) {
  out += kEscapeRef;
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// True when doc[i] == '&' starts a reference the parser resolves without a
// document type: one of the five predefined entities or a character reference.
bool IsReference(std::string_view doc, size_t i) {
  size_t j = i + 1;
  if (j < doc.size() && doc[j] == '#') {
    ++j;
    bool hex = j < doc.size() && doc[j] == 'x';
    if (hex) ++j;
    const size_t start = j;
    while (j < doc.size() && (hex ? HexValue(doc[j]) >= 0 : (doc[j] >= '0' && doc[j] <= '9'))) ++j;
    return j > start && j < doc.size() && doc[j] == ';';
  }
  for (std::string_view name : {"amp;", "lt;", "gt;", "apos;", "quot;"}) {
    if (doc.substr(j, name.size()) == name) return true;
  }
  return false;
}

// Copies one piece of character data (text or attribute value) at doc[i],
// repairing what the parser would refuse. Returns the bytes consumed.
size_t AppendRepairedData(std::string& out, std::string_view doc, size_t i) {
  const auto c = static_cast<unsigned char>(doc[i]);
  if (c == '&') {
    out += IsReference(doc, i) ? "&" : "&amp;";
    return 1;
  }
  if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
    AppendEscapedByte(out, c);
    return 1;
  }
  const size_t n = Utf8Length(doc, i);
  if (n == 0) {
    AppendEscapedByte(out, c);
    return 1;
  }
  out.append(doc.substr(i, n));
  return n;
}

// Copies a construct that runs from i to the end marker (inclusive), or to the
// end of the document. Returns the index after it.
size_t CopyThrough(std::string& out, std::string_view doc, size_t i, std::string_view end) {
  size_t e = doc.find(end, i);
  e = (e == std::string_view::npos) ? doc.size() : e + end.size();
  out.append(doc.substr(i, e - i));
  return e;
}

// Index of the '>' closing the tag that starts at doc[i] == '<', or npos when
// a '<' outside quotes or the end of the document comes first.
size_t FindTagEnd(std::string_view doc, size_t i) {
  char quote = 0;
  for (size_t j = i + 1; j < doc.size(); ++j) {
    const char c = doc[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '>') {
      return j;
    } else if (c == '<') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string KEL_XmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 16);
  size_t first = 0;
  while (first < value.size() && IsBlank(static_cast<unsigned char>(value[first]))) ++first;
  size_t last = value.size();
  while (last > first && IsBlank(static_cast<unsigned char>(value[last - 1]))) --last;

  for (size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    if ((i < first || i >= last) && IsBlank(c)) {
      AppendEscapedByte(out, c);
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '\'': out += "&apos;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\t': out += "&#x9;"; ++i; continue;
      case '\n': out += "&#xA;"; ++i; continue;
      case '\r': out += "&#xD;"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      AppendEscapedByte(out, c);
      ++i;
      continue;
    }
    const size_t n = Utf8Length(value, i);
    if (n == 0) {
      AppendEscapedByte(out, c);
      ++i;
    } else if (value.substr(i, n) == kEscapeUtf8) {
      out += kEscapeRef;
      out += kEscapeRef;
      i += n;
    } else {
      out.append(value.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string KEL_XmlDecodeValue(std::string_view value) {
  const std::string_view esc(kEscapeUtf8);
  if (value.find(esc) == std::string_view::npos) return std::string(value);
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (value.substr(i, esc.size()) != esc) {
      out += value[i++];
      continue;
    }
    const size_t next = i + esc.size();
    if (value.substr(next, esc.size()) == esc) {
      out += esc;
      i = next + esc.size();
    } else if (next + 2 <= value.size() && HexValue(value[next]) >= 0 &&
               HexValue(value[next + 1]) >= 0) {
      out += static_cast<char>(HexValue(value[next]) * 16 + HexValue(value[next + 1]));
      i = next + 2;
    } else {
      out += esc;
      i = next;
    }
  }
  return out;
}

std::string KEL_XmlRepairDocument(std::string_view doc) {
  std::string out;
  out.reserve(doc.size() + doc.size() / 8);
  size_t i = 0;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      i += AppendRepairedData(out, doc, i);
      continue;
    }
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<!--")) {
      i = CopyThrough(out, doc, i, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = CopyThrough(out, doc, i, "]]>");
    } else if (rest.starts_with("<?")) {
      i = CopyThrough(out, doc, i, "?>");
    } else if (rest.starts_with("<!")) {
      i = CopyThrough(out, doc, i, ">");
    } else {
      const size_t nameAt = (rest.size() > 1 && rest[1] == '/') ? i + 2 : i + 1;
      const size_t end = (nameAt < doc.size() && IsNameStart(static_cast<unsigned char>(doc[nameAt])))
                             ? FindTagEnd(doc, i)
                             : std::string_view::npos;
      if (end == std::string_view::npos) {
        out += "&lt;";
        ++i;
        continue;
      }
      // A tag: names pass as they stand, quoted values are repaired.
      char quote = 0;
      while (i <= end) {
        const char c = doc[i];
        if (quote && c == quote) {
          quote = 0;
          out += c;
          ++i;
        } else if (quote && c == '<') {
          out += "&lt;";
          ++i;
        } else if (quote) {
          i += AppendRepairedData(out, doc, i);
        } else {
          if (c == '\'' || c == '"') quote = c;
          out += c;
          ++i;
        }
      }
    }
  }
  return out;
}
