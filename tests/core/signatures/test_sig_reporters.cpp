// The stored-set exports and the verification change reports in HTML, text
// and CSV: their rows, empty and damaged data files, a stop in a long
// listing, refused types, and the change list's limit.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include "core/signatures/KEL_SigExporter.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "platform/sync/KEL_Event.h"
#include "platform/text/KEL_Text.h"
#include "tests/core/signatures/SigRunRig.h"
#include "tests/support/RunToEnd.h"

namespace {

// What a checksum tool prints for `path` (lower case, as windows and
// exports now show digests).
std::string Printed(const char* tool, const std::string& path) {
  std::string text = qrxtest::ToolSum(tool, path);
  // The cast to unsigned char is needed because tolower() is undefined for negative values, which
  // a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using sigtest::Exists;
using sigtest::SigRunRig;
using sigtest::WaitFor;

// Counts matches that do not overlap, as the search resumes after each match: "aa" is found twice
// in "aaaa". `part` must not be empty, since the position would then stop moving.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class SigReports : public SigRunRig {
 protected:
  // Runs one export to its end; the final status.
  template <class T>
  uint32_t Export(KEL_SigManager* engine, int32_t id, int32_t type, const std::string& path) {
    T thread;
    // A refused start gives a value for callers to compare with the expected KEL_STATE constant,
    // and skips the wait for a thread that was not started.
    if (!thread.StartExport(engine, id, type, path.c_str())) return 0xFFFF;
    EXPECT_TRUE(qrxtest::WaitForEnd(&thread, 20000));
    // Asked after the first export has ended, so the refusal shows that the object is used up and
    // not just busy.
    EXPECT_EQ(thread.StartExport(engine, id, type, path.c_str()), 0);  // one export per object
    return thread.GetProcessStatus();
  }

  // A set whose data file holds `data`, listed in `engine`.
  int32_t MakeSet(KEL_SigManager* engine, const char* name, const std::string& data) {
    int32_t id = -1;
    EXPECT_EQ(engine->AddSignature(&user, name, 0, &id), 1);
    KEL_SigDescriptorFile* set = nullptr;
    EXPECT_EQ(engine->GetSigList()->GetSignature(id, &set), 1);
    // These values are fixed and do not follow from `data`. They are set on the descriptor in this
    // engine's list and not saved here, so the export has to go through the same engine.
    set->GetProperties()->AddField("Total Files", "3");
    set->GetProperties()->AddField("Signature Type", "SHA256");
    FILE* f = std::fopen(set->GetDataFileName(), "w");
    // The bytes are written as given, with no check of their form, which lets a test store a
    // damaged line.
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return id;
  }
};

TEST_F(SigReports, AStoredSetInEachFormat) {
  const std::string root = dir / "t";
  const std::string empty = dir.WriteFile("t/empty", "");
  // The comma makes the CSV export quote the path, and the angle brackets make the HTML export
  // escape it.
  const std::string comma = dir.WriteFile("t/a,b <x>.txt", "content");
  int32_t id = -1;
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);
  auto engine = NewEngine();
  // Exports print digests in lower case, as the checksum tools do.
  const std::string digest = Printed("sha256sum", comma);

  // Type 2 is CSV, 1 is text and 0 is HTML, for the change reports further down as well.
  ASSERT_EQ(Export<KEL_SigExporter>(engine.get(), id, 2, dir / "set.csv"), KEL_STATE_COMPLETED);
  const std::string csv = qrxtest::ReadFile(dir / "set.csv");
  EXPECT_EQ(csv.find("Summary:\n\nSignature Name,set\nDate,"), 0u) << csv;
  EXPECT_NE(csv.find("\nTotal Files,2\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\nSignature Type,SHA256\n\nSignatures:\n\n"), std::string::npos) << csv;
  // An empty file has no digest and shows NA. Its path has no comma, so it stands without quotes.
  EXPECT_NE(csv.find("\n0,NA," + empty + "\n"), std::string::npos) << csv;
  // "content" is 7 bytes long. The whole path is quoted, not just the part with the comma.
  EXPECT_NE(csv.find("\n7," + digest + ",\"" + comma + "\"\n"), std::string::npos) << csv;

  ASSERT_EQ(Export<KEL_SigExporter>(engine.get(), id, 1, dir / "set.txt"), KEL_STATE_COMPLETED);
  const std::string text = qrxtest::ReadFile(dir / "set.txt");
  char row[512];
  // The expected row is built with the same column layout: the size padded to 16 places on the
  // right, then the digest or NA, three blanks and the path.
  std::snprintf(row, sizeof row, "%-16s %s   %s", KEL_FormatSizeString(0).c_str(), "NA", empty.c_str());
  EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_NE(text.find("Signature Name   set\n"), std::string::npos) << text;

