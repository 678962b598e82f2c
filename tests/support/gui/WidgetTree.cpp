// The widget tree of a window as text: what a reviewer compares between two
// builds when only the code behind a window changed, not the window.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QWidget>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gui/icons/KEL_ImageIcon.h"
#include "tests/support/gui/GuiTest.h"

namespace qrxtest {

namespace widget_tree {

// Works on the UTF-8 bytes of the text. A character of several bytes has none that equals a case
// here, so it passes through unchanged. Escaping line breaks and quotes keeps each field on one
// line of the dump: a tab between a and b comes out as "a\tb" with a backslash and a t.
void AppendEscaped(std::string* out, const QString& text) {
  out->push_back('"');
  for (const char c : text.toStdString()) {
    switch (c) {
      case '\\': out->append("\\\\"); break;
      case '"': out->append("\\\""); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default: out->push_back(c);
    }
  }
  out->push_back('"');
}

// The leading space parts the field from what stands before it. The value is quoted even when
// empty, so an empty text still shows as text="".
void AppendField(std::string* out, const char* name, const QString& text) {
  out->push_back(' ');
  out->append(name);
  out->push_back('=');
  AppendEscaped(out, text);
}

void AppendFlag(std::string* out, const char* name, bool on) {
  out->push_back(' ');
  out->append(name);
  out->append(on ? "=1" : "=0");
}

// Converting to one format first makes equal pixels give equal hashes whatever format the pixmap
// came in. At four bytes a pixel the rows have no padding, so a 16 by 16 image hashes exactly 1024
// bytes of pixels.
QString PixmapHash(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  return QString::fromLatin1(hash.result().toHex());
}

// What an icon holds: each size it has with the SHA-1 of its pixels there
// (the 16 by 16 look for an icon without sizes of its own).
QString IconPixels(const QIcon& icon) {
  QList<QSize> sizes = icon.availableSizes();
  if (sizes.isEmpty()) return "16x16:" + PixmapHash(icon.pixmap(16, 16));
  // Sorted by width, then height, because the result is compared as a string and used as a map
  // key; the order in which an icon lists its sizes must not matter.
  std::sort(sizes.begin(), sizes.end(),
            [](const QSize& a, const QSize& b) { return a.width() != b.width() ? a.width() < b.width() : a.height() < b.height(); });
  QString pixels;
  for (const QSize& size : sizes) {
    pixels += QString("%1x%2:").arg(size.width()).arg(size.height()) + PixmapHash(icon.pixmap(size)) + " ";
  }
  return pixels;
}

// The image resources by what their icons hold; names of the same images
// joined by "|".
const std::map<QString, QString>& ImagesByPixels() {
  // Built at the first call and kept for the rest of the run, since it renders and hashes each
  // image found.
  static const std::map<QString, QString> images = [] {
    QStringList names;
    for (QDirIterator it(":/images", QDirIterator::Subdirectories); it.hasNext();) {
      const QString name = it.next();
      // Names with '@' are left out: they are the denser renderings of an image already listed
      // under its plain name.
      if (name.endsWith(".png") && !name.contains('@')) names.push_back(name);
    }
    // Sorted so that names sharing the same pixels are joined in the same order on every run.
    names.sort();
    std::map<QString, QString> byPixels;
    for (const QString& name : names) {
      // operator[] makes an empty entry for pixels not met before, which is how the next line
      // knows whether a "|" is needed.
      QString& known = byPixels[IconPixels(KEL_ImageIcon(name))];
      known += (known.isEmpty() ? "" : "|") + name;
    }
    return byPixels;
  }();
  return images;
}

// Writes one line for the action, indented two spaces per level. A submenu is marked with menu=1
// and its entries are not followed from here.
void AppendAction(std::string* out, const QAction* action, int depth) {
  out->append(static_cast<size_t>(depth) * 2, ' ');
  if (action->isSeparator()) {
    out->append("[separator]\n");
    return;
  }
  out->append("[action]");
  AppendField(out, "text", action->text());
  AppendField(out, "icon", QString::fromStdString(IconKey(action->icon())));
  AppendField(out, "tip", action->toolTip());
  AppendFlag(out, "enabled", action->isEnabled());
  AppendFlag(out, "visible", action->isVisible());
  if (action->isCheckable()) AppendFlag(out, "checked", action->isChecked());
  if (!action->shortcut().isEmpty())
    AppendField(out, "shortcut", action->shortcut().toString(QKeySequence::PortableText));
  if (action->menu()) out->append(" menu=1");
  out->push_back('\n');
}

// The text a widget shows of its own (none for the containers).
void AppendOwnText(std::string* out, const QWidget* widget, const QWidget* top) {
  // The top widget gets its title even when it is not a window itself, and so does a window nested
  // below it.
  if (widget == top || widget->isWindow()) AppendField(out, "title", widget->windowTitle());
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    AppendField(out, "text", label->text());
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    AppendField(out, "text", button->text());
    if (button->isCheckable()) AppendFlag(out, "checked", button->isChecked());
  } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
    // A password stays out of the file: its dots, as shown.
    AppendField(out, "text", edit->echoMode() == QLineEdit::Normal ? edit->text() : edit->displayText());
  } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    AppendField(out, "text", combo->currentText());
  } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    AppendField(out, "text", group->title());
    if (group->isCheckable()) AppendFlag(out, "checked", group->isChecked());
  } else if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
    for (int i = 0; i < bar->count(); ++i) {
      AppendField(out, "tab", bar->tabText(i));
      // Follows the closing quote of the tab's text with no space, as in tab="Log"(disabled).
      if (!bar->isTabEnabled(i)) out->append("(disabled)");
    }
  }
}

