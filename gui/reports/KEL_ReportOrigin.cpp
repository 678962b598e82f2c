/*
 * Builds the warnings about a report's origin and decides, from the user's answer, whether an
 * operation may go on. KEL_ReportOriginCheck keeps state between calls: a good verdict taken at
 * construction and the Yes to All choice both end later calls before a box is shown.
 * KEL_CheckReportOriginEachTime keeps nothing and can show two boxes in a row.
 */
#include "gui/reports/KEL_ReportOrigin.h"

#include <QMessageBox>

#include <utility>

#include "gui/foundation/KEL_GuiPrompt.h"

namespace {

constexpr const char* kRest =
    "currenttly displayed files and directories may be not available.\n"
    "Are you sure you want to perform the selected operation?";

QMessageBox::StandardButton Ask(QWidget* parent, const std::string& text,
                                QMessageBox::StandardButtons buttons) {
  return KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Warning, "Warning", QString::fromUtf8(text.c_str()),
                                buttons);
}

}  // namespace

std::string KEL_ReportOriginHostText(const std::string& host) {
  return "The report was created on a different host computer (" + host + ") and\nthe " + kRest;
}

std::string KEL_ReportOriginDateText(const std::string& date) {
  return "The report was created on a different date (" + date + ") and\nthe " + kRest;
}

KEL_ReportOriginCheck::KEL_ReportOriginCheck(std::function<KEL_ReportOrigin()> probe, Wording wording)
    : m_probe(std::move(probe)), m_wording(wording) {
  // Without a probe the verdict stays 0, and Check lets everything pass because it tests m_probe
  // as well.
  if (m_probe) {
    const KEL_ReportOrigin origin = m_probe();
    m_localAndCurrent = origin.current && origin.local ? 1 : 0;
  }
}

int KEL_ReportOriginCheck::Check(QWidget* parent) {
  if (m_localAndCurrent || !m_ask || !m_probe) return 1;
  // Read again rather than remembered, so the box names the host and date the probe gives now.
  const KEL_ReportOrigin origin = m_probe();
  if (origin.local && origin.current) return 1;
  std::string text;
  // For a report from another host and day, HostFirst shows the host text and DateLast the date
  // text; with one failing test both show that one.
  if (m_wording == HostFirst)
    text = !origin.local ? KEL_ReportOriginHostText(origin.host) : KEL_ReportOriginDateText(origin.date);
  else
    text = !origin.current ? KEL_ReportOriginDateText(origin.date) : KEL_ReportOriginHostText(origin.host);
  switch (Ask(parent, text, QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No)) {
    case QMessageBox::Yes:
      return 1;
    case QMessageBox::YesToAll:
      m_ask = 0;
      return 1;
    default:
      return 0;
  }
}

int KEL_CheckReportOriginEachTime(QWidget* parent, const KEL_ReportOrigin& origin) {
  if (!origin.local &&
      Ask(parent, KEL_ReportOriginHostText(origin.host), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return 0;
  if (!origin.current &&
      Ask(parent, KEL_ReportOriginDateText(origin.date), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return 0;
  return 1;
}
