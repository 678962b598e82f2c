// Gallery pictures of the image viewer (an image with its EXIF pane, and the
// empty state), the EXIF viewer, and the column and file-type dialogs.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTreeWidget>

#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_EditColumnsDlg.h"
#include "gui/viewer/KEL_ExifViewerDlg.h"
#include "gui/viewer/KEL_FileTypesDlg.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "tests/gui/viewer/ViewerFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using namespace viewertest;

// The viewer is a full-screen window and its pane a window of its own: the
// picture is the viewer with the pane drawn where it stands.
bool SaveViewer(KEL_ImageViewer* viewer, const std::string& name) {
  viewer->show();
  qrxtest::WaitUntil([] { return true; }, 50);
  // grab() renders the viewer and its child widgets but no other window, so an open pane has to be
  // painted in below.
  QPixmap look = viewer->grab();
  if (KEL_ImageExifPane* pane = viewer->GetExifPane(); pane && pane->isVisible()) {
    // The painter lives only in this block, so it has let go of the pixmap before save() writes
    // it.
    QPainter painter(&look);
    // Window opacity is applied on the screen and is missing from what grab() returns, so the
    // painter adds it.
    painter.setOpacity(pane->windowOpacity());
    // Both positions are screen coordinates of windows. A pane at (500, 300) over a viewer at
    // (100, 50) is drawn at (400, 250).
    painter.drawPixmap(pane->pos() - viewer->pos(), pane->grab());
  }
  const QString root = QString::fromUtf8(QRX_BINARY_DIR) + "/gallery";
  // mkpath() also succeeds when the folder is already there. A failed folder or save gives false,
  // which the caller's EXPECT_TRUE reports.
  return QDir().mkpath(root) && look.save(root + "/" + QString::fromStdString(name) + ".png", "PNG");
}

TEST(ViewerGallery, ImageViewerWithExifPaneAndEmpty) {
  qrxtest::TempDir dir;
  Write(dir / "harbour.jpg", JpegWithExif(Picture(640, 360), CameraTags()));
  Write(dir / "a<b>&c.png", Encoded(Picture(64, 64), "PNG"));
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  ASSERT_EQ(user.InitDefaultExifTags(), 1);
  KEL_ExifReader reader;
  const QRect screen(0, 0, 1280, 800);
  KEL_ImageViewer viewer(nullptr, context, nullptr, &reader, -1, &screen);
  ASSERT_EQ(viewer.LoadDirectory((dir / "harbour.jpg").c_str()), 1);
  viewer.ViewExif();
  EXPECT_TRUE(SaveViewer(&viewer, "image_viewer"));

  qrxtest::TempDir empty;
  KEL_ImageViewer none(nullptr, context, nullptr, &reader, -1, &screen);
  // The path names no file and its folder is empty, yet loading still returns 1: having nothing to
  // list is no failure.
  ASSERT_EQ(none.LoadDirectory((empty / "nothing.png").c_str()), 1);
  EXPECT_TRUE(SaveViewer(&none, "image_viewer_empty"));
}

TEST(ViewerGallery, ExifViewerColumnsAndFileTypes) {
  qrxtest::TempDir dir;
  Write(dir / "harbour.jpg", JpegWithExif(Picture(64, 36), CameraTags()));
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  ASSERT_EQ(user.InitDefaultExifTags(), 1);
  ASSERT_EQ(user.InitDefaultDetailedColumns(), 1);
  ASSERT_EQ(user.InitDefaultFileTypes(), 1);
  ASSERT_EQ(user.InitDefaultAdvancedOptions(), 1);
  // The option is set after the defaults are in and before the dialog loads its tags.
  ASSERT_EQ(user.SetAdvancedOption("Show Unknown EXIF Tags", 1), 1);
  KEL_ExifReader reader;
  KEL_ExifViewerDlg exif(nullptr, context, &reader);
  exif.setWindowTitle("EXIF Viewer - harbour.jpg");
  ASSERT_EQ(exif.LoadExifTags((dir / "harbour.jpg").c_str()), 1);
  EXPECT_TRUE(qrxtest::SaveToGallery(&exif, "exif_viewer"));

  KEL_EditColumnsDlg columns(nullptr, &user);
  // Rows count from 0, so this selects the third column, and the picture shows a selected row.
  columns.GetTree()->setCurrentItem(columns.GetTree()->topLevelItem(2));
  EXPECT_TRUE(qrxtest::SaveToGallery(&columns, "detailed_columns"));

  KEL_FileTypesDlg types(nullptr, &user);
  EXPECT_TRUE(qrxtest::SaveToGallery(&types, "file_types"));
  KEL_FileTypeDlg form(nullptr);
  KEL_FileType* exe = nullptr;
  // The lookup hands the entry back through its second argument. The assertion ends the test
  // before a failed lookup could reach the form.
  ASSERT_EQ(user.GetFileTypeList()->GetFileType("EXE", &exe), 1);
  form.SetFileType(exe);
  EXPECT_TRUE(qrxtest::SaveToGallery(&form, "file_type_edit"));
}

}  // namespace
