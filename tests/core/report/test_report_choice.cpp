// The report choice of the analysis operations: each operation's own limits
// for the report file and title, and the report element of a saved command
// in each form an operation writes it.

#include <gtest/gtest.h>

#include <string>

#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/report/KEL_ReportChoice.h"
#include "core/search/KEL_SearchOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/TestEnv.h"

namespace {

// "é" is two bytes: a cut at an odd byte count would split one.
const std::string kAccents = [] {
  // 2100 two-byte characters make 4200 bytes, more than the largest finite limit tested (4095), so
  // every finite limit has to cut the text.
  std::string text;
  for (int i = 0; i < 2100; ++i) text += "\xC3\xA9";
  return text;
}();

// Both limits count bytes, not characters. KEL_REPORT_NO_LIMIT means the text is kept whole.
struct Limits {
  size_t file;
  size_t title;
};

// What the setters and the stored form keep of a long file and title.
template <class Operation>
void ExpectLimits(KEL_QuorConfigUser* user, const Limits& limits) {
  // A cut drops a character that would not fit whole, so an odd limit keeps one byte less: 4095
  // keeps 4094 bytes and 255 keeps 254.
  const auto kept = [](size_t limit) {
    if (limit == KEL_REPORT_NO_LIMIT) return kAccents;
    return kAccents.substr(0, limit - limit % 2);
  };
  Operation operation(user);
  operation.SetReportFile(kAccents.c_str());
  operation.SetReportTitle(kAccents.c_str());
  EXPECT_EQ(operation.GetReportFile(), kept(limits.file));
  EXPECT_EQ(operation.GetReportTitle(), kept(limits.title));

  // A stored form written by another build may hold longer texts.
  KEL_ConfigObj stored("Operation");
  // Serializing first gives a complete stored form. The two texts are then overwritten in it
  // directly, past the setters, so only Deserialize is left to cut them.
  ASSERT_EQ(operation.Serialize(&stored), 1);
  ASSERT_EQ(stored.SetField("ReportFile", kAccents.c_str()), 1);
  ASSERT_EQ(stored.SetField("ReportTitle", kAccents.c_str()), 1);
  // A second object is used because the first already holds the cut texts and would pass even if
  // Deserialize read nothing.
  Operation read(user);
  ASSERT_EQ(read.Deserialize(&stored), 1);
  EXPECT_EQ(read.GetReportFile(), kept(limits.file));
  EXPECT_EQ(read.GetReportTitle(), kept(limits.title));

  // Null clears the text. The long texts are still set here, so an ignored null would show.
  operation.SetReportFile(nullptr);
  operation.SetReportTitle(nullptr);
  EXPECT_STREQ(operation.GetReportFile(), "");
  EXPECT_STREQ(operation.GetReportTitle(), "");
}

TEST(ReportChoice, EachOperationKeepsItsOwnLimits) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorConfigUser user(&product);
  {
    // Every instantiation of ExpectLimits fails at the same source lines, so the trace tells which
    // operation it was. The braces end each trace before the next one starts.
    SCOPED_TRACE("hash");
    ExpectLimits<KEL_HashOperation>(&user, {4095, 255});
  }
  {
    SCOPED_TRACE("search");
    ExpectLimits<KEL_SearchOperation>(&user, {4095, 255});
  }
  {
    SCOPED_TRACE("classification");
    ExpectLimits<KEL_ClsOperation>(&user, {KEL_REPORT_NO_LIMIT, 255});
  }
  {
    SCOPED_TRACE("disk space");
    ExpectLimits<KEL_SizeOperation>(&user, {KEL_REPORT_NO_LIMIT, 255});
  }
  {
    SCOPED_TRACE("duplicates");
    ExpectLimits<KEL_DupOperation>(&user, {KEL_REPORT_NO_LIMIT, 255});
  }
  {
    SCOPED_TRACE("monitor");
    ExpectLimits<KEL_MonOperation>(&user, {KEL_REPORT_NO_LIMIT, KEL_REPORT_NO_LIMIT});
  }
}

// The lines an export of `choice` adds.
std::string Exported(const KEL_ReportChoice& choice, const KEL_ReportXmlForm& form,
                     uint32_t levels = KEL_REPORT_ALL_LEVELS,
                     uint32_t items = KEL_REPORT_ALL_LEVELS, int* result = nullptr) {
  KEL_XmlExporter exporter;
  // Lines the exporter already holds before the choice is written are skipped by starting at this
  // count.
  const uint32_t first = exporter.GetLineCount();
  const int ok = choice.ExportXml(&exporter, form, levels, items);
  if (result) *result = ok;
  std::string text;
  // The lines are joined without a separator. The result is empty when the export adds nothing,
  // which the saving-off check relies on.
  for (uint32_t i = first; i < exporter.GetLineCount(); ++i) text += exporter.GetLine(i);
  return text;
}

