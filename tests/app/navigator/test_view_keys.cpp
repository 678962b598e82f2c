// The directory view as a user drives it with keys and the mouse: typing a
// name's first letters, the sort kept from folder to folder, the row left
// current after going up, and the item menu of a right-clicked item.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace test_view_keys {

using qrxtest::TempDir;

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// A folder under `root` with these folders and files in it.
std::string Folder(const std::string& path, const std::vector<std::string>& dirs,
                   const std::vector<std::string>& files) {
  mkdir(path.c_str(), 0755);
  for (const std::string& dir : dirs) mkdir((path + "/" + dir).c_str(), 0755);
  for (const std::string& file : files) Touch(path + "/" + file);
  return path;
}

// The window shown in `mode`, as a user sees it.
class ViewKeys : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The waits run the window's timer: errors earlier tests reported would
    // open the message console over it.
    window.GetHooks()->viewConsole = [] {};
    ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    window.GetConfigUser()->SetViewMode(static_cast<uint32_t>(GetParam()));
    window.GetConfigUser()->SetAdvancedOption("Hide File Extensions", 0);
    window.GetCommands()->ReadAdvancedFlags();
    ASSERT_EQ(window.InitInterface(), 1);
    // The mode as the View menu sets it.
    if (GetParam() == KEL_VIEW_DETAILS) {
      window.GetCommands()->SetDetailedView();
    } else {
      window.GetCommands()->SetListView();
    }
    ASSERT_EQ(window.GetCommands()->GetViewMode(), GetParam());
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return window.isVisible(); }));
  }

  bool Open(const std::string& path) {
    return window.GetLocationController()->OpenLocation(path.c_str(), 1, 1) && qrxtest::WaitUntil([&] { return !window.IsReading(); });
  }
  QAbstractItemView* View() {
    if (window.GetCommands()->GetViewMode() == KEL_VIEW_DETAILS) return window.GetTreeWidget();
    return window.GetListWidget();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    KEL_ExpModel* model = window.GetView()->GetFileModel();
    for (int row = 0; row < model->rowCount(); ++row) names.emplace_back(model->GetItem(row)->name);
    return names;
  }
  int RowOf(const std::string& name) {
    const std::vector<std::string> names = Names();
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
  }
  // The selected rows' names, in row order.
  std::vector<std::string> Selected() {
    std::vector<int> rows;
    for (const QModelIndex& index : View()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> names;
    for (int row : rows) names.emplace_back(window.GetView()->GetFileModel()->GetItem(row)->name);
    return names;
  }
  // A key as the user presses it: to the widget that has the focus.
  void Key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(qrxtest::Focused(&window), static_cast<Qt::Key>(code), modifiers);
  }
  QPoint At(const std::string& name) {
    return View()->visualRect(View()->model()->index(RowOf(name), View() == window.GetTreeWidget() ? 1 : 0)).center();
  }
  // Waits until the rows are laid out (the list lays them out in batches).
  bool LaidOut(const std::string& name) {
    return qrxtest::WaitUntil([&] { return !View()->visualRect(View()->model()->index(RowOf(name), 0)).isEmpty(); });
  }

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
};

