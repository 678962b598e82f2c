#pragma once
// The save-report dialogs of the search, disk-space and change-monitor
// windows, on the common save dialog: each adds its own count controls.
// Count boxes run to KEL_REPORT_COUNT_ALL, which means "all". GUI thread
// only.

#include "gui/reports/KEL_ReportSaveDlg.h"

class KEL_MonReport;
class KEL_SearchReport;
class KEL_SizeReport;
class KEL_SizeTree;

// Below this many files in the window's current directory the whole
// directory is offered at first.
inline constexpr unsigned long KEL_SIZE_REPORT_FULL_BELOW = 10000;

class KEL_SizeReportDlg : public KEL_ScopedReportSaveDlg {
  Q_OBJECT

 public:
  // `current`: the window's current directory, or none.
  KEL_SizeReportDlg(QWidget* parent, KEL_AppContext& context, KEL_SizeReport* report,
                    KEL_SizeTree* current);
};

class KEL_SearchReportDlg : public KEL_ReportSaveDlg {
  Q_OBJECT

 public:
  KEL_SearchReportDlg(QWidget* parent, KEL_AppContext& context, KEL_SearchReport* report);

  // Buffers: title 512 bytes, file name 4096. 1.
  int GetData(char* title, char* fileName, unsigned long* format, unsigned long* count, int* compressed) const;

  QSpinBox* GetCountBox() const { return m_count; }

 protected:
  void FormatApplied(int format) override;

 private:
  QSpinBox* m_count;
};

class KEL_MonReportDlg : public KEL_ReportSaveDlg {
  Q_OBJECT

 public:
  KEL_MonReportDlg(QWidget* parent, KEL_AppContext& context, KEL_MonReport* report);

  // Buffers: title 512 bytes, file name 4096. 1.
  int GetData(char* title, char* fileName, unsigned long* format, unsigned long* count, int* compressed) const;

  QSpinBox* GetCountBox() const { return m_count; }

 private:
  QSpinBox* m_count;
};
