/*
 * Enables and disables the report and mask widgets from the current state of their check boxes and
 * combo; nothing is stored between calls.
 */
#include "gui/options/KEL_ReportSaveControls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// A missing save box or type combo counts as not saving to a file, so the edit and button go off.
void SetFileEnabled(const KEL_ReportSaveControls& c) {
  const bool saving = c.save && c.save->isChecked();
  const bool toFile = saving && c.type && c.type->currentIndex() != KEL_REPORT_TYPE_SQL;
  if (c.file) c.file->setEnabled(toFile);
  if (c.browse) c.browse->setEnabled(toFile);
}

}  // namespace

void KEL_SaveReportClicked(const KEL_ReportSaveControls& c) {
  if (c.type) c.type->setEnabled(c.save && c.save->isChecked());
  SetFileEnabled(c);
}

void KEL_ReportTypeChanged(const KEL_ReportSaveControls& c) { SetFileEnabled(c); }

void KEL_UseFilterClicked(const KEL_ReportSaveControls& c) {
  if (c.filter) c.filter->setEnabled(c.useFilter && c.useFilter->isChecked());
}
