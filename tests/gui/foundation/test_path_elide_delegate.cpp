// How a path column shortens a path too long for its cell: whole folder
// names go from between the first folder and the name, the fewest first;
// only where not even those fit is the text cut in its middle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QString>

#include "gui/foundation/KEL_PathElideDelegate.h"
#include "tests/support/gui/GuiTest.h"

TEST(PathElideDelegate, DropsWholeFolderNamesBeforeCuttingText) {
  const QFontMetrics metrics(QApplication::font());
  const QString path = "/home/finance and accounting/north branch/statements/report.pdf";
  const QString ellipsis(QChar(0x2026));
  struct Case {
    const char* what;
    QString room;      // a text exactly as wide as the cell's room
    QString expected;  // empty: cut in the middle
  };
  const Case cases[] = {
      {"fits", path, path},
      {"one folder goes", "/home/" + ellipsis + "/north branch/statements/report.pdf",
       "/home/" + ellipsis + "/north branch/statements/report.pdf"},
      {"two folders go", "/home/" + ellipsis + "/statements/report.pdf",
       "/home/" + ellipsis + "/statements/report.pdf"},
      {"only the first folder and the name", "/home/" + ellipsis + "/report.pdf",
       "/home/" + ellipsis + "/report.pdf"},
      {"not even those", "/home/" + ellipsis + "/rep", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int width = metrics.horizontalAdvance(c.room);
    const QString shown = KEL_PathElideDelegate::ElidePath(path, metrics, width);
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    if (!c.expected.isEmpty())
      EXPECT_EQ(shown.toStdString(), c.expected.toStdString());
    else
      EXPECT_EQ(shown.toStdString(), metrics.elidedText(path, Qt::ElideMiddle, width).toStdString());
  }
  // A relative path keeps its first folder the same way.
  const QString relative = "docs/a very long folder name/report.pdf";
  const QString room = "docs/" + ellipsis + "/report.pdf";
  EXPECT_EQ(KEL_PathElideDelegate::ElidePath(relative, metrics, metrics.horizontalAdvance(room)).toStdString(),
            room.toStdString());
}
