// The category panel in a small test window with the real classification
// workers: label and bar states, the list, applying and clearing a filter
// (the wait dialog accepted or cancelled), Escape, the menu's states and a
// mode change; and the gallery pictures of the panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "gui/categories/KEL_CategoryRules.h"
#include "gui/categories/KEL_ClsCategoryWorkers.h"
#include "gui/foundation/KEL_CategoryPanel.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/gui/categories/CategoryFixtures.h"
#include "tests/support/gui/GuiTest.h"

namespace {

class Window : public KEL_CategorySupplier {
 public:
  Window() {
    tree.Add("a.txt", 10);
    tree.Add("b.txt", 20);
    tree.Add("c.dat", 3000);
    tree.Add("d.bin", 0);
    panel = std::make_unique<KEL_CategoryPanel>(nullptr, this);
    panel->resize(640, 260);
  }
  ~Window() override {
    panel.reset();
    classifier.Stop();
  }

  std::vector<Mode> CategoryModes() override {
    return {{"Categorize By File Size", QIcon(":/images/quor_size_16px.png")},
            {"Categorize By Access Time", QIcon(":/images/quor_time_16px.png")},
            {"Categorize By Modification Time", QIcon(":/images/quor_time_16px.png")},
            {"Categorize By Creation Time", QIcon(":/images/quor_time_16px.png")},
            {"Categorize By User Name", QIcon(":/images/quor_user_16px.png")},
            {"Categorize By Extension", QIcon(":/images/quor_filter_all_16px.png")}};
  }
  KEL_ProcessStatusObj* StartClassifier(int mode) override {
    return classifier.ClassifySizeTree(tree.report(), nullptr, nullptr, mode) ? &classifier
                                                                              : nullptr;
  }
  KEL_CategoryTable* Categories() override { return classifier.GetCategories(); }
  uint32_t ClassifiedFiles() override { return classifier.GetProcessedFiles(); }
  uint64_t ClassifiedSpace() override { return classifier.GetProcessedSpace(); }
  void StopClassifier() override { classifier.Stop(); }
  int BuildFilter(int mode, const std::vector<std::string>& names,
                  KEL_SearchRuleList* rules) override {
    static const KEL_CatRuleKind kinds[] = {
        KEL_CatRuleKind::kSize,    KEL_CatRuleKind::kAccessed, KEL_CatRuleKind::kModified,
        KEL_CatRuleKind::kCreated, KEL_CatRuleKind::kOwner,    KEL_CatRuleKind::kExtension};
    return KEL_CatBuildRules(kinds[mode], names, nullptr, rules) &&
           rules->Init(nullptr, nullptr, nullptr);
  }
  KEL_ProcessStatusObj* StartFilter(KEL_SearchRuleList* rules) override {
    auto* filter = new KEL_ClsFilter(nullptr, nullptr, nullptr);
    if (!filter->SetClsFilter(tree.report(), nullptr, nullptr, rules)) {
      delete filter;
      return nullptr;
    }
    return filter;
  }
  void StopFilter(KEL_ProcessStatusObj* filter) override {
    static_cast<KEL_ClsFilter*>(filter)->Stop();
    filter->Destroy();
  }
  void RefreshView(int reclassify) override {
    ++refreshes;
    if (reclassify) panel->ClassifyModule();
  }
  int NavigationLevel() override { return 2; }

  // Runs a classification to its end as the window's timer would see it.
  void Classified() {
    ASSERT_EQ(panel->ClassifyModule(), 1);
    ASSERT_EQ(classifier.Wait(60000), 1);
    panel->PollClassifier();
  }
  QStringList Names() const {
    QStringList out;
    for (int i = 0; i < panel->GetCategoryList()->topLevelItemCount(); ++i)
      out << panel->GetCategoryList()->topLevelItem(i)->text(1);
    return out;
  }

  cattest::ClsTree tree;
  KEL_ClsClassifier classifier{nullptr, nullptr, nullptr};
  std::unique_ptr<KEL_CategoryPanel> panel;
  int refreshes = 0;
};

// Answers the next modal dialog once the event loop runs.
void RejectNextModal() {
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
}

TEST(CategoryPanel, IdleRunningAndFilledStates) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  EXPECT_EQ(p.GetStatusLabel()->text(), "File Categories");
  EXPECT_FALSE(p.GetClearButton()->isEnabled());
  EXPECT_FALSE(p.CanApply());
  ASSERT_EQ(p.ClassifyModule(), 1);
  EXPECT_EQ(p.GetStatusLabel()->text(), "Updating File Categories ...");
  EXPECT_EQ(p.GetStatusLabel()->GetBoldFont(), 1);
  EXPECT_EQ(p.GetProgressBar()->value(), 0);
  ASSERT_EQ(w.classifier.Wait(60000), 1);
  p.PollClassifier();
  EXPECT_EQ(p.GetStatusLabel()->text(), "File Categories");
  EXPECT_EQ(p.GetProgressBar()->value(), 100);
  // Largest space first.
  EXPECT_EQ(w.Names(), (QStringList{"Small Files (1 KB ... 100 KB)",
                                    "Tiny Files (1 Byte ... 1 KB)", "Zero-Length Files"}));
  EXPECT_EQ(p.GetCategoryList()->topLevelItem(1)->text(2), "2");
  EXPECT_TRUE(p.CanApply());
  EXPECT_FALSE(p.CanClear());
  // The classifier was stopped: later ticks change nothing.
  EXPECT_EQ(w.classifier.GetProcessStatus(), 10u);
  p.PollClassifier();
  EXPECT_EQ(w.Names().size(), 3);
}

