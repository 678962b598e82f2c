/*
 * Builds the modal save-report form, keeps file name, extension and enabled controls in step with
 * the chosen format, and hands the answers out as plain C buffers. The index of the format box
 * ties it together: it picks the kFormats row, decides which controls are usable and is the format
 * number GetData() returns. A format change enters through FormatChanged(), which calls the
 * virtual FormatApplied() so a derived dialog can adjust its own controls. Accept() checks the
 * file name and closes the form; the answers stay readable as long as the dialog object exists.
 * KEL_PlanReportSave() then turns such answers into the final title, path and compression flag.
 */
#include "gui/reports/KEL_ReportSaveDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "core/classify/KEL_ClsReport.h"
#include "core/duplicates/KEL_DupReport.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

struct FormatInfo {
  const char* text;
  const char* extension;
  const char* caption;
  const char* filter;
};

// The position of a row is its format number, and the format box is filled in the same order, so
// rows can't be reordered on their own. The last row has no caption or filter because a database
// save has no file type to choose; test for that before building a string from them.
constexpr FormatInfo kFormats[] = {
    {"HTML Report", "html", "Save HTML Report", "HTML Files (*.html)"},
    {"Text Report", "txt", "Save Text Report", "Text Files (*.txt)"},
    {"Excel CSV Report", "csv", "Save CSV Report", "CSV Files (*.csv)"},
    {"Quorix Report", "qzr", "Save Quorix Report", "Report Files (*.qzr)"},
    {"SQL Database", "sql", nullptr, nullptr},
};
// Must match the number of rows above: it is the bound that keeps KEL_ReportFormatExtension()
// inside the table.
constexpr int kFormatCount = 5;

// Copies `text` into `out` (size bytes), cut at a whole UTF-8 character.
void CopyBounded(const QByteArray& text, char* out, size_t size) {
  if (!out || size == 0) return;
  // Leaves room for the terminator, then steps back while the first byte left out is a UTF-8
  // continuation byte. With size 5 and "abc" plus a three-byte character, n starts at 4, byte 4 is
  // a continuation, so n becomes 3 and just "abc" is copied.
  size_t n = std::min<size_t>(static_cast<size_t>(text.size()), size - 1);
  while (n > 0 && n < static_cast<size_t>(text.size()) && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.constData(), n);
  out[n] = '\0';
}

}  // namespace

KEL_Utf8LimitValidator::KEL_Utf8LimitValidator(QObject* parent, int maxChars, int maxBytes)
    : QValidator(parent), m_maxChars(maxChars), m_maxBytes(maxBytes) {}

QValidator::State KEL_Utf8LimitValidator::validate(QString& input, int& /*pos*/) const {
  // Invalid rather than Intermediate makes the line edit refuse the keystroke or paste outright.
  // Both limits matter for file names: 2049 ASCII letters fail on characters, while 1366
  // three-byte characters make 4098 bytes and fail on the 4095-byte limit.
  if (input.size() > m_maxChars || input.toUtf8().size() > m_maxBytes) return Invalid;
  return Acceptable;
}

const char* KEL_ReportFormatExtension(long format) {
  // Also catches -1, which a combo box reports when nothing is selected.
  if (format < 0 || format >= kFormatCount) return nullptr;
  return kFormats[format].extension;
}

std::string KEL_ReportNameForFormat(const std::string& name, long format) {
  const char* extension = KEL_ReportFormatExtension(format);
  if (name.empty() || !extension) return std::string();
  // The result points into `name` itself, just past the dot, so `name` must stay unchanged while
  // it is used.
  const char* old = KEL_GetExtension(name.c_str());
  std::string result;
  if (!old) {
    result = name;
    if (result.back() != '.') result += '.';
  } else {
    // Keeps everything up to and including the dot: for "a.html" the offset is 2, which leaves
    // "a." for the new extension.
    result = name.substr(0, static_cast<size_t>(old - name.c_str()));
  }
  return result + extension;
}

