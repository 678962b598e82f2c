// The classification exporters on small fixture reports, against expected
// documents: export levels 1, files per class 0, an active filter that
// marked nothing, twelve categories, an export group, a report without
// space. Also: gzip gives the plain document, a stop mid-listing completes
// the document, report texts are escaped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsExporter.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsReporter.h"
#include "platform/file/KEL_GZFile.h"
#include "tests/support/TestEnv.h"

namespace {

// Docs (Plain: Notes; Data) and Media (Pics); Notes keeps two files.
struct Tiny {
  explicit Tiny(uint64_t unit = 100) {
    report.SetReportTitle("Tiny <Report> & 'co'");
    report.SetDate("2026/12/14");
    report.SetTime("10:00:00");
    KEL_ClsResultsModule* m = report.GetResultsModule();
    m->SetModuleName("Plug & In");
    KEL_ClsResultsGroup *docs = nullptr, *plain = nullptr, *media = nullptr;
    KEL_ClsResultsClass *notes = nullptr, *data = nullptr, *pics = nullptr;
    EXPECT_EQ(m->AddGroup("Docs", &docs), 1);
    EXPECT_EQ(docs->AddGroup("Plain", &plain), 1);
    EXPECT_EQ(m->AddGroup("Media", &media), 1);
    EXPECT_EQ(m->AddClass("Notes", &notes), 1);
    EXPECT_EQ(m->AddClass("Data", &data), 1);
    EXPECT_EQ(m->AddClass("Pics", &pics), 1);
    plain->AddClass(notes);
    docs->AddClass(data);
    media->AddClass(pics);
    const uint32_t d = report.GetPathHash()->GetPathId("/d");
    const uint32_t mm = report.GetPathHash()->GetPathId("/m");
    Keep(notes, d, "n1.txt", unit);
    Keep(notes, d, "n2 'x'.txt", unit / 2);
    Keep(data, d, "a,b.dat", unit);
    Keep(pics, mm, "p.jpg", unit / 2);
    Totals(notes, 2, unit + unit / 2);
    Totals(data, 1, unit);
    Totals(pics, 1, unit / 2);
    Totals(plain, 2, unit + unit / 2);
    Totals(docs, 3, 2 * unit + unit / 2);
    Totals(media, 1, unit / 2);
    m->SetTotalFiles(4);
    m->SetTotalSpace(3 * unit);
    report.SetTotalFiles(4);
    report.SetTotalSpace(3 * unit);
    report.UpdateResults();
    groups = {docs, plain, media};
    classes = {notes, data, pics};
  }
  void Keep(KEL_ClsResultsClass* cls, uint32_t dir, const char* name, uint64_t size) {
    EXPECT_EQ(cls->GetFilePool()->AddFile(report.GetMemPool(), dir, name,
                                          static_cast<uint32_t>(size), 0, 0, 0, nullptr),
              1);
  }
  template <class T>
  static void Totals(T* item, uint32_t files, uint64_t space) {
    item->SetFileCount(files);
    item->SetTotalSize(space);
  }
  KEL_ClsReport report{nullptr, nullptr};
  std::vector<KEL_ClsResultsGroup*> groups;
  std::vector<KEL_ClsResultsClass*> classes;
};

// A category table of `count` categories, the i-th with (count - i) * 10
// bytes; those in `selected` are marked.
struct Categories {
  explicit Categories(int count, std::vector<int> selected = {}) {
    records.resize(static_cast<size_t>(count));
    names.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      names[i] = "Cat" + std::to_string(i);
      tagKEL_CLS_CATEGORY& c = records[i];
      c = {};
      c.name = names[i].data();
      c.count = static_cast<uint32_t>(i + 1);
      c.space = static_cast<uint64_t>(count - i) * 10;
      for (int s : selected) c.selected |= s == i ? 1 : 0;
      total += c.space;
      table.AddItem(&c, c.name);
    }
  }
  std::vector<tagKEL_CLS_CATEGORY> records;
  std::vector<std::string> names;
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*> table;
  uint64_t total = 0;
};

std::string Export(KEL_ClsReporter* reporter, KEL_ClsReport* report, int format,
                   const std::string& path) {
  int ok = 0;
  switch (format) {
    case 0: ok = KEL_ClsExporterHtml(reporter).Export(report, path.c_str()); break;
    case 1: ok = KEL_ClsExporterText(reporter).Export(report, path.c_str()); break;
    default: ok = KEL_ClsExporterCsv(reporter).Export(report, path.c_str()); break;
  }
  EXPECT_EQ(ok, 1);
  return qrxtest::ReadFile(path);
}


