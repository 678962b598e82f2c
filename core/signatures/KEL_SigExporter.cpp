/*
 * Writes a signature set to an HTML, text or CSV document, either as its stored records or as the
 * changes found by a verification. StartExport keeps the manager and set id and begins the run,
 * which goes through WriteDocument to one function that picks the writer by format. Stored records
 * are read one at a time from the set's data file; changes come from the manager's output. The
 * writers poll the reporter's stop event between rows and send it their progress. The manager, its
 * set and its output are borrowed and must stay in place until the run ends.
 */
#include "core/signatures/KEL_SigExporter.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "core/config/libquor.h"
#include "core/report/KEL_ReportStyle.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/libsig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

// --- the export thread ----------------------------------------------------------------

namespace {

constexpr KEL_ReportThreadTexts SigTexts(const char* name) {
  return {.name = name, .threadError = "Cannot start process thread"};
}

}  // namespace

KEL_SigExportThread::KEL_SigExportThread(const KEL_ReportThreadTexts& texts, int changes)
    : KEL_ReportThread(texts), m_changes(changes) {}

KEL_SigExporter::KEL_SigExporter() : KEL_SigExportThread(SigTexts("KEL_SigExporter"), 0) {}

KEL_SigReporter::KEL_SigReporter() : KEL_SigExportThread(SigTexts("KEL_SigReporter"), 1) {}

int KEL_SigExportThread::StartExport(KEL_SigManager* manager, int32_t id, int32_t type,
                                     const char* path) {
  // The idle check comes before the members are touched, because a run still under way reads them
  // in WriteDocument. For the same reason both are set before BeginExport.
  if (!IsIdle("StartExport")) return 0;
  m_manager = manager;
  m_signatureId = id;
  return BeginExport(type, path, nullptr);
}

int KEL_SigExportThread::WriteDocument(uint32_t type, const char* path) {
  // A failed document never replaced the target (see the header), so a
  // file already at the path is left as it was.
  return KEL_SigWriteDocument(this, m_changes, static_cast<int32_t>(type), m_manager,
                              m_signatureId, path);
}

// --- what the writers share -------------------------------------------------------------

namespace {

// The values are the format numbers callers pass to KEL_SigWriteDocument, which casts to this
// type, so they must not be renumbered.
enum Format { kHtml = 0, kText = 1, kCsv = 2 };

const char* const kTitle = "Quorix File System Signature";
// Applies to the HTML tables only; text and CSV documents carry the full path.
constexpr size_t kHtmlPathChars = 60;
constexpr const char* kEmptyRow = "<tr><td></td></tr>";

// Returns a pointer into the manager's list, which keeps ownership: deleting the set or clearing
// the list leaves it dangling. An unknown id and a null manager are reported alike.
KEL_SigDescriptorFile* FindSet(KEL_SigManager* manager, int32_t id) {
  KEL_SigDescriptorFile* descriptor = nullptr;
  if (!manager || !manager->GetSigList()->GetSignature(id, &descriptor) || !descriptor) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid signature id - %ld", static_cast<long>(id));
    return nullptr;
  }
  return descriptor;
}

// A storage of its own, open on the set's data file.
std::unique_ptr<KEL_SigStorage> OpenStorage(KEL_SigDescriptorFile* descriptor) {
  // Held by the smart pointer from the start, so a storage that fails to open is destroyed on the
  // way out.
  std::unique_ptr<KEL_SigStorage> storage(KEL_SigCreateStorageEx(nullptr, descriptor));
  if (!storage) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Creating Signature Storage");
    return nullptr;
  }
  if (!storage->Open(descriptor->GetDataFileName(), nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to Open Signature Storage");
    return nullptr;
  }
  return storage;
}

std::string DigestText(const KEL_SigRecord& record) {
  // The link test comes first, so a link is shown as LINK whatever its digest length. A file with
  // no digest gives NA, which keeps the column filled in each format.
  if (record.isLink) return "LINK";
  if (record.digestLength == 0) return "NA";
  std::string text;
  char pair[3];
  for (uint32_t i = 0; i < record.digestLength; ++i) {
    // Lower case, as the system's checksum tools print digests.
    std::snprintf(pair, sizeof pair, "%.2x", record.digest[i]);
    text += pair;
  }
  return text;
}

int StopRequested(KEL_ExportReporter* reporter) {
  // A wait of 0 only polls, so the writers can ask before each row without blocking. With no
  // reporter or no stop event the answer is no.
  KEL_Event* stop = reporter ? reporter->GetStopEvent() : nullptr;
  return stop && stop->Wait(0) == KEL_WAIT_SIGNALLED;
}

