#pragma once
// The frame under every report exporter: where the lines go (a file, a
// gzip file or a string list), how they are written, how an HTML document
// is closed, how a running export is stopped and how progress is told.
//
// Output rules that hold for every exporter built on it:
//  - A file export never destroys a file it did not make. Lines go to a
//    temporary file beside the target, which replaces the target only when
//    the document is complete. A stopped export is not complete: it fails
//    like an error does. After a failure or a stop the temporary file is
//    removed and a file already at the target stays as it was.
//  - A line is never cut, however long; file lines end in LF, and a string
//    list keeps lines without ends (it joins them with CR LF itself).
//  - Texts from a report (names, paths, owners, titles, group and category
//    names, anchors, links) go through KEL_HtmlEscape in HTML and through
//    KEL_CsvField in CSV, wherever they land; CSV fields are joined by a
//    bare comma. HTML heads declare UTF-8 (KEL_HTML_CHARSET_META), and
//    KEL_HtmlEscape keeps the page valid UTF-8 whatever bytes a name holds.
//
// An exporter is made for one export on its reporter's thread, runs one
// Export and is destroyed. It shares only the report (which nobody changes
// during an export) and the reporter's progress and stop event.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_AtomicFile;
class KEL_Event;
class KEL_GZFile;
class KEL_StringList;

inline constexpr const char* KEL_HTML_CHARSET_META =
    "<meta http-equiv='Content-Type' content='text/html; charset=utf-8'>";

// `text` with & < > " ' written as entities, for element text and
// attribute values alike. The result is valid UTF-8: a byte that is not
// part of a valid UTF-8 sequence (a Linux name may hold any byte) is shown
// as "\xHH", two upper-case hexadecimal digits. Every exporter escapes its
// HTML texts here.
std::string KEL_HtmlEscape(std::string_view text);
// `text` as one CSV field (RFC 4180; fields are joined by a bare comma,
// records end in LF): a text starting with = + - @, a tab or a carriage
// return first gets a single quote in front, so a spreadsheet shows it
// instead of running it as a formula; then the field stays as it is unless
// it holds a comma, a double quote, a line feed or a carriage return, when
// it goes between double quotes with every inner double quote doubled.
// Every exporter writes its CSV texts through here.
std::string KEL_CsvField(std::string_view text);
// `name` as a text export writes it: a backslash, line feed and carriage
// return as "\\", "\n" and "\r" (the line store's escaped form), so one
// entry stays one line. Text exports that write names say so in the note
// line under their title, KEL_TEXT_NAMES_NOTE.
std::string KEL_TextName(std::string_view name);
inline constexpr const char* KEL_TEXT_NAMES_NOTE =
    "(in names \\\\ stands for a backslash, \\n for a line feed, \\r for a carriage return)";
// A summary row's value as a CSV field. The row "Date" ("yyyy/mm/dd", as
// reports keep it) is written as the windows show dates, "yyyy-mm-dd".
std::string KEL_CsvSummaryField(std::string_view name, std::string_view value);

// What an exporter asks of the reporter it runs for. Reporters implement it;
// the defaults are a plain file and no stop or progress.
class KEL_ExportReporter {
 public:
  virtual ~KEL_ExportReporter() = default;
  // Non-zero asks for a gzip file (in the variants that allow one).
  virtual int GetCompress() { return 0; }
  // Polled (never consumed) before each row of a long listing; none when
  // the export cannot be stopped.
  virtual KEL_Event* GetStopEvent() { return nullptr; }
  // Percent of the longest listing done, 0 to 100.
  virtual void SetProgress(uint32_t /*percent*/) {}
};

// One output of an export: a file written through a temporary file beside
// its target (plain, or gzip when asked), or a string list. Exporters that
// hold their output themselves use a sink directly.
class KEL_ExportSink {
 public:
  KEL_ExportSink();
  // Abandons an uncommitted file.
  ~KEL_ExportSink();
  KEL_ExportSink(const KEL_ExportSink&) = delete;
  KEL_ExportSink& operator=(const KEL_ExportSink&) = delete;

