#pragma once
// The disk-space report as a document: HTML, aligned text or CSV, on the
// report exporter frame (plain or gzip file, or a string list for an e-mail
// body).
//
// Document: HTML head; summary (the report's results rows and whether the
// filter is active); the category part when the reporter has categories;
// then one section per folder from the report's export tree (the root when
// none is set), as deep as the export levels and as wide as the items per
// level (largest first; the walk sorts the live tree). With the filter on,
// the filtered counters and marked files are shown and an item without
// filtered files writes no row: the CSV document counts written rows
// against the items per level, HTML and text count every visited item.
// Subfolder sections follow for every subfolder holding files, listed or
// not. The walk never polls the stop event.
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportExporter.h"

class KEL_SizeReport;
class KEL_SizeReporter;
class KEL_SizeTree;
class KEL_StringList;
struct tagKEL_SIZE_LIST_ITEM;

class KEL_SizeExporter : public KEL_ReportExporter {
 public:
  enum Format { kHtml = 0, kText = 1, kCsv = 2 };
  // `reporter` is borrowed and gives the options (none: every default).
  KEL_SizeExporter(KEL_SizeReporter* reporter, Format format);
  ~KEL_SizeExporter() override;

  // Writes `report` to `path` or into `list`. 1 when every line was written.
  int Export(KEL_SizeReport* report, const char* path);
  int Export(KEL_SizeReport* report, KEL_StringList* list);

 protected:
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override;

 private:
  int Prepare(KEL_SizeReport* report);
  int WriteSummary();
  // A failed category part is left out; the document goes on.
  void WriteCategoryPart();
  int WriteTree(KEL_SizeTree* node, uint32_t depth, int first);
  int WriteHeading(const KEL_SizeTree* node, uint32_t depth);
  int WriteRow(const tagKEL_SIZE_LIST_ITEM* item, uint32_t depth, uint32_t files,
               uint64_t space, uint64_t whole);
  void Values(const tagKEL_SIZE_LIST_ITEM* item, uint32_t* files, uint64_t* space) const;
  std::string Esc(const std::string& text) const;

  KEL_SizeReporter* m_size;  // borrowed, may be none
  Format m_format;
  KEL_SizeReport* m_report = nullptr;
  int m_filter = 0;
  uint32_t m_levels = 0xFFFFFFFFu;
  uint32_t m_perLevel = 0xFFFFFFFFu;
  uint64_t m_totalItems = 0;
  uint64_t m_visited = 0;
};