void Progress(KEL_ExportReporter* reporter, uint64_t done, uint64_t total) {
  // Multiplying before dividing keeps the fraction: 512 of 2048 gives 25, where 512 / 2048 alone
  // would give 0. A total of 0 is skipped to avoid dividing by it.
  if (reporter && total) reporter->SetProgress(static_cast<uint32_t>(done * 100 / total));
}

std::string DateText(const KEL_SigDescriptorFile* set) {
  const tagKEL_DATE& d = set->GetDate();
  char text[32];
  std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d", d.day, d.month, d.year);
  return text;
}

std::string TimeText(const KEL_SigDescriptorFile* set) {
  const tagKEL_TIME& t = set->GetTime();
  char text[32];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.hour, t.minute, t.second);
  return text;
}

// One text or CSV document written through an export sink: its lines go
// to a temporary file that replaces the target on Commit only.
class PlainDoc {
 public:
  // The width is that of the name column in text summaries; CSV rows ignore it.
  PlainDoc(Format format, int nameWidth) : m_format(format), m_width(nameWidth) {}
  int Open(const char* path) { return m_sink.Open(path, 0); }
  void Abort() { m_sink.Abort(); }
  // Completes the document; a stop asked by `reporter` throws it away.
  int Commit(KEL_ExportReporter* reporter) {
    // The row loops end on a stop just as they do after the last row, so this check is what keeps
    // a half-written document from replacing the target.
    if (!StopRequested(reporter)) return m_sink.Commit();
    m_sink.Abort();
    return 0;
  }
  int Line(const std::string& text) { return m_sink.WriteLine(text); }
  // A path as this document writes it (escaped in text, one CSV field).
  std::string Path(const std::string& text) const {
    return m_format == kCsv ? KEL_CsvField(text) : KEL_TextName(text);
  }
  std::string Field(const std::string& text) const {
    return m_format == kCsv ? KEL_CsvField(text) : text;
  }
  // "name, value" or the name padded to the document's width.
  int Row(const std::string& name, const std::string& value) {
    if (m_format == kCsv) return m_sink.WriteFormat("%s,%s", Field(name).c_str(), Field(value).c_str());
    // With width 16, "Date" is padded to 16 characters, then a space and the value follow. A
    // longer name is not cut; it pushes its value to the right.
    return m_sink.WriteFormat("%-*s %s", m_width, name.c_str(), value.c_str());
  }
  // The summary: name, date, time and the rows of `rows`.
  int Summary(const KEL_SigDescriptorFile* set, const KEL_ConfigObj* rows) {
    // The chain writes the lines in this order and gives up at the first failure. The note on
    // names and its blank line go into text only, so a CSV document starts at "Summary:".
    if ((m_format != kCsv && !(Line(KEL_TEXT_NAMES_NOTE) && Line(""))) || !Line("Summary:") ||
        !Line("") || !Row("Signature Name", set->GetSignatureName()) ||
        !Row("Date", DateText(set)) || !Row("Time", TimeText(set))) {
      return 0;
    }
    // A null `rows` leaves just the name, date and time. Fields that cannot be fetched or have no
    // name are passed over without failing the document.
    for (size_t i = 0; rows && i < rows->GetFieldCount(); ++i) {
      KEL_Field* field = nullptr;
      if (!rows->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
      if (!Row(field->GetName(), field->GetText())) return 0;
    }
    return Line("");
  }
  Format format() const { return m_format; }
  // For rows that do not fit the name and value shape of Row, such as the three-column listings.
  KEL_ExportSink* sink() { return &m_sink; }

 private:
  Format m_format;
  int m_width;
  KEL_ExportSink m_sink;
};

int PlainStored(KEL_ExportReporter* reporter, Format format, KEL_SigManager* manager, int32_t id,
                const char* path) {
  // Set and storage are checked before the document is opened, so a bad id or unreadable data file
  // returns with no output started and nothing to abort.
  KEL_SigDescriptorFile* set = FindSet(manager, id);
  if (!set) return 0;
  std::unique_ptr<KEL_SigStorage> storage = OpenStorage(set);
  if (!storage) return 0;
  PlainDoc doc(format, 16);
  if (!doc.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create output file - %s", path ? path : "");
    return 0;
  }
  if (!doc.Summary(set, set->GetProperties())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to Write Output File");
    doc.Abort();
    return 0;
  }
  if (!doc.Line("Signatures:") || !doc.Line("")) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Writing Output File");
    doc.Abort();
    return 0;
  }
  KEL_SigRecord record;
  uint64_t consumed = 0;
  const uint64_t length = storage->GetFileLength();
  while (!StopRequested(reporter)) {
    uint32_t bytes = 0;
    // A 0 means either the end of the data or a read error, and only IsEndOfData tells them apart.
    // On an error the rows already written are thrown away, so a shortened list is never passed
    // off as complete.
    if (!storage->ReadRecord(&record, &bytes)) {
      if (storage->IsEndOfData()) break;
      KEL_REPORT(KEL_LEVEL_ERROR, "Error Reading Signature Storage");
      doc.Abort();
      return 0;
    }
    int ok = 0;
    if (format == kCsv) {
      // CSV gets the size as a plain number of bytes, while the text row gets the formatted size
      // in a 16-character column.
      ok = doc.sink()->WriteFormat("%llu,%s,%s", static_cast<unsigned long long>(record.fileSize),
                                   DigestText(record).c_str(), doc.Path(record.fullPath).c_str());
    } else {
      ok = doc.sink()->WriteFormat("%-16s %s   %s", KEL_FormatSizeString(record.fileSize).c_str(),
                                   DigestText(record).c_str(), doc.Path(record.fullPath).c_str());
    }
    if (!ok) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error Writing Output File");
      doc.Abort();
      return 0;
    }
    // Progress compares bytes consumed with the file length, so the number of records need not be
    // known beforehand.
    consumed += bytes;
    Progress(reporter, consumed, length);
  }
  storage->Close();
  return doc.Commit(reporter);
}

