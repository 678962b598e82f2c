// The status banner's style sheets, the tool button's size rules, the
// progress bar's own style, the dialog button's focus mark and the focus
// shown from a window's start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QStyle>
#include <QWidget>

#include <cstdlib>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FocusMarks.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Builds the whole style sheet the label is expected to carry. The tests compare it as plain text,
// so the order of the properties, the spacing and the trailing blank all count. s0, s1 and s2 are
// the gradient's colours from top to bottom.
std::string Sheet(const char* size, const char* weight, const char* s0, const char* s1,
                  const char* s2, const char* border, const char* color) {
  return std::string("font-size: ") + size + "px; font-weight: " + weight +
         "; background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0.0 " + s0 +
         ", stop: 0.5 " + s1 + ", stop: 1.0 " + s2 + "); border: 1px solid " + border +
         "; color: " + color + "; ";
}

// Kinds 2, 4 and 6 and the largest 32-bit value all give the progress look, so a kind without
// colours of its own falls back to it instead of failing or leaving the label unstyled.
TEST(StatusLabel, StyleSheetPerKind) {
  const std::string progress =
      Sheet("13", "bold", "#F2EBBB", "#F2DA55", "#F2EBBB", "#AE912D", "#202020");
  const struct {
    unsigned long kind;
    std::string sheet;
  } cases[] = {
      {0, Sheet("13", "bold", "#fafbfe", "#d7d8db", "#f8f9fc", "#808080", "#101010")},
      {1, Sheet("13", "bold", "#E0F0B9", "#9CC66E", "#D0E0A9", "#60A040", "#102000")},
      {2, progress},
      {3, Sheet("13", "bold", "#D8F8FF", "#A8C8E8", "#C8E8EF", "#7F9DB9", "#001020")},
      {4, progress},
      {5, Sheet("13", "bold", "#f0a070", "#d04010", "#e86838", "#c03000", "#fff8f0")},
      {6, progress},
      {0xFFFFFFFFul, progress},
  };
  KEL_QuorStatusLabel label(nullptr, 13);
  EXPECT_TRUE(label.text().isEmpty());
  EXPECT_TRUE(label.styleSheet().isEmpty()) << "nothing until the first SetStatusString";
  EXPECT_EQ(label.alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
  // One label goes through all the kinds, so each call has to replace the sheet of the kind before
  // it and not add to it.
  for (const auto& c : cases) {
    ASSERT_EQ(label.SetStatusString(c.kind, "Ready \xc3\xa9"), 1);
    EXPECT_EQ(label.styleSheet().toStdString(), c.sheet) << "kind " << c.kind;
    EXPECT_EQ(label.text(), QString::fromUtf8("Ready \xc3\xa9"));
  }
}

// The two font setters only store their value. The sheet is built in SetStatusString, so a caller
// that changes the font has to set the status again before the change can be seen.
TEST(StatusLabel, FontChangesShowAtTheNextStatus) {
  KEL_QuorStatusLabel label(nullptr, 13);
  label.SetStatusString(1, "done");
  const QString before = label.styleSheet();
  label.SetFontSize(20);
  label.SetBoldFont(0);
  EXPECT_EQ(label.GetFontSize(), 20ul);
  EXPECT_EQ(label.GetBoldFont(), 0);
  EXPECT_EQ(label.styleSheet(), before);
  // Kind and text are the same as in the first call on purpose: a label that skipped the work for
  // an unchanged status would keep the old font and fail here.
  label.SetStatusString(1, "done");
  EXPECT_EQ(label.styleSheet().toStdString(),
            Sheet("20", "normal", "#E0F0B9", "#9CC66E", "#D0E0A9", "#60A040", "#102000"));
}

// The number given to the constructor is a lower limit for the width and not a fixed size: \"Ok\"
// stays at 60 while the long text grows past it. The height is 24 for all four, with or without
// text or icon.
TEST(ToolButton, KeepsItsMinimumWidthAndHeightWhateverTheText) {
  QWidget window;
  auto* row = new QHBoxLayout(&window);
  auto* shortButton = new KEL_ToolButton(&window, "Ok", 60);
  auto* longButton = new KEL_ToolButton(&window, "A much longer text than sixty pixels hold", 60);
  auto* iconButton = new KEL_ToolButton(&window, "Save", 60);
  auto* bare = new KEL_ToolButton(&window, 80);
  ASSERT_EQ(iconButton->SetSmallIcon(":/images/quor_floppy_disk_16px.png"), 1);
  // The casts give the braced list one element type. The window is never resized, so it opens at
  // the size its layout asks for and the buttons get no spare width to share.
  for (QWidget* w : {static_cast<QWidget*>(shortButton), static_cast<QWidget*>(longButton),
                     static_cast<QWidget*>(iconButton), static_cast<QWidget*>(bare)}) {
    row->addWidget(w);
  }
  window.show();
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  EXPECT_EQ(shortButton->width(), 60);
  EXPECT_EQ(shortButton->height(), 24);
  EXPECT_GT(longButton->width(), 60);
  EXPECT_EQ(longButton->height(), 24);
  EXPECT_EQ(bare->width(), 80);
  EXPECT_EQ(bare->height(), 24);
  // A QToolButton in the icon-only style draws its text when it has no icon, so the plain button
  // can keep this style. SetSmallIcon is what moves a button to text beside the icon.
  EXPECT_EQ(shortButton->toolButtonStyle(), Qt::ToolButtonIconOnly) << "text only, no icon";
  EXPECT_TRUE(shortButton->icon().isNull());
  EXPECT_EQ(iconButton->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_EQ(iconButton->iconSize(), QSize(16, 16));
  EXPECT_FALSE(iconButton->icon().isNull());
  EXPECT_EQ(iconButton->height(), 24);
}

// The choice is made when a bar is constructed, from the environment at that moment, so each half
// builds a new one. The first half needs XDG_CURRENT_DESKTOP to be unset when the test starts, and
// the unsetenv at the end restores that for later tests in the same process.
TEST(ProgressBar, OwnFusionStyleOnlyOutsideADesktopSession) {
  {
    KEL_ProgressBar bar(nullptr);
    ASSERT_NE(bar.GetOwnStyle(), nullptr);
    EXPECT_EQ(bar.style(), bar.GetOwnStyle());
    EXPECT_EQ(bar.GetOwnStyle()->name().toLower(), "fusion");
    EXPECT_FALSE(bar.isTextVisible());
  }
  ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  {
    KEL_ProgressBar bar(nullptr);
    EXPECT_EQ(bar.GetOwnStyle(), nullptr);
    EXPECT_FALSE(bar.isTextVisible());
  }
  ::unsetenv("XDG_CURRENT_DESKTOP");
}

// The default button looks different while it has the keyboard: a Tab
// onto it must show that the focus went there.
TEST(DialogButton, TheDefaultButtonShowsTheKeyboardFocus) {
  QDialog dialog;
  auto* field = new QLineEdit(&dialog);
  auto* save = new KEL_DialogButton(&dialog, KEL_ButtonText::kSave, 60);
  auto* cancel = new KEL_DialogButton(&dialog, KEL_ButtonText::kCancel, 60);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(field);
  layout->addLayout(KEL_MakeButtonRow({}, {save, cancel}, save));
  qrxtest::Focused(&dialog);
  // The focus is put on the line edit so that the picture below shows the save button as the
  // default button but without the keyboard.
  field->setFocus();
  ASSERT_EQ(qrxtest::Focused(&dialog), field);
  const QImage defaultOnly = save->grab().toImage();
  // Tab follows the order in which the widgets were created, so from the field it reaches save
  // before cancel.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), save);
  // Save has to be the default in both pictures; otherwise they could differ by the default mark
  // alone and prove nothing about the focus.
  ASSERT_TRUE(save->isDefault());
  EXPECT_NE(save->grab().toImage(), defaultOnly) << "the focused default button looks as the default alone";
}

// A dialog opened from the keyboard shows its focus before the first Tab:
// the tab bar that has it frames its current tab.
TEST(FocusMarks, AWindowShowsItsFocusFromItsStart) {
  // Created before the dialog, so it is in place when the window first shows and is destroyed
  // after it.
  KEL_FocusMarks marks;
  QDialog dialog;
  auto* tabs = new QTabWidget(&dialog);
  tabs->addTab(new QWidget, "&General");
  tabs->addTab(new QWidget, "&Advanced");
  auto* close = new KEL_DialogButton(&dialog, KEL_ButtonText::kClose, 60);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(tabs);
  layout->addWidget(close);
  // The dialog is not visible yet. Qt remembers the request and gives the tab bar the focus when
  // the window becomes active, so no key press comes before the first picture.
  tabs->tabBar()->setFocus();
  ASSERT_EQ(qrxtest::Focused(&dialog), tabs->tabBar());
  const QImage withFocus = tabs->tabBar()->grab().toImage();
  close->setFocus();
  QApplication::processEvents();
  EXPECT_NE(withFocus, tabs->tabBar()->grab().toImage()) << "the tab bar looks the same with the focus and without";
}

}  // namespace
