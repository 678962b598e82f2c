#pragma once
// Escaping of values written into XML and decoding of values read back.
//
// Every value that a writer formats into an XML line (element text or
// attribute value) goes through KEL_XmlEscape; the parser hands values to
// callers through KEL_XmlDecodeValue, so any byte string survives a round
// trip exactly.
//
// Escaped form, for the bytes XML cannot carry:
//   - & < > ' " become &amp; &lt; &gt; &apos; &quot;
//   - TAB, LF and CR become &#x9; &#xA; &#xD; (the parser would otherwise
//     fold or normalise them)
//   - a byte that is not part of valid UTF-8, a control character other than
//     TAB, LF and CR, and a blank, TAB, LF or CR at the very start or end of
//     a value (element texts are trimmed on read) are written as the private
//     character U+E000 (as "&#xE000;") followed by the byte as two upper-case
//     hexadecimal digits
//   - a U+E000 that is part of the value itself is written as "&#xE000;"
//     twice.
// Reading decodes U+E000 + two hexadecimal digits back into the byte and
// U+E000 U+E000 into one U+E000; a lone U+E000 is kept as it stands.
//
// All functions are pure and thread-safe.

#include <string>
#include <string_view>

// The escaped form of `value` for element text and attribute values.
std::string KEL_XmlEscape(std::string_view value);
// Convenience for call sites that format with "%s": a null text is empty.
inline std::string KEL_XmlEscape(const char* value) {
  return KEL_XmlEscape(std::string_view(value ? value : ""));
}

// Undoes the private-character part of the escaped form on a value that the
// XML parser has already decoded (entities and character references).
std::string KEL_XmlDecodeValue(std::string_view value);

// Repairs a document written without escaping so that a conforming parser
// accepts it: a "&" that does not start an entity or character reference
// becomes "&amp;", a "<" that does not start markup (or that stands inside a
// quoted attribute value, or starts a tag that never closes inside its parent
// or closes nothing open, as "<dir>/a <b> c</dir>") becomes "&lt;", and bytes that are not valid UTF-8
// or are control characters XML forbids are written in the escaped form
// above. Comments, CDATA sections, processing instructions and the
// declaration pass unchanged. Applied only to documents that fail to parse
// as they stand.
std::string KEL_XmlRepairDocument(std::string_view document);
