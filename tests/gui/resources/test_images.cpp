// Every image name that gui/ and app/ use loads from the resource bundle.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <set>
#include <string>

#include "tests/support/gui/GuiTest.h"

namespace {

std::set<QString> UsedImageNames() {
  std::set<QString> names;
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
  ASSERT_GE(names.size(), 10u) << "the scan must find the names the dialogs use";
  EXPECT_TRUE(names.count("quor_floppy_disk_16px.png"));
  for (const QString& name : names) {
    const QImage image(":/images/" + name);
    EXPECT_FALSE(image.isNull()) << name.toStdString() << " does not load";
    if (name.endsWith("_16px.png")) {
      EXPECT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
    }
  }
  EXPECT_TRUE(QImage(":/images/no_such_image.png").isNull()) << "the check can fail";
}

}  // namespace
