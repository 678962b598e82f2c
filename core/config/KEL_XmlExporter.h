#pragma once
// Builds an XML document line by line and saves it or hands it out as text.
//
// Every stored line is `level` TAB characters, the formatted text and CR LF.
// A new exporter starts with the declaration, the product comment and an
// empty line. AddString and InsertString store the text as the caller
// formats it: values (names, paths, titles) must be passed through
// KEL_XmlEscape (platform/xml/KEL_XmlText.h) by the caller; the helpers
// below (AddReportData, AddExcludeDirs, AddCommandInputs) escape their
// values themselves. Lines of any length are stored whole.
//
// An exporter belongs to the one thread that builds a document.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

class KEL_XmlExporter : public KEL_Object {
 public:
  KEL_XmlExporter();
  ~KEL_XmlExporter() override = default;
  KEL_XmlExporter(const KEL_XmlExporter&) = default;
  KEL_XmlExporter& operator=(const KEL_XmlExporter&) = default;

  // Appends one line. 1, or 0 when memory runs out (nothing is added).
  int AddString(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Inserts one line so that it becomes line `position` (0 first); a position
  // at or beyond the line count appends. 1 or 0 as AddString.
  int InsertString(uint32_t position, uint32_t level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // "<report type='...'>" with title, save-to, export-levels and
  // items-per-level children (each only when it differs from its default),
  // then "</report>". Report types 0 HTML, 1 TEXT, 2 CSV, 3 QZR, 4 SQL; any
  // other is reported and nothing is written (0).
  int AddReportData(uint32_t level, uint32_t reportType, const char* saveTo, const char* title,
                    uint32_t exportLevels, uint32_t itemsPerLevel);
  // "<exclude>", one "<dir>" line per field name of `excludes`, "</exclude>".
  int AddExcludeDirs(uint32_t level, KEL_ConfigObj* excludes);
  // "<inputs>" with one "<dir>" per input directory and one "<file>" per
  // input file, "</inputs>".
  int AddCommandInputs(uint32_t level, const std::vector<std::string>& dirs,
                       const std::vector<std::string>& files);

  // Joins all lines into `text`; `length` receives its size plus one (the
  // terminator). 0 with a report when there are no lines.
  int ExportData(std::string* text, uint32_t* length) const;
  // Writes the joined lines to `path` (callers pass mode 1556, create for
  // writing). The file appears complete or not at all: the text goes to a
  // temporary file in the same folder, which is renamed over `path` once
  // written and synced. A file already at `path` stays as it was when the
  // save fails. The file gets `permissions` less the umask; exports of
  // settings (mail, database) pass 0600. 1 on success; 0 after a report.
  int SaveFile(const char* path, uint32_t mode, uint32_t permissions = 0666) const;

  // Drops every line, the header too.
  int ClearAll();

  // Sum over all lines of their length (TABs, text, CR LF) plus one.
  uint32_t GetDataLength() const { return m_dataLength; }
  // The stored lines in order (each with its TABs and CR LF).
  const std::vector<std::string>& GetStringList() const { return m_lines; }
  uint32_t GetLineCount() const { return static_cast<uint32_t>(m_lines.size()); }
  // The stored line (with TABs and CR LF), or empty beyond the last one.
  std::string GetLine(uint32_t index) const;

 private:
  int StoreLine(uint32_t position, uint32_t level, const char* format, va_list args)
      __attribute__((format(printf, 4, 0)));

  std::vector<std::string> m_lines;
  uint32_t m_dataLength = 0;
};
