/*
 * Carries a user's choice about saving a report (whether, which type, which file and title)
 * between memory, configuration fields and XML. Configuration stores the save flag itself, whereas
 * in XML the presence of a REPORT element stands for it. Texts read back are cut to the caller's
 * limits through Clip.
 */
#include "core/report/KEL_ReportChoice.h"

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"

std::string KEL_ReportChoice::Clip(const char* text, size_t max) {
  std::string out(text ? text : "");
  if (out.size() <= max) return out;
  // `max` leaves out the terminator, hence the extra byte: with a limit of 3, "abc" is returned
  // above unchanged and "abcd" goes through a buffer of 4.
  std::string buffer(max + 1, '\0');
  KEL_StrnCpy(buffer.data(), out.c_str(), buffer.size());
  return buffer.c_str();
}

int KEL_ReportChoice::AddFields(KEL_ConfigObj* object, bool withTitle) const {
  return object->AddField("SaveReport", static_cast<int32_t>(save)) &&
                 object->AddField("ReportType", type) && object->AddField("ReportFile", file) &&
                 (!withTitle || object->AddField("ReportTitle", title))
             ? 1
             : 0;
}

void KEL_ReportChoice::ReadFields(const KEL_ConfigObj* object, size_t fileMax, size_t titleMax) {
  int32_t flag = 0;
  // A missing field keeps the value the object already had, and so it is for the file and title
  // below.
  if (object->GetField("SaveReport", &flag)) save = flag;
  object->GetField("ReportType", &type);
  // A text without a limit is taken whole, as stored.
  const auto take = [](const std::string& text, size_t max) {
    // Going round Clip also keeps text behind a zero byte, which c_str() would cut off.
    return max == KEL_REPORT_NO_LIMIT ? text : Clip(text.c_str(), max);
  };
  std::string text;
  if (object->GetField("ReportFile", &text)) file = take(text, fileMax);
  if (object->GetField("ReportTitle", &text)) title = take(text, titleMax);
}

int KEL_ReportChoice::ExportXml(KEL_XmlExporter* exporter, const KEL_ReportXmlForm& form,
                                uint32_t levels, uint32_t items) const {
  if (!save) return 1;
  return exporter->AddReportData(form.depth, type, file.c_str(),
                                 form.title ? title.c_str() : nullptr, levels, items);
}

int KEL_ReportChoice::ImportXml(const KEL_XmlElement* parent, const KEL_ReportXmlForm& form,
                                size_t fileMax, size_t titleMax, uint32_t* levels,
                                uint32_t* items) {
  const KEL_XmlElement* report = parent->GetElement("REPORT");
  // No element is not an error: nothing changes, not even `save`.
  if (!report) return 1;
  KEL_XmlImporter importer;
  uint32_t readType = 0;
  char saveTo[KEL_XML_SAVE_TO_SIZE];
  char readTitle[KEL_XML_TITLE_SIZE];
  uint32_t readLevels = KEL_REPORT_ALL_LEVELS;
  uint32_t readItems = KEL_REPORT_ALL_LEVELS;
  // Null marks the parts the caller or form does not want.
  if (!importer.GetReportData(report, &readType, saveTo, form.title ? readTitle : nullptr,
                              levels ? &readLevels : nullptr, items ? &readItems : nullptr))
    return 0;
  // Checked before any member is set, so a refused import leaves the choice as it was. A lastType
  // of 2 accepts 0 to 2.
  if (readType > form.lastType) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: unsupported report type - %s", form.owner,
               report->GetAttribute("TYPE"));
    return 0;
  }
  type = readType;
  file = Clip(saveTo, fileMax);
  // readTitle has no content unless the form asked for a title.
  if (form.title) title = Clip(readTitle, titleMax);
  if (levels) *levels = readLevels;
  if (items) *items = readItems;
  save = 1;
  return 1;
}
