#pragma once
// The enable rules shared by the general pages of the engines' option
// dialogs that save their report when a run ends and may limit the run to
// a file mask: "Save" check box, report-type combo (type 4 is the SQL
// database, which needs no file), report-file edit and its browse button,
// and the mask's check box and edit. Each page keeps its own widgets and
// calls these from its slots of the same names. GUI thread only.

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;

struct KEL_ReportSaveControls {
  QCheckBox* save = nullptr;
  QComboBox* type = nullptr;
  QLineEdit* file = nullptr;
  QAbstractButton* browse = nullptr;  // may be none
  QCheckBox* useFilter = nullptr;
  QLineEdit* filter = nullptr;
};

// Report type of the SQL database: the report goes to no file.
inline constexpr int KEL_REPORT_TYPE_SQL = 4;

// The type combo while "Save" is checked; the file edit and browse button
// while "Save" is checked and the type is not the database.
void KEL_SaveReportClicked(const KEL_ReportSaveControls& controls);
// The file edit and browse button as above (the type combo is left alone).
void KEL_ReportTypeChanged(const KEL_ReportSaveControls& controls);
// The mask edit while its check box is checked.
void KEL_UseFilterClicked(const KEL_ReportSaveControls& controls);
