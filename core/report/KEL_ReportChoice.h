#pragma once
// What an analysis saves as its report when its run ends, as its command
// settings keep it: whether it saves one, the report type, where it goes
// and its title.
//
// KEL_ReportAccess is the part of an analysis operation that holds one: the
// accessors its windows and engine call, with the operation's own limits
// for the file and the title.

#include <cstddef>
#include <cstdint>
#include <string>

class KEL_ConfigObj;
class KEL_XmlElement;
class KEL_XmlExporter;

// A text limit that keeps every byte.
inline constexpr size_t KEL_REPORT_NO_LIMIT = std::string::npos;
// Export levels and items per level that leave the level elements out of a
// report element; an element without them reads as these.
inline constexpr uint32_t KEL_REPORT_ALL_LEVELS = 1000000;

// How an operation's saved command carries its report choice: a "report"
// element at `depth`, with or without the title, and the highest report type
// its import takes (`owner` names the operation when one is refused).
struct KEL_ReportXmlForm {
  uint32_t depth = 1;
  bool title = true;
  uint32_t lastType = UINT32_MAX;
  const char* owner = "";
};

struct KEL_ReportChoice {
  int save = 0;
  uint32_t type = 0;
  std::string file{};
  std::string title{};

  // At most `max` bytes of `text` (null reads as empty), never splitting a
  // UTF-8 sequence.
  static std::string Clip(const char* text, size_t max);

  // Adds "SaveReport", "ReportType", "ReportFile" and (withTitle)
  // "ReportTitle", in that order. 0 when a field cannot be added.
  int AddFields(KEL_ConfigObj* object, bool withTitle = true) const;
  // Reads those four fields wherever they stand; a missing one keeps its
  // value. The file and the title keep at most fileMax and titleMax bytes.
  void ReadFields(const KEL_ConfigObj* object, size_t fileMax, size_t titleMax);

  // Writes the report element when saving is on. 1 when it is off, else the
  // exporter's result (0 for a type without an XML word, reported there).
  int ExportXml(KEL_XmlExporter* exporter, const KEL_ReportXmlForm& form,
                uint32_t levels = KEL_REPORT_ALL_LEVELS,
                uint32_t items = KEL_REPORT_ALL_LEVELS) const;
  // Reads the "REPORT" child of `parent`, when there is one: the type, the
  // file, the title (form.title), the export levels and items (each only
  // when asked for), then turns saving on. 1 without the child; 0 after a
  // report for an invalid element or a type above form.lastType, and then
  // nothing changes.
  int ImportXml(const KEL_XmlElement* parent, const KEL_ReportXmlForm& form, size_t fileMax,
                size_t titleMax, uint32_t* levels, uint32_t* items);
};

// The report settings of an analysis operation. FileMax and TitleMax are the
// longest file and title the operation keeps, in bytes (KEL_REPORT_NO_LIMIT:
// whole); every setter and read of the stored form keeps to them.
template <size_t FileMax, size_t TitleMax>
class KEL_ReportAccess {
 public:
  int GetSaveReport() const { return m_report.save; }
  void SetSaveReport(int save) { m_report.save = save; }
  uint32_t GetReportType() const { return m_report.type; }
  void SetReportType(uint32_t type) { m_report.type = type; }
  const char* GetReportFile() const { return m_report.file.c_str(); }
  void SetReportFile(const char* file) { m_report.file = KEL_ReportChoice::Clip(file, FileMax); }
  const char* GetReportTitle() const { return m_report.title.c_str(); }
  void SetReportTitle(const char* title) {
    m_report.title = KEL_ReportChoice::Clip(title, TitleMax);
  }

 protected:
  // `title` is the operation's default title, taken as it is.
  explicit KEL_ReportAccess(const char* title = "") : m_report{.title = title} {}

  // The four stored fields where present (see KEL_ReportChoice::ReadFields).
  void ReadReportFields(const KEL_ConfigObj* object) {
    m_report.ReadFields(object, FileMax, TitleMax);
  }
  // The saved command's report element (see KEL_ReportChoice::ImportXml).
  int ImportReportXml(const KEL_XmlElement* parent, const KEL_ReportXmlForm& form,
                      uint32_t* levels = nullptr, uint32_t* items = nullptr) {
    return m_report.ImportXml(parent, form, FileMax, TitleMax, levels, items);
  }

  KEL_ReportChoice m_report;
};
