#pragma once
// Helpers of the exporter tests: a reporter that stops an export at a given
// progress, a CSV reader, the text documents' column padding and a runner
// that waits for an export thread to end. Header only: the tests that use it
// link the engine library.

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/report/KEL_ReportExporter.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/RunToEnd.h"

namespace qrxtest {

// Records every progress value and sets its stop event once the progress
// reaches `stopAt` (0: never).
class StopReporter : public KEL_ExportReporter {
 public:
  KEL_Event* GetStopEvent() override { return &stop; }
  void SetProgress(uint32_t percent) override {
    progress.push_back(percent);
    if (stopAt && percent >= stopAt) stop.Set();
  }
  uint32_t stopAt = 0;  // 0: never
  KEL_Event stop{1, 0};
  std::vector<uint32_t> progress;
};

// The records of a whole CSV document as a spreadsheet reads them: quoted
// fields per RFC 4180 (a blank after a separating comma, which older
// writers put there, is dropped).
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;  // an older writer's ", "
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// `text` padded with blanks to `width`, as the text documents align columns.
inline std::string Pad(const std::string& text, size_t width = 16) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Starts `exporter` on `report` and waits until it leaves the running state
// (11). Its status afterwards.
template <class Exporter, class Report>
uint32_t RunExport(Exporter* exporter, Report* report, uint32_t type, const std::string& path) {
  if (!exporter->StartExport(report, type, path.c_str())) return exporter->GetProcessStatus();
  WaitForEnd(exporter);
  return exporter->GetProcessStatus();
}

}  // namespace qrxtest
