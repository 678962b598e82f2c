// Every image name that gui/ and app/ use loads from the resource bundle.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "gui/foundation/KEL_ScreenFit.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Reads the C++ sources under QRX_SOURCE_DIR at run time and collects the file name out of each
// string literal that is an image path. The set drops repeats, so an image used by several dialogs
// is tested once.
std::set<QString> UsedImageNames() {
  std::set<QString> names;
  // The quotes belong to the pattern, so the whole literal must be one path: ":/images/a_16px.png"
  // in quotes yields a_16px.png, while a literal that ends right after :/images/ yields nothing.
  const QRegularExpression used(R"re(":/images/([A-Za-z0-9_.\-]+)")re");
  for (const char* layer : {"gui", "app"}) {
    QDirIterator files(QString(QRX_SOURCE_DIR) + "/" + layer, {"*.cpp", "*.h"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(file.readAll());
      for (auto match = used.globalMatch(text); match.hasNext();) {
        names.insert(match.next().captured(1));
      }
    }
  }
  return names;
}

TEST(Images, EveryUsedNameLoads) {
  const std::set<QString> names = UsedImageNames();
  // Without this floor a wrong source directory would give an empty set, and the loop below would
  // pass without checking a single image.
  ASSERT_GE(names.size(), 10u) << "the scan must find the names the dialogs use";
  EXPECT_TRUE(names.count("quor_floppy_disk_16px.png"));
  for (const QString& name : names) {
    const QImage image(":/images/" + name);
    EXPECT_FALSE(image.isNull()) << name.toStdString() << " does not load";
    // Only a name that states its size is held to it; the others just have to load.
    if (name.endsWith("_16px.png")) {
      EXPECT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
    }
  }
  EXPECT_TRUE(QImage(":/images/no_such_image.png").isNull()) << "the check can fail";
}

// The 16-pixel image enlarged to 32 the way a blurry icon would be.
QImage Upscaled(const QImage& small, int pixels) {
  // With premultiplied alpha the smooth scaling weighs each colour by its opacity, so the hidden
  // colour of transparent pixels does not bleed into the edges.
  return small.convertToFormat(QImage::Format_ARGB32_Premultiplied)
      .scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// How far two images of one size lie apart: the largest channel difference.
int Distance(const QImage& a, const QImage& b) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int row = 0; row < x.height(); ++row) {
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row);
      const QRgb q = y.pixel(column, row);
      // The maximum runs over all pixels and channels: a red difference of 3 and an alpha
      // difference of 40 give 40.
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  }
  return worst;
}

TEST(Images, EveryNameIsDrawnAtTwiceAndThriceItsSize) {
  const std::set<QString> names = UsedImageNames();
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString path = ":/images/" + name;
    const QImage base(path);
    ASSERT_FALSE(base.isNull());
    // The width stands for both sides, so a 16-pixel image must come back as 32 x 32 and 48 x 48.
    const int size = base.width();
    const QIcon icon = KEL_ImageIcon(path);
    const QImage twice = icon.pixmap(QSize(2 * size, 2 * size)).toImage();
    // This has to stop the test on a mismatch, because Distance walks both images by the size of
    // the first.
    ASSERT_EQ(twice.size(), QSize(2 * size, 2 * size));
    // Drawn anew: an enlarged small image differs from the drawing by far.
    EXPECT_GT(Distance(twice, Upscaled(base, 2 * size)), 24);
    EXPECT_EQ(icon.pixmap(QSize(3 * size, 3 * size)).toImage().size(), QSize(3 * size, 3 * size));
  }
}

// Each side is limited on its own. A 900 x 2000 screen allows 720 x 1600, so only the width of 800
// is cut and the height of 560 stays.
TEST(ScreenFit, TheWindowFitsFourFifthsOfTheScreen) {
  const struct {
    QSize wanted;
    QRect available;
    QSize fitted;
  } cases[] = {
      {{800, 560}, {0, 0, 1920, 1050}, {800, 560}},
      {{800, 560}, {0, 0, 800, 500}, {640, 400}},  // 1600 x 1000 at scale 2
      {{800, 560}, {0, 0, 900, 2000}, {720, 560}},
      {{800, 560}, {}, {800, 560}},  // no screen known
  };
  for (const auto& c : cases) EXPECT_EQ(KEL_FitSize(c.wanted, c.available), c.fitted) << c.available.width();
}

}  // namespace
