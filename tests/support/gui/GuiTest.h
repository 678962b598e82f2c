#pragma once
// Helpers of the GUI and program tests. Their executables link the GUI test
// environment (GuiTestEnv.cpp), which makes the one QApplication of the
// process (offscreen, set by the shared test main) before the first test.

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QAbstractButton>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/foundation/KEL_GuiPrompt.h"

class QAction;
class QDialog;
class QIcon;
class QWidget;

namespace qrxtest {

// Answers every message box and file chooser of gui/ and app/ while it
// lives: records each request and returns the next queued answer (a box
// without one answers NoButton, a chooser without one cancels). Outside a
// script's life every prompt fails the test (no real box ever opens). A hook, when
// set, runs for each request before the answer is taken (for example to
// let a run end while the question is open).
class PromptScript {
 public:
  PromptScript();
  ~PromptScript();
  PromptScript(const PromptScript&) = delete;
  PromptScript& operator=(const PromptScript&) = delete;

  void Answer(QMessageBox::StandardButton button) { m_buttons.push_back(button); }
  void ChoosePath(const std::string& path) { m_paths.push_back(path); }
  void OnRequest(std::function<void(const KEL_GuiPrompt::Request&)> hook) { m_hook = std::move(hook); }

  const std::vector<KEL_GuiPrompt::Request>& requests() const { return m_requests; }
  size_t count() const { return m_requests.size(); }

 private:
  KEL_GuiPrompt::Answer Respond(const KEL_GuiPrompt::Request& request);

  std::deque<QMessageBox::StandardButton> m_buttons;
  std::deque<std::string> m_paths;
  std::vector<KEL_GuiPrompt::Request> m_requests;
  std::function<void(const KEL_GuiPrompt::Request&)> m_hook;
};

// The child button of `parent` whose text, without its mnemonic marker, is
// exactly this text (none when missing).
QAbstractButton* FindButton(QWidget* parent, const QString& text);

// The texts of `top`'s visible labels, buttons, line edits and tab titles
// that are narrower than they need ("QLabel 'Name:' needs 80 px, has 60").
std::vector<std::string> ClippedTexts(QWidget* top);

// Columns of the lists `top` shows that are narrower than their header and
// their rows' texts need ("QTreeView column 'Size' needs 61 px, has 40").
// Where the columns do not all fit, the long ones (those needing more than a
// quarter of the list's width: paths, as a rule) may give way, but together
// they must have all the short ones leave them, and no more (more pushes
// the short ones out of view) unless `longMayScroll`: a view that keeps a
// long column's least width and scrolls the rest sideways.
std::vector<std::string> CutColumns(QWidget* top, bool longMayScroll = false);

// The dark palette the gallery draws every picture under once: a desktop's
// dark theme, with every role set.
QPalette DarkPalette();

// A deep folder path below a tree (no leading slash), of more than 150
// characters, as the long-path pictures of the results windows use.
inline std::string LongRelativeFolder() {
  return "departments/finance and accounting/quarterly reports of the northern region/"
         "2026/statements of accounts reviewed by the external auditors/branch offices";
}

// While it lives, the application font is `scale` times the one in force
// when it was made; that one comes back after.
class ScaledFont {
 public:
  explicit ScaledFont(double scale) : m_original(QApplication::font()) {
    QFont font = m_original;
    font.setPointSizeF(m_original.pointSizeF() * scale);
    QApplication::setFont(font);
  }
  ~ScaledFont() { QApplication::setFont(m_original); }
  ScaledFont(const ScaledFont&) = delete;
  ScaledFont& operator=(const ScaledFont&) = delete;

 private:
  QFont m_original;
};

// Shows `window`, makes it the active window and returns the widget that
// has focus in it (the window itself when none), where a user's keys go.
QWidget* Focused(QWidget* window);

// Processes events until `done` holds or `ms` passed; true once it holds.
// The bound is generous: it only stops a broken test, never times one.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000);

// Answers the modal dialog the code under test opens next: once the event
// loop runs (the dialog's exec), `answer` gets the active modal dialog to
// fill and accept or reject. A missing dialog fails the test.
void AnswerNextModal(std::function<void(QDialog*)> answer);

// Sends Alt+key of each row to the focused widget of `window` and checks
// that it presses its own button and no other button of the table (a
// letter two widgets shared would reach neither). Only which button a key
// reaches is checked: the buttons are enabled and cut from their commands
// first.
struct AltKey {
  Qt::Key key;
  QAbstractButton* button;
};
void ExpectEachAltKeyPressesOnlyItsButton(QWidget* window, const std::vector<AltKey>& keys);

// Writes `widget`'s look (offscreen grab()) to <build tree>/gallery/<name>.png
// for people to review, with its look under a dark palette (gallery/dark/)
// and at two device pixels per pixel (gallery/x2/). A dialog is checked for
// cut texts at the default font and at one and a half times it: each one
// found fails the test. True when the files were written.
bool SaveToGallery(QWidget* widget, const std::string& name);
// With the checks on, SaveToGallery also walks a dialog's keys as a user
// meets them: the focus inside it, Return with a button to press, Escape
// that rejects (pressed for real, so only where rejecting has no effect
// beyond the picture: the gallery's own dialogs). Off by default.
void SetDialogKeyChecks(bool on);

// The widget tree of `top` as text, for comparing a window between two
// builds: every widget depth first, one line each (class, number in the
// walk, object name, the text it shows, enabled, visible; the actions it
// holds beneath it), then the order Tab walks. Nothing that depends on
// pointers, geometry or the clock. With QRX_GALLERY_TREES set,
// SaveToGallery writes it beside the picture as <name>.tree.txt.
std::string WidgetTreeText(const QWidget* top);
// One line for an action, indented by `depth`: text, icon, tool tip,
// enabled, visible, checked (when checkable), shortcut, whether it opens a
// menu; "[separator]" for a separator.
std::string ActionLine(const QAction* action, int depth);
// A name for an icon that stays the same between runs and builds: the image
// resource whose icon holds the same sizes with the same pixels (names of
// identical images joined by "|"; "none" for no icon, "pixels:<hash>" when
// no resource matches).
std::string IconKey(const QIcon& icon);

}  // namespace qrxtest
