// The on/off options as a check list: the General page and the first-start
// dialog, read from and written back into the "AdvancedOptions" object.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "tests/gui/appoptions/OptionsTestUtil.h"
#include "tests/support/gui/GuiTest.h"

namespace test_general_page {

using optest::OptionText;

// One list row as a test sees it. The defaulted comparison lets whole lists be checked with a
// single EXPECT_EQ.
struct Row {
  std::string name;
  bool checked;
  bool operator==(const Row& other) const = default;
};

std::vector<Row> Rows(QTreeWidget* list) {
  std::vector<Row> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    // The stored name; the shown text may say it in this system's words.
    rows.push_back({item->data(1, Qt::UserRole).toString().toStdString(), item->checkState(0) == Qt::Checked});
  }
  return rows;
}

// GoogleTest finds this function through the namespace of Row, so it has to stay beside it. A
// failed comparison then reads "Start Minimized [ ]" instead of a dump of bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name << (row.checked ? " [x]" : " [ ]"); }

// The value table: stored value, shown state, value written back.
struct ValueCase {
  const char* name;
  // Selects how the option is stored: true uses `value` and ignores `text`, false the other way
  // round.
  bool number;
  const char* text;
  int32_t value;
  bool checked;
  // The text expected after UpdateConfig, which reduces every stored form in the table to "1" or
  // "0".
  const char* written;
};
// The states fit a reading as a number where anything but 0 is on: "2", "-1" and 7 are checked,
// while "yes" and the empty text are not. Writing back loses the original value, so 7 ends up as
// "1".
const ValueCase kValues[] = {
    {"Two", false, "2", 0, true, "1"},
    {"Minus One", true, nullptr, -1, true, "1"},
    {"Minus One Text", false, "-1", 0, true, "1"},
    {"Word", false, "yes", 0, false, "0"},
    {"Empty", false, "", 0, false, "0"},
    {"Zero", false, "0", 0, false, "0"},
    {"One", false, "1", 0, true, "1"},
    {"Number Seven", true, nullptr, 7, true, "1"},
};

// Appends the table to the options already there. It has to run after InitDefaultAdvancedOptions
// for its rows to follow the defaults.
void AddValues(KEL_QuorConfigUser* user) {
  for (const ValueCase& v : kValues) {
    if (v.number)
      user->GetAdvancedOptions()->AddField(v.name, v.value);
    else
      user->GetAdvancedOptions()->AddField(v.name, v.text);
  }
}

TEST(GeneralPage, DefaultsThenExtraFieldsInStoredOrderAndTheValueTable) {
  KEL_QuorConfigUser user(nullptr);
  ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
  AddValues(&user);
  KEL_QuorixOptionsTabG page(nullptr, KEL_ContextView(nullptr, &user));
  ASSERT_EQ(page.FillDialog(), 1);
  QTreeWidget* list = page.GetOptionList();
  EXPECT_EQ(list->headerItem()->text(1), "Options");
  const std::vector<Row> rows = Rows(list);
  // 23 default options come first and the 8 of the table after them, 31 in all.
  ASSERT_EQ(rows.size(), 23u + std::size(kValues));
  EXPECT_EQ(rows[0], (Row{"Show Main Toolbar", true}));
  EXPECT_EQ(rows[4], (Row{"Minimize To System Tray", false}));
  EXPECT_EQ(rows[22], (Row{"Scramble File Names in Error Logs", false}));
  for (size_t i = 0; i < std::size(kValues); ++i) {
    SCOPED_TRACE(kValues[i].name);
    // Row 23 is "Two" and row 30 "Number Seven": the list keeps the order in which the fields were
    // added.
    EXPECT_EQ(rows[23 + i], (Row{kValues[i].name, kValues[i].checked}));
  }
  ASSERT_EQ(page.UpdateConfig(), 1);
  // OptionText turns a number field into decimal text, so the same comparison works whether the
  // option was stored as number or as text.
  for (const ValueCase& v : kValues) EXPECT_EQ(OptionText(&user, v.name), v.written) << v.name;
  EXPECT_EQ(OptionText(&user, "Show Main Toolbar"), "1");
  EXPECT_EQ(OptionText(&user, "Start Minimized"), "0");
  // Filling again replaces the rows.
  page.FillDialog();
  // Still 31 rows; appending to the old ones would give 62.
  EXPECT_EQ(list->topLevelItemCount(), static_cast<int>(rows.size()));
}