// Letters typed within the key interval make one prefix, matched without
// regard to case; the same letter again steps on; a pause starts anew.
TEST_P(ViewKeys, TypeAheadMatchesThePrefixTypedNotItsLastLetter) {
  TempDir dir;
  const std::string root =
      Folder(dir / "home", {"Code", "Documents", "Downloads", "Work Files"}, {"archive.zip", "dot.txt"});
  ASSERT_TRUE(Open(root));
  QApplication::setKeyboardInputInterval(400);
  const struct {
    const char* typed;
    const char* selected;
  } cases[] = {
      {"DOW", "Downloads"},      // not "Work Files", the last letter's match
      {"DOC", "Documents"},      // not "Code"
      {"WOR", "Work Files"},
      {"DOT", "dot.txt"},        // a file's name, lower case
      {"DD", "Downloads"},       // "d" twice: the second "d" name
      {"DX", "Documents"},       // a prefix that matches nothing keeps its start
      {"A", "archive.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Key(Qt::Key_Home);
    ASSERT_EQ(Selected(), std::vector<std::string>{"Code"});
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    for (const char* letter = c.typed; *letter; ++letter) Key(Qt::Key_A + (*letter - 'A'));
    EXPECT_EQ(Selected(), std::vector<std::string>{c.selected});
    EXPECT_EQ(QApplication::focusWidget(), View());
  }
  // Letters apart by more than the interval are two searches: "w", then "d"
  // from the row after "Work Files" round to the first "d" name.
  Key(Qt::Key_Home);
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  Key(Qt::Key_W);
  QTest::qWait(QApplication::keyboardInputInterval() + 100);
  Key(Qt::Key_D);
  EXPECT_EQ(Selected(), std::vector<std::string>{"dot.txt"});
  QApplication::setKeyboardInputInterval(-1);
}

// Every key that types a character joins the prefix: digits, punctuation,
// characters typed with Shift, letters beyond ASCII, and a blank within a
// prefix. A blank alone keeps the view's own meaning and starts none.
TEST_P(ViewKeys, TypeAheadTakesDigitsPunctuationAndShiftedCharacters) {
  TempDir dir;
  const std::string root =
      Folder(dir / "mixed", {"Alpha"},
             {"file1.txt", "file20.txt", "report-1.pdf", "report-2.pdf", "report_final.txt",
              "(draft).txt", "2024 notes.txt", "2024-summary.txt", "über.txt", "#tag.md"});
  ASSERT_TRUE(Open(root));
  QApplication::setKeyboardInputInterval(400);
  const struct {
    const char* typed;  // UTF-8
    const char* selected;
  } cases[] = {
      {"file2", "file20.txt"},  // not file1.txt, the match of "file"
      {"report-2", "report-2.pdf"},
      {"REPORT_", "report_final.txt"},  // Shift for the letters and "_"
      {"(", "(draft).txt"},
      {"2024 ", "2024 notes.txt"},  // a blank inside the prefix
      {"2024-", "2024-summary.txt"},
      {"#", "#tag.md"},
      {"\xc3\xbc", "über.txt"},  // ü
      {" ", "Alpha"},  // a blank alone: the row stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Key(Qt::Key_Home);
    ASSERT_EQ(Selected(), std::vector<std::string>{"Alpha"});
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    for (const QChar ch : QString::fromUtf8(c.typed)) {
      // As a US keyboard types them: Shift for capitals and for "_ ( # ".
      const bool shift = ch.isUpper() || QStringLiteral("_(#").contains(ch);
      const Qt::Key code = ch == ' ' ? Qt::Key_Space : static_cast<Qt::Key>(ch.toUpper().unicode());
      QTest::sendKeyEvent(QTest::Click, qrxtest::Focused(&window), code, QString(ch),
                          shift ? Qt::ShiftModifier : Qt::NoModifier);
    }
    EXPECT_EQ(Selected(), std::vector<std::string>{c.selected});
  }
  QApplication::setKeyboardInputInterval(-1);
}

// Every folder opens in natural, case-blind name order, and a sort the
// user chose by the header stays for the next folder.
TEST_P(ViewKeys, FoldersOpenInTheSortChosenLastNaturalByDefault) {
  TempDir dir;
  const std::vector<std::string> files = {"setup_10.txt", "setup_2.txt", "Setup_3.txt", "setup_1.txt"};
  const std::string first = Folder(dir / "first", {"b", "A"}, files);
  const std::string second = Folder(dir / "second", {"sub10", "sub9"}, files);
  const std::vector<std::string> natural = {"setup_1.txt", "setup_2.txt", "Setup_3.txt", "setup_10.txt"};
  const std::vector<std::string> reversed(natural.rbegin(), natural.rend());
  auto filesShown = [&] {
    const std::vector<std::string> names = Names();
    return std::vector<std::string>(names.begin() + window.GetView()->GetFileModel()->GetDirectoryRows(), names.end());
  };
  ASSERT_TRUE(Open(first));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b", "setup_1.txt", "setup_2.txt", "Setup_3.txt", "setup_10.txt"}));
  ASSERT_TRUE(Open(second));
  EXPECT_EQ(Names(), (std::vector<std::string>{"sub9", "sub10", "setup_1.txt", "setup_2.txt", "Setup_3.txt", "setup_10.txt"}));
  if (GetParam() != KEL_VIEW_DETAILS) return;  // only Details has a header to click
  // A click on the Name header reverses the names; the next folder keeps it.
  QHeaderView* header = window.GetTreeWidget()->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  EXPECT_EQ(filesShown(), reversed);
  ASSERT_TRUE(Open(first));
  EXPECT_EQ(filesShown(), reversed);
  EXPECT_EQ(Names().front(), "b");
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

// After Up the folder just left is current and selected with the focus in
// the view: Down goes on to the row after it.
TEST_P(ViewKeys, DownAfterUpMovesOnFromTheFolderLeft) {
  TempDir dir;
  const std::string root = Folder(dir / "root", {"a_dir", "b_dir", "c_dir"}, {"file.txt"});
  ASSERT_TRUE(Open(root + "/b_dir"));
  View()->setFocus();
  Key(Qt::Key_Backspace);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading() && window.GetExpManager()->GetLocation()->GetPath() == root; }));
  EXPECT_EQ(Selected(), std::vector<std::string>{"b_dir"});
  EXPECT_EQ(QApplication::focusWidget(), View());
  Key(Qt::Key_Down);
  EXPECT_EQ(Selected(), std::vector<std::string>{"c_dir"});
  Key(Qt::Key_Up);
  Key(Qt::Key_Up);
  EXPECT_EQ(Selected(), std::vector<std::string>{"a_dir"});
}