// Visit numbers the widgets and AppendFocusChain refers to them by those numbers, so Visit has to
// run first: a widget without a number is left out of the chain. Both append to the same text.
struct Walk {
  const QWidget* top;
  std::map<const QWidget*, int> numbers;
  std::string text;

  void Visit(const QWidget* widget, int depth) {
    // Taken before the widget is added, so the top widget is #0 and the others count up in the
    // order they are visited.
    const int number = static_cast<int>(numbers.size());
    numbers.emplace(widget, number);
    text.append(static_cast<size_t>(depth) * 2, ' ');
    text.append(widget->metaObject()->className());
    text.append(" #" + std::to_string(number));
    if (!widget->objectName().isEmpty()) AppendField(&text, "name", widget->objectName());
    AppendOwnText(&text, widget, top);
    AppendFlag(&text, "enabled", widget->isEnabled());
    // isVisibleTo tells whether the widget would show if the top were shown. A dump of a window
    // not yet shown therefore still tells hidden children from the others.
    AppendFlag(&text, "visible", widget == top ? widget->isVisible() : widget->isVisibleTo(top));
    text.push_back('\n');
    for (const QAction* action : widget->actions()) AppendAction(&text, action, depth + 1);
    for (const QObject* child : widget->children()) {
      // Children that are not widgets, such as layouts, are passed over and get no number.
      if (const auto* sub = qobject_cast<const QWidget*>(child)) Visit(sub, depth + 1);
    }
  }

  // The order Tab walks: from the first widget of the window that Tab
  // reaches, each next one in the focus chain that Tab reaches too.
  void AppendFocusChain() {
    text.append("focus chain:\n");
    auto takesTab = [this](const QWidget* w) {
      // Compares the masked bits because policies combine flags: StrongFocus contains TabFocus and
      // passes, ClickFocus does not.
      return numbers.count(w) && w != top && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    };
    const QWidget* first = nullptr;
    size_t steps = 0;
    // The chain is a ring, so the search ends on coming back to the top. The step limit ends it as
    // well if the ring runs through widgets that never lead back.
    for (const QWidget* w = top->nextInFocusChain(); w && w != top && steps <= numbers.size() * 2;
         w = w->nextInFocusChain(), ++steps) {
      if (takesTab(w)) {
        first = w;
        break;
      }
    }
    if (!first) return;
    steps = 0;
    const QWidget* w = first;
    // Widgets that do not take Tab are stepped over without ending the walk, the top among them.
    // It stops at the first widget again, or at the step limit.
    do {
      if (takesTab(w)) {
        // takesTab has just found w in the map, so operator[] reads its number and adds no entry.
        text.append("  #" + std::to_string(numbers[w]) + " ");
        text.append(w->metaObject()->className());
        if (!w->objectName().isEmpty()) AppendField(&text, "name", w->objectName());
        AppendFlag(&text, "enabled", w->isEnabled());
        AppendFlag(&text, "visible", w->isVisibleTo(top));
        text.push_back('\n');
      }
      w = w->nextInFocusChain();
    } while (w && w != first && ++steps <= numbers.size() * 2 + 2);
  }
};

}  // namespace widget_tree

// The widget must not be null. The braces fill the fields of Walk in their declared order: the
// top, no numbers, an empty text.
std::string WidgetTreeText(const QWidget* top) {
  widget_tree::Walk walk{top, {}, {}};
  walk.Visit(top, 0);
  walk.AppendFocusChain();
  return walk.text;
}

// Tries three answers in turn: "none" for a null icon, the joined names of the image resources
// with the same pixels, and last a short hash of the pixels. Icons are thus told apart by their
// looks, not by how they were loaded.
std::string IconKey(const QIcon& icon) {
  if (icon.isNull()) return "none";
  const QString pixels = widget_tree::IconPixels(icon);
  const auto& images = widget_tree::ImagesByPixels();
  const auto found = images.find(pixels);
  if (found != images.end()) return found->second.toStdString();
  // The string holds just sizes, hex digits and separators, so Latin-1 loses nothing. The key
  // keeps the first 16 hex digits, which are 8 bytes of the SHA-1.
  return "pixels:" + QCryptographicHash::hash(pixels.toLatin1(), QCryptographicHash::Sha1).toHex().left(16).toStdString();
}

// The line comes with its newline at the end.
std::string ActionLine(const QAction* action, int depth) {
  std::string text;
  widget_tree::AppendAction(&text, action, depth);
  return text;
}

}  // namespace qrxtest
