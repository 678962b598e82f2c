/*
 * Collects label and value rows as plain text and turns them into stored fields, console lines or
 * the head of an export. The Add methods all end in Add, which appends, so rows appear in call
 * order and a repeated label gives a second row. Of and Pick build a summary from stored fields,
 * and StoreIn puts one back as text. Write leaves the rows unchanged, so one summary can be
 * written in several forms.
 */
#include "core/report/KEL_ReportSummary.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/report/KEL_ReportExporter.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"

// --- building ----------------------------------------------------------------

KEL_ReportSummary& KEL_ReportSummary::Add(std::string label, std::string value) {
  m_rows.push_back({std::move(label), std::move(value)});
  return *this;
}

KEL_ReportSummary& KEL_ReportSummary::AddCount(std::string label, uint64_t count) {
  return Add(std::move(label), std::to_string(count));
}

KEL_ReportSummary& KEL_ReportSummary::AddSpace(std::string label, uint64_t bytes) {
  return Add(std::move(label), KEL_FormatSizeString(bytes));
}

KEL_ReportSummary& KEL_ReportSummary::AddStamp(std::string date, std::string time) {
  Add("Date", std::move(date));
  return Add("Time", std::move(time));
}

KEL_ReportSummary& KEL_ReportSummary::AddTotals(uint64_t files, uint64_t bytes) {
  AddCount("Total Files", files);
  return AddSpace("Total Space", bytes);
}

KEL_ReportSummary& KEL_ReportSummary::AddRun(double perSecond, uint64_t milliseconds,
                                             const char* unit) {
  // The buffer bounds the result to 63 characters, so a very long unit is cut. A speed of 12.34
  // with the default unit gives "12.3 Files/Sec".
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", perSecond, unit ? unit : "");
  Add("Performance", text);
  return Add("Process Time", KEL_FormatTimeString(milliseconds));
}

KEL_ReportSummary& KEL_ReportSummary::AddSkippedDirs(uint64_t count) {
  // A zero count adds no row at all, so readers of the rows cannot rely on this label being there.
  if (count == 0) return *this;
  return AddCount("Skipped Directories (Access Denied)", count);
}

KEL_ReportSummary& KEL_ReportSummary::AddDateTimeNow() {
  char date[64];
  char time[64];
  KEL_GetDateString(date, sizeof date);
  KEL_GetTimeString(time, sizeof time);
  return AddStamp(date, time);
}

// --- reading a stored summary -------------------------------------------------

KEL_ReportSummary KEL_ReportSummary::Of(const KEL_ConfigObj* fields) {
  KEL_ReportSummary summary;
  // The null test sits in the loop condition, so a null object gives an empty summary.
  for (size_t i = 0; fields && i < fields->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    // The name becomes the row's label, and a std::string cannot be built from a null pointer, so
    // a field without a name is passed over.
    if (!fields->GetFieldByIndex(i, &field) || !field || !field->GetName()) continue;
    switch (field->GetType()) {
      case KEL_FIELD_UINT16:
      case KEL_FIELD_UINT32:
      case KEL_FIELD_UINT64:
        summary.AddCount(field->GetName(), field->GetRawInt());
        break;
      case KEL_FIELD_INT:
      case KEL_FIELD_INT64:
        // Signed types must not go through AddCount: its unsigned parameter would turn -1 into
        // 18446744073709551615.
        summary.Add(field->GetName(), std::to_string(static_cast<int64_t>(field->GetRawInt())));
        break;
      default:
        summary.Add(field->GetName(), field->GetText());
        break;
    }
  }
  return summary;
}

KEL_ReportSummary KEL_ReportSummary::Pick(const KEL_ConfigObj* fields,
                                          std::initializer_list<const char*> names) {
  KEL_ReportSummary summary;
  for (const char* name : names) {
    std::string text;
    uint32_t number = 0;
    // An empty text does not end the search: the same name is then tried as a number. A number of
    // 0 is still a value and gives "0", while a name that yields neither keeps its place with an
    // empty value, so the result has one row per name.
    if (fields && fields->GetField(name, &text) && !text.empty())
      summary.Add(name, std::move(text));
    else if (fields && fields->GetField(name, &number))
      summary.AddCount(name, number);
    else
      summary.Add(name, "");
  }
  return summary;
}

int KEL_ReportSummary::StoreIn(KEL_ConfigObj* fields) const {
  if (!fields) return 0;
  // The old fields go before the first row is added, so a failure further down cannot bring them
  // back. The caller has to treat the object as incomplete when this returns 0.
  fields->Clear();
  for (const Row& row : m_rows)
    if (!fields->AddField(row.label.c_str(), row.value)) return 0;
  return 1;
}