// A path typed into the address line and Return open the folder with the
// keyboard in the view: Down selects its first row.
TEST_P(ViewKeys, ATypedPathOpensWithTheKeysInTheView) {
  TempDir dir;
  const std::string root = Folder(dir / "root", {"first"}, {"second.txt"});
  QLineEdit* address = window.GetNavigator()->GetAddressLine();
  address->setFocus();
  ASSERT_EQ(qrxtest::Focused(&window), address);
  address->clear();
  QTest::keyClicks(address, QString::fromStdString(root));
  Key(Qt::Key_Return);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading() && window.GetExpManager()->GetLocation()->GetPath() == root; }));
  EXPECT_EQ(QApplication::focusWidget(), View());
  Key(Qt::Key_Down);
  EXPECT_EQ(Selected(), std::vector<std::string>{"first"});
}

// A right-click on an item that is not selected selects it alone and opens
// the item menu; one on a selected item keeps the selection.
TEST_P(ViewKeys, ARightClickOpensTheMenuOfTheItemUnderThePointer) {
  TempDir dir;
  const std::string root = Folder(dir / "root", {"alpha"}, {"notes.txt", "photo.png", "zebra.png"});
  ASSERT_TRUE(Open(root));
  ASSERT_TRUE(LaidOut("zebra.png"));
  const struct {
    const char* name;
    std::vector<std::string> before;  // selected by left clicks (Ctrl for more)
    const char* clicked;
    std::vector<std::string> after;
    const char* entry;  // in the menu
  } cases[] = {
      {"an unselected file, another selected", {"notes.txt"}, "photo.png", {"photo.png"}, "Rename File ..."},
      {"an unselected file, nothing selected", {}, "zebra.png", {"zebra.png"}, "File Notes ..."},
      {"an unselected folder", {"photo.png"}, "alpha", {"alpha"}, "Rename Directory ..."},
      {"one of two selected", {"photo.png", "zebra.png"}, "zebra.png", {"photo.png", "zebra.png"},
       "Delete Selected Files ..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* viewport = View()->viewport();
    window.GetSelection()->ClearSelection(0, 1);
    for (size_t i = 0; i < c.before.size(); ++i) {
      QTest::mouseClick(viewport, Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier, At(c.before[i]));
    }
    ASSERT_EQ(Selected(), c.before);
    std::vector<std::string> entries;
    std::vector<std::string> selectedAtMenu;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      selectedAtMenu = Selected();
      for (QAction* action : menu->actions()) entries.push_back(action->text().toStdString());
      menu->close();
    });
    const QPoint at = At(c.clicked);
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(selectedAtMenu, c.after);
    EXPECT_NE(std::find(entries.begin(), entries.end(), c.entry), entries.end())
        << "the item menu on the first right-click";
    EXPECT_EQ(Selected(), c.after);
  }
}