std::string KEL_CompressedReportPath(const std::string& path) {
  const char* extension = KEL_GetExtension(path.c_str());
  // The length test comes first so that both characters exist before they are compared. "a.GZ" is
  // returned unchanged, "a.html" becomes "a.html.gz".
  if (extension && std::strlen(extension) == 2 && (extension[0] == 'g' || extension[0] == 'G') &&
      (extension[1] == 'z' || extension[1] == 'Z'))
    return path;
  return path + ".gz";
}

KEL_ReportSavePlan KEL_PlanReportSave(const char* title, const char* fallback, const char* path,
                                      unsigned long format, int compressed) {
  KEL_ReportSavePlan plan;
  plan.title = title && *title ? title : (fallback ? fallback : "");
  plan.path = path ? path : "";
  // The format test overrides the caller's flag, so a set flag with format 3 still gives 0 and the
  // path keeps its ending.
  plan.compressed = format <= 2 && compressed ? 1 : 0;
  if (plan.compressed) plan.path = KEL_CompressedReportPath(plan.path);
  return plan;
}

std::string KEL_DefaultReportFileName(const char* stem) {
  const std::string stamp = QDateTime::currentDateTime().toString("yyyy-MM-dd HHmmss").toStdString();
  std::string dir = KEL_GetUserDirString();
  // Drops a trailing slash because the join below adds one; a root directory "/" becomes empty
  // here and gets its slash back there.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  // The ".html" ending fits format 0, which the new dialog starts with.
  return dir + "/" + stem + " " + stamp + ".html";
}

