// The GUI test environment: one QApplication for the whole test process,
// made after the shared test main has set the offscreen platform, and the
// helpers of GuiTest.h.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Between scripts no real box may open (offscreen, nobody would answer it):
// an unscripted question fails the test and is answered with nothing.
void GuardPrompts() {
  KEL_GuiPrompt::SetScript([](const KEL_GuiPrompt::Request& request) {
    ADD_FAILURE() << "unscripted prompt: " << request.title.toStdString() << " - "
                  << request.text.toStdString();
    return KEL_GuiPrompt::Answer{};
  });
}

class QtApplicationEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    // Outside a desktop session, as in CI: the widgets' own-style path runs.
    ::unsetenv("XDG_CURRENT_DESKTOP");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    GuardPrompts();
  }
  void TearDown() override {
    KEL_GuiPrompt::SetScript(nullptr);
    m_app.reset();
  }

 private:
  int m_argc = 1;
  char m_name[16] = "qrx-gui-test";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnv);

}  // namespace

namespace qrxtest {

PromptScript::PromptScript() {
  KEL_GuiPrompt::SetScript([this](const KEL_GuiPrompt::Request& request) { return Respond(request); });
}

PromptScript::~PromptScript() { GuardPrompts(); }

KEL_GuiPrompt::Answer PromptScript::Respond(const KEL_GuiPrompt::Request& request) {
  m_requests.push_back(request);
  if (m_hook) m_hook(request);
  KEL_GuiPrompt::Answer answer;
  const bool chooser = request.kind == KEL_GuiPrompt::SaveFile ||
                       request.kind == KEL_GuiPrompt::OpenFile ||
                       request.kind == KEL_GuiPrompt::Folder;
  if (chooser && !m_paths.empty()) {
    answer.path = QString::fromStdString(m_paths.front());
    m_paths.pop_front();
  } else if (!chooser && !m_buttons.empty()) {
    answer.button = m_buttons.front();
    m_buttons.pop_front();
  }
  return answer;
}

QAbstractButton* FindButton(QWidget* parent, const QString& text) {
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
    if (KEL_PlainButtonText(button->text()) == text) return button;
  }
  return nullptr;
}

QWidget* Focused(QWidget* window) {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  (void)QTest::qWaitForWindowActive(window, 2000);
  QWidget* focused = QApplication::focusWidget();
  return focused && (focused == window || window->isAncestorOf(focused)) ? focused : window;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor(done, ms);
}

void ExpectEachAltKeyPressesOnlyItsButton(QWidget* window, const std::vector<AltKey>& keys) {
  std::vector<std::unique_ptr<QSignalSpy>> clicks;
  for (const AltKey& k : keys) {
    ASSERT_NE(k.button, nullptr);
    QObject::disconnect(k.button, &QAbstractButton::clicked, nullptr, nullptr);
    k.button->setEnabled(true);
    clicks.push_back(std::make_unique<QSignalSpy>(k.button, &QAbstractButton::clicked));
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i].button->text().toStdString());
    for (auto& spy : clicks) spy->clear();
    QTest::keyClick(Focused(window), keys[i].key, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return clicks[i]->count() == 1; }, 2000));
    for (size_t j = 0; j < clicks.size(); ++j) {
      if (j == i) continue;
      EXPECT_EQ(clicks[j]->count(), 0) << keys[j].button->text().toStdString();
    }
  }
}

void AnswerNextModal(std::function<void(QDialog*)> answer) {
  QTimer::singleShot(0, [answer = std::move(answer)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    EXPECT_NE(dialog, nullptr) << "no modal dialog was open";
    if (dialog) answer(dialog);
  });
}

namespace {

// Texts cut on purpose (with an ellipsis or by a fixed column), by the
// start of the text or the widget's object name.
const char* const kElidedOnPurpose[] = {
    "elided:",  // object names of labels that elide their text themselves
};

bool ElidedOnPurpose(const QWidget* widget, const QString& text) {
  for (const char* entry : kElidedOnPurpose) {
    const QString mark = QString::fromUtf8(entry);
    if (widget->objectName().startsWith(mark) || (!mark.endsWith(':') && text.startsWith(mark)))
      return true;
  }
  return false;
}

// Whether `widget` and all its parents up to `top` are shown.
bool Shown(const QWidget* widget, const QWidget* top) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (!w->isVisibleTo(top) && w != top) return false;
    if (w == top) return true;
  }
  return true;
}

