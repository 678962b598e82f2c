/*
 * Collects formatted lines in memory and joins them into one document, handed out as text or saved
 * to disk. AddString and InsertString both end in StoreLine, which keeps m_dataLength in step with
 * m_lines, and the element helpers write through AddString. ExportData sizes its buffer from that
 * running length, and SaveFile writes what ExportData returns.
 */
#include "core/config/KEL_XmlExporter.h"


#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/config/KEL_QuorConfig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_AtomicFile.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr size_t kLineBuffer = 512;
// A count equal to this is left out of the document. KEL_XmlImporter::GetReportData puts the same
// 1000000 back for an absent element, so the two must change together.
constexpr uint32_t kDefaultCount = 1000000;
// Indexed by report type, so the order is the numbering. It has to agree with the numbers in the
// table of KEL_XmlImporter::GetReportData.
const char* const kReportTypes[] = {"HTML", "TEXT", "CSV", "QZR", "SQL"};

}  // namespace

KEL_XmlExporter::KEL_XmlExporter() {
  // The chain stops at the first line that cannot be stored, so m_valid is set here only when the
  // whole header is in place.
  if (AddString(0, "%s", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>") &&
      AddString(0, "<!-- Quorix v%s %s -->", KEL_QUOR_PRODUCT_VERSION, "https://www.quorix.org") &&
      AddString(0, "%s", "")) {
    m_valid = 1;
  }
}

int KEL_XmlExporter::StoreLine(uint32_t position, uint32_t level, const char* format,
                               va_list args) {
  if (!format) return 0;
  try {
    if (KEL_FaultHit(KEL_FAULT_ALLOC)) throw std::bad_alloc();
    // Format into the usual line buffer, or into an exact-size one when the
    // text does not fit, so long paths are neither cut nor overrun.
    char buf[kLineBuffer];
    // The first vsnprintf uses up args, so the second pass for a long text needs a copy taken
    // beforehand.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    if (n < 0) {
      va_end(again);
      return 0;
    }
    std::string line(level, '\t');
    // vsnprintf returns the full length without the terminator, even when it had to cut. 511
    // characters fit the 512-byte buffer; 512 need the big one.
    if (static_cast<size_t>(n) < sizeof buf) {
      line.append(buf, static_cast<size_t>(n));
    } else {
      // The extra byte takes the terminator vsnprintf writes; the resize below drops it again.
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(big.data(), big.size(), format, again);
      big.resize(static_cast<size_t>(n));
      line += big;
    }
    va_end(again);
    line += "\r\n";
    // Each line counts one more than its characters: "<a>" at level 1 is 1 + 3 + 2 = 6 characters
    // and adds 7. The sum is taken in 64 bits so that it cannot wrap before the check, and a total
    // beyond 32 bits ends like a failed allocation.
    const uint64_t newLength = uint64_t{m_dataLength} + line.size() + 1;
    if (newLength > UINT32_MAX) throw std::bad_alloc();
    if (position >= m_lines.size()) {
      m_lines.push_back(std::move(line));
    } else {
      m_lines.insert(m_lines.begin() + position, std::move(line));
    }
    // Set only after the vector has taken the line, so a throw above leaves both the lines and the
    // length as they were.
    m_dataLength = static_cast<uint32_t>(newLength);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(kLineBuffer + level + 3));
    return 0;
  }
  return 1;
}

int KEL_XmlExporter::AddString(uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The largest position is beyond the last line, which makes StoreLine append.
  const int ok = StoreLine(UINT32_MAX, level, format, args);
  va_end(args);
  return ok;
}

int KEL_XmlExporter::InsertString(uint32_t position, uint32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int ok = StoreLine(position, level, format, args);
  va_end(args);
  return ok;
}

