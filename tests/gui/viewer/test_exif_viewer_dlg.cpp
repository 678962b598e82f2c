/*
 * Checks the EXIF viewer dialog against files written for each test: a JPG with vendor, model,
 * software and date tags, and a plain PNG. The fixture sets the user's tag list first, and
 * LoadExifTags then matches that list with what the reader finds in the file. Tests change the
 * list or the option for unknown tags between loads and compare the tree rows. The last test
 * follows an edit from the tag editor through the live list to the saved configuration.
 */
#include <gtest/gtest.h>

#include <QTreeWidget>

#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/gui/viewer/ViewerFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_exif_viewer_dlg {

using namespace viewertest;

struct Row {
  std::string id, name, value;
  bool operator==(const Row&) const = default;
  // Ordering uses the id alone, so in a std::set two rows with the same id are one element.
  bool operator<(const Row& other) const { return id < other.id; }
};

std::vector<Row> Rows(QTreeWidget* tree) {
  std::vector<Row> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    rows.push_back({item->text(1).toStdString(), item->text(2).toStdString(),
                    item->text(3).toStdString()});
  }
  return rows;
}

// A user configuration whose tag list is ours: two present, one absent
// in between, stored as the defaults store them (decimal texts).
class ExifViewerTest : public ::testing::Test {
 protected:
  // A fatal failure in here makes gtest skip the test body, so the bodies can rely on the list
  // being set up.
  void SetUp() override {
    ASSERT_EQ(user_.Init(), 1);
    ASSERT_EQ(user_.InitDefaultAdvancedOptions(), 1);
    KEL_ConfigObj* tags = user_.GetExifTags();
    // The default tags go first, so the expected rows depend only on the three added below.
    tags->Clear();
    // The list holds ids as decimal text, while the viewer shows upper-case hexadecimal without a
    // prefix: 271 comes up as 10F and 36867 as 9003.
    tags->AddField("Camera Vendor", std::string("271"));
    tags->AddField("Artist", std::string("315"));  // not in the file
    tags->AddField("Date Time Original", std::string("36867"));
    jpg_ = dir_.path() + "/camera.jpg";
    Write(jpg_, JpegWithExif(Picture(40, 30), CameraTags()));
    plain_ = dir_.path() + "/plain.png";
    Write(plain_, Encoded(Picture(40, 30), "PNG"));
  }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  // Both references point to objects obtained from context_. Members are built in the order they
  // are declared, so context_ has to stay above them.
  KEL_QuorConfig& config_ = *context_.GetConfig();
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_ExifReader reader_;
  std::string jpg_, plain_;
};

TEST_F(ExifViewerTest, ConfiguredTagsInOrderThenUnknownOnesEachOnce) {
  KEL_ExifViewerDlg dialog(nullptr, context_, &reader_);
  EXPECT_EQ(dialog.windowTitle(), "EXIF Viewer");
  ASSERT_EQ(dialog.LoadExifTags(jpg_.c_str()), 1);
  const std::vector<Row> configured = {{"10F", "Camera Vendor", "Morvanta Optics"},
                                       {"9003", "Date Time Original", "2026:05:04 10:11:12"}};
  // Artist is in the list but not in the file, so it gives no row. Model and Software are in the
  // file but not in the list, and stay hidden while the option is off.
  EXPECT_EQ(Rows(dialog.GetTree()), configured);
  EXPECT_EQ(reader_.HasData(), 0) << "the file is closed after each fill";

  ASSERT_EQ(user_.SetAdvancedOption("Show Unknown EXIF Tags", 1), 1);
  ASSERT_EQ(dialog.LoadExifTags(jpg_.c_str()), 1);
  const std::vector<Row> rows = Rows(dialog.GetTree());
  // A minimum, not an exact count: two configured rows plus Model and Software. Further unknown
  // tags would pass too.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + 2), configured);
  std::set<std::string> ids;
  std::set<Row> unknown;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The second part of the insert result is false for an id seen before, which catches a
    // configured tag repeated among the unknown ones.
    EXPECT_TRUE(ids.insert(rows[i].id).second) << rows[i].id << " listed twice";
    if (i >= 2) {
      EXPECT_EQ(rows[i].name, "Unknown");
      unknown.insert(rows[i]);
    }
  }
  EXPECT_TRUE(unknown.count({"110", "Unknown", "MX-7"}));
  EXPECT_TRUE(unknown.count({"131", "Unknown", "Darkroom 3"}));
}