// Processes the posted layout requests until the sizes settle.
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// What a keyboard user meets in a dialog as it opens: the focus inside it,
// Return with somewhere to go (the focused button, else the dialog's
// default button), and Escape that rejects. The dialog is shown again
// afterwards with the focus it had.
// Not checked: a wait box with nothing to focus, a dialog that grabs the
// keyboard to record a key, and the windows that follow a run, where
// Escape first stops the run (names starting with one of `kRunWindows`).
bool g_dialogKeyChecks = false;

std::vector<std::string> DialogKeyProblems(QDialog* dialog, const std::string& name) {
  static const char* const kRunWindows[] = {"progress_dlg", "process_dlg", "monitor_window"};
  std::vector<std::string> problems;
  bool focusable = false;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(dialog)) focusable = true;
  }
  if (!focusable || QWidget::keyboardGrabber() == dialog) return problems;
  for (const char* prefix : kRunWindows) {
    if (name.rfind(prefix, 0) == 0) return problems;
  }
  dialog->show();
  QApplication::setActiveWindow(dialog);
  Settle();
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !(focus == dialog || dialog->isAncestorOf(focus))) {
    problems.push_back("no widget of the dialog has the focus");
    return problems;
  }
  if (!qobject_cast<QAbstractButton*>(focus)) {
    bool hasDefault = false;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->isDefault() && button->isVisibleTo(dialog) && button->isEnabled()) hasDefault = true;
    }
    if (!hasDefault && !dialog->findChildren<QPushButton*>().isEmpty()) {
      problems.push_back("Return has no button to press: the focus is on " +
                         std::string(focus->metaObject()->className()) + " and no button is the default");
    }
  }
  const int before = dialog->result();
  dialog->setResult(-1);
  QTest::keyClick(focus, Qt::Key_Escape);
  Settle();
  // A message box answers Escape with its escape button.
  const auto* box = qobject_cast<QMessageBox*>(dialog);
  const bool rejected =
      box ? box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::RejectRole
          : dialog->result() == QDialog::Rejected;
  if (dialog->isVisible() || !rejected) problems.push_back("Escape does not reject the dialog");
  dialog->setResult(before);
  dialog->show();
  QApplication::setActiveWindow(dialog);
  focus->setFocus();
  Settle();
  return problems;
}

// Writes the look to `path` at `scale` device pixels per pixel.
bool Render(QWidget* widget, const QString& path, qreal scale) {
  QPixmap look(widget->size() * scale);
  look.setDevicePixelRatio(scale);
  look.fill(widget->palette().color(QPalette::Window));
  widget->render(&look);
  return !look.isNull() && look.save(path, "PNG");
}

// Windows that are sheets of samples rather than dialogs: their widgets
// are laid out by the test itself.
bool IsSampleSheet(const std::string& name) { return name == "images" || name == "status_labels"; }

}  // namespace

QPalette DarkPalette() {
  QPalette dark;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, button);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, QColor(255, 90, 90));
  dark.setColor(QPalette::Light, QColor(90, 90, 96));
  dark.setColor(QPalette::Midlight, QColor(75, 75, 80));
  dark.setColor(QPalette::Mid, QColor(50, 50, 54));
  dark.setColor(QPalette::Dark, QColor(25, 25, 27));
  dark.setColor(QPalette::Shadow, Qt::black);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::Link, QColor(100, 170, 255));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
  return dark;
}