int PlainChanges(KEL_ExportReporter* reporter, Format format, KEL_SigManager* manager, int32_t id,
                 const char* path) {
  PlainDoc doc(format, 20);
  // The report file comes first, before the set is looked up.
  if (!doc.Open(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create report file - %s", path ? path : "");
    return 0;
  }
  KEL_SigDescriptorFile* set = FindSet(manager, id);
  if (!set) {
    doc.Abort();
    return 0;
  }
  // The summary rows here are the manager's verification results, while the stored listing uses
  // the set's own properties.
  if (!doc.Summary(set, manager->GetResults()) || !doc.Line("Changes:") || !doc.Line("")) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error writing report file.");
    doc.Abort();
    return 0;
  }
  const KEL_SigOutput* output = manager->GetOutput();
  // With no output the count is 0 and the document is still committed with an empty change list.
  // The count is taken once, so the output must not shrink during the loop.
  const size_t count = output ? output->GetChangeCount() : 0;
  for (size_t i = 0; i < count && !StopRequested(reporter); ++i) {
    const KEL_SigChange* change = output->GetChange(i);
    const std::string type = KEL_SigChangeTypeText(change->changeType);
    const int ok =
        format == kCsv
            ? doc.sink()->WriteFormat("%ld,%s,%s", static_cast<long>(change->changeId), type.c_str(),
                                      doc.Path(change->fullPath).c_str())
            : doc.sink()->WriteFormat("%-4ld %-20s %s", static_cast<long>(change->changeId),
                                      type.c_str(), doc.Path(change->fullPath).c_str());
    if (!ok) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error writing report file.");
      doc.Abort();
      return 0;
    }
    Progress(reporter, i + 1, count);
  }
  return doc.Commit(reporter);
}

// The HTML documents on the report exporter frame.
class SigHtmlDoc : public KEL_ReportExporter {
 public:
  SigHtmlDoc(KEL_ExportReporter* reporter, bool changes)
      : KEL_ReportExporter(reporter, 0), m_reporter(reporter), m_changes(changes) {}

  int Export(KEL_SigManager* manager, int32_t id, const char* path) {
    m_manager = manager;
    m_set = FindSet(manager, id);
    if (!m_set) return 0;
    // Only the record listing needs the data file. WriteRecords uses m_storage unchecked and
    // relies on this step; for a change report it stays null.
    if (!m_changes) {
      m_storage = OpenStorage(m_set);
      if (!m_storage) return 0;
    }
    // The result is kept so that the storage is closed after a failed export as well.
    const int ok = ExportToFile(path);
    if (m_storage) m_storage->Close();
    return ok;
  }

 protected:
  int WriteHeader() override {
    // The listing name must match the class of the table that WriteChanges or WriteRecords opens,
    // or the listing's styles would not apply to it.
    if (!WriteHtmlHead(kTitle, KEL_ReportStyleSheet({.listing = m_changes ? "changes" : "signatures",
                                                     .listingWidth = 980})))
      return 0;
    if (!WriteSetSummary()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Unable to Write Output File");
      return 0;
    }
    return 1;
  }

  int WriteContent() override { return m_changes ? WriteChanges() : WriteRecords(); }

  int WriteFooter() override {
    // Closes the table opened in WriteContent, so both content writers must return with their
    // table still open.
    return WriteString(kEmptyRow) && WriteString("</table>") && WriteHtmlEnd();
  }

