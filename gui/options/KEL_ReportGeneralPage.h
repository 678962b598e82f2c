#pragma once
// The widgets and grid of the general page that the option dialogs of the
// report-making engines share: the scanning mode; the report title with
// the advanced reporting button; the "Save" check box, report type, report
// file and its browse button; the file mask's check box and edit. The page
// keeps the widgets, connects them (see KEL_ReportSaveControls.h for the
// enable rules) and fills them. GUI thread only.

#include "gui/options/KEL_ReportSaveControls.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QToolButton;
class QWidget;

// What differs between the pages: two labels and the edits' limits
// (characters one may type, UTF-8 bytes the operation stores).
struct KEL_ReportGeneralTexts {
  const char* titleLabel;
  const char* filterLabel;
  int titleChars;
  int titleBytes;
  int fileChars;
  int fileBytes;
  int filterChars;
  int filterBytes;
};

struct KEL_ReportGeneralWidgets {
  QComboBox* scanning = nullptr;
  QLineEdit* title = nullptr;
  QToolButton* options = nullptr;
  QCheckBox* save = nullptr;
  QComboBox* type = nullptr;
  QLineEdit* file = nullptr;
  QToolButton* browse = nullptr;
  QCheckBox* useFilter = nullptr;
  QLineEdit* filter = nullptr;

  // The widgets the enable rules work on.
  KEL_ReportSaveControls Controls() const;
};

// Makes the widgets as children of `page` (in reading order, which is
// their tab order) and lays them out in a grid that becomes the page's
// layout.
KEL_ReportGeneralWidgets KEL_MakeReportGeneralPage(QWidget* page, const KEL_ReportGeneralTexts& texts);

// The page's widgets for the page's callers and tests; a page class derives
// from it next to its QWidget base and fills m_page in its constructor.
class KEL_ReportGeneralPage {
 public:
  QComboBox* GetScanningBox() const { return m_page.scanning; }
  QLineEdit* GetTitleEdit() const { return m_page.title; }
  QToolButton* GetReportOptionsButton() const { return m_page.options; }
  QCheckBox* GetSaveBox() const { return m_page.save; }
  QComboBox* GetReportTypeBox() const { return m_page.type; }
  QLineEdit* GetReportFileEdit() const { return m_page.file; }
  QToolButton* GetBrowseButton() const { return m_page.browse; }
  QCheckBox* GetFilterBox() const { return m_page.useFilter; }
  QLineEdit* GetFilterEdit() const { return m_page.filter; }

 protected:
  KEL_ReportGeneralWidgets m_page;
};
