/*
 * Tests the exporter as a list of text lines that starts with a three-line header and is joined
 * into one string or saved to a file. Helper calls append whole elements, indented by the depth
 * given first and with their values escaped, and the tests compare the exact bytes, CRLF included.
 * Other tests make allocation, file creation and writing fail and check that lines and existing
 * files stay as they were. The last two send exported text through KEL_XmlParser and
 * KEL_XmlImporter, so writer and reader must agree on escaping and defaults.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/TestEnv.h"

namespace {

// Output is compared with these exact bytes, so a new version number in the exporter's header has
// to be repeated here.
const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- Quorix v5.0.25 https://www.quorix.org -->\r\n"
    "\r\n";

// The reported length is one more than the size of the string. After a failure the marker text
// makes the caller's comparison fail; Body throws std::out_of_range instead, because the marker is
// shorter than the header.
std::string ExportText(const KEL_XmlExporter& x) {
  std::string text;
  uint32_t length = 0;
  if (!x.ExportData(&text, &length)) return "<failed>";
  EXPECT_EQ(length, text.size() + 1);
  return text;
}

// The lines after the three header lines.
std::string Body(const KEL_XmlExporter& x) { return ExportText(x).substr(kHeader.size()); }

}  // namespace

TEST(XmlExporter, NewExporterSavesExactlyTheHeader) {
  qrxtest::TempDir dir;
  KEL_XmlExporter x;
  ASSERT_EQ(x.IsValid(), 1);
  EXPECT_EQ(x.GetLineCount(), 3u);
  // GetDataLength counts one extra byte per line, which makes 3 for the header.
  EXPECT_EQ(x.GetDataLength(), kHeader.size() + 3);
  std::string joined;
  for (const std::string& line : x.GetStringList()) joined += line;
  EXPECT_EQ(joined, kHeader);
  ASSERT_EQ(x.SaveFile((dir / "h.xml").c_str(), 1556), 1);
  EXPECT_EQ(qrxtest::ReadFile(dir / "h.xml"), kHeader);
}

TEST(XmlExporter, LinesAreIndentedWithTabsAndInsertedByPosition) {
  KEL_XmlExporter x;
  ASSERT_EQ(x.AddString(2, "<dir>%s</dir>", "/x"), 1);
  EXPECT_EQ(x.GetLine(3), "\t\t<dir>/x</dir>\r\n");
  // 17 is the new line itself: 2 tabs, 13 characters of element and CRLF. The 1 is its extra byte.
  EXPECT_EQ(x.GetDataLength(), kHeader.size() + 3 + 17 + 1);

  struct Case {
    uint32_t position;
    uint32_t expectedIndex;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {99, 4}};
  for (const auto& c : cases) {
    KEL_XmlExporter y;
    y.AddString(0, "%s", "<last/>");
    ASSERT_EQ(y.InsertString(c.position, 1, "<n>%u</n>", c.position), 1);
    EXPECT_EQ(y.GetLineCount(), 5u);
    EXPECT_EQ(y.GetLine(c.expectedIndex), "\t<n>" + std::to_string(c.position) + "</n>\r\n")
        << "position " << c.position;
  }
}

TEST(XmlExporter, LongLinesAreStoredWholeAroundTheLineBuffer) {
  // The path is n characters long, its slash included. The sizes sit on both sides of 512, and
  // 5000 and 70000 go far past it; none may be cut.
  for (size_t n : {510u, 511u, 512u, 513u, 5000u, 70000u}) {
    KEL_XmlExporter x;
    const std::string path = "/" + std::string(n - 1, 'p');
    ASSERT_EQ(x.AddString(3, "<dir>%s</dir>", path.c_str()), 1);
    EXPECT_EQ(x.GetLine(3), "\t\t\t<dir>" + path + "</dir>\r\n") << n;
    EXPECT_EQ(Body(x), x.GetLine(3));
  }
}

TEST(XmlExporter, HelpersWriteTheirElementsAndEscapeValues) {
  {
    KEL_XmlExporter x;
    // Empty texts and the value 1000000 are left out, so just the type remains.
    ASSERT_EQ(x.AddReportData(1, 2, "", "", 1000000, 1000000), 1);
    EXPECT_EQ(Body(x), "\t<report type='CSV'>\r\n\t</report>\r\n");
  }
  {
    KEL_XmlExporter x;
    // 0 items per level is written, because the value that gets left out is 1000000, not 0.
    ASSERT_EQ(x.AddReportData(0, 3, "/r/Tom & Jerry's.qzr", "<A>", 3, 0), 1);
    EXPECT_EQ(Body(x),
              "<report type='QZR'>\r\n"
              "\t<title>&lt;A&gt;</title>\r\n"
              "\t<save-to>/r/Tom &amp; Jerry&apos;s.qzr</save-to>\r\n"
              "\t<export-levels>3</export-levels>\r\n"
              "\t<items-per-level>0</items-per-level>\r\n"
              "</report>\r\n");
  }
  // A refused type must leave just the header lines, with no opened report element. 6 is refused
  // here although the importer reads the type TEST as 6.
  for (uint32_t type : {5u, 6u, 0xFFFFFFFFu}) {
    KEL_XmlExporter x;
    qrxtest::ReportCapture capture;
    EXPECT_EQ(x.AddReportData(0, type, "/p", "t", 1, 1), 0);
    EXPECT_TRUE(capture.Has("KEL_XmlExporter::AddReportData: unsupported report type - " +
                                std::to_string(static_cast<long>(type)),
                            5));
    EXPECT_EQ(x.GetLineCount(), 3u);
  }
  {
    KEL_XmlExporter x;
    // A blank line follows the opening tag and each of the two groups, directories first and files
    // second.
    ASSERT_EQ(x.AddCommandInputs(1, {"/a", "/b<c"}, {"/f"}), 1);
    EXPECT_EQ(Body(x),
              "\t<inputs>\r\n\r\n\t\t<dir>/a</dir>\r\n\t\t<dir>/b&lt;c</dir>\r\n\r\n"
              "\t\t<file>/f</file>\r\n\r\n\t</inputs>\r\n");
    KEL_XmlExporter y;
    // An empty group brings no blank line of its own, so only the one after the opening tag
    // remains.
    y.AddCommandInputs(0, {}, {});
    EXPECT_EQ(Body(y), "<inputs>\r\n\r\n</inputs>\r\n");
  }
}

TEST(XmlExporter, FailuresReportAndLeaveNothingBehind) {
  qrxtest::TempDir dir;
  KEL_XmlExporter x;
  x.AddString(0, "%s", "<a/>");
  {
    qrxtest::ReportCapture capture;
    // The armed fault makes the next AddString run out of memory. The line must be dropped as a
    // whole: 3 header lines and the first added one make the 4 expected.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
    EXPECT_EQ(x.AddString(0, "%s", "<lost/>"), 0);
    // Disarmed at once, so that the fault cannot reach later calls.
    KEL_FaultDisarmAll();
    EXPECT_EQ(x.GetLineCount(), 4u);
    EXPECT_EQ(capture.count(), 1u);
  }
  {
    qrxtest::ReportCapture capture;
    const std::string target = dir / "no/such/dir/x.xml";
    EXPECT_EQ(x.SaveFile(target.c_str(), 1556), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Cannot create file - " + target});
  }
  {
    const std::string target = dir.WriteFile("old.xml", "old content");
    qrxtest::ReportCapture capture;
    // The write fails while a file of that name exists. The old content must survive, and the
    // directory must hold just that one entry afterwards.
    KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
    EXPECT_EQ(x.SaveFile(target.c_str(), 1556), 0);
    KEL_FaultDisarmAll();
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Cannot save file - " + target});
    EXPECT_EQ(qrxtest::ReadFile(target), "old content");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file stays behind";
  }
  {
    qrxtest::ReportCapture capture;
    // ClearAll removes the header too, so the length is 0 and there is nothing to export or save.
    x.ClearAll();
    EXPECT_EQ(x.GetDataLength(), 0u);
    std::string text = "unchanged";
    EXPECT_EQ(x.ExportData(&text, nullptr), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(x.SaveFile((dir / "empty.xml").c_str(), 1556), 0);
    // ExportData and SaveFile report the same text, SaveFile prefix included, hence two equal
    // entries.
    EXPECT_EQ(capture.texts(), std::vector<std::string>(2, "KEL_XmlExporter::SaveFile: no data to save."));
  }
}

TEST(XmlExporter, SavedFilesHonourTheRequestedModeAndTheUmask) {
  qrxtest::TempDir dir;
  KEL_XmlExporter x;
  x.AddString(0, "%s", "<email/>");
  struct Case {
    mode_t mask;
    uint32_t permissions;
    unsigned expected;
  };
  // The umask belongs to the whole process, so the old one is kept and set again at the end.
  const mode_t old = ::umask(022);
  // The expected mode is permissions & ~mask: 0666 with 022 gives 0644, and with 077 it gives
  // 0600.
  for (const Case& c : {Case{022, 0666, 0644}, Case{077, 0666, 0600}, Case{022, 0600, 0600},
                        Case{002, 0640, 0640}}) {
    ::umask(c.mask);
    // A new file each time: a replaced one keeps its own mode.
    const std::string path = dir / "settings.xml";
    ::unlink(path.c_str());
    // 0666 goes through the call without the last argument, which checks that it is the default.
    ASSERT_EQ(c.permissions == 0666 ? x.SaveFile(path.c_str(), 1556)
                                    : x.SaveFile(path.c_str(), 1556, c.permissions),
              1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << "umask " << c.mask;
  }
  ::umask(old);
}

TEST(XmlExporter, ExportedReportDataReadsBackExactly) {
  // Markup characters, both kinds of quote, a byte that is not UTF-8 on its own, a control
  // character, and spaces after a slash and at the title's end must come back byte for byte.
  const std::string path = "/data/R&D <2024> 'final' \"v2\"/caf\xE9\x01/ lead";
  const std::string title = "Tom & Jerry's <report> ";
  KEL_XmlExporter x;
  x.AddString(0, "%s", "<command>");
  // The 1000000 items are not written, so the same number read below is the reader's default. The
  // 7 levels do travel in the text.
  x.AddReportData(1, 4, path.c_str(), title.c_str(), 7, 1000000);
  x.AddString(0, "%s", "</command>");
  std::string text;
  ASSERT_EQ(x.ExportData(&text, nullptr), 1);

  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(text.data(), text.size(), &file), 1);
  // The starting values differ from the expected ones, so an output that was never written shows.
  uint32_t type = 99, levels = 0, items = 0;
  char saveTo[KEL_XML_SAVE_TO_SIZE] = "";
  char gotTitle[KEL_XML_TITLE_SIZE] = "";
  KEL_XmlImporter importer;
  // The element is looked up in upper case although the document has it in lower case.
  ASSERT_EQ(importer.GetReportData(file.GetElement("REPORT"), &type, saveTo, gotTitle, &levels,
                                   &items),
            1);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(saveTo, path);
  EXPECT_EQ(gotTitle, title);
  EXPECT_EQ(levels, 7u);
  EXPECT_EQ(items, 1000000u);
}

TEST(XmlExporter, ExcludesWriteAndReadBack) {
  // The directories are the field names; the values stay empty.
  KEL_ConfigObj excludes("Excludes");
  excludes.AddField("/home/a & b", "");
  excludes.AddField("/tmp/<x>", "");
  KEL_XmlExporter x;
  ASSERT_EQ(x.AddExcludeDirs(1, &excludes), 1);
  EXPECT_EQ(Body(x),
            "\t<exclude>\r\n\r\n\t\t<dir>/home/a &amp; b</dir>\r\n\t\t<dir>/tmp/&lt;x&gt;</dir>\r\n"
            "\r\n\t</exclude>\r\n");

  struct Case {
    std::string doc;
    int result;
    // Fields present after the call. A failed read keeps what came before the bad element, hence
    // the 1 in those rows.
    size_t fields;
    const char* report;
  } cases[] = {
      {Body(x), 1, 2, nullptr},
      {"<exclude></exclude>", 1, 0, nullptr},
      {"<exclude><dir>/a</dir><file>/b</file></exclude>", 0, 1, "Invalid exclude element - FILE"},
      {"<exclude><dir>/a</dir><dir></dir></exclude>", 0, 1, "Exclude directory name is missing"},
      {"<exclude><dir>/a</dir><dir>/a</dir></exclude>", 0, 1, nullptr},
      // Written unescaped by an older version: the text comes back whole.
      {"<exclude><dir>/a <b> c</dir><dir>/d</dir></exclude>", 1, 2, nullptr},
  };
  for (const auto& c : cases) {
    KEL_XmlParser parser(1, 1);
    KEL_XmlFile file;
    ASSERT_EQ(parser.LoadXmlData(c.doc.data(), c.doc.size(), &file), 1) << c.doc;
    KEL_ConfigObj got("Excludes");
    // Must be gone after the call, as the count of 0 for an empty exclude element shows.
    got.AddField("stale", "");
    qrxtest::ReportCapture capture;
    EXPECT_EQ(KEL_XmlImporter().GetExcludes(file.GetFirstElement(), &got), c.result) << c.doc;
    EXPECT_EQ(got.GetFieldList()->GetCount(), c.fields) << c.doc;
    if (c.report) {
      EXPECT_TRUE(capture.Has(c.report, 5)) << c.doc;
    }
    // The repeated directory fails with no report text given in its row, so silence is demanded
    // only of successful reads.
    if (c.result) {
      EXPECT_EQ(capture.count(), 0u) << c.doc;
    }
  }
  // Names must come back decoded and in the order they were added.
  KEL_ConfigObj back("Excludes");
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  const std::string doc = Body(x);
  parser.LoadXmlData(doc.data(), doc.size(), &file);
  KEL_XmlImporter().GetExcludes(file.GetFirstElement(), &back);
  EXPECT_STREQ(back.GetFieldList()->GetNameByPos(0), "/home/a & b");
  EXPECT_STREQ(back.GetFieldList()->GetNameByPos(1), "/tmp/<x>");
}