// Calls the handler directly, with no mouse event. It flips the box only if the row is both
// current and selected, so the test sets these two states apart.
TEST(GeneralPage, DoubleClickFlipsTheSelectedRowOnly) {
  KEL_QuorConfigUser user(nullptr);
  ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
  KEL_QuorixOptionsTabG page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  QTreeWidget* list = page.GetOptionList();
  QTreeWidgetItem* item = list->topLevelItem(5);  // Start Minimized, off
  // No current row: nothing happens.
  page.OptionClicked(item, 1);
  EXPECT_EQ(item->checkState(0), Qt::Unchecked);
  // Making the row current selects it as well, which the next line confirms before the handler is
  // tried.
  list->setCurrentItem(item);
  ASSERT_TRUE(item->isSelected());
  page.OptionClicked(item, 1);
  EXPECT_EQ(item->checkState(0), Qt::Checked);
  // Current but no longer selected: nothing happens.
  item->setSelected(false);
  page.OptionClicked(item, 1);
  EXPECT_EQ(item->checkState(0), Qt::Checked);
  item->setSelected(true);
  page.OptionClicked(item, 1);
  EXPECT_EQ(item->checkState(0), Qt::Unchecked);
}

TEST(GeneralPage, RowsWhoseOptionIsGoneAreSkipped) {
  KEL_QuorConfigUser user(nullptr);
  ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
  KEL_QuorixOptionsTabG page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  page.GetOptionList()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  page.GetOptionList()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  // Deleted after the list was filled, so row 0 now names an option that no longer exists, while
  // row 1 is still valid and must be written.
  ASSERT_EQ(user.GetAdvancedOptions()->DeleteField("Show Main Toolbar"), 1);
  page.UpdateConfig();
  EXPECT_EQ(OptionText(&user, "Show Main Toolbar"), "<none>");
  EXPECT_EQ(OptionText(&user, "Show Navigation Bar"), "0");
  // 23 defaults less the deleted one: writing back must not create the option again.
  EXPECT_EQ(user.GetAdvancedOptions()->GetFieldCount(), 22u);
}

// The order matters: the tests below address the rows by position, with the delete confirmation as
// row 0 and the directory links as row 1.
const char* const kFirstStartOptions[] = {"Show Delete Confirmation Dialog", "Process Directory Links and Junctions",
                                          "Process and Show Files' User Names", "Show Protected System Files",
                                          "Hide File Extensions"};

TEST(FirstStartDlg, ShowsOnlyExistingOptionsAndHasNoCloseButton) {
  KEL_QuorConfigUser user(nullptr);
  ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
  ASSERT_EQ(user.GetAdvancedOptions()->DeleteField("Show Protected System Files"), 1);
  KEL_FirstStartDlg dialog(nullptr, KEL_ContextView(nullptr, &user));
  std::vector<int> added;
  for (const char* name : kFirstStartOptions) added.push_back(dialog.AddOption(name));
  // The fourth option was deleted above, so adding it returns 0 and makes no row; the one after it
  // moves up.
  EXPECT_EQ(added, (std::vector<int>{1, 1, 1, 0, 1}));
  EXPECT_EQ(dialog.AddOption(""), 0);
  EXPECT_EQ(Rows(dialog.GetOptionList()),
            (std::vector<Row>{{"Show Delete Confirmation Dialog", true},
                              {"Process Directory Links and Junctions", false},
                              {"Process and Show Files' User Names", false},
                              {"Hide File Extensions", false}}));
  // The shown text differs from the stored name "Process Directory Links and Junctions", by which
  // the option is still found when writing back.
  EXPECT_EQ(dialog.GetOptionList()->topLevelItem(1)->text(1), "Follow Directory Links and Mount Points");
  EXPECT_EQ(dialog.windowTitle(), "Initial Configuration Dialog");
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(dialog.minimumSize(), QSize(380, 224));
}

