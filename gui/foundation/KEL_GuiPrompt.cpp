/*
 * Sends each question for the user either to Qt's own dialog or, when a script is installed, to
 * that script. The choice is made anew on every call from one shared function object, so SetScript
 * takes effect for all callers at once. A scripted call packs its arguments into a Request and
 * hands back the button or the path of the Answer as if a dialog had returned it.
 * AskTextReportPath goes through GetSaveFileName, so a script covers it too.
 */
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_GuiPromptFiles.h"

#include <QFile>
#include <QFileDialog>

#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"

namespace {

// Created on first use, so a script can be set at any point of the start-up. It begins empty,
// which tests as false and means real dialogs.
KEL_GuiPrompt::Script& CurrentScript() {
  static KEL_GuiPrompt::Script script;
  return script;
}

// Call only after testing CurrentScript(): calling an empty std::function throws.
QString AskScript(const KEL_GuiPrompt::Request& request) {
  return CurrentScript()(request).path;
}

KEL_GuiPrompt::Request ChooserRequest(KEL_GuiPrompt::Kind kind, const QString& caption,
                                      const QString& directory, const QString& filter) {
  return KEL_GuiPrompt::Request{kind, caption, QString(), QMessageBox::NoButton,
                                QMessageBox::NoButton, directory, filter};
}

}  // namespace

void KEL_GuiPrompt::SetScript(Script script) { CurrentScript() = std::move(script); }

bool KEL_GuiPrompt::HasScript() { return static_cast<bool>(CurrentScript()); }

QMessageBox::StandardButton KEL_GuiPrompt::Message(QWidget* parent, Kind kind,
                                                   const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton) {
  if (CurrentScript()) {
    return CurrentScript()(Request{kind, title, text, buttons, defaultButton, QString(), QString()})
        .button;
  }
  switch (kind) {
    case Warning: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case Question: return QMessageBox::question(parent, title, text, buttons, defaultButton);
    case Critical: return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    // Information lands here, and so would a chooser kind passed by mistake.
    default: return QMessageBox::information(parent, title, text, buttons, defaultButton);
  }
}

void KEL_GuiPrompt::Refuse(QWidget* parent, const char* text) {
  Message(parent, Information, "Message", text);
}

QString KEL_GuiPrompt::GetSaveFileName(QWidget* parent, const QString& caption,
                                       const QString& directory, const QString& filter,
                                       QString* selectedFilter) {
  // A script sees neither the parent nor selectedFilter, which then keeps the caller's value.
  if (CurrentScript()) return AskScript(ChooserRequest(SaveFile, caption, directory, filter));
  return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter);
}

QString KEL_GuiPrompt::GetOpenFileName(QWidget* parent, const QString& caption,
                                       const QString& directory, const QString& filter,
                                       QString* selectedFilter) {
  if (CurrentScript()) return AskScript(ChooserRequest(OpenFile, caption, directory, filter));
  return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
}

QString KEL_GuiPrompt::GetExistingDirectory(QWidget* parent, const QString& caption,
                                            const QString& directory) {
  if (CurrentScript()) return AskScript(ChooserRequest(Folder, caption, directory, QString()));
  return QFileDialog::getExistingDirectory(parent, caption, directory);
}

QStringList KEL_GetOpenFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter) {
  if (CurrentScript()) {
    // The single path of the answer carries all names: "a.txt\nb.txt" gives two entries. Skipping
    // empty parts makes a cancelled (empty) answer an empty list and not a list with one empty
    // name.
    return AskScript(ChooserRequest(KEL_GuiPrompt::OpenFile, caption, directory, filter))
        .split('\n', Qt::SkipEmptyParts);
  }
  return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

int KEL_GuiPrompt::AskTextReportPath(QWidget* parent, const QString& caption, std::string* path) {
  QString filter = "*.txt";
  const QString chosen = GetSaveFileName(
      parent, caption, QFile::decodeName(KEL_GetUserDirString().c_str()), "*.txt", &filter);
  // On cancel `path` keeps its old content, so callers must look at the result first.
  if (chosen.isEmpty()) return 0;
  // File names are bytes: hand the chosen name back as the file system's.
  const QByteArray name = QFile::encodeName(chosen);
  char normalised[4096];
  if (!KEL_NormalizePath(name.constData(), normalised, sizeof(normalised), 0)) {
    // A failed normalisation still returns 1, with an empty name, so a result of 1 does not
    // promise a usable path.
    normalised[0] = '\0';
  }
  if (path) *path = normalised;
  return 1;
}
