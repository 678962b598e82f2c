/*
 * Checks a single bookmark record in its three forms: the object with its set and get calls, the
 * configuration object it is stored in, and the XML line it exports. The tests build records with
 * Location, push them through Serialize or ExportXml, then read the result back and compare.
 * Widths matter throughout: a setter refuses text that is too long, while loading cuts it.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/config/KEL_QuorBookmark.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"

namespace {

// Setter results are dropped here, so callers must pass texts that fit: under 256 bytes for name
// and shortcut, under 4096 for the address.
KEL_QuorBookmark Location(const char* name, const char* address, const char* shortcut = "") {
  KEL_QuorBookmark b;
  b.SetName(name);
  b.SetAddress(address);
  b.SetShortcut(shortcut);
  return b;
}

}  // namespace

TEST(QuorBookmark, DefaultsAndSeparator) {
  KEL_QuorBookmark b;
  EXPECT_EQ(b.IsValid(), 1);
  EXPECT_EQ(b.GetId(), 0xFFFFFFFFu);
  EXPECT_EQ(b.GetType(), 1u);
  EXPECT_STREQ(b.GetName(), "");
  EXPECT_STREQ(b.GetAddress(), "");
  EXPECT_STREQ(b.GetShortcut(), "");

  b.MakeSeparator();
  EXPECT_EQ(b.GetType(), 0u);
  // Wrapping in std::string compares the characters; EXPECT_EQ on two char pointers would compare
  // addresses.
  EXPECT_EQ(std::string(b.GetName()), std::string(36, '-'));
  EXPECT_EQ(std::string(b.GetAddress()), std::string(36, '-'));
}

TEST(QuorBookmark, ConfigurationFormRoundTrips) {
  KEL_QuorBookmark written = Location("Home & 'work'", "/home/user/dir\nwith break", "Ctrl+B");
  written.SetId(42);
  KEL_ConfigObj object("Bookmark");
  ASSERT_EQ(written.Serialize(&object), 1);
  const char* const order[] = {"Id", "Type", "Name", "Address", "Shortcut"};
  ASSERT_EQ(object.GetFieldCount(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(object.GetFieldByIndex(i, &field), 1);
    EXPECT_STREQ(field->GetName(), order[i]);
  }

  KEL_QuorBookmark read;
  ASSERT_EQ(read.Deserialize(&object), 1);
  EXPECT_EQ(read.GetId(), 42u);
  EXPECT_EQ(read.GetType(), 1u);
  EXPECT_STREQ(read.GetName(), written.GetName());
  EXPECT_STREQ(read.GetAddress(), written.GetAddress());
  EXPECT_STREQ(read.GetShortcut(), "Ctrl+B");

  // Absent fields leave the record alone.
  KEL_ConfigObj partial("Bookmark");
  partial.AddField("Name", "Only name");
  ASSERT_EQ(read.Deserialize(&partial), 1);
  EXPECT_STREQ(read.GetName(), "Only name");
  EXPECT_EQ(read.GetId(), 42u);
  EXPECT_STREQ(read.GetAddress(), written.GetAddress());
}

TEST(QuorBookmark, TextWidthsHoldOnSetAndLoad) {
  KEL_QuorBookmark b;
  EXPECT_EQ(b.SetAddress(std::string(4095, 'p').c_str()), 1);
  EXPECT_EQ(b.SetAddress(std::string(4096, 'q').c_str()), 0);
  // The refused 4096 bytes left the earlier 4095 in place, so a failed set changes nothing.
  EXPECT_EQ(std::string(b.GetAddress()), std::string(4095, 'p'));
  EXPECT_EQ(b.SetName(std::string(256, 'n').c_str()), 0);
  EXPECT_EQ(b.SetShortcut(std::string(256, 's').c_str()), 0);

  KEL_ConfigObj object("Bookmark");
  // Unlike the setters, Deserialize accepts overlong text and still returns 1: 300 bytes become
  // 255, 5000 become 4095.
  object.AddField("Name", std::string(300, 'n'));
  object.AddField("Address", std::string(5000, 'a'));
  object.AddField("Shortcut", std::string(300, 's'));
  ASSERT_EQ(b.Deserialize(&object), 1);
  EXPECT_EQ(std::string(b.GetName()).size(), 255u);
  EXPECT_EQ(std::string(b.GetAddress()).size(), 4095u);
  EXPECT_EQ(std::string(b.GetShortcut()).size(), 255u);
}

TEST(QuorBookmark, ExportXmlWritesOneLinePerBookmark) {
  // Name, address and shortcut are filled on purpose: a separator's line must drop them. Type 7
  // below is exported as a separator too.
  KEL_QuorBookmark separator = Location("named anyway", "/somewhere", "Ctrl+S");
  separator.SetType(0);
  KEL_QuorBookmark odd = Location("odd", "/x");
  odd.SetType(7);
  struct Case {
    KEL_QuorBookmark bookmark;
    uint32_t level;
    const char* line;
  };
  const Case cases[] = {
      {separator, 1, "\t<separator/>\r\n"},
      {odd, 0, "<separator/>\r\n"},
      {Location("Projects", "/home/u/projects", "Ctrl+Shift+P"), 2,
       "\t\t<bookmark name='Projects' shortcut='Ctrl+Shift+P'>/home/u/projects</bookmark>\r\n"},
      {Location("Computer", "\\"), 1, "\t<bookmark name='Computer'>\\</bookmark>\r\n"},
      {Location("Bob's <stuff> & \"more\"", "/data/a&b"), 1,
       "\t<bookmark name='Bob&apos;s &lt;stuff&gt; &amp; &quot;more&quot;'>/data/a&amp;b"
       "</bookmark>\r\n"},
  };
  for (const Case& c : cases) {
    KEL_XmlExporter exporter;
    // The new line's index is the count taken before the export, so the test does not depend on
    // what a fresh exporter already holds.
    const uint32_t before = exporter.GetLineCount();
    ASSERT_EQ(c.bookmark.ExportXml(c.level, &exporter), 1);
    ASSERT_EQ(exporter.GetLineCount(), before + 1);
    EXPECT_EQ(exporter.GetLine(before), c.line);
  }
}

TEST(QuorBookmark, ExportedValuesReadBackExactly) {
  // The apostrophes would end the exported attributes early if left unescaped, and the address
  // ends in a space that the parser must not trim.
  const KEL_QuorBookmark b = Location("Bob's \"café\" <&>", "/tmp/x'y&z<w> ", "Alt+'");
  KEL_XmlExporter exporter;
  exporter.AddString(0, "<bookmarks>");
  ASSERT_EQ(b.ExportXml(1, &exporter), 1);
  exporter.AddString(0, "</bookmarks>");
  std::string text;
  uint32_t length = 0;
  ASSERT_EQ(exporter.ExportData(&text, &length), 1);

  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(text.data(), text.size(), &file), 1) << text;
  // The export writes lower-case tags, yet the upper-case names find them.
  const KEL_XmlElement* element = file.GetFirstElement()->GetElement("BOOKMARK");
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetAttribute("NAME"), b.GetName());
  EXPECT_STREQ(element->GetAttribute("SHORTCUT"), b.GetShortcut());
  EXPECT_STREQ(element->GetValue(), b.GetAddress());
}