// Keeps the parser and the parsed file together. Hold the object for as long as the element
// returned by Load is in use.
struct Parsed {
  KEL_XmlParser parser{1, 1};
  KEL_XmlFile file;
  const KEL_XmlElement* Load(const std::string& text) {
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value. The text
    // is printed on failure to show what did not parse.
    EXPECT_EQ(parser.LoadXmlData(text.data(), text.size(), &file), 1) << text;
    return file.GetFirstElement();
  }
};

TEST(ReportChoice, ReportElementReadsBackInEveryForm) {
  const KEL_ReportXmlForm titled{};
  const KEL_ReportXmlForm untitled{.depth = 2, .title = false};
  struct Case {
    const char* name;
    KEL_ReportXmlForm form;
    // The case with levels uses 3 and 7, two different values, so an export or import that swaps
    // levels and items fails.
    uint32_t levels;
    uint32_t items;
  } cases[] = {
      {"titled", titled, KEL_REPORT_ALL_LEVELS, KEL_REPORT_ALL_LEVELS},
      {"titled with levels", titled, 3, 7},
      {"untitled, nested", untitled, KEL_REPORT_ALL_LEVELS, KEL_REPORT_ALL_LEVELS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file and title hold an ampersand, angle brackets and quotes, so they come back equal
    // only if writing escapes them and reading undoes it.
    KEL_ReportChoice written{.save = 1, .type = 2, .file = "/srv/a & <b>.csv", .title = "T 'x'"};
    int result = 0;
    const std::string text = Exported(written, c.form, c.levels, c.items, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text.find("<title>") != std::string::npos, c.form.title);

    Parsed parsed;
    // ImportXml takes the parent and looks for the report element below it, so the exported lines
    // are wrapped in a command element first.
    const KEL_XmlElement* parent = parsed.Load("<command>" + text + "</command>");
    ASSERT_NE(parent, nullptr);
    // The preset title shows that the untitled form leaves the title alone: it must still be
    // "before" after the import.
    KEL_ReportChoice read{.title = "before"};
    uint32_t levels = 0;
    uint32_t items = 0;
    ASSERT_EQ(read.ImportXml(parent, c.form, KEL_REPORT_NO_LIMIT, KEL_REPORT_NO_LIMIT, &levels,
                             &items),
              1);
    EXPECT_EQ(read.save, 1);
    EXPECT_EQ(read.type, 2u);
    EXPECT_EQ(read.file, written.file);
    EXPECT_EQ(read.title, c.form.title ? written.title : "before");
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(items, c.items);
  }

  // Saving off writes nothing and reads back as no element at all.
  KEL_ReportChoice off{.type = 2, .file = "/srv/x"};
  EXPECT_EQ(Exported(off, titled), "");
  Parsed parsed;
  KEL_ReportChoice read;
  // A command without a report element is a success, not an error. Null is accepted for levels and
  // items here.
  ASSERT_EQ(read.ImportXml(parsed.Load("<command><other/></command>"), titled, 10, 10, nullptr,
                           nullptr),
            1);
  EXPECT_EQ(read.save, 0);
}

TEST(ReportChoice, RefusedReportElementChangesNothing) {
  const KEL_ReportXmlForm form{.lastType = 4, .owner = "Owner::ImportXml"};
  struct Case {
    const char* element;
    // The expected message, or null where none is checked. The last case has a valid type and
    // fails only at the empty export-levels, so a type stored before the whole element was
    // accepted would show.
    const char* report;
  } cases[] = {
      {"<report type='TEST'><save-to>/x</save-to></report>",
       "Owner::ImportXml: unsupported report type - TEST"},
      {"<report><save-to>/x</save-to></report>", "REPORT.TYPE property value is missing"},
      {"<report type='CSV'><export-levels></export-levels></report>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    qrxtest::ReportCapture reports;
    Parsed parsed;
    // These values differ from what the elements carry, for example "/old" against "/x", so a
    // partly applied import cannot go unnoticed. The same holds for the levels and items below.
    KEL_ReportChoice choice{.save = 0, .type = 1, .file = "/old", .title = "old"};
    uint32_t levels = 5;
    uint32_t items = 6;
    EXPECT_EQ(choice.ImportXml(parsed.Load(std::string("<command>") + c.element + "</command>"),
                               form, KEL_REPORT_NO_LIMIT, KEL_REPORT_NO_LIMIT, &levels, &items),
              0);
    EXPECT_EQ(choice.save, 0);
    EXPECT_EQ(choice.type, 1u);
    EXPECT_EQ(choice.file, "/old");
    EXPECT_EQ(choice.title, "old");
    EXPECT_EQ(levels, 5u);
    EXPECT_EQ(items, 6u);
    if (c.report) {
      EXPECT_TRUE(reports.Has(c.report)) << testing::PrintToString(reports.texts());
    }
  }
}

}  // namespace
