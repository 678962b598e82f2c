#pragma once
// The save-report dialogs: title, format, file name (with a chooser) and
// compression, plus each report's own count controls. They only collect
// the choices; the result windows do the saving. GUI thread only.
//
// Format index, the same in every dialog, save flow and reporter:
// 0 HTML, 1 text, 2 CSV, 3 native report file (".qzr"), 4 SQL database.

#include <QDialog>
#include <QStringList>
#include <QValidator>

#include <string>

class KEL_AppContext;
class KEL_ClsReport;
class KEL_DialogButton;
class KEL_DupReport;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

// Refuses an edit whose text would pass `maxChars` characters or
// `maxBytes` bytes of UTF-8, so what the user sees is what is kept.
class KEL_Utf8LimitValidator : public QValidator {
 public:
  KEL_Utf8LimitValidator(QObject* parent, int maxChars, int maxBytes);
  State validate(QString& input, int& pos) const override;

 private:
  int m_maxChars;
  int m_maxBytes;
};

// Count boxes run to this; it means "all".
inline constexpr int KEL_REPORT_COUNT_ALL = 2147483647;
inline constexpr int KEL_REPORT_TITLE_BYTES = 255;
inline constexpr int KEL_REPORT_NAME_CHARS = 2048;
inline constexpr int KEL_REPORT_NAME_BYTES = 4095;

// The extension format `format` writes ("html" .. "sql"); none outside 0-4.
const char* KEL_ReportFormatExtension(long format);

// `name` with its extension made `format`'s: "a" -> "a.csv", "a." ->
// "a.csv", "a.html" -> "a.csv". Empty for an empty name or a bad format.
std::string KEL_ReportNameForFormat(const std::string& name, long format);

// `path` as the compressed save writes it: ".gz" appended unless its
// extension, upper-cased, already is "GZ".
std::string KEL_CompressedReportPath(const std::string& path);

// What a save does with the dialog's answers before it writes: the title
// the report takes (`fallback` when the answer is empty), and the path and
// compression it writes with (formats 3 and 4 never compress; a compressed
// path ends in ".gz").
struct KEL_ReportSavePlan {
  std::string title;
  std::string path;
  int compressed = 0;
};
KEL_ReportSavePlan KEL_PlanReportSave(const char* title, const char* fallback, const char* path,
                                      unsigned long format, int compressed);

// "<documents folder>/<stem> <date-time>.html", the date written with "-"
// and the time without separators, so the name holds no "/".
std::string KEL_DefaultReportFileName(const char* stem);

class KEL_ReportSaveDlg : public QDialog {
  Q_OBJECT

 public:
  ~KEL_ReportSaveDlg() override = default;

  // The dialog's controls, for callers and tests.
  QLineEdit* GetTitleEdit() const { return m_title; }
  QComboBox* GetFormatBox() const { return m_format; }
  QLineEdit* GetFileNameEdit() const { return m_fileName; }
  KEL_DialogButton* GetBrowseButton() const { return m_browse; }
  QCheckBox* GetCompressBox() const { return m_compress; }
  KEL_DialogButton* GetSaveButton() const { return m_save; }

 public slots:
  void Accept();
  void BrowseFileName();
  void FormatChanged(int index);

 protected:
  // `name` names the dialog in its reports ("KEL_ClsReportDlg").
  KEL_ReportSaveDlg(QWidget* parent, KEL_AppContext& context, const char* name,
                    const char* windowTitle, const char* reportTitle, const char* defaultStem);

  // Lets a dialog react to a format change after the common rules ran.
  virtual void FormatApplied(int /*format*/) {}
  // Copies title and normalised file name into the callers' buffers.
  void CopyCommon(char* title, size_t titleSize, char* fileName, size_t nameSize) const;

  // Lets the chooser open for the database format too (no caption, no
  // filter) instead of refusing it.
  void SetBrowseForDatabase(int on) { m_browseDatabase = on; }

  QGridLayout* Grid() const { return m_grid; }
  QHBoxLayout* BottomRow() const { return m_bottom; }
  const char* Name() const { return m_name; }

  // A count box of this dialog from `minimum` up to "all", at `value`.
  QSpinBox* NewCountBox(const char* prefix, const char* suffix, int minimum, int value);
  // A row label of this dialog that moves the focus to `buddy`.
  QLabel* NewRowLabel(const char* text, QWidget* buddy);


 private:
  const char* m_name;
  int m_browseDatabase = 0;
  QGridLayout* m_grid;
  QHBoxLayout* m_bottom;
  QLineEdit* m_title;
  QComboBox* m_format;
  QLineEdit* m_fileName;
  KEL_DialogButton* m_browse;
  QCheckBox* m_compress;
  KEL_DialogButton* m_save;
  KEL_DialogButton* m_cancel;
};

// The save dialog of the reports that can be cut to a part of the tree
// (classification, disk space): a scope box beside the format, and under
// "More Options ..." how many files each entry and how many levels the
// report keeps, and compression. The scope sets the counts; a format
// change picks the compact scope for HTML, text and CSV and the full report
// for the others. GUI thread only.
class KEL_ScopedReportSaveDlg : public KEL_ReportSaveDlg {
  Q_OBJECT

 public:
  // Buffers: title 512 bytes, file name 4096. Read from the boxes whether
  // they are shown or not. 1.
  int GetData(char* title, char* fileName, unsigned long* format, unsigned long* scope, int* compressed,
              unsigned long* filesPerEntry, unsigned long* levels) const;

  QComboBox* GetScopeBox() const { return m_scope; }
  QSpinBox* GetFilesBox() const { return m_files; }
  QSpinBox* GetLevelsBox() const { return m_levels; }
  KEL_DialogButton* GetMoreButton() const { return m_more; }

 public slots:
  void ExportChanged(int index);
  void AdvancedOptions();

 protected:
  // `scopes`: the four scope texts, compact first and the full report
  // last; `filesSuffix` ends the files box (" Files/Dir").
  KEL_ScopedReportSaveDlg(QWidget* parent, KEL_AppContext& context, const char* name,
                          const char* windowTitle, const char* reportTitle, const char* defaultStem,
                          const QStringList& scopes, const char* filesSuffix);

  void FormatApplied(int format) override;

 private:
  QComboBox* m_scope;
  QLabel* m_exportLabel;
  QSpinBox* m_files;
  QSpinBox* m_levels;
  KEL_DialogButton* m_more;
};

class KEL_ClsReportDlg : public KEL_ScopedReportSaveDlg {
  Q_OBJECT

 public:
  KEL_ClsReportDlg(QWidget* parent, KEL_AppContext& context, KEL_ClsReport* report);

 private:
  KEL_ClsReport* m_report;
};

class KEL_DupReportDlg : public KEL_ReportSaveDlg {
  Q_OBJECT

 public:
  KEL_DupReportDlg(QWidget* parent, KEL_AppContext& context, KEL_DupReport* report);

  // Buffers: title 512 bytes, file name 4096. 1.
  int GetData(char* title, char* fileName, unsigned long* format, unsigned long* maxSets, int* compressed) const;

  QSpinBox* GetSetsBox() const { return m_sets; }

 protected:
  void FormatApplied(int format) override;

 private:
  KEL_DupReport* m_report;
  QSpinBox* m_sets;
};