// Tab walks the window's controls from the view round to it again; each one
// looks different while it has the focus, so the user sees where it is.
TEST_P(ViewKeys, EveryTabStopShowsWhereTheFocusIs) {
  TempDir dir;
  const std::string root = Folder(dir / "root", {"a_dir", "b_dir"}, {"file.txt"});
  ASSERT_TRUE(Open(root));
  View()->setFocus();
  ASSERT_EQ(qrxtest::Focused(&window), View());
  std::vector<std::string> unmarked;
  int stops = 0;
  for (; stops < 40; ++stops) {
    Key(Qt::Key_Tab);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr) << "the focus never leaves the window";
    if (focused == View()) break;
    const QImage withFocus = focused->grab().toImage();
    focused->clearFocus();
    QApplication::processEvents();
    const QImage without = focused->grab().toImage();
    if (withFocus == without) {
      unmarked.push_back(std::string(focused->metaObject()->className()) + " '" +
                         focused->property("toolTip").toString().toStdString() + "'");
    }
    focused->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
  EXPECT_LT(stops, 40) << "Tab comes back to the view";
  EXPECT_GT(stops, 3);
  EXPECT_TRUE(unmarked.empty()) << ::testing::PrintToString(unmarked);
}

// The edge of a widget's picture: where a focus frame is drawn, away from
// a caret or a row's own focus mark inside.
std::vector<QRgb> Edge(const QImage& image) {
  std::vector<QRgb> edge;
  for (int x = 0; x < image.width(); ++x) {
    edge.push_back(image.pixel(x, 0));
    edge.push_back(image.pixel(x, image.height() - 1));
  }
  for (int y = 0; y < image.height(); ++y) {
    edge.push_back(image.pixel(0, y));
    edge.push_back(image.pixel(image.width() - 1, y));
  }
  return edge;
}

// The address line and the view are framed while they have the keyboard:
// the line's caret blinks out half the time, and a folder just opened from
// a typed path has no current row to show where the keys go.
TEST_P(ViewKeys, TheAddressLineAndTheViewAreFramedWhileTheyHaveTheFocus) {
  TempDir dir;
  const std::string root = Folder(dir / "root", {"first"}, {"second.txt"});
  // Each widget's picture with the focus and right after it left.
  auto withAndWithout = [](QWidget* widget) {
    const QImage with = widget->grab().toImage();
    widget->clearFocus();
    QApplication::processEvents();
    return std::make_pair(with, widget->grab().toImage());
  };
  QLineEdit* address = window.GetNavigator()->GetAddressLine();
  address->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(qrxtest::Focused(&window), address);
  const auto addressPictures = withAndWithout(address);
  address->setFocus(Qt::TabFocusReason);
  address->clear();
  QTest::keyClicks(address, QString::fromStdString(root));
  Key(Qt::Key_Return);
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading() && window.GetExpManager()->GetLocation()->GetPath() == root; }));
  ASSERT_EQ(QApplication::focusWidget(), View());
  ASSERT_FALSE(View()->currentIndex().isValid()) << "no row marks the focus yet";
  const auto viewPictures = withAndWithout(View());
  const struct {
    const char* name;
    std::pair<QImage, QImage> pictures;
  } cases[] = {{"the address line", addressPictures}, {"the view", viewPictures}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(Edge(c.pictures.first), Edge(c.pictures.second)) << "the frame looks the same with the focus and without";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewKeys, ::testing::Values(KEL_VIEW_DETAILS, KEL_VIEW_LIST),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return param.param == KEL_VIEW_DETAILS ? std::string("Details") : std::string("List");
                         });

}  // namespace test_view_keys