TEST(CategoryPanel, AnAcceptedFilterTurnsOnAndEscapeClearsIt) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  w.Classified();
  p.GetCategoryList()->topLevelItem(1)->setSelected(true);  // the two text files
  ASSERT_EQ(p.ClsSetFilters(), 1);  // the wait dialog accepts once the filter ended
  EXPECT_EQ(p.IsFilterActive(), 1);
  EXPECT_EQ(p.GetFilterLevel(), 2);
  EXPECT_EQ(p.GetStatusLabel()->text(), "File Filter is Active");
  EXPECT_TRUE(p.GetClearButton()->isEnabled());
  EXPECT_TRUE(p.CanClear());
  EXPECT_EQ(w.tree.report()->GetResultsModule()->GetFilterFiles(), 2u);
  EXPECT_EQ(w.classifier.GetCategories()->Find("Tiny Files (1 Byte ... 1 KB)")->selected, 1);

  QWidget* focused = qrxtest::Focused(p.GetCategoryList());
  ASSERT_EQ(focused, p.GetCategoryList());
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_EQ(p.IsFilterActive(), 0);
  EXPECT_FALSE(p.GetClearButton()->isEnabled());
  EXPECT_EQ(p.GetStatusLabel()->text(), "File Categories");
  EXPECT_TRUE(p.GetCategoryList()->selectedItems().isEmpty());
  EXPECT_EQ(w.classifier.GetCategories()->Find("Tiny Files (1 Byte ... 1 KB)")->selected, 0);
  // Marks and filtered totals stay as they were.
  EXPECT_EQ(w.tree.report()->GetResultsModule()->GetFilterFiles(), 2u);

  // Without a filter Escape only clears the selection.
  p.GetCategoryList()->topLevelItem(0)->setSelected(true);
  QTest::keyClick(focused, Qt::Key_Escape);
  EXPECT_TRUE(p.GetCategoryList()->selectedItems().isEmpty());
  EXPECT_EQ(p.IsFilterActive(), 0);
}

TEST(CategoryPanel, ACancelledFilterWaitLeavesTheFilterOff) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  w.Classified();
  p.GetCategoryList()->topLevelItem(0)->setSelected(true);
  const int before = w.refreshes;
  RejectNextModal();
  EXPECT_EQ(p.ClsSetFilters(), 0);
  EXPECT_EQ(p.IsFilterActive(), 0);
  EXPECT_FALSE(p.GetClearButton()->isEnabled());
  EXPECT_EQ(w.refreshes, before);
}

TEST(CategoryPanel, AModeChangeResetsAndClassifiesAgain) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  w.Classified();
  p.GetCategoryList()->topLevelItem(0)->setSelected(true);
  ASSERT_EQ(p.ClsSetFilters(), 1);
  p.GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  EXPECT_EQ(p.IsFilterActive(), 0);
  EXPECT_EQ(p.GetStatusLabel()->text(), "Updating File Categories ...");
  ASSERT_EQ(w.classifier.Wait(60000), 1);
  p.PollClassifier();
  EXPECT_EQ(w.Names(), (QStringList{"DAT Files", "TXT Files", "BIN Files"}));
}

TEST(CategoryPanelGallery, IdleRunningAndFiltered) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  EXPECT_TRUE(qrxtest::SaveToGallery(&p, "category_panel_idle"));
  ASSERT_EQ(p.ClassifyModule(), 1);
  EXPECT_TRUE(qrxtest::SaveToGallery(&p, "category_panel_running"));
  // The panel's own timer may have taken the result while the picture was
  // made; either way the run ends and the list fills.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return w.classifier.GetProcessStatus() != 11u; }));
  p.PollClassifier();
  p.GetCategoryList()->topLevelItem(1)->setSelected(true);
  ASSERT_EQ(p.ClsSetFilters(), 1);
  EXPECT_TRUE(qrxtest::SaveToGallery(&p, "category_panel_filtered"));
}

}  // namespace