TEST_F(ExifViewerTest, NothingToShowGivesZeroWithAnEmptyTable) {
  KEL_ExifViewerDlg dialog(nullptr, context_, &reader_);
  EXPECT_EQ(dialog.LoadExifTags(plain_.c_str()), 0) << "no EXIF data";
  EXPECT_EQ(dialog.LoadExifTags(""), 0);
  // Only tags outside the list, option off: nothing.
  user_.GetExifTags()->Clear();
  user_.GetExifTags()->AddField("Artist", std::string("315"));
  // The file does have EXIF data, but none of its tags is in the list, and that also counts as
  // nothing to show.
  EXPECT_EQ(dialog.LoadExifTags(jpg_.c_str()), 0);
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 0);
  ASSERT_EQ(user_.SetAdvancedOption("Show Unknown EXIF Tags", 1), 1);
  EXPECT_EQ(dialog.LoadExifTags(jpg_.c_str()), 1);
}

TEST_F(ExifViewerTest, CustomisingRemovesTheRowAndSavesTheConfiguration) {
  // Puts a configuration that still has Camera Vendor into storage, so that its absence at the end
  // must come from the save after the accepted edit.
  ASSERT_EQ(user_.SaveConfig(), 1);
  KEL_ExifViewerDlg dialog(nullptr, context_, &reader_);
  ASSERT_EQ(dialog.LoadExifTags(jpg_.c_str()), 1);
  int runs = 0;
  // Cancelled: the live list stays.
  dialog.SetEditorRunner([&](KEL_ExifSelectDlg&) {
    // The runner takes the place of showing the editor, and its return value counts as the dialog
    // result. The counter proves that the button really reached it.
    ++runs;
    return int(QDialog::Rejected);
  });
  qrxtest::FindButton(&dialog, "Customize ...")->click();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dialog.GetTree()->topLevelItemCount(), 2);

  // Accepted after deleting "Camera Vendor" in the editor: the row goes and
  // the saved configuration no longer has the tag.
  dialog.SetEditorRunner([&](KEL_ExifSelectDlg& editor) {
    QTreeWidget* tree = editor.GetTree();
    // The loop only selects the row; DeleteTag runs after it, so no row shifts while the tree is
    // being scanned.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(2) == "Camera Vendor") {
        tree->setCurrentItem(tree->topLevelItem(i));
        tree->topLevelItem(i)->setSelected(true);
      }
    }
    editor.DeleteTag();
    return int(QDialog::Accepted);
  });
  qrxtest::PromptScript prompts;
  qrxtest::FindButton(&dialog, "Customize ...")->click();
  EXPECT_EQ(Rows(dialog.GetTree()),
            (std::vector<Row>{{"9003", "Date Time Original", "2026:05:04 10:11:12"}}));
  EXPECT_FALSE(user_.GetExifTags()->IsFieldExists("Camera Vendor"));
  // A second user object loads the configuration again, so the checks below do not rest on the
  // live list.
  KEL_QuorConfigUser stored(&config_);
  ASSERT_EQ(stored.Init(), 1);
  ASSERT_EQ(stored.LoadConfig(), 1);
  EXPECT_FALSE(stored.GetExifTags()->IsFieldExists("Camera Vendor"));
  EXPECT_TRUE(stored.GetExifTags()->IsFieldExists("Date Time Original"));
}

}  // namespace