// One case of the table: how the reporter and report are set. Each case's
// expected documents are tests/data/cls_export/<file>.html, .txt and .csv
// (QRX_UPDATE_GOLDEN=1 rewrites them from the current output for review).
struct ExportCase {
  const char* file;
  int levels;          // -1: unlimited
  int filesPerClass;   // -1: unlimited
  int filter;
  int categories;      // number of categories, 0 none
  bool exportGroup;    // the report covers Docs only
  uint64_t unit;       // bytes of the largest file
  bool ties;           // equal sizes: the sort leaves their order open
};

const ExportCase kCases[] = {
    {"levels1", 1, -1, 0, 0, false, 100, false},
    {"no_files", -1, 0, 0, 0, false, 100, false},
    {"filter_no_marks", -1, -1, 1, 3, false, 100, false},
    {"categories12", -1, -1, 0, 12, false, 100, false},
    {"export_group", -1, -1, 0, 2, true, 100, false},
    {"no_space", -1, -1, 0, 0, false, 0, true},
};

const char* const kExtensions[] = {"html", "txt", "csv"};

std::string Document(const ExportCase& c, int format, const std::string& path, int compress = 0) {
  Tiny tiny(c.unit);
  KEL_ClsReporter reporter;
  if (c.levels >= 0) reporter.SetExportLevels(static_cast<uint32_t>(c.levels));
  if (c.filesPerClass >= 0) reporter.SetFilesPerClass(static_cast<uint32_t>(c.filesPerClass));
  reporter.SetFilterActive(c.filter);
  reporter.SetCompress(compress);
  Categories cats(c.categories);
  if (c.categories) {
    reporter.SetCategories(&cats.table);
    reporter.SetCatSpace(cats.total);
  }
  if (c.exportGroup) tiny.report.SetExportGroup(tiny.groups[0]);
  return Export(&reporter, &tiny.report, format, path);
}

std::string ReadGzip(const std::string& path) {
  KEL_GZFile file(path.c_str(), "rb");
  EXPECT_EQ(file.IsValid(), 1);
  std::string text;
  char buffer[4096];
  uint32_t count = 0;
  while (file.Read(buffer, sizeof buffer, &count) && count) text.append(buffer, count);
  return text;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

TEST(ClsExporter, DocumentsMatchTheExpectedOnes) {
  qrxtest::TempDir dir;
  const bool update = std::getenv("QRX_UPDATE_GOLDEN") != nullptr;
  for (const ExportCase& c : kCases) {
    for (int format = 0; format < 3; ++format) {
      const std::string golden = std::string(QRX_TEST_DATA_DIR) + "/cls_export/" + c.file + "." +
                                 kExtensions[format];
      const std::string doc = Document(c, format, dir / "doc");
      if (update) {
        FILE* f = std::fopen(golden.c_str(), "wb");
        ASSERT_NE(f, nullptr) << golden;
        std::fwrite(doc.data(), 1, doc.size(), f);
        std::fclose(f);
        continue;
      }
      const std::string expected = qrxtest::ReadFile(golden);
      ASSERT_FALSE(expected.empty()) << golden;
      if (c.ties)
        EXPECT_EQ(SortedLines(doc), SortedLines(expected)) << golden;
      else
        EXPECT_EQ(doc, expected) << golden;
      // The same document through gzip.
      const std::string gz = dir / "doc.gz";
      Document(c, format, gz, 1);
      EXPECT_EQ(ReadGzip(gz), doc) << golden;
    }
  }
}

// Stops the export once the first class block is written.
class StoppingReporter : public KEL_ClsReporter {
 public:
  void SetProgress(uint32_t percent) override {
    KEL_ClsReporter::SetProgress(percent);
    GetStopEvent()->Set();
  }
};

// A stop after the first class block fails the export: the file already
// at the target keeps its bytes and no temporary file is left.
TEST(ClsExporter, AStopMidListingKeepsTheOldFile) {
  qrxtest::TempDir dir;
  const std::string target = dir.WriteFile("doc", "last report\n");
  for (int format = 0; format < 3; ++format) {
    SCOPED_TRACE(format);
    Tiny tiny;
    StoppingReporter reporter;
    int ok = 1;
    switch (format) {
      case 0: ok = KEL_ClsExporterHtml(&reporter).Export(&tiny.report, target.c_str()); break;
      case 1: ok = KEL_ClsExporterText(&reporter).Export(&tiny.report, target.c_str()); break;
      default: ok = KEL_ClsExporterCsv(&reporter).Export(&tiny.report, target.c_str()); break;
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(qrxtest::ReadFile(target), "last report\n");
    EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"doc"});
  }
}

