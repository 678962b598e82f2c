// The report row of the options pages: its widgets in tab order, its place
// in a grid, what it enables, what it shows and reads back, and its folder
// chooser.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QWidget>

#include <string>

#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/options/KEL_ReportRow.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;

// Checks a report row made of a check box, a type box, a folder edit and a browse button, built
// here from one shared look with three types. The tests place the row in a grid, switch its parts
// on and off, pass values through Show and back out through the getters, and choose a folder with
// scripted answers. The edit shows the folder as given, while GetFolder returns it with a closing
// slash.
KEL_ReportRowLook Look() { return {"Sa&ve", {"HTML", "Text", "CSV"}, 16}; }

TEST(ReportRow, WidgetsInTabOrderAndPlacedFromTheGivenColumn) {
  // The folder edit spans this many columns, and the browse button has to move along with it: to
  // column 3 for a span of 1, to column 4 for a span of 2.
  for (const int fileColumns : {1, 2}) {
    QWidget page;
    auto* grid = new QGridLayout(&page);
    KEL_ReportRow row(&page, Look());
    row.Place(grid, 3, 0, fileColumns, Qt::AlignTop);
    QWidget* const widgets[] = {row.GetCheckBox(), row.GetTypeBox(), row.GetFolderEdit(),
                                row.GetBrowseButton()};
    const int columns[] = {0, 1, 2, 2 + fileColumns};
    const int spans[] = {1, 1, fileColumns, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(widgets[i]->parentWidget(), &page) << i;
      const int at = grid->indexOf(widgets[i]);
      // indexOf gives -1 for a widget that is not in the grid, so this has to hold before the
      // position is read.
      ASSERT_GE(at, 0) << i;
      int r = 0, c = 0, rs = 0, cs = 0;
      grid->getItemPosition(at, &r, &c, &rs, &cs);
      EXPECT_EQ(r, 3) << i;
      EXPECT_EQ(c, columns[i]) << fileColumns << " " << i;
      EXPECT_EQ(cs, spans[i]) << fileColumns << " " << i;
      EXPECT_EQ(grid->itemAt(at)->alignment(), Qt::AlignTop) << i;
      if (i > 0) {
        // Tab order follows the focus chain, so each part must come directly after the one before
        // it.
        EXPECT_EQ(widgets[i - 1]->nextInFocusChain(), widgets[i]) << i;
      }
    }
    EXPECT_EQ(row.GetCheckBox()->text(), "Sa&ve");
    EXPECT_EQ(row.GetBrowseButton()->toolTip(), "Select Destination Directory");
    EXPECT_EQ(row.GetTypeBox()->count(), 3);
  }
}

TEST(ReportRow, PartsFollowTheBoxWhenAllowedAndTheBoxIsLeftAlone) {
  // The parts are on only when the row is allowed and its box is checked. The box itself stays
  // enabled in all four cases, so the user can still change it.
  const struct {
    bool allowed, checked, on;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const auto& c : cases) {
    QWidget page;
    KEL_ReportRow row(&page, Look());
    row.GetCheckBox()->setChecked(c.checked);
    row.EnableParts(c.allowed);
    EXPECT_EQ(row.GetTypeBox()->isEnabled(), c.on) << c.allowed << c.checked;
    EXPECT_EQ(row.GetFolderEdit()->isEnabled(), c.on) << c.allowed << c.checked;
    EXPECT_EQ(row.GetBrowseButton()->isEnabled(), c.on) << c.allowed << c.checked;
    EXPECT_TRUE(row.GetCheckBox()->isEnabled());
  }
}

TEST(ReportRow, ShowsAndReadsBackWithAnUnknownTypeAsTheFirst) {
  QWidget page;
  KEL_ReportRow row(&page, Look());
  // The folder is read back as a folder: with one "/" at its end.
  const struct {
    bool save;
    // Three types give the valid indexes 0 to 2. Both 3 and 0xFFFFFFFF are out of range and show
    // as the first type. An empty folder stays empty and does not turn into a lone slash.
    uint32_t type, shown;
    const char* folder;
    const char* stored;
  } cases[] = {{true, 2, 2, "/srv/reports", "/srv/reports/"},
               {false, 3, 0, "", ""},
               {true, 0xFFFFFFFFu, 0, "/tmp/\xC3\xBC", "/tmp/\xC3\xBC/"},
               {true, 1, 1, "/srv/reports/", "/srv/reports/"}};
  for (const auto& c : cases) {
    row.Show(c.save, c.type, c.folder);
    EXPECT_EQ(row.IsChecked(), c.save) << c.type;
    EXPECT_EQ(row.GetType(), c.shown) << c.type;
    EXPECT_EQ(row.GetFolderEdit()->text().toStdString(), c.folder) << c.type;
    EXPECT_EQ(row.GetFolder().toStdString(), c.stored) << c.type;
  }
  // A stored folder longer than the stored width shows whole.
  const std::string longer(40, 'x');
  row.Show(true, 1, longer.c_str());
  EXPECT_EQ(row.GetFolder().toStdString(), longer + "/");
}

TEST(ReportRow, ChosenFolderIsShownNormalisedAndACancelKeepsTheEdit) {
  QWidget page;
  KEL_ReportRow row(&page, Look());
  PromptScript script;
  // Only one path is queued, so the second BrowseFolder below gets none and counts as cancelled.
  script.ChoosePath("/srv//reports/./x/");
  row.BrowseFolder();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Folder);
  EXPECT_EQ(script.requests()[0].title, "Select Destination Directory");
  EXPECT_EQ(script.requests()[0].directory.toStdString(), KEL_GetUserDirString());
  // The edit holds the normalised path without a closing slash, because the slash is added when
  // the folder is read back.
  EXPECT_EQ(row.GetFolderEdit()->text(), "/srv/reports/x");
  row.BrowseFolder();
  EXPECT_EQ(row.GetFolderEdit()->text(), "/srv/reports/x");
}

}  // namespace
