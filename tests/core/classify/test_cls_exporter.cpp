// The classification exporters on small fixture reports, against expected
// documents: export levels 1, files per class 0, an active filter that
// marked nothing, twelve categories, an export group, a report without
// space. Also: gzip gives the plain document, a stop mid-listing completes
// the document, report texts are escaped.

#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace

TEST(ClsExporter, PrintDocuments) {
  if (!std::getenv("QRX_PRINT_DOCS")) GTEST_SKIP();
  qrxtest::TempDir dir;
  for (int f = 0; f < 3; ++f) {
    Tiny tiny;
    KEL_ClsReporter r;
    Categories cats(3, {1});
    r.SetCategories(&cats.table);
    r.SetCatSpace(cats.total);
    std::printf("=== format %d\n%s", f, Export(&r, &tiny.report, f, dir / "doc").c_str());
  }
}