TEST(ClsExporter, ReportTextsAreEscaped) {
  qrxtest::TempDir dir;
  Tiny tiny;
  KEL_ClsResultsGroup* odd = nullptr;
  KEL_ClsResultsClass* cls = nullptr;
  KEL_ClsResultsModule* m = tiny.report.GetResultsModule();
  ASSERT_EQ(m->AddGroup("<b>&'\"", &odd), 1);
  ASSERT_EQ(m->AddClass("c,\"q\"", &cls), 1);
  odd->AddClass(cls);
  tiny.Keep(cls, tiny.report.GetPathHash()->GetPathId("/x,y"), "<i>\"q\".txt", 10);
  Tiny::Totals(cls, 1, 10);
  Tiny::Totals(odd, 1, 10);
  KEL_ClsReporter reporter;
  const std::string html = Export(&reporter, &tiny.report, 0, dir / "doc.html");
  EXPECT_NE(html.find("<a name='/&lt;b&gt;&amp;&#39;&quot;'>&lt;b&gt;&amp;&#39;&quot;</a>"),
            std::string::npos);
  EXPECT_NE(html.find("<td>/x,y/&lt;i&gt;&quot;q&quot;.txt</td>"), std::string::npos);
  EXPECT_EQ(html.find("<b>&"), std::string::npos);
  const std::string csv = Export(&reporter, &tiny.report, 2, dir / "doc.csv");
  EXPECT_NE(csv.find("\"c,\"\"q\"\"\",1 File,10 Bytes"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"/x,y/<i>\"\"q\"\".txt\""), std::string::npos) << csv;
}

TEST(ClsExporter, AnActiveFilterListsItsTotalsAndOnlyMarkedFiles) {
  qrxtest::TempDir dir;
  Tiny tiny;
  // The view's filter kept n2 of Notes only.
  KEL_ClsResultsClass* notes = tiny.classes[0];
  for (auto* f = notes->GetFilePool()->GetHead(); f; f = f->GetNext())
    f->GetItem()->filterMark = std::string(f->GetItem()->name) == "n2 'x'.txt";
  notes->SetFilterFiles(1);
  notes->SetFilterSpace(50);
  for (KEL_ClsResultsGroup* g : {tiny.groups[0], tiny.groups[1]}) {
    g->SetFilterFiles(1);
    g->SetFilterSpace(50);
  }
  tiny.report.GetResultsModule()->SetFilterFiles(1);
  tiny.report.GetResultsModule()->SetFilterSpace(50);
  KEL_ClsReporter reporter;
  reporter.SetFilterActive(1);
  const std::string csv = Export(&reporter, &tiny.report, 2, dir / "doc.csv");
  EXPECT_NE(csv.find("File Filter Active,Yes"), std::string::npos);
  EXPECT_NE(csv.find("Docs,1 File,50 Bytes,100.00%"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Media"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Data"), std::string::npos) << csv;
  EXPECT_NE(csv.find("Notes,1 of 1 File"), std::string::npos) << csv;
  EXPECT_NE(csv.find("/d/n2 'x'.txt"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("/d/n1.txt"), std::string::npos) << csv;
}

// The category rows of a text export line up by characters whatever bytes
// a name takes, and a category of no files reads "0 Files".
TEST(ClsExporter, CategoryRowsAlignByCharactersAndCountZeroFilesInThePlural) {
  qrxtest::TempDir dir;
  Tiny tiny;
  KEL_ClsReporter reporter;
  Categories cats(3);
  cats.names[1] = "Café Ürün 写真";
  cats.records[1].name = cats.names[1].data();
  cats.records[2].count = 0;
  reporter.SetCategories(&cats.table);
  reporter.SetCatSpace(cats.total);
  const std::string doc = Export(&reporter, &tiny.report, 1, dir / "doc.txt");
  // The column (in characters, a wide one counting two) where each row's
  // file count starts.
  std::vector<size_t> columns;
  for (const char* name : {"Cat0", "Café Ürün 写真", "Cat2"}) {
    const size_t at = doc.find(std::string("  ") + name);
    ASSERT_NE(at, std::string::npos) << name << "\n" << doc;
    const size_t count = doc.find_first_of("0123456789", at + 2 + std::strlen(name));
    size_t column = 0;
    for (size_t i = at; i < count; ++i) {
      const unsigned char byte = static_cast<unsigned char>(doc[i]);
      if ((byte & 0xC0) == 0x80) continue;
      column += byte >= 0xE0 ? 2 : 1;  // the row's three-byte characters are wide
    }
    columns.push_back(column);
  }
  EXPECT_EQ(columns[1], columns[0]) << doc;
  EXPECT_EQ(columns[2], columns[0]) << doc;
  EXPECT_NE(doc.find(" 0 Files "), std::string::npos) << doc;
  EXPECT_NE(doc.find(" 1 File "), std::string::npos) << doc;
}
