#pragma once
// The frame of a reporter whose documents have a category section
// (classification, duplicates, disk space, change monitor): the report
// thread of its report type with the section's options, and the choice of
// the categories listed under this reporter's filter.
//
// Threads and ownership: as KEL_ReportThread and KEL_CategoryExportOptions.

#include <cstddef>
#include <cstdint>

#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/report/KEL_ReportThread.h"
#include "platform/containers/KEL_List.h"

template <class Report>
class KEL_CategoryReporterOf : public KEL_ReportThreadOf<Report>,
                               public KEL_CategoryExportOptions {
 public:
  // The categories a document lists and their caption (KEL_FillExpCats
  // with this reporter's filter). 1; 0 when `out` refuses a category.
  int FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                  KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length) {
    return KEL_FillExpCats(this->IsFilterActive(), categories, count, out, caption, length);
  }

 protected:
  explicit KEL_CategoryReporterOf(const KEL_ReportThreadTexts& texts)
      : KEL_ReportThreadOf<Report>(texts) {}
};