  // Starts a file for `path`. 0 (nothing created, a report of the cause
  // made) when the temporary file or the gzip stream cannot be made.
  int Open(const char* path, int compress);
  // Sends the lines to `list` (borrowed); no file is touched. 0 for none.
  int Open(KEL_StringList* list);
  // One line. 1 when written; with nothing open, nothing is written and the
  // result is 1.
  int WriteLine(std::string_view text);
  int WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Completes a file: finishes the gzip stream, syncs and renames the
  // temporary file over the target. 0 (the target as it was) on failure. A
  // string list needs nothing: 1.
  int Commit();
  // Drops an uncommitted file and its temporary file; forgets a list.
  void Abort();
  int IsOpen() const;

 private:
  std::unique_ptr<KEL_AtomicFile> m_file;
  std::unique_ptr<KEL_GZFile> m_gzip;  // writes into m_file's temporary file
  KEL_StringList* m_list = nullptr;    // borrowed
};

// 1 when `reporter` (may be none) was asked to stop: a save of a whole
// report file then keeps the file at its target as it was, as exports do.
int KEL_IsExportStopped(KEL_ExportReporter* reporter);
// How an export thread that did not write its document ends its status
// text: "Operation Canceled" when `reporter` was asked to stop, else
// "Operation Failed".
const char* KEL_ExportFailText(KEL_ExportReporter* reporter);

// Variant flags: which sinks an exporter's engine allows.
enum : uint32_t {
  KEL_EXPORT_GZIP = 0x1,         // the reporter's compression option is honoured
  KEL_EXPORT_STRING_LIST = 0x2,  // the string-list entry exists
};

class KEL_ReportExporter : public KEL_Object {
 public:
  // `reporter` is borrowed (none: defaults of KEL_ExportReporter).
  KEL_ReportExporter(KEL_ExportReporter* reporter, uint32_t variant);
  ~KEL_ReportExporter() override;
  KEL_ReportExporter(const KEL_ReportExporter&) = delete;
  KEL_ReportExporter& operator=(const KEL_ReportExporter&) = delete;

  // One line to the open sink; with none open, nothing and 1.
  int WriteString(std::string_view text);
  // printf-style, formatted whole (no length limit), then WriteString.
  int WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "</center>", "</body>", "</html>", stopping at the first failed line.
  int WriteHtmlEnd();
  // The head of an HTML 4.01 document: doctype, title (escaped), charset,
  // the `styles` rules (KEL_ReportStyleSheet), then "<body>" and "<center>".
  int WriteHtmlHead(const std::string& title, const std::vector<std::string>& styles);

 protected:
  // Writes the document to `path`: resets the content, opens the sink
  // ("Cannot create output file - %s" and 0 when it cannot be made), writes
  // header, content and footer (a failed line ends the document at once)
  // and completes the file. 1 on success; 0 with the target as it was,
  // also when the reporter asked for a stop while the document was written.
  int ExportToFile(const char* path);
  // The same into `list`; 0 at once in variants without the string-list
  // entry, and 0 after a stop (the list then holds a cut document).
  int ExportToList(KEL_StringList* list);

  // The document, in three hooks; each returns 0 on a failed line. A
  // listing that meets a stop request may simply end early: the frame
  // throws the document away.
  virtual void ResetContent() {}
  virtual int WriteHeader() { return 1; }
  virtual int WriteContent() = 0;
  virtual int WriteFooter() { return 1; }

  // 1 when the reporter asks the export to stop (a zero-time look at its
  // stop event).
  int IsStopRequested();
  // Progress of the longest listing: done / total × 100, cut to an integer.
  void SetProgress(uint64_t done, uint64_t total);
  KEL_ExportReporter* GetReporter() const { return m_reporter; }

 private:
  int WriteDocument();

  KEL_ExportReporter* m_reporter;  // borrowed; never none (see the constructor)
  KEL_ExportReporter m_defaults;   // stands in for a missing reporter
  uint32_t m_variant;
  KEL_ExportSink m_sink;
};
