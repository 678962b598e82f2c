/*
 * Makes the widgets of the shared general report page and lays them out, leaving signals and
 * stored values to the page that calls it. KEL_MakeReportGeneralPage returns the pointers in one
 * struct, and Controls passes on the subset that the enable rules need.
 */
#include "gui/options/KEL_ReportGeneralPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <initializer_list>

#include "gui/icons/KEL_ImageIcon.h"
#include "gui/options/KEL_OptionsDlg.h"

namespace {

QToolButton* IconButton(QWidget* parent, const char* icon, const char* tip) {
  auto* button = new QToolButton(parent);
  button->setIcon(KEL_ImageIcon(icon));
  button->setToolTip(tip);
  button->setFixedSize(24, 24);
  return button;
}

}  // namespace

// The braces fill the struct by position, so this order must match the fields of
// KEL_ReportSaveControls; swapping file and filter would still compile.
KEL_ReportSaveControls KEL_ReportGeneralWidgets::Controls() const {
  return {save, type, file, browse, useFilter, filter};
}

KEL_ReportGeneralWidgets KEL_MakeReportGeneralPage(QWidget* page, const KEL_ReportGeneralTexts& texts) {
  auto* grid = new QGridLayout(page);
  // The buddy lets a label's mnemonic, such as Alt+N for the scanning mode, move the focus to its
  // widget.
  auto label = [page](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, page);
    l->setMinimumHeight(24);
    l->setBuddy(buddy);
    return l;
  };
  KEL_ReportGeneralWidgets w;
  w.scanning = new QComboBox(page);
  w.scanning->addItems({"Sequential", "Parallel"});
  w.title = new QLineEdit(page);
  KEL_LimitOptionEdit(w.title, texts.titleChars, texts.titleBytes);
  w.options = IconButton(page, ":/images/quor_file_16px.png", "Advanced Reporting Options");
  w.save = new QCheckBox("Sa&ve", page);
  w.type = new QComboBox(page);
  // The database must stay at index 4, as the enable rules compare the index with
  // KEL_REPORT_TYPE_SQL.
  w.type->addItems({"HTML Report", "Text Report", "CSV Report", "Quorix Report", "SQL Database"});
  w.file = new QLineEdit(page);
  KEL_LimitOptionEdit(w.file, texts.fileChars, texts.fileBytes);
  w.browse = IconButton(page, ":/images/dir_16px.png", "Select Destination Directory or File Name");
  w.useFilter = new QCheckBox(texts.filterLabel, page);
  w.filter = new QLineEdit("*", page);
  KEL_LimitOptionEdit(w.filter, texts.filterChars, texts.filterBytes);
  // The two icon buttons are left out because IconButton already fixes their size at 24 by 24.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{w.scanning, w.title, w.save, w.type, w.file, w.useFilter, w.filter}) {
    widget->setMinimumHeight(24);
  }
  grid->addWidget(label("File Sca&nning Mode:", w.scanning), 0, 0, 1, 2);
  grid->addWidget(w.scanning, 0, 2, 1, 2);
  grid->addWidget(label(texts.titleLabel, w.title), 1, 0, 1, 2);
  grid->addWidget(w.title, 1, 2);
  grid->addWidget(w.options, 1, 3);
  grid->addWidget(w.save, 2, 0);
  grid->addWidget(w.type, 2, 1);
  grid->addWidget(w.file, 2, 2);
  grid->addWidget(w.browse, 2, 3);
  grid->addWidget(w.useFilter, 3, 0, 1, 2);
  grid->addWidget(w.filter, 3, 2, 1, 2);
  // Column 2, with the edits, takes the spare width, and the empty row 4 takes the spare height.
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
  return w;
}
