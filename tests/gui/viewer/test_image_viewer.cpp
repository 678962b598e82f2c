/*
 * Drives the image viewer over a folder of small files made for each test and checks what its
 * labels, buttons, list and EXIF pane then show. Most tests open a viewer on one file, step to
 * others by name and compare the state after each step. Slide show ticks, mouse drags and key
 * presses are sent as events, so no test waits for a timer or needs a user. The screen is passed
 * in as a rectangle, which makes the expected sizes plain arithmetic. The last test needs no files
 * and checks only the window's measures and flags.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimerEvent>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/exif/KEL_ExifReader.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/viewer/KEL_ImageViewer.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/gui/viewer/ViewerFixtures.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using namespace viewertest;

// A 1 x 1 GIF.
const std::string kGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
    "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
    43);

// The area is the width less 44 and the height less 114, as the size tier test checks. The scaled
// sizes and the pane's position expected below all follow from this rectangle.
const QRect kScreen(0, 0, 800, 600);  // the area is 756 x 486

// The images in the listing's order, then what is not listed.
const std::vector<std::string> kListed = {
    "a.png",        "a<b>&c.png",     "b_large.png",   "c_camera.JPG", "c_camera_copy.jpeg",
    "d_anim.gif",   "e_damaged.jpg",  "f_empty.png",   "g_wide.png"};

// GoogleTest builds a new fixture for each test, so a changed option, an angle or an added file
// never reaches the next test. Viewers opened in a test body end before the context and reader
// they were given.
class ImageViewerTest : public ::testing::Test {
 protected:
  // Fills the folder with one file for each case: images that fit or must shrink, a damaged one,
  // an empty one, and entries the listing has to leave out. A failed assertion here keeps the test
  // body from running.
  void SetUp() override {
    ASSERT_EQ(user_.InitDefaultExifTags(), 1);
    ASSERT_EQ(user_.InitDefaultAdvancedOptions(), 1);
    // The same bytes go under two names, so any difference between c_camera.JPG and
    // c_camera_copy.jpeg can come only from the name.
    const std::string camera = JpegWithExif(Picture(40, 30), CameraTags());
    Put("a.png", Encoded(Picture(40, 30), "PNG"));
    Put("a<b>&c.png", Encoded(Picture(20, 20), "PNG"));
    Put("b_large.png", Encoded(Picture(2000, 100), "PNG"));
    Put("c_camera.JPG", camera);
    Put("c_camera_copy.jpeg", camera);
    Put("d_anim.gif", kGif);
    // The first bytes look like the start of a JPEG and plain text follows, so the name and the
    // opening promise a picture that cannot be decoded.
    Put("e_damaged.jpg", std::string("\xFF\xD8\xFF\xE0 this is no picture", 24));
    Put("f_empty.png", "");
    Put("g_wide.png", Encoded(Picture(700, 300), "PNG"));
    Put(".hidden.png", Encoded(Picture(8, 8), "PNG"));
    Put("notes.txt", "not an image");
    // A folder and a FIFO with image names show that the extension alone does not get an entry
    // listed.
    ASSERT_EQ(mkdir((dir_ / "folder.png").c_str(), 0755), 0);
    // Opening a FIFO would block the viewer for good.
    ASSERT_EQ(mkfifo((dir_ / "fifo.png").c_str(), 0644), 0);
  }

  void Put(const std::string& name, const std::string& bytes) { Write(dir_ / name, bytes); }

  std::vector<std::string> Listed(KEL_ImageViewer* viewer) const {
    std::vector<std::string> names;
    for (auto* node = viewer->GetImageList()->GetHead(); node; node = node->GetNext()) {
      const std::string path = node->GetItem()->GetFileName();
      // Keeps what follows the last slash. Without a slash, rfind() gives npos, and adding 1 wraps
      // to 0, so the whole name is kept.
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
  }

  static std::string Current(KEL_ImageViewer* viewer) {
    // No current image gives an empty string, which equals no file name, so a comparison by name
    // simply fails.
    if (!viewer->GetCurrentImage()) return {};
    const std::string path = viewer->GetCurrentImage()->GetFileName();
    return path.substr(path.rfind('/') + 1);
  }

  // Steps until `name` is current.
  static void GoTo(KEL_ImageViewer* viewer, const std::string& name) {
    // Nine steps lead once round the nine images, so the loop ends even when the name is not
    // there. The assertion then fails, but it leaves only this function and the calling test goes
    // on.
    for (size_t i = 0; i < kListed.size() && Current(viewer) != name; ++i) viewer->NextImage();
    ASSERT_EQ(Current(viewer), name);
  }

  std::unique_ptr<KEL_ImageViewer> Open(const std::string& name) {
    auto viewer = std::make_unique<KEL_ImageViewer>(nullptr, context_, nullptr, &reader_, -1, &kScreen);
    // An ASSERT needs a function that returns void, so a failed load is only recorded here and the
    // viewer is returned all the same.
    EXPECT_EQ(viewer->LoadDirectory((dir_ / name).c_str()), 1);
    return viewer;
  }

  qrxtest::TempDir dir_;
  KEL_AppContext context_;
  // This reference and the next are bound to objects taken from context_, so context_ has to be
  // declared before them.
  KEL_QuorConfig& config_ = *context_.GetConfig();
  KEL_QuorConfigUser& user_ = *context_.GetConfigUser();
  KEL_ExifReader reader_;
};

TEST_F(ImageViewerTest, ListsTheFoldersImagesAndStepsWithWrapAround) {
  auto viewer = Open("c_camera.JPG");
  EXPECT_EQ(Listed(viewer.get()), kListed);
  uint32_t id = 0;
  for (auto* node = viewer->GetImageList()->GetHead(); node; node = node->GetNext()) {
    // Ids start at 0 and grow by one in list order, so a.png has 0 and g_wide.png has 8.
    EXPECT_EQ(node->GetItem()->GetImageId(), id++);
  }
  EXPECT_EQ(Current(viewer.get()), "c_camera.JPG");
  viewer->PrevImage();
  EXPECT_EQ(Current(viewer.get()), "b_large.png");
  GoTo(viewer.get(), "a.png");
  viewer->PrevImage();
  EXPECT_EQ(Current(viewer.get()), "g_wide.png") << "before the first comes the last";
  viewer->NextImage();
  EXPECT_EQ(Current(viewer.get()), "a.png") << "after the last comes the first";

  // A path that is no listed image byte for byte: the first image; another
  // spelling of the same path still finds it.
  struct Start {
    std::string path;
    const char* current;
  };
  // The second path differs from c_camera.JPG only in case and does not match it. The third has an
  // extra slash and a dot but leads to the same file.
  const Start starts[] = {{dir_ / "missing.png", "a.png"},
                          {dir_ / "C_CAMERA.JPG", "a.png"},
                          {dir_.path() + "//./g_wide.png", "g_wide.png"}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.path);
    KEL_ImageViewer other(nullptr, context_, nullptr, &reader_, -1, &kScreen);
    ASSERT_EQ(other.LoadDirectory(start.path.c_str()), 1);
    EXPECT_EQ(Current(&other), start.current);
  }

  // Dot files show with "Show Protected System Files".
  ASSERT_EQ(user_.SetAdvancedOption("Show Protected System Files", 1), 1);
  // The option is on before this viewer lists the folder. One name joins the nine, and it comes
  // first because a dot sorts before letters; the text file, the folder and the FIFO stay out.
  auto all = Open("a.png");
  EXPECT_EQ(Listed(all.get()).front(), ".hidden.png");
  EXPECT_EQ(Listed(all.get()).size(), kListed.size() + 1);
}

TEST_F(ImageViewerTest, LabelsSizesAndFailures) {
  auto viewer = Open("a<b>&c.png");
  // The name is text, never markup.
  const QString info = viewer->GetInfoLabel()->text();
  // The outer tags are the label's own markup, while the name's characters are escaped. Unescaped,
  // the <b> inside the name would be taken as a tag and vanish from the text.
  EXPECT_TRUE(info.startsWith("<b>a&lt;b&gt;&amp;c.png</b><br><br>")) << info.toStdString();
  EXPECT_TRUE(viewer->GetDetailsLabel()->text().startsWith("<b>20 x 20 Pixels</b><br><b>"));
  EXPECT_EQ(viewer->GetCaptionLabel()->text(), "Dimensions:<br>Modified:<br>File Size:");

  struct Case {
    const char* name;
    QSize shown;           // the pixmap; empty for a text
    const char* dimensions;
    const char* text;      // the image label's text when no pixmap
  };
  // The rows need not follow the list, since GoTo only steps forward and wraps: from g_wide.png to
  // f_empty.png it takes eight steps. For b_large.png the width decides: 756 / 2000 is 0.378, and
  // 100 x 0.378 gives 37.8.
  const Case cases[] = {
      {"a.png", QSize(40, 30), "40 x 30", nullptr},                 // fits: own size
      {"b_large.png", QSize(756, 38), "2000 x 100", nullptr},       // scaled, proportions kept
      {"d_anim.gif", QSize(1, 1), "1 x 1", nullptr},
      {"g_wide.png", QSize(700, 300), "700 x 300", nullptr},
      {"f_empty.png", QSize(), "0 x 0", "Empty Image File"},
      {"e_damaged.jpg", QSize(), nullptr, "Error Loading Image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GoTo(viewer.get(), c.name);
    const QPixmap shown = viewer->GetImageLabel()->pixmap();
    if (c.text) {
      EXPECT_TRUE(shown.isNull());
      EXPECT_EQ(viewer->GetImageLabel()->text(), c.text);
    } else {
      // Scaling may round the smaller side either way.
      EXPECT_EQ(shown.width(), c.shown.width());
      EXPECT_NEAR(shown.height(), c.shown.height(), 1);
    }
    // This check is separate from the one on the text because f_empty.png has both: it shows a
    // message but keeps its labels, with 0 x 0 pixels. Only the damaged file has no dimensions.
    if (c.dimensions) {
      EXPECT_TRUE(viewer->GetDetailsLabel()->text().startsWith(QString("<b>%1 Pixels</b><br>").arg(c.dimensions)));
      EXPECT_TRUE(viewer->GetInfoLabel()->text().startsWith(QString("<b>%1</b>").arg(c.name)));
    } else {
      // A failure clears the labels; the image stays in the list.
      EXPECT_EQ(viewer->GetInfoLabel()->text(), "");
      EXPECT_EQ(viewer->GetDetailsLabel()->text(), "");
      EXPECT_EQ(viewer->GetCurrentImage()->GetImageValid(), 0);
    }
  }
  EXPECT_EQ(Listed(viewer.get()), kListed);
  // The loop ended on e_damaged.jpg, so this step shows that a failed image does not block the way
  // to the next one.
  viewer->NextImage();
  EXPECT_EQ(Current(viewer.get()), "f_empty.png");
  EXPECT_TRUE(viewer->GetNextButton()->isEnabled());
}

TEST_F(ImageViewerTest, RotationTurnsClockwiseKeepsEachImagesAngleAndScalesTheTurnedImage) {
  auto viewer = Open("a.png");
  viewer->RotateRight();
  EXPECT_EQ(viewer->GetCurrentImage()->GetRequiredAngle(), 90u);
  const QImage turned = viewer->GetImageLabel()->pixmap().toImage();
  // The size proves a quarter turn but not its direction, which the two colour checks below
  // settle.
  ASSERT_EQ(turned.size(), QSize(30, 40));
  // The red top band is now on the right, the blue left band on top.
  EXPECT_EQ(QColor(turned.pixel(29, 20)).red() > 150, true);
  // The pixels lie just inside the 30 x 40 image, at the middle of the right edge and near the
  // middle of the top. A threshold is enough to tell the bands apart without an exact colour.
  EXPECT_EQ(QColor(turned.pixel(15, 1)).blue() > 150, true);
  EXPECT_TRUE(viewer->GetDetailsLabel()->text().startsWith("<b>30 x 40 Pixels</b>"));
  // With the first turn these make 360 degrees, which has to come back as 0.
  for (int i = 0; i < 3; ++i) viewer->RotateRight();
  EXPECT_EQ(viewer->GetCurrentImage()->GetRequiredAngle(), 0u) << "four quarter turns";
  viewer->RotateLeft();
  // A left turn from 0 wraps to 270 and not to a negative angle.
  EXPECT_EQ(viewer->GetCurrentImage()->GetRequiredAngle(), 270u);

  // 700 x 300 fits; turned it is 300 x 700 and scaled to 486 high.
  GoTo(viewer.get(), "g_wide.png");
  viewer->RotateRight();
  // Height is now the limit: 300 x 486 / 700 is about 208.3. Scaling before the turn would have
  // left the image at full size and 700 high, too tall for the area.
  EXPECT_NEAR(viewer->GetImageLabel()->pixmap().width(), 208, 1);
  EXPECT_EQ(viewer->GetImageLabel()->pixmap().height(), 486);
  EXPECT_TRUE(viewer->GetDetailsLabel()->text().startsWith("<b>300 x 700 Pixels</b>"));
  GoTo(viewer.get(), "a.png");
  EXPECT_EQ(viewer->GetCurrentImage()->GetRequiredAngle(), 270u) << "each image keeps its angle";
  EXPECT_EQ(viewer->GetImageLabel()->pixmap().size(), QSize(30, 40));
}

TEST_F(ImageViewerTest, SlideShowAdvancesWrapsAndStopsOnAFailure) {
  auto viewer = Open("g_wide.png");
  viewer->PlayStop();
  EXPECT_EQ(viewer->GetSlideState(), KEL_ImageViewer::kSlideRunning);
  EXPECT_TRUE(viewer->IsSlideTimerRunning());
  EXPECT_EQ(viewer->GetPlayButton()->toolTip(), "Stop Slide Show");
  // Sends the viewer its own timer event directly, so the step is done when the call returns. The
  // id is read at each tick because a restarted slide show may have another timer.
  auto tick = [&] {
    QTimerEvent event(viewer->GetSlideTimerId());
    QCoreApplication::sendEvent(viewer.get(), &event);
  };
  tick();
  EXPECT_EQ(Current(viewer.get()), "a.png") << "from the last to the first";
  tick();
  EXPECT_EQ(Current(viewer.get()), "a<b>&c.png");
  viewer->PlayStop();
  EXPECT_EQ(viewer->GetSlideState(), KEL_ImageViewer::kSlideStopped);
  EXPECT_FALSE(viewer->IsSlideTimerRunning());
  EXPECT_EQ(viewer->GetPlayButton()->toolTip(), "Start Slide Show");

  // The image after d_anim.gif is e_damaged.jpg, so the single tick below runs into the failure.
  GoTo(viewer.get(), "d_anim.gif");
  viewer->PlayStop();
  tick();
  EXPECT_EQ(viewer->GetImageLabel()->text(), "Error Loading Image");
  // A failure has to leave the same state as a stop by hand: state, timer and tooltip all change
  // together.
  EXPECT_EQ(viewer->GetSlideState(), KEL_ImageViewer::kSlideStopped);
  EXPECT_FALSE(viewer->IsSlideTimerRunning());
  EXPECT_EQ(viewer->GetPlayButton()->toolTip(), "Start Slide Show");
}

TEST_F(ImageViewerTest, ExifPaneFillsOnlyForJpgAndFollowsTheViewer) {
  auto viewer = Open("c_camera.JPG");
  viewer->ViewExif();
  KEL_ImageExifPane* pane = viewer->GetExifPane();
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isVisible());
  EXPECT_FALSE(viewer->GetExifButton()->isEnabled());
  // The pane's place is counted from the right and bottom edges of the screen, which gives (458,
  // 304).
  EXPECT_EQ(pane->pos(), QPoint(800 - 320 - 22, 600 - 204 - 92));
  // Qt keeps the opacity in steps of 1/255, so 0.85 comes back slightly off and is rounded to two
  // places before the comparison.
  EXPECT_DOUBLE_EQ(std::round(pane->windowOpacity() * 100) / 100, 0.85);
  // Reads the tree anew at each call, so the same lambda shows the pane's rows before and after a
  // step.
  auto rows = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    QTreeWidget* tree = pane->GetTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      out.emplace_back(tree->topLevelItem(i)->text(0).toStdString(),
                       tree->topLevelItem(i)->text(1).toStdString());
    }
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"Date Time Original", "2026:05:04 10:11:12"},
      {"Camera Vendor", "Morvanta Optics"},
      {"Camera Model", "MX-7"},
      {"Software", "Darkroom 3"}};
  EXPECT_EQ(rows(), tags);
  viewer->NextImage();  // the same bytes as .jpeg: an empty pane
  EXPECT_TRUE(rows().empty());
  // An image without tags to show empties the pane but does not close it, and stepping back fills
  // it again.
  EXPECT_TRUE(pane->isVisible());
  viewer->PrevImage();
  EXPECT_EQ(rows(), tags);

  // A left-button drag moves the pane by the mouse's way.
  const QPoint start = pane->pos();
  const QPointF grip(40, 8);
  // A mouse event carries both a local and a global position. They are made to name the same
  // point, so the drag holds whichever of the two the pane uses.
  const QPointF global = QPointF(pane->mapToGlobal(grip.toPoint()));
  QMouseEvent press(QEvent::MouseButtonPress, grip, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(pane, &press);
  // A move event names no button of its own; the held left button is in the buttons argument, the
  // only place that tells this drag from the hover below.
  QMouseEvent drag(QEvent::MouseMove, grip + QPointF(30, -20), global + QPointF(30, -20),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pane, &drag);
  EXPECT_EQ(pane->pos(), start + QPoint(30, -20));
  QMouseEvent hover(QEvent::MouseMove, grip, global + QPointF(90, 90), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pane, &hover);
  EXPECT_EQ(pane->pos(), start + QPoint(30, -20)) << "no move without the button";

  // Closing the pane gives the button back; the viewer makes it only once.
  pane->GetCloseButton()->click();
  EXPECT_FALSE(pane->isVisible());
  EXPECT_TRUE(viewer->GetExifButton()->isEnabled());
  viewer->ViewExif();
  // The same pointer after closing and reopening shows that closing only hides the pane, so `pane`
  // may still be used below.
  EXPECT_EQ(viewer->GetExifPane(), pane);
  // A failed image closes it.
  GoTo(viewer.get(), "e_damaged.jpg");
  EXPECT_FALSE(pane->isVisible());
}

TEST_F(ImageViewerTest, KeysStepCloseAndStayInTheViewer) {
  auto viewer = Open("a.png");
  QWidget* focus = qrxtest::Focused(viewer.get());
  QTest::keyClick(focus, Qt::Key_Right);
  EXPECT_EQ(Current(viewer.get()), "a<b>&c.png");
  // The first key goes back to a.png and the second wraps to the last image.
  QTest::keyClick(focus, Qt::Key_Left);
  QTest::keyClick(focus, Qt::Key_Left);
  EXPECT_EQ(Current(viewer.get()), "g_wide.png");
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  // A new key event counts as accepted. With the flag cleared first, it can be set afterwards only
  // if a widget took the key.
  other.ignore();
  QCoreApplication::sendEvent(focus, &other);
  EXPECT_TRUE(other.isAccepted()) << "other keys are swallowed";
  EXPECT_EQ(Current(viewer.get()), "g_wide.png");
  // Starts the slide show so that Escape is tested while the timer runs.
  viewer->PlayStop();
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_FALSE(viewer->isVisible()) << "Escape closes, also during the slide show";
}

TEST_F(ImageViewerTest, NoImageOrAStoppedListingLeavesControlsHarmlessAndOddFilesAreNeverRead) {
  qrxtest::TempDir empty;
  Write(empty / "notes.txt", "no images here");
  KEL_ImageViewer viewer(nullptr, context_, nullptr, &reader_, -1, &kScreen);
  ASSERT_EQ(viewer.LoadDirectory((empty / "notes.txt").c_str()), 1);
  EXPECT_EQ(viewer.GetImageLabel()->text(), "No Image to Display");
  EXPECT_EQ(viewer.GetInfoLabel()->text(), "No Image to Display");
  // These six controls need an image and are off without one. Close must stay on, or the
  // full-screen window would have no button to leave by.
  for (QToolButton* button : {viewer.GetRotateLeftButton(), viewer.GetRotateRightButton(),
                              viewer.GetPrevButton(), viewer.GetNextButton(),
                              viewer.GetPlayButton(), viewer.GetExifButton()}) {
    EXPECT_FALSE(button->isEnabled()) << button->toolTip().toStdString();
  }
  EXPECT_TRUE(viewer.GetCloseButton()->isEnabled());

  // Links to a FIFO and to nothing are listed but never read: each shows
  // "Error Loading Image" at once, and stepping goes on.
  qrxtest::TempDir odd;
  // The targets have no image extension, so only the two links are listed. A link to a FIFO is
  // listed, although SetUp's fifo.png, a FIFO itself, is not.
  ASSERT_EQ(mkfifo((odd / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink((odd / "pipe").c_str(), (odd / "x_pipe.png").c_str()), 0);
  ASSERT_EQ(symlink((odd / "gone").c_str(), (odd / "y_gone.png").c_str()), 0);
  KEL_ImageViewer links(nullptr, context_, nullptr, &reader_, -1, &kScreen);
  ASSERT_EQ(links.LoadDirectory((odd / "x_pipe.png").c_str()), 1);
  EXPECT_EQ(Current(&links), "x_pipe.png");
  EXPECT_EQ(links.GetImageLabel()->text(), "Error Loading Image");
  links.NextImage();
  EXPECT_EQ(Current(&links), "y_gone.png");
  EXPECT_EQ(links.GetImageLabel()->text(), "Error Loading Image");

  // A record whose file cannot be read stops the listing: what was listed
  // stays, nothing is shown and nothing is current (calls: the listing's
  // status of a.png, its record's, the listing's of b.png, its record's).
  qrxtest::TempDir two;
  Write(two / "a.png", Encoded(Picture(8, 8), "PNG"));
  Write(two / "b.png", Encoded(Picture(8, 8), "PNG"));
  qrxtest::ReportCapture reports;
  KEL_ImageViewer stopped(nullptr, context_, nullptr, &reader_, -1, &kScreen);
  // Armed right before the load, so that only the load's own calls are counted. The first three
  // succeed, and the fourth, for the record of b.png, fails with EIO.
  KEL_FaultArm(KEL_FAULT_STAT, 4, EIO);
  // EXPECT and not ASSERT: the test has to go on to the disarming below, or the fault could stay
  // armed for later tests.
  EXPECT_EQ(stopped.LoadDirectory((two / "b.png").c_str()), 0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(reports.Has("Cannot create image data object", 5));
  EXPECT_EQ(stopped.GetImageList()->GetCount(), 1u);
  EXPECT_EQ(stopped.GetCurrentImage(), nullptr);
  // The empty text sets a stopped listing apart from a folder without images, which shows "No
  // Image to Display".
  EXPECT_EQ(stopped.GetImageLabel()->text(), "");
  EXPECT_TRUE(stopped.GetImageLabel()->pixmap().isNull());

  // With no current image every control is harmless.
  for (KEL_ImageViewer* v : {&viewer, &stopped}) {
    v->NextImage();
    v->PrevImage();
    v->RotateLeft();
    v->RotateRight();
    v->PlayStop();
    QWidget* keys = qrxtest::Focused(v);
    QTest::keyClick(keys, Qt::Key_Right);
    QTest::keyClick(keys, Qt::Key_Left);
    EXPECT_EQ(v->GetCurrentImage(), nullptr);
    EXPECT_EQ(v->GetSlideState(), KEL_ImageViewer::kSlideStopped);
    EXPECT_FALSE(v->IsSlideTimerRunning());
  }
}

TEST(ImageViewerWindow, SizeTiersFollowTheScreenWidth) {
  KEL_AppContext context;
  KEL_ExifReader reader;
  struct Tier {
    int width;
    int toolbar, caption, details;
  };
  // The widths stand on both sides of each limit: above 1024, from 801 to 1024, and up to 800. The
  // height stays at 700, so only the width can choose the tier.
  const Tier tiers[] = {{1920, 480, 60, 20}, {1025, 480, 60, 20}, {1024, 400, 40, 20},
                        {801, 400, 40, 20},  {800, 360, 20, 10},  {640, 360, 20, 10}};
  for (const Tier& tier : tiers) {
    SCOPED_TRACE(tier.width);
    const QRect screen(0, 0, tier.width, 700);
    // No folder is loaded, so every measure checked here is already set once the viewer is built.
    KEL_ImageViewer viewer(nullptr, context, nullptr, &reader, -1, &screen);
    EXPECT_EQ(viewer.GetToolbarWidth(), tier.toolbar);
    EXPECT_EQ(viewer.GetCaptionIndent(), tier.caption);
    EXPECT_EQ(viewer.GetDetailsIndent(), tier.details);
    EXPECT_EQ(viewer.GetCaptionLabel()->indent(), tier.caption);
    EXPECT_EQ(viewer.GetCaptionLabel()->minimumWidth(), tier.caption + 60);
    EXPECT_EQ(viewer.GetDetailsLabel()->indent(), tier.details);
    EXPECT_EQ(viewer.GetImageLabel()->size(), QSize(tier.width - 20, 700 - 90));
    // The area is 24 less than the label in both directions: a screen 800 wide gives a label of
    // 780 x 610 and an area of 756 x 586.
    EXPECT_EQ(viewer.GetAvailableArea(), QSize(tier.width - 44, 700 - 114));
  }
  const QRect screen(0, 0, 800, 600);
  KEL_ImageViewer viewer(nullptr, context, nullptr, &reader, -1, &screen);
  EXPECT_TRUE(viewer.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(viewer.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(viewer.isModal());
  EXPECT_EQ(viewer.windowTitle(), "Quorix Image Viewer");
  EXPECT_EQ(viewer.palette().color(QPalette::Active, QPalette::Window), QColor(Qt::black));
}

}  // namespace