std::vector<std::string> ClippedTexts(QWidget* top) {
  std::vector<std::string> found;
  auto report = [&](const QWidget* widget, const QString& text, int wanted, int has) {
    if (wanted <= has || ElidedOnPurpose(widget, text)) return;
    found.push_back(std::string(widget->metaObject()->className()) + " '" + text.toStdString() +
                    "' needs " + std::to_string(wanted) + " px, has " + std::to_string(has));
  };
  for (QWidget* widget : top->findChildren<QWidget*>()) {
    if (!Shown(widget, top) || widget->window() != top) continue;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->wordWrap() || label->text().isEmpty()) continue;
      report(label, label->text(), label->sizeHint().width(), label->width());
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->text().isEmpty() || qobject_cast<QTabBar*>(button->parentWidget())) continue;
      report(button, button->text(), button->sizeHint().width(), button->width());
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
      report(spin, spin->text(), spin->sizeHint().width(), spin->width());
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) || qobject_cast<QComboBox*>(edit->parentWidget()))
        continue;
      // An edit holds at least six characters; a password's dots must all
      // show (a longer text scrolls, as typed text does).
      const QFontMetrics metrics = edit->fontMetrics();
      const int shown = edit->echoMode() == QLineEdit::Normal ? 0 : metrics.horizontalAdvance(edit->displayText());
      const int least = metrics.horizontalAdvance(QString(5, QChar('x')));
      report(edit, edit->text().isEmpty() ? QString("(empty line edit)") : edit->text(),
             std::max(shown, least) + 12, edit->width());
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < bar->count(); ++i) {
        const QRect rect = bar->tabRect(i);
        const int visible = std::max(0, std::min(rect.right(), bar->width() - 1) - std::max(rect.left(), 0) + 1);
        // The title and its icon with the least padding a tab draws.
        const int title = bar->fontMetrics().horizontalAdvance(KEL_PlainButtonText(bar->tabText(i)));
        const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
        report(bar, bar->tabText(i), title + icon + 8, std::min(rect.width(), visible));
      }
    }
  }
  return found;
}

std::vector<std::string> CutColumns(QWidget* top, bool longMayScroll) {
  std::vector<std::string> found;
  Settle();
  for (QTreeView* view : top->findChildren<QTreeView*>()) {
    if (!Shown(view, top) || view->window() != top || !view->model()) continue;
    QHeaderView* header = view->header();
    if (header->isHidden()) continue;
    struct Column {
      int index;
      int need;
      int has;
      QString title;
    };
    std::vector<Column> columns;
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
      if (header->isSectionHidden(i)) continue;
      const int need = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(i),
                                header->sectionSizeHint(i));
      columns.push_back({i, need, header->sectionSize(i),
                         view->model()->headerData(i, Qt::Horizontal).toString()});
      total += need;
    }
    if (columns.empty()) continue;
    const int room = view->viewport()->width();
    // Where they cannot all fit, the long columns (paths, as a rule) give
    // way: the short ones stay whole and the long ones share the rest.
    const bool fits = total <= room;
    int shortNeed = 0, longHas = 0;
    for (const Column& c : columns) {
      const bool isLong = !fits && c.need > room / 4;
      if (isLong) {
        longHas += c.has;
        continue;
      }
      shortNeed += c.need;
      if (c.has + 2 < c.need) {
        found.push_back(view->metaObject()->className() + std::string(" column '") +
                        c.title.toStdString() + "' needs " + std::to_string(c.need) + " px, has " +
                        std::to_string(c.has));
      }
    }
    if (!fits && longHas + 4 < room - shortNeed) {
      found.push_back(view->metaObject()->className() + std::string(" long columns have ") +
                      std::to_string(longHas) + " px of " + std::to_string(room - shortNeed) +
                      " left to them");
    }
    // Wider than the rest, they push the short ones out of view.
    if (!fits && !longMayScroll && longHas > room - shortNeed + 4) {
      found.push_back(view->metaObject()->className() + std::string(" long columns take ") +
                      std::to_string(longHas) + " px of " + std::to_string(room - shortNeed) +
                      " left to them");
    }
  }
  return found;
}

// The key a text's "&" marks (upper case; none for "&&" or no marker).
QChar MnemonicOf(const QString& text) {
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('&')) continue;
    if (text[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return text[i + 1].toUpper();
  }
  return {};
}

