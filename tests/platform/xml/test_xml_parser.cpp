/*
 * Checks the XML parser from raw bytes to element tree: naming, trimming, escaping, repair of
 * unescaped text, failures, and attributes seen as configuration fields. Most documents go in as
 * in-memory strings through Parse; the file test loads from a temporary folder instead. Where
 * reports matter, a ReportCapture is put in scope before the load and its count is compared
 * afterwards. Element pointers lead into the tree held by a KEL_XmlFile, so that object has to
 * outlive them.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlParser.h"
#include "platform/xml/KEL_XmlText.h"
#include "tests/support/TestEnv.h"

namespace {

// The parser dies on return, while the tree stays reachable through the caller's file. A failed
// load gives null, which callers must check before using the root.
KEL_XmlElement* Parse(KEL_XmlFile& file, const std::string& doc) {
  KEL_XmlParser parser(1, 1);
  if (!parser.LoadXmlData(doc.data(), doc.size(), &file)) return nullptr;
  return file.GetFirstElement();
}

// Folds a null element and a null value into one visible marker, because building a std::string
// from a null pointer is undefined.
std::string Value(const KEL_XmlElement* e) { return e && e->GetValue() ? e->GetValue() : "<none>"; }

}  // namespace

TEST(XmlParser, TreeHasUpperCaseNamesAttributesChildrenInOrderAndNoIndentText) {
  KEL_XmlFile file;
  // The input mixes a comment before the root, CRLF line ends, both quote styles, mixed-case names
  // and a self-closing tag.
  auto* root = Parse(file,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->\r\n\r\n"
                     "<Command name='a' Type=\"b\">\r\n\t<dir>/x</dir>\r\n\t<file>/y</file>\r\n"
                     "\t<dir>  /z  </dir>\r\n\t<empty></empty>\r\n\t<Nested><dir/></Nested>\r\n"
                     "</Command>\r\n");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->GetName(), "COMMAND");
  EXPECT_EQ(root->GetValue(), nullptr) << "indentation between children is no text";
  EXPECT_STREQ(root->GetAttribute("NAME"), "a");
  EXPECT_STREQ(root->GetAttribute("TYPE"), "b");
  EXPECT_EQ(root->GetAttribute("name"), nullptr) << "lookups are exact";
  // Direct children only: dir, file, dir, empty and Nested make five, and the dir inside Nested is
  // not counted.
  ASSERT_EQ(root->GetElementCount(), 5u);
  std::vector<std::string> dirs;
  for (auto* d = root->GetElement("DIR"); d; d = root->GetElement("DIR", d)) dirs.push_back(Value(d));
  EXPECT_EQ(dirs, (std::vector<std::string>{"/x", "/z"})) << "text around a value is trimmed";
  EXPECT_EQ(root->GetElement("EMPTY")->GetValue(), nullptr);
  EXPECT_EQ(root->GetElement("dir"), nullptr);
  // The lookup on the file finds the root itself as well as NESTED one level below it, unlike the
  // lookup on an element, which looks at its own children.
  EXPECT_EQ(file.GetElement("COMMAND"), root);
  EXPECT_STREQ(file.GetElement("NESTED")->GetElementAt(0)->GetName(), "DIR");

  KEL_XmlElement copy(*root);
  // The original is changed after the copy was made, so a shared child would show "changed" in the
  // copy.
  root->GetElement("FILE")->SetValue("changed");
  EXPECT_EQ(Value(copy.GetElement("FILE")), "/y") << "a copy is deep";
  // Walking by name goes on from the given child of this element only.
  dirs.clear();
  for (auto* d = copy.GetElement("DIR"); d; d = copy.GetElement("DIR", d)) dirs.push_back(Value(d));
  EXPECT_EQ(dirs, (std::vector<std::string>{"/x", "/z"})) << "walking a copy";
  EXPECT_EQ(copy.GetElement("DIR", root->GetElement("DIR")), nullptr) << "another element's child";
  EXPECT_EQ(root->GetElement("DIR", file.GetElement("NESTED")->GetElementAt(0)), nullptr);
}

TEST(XmlParser, EscapedValuesRoundTripExactly) {
  // Blanks at the ends and blank-only values are here because plain element text gets trimmed, so
  // the escaped form has to protect them. The literal is split before 41 because a hex escape
  // would otherwise take in those digits.
  const std::vector<std::string> values = {
      "Tom & Jerry's <\"best\"> > of",
      "tab\there, line\nfeed, carriage\rreturn",
      " leading and trailing blanks ",
      " ",
      "\t\r\n",
      "latin1 \xE9t\xE9 and lone \x80 and truncated \xE2\x82",
      "controls \x01\x1F\x7F end",
      "private \xEE\x80\x80 char, and \xEE\x80\x80" "41 hex-looking, and &#xE000;41",
      "C:\\Windows\\path and \\\\server",
      "\xF0\x9F\x98\x80 emoji \xC3\xA9",
      "\xEF\xBF\xBF not a character",
      "&amp; already looks escaped",
  };
  for (const auto& v : values) {
    const std::string esc = KEL_XmlEscape(v);
    // One escaped string serves in single quotes, in double quotes and as element text, so
    // KEL_XmlEscape has to cover both quote characters at once.
    const std::string doc = "<r>\r\n\t<v a='" + esc + "' b=\"" + esc + "\">" + esc + "</v>\r\n</r>\r\n";
    KEL_XmlFile file;
    qrxtest::ReportCapture capture;
    auto* root = Parse(file, doc);
    ASSERT_NE(root, nullptr) << doc;
    // Even bytes that are not valid UTF-8 must pass without a report once escaped.
    EXPECT_EQ(capture.count(), 0u);
    auto* e = root->GetElement("V");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Value(e), v) << "escaped: " << esc;
    EXPECT_EQ(std::string(e->GetAttribute("A")), v) << "escaped: " << esc;
    EXPECT_EQ(std::string(e->GetAttribute("B")), v) << "escaped: " << esc;
  }
}

TEST(XmlParser, UnescapedOldFilesAreRepaired) {
  // In "&&amp;&#65;&bogus;" the first & starts no reference and stays, &amp; gives &, &#65; gives
  // A, and the unknown name stays as written: "&&A&bogus;". Tag-like text likewise comes back
  // letter for letter, attributes included.
  struct Case {
    const char* doc;
    const char* text;
    const char* attr;  // value of attribute T, or null when none
  } cases[] = {
      {"<r><v>Tom & Jerry</v></r>", "Tom & Jerry", nullptr},
      {"<r><v>a < b</v></r>", "a < b", nullptr},
      {"<r><v>x<y</v></r>", "x<y", nullptr},
      {"<r><v>&&amp;&#65;&bogus;</v></r>", "&&A&bogus;", nullptr},
      {"<r><v t='a<b&c'>1</v></r>", "1", "a<b&c"},
      {"<r><v t=\"R&D\">caf\xE9</v></r>", "caf\xE9", "R&D"},
      {"<r><!-- a < & b --><v><![CDATA[<&>]]> & more</v></r>", "<&> & more", nullptr},
      // Tag-like text: a start tag never closed in its value, an end tag
      // that closes nothing, both next to text.
      {"<r><v>/a <b> c</v></r>", "/a <b> c", nullptr},
      {"<r><v>/a <b></v></r>", "/a <b>", nullptr},
      {"<r><v>x </b> y & <i>z</v><w>1</w></r>", "x </b> y & <i>z", nullptr},
      {"<r><v t='1'>a <b c='d'> e</v></r>", "a <b c='d'> e", nullptr},
  };
  for (const auto& c : cases) {
    KEL_XmlFile file;
    qrxtest::ReportCapture capture;
    auto* root = Parse(file, c.doc);
    ASSERT_NE(root, nullptr) << c.doc;
    // Repair is silent: a document that could be mended must not count as a failure.
    EXPECT_EQ(capture.count(), 0u) << c.doc;
    auto* v = root->GetElement("V");
    ASSERT_NE(v, nullptr) << c.doc;
    EXPECT_EQ(Value(v), c.text) << c.doc;
    // A null attr skips this check; it does not claim that T is absent.
    if (c.attr) {
      EXPECT_STREQ(v->GetAttribute("T"), c.attr) << c.doc;
    }
  }
}

TEST(XmlParser, BadDocumentsFailWithOneReport) {

  // Every <a> gets its end tag, so depth is the only reason left to refuse this document.
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<a>";
  for (int i = 0; i < 300; ++i) nested += "</a>";
  // Entity b stands for four times ten characters, so the document is refused although its
  // expansion would be just 40 characters long.
  const std::string bomb =
      "<?xml version='1.0'?><!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]>"
      "<r>&b;</r>";
  // "<r><v></r>" fails although the repair test accepts an unclosed <b>: that one stands next to
  // text inside a closed value, while here v itself is never closed.
  const std::vector<std::string> docs = {"", "   ", "<r><v></r>", "<r></r><s></s>", "just text",
                                         nested, bomb};
  for (const auto& doc : docs) {
    KEL_XmlFile file;
    qrxtest::ReportCapture capture;
    KEL_XmlParser parser(1, 1);
    EXPECT_EQ(parser.LoadXmlData(doc.data(), doc.size(), &file), 0) << doc.substr(0, 60);
    // One report exactly, so a failure is neither silent nor told twice. The text is cut to 60
    // characters to keep the nested document out of the message.
    EXPECT_EQ(capture.count(), 1u) << doc.substr(0, 60);
    EXPECT_EQ(file.GetFirstElement(), nullptr);
  }
}

TEST(XmlParser, FilesLoadAndFileFailuresAreReported) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("a.xml", "<plugin name='p'><class/></plugin>\n");
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlFile(path.c_str(), &file), 1);
  EXPECT_NE(file.GetElement("PLUGIN"), nullptr);
  EXPECT_NE(file.GetElement("CLASS"), nullptr);

  // KEL_FAULT_KIND_COUNT marks a case without an injected fault: a missing file and a folder fail
  // by themselves. The last two use the path that has just loaded well, so only the fault can make
  // them fail.
  struct Case {
    std::string path;
    KEL_FaultKind fault;
    int err;
  } cases[] = {{dir / "missing.xml", KEL_FAULT_KIND_COUNT, 0},
               {dir.path(), KEL_FAULT_KIND_COUNT, 0},
               {path, KEL_FAULT_OPEN, EACCES},
               {path, KEL_FAULT_READ, EIO}};
  for (const auto& c : cases) {
    qrxtest::ReportCapture capture;
    if (c.fault != KEL_FAULT_KIND_COUNT) KEL_FaultArm(c.fault, 1, c.err);
    EXPECT_EQ(parser.LoadXmlFile(c.path.c_str(), &file), 0) << c.path;
    // Disarmed before the ASSERT below, which leaves the test at once when it fails and would
    // leave the fault armed for later tests.
    KEL_FaultDisarmAll();
    // The file still held the tree of the good load when the first case ran, so a failed load must
    // also drop the old content.
    EXPECT_EQ(file.GetFirstElement(), nullptr);
    ASSERT_EQ(capture.count(), 1u);
    EXPECT_NE(capture.texts()[0].find(c.path), std::string::npos) << capture.texts()[0];
  }
  // This reads the error left by the last case, so the EIO case has to stay at the end of the
  // list.
  EXPECT_EQ(KEL_GetLastError(), 118u) << "EIO maps to device not ready";
}

TEST(XmlElement, AttributesAsConfigurationObject) {
  KEL_XmlFile file;
  auto* root = Parse(file, "<rule Tag='10F' op=\"CS\" empty='' text='a &amp; b'><child/></rule>");
  ASSERT_NE(root, nullptr);
  const KEL_ConfigObj* attrs = root->GetAttributes();
  ASSERT_NE(attrs, nullptr);
  EXPECT_EQ(root->GetAttributes(), attrs) << "built once and kept by the element";
  ASSERT_EQ(attrs->GetFieldCount(), 4u);
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"TAG", "10F"}, {"OP", "CS"}, {"EMPTY", ""}, {"TEXT", "a & b"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The preset text tells an empty attribute from a missing one: EMPTY must be found and must
    // overwrite "unset" with an empty string.
    std::string value = "unset";
    EXPECT_EQ(attrs->GetField(cases[i].name, &value), 1) << cases[i].name;
    EXPECT_EQ(value, cases[i].value);
    KEL_Field* field = nullptr;
    ASSERT_EQ(attrs->GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), cases[i].name) << "document order";
  }
  uint32_t number = 0;
  EXPECT_EQ(attrs->GetField("TAG", &number), 0) << "attributes are text fields";
  // An element without attributes gives an empty object, not null.
  EXPECT_EQ(root->GetElementAt(0)->GetAttributes()->GetFieldCount(), 0u);

  // Adding an attribute rebuilds the object; a copy builds its own.
  ASSERT_EQ(root->AddAttribute("POS", "128"), 1);
  // The earlier attrs pointer is not used from here on, since the object was rebuilt;
  // GetAttributes is called afresh.
  std::string pos;
  EXPECT_EQ(root->GetAttributes()->GetField("POS", &pos), 1);
  EXPECT_EQ(pos, "128");
  KEL_XmlElement copy(*root);
  EXPECT_NE(copy.GetAttributes(), root->GetAttributes());
  // Four attributes from the document plus the added POS.
  EXPECT_EQ(copy.GetAttributes()->GetFieldCount(), 5u);
  EXPECT_STREQ(copy.GetAttribute("TAG"), "10F");
}