// `name` is kept as a pointer, not copied, so it must outlive the dialog; string literals do.
// Derived constructors run after this one and place their own controls in the free cells of grid
// row 1, beside the format box.
KEL_ReportSaveDlg::KEL_ReportSaveDlg(QWidget* parent, KEL_AppContext& /*context*/,
                                     const char* name, const char* windowTitle, const char* reportTitle,
                                     const char* defaultStem)
    : QDialog(parent), m_name(name) {
  setModal(true);
  setWindowTitle(windowTitle);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* layout = new QVBoxLayout(this);
  m_grid = new QGridLayout;
  layout->addLayout(m_grid);

  m_title = new QLineEdit(this);
  m_title->setMinimumHeight(24);
  m_title->setValidator(new KEL_Utf8LimitValidator(m_title, KEL_REPORT_TITLE_BYTES, KEL_REPORT_TITLE_BYTES));
  // A stored title longer than the edit allows is shown cut at a character.
  char titleText[KEL_REPORT_TITLE_BYTES + 1];
  // The buffer holds 255 bytes and the terminator, the same limit the validator sets for typing.
  CopyBounded(QByteArray(reportTitle ? reportTitle : ""), titleText, sizeof titleText);
  m_title->setText(QString::fromUtf8(titleText));
  m_grid->addWidget(NewRowLabel("&Title:", m_title), 0, 0);
  m_grid->addWidget(m_title, 0, 1, 1, 3);

  m_format = new QComboBox(this);
  // Adding the first item selects it and emits a change signal. Nothing is connected yet, so
  // FormatChanged() doesn't run during construction.
  for (const FormatInfo& info : kFormats) m_format->addItem(info.text);
  m_format->setMinimumSize(150, 24);
  m_grid->addWidget(NewRowLabel("&Format:", m_format), 1, 0);
  m_grid->addWidget(m_format, 1, 1);

  m_fileName = new QLineEdit(this);
  m_fileName->setMinimumHeight(24);
  m_fileName->setValidator(new KEL_Utf8LimitValidator(m_fileName, KEL_REPORT_NAME_CHARS, KEL_REPORT_NAME_BYTES));
  m_fileName->setText(QString::fromUtf8(KEL_DefaultReportFileName(defaultStem).c_str()));
  m_browse = new KEL_BrowseButton(this);
  m_browse->setToolTip("Select Report File Name");
  if (!KEL_IsGuiThemed()) {
    // Colours from the palette, so a dark desktop keeps the text readable.
    m_browse->setStyleSheet(
        "QPushButton { border: 1px solid palette(mid); border-radius: 2px; padding: 0px 4px;"
        " background-color: palette(button); color: palette(button-text); }"
        " QPushButton:hover { background-color: palette(midlight); }"
        " QPushButton:focus { border: 1px solid palette(highlight); }");
  }
  m_grid->addWidget(NewRowLabel("File &Name:", m_fileName), 2, 0);
  m_grid->addWidget(m_fileName, 2, 1, 1, 2);
  m_grid->addWidget(m_browse, 2, 3);
  m_grid->setColumnStretch(2, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  layout->addWidget(line);

  m_compress = new QCheckBox("Save &Compressed Report", this);
  m_compress->setMinimumHeight(24);
  m_save = new KEL_DialogButton(this, KEL_ButtonText::kSave, 60);
  m_save->SetSmallIcon(":/images/quor_floppy_disk_16px.png");
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_bottom = KEL_MakeButtonRow({m_compress}, {m_save, m_cancel}, m_save);
  layout->addLayout(m_bottom);
  // The dialog takes the size its contents need at the current font.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Connected after the box is filled and every control that FormatChanged() touches exists. A
  // derived constructor must likewise create its controls before it changes the format.
  connect(m_format, &QComboBox::currentIndexChanged, this, &KEL_ReportSaveDlg::FormatChanged);
  connect(m_browse, &QPushButton::clicked, this, &KEL_ReportSaveDlg::BrowseFileName);
  connect(m_save, &QPushButton::clicked, this, &KEL_ReportSaveDlg::Accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_save->setFocus();
}

QSpinBox* KEL_ReportSaveDlg::NewCountBox(const char* prefix, const char* suffix, int minimum, int value) {
  auto* box = new QSpinBox(this);
  // The range has to be set before the value: a new spin box stops at 99, so a start value of
  // 10000 would be cut to 99.
  box->setRange(minimum, KEL_REPORT_COUNT_ALL);
  box->setValue(value);
  box->setPrefix(prefix);
  box->setSuffix(suffix);
  box->setMinimumHeight(24);
  return box;
}

QLabel* KEL_ReportSaveDlg::NewRowLabel(const char* text, QWidget* buddy) {
  auto* label = new QLabel(text, this);
  label->setMinimumSize(60, 24);
  if (buddy) label->setBuddy(buddy);
  return label;
}

// Applies a new format in a fixed order: check the index, let the derived dialog react, then
// rewrite the extension and the enabled states.
void KEL_ReportSaveDlg::FormatChanged(int index) {
  if (m_fileName->text().isEmpty()) return;
  const std::string raw = m_fileName->text().toUtf8().toStdString();
  int ok = 0;
  std::string name = KEL_NormalizePathString(raw, 1, &ok);
  // If normalising fails, the text as typed is used, so the user's entry isn't lost over a format
  // change.
  if (!ok || name.empty()) name = raw;
  if (!KEL_ReportFormatExtension(index)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s::FormatChanged: unsupported report fromat - %ld", m_name,
               static_cast<long>(index));
    return;
  }
  FormatApplied(index);
  m_fileName->setText(QString::fromUtf8(KEL_ReportNameForFormat(name, index).c_str()));
  m_fileName->setEnabled(index != 4);
  m_browse->setEnabled(index != 4);
  m_compress->setEnabled(index <= 2);
  // GetData() reads the tick even when the box is disabled, so it must be cleared here. Going back
  // to HTML enables the box again but doesn't restore the tick.
  if (index > 2) m_compress->setChecked(false);
}

void KEL_ReportSaveDlg::BrowseFileName() {
  const int format = m_format->currentIndex();
  const bool database = format == 4 && m_browseDatabase;
  // Past this test, `format` is 0 to 3 and a valid row with caption and filter, or `database` is
  // set and the row isn't read.
  if ((format < 0 || format > 3) && !database) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s::BrowseFileName: unsupported report fromat - %ld", m_name,
               static_cast<long>(format));
    return;
  }
  QString filter = database ? QString() : QString(kFormats[format].filter);
  const QString answer = KEL_GuiPrompt::GetSaveFileName(
      this, database ? QString() : QString(kFormats[format].caption),
      QString::fromUtf8(KEL_GetUserDirString().c_str()), filter, database ? nullptr : &filter);
  // An empty answer leaves the current file name as it is.
  if (answer.isEmpty()) return;
  int ok = 0;
  const std::string name = KEL_NormalizePathString(answer.toUtf8().toStdString(), 0, &ok);
  if (!ok || name.empty()) return;
  m_fileName->setText(QString::fromUtf8(name.c_str()));
}

