/*
 * Assembles a modal dialog from pages added one by one and offers the text and path helpers those
 * pages use. Each added page goes both into the tab widget and into a list, and filling,
 * validating and updating walk that list in the order of adding. The buttons come last, since the
 * dialog's size is worked out from its content at that point.
 */
#include "gui/options/KEL_OptionsDlg.h"

#include <QFile>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ShellWord.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "gui/reports/KEL_ReportSaveDlg.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"

namespace {

constexpr int kPathBuffer = 4096;

}  // namespace

KEL_OptionsDlg::KEL_OptionsDlg(QWidget* parent, const QString& title, QSize minimumSize)
    : QDialog(parent) {
  setModal(true);
  setWindowTitle(title);
  m_layout = new QVBoxLayout(this);
  m_tabs = new KEL_TabWidget(this);
  m_layout->addWidget(m_tabs, 1);
  setMinimumSize(minimumSize);
}

KEL_OptionsTab* KEL_OptionsDlg::AddPage(KEL_OptionsTab* page, const char* caption,
                                        const char* icon) {
  const QString text = QString::fromUtf8(caption);
  m_tabs->addTab(page, KEL_ImageIcon(QString::fromUtf8(icon)), text);
  // The tab widget owns the page from here on; the list only borrows the pointer and keeps the
  // caption without its mnemonic.
  m_pages.push_back({page, KEL_PlainButtonText(text)});
  return page;
}

void KEL_OptionsDlg::AddButtons(const char* okText, const char* okIcon, int okWidth,
                                OkAction action) {
  m_ok = new KEL_DialogButton(this, okText, okWidth);
  if (okIcon) m_ok->SetSmallIcon(okIcon);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_layout->addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  if (action == KEL_OK_VALIDATES)
    connect(m_ok, &QPushButton::clicked, this, &KEL_OptionsDlg::Accept);
  else
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The larger of each dimension wins: a minimum of 400 x 500 and a hint of 450 x 300 open at 450
  // x 500.
  resize(minimumSize().expandedTo(sizeHint()));
  m_ok->setFocus();
}

int KEL_OptionsDlg::ValidateTabs() {
  for (const KEL_OptionsPage& page : m_pages) {
    if (!page.widget->Validate()) return 0;
  }
  return 1;
}

void KEL_OptionsDlg::Accept() {
  if (ValidateTabs()) accept();
}

void KEL_LimitOptionEdit(QLineEdit* edit, int chars, int bytes) {
  // An edit may be limited again, as KEL_ShowOptionText does on each fill. The edit is the
  // validator's parent, so without this the replaced ones would pile up until the edit is
  // destroyed.
  if (const QValidator* old = edit->validator()) const_cast<QValidator*>(old)->deleteLater();
  edit->setMaxLength(chars);
  edit->setValidator(new KEL_Utf8LimitValidator(edit, chars, bytes));
}

void KEL_ShowOptionText(QLineEdit* edit, const char* text, int chars, int bytes) {
  const QString shown = QString::fromUtf8(text ? text : "");
  // The limit goes first because setText cuts at the maximum length. With a limit of 100, a stored
  // text of 130 characters raises it to 130; a shorter one leaves it at 100.
  KEL_LimitOptionEdit(edit, std::max(chars, static_cast<int>(shown.size())), bytes);
  edit->setText(shown);
}

QString KEL_OptionsStartFolder() {
  char start[kPathBuffer] = {};
  if (!KEL_GetUserDir(start, sizeof(start))) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get user directory");
    return QString();
  }
  return QFile::decodeName(start);
}

QString KEL_OptionsNormalized(const QString& chosen, int flag) {
  char out[kPathBuffer] = {};
  // Encoding and decoding both use the file name conversion, so the path returns in the form it
  // was given.
  if (!KEL_NormalizePath(QFile::encodeName(chosen).constData(), out, sizeof(out), flag)) {
    return QString();
  }
  return QFile::decodeName(out);
}

QString KEL_CommandLineForProgram(const QString& path) {
  return QString::fromStdString(KEL_ShellQuoteWord(path.toStdString()));
}

void KEL_OptionsDlg::AddPerformanceExcludePages(KEL_ContextView context, bool performance, bool exclude) {
  if (performance) AddPage(new KEL_OptionsTabP(m_tabs, context), "&Performance", ":/images/quor_perf_16px.png");
  if (exclude) AddPage(new KEL_OptionsTabE(m_tabs, context), "E&xclude", ":/images/quor_exclude_16px.png");
}

// Neither choice runs the pages' Validate; a dialog that needs it calls AddButtons with
// KEL_OK_VALIDATES.
void KEL_OptionsDlg::AddOkOrSaveButtons(bool save) {
  if (save)
    AddButtons(KEL_ButtonText::kSave, ":/images/quor_floppy_disk_16px.png", 60, KEL_OK_ACCEPTS);
  else
    AddButtons(KEL_ButtonText::kOk, nullptr, 60, KEL_OK_ACCEPTS);
}