std::vector<std::string> MnemonicProblems(QWidget* top) {
  std::vector<std::string> found;
  std::map<QChar, std::string> owners;
  auto take = [&](const QString& text, const std::string& what) {
    const QChar key = MnemonicOf(text);
    if (key.isNull()) {
      if (!what.starts_with("QLabel")) found.push_back(what + " has no mnemonic");
      return;
    }
    const auto [at, added] = owners.emplace(key, what);
    if (!added) found.push_back(what + " and " + at->second + " share Alt+" + QString(key).toStdString());
  };
  for (QWidget* widget : top->findChildren<QWidget*>()) {
    if (!Shown(widget, top) || widget->window() != top) continue;
    const std::string kind = widget->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (label->buddy()) take(label->text(), "QLabel '" + label->text().toStdString() + "'");
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      take(box->text(), "QCheckBox '" + box->text().toStdString() + "'");
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->text().isEmpty() || qobject_cast<QTabBar*>(button->parentWidget())) continue;
      const QChar key = MnemonicOf(button->text());
      if (!key.isNull()) take(button->text(), kind + " '" + button->text().toStdString() + "'");
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      if (group->isCheckable()) take(group->title(), "QGroupBox '" + group->title().toStdString() + "'");
    } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
      for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i)) take(bar->tabText(i), "tab '" + bar->tabText(i).toStdString() + "'");
    }
  }
  return found;
}

void SetDialogKeyChecks(bool on) { g_dialogKeyChecks = on; }

bool SaveToGallery(QWidget* widget, const std::string& name) {
  const QString root = QString::fromUtf8(QRX_BINARY_DIR) + "/gallery";
  for (const char* sub : {"", "/dark", "/x2", "/large"}) {
    if (!QDir().mkpath(root + sub)) return false;
  }
  const QString file = QString::fromStdString(name) + ".png";
  widget->show();
  Settle();
  const QPixmap look = widget->grab();
  if (look.isNull() || !look.save(root + "/" + file, "PNG")) return false;
  bool written = Render(widget, root + "/x2/" + file, 2.0);
  if (const char* trees = std::getenv("QRX_GALLERY_TREES"); trees && *trees) {
    QSaveFile tree(root + "/" + QString::fromStdString(name) + ".tree.txt");
    const std::string text = WidgetTreeText(widget);
    written = tree.open(QIODevice::WriteOnly) &&
              tree.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
              tree.commit() && written;
  }

  // Under a dark palette: every colour must come from the palette.
  const bool ownPalette = widget->testAttribute(Qt::WA_SetPalette);
  const QPalette palette = widget->palette();
  widget->setPalette(DarkPalette());
  Settle();
  written = Render(widget, root + "/dark/" + file, 1.0) && written;
  widget->setPalette(ownPalette ? palette : QPalette());
  Settle();

  if (IsSampleSheet(name)) return written;
  // Nothing cut at the default font, nor at one and a half times it (the
  // window opening at its size for that font, as it would on such a desktop).
  for (const std::string& text : ClippedTexts(widget)) {
    ADD_FAILURE() << name << " at the default font: " << text;
  }
  for (const std::string& problem : MnemonicProblems(widget)) {
    ADD_FAILURE() << name << ": " << problem;
  }
  if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && g_dialogKeyChecks) {
    for (const std::string& problem : DialogKeyProblems(dialog, name)) {
      ADD_FAILURE() << name << ": " << problem;
    }
  }
  const bool ownFont = widget->testAttribute(Qt::WA_SetFont);
  const QFont font = widget->font();
  const QSize size = widget->size();
  QFont large = font;
  large.setPointSizeF(font.pointSizeF() * 1.5);
  widget->setFont(large);
  Settle();
  widget->resize(widget->size().expandedTo(widget->sizeHint()));
  Settle();
  written = Render(widget, root + "/large/" + file, 1.0) && written;
  for (const std::string& text : ClippedTexts(widget)) {
    ADD_FAILURE() << name << " at 1.5 times the font: " << text;
  }
  widget->setFont(ownFont ? font : QFont());
  Settle();
  widget->resize(size);
  Settle();
  return written;
}

}  // namespace qrxtest
