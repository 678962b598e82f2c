// How a path column shortens a path too long for its cell: whole folder
// names go from between the first folder and the name, the fewest first;
// only where not even those fit is the text cut in its middle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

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

// Copies of one file: each path keeps the folders in which it differs from
// the others, wherever they lie, and drops the folders all share first.
TEST(PathElideDelegate, KeepsTheFoldersThatTellCopiesApart) {
  const QFontMetrics metrics(QApplication::font());
  const QString ellipsis(QChar(0x2026));
  const QString shared = "Customer projects 2019-2024";
  struct Case {
    const char* what;
    QStringList paths;
    std::vector<QList<int>> differing;
    QStringList shown;  // each path in the room of its own shown text
  };
  const Case cases[] = {
      {"a middle folder",
       {"/srv/mid/" + shared + "/alpha/Finance department shared drive/statements/balance sheet.pdf",
        "/srv/mid/" + shared + "/beta/Finance department shared drive/statements/balance sheet.pdf"},
       {{4}, {4}},
       {"/srv/" + ellipsis + "/alpha/" + ellipsis + "/balance sheet.pdf",
        "/srv/" + ellipsis + "/beta/" + ellipsis + "/statements/balance sheet.pdf"}},
      {"the first folder below the top",
       {"/srv/Northern region/" + shared + "/statements/report.pdf",
        "/srv/Southern region/" + shared + "/statements/report.pdf"},
       {{2}, {2}},
       {"/srv/Northern region/" + ellipsis + "/report.pdf",
        "/srv/Southern region/" + ellipsis + "/statements/report.pdf"}},
      {"the last folder, relative",
       {"docs/" + shared + "/statements/2019/ledger.pdf", "docs/" + shared + "/statements/2020/ledger.pdf"},
       {{3}, {3}},
       {"docs/" + ellipsis + "/2019/ledger.pdf", "docs/" + ellipsis + "/statements/2020/ledger.pdf"}},
      {"paths of different depths",
       {"/srv/a/" + shared + "/report.pdf", "/srv/a/extra/" + shared + "/report.pdf"},
       {{}, {3}},
       {"/srv/" + ellipsis + "/report.pdf", "/srv/" + ellipsis + "/extra/" + ellipsis + "/report.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KEL_PathElideDelegate::DifferingFolders(c.paths), c.differing);
    for (int i = 0; i < c.paths.size(); ++i) {
      const QString shown = KEL_PathElideDelegate::ElidePath(c.paths[i], metrics, metrics.horizontalAdvance(c.shown[i]),
                                                             c.differing[static_cast<size_t>(i)]);
      EXPECT_EQ(shown.toStdString(), c.shown[i].toStdString());
    }
  }
  // A group of one has nothing to tell apart; with no room even for the
  // kept folder it goes too before the text is cut.
  EXPECT_EQ(KEL_PathElideDelegate::DifferingFolders({"/srv/a/b.pdf"}), std::vector<QList<int>>{{}});
  const QString path = "/srv/mid/" + shared + "/beta/statements/balance sheet.pdf";
  const QString least = "/srv/" + ellipsis + "/balance sheet.pdf";
  EXPECT_EQ(KEL_PathElideDelegate::ElidePath(path, metrics, metrics.horizontalAdvance(least), {4}).toStdString(),
            least.toStdString());
}
