#include "platform/xml/KEL_XmlText.h"

#include <algorithm>
#include <cstdint>
#include <vector>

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

namespace {

// Where the tag starting at doc[i] == '<' ends (its '>'), or npos when the
// '<' starts no tag: no name follows, or another '<' or the end comes first.
size_t TagEndAt(std::string_view doc, size_t i) {
  const size_t nameAt = (i + 1 < doc.size() && doc[i + 1] == '/') ? i + 2 : i + 1;
  return (nameAt < doc.size() && IsNameStart(static_cast<unsigned char>(doc[nameAt])))
             ? FindTagEnd(doc, i)
             : std::string_view::npos;
}

bool HasText(std::string_view doc, size_t from, size_t to) {
  for (size_t k = from; k < to && k < doc.size(); ++k)
    if (!IsBlank(static_cast<unsigned char>(doc[k]))) return true;
  return false;
}

// Start offsets of tags that look like markup but belong to a value an older
// writer put in unescaped ("<dir>/a <b> c</dir>"): a start tag that is never
// closed inside its parent and an end tag that closes nothing open, each
// standing next to text. Elements are matched by name as the parser would.
// A broken document without such text ("<r><v></r>") stays broken.
std::vector<size_t> StrayTags(std::string_view doc) {
  struct Open {
    std::string_view name;
    size_t start;
    bool inText;
  };
  std::vector<Open> open;
  std::vector<size_t> stray;
  size_t markupEnd = 0;  // just after the last tag, comment or the like
  // Text right before or after the tag at [i, end].
  auto inText = [&](size_t i, size_t end) {
    const size_t next = doc.find('<', end + 1);
    return HasText(doc, markupEnd, i) ||
           HasText(doc, end + 1, next == std::string_view::npos ? doc.size() : next);
  };
  size_t i = 0;
  while ((i = doc.find('<', i)) != std::string_view::npos) {
    const std::string_view rest = doc.substr(i);
    if (rest.starts_with("<!--") || rest.starts_with("<![CDATA[") || rest.starts_with("<?") ||
        rest.starts_with("<!")) {
      const std::string_view end = rest.starts_with("<!--")        ? "-->"
                                   : rest.starts_with("<![CDATA[") ? "]]>"
                                   : rest.starts_with("<?")        ? "?>"
                                                                   : ">";
      const size_t e = doc.find(end, i);
      if (e == std::string_view::npos) break;
      i = e + end.size();
      markupEnd = i;
      continue;
    }
    const size_t end = TagEndAt(doc, i);
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    const bool closing = doc[i + 1] == '/';
    const size_t nameAt = closing ? i + 2 : i + 1;
    size_t nameEnd = nameAt;
    while (nameEnd < end && !IsBlank(static_cast<unsigned char>(doc[nameEnd])) &&
           doc[nameEnd] != '/' && doc[nameEnd] != '>')
      ++nameEnd;
    const std::string_view name = doc.substr(nameAt, nameEnd - nameAt);
    const bool text = inText(i, end);
    if (closing) {
      size_t depth = open.size();
      while (depth > 0 && open[depth - 1].name != name) --depth;
      if (depth == 0) {
        if (text) stray.push_back(i);  // closes nothing
      } else {
        // Start tags above the one this closes never closed.
        for (size_t k = depth; k < open.size(); ++k)
          if (open[k].inText) stray.push_back(open[k].start);
        open.resize(depth - 1);
      }
    } else if (doc[end - 1] != '/') {
      open.push_back(Open{name, i, text});
    }
    i = end + 1;
    markupEnd = i;
  }
  // The document element itself is never taken for text: without it there
  // is nothing to repair.
  for (size_t k = 1; k < open.size(); ++k)
    if (open[k].inText) stray.push_back(open[k].start);
  std::sort(stray.begin(), stray.end());
  return stray;
}

}  // namespace

std::string KEL_XmlRepairDocument(std::string_view doc) {
  std::string out;
  out.reserve(doc.size() + doc.size() / 8);
  const std::vector<size_t> stray = StrayTags(doc);
  size_t nextStray = 0;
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
      while (nextStray < stray.size() && stray[nextStray] < i) ++nextStray;
      const bool isStray = nextStray < stray.size() && stray[nextStray] == i;
      const size_t end = isStray ? std::string_view::npos : TagEndAt(doc, i);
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