// Runs the check before QDialog::accept() closes the dialog. Format 4 may go on without a file
// name, since it writes to no file.
void KEL_ReportSaveDlg::Accept() {
  if (m_fileName->text().isEmpty() && m_format->currentIndex() != 4) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message", "The report file name is empty");
    return;
  }
  accept();
}

// Either buffer may be null or of size 0; CopyBounded() then skips it.
void KEL_ReportSaveDlg::CopyCommon(char* title, size_t titleSize, char* fileName, size_t nameSize) const {
  CopyBounded(m_title->text().toUtf8(), title, titleSize);
  const std::string raw = m_fileName->text().toUtf8().toStdString();
  int ok = 0;
  // Empty text bypasses the normaliser, so it stays empty and isn't taken for a failed one.
  std::string name = raw.empty() ? raw : KEL_NormalizePathString(raw, 1, &ok);
  // A name that cannot be normalised would name some other place: pass
  // nothing, so the save refuses it instead of writing elsewhere.
  if (!raw.empty() && !ok) name.clear();
  CopyBounded(QByteArray::fromStdString(name), fileName, nameSize);
}

// The classification dialog.

KEL_ClsReportDlg::KEL_ClsReportDlg(QWidget* parent, KEL_AppContext& context,
                                   KEL_ClsReport* report)
    : KEL_ScopedReportSaveDlg(parent, context, "KEL_ClsReportDlg", "Save File Classification Report",
                              report ? report->GetReportTitle() : "", "File Classification Report",
                              {"Current Level Compact", "Current Level Full", "Current Level Only", "Full Report"},
                              " Files/Class"),
      m_report(report) {}

// The duplicate-files dialog.

KEL_DupReportDlg::KEL_DupReportDlg(QWidget* parent, KEL_AppContext& context,
                                   KEL_DupReport* report)
    : KEL_ReportSaveDlg(parent, context, "KEL_DupReportDlg", "Save Duplicate Files Report",
                       report ? report->GetReportTitle() : "", "Duplicate Files Report"),
      m_report(report) {
  // Starts at 10000 sets and can't go below 1.
  m_sets = NewCountBox("Top ", " Dup File Sets", 1, 10000);
  Grid()->addWidget(m_sets, 1, 2, 1, 2);
}

// Formats 3 and 4 disable the box but keep its number, so returning to HTML brings back the
// earlier choice.
void KEL_DupReportDlg::FormatApplied(int format) { m_sets->setEnabled(format <= 2); }

int KEL_DupReportDlg::GetData(char* title, char* fileName, unsigned long* format, unsigned long* maxSets,
                              int* compressed) const {
  // The sizes are fixed here, not passed in: callers must supply at least 512 and 4096 bytes. The
  // number pointers may be null and are then skipped.
  CopyCommon(title, 512, fileName, 4096);
  if (format) *format = static_cast<unsigned long>(GetFormatBox()->currentIndex());
  if (maxSets) *maxSets = static_cast<unsigned long>(m_sets->value());
  if (compressed) *compressed = GetCompressBox()->isChecked() ? 1 : 0;
  return 1;
}
