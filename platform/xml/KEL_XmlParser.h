#pragma once
// Reads an XML document into a KEL_XmlFile (an element tree).
//
// With upper-case names on, element and attribute names are upper-cased
// (ASCII letters only), as every reader of the system expects. With trimming
// on, blanks, TABs and line ends around an element's text are dropped, so
// whitespace that only indents child elements is no text; values written
// through KEL_XmlEscape keep their own leading and trailing blanks.
//
// Documents written by older rules without escaping (a stray "&" or "<" in a
// value, bytes that are not UTF-8) are read through the repair pass of
// KEL_XmlText.h when they do not parse as they stand. Document type
// declarations with entity definitions are refused (no entity expansion),
// and nesting deeper than KEL_XML_MAX_DEPTH or more than KEL_XML_MAX_NODES
// elements and attributes are refused.
//
// A parser object is used by one thread at a time; separate parsers may run
// in parallel.

#include <cstddef>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/xml/KEL_XmlFile.h"

constexpr size_t KEL_XML_MAX_DEPTH = 256;
constexpr size_t KEL_XML_MAX_FILE_SIZE = 64u * 1024u * 1024u;
// Elements plus attributes one parse may build: a parsed element costs some
// hundred bytes however short its text, so the document size alone does not
// bound the memory. Half a million is far above any plug-in, command or
// exchange file.
constexpr size_t KEL_XML_MAX_NODES = 500000;

class KEL_XmlParser : public KEL_Object {
 public:
  KEL_XmlParser(int upperCaseNames, int trimText);
  ~KEL_XmlParser() override = default;
  KEL_XmlParser(const KEL_XmlParser&) = delete;
  KEL_XmlParser& operator=(const KEL_XmlParser&) = delete;

  // Parses the file at `path` into `file` (replacing what it held). 1 on
  // success; 0 after one report, with `file` left empty.
  int LoadXmlFile(const char* path, KEL_XmlFile* file);
  // The same for a document in memory; `source` names it in reports.
  int LoadXmlData(const char* data, size_t length, KEL_XmlFile* file,
                  const char* source = "<memory>");

 private:
  int m_upperCaseNames;
  int m_trimText;
};