int KEL_XmlExporter::AddReportData(uint32_t level, uint32_t reportType, const char* saveTo,
                                   const char* title, uint32_t exportLevels,
                                   uint32_t itemsPerLevel) {
  // Checked before the first line is added, so a refused type leaves the document untouched.
  if (reportType >= sizeof kReportTypes / sizeof kReportTypes[0]) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlExporter::AddReportData: unsupported report type - %ld",
               static_cast<long>(reportType));
    return 0;
  }
  AddString(level, "<report type='%s'>", kReportTypes[reportType]);
  // The escaped title is an argument and not the format, so a "%" in it stays plain text.
  if (title && *title) AddString(level + 1, "<title>%s</title>", KEL_XmlEscape(title).c_str());
  if (saveTo && *saveTo)
    AddString(level + 1, "<save-to>%s</save-to>", KEL_XmlEscape(saveTo).c_str());
  if (exportLevels != kDefaultCount)
    AddString(level + 1, "<export-levels>%lu</export-levels>",
              static_cast<unsigned long>(exportLevels));
  if (itemsPerLevel != kDefaultCount)
    AddString(level + 1, "<items-per-level>%lu</items-per-level>",
              static_cast<unsigned long>(itemsPerLevel));
  AddString(level, "%s", "</report>");
  return 1;
}

int KEL_XmlExporter::AddExcludeDirs(uint32_t level, KEL_ConfigObj* excludes) {
  AddString(level, "%s", "<exclude>");
  // Stores a line of CR LF alone; level 0 keeps TABs out of it.
  AddString(0, "%s", "");
  // Without a list the empty element is still written.
  if (excludes) {
    // Along the list: looking each one up by position would be quadratic.
    KEL_Field* field = nullptr;
    for (int ok = excludes->GetFieldList()->GetHeadItem(&field); ok && field;
         field = field->GetNextField()) {
      AddString(level + 1, "<dir>%s</dir>", KEL_XmlEscape(field->GetName() ? field->GetName() : "").c_str());
    }
  }
  AddString(0, "%s", "");
  AddString(level, "%s", "</exclude>");
  return 1;
}

int KEL_XmlExporter::AddCommandInputs(uint32_t level, const std::vector<std::string>& dirs,
                                      const std::vector<std::string>& files) {
  AddString(level, "%s", "<inputs>");
  // Each group that has entries brings its own blank line; with both empty, one blank line stands
  // between the tags.
  if (!dirs.empty()) {
    AddString(0, "%s", "");
    for (const auto& d : dirs) AddString(level + 1, "<dir>%s</dir>", KEL_XmlEscape(d).c_str());
  }
  if (!files.empty()) {
    AddString(0, "%s", "");
    for (const auto& f : files) AddString(level + 1, "<file>%s</file>", KEL_XmlEscape(f).c_str());
  }
  AddString(0, "%s", "");
  AddString(level, "%s", "</inputs>");
  return 1;
}

int KEL_XmlExporter::ExportData(std::string* text, uint32_t* length) const {
  if (!text) return 0;
  if (m_lines.empty() || m_dataLength == 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_XmlExporter::SaveFile: no data to save.");
    return 0;
  }
  try {
    // Joined in a local first, so running out of memory leaves the caller's text unchanged.
    std::string joined;
    // The length holds one spare byte per line, so the reserve covers the join without regrowth:
    // lines of 6 and 4 characters reserve 12 and use 10.
    joined.reserve(m_dataLength);
    for (const auto& line : m_lines) joined += line;
    *text = std::move(joined);
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(m_dataLength) + 1);
    return 0;
  }
  if (length) *length = static_cast<uint32_t>(text->size() + 1);
  return 1;
}

int KEL_XmlExporter::SaveFile(const char* path, uint32_t /*mode*/, uint32_t permissions) const {
  if (!path || !*path) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", path ? path : "");
    return 0;
  }
  std::string text;
  // The text is complete before the file is opened, so an exporter without lines fails without
  // touching the path.
  if (!ExportData(&text, nullptr)) return 0;
  KEL_AtomicFile file;
  file.SetQuiet(1);  // the messages below name the failure as callers expect
  if (!file.Open(path, permissions)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create file - %s", path);
    return 0;
  }
  if (!file.Write(text.data(), text.size()) || !file.Commit()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot save file - %s", path);
    return 0;
  }
  return 1;
}

// ExportData and SaveFile fail after this until a line is added, and lines added later have no XML
// declaration unless the caller adds one.
int KEL_XmlExporter::ClearAll() {
  m_lines.clear();
  m_dataLength = 0;
  return 1;
}

std::string KEL_XmlExporter::GetLine(uint32_t index) const {
  return index < m_lines.size() ? m_lines[index] : std::string();
}
