#pragma once
// The search report as a document: HTML, text, CSV or a plain result list,
// each a small variant of one exporter on the report exporter frame. An
// exporter is made for one export on the reporter's thread.
//
// Results are listed in index order, each as its size, modification date and
// time and its path (directory and name joined by "/"). HTML shortens paths
// to 90 characters and escapes every text; CSV quotes fields that need it;
// text, CSV and list keep paths whole; text and list write a path in the
// line store's escaped form ("\\", "\n", "\r"), so a name holding a line
// break stays one line. A stop request ends the listing after
// the current result and the document is thrown away (a file at the
// target stays as it was).

#include <cstdint>
#include <string>
#include <vector>

#include "core/report/KEL_ReportExporter.h"

class KEL_SearchReport;
class KEL_SearchReporter;
class KEL_StringList;

class KEL_SearchExporter : public KEL_ReportExporter {
 public:
  enum Format { kHtml = 0, kText = 1, kCsv = 2, kList = 5 };
  KEL_SearchExporter(KEL_SearchReporter* reporter, Format format);

  int Export(KEL_SearchReport* report, const char* path);
  int Export(KEL_SearchReport* report, KEL_StringList* list);

  // Reads a result list (type 5) written to a file back into its paths,
  // exactly. 0 when the file cannot be read or a line is not in the
  // escaped form.
  static int ReadResultList(const char* path, std::vector<std::string>* paths);

 protected:
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override;

 private:
  int WriteSummary();
  int WriteResults();

  KEL_SearchReporter* m_reporter;
  Format m_format;
  KEL_SearchReport* m_report = nullptr;
};

class KEL_SearchExporterHtml : public KEL_SearchExporter {
 public:
  explicit KEL_SearchExporterHtml(KEL_SearchReporter* r) : KEL_SearchExporter(r, kHtml) {}
};
class KEL_SearchExporterText : public KEL_SearchExporter {
 public:
  explicit KEL_SearchExporterText(KEL_SearchReporter* r) : KEL_SearchExporter(r, kText) {}
};
class KEL_SearchExporterCsv : public KEL_SearchExporter {
 public:
  explicit KEL_SearchExporterCsv(KEL_SearchReporter* r) : KEL_SearchExporter(r, kCsv) {}
};
class KEL_SearchExporterList : public KEL_SearchExporter {
 public:
  explicit KEL_SearchExporterList(KEL_SearchReporter* r) : KEL_SearchExporter(r, kList) {}
};