 private:
  // The set's own summary, with its "Props" (in the change report too).
  int WriteSetSummary() {
    // Both start as empty strings, so the rows below have valid text to print even if a builder
    // writes nothing.
    char date[64] = "";
    char time[64] = "";
    KEL_QuorBuildDateString(&m_set->GetDate(), date, sizeof date);
    KEL_QuorBuildTimeString(&m_set->GetTime(), time, sizeof time);
    if (!WriteFormat("<div class='caption'>%s - %s</div>", kTitle,
                     KEL_HtmlEscape(m_set->GetSignatureName()).c_str()) ||
        !WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>") ||
        !WriteFormat("<tr><td style='padding-top: 10px;'>Date</td><td style='padding-top: "
                     "10px;'>%s</td></tr>",
                     date) ||
        !WriteFormat("<tr><td>Time</td><td>%s</td></tr>", time)) {
      return 0;
    }
    const KEL_ConfigObj* props = m_set->GetProperties();
    const size_t count = props->GetFieldCount();
    for (size_t i = 0; i < count; ++i) {
      KEL_Field* field = nullptr;
      if (!props->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
      // The last property gets extra space below it: with three fields that is i = 2. The test
      // counts fields, including those skipped above.
      const char* style = i + 1 == count ? " style='padding-bottom: 10px;'" : "";
      if (!WriteFormat("<tr><td%s>%s</td><td%s>%s</td></tr>", style,
                       KEL_HtmlEscape(field->GetName()).c_str(), style,
                       KEL_HtmlEscape(field->GetText()).c_str())) {
        return 0;
      }
    }
    return WriteString("<tr><td></td><td></td></tr>") && WriteString("</table>");
  }

  int WriteRecords() {
    const char* name = KEL_QuorGetSignatureName(static_cast<uint32_t>(m_set->GetSignatureType()));
    if (!WriteString("<div class='caption'>Signatures</div>") ||
        !WriteString("<table class='signatures' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>") ||
        !WriteFormat("<tr><th width='400px'>File Name</th><th>%s</th></tr>", name ? name : "") ||
        !WriteString(kEmptyRow)) {
      return 0;
    }
    KEL_SigRecord record;
    uint64_t consumed = 0;
    const uint64_t length = m_storage->GetFileLength();
    while (!StopRequested(m_reporter)) {
      uint32_t bytes = 0;
      if (!m_storage->ReadRecord(&record, &bytes)) {
        if (m_storage->IsEndOfData()) break;
        KEL_REPORT(KEL_LEVEL_ERROR, "Error Reading Signature Storage");
        return 0;
      }
      if (!WriteFormat("<tr><td>%s</td><td>%s</td></tr>",
                       KEL_HtmlEscape(KEL_BuildShortName(record.fullPath, kHtmlPathChars)).c_str(),
                       DigestText(record).c_str())) {
        return 0;
      }
      consumed += bytes;
      Progress(m_reporter, consumed, length);
    }
    return 1;
  }

  // Lists file name and change type only; the change id appears in the text and CSV reports but
  // not here.
  int WriteChanges() {
    if (!WriteString("<div class='caption'>File System Changes</div>") ||
        !WriteString("<table class='changes' border=0 margin=0 padding=0 cellpadding=0 "
                     "cellspacing=0>") ||
        !WriteString("<tr><th width='480px'>File Name</th><th>Change Type</th></tr>") ||
        !WriteString(kEmptyRow)) {
      return 0;
    }
    const KEL_SigOutput* output = m_manager->GetOutput();
    const size_t count = output ? output->GetChangeCount() : 0;
    for (size_t i = 0; i < count && !StopRequested(m_reporter); ++i) {
      const KEL_SigChange* change = output->GetChange(i);
      if (!WriteFormat("<tr><td>%s</td><td>%s</td></tr>",
                       KEL_HtmlEscape(KEL_BuildShortName(change->fullPath, kHtmlPathChars)).c_str(),
                       KEL_SigChangeTypeText(change->changeType).c_str())) {
        return 0;
      }
      Progress(m_reporter, i + 1, count);
    }
    return 1;
  }

  // The reporter, manager and set are borrowed; the storage is owned and goes with this object.
  // Export fills the last three before the Write methods use them.
  KEL_ExportReporter* m_reporter;
  bool m_changes;
  KEL_SigManager* m_manager = nullptr;
  KEL_SigDescriptorFile* m_set = nullptr;
  std::unique_ptr<KEL_SigStorage> m_storage;
};

}  // namespace

int KEL_SigWriteDocument(KEL_ExportReporter* reporter, int changes, int32_t format,
                         KEL_SigManager* manager, int32_t id, const char* path) {
  if (format == kHtml) return SigHtmlDoc(reporter, changes != 0).Export(manager, id, path);
  // Checked before the cast, so an unknown number such as 3 returns 0 before any file is opened.
  // HTML has already been handled above.
  if (format != kText && format != kCsv) return 0;
  const Format plain = static_cast<Format>(format);
  return changes ? PlainChanges(reporter, plain, manager, id, path)
                 : PlainStored(reporter, plain, manager, id, path);
}