TEST(FirstStartDlg, RowsAreWrittenBackHoweverTheDialogCloses) {
  for (bool viaSave : {true, false}) {
    SCOPED_TRACE(viaSave ? "Save" : "Escape");
    KEL_QuorConfigUser user(nullptr);
    ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
    KEL_FirstStartDlg dialog(nullptr, KEL_ContextView(nullptr, &user));
    for (const char* name : kFirstStartOptions) dialog.AddOption(name);
    QTreeWidget* list = dialog.GetOptionList();
    list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);  // delete confirmation off
    // OptionClicked acts only on a current, selected row, so the row is chosen first.
    list->setCurrentItem(list->topLevelItem(1));
    dialog.OptionClicked(list->topLevelItem(1), 1);  // links on
    // Set up before exec(), which does not return until this step has closed the dialog.
    optest::OnNextModal([viaSave](QDialog* open) {
      if (viaSave)
        qrxtest::FindButton(open, "Save")->click();
      else
        QTest::keyClick(open, Qt::Key_Escape);
    });
    const int result = dialog.exec();
    EXPECT_EQ(result, viaSave ? QDialog::Accepted : QDialog::Rejected);
    // The caller writes back whatever exec() returned.
    EXPECT_EQ(dialog.UpdateConfig(), 1);
    EXPECT_EQ(OptionText(&user, "Show Delete Confirmation Dialog"), "0");
    EXPECT_EQ(OptionText(&user, "Process Directory Links and Junctions"), "1");
    // Rows nobody touched go back with the state they were shown in, here off.
    EXPECT_EQ(OptionText(&user, "Hide File Extensions"), "0");
    EXPECT_EQ(OptionText(&user, "Show Protected System Files"), "0");
  }
  // Without any of the options the list is empty and closing still works.
  KEL_QuorConfigUser bare(nullptr);
  // This configuration never got the default options, so none of the names is found; writing back
  // an empty list still succeeds.
  KEL_FirstStartDlg empty(nullptr, KEL_ContextView(nullptr, &bare));
  for (const char* name : kFirstStartOptions) EXPECT_EQ(empty.AddOption(name), 0);
  EXPECT_EQ(empty.GetOptionList()->topLevelItemCount(), 0);
  EXPECT_EQ(empty.UpdateConfig(), 1);
}

// An unchecked row must show a box to click, in a light and a dark palette
// alike: pixels clearly apart from the list's background in its check cell.
TEST(FlatList, UncheckedBoxesAreVisibleInLightAndDarkPalettes) {
  // A palette with fixed colours makes the dark case independent of the desktop's theme; the light
  // case keeps the default palette.
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  dark.setColor(QPalette::Text, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(60, 60, 64));
  dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  for (const bool useDark : {false, true}) {
    SCOPED_TRACE(useDark ? "dark" : "light");
    QWidget window;
    if (useDark) window.setPalette(dark);
    QTreeWidget* list = KEL_NewFlatList(&window, {"", "Options"});
    list->resize(300, 120);
    list->setColumnWidth(0, 24);
    auto* item = new QTreeWidgetItem(list);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(0, Qt::Unchecked);
    item->setText(1, "Option");
    // The item's rectangle covers the full row. Cutting it to the 24 pixels of column 0 leaves out
    // the option text, whose pixels would otherwise be counted as a box; the height of 1000 just
    // exceeds the list and cuts nothing.
    const QRect cell = list->visualItemRect(item).intersected(QRect(0, 0, list->columnWidth(0), 1000));
    // The viewport is grabbed, not the list, because the item's rectangle is in viewport
    // coordinates and can then index the image directly.
    const QImage look = list->viewport()->grab().toImage();
    const QColor base = list->palette().color(QPalette::Base);
    int marked = 0;
    // bottom() and right() of a QRect are the last pixels inside it, hence <= in both loops.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor c = look.pixelColor(x, y);
        // Sum of the differences in the three colour channels, from 0 to 765. Against the dark
        // base (30, 30, 32) the text colour (230, 230, 230) gives 200 + 200 + 198 = 598 and
        // counts, while the button colour (60, 60, 64) gives 92 and does not: a box that faint is
        // hard to see.
        const int distance = std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
                             std::abs(c.blue() - base.blue());
        if (distance > 150) ++marked;
      }
    // A framed box of even 8 pixels a side has well over 20 edge pixels.
    EXPECT_GT(marked, 20);
  }
}

}  // namespace
