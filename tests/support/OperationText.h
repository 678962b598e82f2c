#pragma once
// The stored forms of an operation's settings as the operation tests read
// them: the text of its configuration object and the XML elements it adds
// to a saved command, and the reading of such elements back. Header only:
// the tests that use it link the engine library.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"

namespace qrxtest {

// The text of a configuration object named `objectName` that the
// operation's Serialize filled.
template <class Operation>
std::string StoredText(const Operation& operation, const char* objectName) {
  KEL_ConfigObj object(objectName);
  EXPECT_EQ(operation.Serialize(&object), 1);
  std::string out;
  object.SerializeToBuffer(&out);
  return out;
}

// The operation's elements as the exporter wrote them (no header lines).
template <class Operation>
std::vector<std::string> ExportedLines(Operation& operation) {
  KEL_XmlExporter exporter;
  const uint32_t first = exporter.GetLineCount();
  EXPECT_EQ(operation.ExportXml(&exporter), 1);
  std::vector<std::string> lines;
  for (uint32_t i = first; i < exporter.GetLineCount(); ++i) lines.push_back(exporter.GetLine(i));
  return lines;
}

inline std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line;
  return text;
}

// The exported elements as one text.
template <class Operation>
std::string ExportedText(Operation& operation) {
  return JoinedLines(ExportedLines(operation));
}

// Parses `document` and hands its first element to the operation's
// ImportXml; its result.
template <class Operation>
int ImportDocument(Operation* operation, const std::string& document) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  EXPECT_EQ(parser.LoadXmlData(document.data(), document.size(), &file), 1) << document;
  return operation->ImportXml(file.GetFirstElement());
}

}  // namespace qrxtest
