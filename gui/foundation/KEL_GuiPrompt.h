#pragma once
// The one way gui/ and app/ ask the user something: every message box and
// every file or folder chooser goes through here.
//
// Normally each call shows Qt's standard dialog. With a script installed
// (tests do), no window opens: the script receives the request (kind,
// title, text, buttons, start folder, filter) and returns the answer the
// dialog would have given. GUI thread only.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

class QWidget;

class KEL_GuiPrompt {
 public:
  enum Kind { Information, Warning, Question, Critical, SaveFile, OpenFile, Folder };

  struct Request {
    Kind kind;
    QString title;  // the box's title or the chooser's caption
    QString text;   // the box's text; empty for choosers
    QMessageBox::StandardButtons buttons;       // boxes only
    QMessageBox::StandardButton defaultButton;  // boxes only
    QString directory;  // choosers: where they start
    QString filter;     // file choosers
  };
  struct Answer {
    QMessageBox::StandardButton button = QMessageBox::NoButton;  // boxes
    QString path;  // choosers; empty means cancelled
  };
  using Script = std::function<Answer(const Request&)>;

  // A message box of `kind` (Information .. Critical); the button pressed,
  // or the escape button's answer when closed.
  static QMessageBox::StandardButton Message(
      QWidget* parent, Kind kind, const QString& title, const QString& text,
      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
  // How an options page refuses a value: an information box titled
  // "Message" with `text`.
  static void Refuse(QWidget* parent, const char* text);

  // The chosen path, empty when the user cancelled. `selectedFilter` (in and
  // out) may be none.
  static QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, QString* selectedFilter = nullptr);
  static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, QString* selectedFilter = nullptr);
  static QString GetExistingDirectory(QWidget* parent, const QString& caption,
                                      const QString& directory);

  // Asks where to save a text report: the save chooser with `caption`,
  // starting in the user's documents folder, filter "*.txt". 0 when the user
  // cancelled; else 1 with the chosen name as the file system's bytes,
  // normalised (empty when it cannot be: the save then reports).
  static int AskTextReportPath(QWidget* parent, const QString& caption, std::string* path);

  // Installs a script (an empty one restores the real dialogs).
  static void SetScript(Script script);
  static bool HasScript();
};