  ASSERT_EQ(Export<KEL_SigExporter>(engine.get(), id, 0, dir / "set.html"), KEL_STATE_COMPLETED);
  const std::string html = qrxtest::ReadFile(dir / "set.html");
  EXPECT_NE(html.find("<th>SHA256 Signature</th>"), std::string::npos);
  EXPECT_NE(html.find("<td>NA</td>"), std::string::npos);
  EXPECT_NE(html.find("a,b &lt;x&gt;.txt</td><td>" + digest + "</td>"), std::string::npos) << html;
  // The raw form must not appear anywhere in the page, where a browser would take it for a tag.
  EXPECT_EQ(html.find("<x>"), std::string::npos);
  // The last "Props" row carries the bottom padding.
  EXPECT_NE(html.find("<tr><td style='padding-bottom: 10px;'>Signature Type</td>"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
}

TEST_F(SigReports, EmptyAndDamagedDataFiles) {
  auto engine = NewEngine();
  const int32_t empty = MakeSet(engine.get(), "empty", "");
  // FormatLine() returns the line without its end, so the line break is added here.
  const std::string good = KEL_SigStorageFile::FormatLine(0, nullptr, 0, "/x/a") + "\n";
  // The bad line sits between two good ones, so the export has already read a valid row when it
  // meets the damage.
  const int32_t damaged =
      MakeSet(engine.get(), "damaged", good + "12 not-a-digest\n" + good);
  for (int32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    const std::string out = dir / ("empty" + std::to_string(type));
    ASSERT_EQ(Export<KEL_SigExporter>(engine.get(), empty, type, out), KEL_STATE_COMPLETED);
    const std::string doc = qrxtest::ReadFile(out);
    EXPECT_NE(doc.find(type == 0 ? "<div class='caption'>Signatures</div>" : "Signatures:\n\n"),
              std::string::npos);
    if (type != 0) {
      // "Signatures:" and two line breaks are 13 characters, so this shows that no row follows the
      // heading.
      EXPECT_EQ(doc.substr(doc.size() - 13), "Signatures:\n\n");
    }

    const std::string target = dir.WriteFile("damaged" + std::to_string(type), "earlier file");
    qrxtest::ReportCapture reports;
    // A failed export must leave a file already at the target as it was. The second call below
    // covers a target that did not exist, where nothing may be left behind.
    EXPECT_EQ(Export<KEL_SigExporter>(engine.get(), damaged, type, target), KEL_STATE_FAILED);
    EXPECT_TRUE(reports.Has("Error Reading Signature Storage"));
    EXPECT_EQ(qrxtest::ReadFile(target), "earlier file");
    EXPECT_EQ(Export<KEL_SigExporter>(engine.get(), damaged, type, dir / "none"), KEL_STATE_FAILED);
    EXPECT_FALSE(Exists(dir / "none"));
  }
  qrxtest::ReportCapture reports;
  // Type 3 is the first value past the three formats. Both classes refuse it with a message under
  // their own name, and neither creates the file.
  EXPECT_EQ(Export<KEL_SigExporter>(engine.get(), empty, 3, dir / "t3"), KEL_STATE_FAILED);
  EXPECT_TRUE(reports.Has("KEL_SigExporter: invalid report type - 3"));
  EXPECT_EQ(Export<KEL_SigReporter>(engine.get(), empty, 3, dir / "t3"), KEL_STATE_FAILED);
  EXPECT_TRUE(reports.Has("KEL_SigReporter: invalid report type - 3"));
  EXPECT_FALSE(Exists(dir / "t3"));
}

// Asks for a stop once a tenth of the listing is written.
class StopAtTenth : public KEL_ExportReporter {
 public:
  KEL_Event* GetStopEvent() override { return &stop; }
  void SetProgress(uint32_t percent) override {
    // Called by the exporter while it writes, so the stop arrives at a fixed point of the listing
    // and does not depend on timing.
    if (percent >= 10) stop.Set();
  }
  KEL_Event stop{1, 0};
};

// A stop a tenth of the way through fails the export: the file already at
// the target keeps its bytes, in text and in HTML.
TEST_F(SigReports, AStopInALongListingKeepsTheOldFile) {
  auto engine = NewEngine();
  std::string data;
  // The bytes not listed are zero. The digest need not match any file, because an export prints
  // what is stored and does not read the files.
  const unsigned char digest[32] = {1, 2, 3};
  for (int i = 0; i < 20000; ++i) {
    data += KEL_SigStorageFile::FormatLine(100, digest, 32, ("/data/file" + std::to_string(i)).c_str());
    data += "\n";
  }
  const int32_t id = MakeSet(engine.get(), "long", data);
  const std::string text = dir.WriteFile("long.txt", "old list\n");
  const std::string html = dir.WriteFile("long.html", "old page\n");
  {
    StopAtTenth reporter;
    // The exporter is called directly, without the thread class, so its result of 0 can be
    // checked. Each block has its own reporter, as a stop event set by the first would end the
    // second at once.
    EXPECT_EQ(KEL_SigExporterText(&reporter).Export(engine.get(), id, text.c_str()), 0);
    EXPECT_EQ(qrxtest::ReadFile(text), "old list\n");
  }
  {
    StopAtTenth reporter;
    EXPECT_EQ(KEL_SigExporterHtml(&reporter).Export(engine.get(), id, html.c_str()), 0);
    EXPECT_EQ(qrxtest::ReadFile(html), "old page\n");
  }
  // The unfinished output must be cleaned up too, and not just kept away from the target.
  for (const std::string& name : qrxtest::ListDir(dir.path()))
    EXPECT_EQ(name.find(".qrxtmp"), std::string::npos) << name;
}

TEST_F(SigReports, ChangeReportsListTheKeptChanges) {
  const std::string root = dir / "t";
  WriteFiles(1200, "c");
  int32_t id = -1;
  KEL_ConfigObj params;
  params.AddField("workers", "4");
  ASSERT_EQ(Sign({root}, &id, &params), KEL_STATE_COMPLETED);
  // Writes the same 1200 files again with other text, so each one differs from the signed state.
  WriteFiles(1200, "C");
  ASSERT_EQ(Verify(id, &params), KEL_STATE_COMPLETED_FINDINGS);

  // The reports come from `verifier` and not from a new engine, because the change list belongs to
  // the object that ran the verification.
  ASSERT_EQ(Export<KEL_SigReporter>(verifier.get(), id, 2, dir / "c.csv"), KEL_STATE_COMPLETED);
  const std::string csv = qrxtest::ReadFile(dir / "c.csv");
  // The rows stop at the list's limit of 999, while the summary below gives the full count of
  // 1200.
  EXPECT_EQ(Count(csv, ",Content Changed," + root + "/f"), 999u);
  EXPECT_NE(csv.find("\nChanged Files,1200\n"), std::string::npos) << csv.substr(0, 400);
  EXPECT_NE(csv.find("\n\nChanges:\n\n"), std::string::npos);

  ASSERT_EQ(Export<KEL_SigReporter>(verifier.get(), id, 1, dir / "c.txt"), KEL_STATE_COMPLETED);
  const std::string text = qrxtest::ReadFile(dir / "c.txt");
  EXPECT_EQ(Count(text, " Content Changed      " + root + "/f"), 999u);
  EXPECT_NE(text.find("\nChanged Files        1200\n"), std::string::npos);

  ASSERT_EQ(Export<KEL_SigReporter>(verifier.get(), id, 0, dir / "c.html"), KEL_STATE_COMPLETED);
  const std::string html = qrxtest::ReadFile(dir / "c.html");
  // The change type is the last cell of a row here, so counting it together with the row's end
  // counts rows.
  EXPECT_EQ(Count(html, "</td><td>Content Changed</td></tr>"), 999u);
  // The HTML summary is the signing run's, not the verification's.
  EXPECT_NE(html.find(">Signature Type</td>"), std::string::npos);
  EXPECT_EQ(html.find("Changed Files"), std::string::npos);

  // A report file that cannot be made comes before the set lookup.
  qrxtest::ReportCapture reports;
  // Both the id and the folder are bad in this call, so the message shows which check comes first.
  EXPECT_EQ(Export<KEL_SigReporter>(verifier.get(), 999, 1, dir / "no/such/dir/c.txt"), KEL_STATE_FAILED);
  EXPECT_TRUE(reports.HasSubstring("Cannot create report file - "));
  EXPECT_FALSE(reports.HasSubstring("Invalid signature id"));

  // A verification through the file output has no change list to report.
  KEL_ConfigObj fileParams;
  fileParams.AddField("reporter", "file");
  fileParams.AddField("save_text_report", (dir / "paths.txt").c_str());
  ASSERT_EQ(Verify(id, &fileParams), KEL_STATE_COMPLETED_FINDINGS);
  // The report still completes, with no change rows, although the verification itself had
  // findings.
  ASSERT_EQ(Export<KEL_SigReporter>(verifier.get(), id, 2, dir / "f.csv"), KEL_STATE_COMPLETED);
  EXPECT_EQ(Count(qrxtest::ReadFile(dir / "f.csv"), "Content Changed"), 0u);
}

}  // namespace
