#pragma once
// The classification report as a document: HTML (KEL_ClsExporterHtml),
// aligned text (KEL_ClsExporterText) or CSV (KEL_ClsExporterCsv), on the
// report exporter frame (plain or gzip file, no string list).
//
// Document: HTML head; summary; the tree section (category section, the
// top-level groups, then a section per group down to the export levels) or,
// with the report's export group, that group's section; the kept files of
// every class listed in a group section (largest class first, at most files
// per class of each); HTML end. The options (filter, levels, files per
// class, categories) come from the reporter. A stop ends the listing in
// progress and the document is completed; a kept file whose directory is
// not in the path table fails the export.

#include <cstdint>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "platform/containers/KEL_List.h"

class KEL_ClsReport;
class KEL_ClsReporter;
class KEL_ClsResultsClass;
class KEL_ClsResultsGroup;
class KEL_ClsResultTotals;

class KEL_ClsExporter : public KEL_ReportExporter {
 public:
  enum Format { kHtml = 0, kText = 1, kCsv = 2 };

  // `reporter` is borrowed and gives the options (none: every default).
  KEL_ClsExporter(KEL_ClsReporter* reporter, Format format);
  ~KEL_ClsExporter() override;

  // Writes `report` to `path`. 1 on success; 0 after a failure or a stop,
  // the file at `path` then as it was.
  int Export(KEL_ClsReport* report, const char* path);

 protected:
  void ResetContent() override;
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override;

 private:
  int WriteSummary();
  int WriteTreeSection();
  int WriteGroupSection(KEL_ClsResultsGroup* group, uint32_t depth, int withCategories);
  // A failed category section is left out; the document goes on.
  void WriteCategorySection();
  int WriteFileSection();
  int WriteClassBlock(KEL_ClsResultsClass* cls);

  int WriteCaption(const std::string& text);
  int WriteTableOpen();
  int WriteTableClose();
  // One row of a group listing (name, files, size, percent of `whole`);
  // `link` is the HTML anchor the name points to, empty for none.
  int WriteRow(const std::string& name, const std::string& link, uint32_t files,
               uint64_t space, uint64_t whole);

  uint32_t Files(const KEL_ClsResultTotals& totals) const;
  uint64_t Space(const KEL_ClsResultTotals& totals) const;
  int CountCategories() const;
  std::string Esc(const std::string& text) const;

  KEL_ClsReporter* m_cls;  // borrowed, may be none
  Format m_format;
  KEL_ClsReport* m_report = nullptr;
  int m_filter = 0;
  uint32_t m_levels = 0xFFFFFFFFu;
  uint32_t m_filesPerClass = 0xFFFFFFFFu;
  KEL_List<KEL_ClsResultsClass*> m_details;
  uint64_t m_detailSpace = 0;
};

class KEL_ClsExporterHtml : public KEL_ClsExporter {
 public:
  explicit KEL_ClsExporterHtml(KEL_ClsReporter* reporter) : KEL_ClsExporter(reporter, kHtml) {}
};
class KEL_ClsExporterText : public KEL_ClsExporter {
 public:
  explicit KEL_ClsExporterText(KEL_ClsReporter* reporter) : KEL_ClsExporter(reporter, kText) {}
};
class KEL_ClsExporterCsv : public KEL_ClsExporter {
 public:
  explicit KEL_ClsExporterCsv(KEL_ClsReporter* reporter) : KEL_ClsExporter(reporter, kCsv) {}
};