// --- showing -------------------------------------------------------------------

void KEL_ReportSummary::Print(const KEL_SummaryPrint& style) const {
  // The width is a minimum: at 30, "Date" is followed by 26 spaces before " - ", while a label
  // longer than 30 is printed whole and pushes its value to the right.
  for (const Row& row : m_rows) {
    if (row.value.empty() && !style.dashWhenEmpty)
      std::printf("%-*s\n", style.width, row.label.c_str());
    else
      std::printf("%-*s - %s\n", style.width, row.label.c_str(), row.value.c_str());
  }
}

int KEL_ReportSummary::Write(KEL_ReportExporter* out, KEL_SummaryForm form,
                             const std::string& title, const KEL_SummaryLayout& layout) const {
  if (!out) return 0;
  const bool filterRow = layout.filterLabel != nullptr;
  // Chosen for all three forms but used only when the layout has a filter label.
  const char* filterValue = layout.filterActive ? layout.filterOn : layout.filterOff;
  switch (form) {
    case KEL_SummaryForm::kHtml: {
      // Each form chains its writes with ||, so the first failure stops the rest. Lines already
      // handed to the exporter are not taken back here.
      if (!out->WriteFormat("<div class='caption'>%s</div>", KEL_HtmlEscape(title).c_str()) ||
          !out->WriteString("<table class='summary' border=0 margin=0 padding=0 cellpadding=0 "
                            "cellspacing=0>"))
        return 0;
      const size_t count = m_rows.size();
      for (size_t i = 0; i < count; ++i) {
        // The first row keeps its space above; in an open-ended table the
        // last keeps its space below (a single row counts as the first).
        const char* style = i == 0 ? " style='padding-top: 10px;'"
                            : layout.htmlOpenEnd && i + 1 == count
                                ? " style='padding-bottom: 10px;'"
                                : "";
        if (!out->WriteFormat("<tr><td%s>%s</td><td%s>%s</td></tr>", style,
                              KEL_HtmlEscape(m_rows[i].label).c_str(), style,
                              KEL_HtmlEscape(m_rows[i].value).c_str()))
          return 0;
      }
      if (filterRow) {
        // The bold tags belong to the value, so unlike the rows it is written without escaping,
        // which would show the tags as text.
        const std::string value =
            layout.filterActive ? std::string("<b>") + filterValue + "</b>" : filterValue;
        if (!out->WriteFormat("<tr><td style='padding-bottom: 10px;'>%s</td><td "
                              "style='padding-bottom: 10px;'>%s</td></tr>",
                              layout.filterLabel, value.c_str()))
          return 0;
      } else if (layout.htmlOpenEnd && !out->WriteString("<tr><td></td><td></td></tr>")) {
        return 0;
      }
      return out->WriteString("</table>");
    }
    case KEL_SummaryForm::kText: {
      auto text = [&layout](const std::string& s) {
        return layout.textNames ? KEL_TextName(s) : s;
      };
      if (!out->WriteString(text(title)) || !out->WriteString(KEL_TEXT_NAMES_NOTE) ||
          !out->WriteString("") || !out->WriteString("Summary:") || !out->WriteString(""))
        return 0;
      // The label is padded to 16 characters and one space follows, so the value after "Date"
      // starts in column 18. A longer label, such as the 35 characters of "Skipped Directories
      // (Access Denied)", is not cut and moves its value right. The name form is applied before
      // padding, so the width counts the converted label.
      for (const Row& row : m_rows)
        if (!out->WriteFormat("%-16s %s", text(row.label).c_str(), text(row.value).c_str()))
          return 0;
      if (filterRow && !out->WriteFormat("%-16s %s", layout.filterLabel, filterValue)) return 0;
      return out->WriteString("");
    }
    case KEL_SummaryForm::kCsv: {
      if (!out->WriteString(KEL_CsvField(title)) || !out->WriteString("") ||
          !out->WriteString("Summary:") || !out->WriteString(""))
        return 0;
      for (const Row& row : m_rows) {
        // The label is passed along with the value because the date treatment depends on which row
        // it is. Both branches return a finished CSV field, so the value is not put through
        // KEL_CsvField again below.
        const std::string value = layout.csvDates ? KEL_CsvSummaryField(row.label, row.value)
                                                  : KEL_CsvField(row.value);
        if (!out->WriteFormat("%s,%s", KEL_CsvField(row.label).c_str(), value.c_str())) return 0;
      }
      if (filterRow && !out->WriteFormat("%s,%s", layout.filterLabel, filterValue)) return 0;
      return out->WriteString("");
    }
  }
  // Reached only when the form is none of the three enumerators, for example after a cast from
  // another number; nothing has been written then.
  return 0;
}
