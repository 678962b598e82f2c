/*
 * Writes a report as one document to a file, a gzip file or a string list. An export resets its
 * content, opens the sink, lets the header, content and footer hooks write line after line into
 * it, and then commits or aborts the sink. A hook returns 0 for a failed line, which ends the
 * document and makes the export return 0. The stop event is looked at after the last line, so a
 * listing that ended early on a stop is not taken for a finished one. The escaping functions stand
 * apart and are applied by whoever writes a text; the frame itself escapes the document title.
 */
#include "core/report/KEL_ReportExporter.h"


#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/base/KEL_StringList.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/file/KEL_NewNameFile.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/text/KEL_Utf8.h"

namespace {

// New export files get the same permissions as any file the user makes.
constexpr unsigned kExportFileMode = 0666;

// Formats twice: the first pass measures, the second fills a buffer with room for the terminator,
// which the resize drops again. "%d files" with 12 measures 8, so the buffer takes 9 bytes and the
// text keeps 8. A null format or a formatting error gives an empty text, and the callers then
// write an empty line.
std::string FormatWhole(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
std::string FormatWhole(const char* format, va_list args) {
  if (!format) return std::string();
  va_list copy;
  // A pass uses up the va_list it reads, so measuring works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(needed));
  return text;
}

}  // namespace

std::string KEL_HtmlEscape(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = KEL_Utf8SequenceLength(text);
    // A length of 0 marks a byte that starts no valid sequence. It is spelled out and skipped
    // alone, so a stray E9 before "a" becomes \xE9a.
    if (length == 0) {
      const auto c = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
      text.remove_prefix(1);
      continue;
    }
    // The bytes of a longer sequence are all 0x80 or above, so its lead byte matches none of these
    // cases and the sequence is copied in one piece.
    switch (text[0]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.append(text.data(), length);
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string KEL_CsvField(std::string_view text) {
  std::string cell;
  // A spreadsheet would run such a cell as a formula.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
    cell = "'";
  cell += text;
  // The single quote is already part of the cell here, so it lands inside the double quotes:
  // =A1,"x" becomes "'=A1,""x""".
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string KEL_TextName(std::string_view name) {
  return KEL_StringStor::EscapeName(name.data(), name.size());
}

std::string KEL_CsvSummaryField(std::string_view name, std::string_view value) {
  // The length and the two slashes decide; the digits are not checked. A Date value of another
  // shape skips the rewrite.
  if (name != "Date" || value.size() != 10 || value[4] != '/' || value[7] != '/')
    return KEL_CsvField(value);
  std::string date(value);
  date[4] = date[7] = '-';
  return KEL_CsvField(date);
}

// --- sink ---------------------------------------------------------------------

KEL_ExportSink::KEL_ExportSink() = default;

KEL_ExportSink::~KEL_ExportSink() { Abort(); }

// Drops whatever an earlier open left uncommitted. The new file and stream stay in locals until
// both work, so a failed open leaves the sink closed.
int KEL_ExportSink::Open(const char* path, int compress) {
  Abort();
  if (!path || !*path) return 0;
  std::unique_ptr<KEL_AtomicFile> file(new (std::nothrow) KEL_AtomicFile);
  if (!file || !file->Open(path, kExportFileMode)) return 0;
  if (compress) {
    // The gzip stream writes where the file does: into the temporary file
    // (never the target) or straight into a device or FIFO.
    std::unique_ptr<KEL_GZFile> gzip(new (std::nothrow) KEL_GZFile(file->GetHandle(), "wb"));
    if (!gzip || !gzip->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ExportSink::Open: cannot start a gzip stream - %s",
                 KEL_ShownPath(path).c_str());
      return 0;  // `file` aborts as it goes
    }
    m_gzip = std::move(gzip);
  }
  m_file = std::move(file);
  return 1;
}

int KEL_ExportSink::Open(KEL_StringList* list) {
  Abort();
  m_list = list;
  return list ? 1 : 0;
}

int KEL_ExportSink::WriteLine(std::string_view text) {
  // Gzip must be tested first: a compressed export holds m_file too, and a line written there
  // directly would put plain bytes among the compressed ones.
  if (m_gzip) {
    std::string line(text);
    line += '\n';
    return m_gzip->Write(line.data(), static_cast<uint32_t>(line.size()));
  }
  if (m_file) {
    std::string line(text);
    line += '\n';
    return m_file->Write(line.data(), line.size());
  }
  // A string_view need not end in a null byte, so the list is given a terminated copy.
  if (m_list) return m_list->AddString(std::string(text).c_str());
  return 1;
}

int KEL_ExportSink::WriteFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatWhole(format, args);
  va_end(args);
  return WriteLine(text);
}

// Leaves the sink closed whatever the result, so a second call finds no file and gives 1.
int KEL_ExportSink::Commit() {
  m_list = nullptr;
  if (!m_file) return 1;
  int ok = 1;
  if (m_gzip) {
    // Closing puts the last compressed data and the gzip trailer into the temporary file, so it
    // has to come before the rename. If it fails, the rename is not tried.
    ok = m_gzip->Close();
    m_gzip.reset();
  }
  if (ok) ok = m_file->Commit();
  if (!ok) m_file->Abort();
  m_file.reset();
  return ok;
}

void KEL_ExportSink::Abort() {
  m_list = nullptr;
  m_gzip.reset();  // closed before its file goes
  if (m_file) m_file->Abort();
  m_file.reset();
}

int KEL_ExportSink::IsOpen() const { return m_file || m_list ? 1 : 0; }

// --- frame ----------------------------------------------------------------------

KEL_ReportExporter::KEL_ReportExporter(KEL_ExportReporter* reporter, uint32_t variant)
    : m_reporter(reporter ? reporter : &m_defaults), m_variant(variant) {
  m_valid = 1;
}

KEL_ReportExporter::~KEL_ReportExporter() = default;

int KEL_ReportExporter::WriteString(std::string_view text) { return m_sink.WriteLine(text); }

int KEL_ReportExporter::WriteFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatWhole(format, args);
  va_end(args);
  return WriteString(text);
}

int KEL_ReportExporter::WriteHtmlEnd() {
  return WriteString("</center>") && WriteString("</body>") && WriteString("</html>") ? 1 : 0;
}

int KEL_ReportExporter::WriteDocument() {
  return WriteHeader() && WriteContent() && WriteFooter() ? 1 : 0;
}

int KEL_ReportExporter::ExportToFile(const char* path) {
  ResetContent();
  const int compress = (m_variant & KEL_EXPORT_GZIP) && m_reporter->GetCompress();
  if (!m_sink.Open(path, compress)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create output file - %s", KEL_ShownPath(path).c_str());
    return 0;
  }
  // A stopped listing is a cut document: it never replaces the target.
  if (!WriteDocument() || IsStopRequested()) {
    m_sink.Abort();
    return 0;
  }
  return m_sink.Commit();
}

int KEL_ReportExporter::ExportToList(KEL_StringList* list) {
  if (!(m_variant & KEL_EXPORT_STRING_LIST) || !list) return 0;
  ResetContent();
  m_sink.Open(list);
  // Lines reach the caller's list as they are written. The Abort below takes none of them back; it
  // just lets go of the borrowed pointer.
  const int ok = WriteDocument() && !IsStopRequested() ? 1 : 0;
  m_sink.Abort();
  return ok;
}

int KEL_IsExportStopped(KEL_ExportReporter* reporter) {
  KEL_Event* stop = reporter ? reporter->GetStopEvent() : nullptr;
  return stop && stop->GetState() ? 1 : 0;
}

// Looks at the event at the time of the call, so a stop requested after some other failure also
// reads as canceled.
const char* KEL_ExportFailText(KEL_ExportReporter* reporter) {
  return KEL_IsExportStopped(reporter) ? "Operation Canceled" : "Operation Failed";
}

int KEL_ReportExporter::IsStopRequested() { return KEL_IsExportStopped(m_reporter); }

void KEL_ReportExporter::SetProgress(uint64_t done, uint64_t total) {
  // An empty listing has no percentage, and its total would be a division by zero. A count past
  // the total is held at 100; 2 of 3 gives 200 / 3, cut to 66.
  if (total == 0) return;
  if (done > total) done = total;
  m_reporter->SetProgress(static_cast<uint32_t>(done * 100 / total));
}

// Leaves the html, body and center elements open for WriteHtmlEnd to close. The style rules go out
// unescaped inside an HTML comment, so no rule may hold the characters that end one.
int KEL_ReportExporter::WriteHtmlHead(const std::string& title,
                                      const std::vector<std::string>& styles) {
  if (!WriteString("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                   "\"http://www.w3.org/TR/html4/loose.dtd\">") ||
      !WriteString("<html>") || !WriteString("<head>") ||
      !WriteFormat("<title>%s</title>", KEL_HtmlEscape(title).c_str()) ||
      !WriteString(KEL_HTML_CHARSET_META) || !WriteString("<style type=\"text/css\"><!--"))
    return 0;
  for (const std::string& rule : styles)
    if (!WriteString(rule)) return 0;
  return WriteString("--></style>") && WriteString("</head>") && WriteString("<body>") &&
         WriteString("<center>");
}
