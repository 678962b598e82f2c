#pragma once
// The summary of a run as its reports show it: an ordered table of rows
// {label, value} (date, time, counts, sizes, speed, time taken), built once
// per report and shown the ways the reports show it:
//  - stored as the text fields of a report's results object (StoreIn),
//    which windows, state files and exports read back (Of);
//  - printed to standard output, one padded line a row (Print);
//  - as the summary block that heads an HTML, text or CSV export (Write).
//
// Values are kept as given; every escape (HTML, CSV, a text export's name
// form) is applied by Write for the form it writes.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class KEL_ConfigObj;
class KEL_ReportExporter;

// The forms of the summary block; the numbers are the exporters' format codes.
enum class KEL_SummaryForm : uint32_t { kHtml = 0, kText = 1, kCsv = 2 };

// How the summary block of an export is laid out beyond its rows.
struct KEL_SummaryLayout {
  // The closing row that tells whether a file filter was on: its label and
  // the two values (the "on" value bold in HTML). No label: no such row.
  const char* filterLabel = nullptr;
  const char* filterOn = "Yes";
  const char* filterOff = "No";
  int filterActive = 0;
  // CSV: the "Date" row as the windows show dates (KEL_CsvSummaryField);
  // 0 keeps it as stored.
  int csvDates = 1;
  // Text: the title and the rows in the text export's name form
  // (KEL_TextName), as the preview documents write every text.
  int textNames = 0;
  // HTML without a filter row: the last row keeps the space below and an
  // empty row closes the table.
  int htmlOpenEnd = 0;
};

// The closing filter rows the exports use.
inline KEL_SummaryLayout KEL_SummaryFilterActive(int active) {
  return {.filterLabel = "File Filter Active", .filterActive = active};
}
inline KEL_SummaryLayout KEL_SummaryFilter(int active) {
  return {.filterLabel = "File Filter", .filterOn = "Active", .filterOff = "Inactive",
          .filterActive = active};
}

// How Print pads a row.
struct KEL_SummaryPrint {
  int width = 30;
  // 0: a row without a value prints its label alone; 1: "label - " all the same.
  int dashWhenEmpty = 0;
};

class KEL_ReportSummary {
 public:
  struct Row {
    std::string label;
    std::string value;
  };

  // --- building ---
  KEL_ReportSummary& Add(std::string label, std::string value);
  // A count in decimal.
  KEL_ReportSummary& AddCount(std::string label, uint64_t count);
  // A size as the reports show sizes (KEL_FormatSizeString).
  KEL_ReportSummary& AddSpace(std::string label, uint64_t bytes);
  // "Date" and "Time" as given.
  KEL_ReportSummary& AddStamp(std::string date, std::string time);
  // "Date" and "Time" of now, as the reports stamp a run.
  KEL_ReportSummary& AddDateTimeNow();
  // "Total Files" and "Total Space".
  KEL_ReportSummary& AddTotals(uint64_t files, uint64_t bytes);
  // "Performance" (`perSecond` with one decimal, then `unit`) and "Process
  // Time" (hh:mm:ss.mmm).
  KEL_ReportSummary& AddRun(double perSecond, uint64_t milliseconds,
                            const char* unit = "Files/Sec");
  // "Skipped Directories (Access Denied)", only when some were.
  KEL_ReportSummary& AddSkippedDirs(uint64_t count);

  // --- reading a stored summary ---
  // Every named field of `fields` (none: no rows) with its text; a whole
  // number field gives its value in decimal.
  static KEL_ReportSummary Of(const KEL_ConfigObj* fields);
  // The fields `names` of `fields`, in that order: a field's text, else its
  // number, else an empty value (a field missing gives a row without a value).
  static KEL_ReportSummary Pick(const KEL_ConfigObj* fields,
                                std::initializer_list<const char*> names);

  // Replaces the fields of `fields` with one text field a row. 0 at the
  // first field that cannot be added (the rows before it stay).
  int StoreIn(KEL_ConfigObj* fields) const;

  const std::vector<Row>& Rows() const { return m_rows; }

  // --- showing ---
  // One line a row on standard output: "label - value", the label padded
  // to `style.width`.
  void Print(const KEL_SummaryPrint& style = {}) const;
  // The summary block of an export: the title (HTML: a caption over a
  // summary table; text: with the note on names; then "Summary:"), one row
  // a line ("%-16s %s" in text, "label,value" in CSV), the filter row when
  // the layout names one, then an empty line (text and CSV) or the table's
  // end (HTML). 0 at the first line that could not be written.
  int Write(KEL_ReportExporter* out, KEL_SummaryForm form, const std::string& title,
            const KEL_SummaryLayout& layout = {}) const;

 private:
  std::vector<Row> m_rows;
};
