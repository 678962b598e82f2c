/*
 * Makes the four widgets of a report-saving row, places them, and moves values between them and
 * the page. The row connects no signals, so the page itself must call EnableParts when the check
 * box or its own conditions change, Show to load, and the getters to store.
 */
#include "gui/options/KEL_ReportRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

#include <initializer_list>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/options/KEL_OptionsDlg.h"

namespace {

constexpr int kReportFolderChars = 4096;
constexpr int kReportRowHeight = 24;

}  // namespace

KEL_ReportRow::KEL_ReportRow(QWidget* page, const KEL_ReportRowLook& look)
    : m_page(page), m_pathBytes(look.pathBytes) {
  m_check = new QCheckBox(look.checkText, page);
  m_type = new QComboBox(page);
  m_type->addItems(look.types);
  m_folder = new QLineEdit(page);
  KEL_LimitOptionEdit(m_folder, kReportFolderChars, m_pathBytes);
  m_browse = new KEL_BrowseButton(page);
  m_browse->setToolTip("Select Destination Directory");
  for (QWidget* widget : std::initializer_list<QWidget*>{m_check, m_type, m_folder})
    widget->setMinimumHeight(kReportRowHeight);
}

// With column 0 and fileColumns 2 the check box is in 0, the combo in 1, the edit in 2 and 3, and
// the button in 4.
void KEL_ReportRow::Place(QGridLayout* grid, int row, int column, int fileColumns,
                          Qt::Alignment align) const {
  grid->addWidget(m_check, row, column, align);
  grid->addWidget(m_type, row, column + 1, align);
  grid->addWidget(m_folder, row, column + 2, 1, fileColumns, align);
  grid->addWidget(m_browse, row, column + 2 + fileColumns, align);
}

void KEL_ReportRow::EnableParts(bool allowed) const {
  const bool on = allowed && m_check->isChecked();
  m_type->setEnabled(on);
  m_folder->setEnabled(on);
  m_browse->setEnabled(on);
}

// Sets the values only and leaves the enabled state to EnableParts. With five types on offer, a
// stored 7 shows as row 0, and GetType then returns 0.
void KEL_ReportRow::Show(bool save, uint32_t type, const char* folder) const {
  m_check->setChecked(save);
  m_type->setCurrentIndex(type < static_cast<uint32_t>(m_type->count()) ? static_cast<int>(type) : 0);
  KEL_ShowOptionText(m_folder, folder, kReportFolderChars, m_pathBytes);
}

bool KEL_ReportRow::IsChecked() const { return m_check->isChecked(); }

uint32_t KEL_ReportRow::GetType() const { return static_cast<uint32_t>(m_type->currentIndex()); }

QByteArray KEL_ReportRow::GetFolder() const {
  // Stored as a folder ("/" at its end): a save finding no folder there is
  // refused instead of writing a file of the folder's name.
  QByteArray folder = m_folder->text().toUtf8();
  // /srv/out becomes /srv/out/, while a text already ending in a slash stays as it is. Empty stays
  // empty, since a lone slash would name the root folder.
  if (!folder.isEmpty() && !folder.endsWith('/')) folder += '/';
  return folder;
}

// An empty start folder, a cancelled prompt or an empty normalised path ends the call with the
// edit unchanged.
void KEL_ReportRow::BrowseFolder() const {
  const QString start = KEL_OptionsStartFolder();
  if (start.isEmpty()) return;
  const QString chosen =
      KEL_GuiPrompt::GetExistingDirectory(m_page, "Select Destination Directory", start);
  if (chosen.isEmpty()) return;
  const QString normalized = KEL_OptionsNormalized(chosen, 1);
  if (!normalized.isEmpty()) m_folder->setText(normalized);
}
