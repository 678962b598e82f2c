// The about box: its rows, its web-site line and its one way out.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidget>

#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/gui/appoptions/OptionsTestUtil.h"
#include "tests/support/gui/GuiTest.h"

namespace {

TEST(AboutDlg, ThreeRowsWithoutHeaderAndTheLinuxPlatform) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  KEL_QuorAboutDlg dialog(nullptr, KEL_ContextView(&product, nullptr));
  EXPECT_EQ(dialog.windowTitle(), "About Quorix");
  QTreeWidget* list = dialog.GetPropertyList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_TRUE(list->header()->isHidden());
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Platform:");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Linux (64-Bit)");
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Build Date:");
  // The compiler's date in the dialogs' date form (ISO under the tests' C
  // locale) and its time: "2026-12-14 10:15:42".
  EXPECT_TRUE(QRegularExpression("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$")
                  .match(list->topLevelItem(1)->text(1))
                  .hasMatch())
      << list->topLevelItem(1)->text(1).toStdString();
  EXPECT_EQ(list->topLevelItem(2)->text(0), "Build Type:");
  // The tree's build type: "Debug" for the dev and CI trees, "Release" for
  // the release tree.
  const QStringList types = {"Debug", "Release", "RelWithDebInfo", "MinSizeRel", "Default"};
  EXPECT_TRUE(types.contains(list->topLevelItem(2)->text(1))) << list->topLevelItem(2)->text(1).toStdString();
  EXPECT_EQ(dialog.minimumSize(), QSize(324, 278));
  // No web site in the product file: no line for it.
  EXPECT_EQ(dialog.GetTextLabel()->text(), "<b>Quorix 5.0.25</b>");
  EXPECT_EQ(dialog.AddField("Extra:", "caf\xC3\xA9"), 1);
  EXPECT_EQ(list->topLevelItem(3)->text(1), QString::fromUtf8("caf\xC3\xA9"));
}

TEST(AboutDlg, WebSiteLineWhenTheProductNamesOne) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  ASSERT_EQ(product.SetProductPageUrl("https://quorix.example/a?b=1&c=2"), 1);
  KEL_QuorAboutDlg dialog(nullptr, KEL_ContextView(&product, nullptr));
  EXPECT_EQ(dialog.GetTextLabel()->text(),
            "<b>Quorix 5.0.25</b><br><br>Web Site: <a href=\"https://quorix.example/a?b=1&amp;c=2\">"
            "quorix.example</a>");
  EXPECT_TRUE(dialog.GetTextLabel()->openExternalLinks());
}

TEST(AboutDlg, AlwaysEndsRejected) {
  KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
  for (bool viaClose : {true, false}) {
    KEL_QuorAboutDlg dialog(nullptr, KEL_ContextView(&product, nullptr));
    optest::OnNextModal([viaClose](QDialog* open) {
      if (viaClose)
        qrxtest::FindButton(open, "Close")->click();
      else
        QTest::keyClick(open, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  }
}

}  // namespace
