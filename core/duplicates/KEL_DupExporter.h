#pragma once
// The duplicate report as a document: HTML (KEL_DupExporterHtml), aligned
// text (KEL_DupExporterText) or CSV (KEL_DupExporterCsv), on the report
// exporter frame (plain or gzip file, no string list).
//
// Document: HTML head; summary (the report's "Results" rows and whether the
// filter is active); the category section when the reporter has categories;
// the set section: at most MaxSet sets in report order (with the filter on,
// only the sets marked Filtered) under the caption "[Top ]<m> Duplicate
// File Sets:", each with its files (HTML: an overview table with wasted-
// space bars, then one table per set, its original marked "O"); HTML end.
// Full names join the directory and the name with "/". The listing is not
// stopped half-way: a document is always written whole or not at all.

#include <cstdint>
#include <string>

#include "core/report/KEL_ReportExporter.h"

class KEL_DupFile;
class KEL_DupReport;
class KEL_DupReporter;
class KEL_DupSet;

class KEL_DupExporter : public KEL_ReportExporter {
 public:
  enum Format { kHtml = 0, kText = 1, kCsv = 2 };

  // `reporter` is borrowed and gives the options (none: every default).
  KEL_DupExporter(KEL_DupReporter* reporter, Format format);
  ~KEL_DupExporter() override;

  // Writes `report` to `path`. 1 on success; 0 with a file already at the
  // path left as it was.
  int Export(KEL_DupReport* report, const char* path);

 protected:
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override;

 private:
  int WriteSummary();
  // A failed category section is left out; the document goes on.
  void WriteCategorySection();
  int WriteSetsText();
  int WriteSetsHtml();
  // Calls `write` for each set the document lists, in report order; stops
  // at the first 0. Tells progress when `progress` is set.
  template <class Fn>
  int ForEachListedSet(int progress, Fn write);
  std::string FullName(const KEL_DupFile* file) const;
  const KEL_DupFile* Original(const KEL_DupSet* set) const;
  std::string Esc(const std::string& text) const;

  KEL_DupReporter* m_dup;  // borrowed, may be none
  Format m_format;
  KEL_DupReport* m_report = nullptr;
  int m_filter = 0;
  uint32_t m_maxSet = 1000;
  uint32_t m_listed = 0;  // m: sets the document lists
  uint32_t m_total = 0;   // n: sets it could list
};

class KEL_DupExporterHtml : public KEL_DupExporter {
 public:
  explicit KEL_DupExporterHtml(KEL_DupReporter* reporter) : KEL_DupExporter(reporter, kHtml) {}
};
class KEL_DupExporterText : public KEL_DupExporter {
 public:
  explicit KEL_DupExporterText(KEL_DupReporter* reporter) : KEL_DupExporter(reporter, kText) {}
};
class KEL_DupExporterCsv : public KEL_DupExporter {
 public:
  explicit KEL_DupExporterCsv(KEL_DupReporter* reporter) : KEL_DupExporter(reporter, kCsv) {}
};
