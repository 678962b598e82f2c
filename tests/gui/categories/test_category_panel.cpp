// The category panel in a small test window with the real classification
// workers: label and bar states, the list, applying and clearing a filter
// (the wait dialog accepted or cancelled), Escape, the menu's states, a
// mode change and its notice, type icons, the name column's width and the
// composite rules; and the gallery pictures of the panel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/categories/KEL_CategoryRules.h"
#include "gui/classify/KEL_ClsCategoryWorkers.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/gui/categories/CategoryFixtures.h"
#include "tests/support/gui/GuiTest.h"

namespace {

class Window : public KEL_CategorySupplier {
 public:
  explicit Window(QWidget* parent = nullptr) {
    tree.Add("a.txt", 10);
    tree.Add("b.txt", 20);
    tree.Add("c.dat", 3000);
    tree.Add("d.bin", 0);
    panel = std::make_unique<KEL_CategoryPanel>(parent, this);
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
  QString ModeNotice(int mode) override { return mode == KEL_CLSCAT_OWNER ? ownerNotice : QString(); }
  KEL_PixmapFactory* TypeIcons() override { return icons; }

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
  QString ownerNotice;
  KEL_PixmapFactory* icons = nullptr;
};

// Every file type has a red icon.
class RedTypes : public KEL_IconSource {
 public:
  QImage TypeIcon(const std::string&, int size) override {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
  }
};

// Opens the list's menu as a right click does and reads which actions it
// offers; then presses `key` in it (0: closes it).
struct MenuSeen {
  bool shown = false;
  bool apply = false;
  bool clear = false;
};
MenuSeen OpenMenu(KEL_CategoryPanel& p, Qt::Key key) {
  MenuSeen seen;
  QTimer::singleShot(0, [&seen, key] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen.shown = true;
    for (QAction* action : menu->actions()) {
      if (action->text().contains("Apply")) seen.apply = action->isEnabled();
      if (action->text().contains("Clear")) seen.clear = action->isEnabled();
    }
    if (key)
      QTest::keyClick(menu, key);
    else
      menu->close();
  });
  QWidget* viewport = p.GetCategoryList()->viewport();
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), viewport->mapToGlobal(QPoint(4, 4)));
  QApplication::sendEvent(viewport, &event);
  return seen;
}

bool IsRed(const QTreeWidgetItem* item) {
  return item->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8) == QColor(Qt::red);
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
  qrxtest::AnswerNextModal([](QDialog* wait) { wait->reject(); });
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

TEST(CategoryPanel, TheMenuOffersApplyWithCategoriesAndClearWithAFilter) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  p.show();
  MenuSeen seen = OpenMenu(p, Qt::Key(0));
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.apply);  // no run yet
  EXPECT_FALSE(seen.clear);

  w.Classified();
  p.GetCategoryList()->topLevelItem(1)->setSelected(true);
  seen = OpenMenu(p, Qt::Key_A);  // applies: the wait dialog accepts once the filter ended
  EXPECT_TRUE(seen.apply);
  EXPECT_FALSE(seen.clear);
  EXPECT_EQ(p.IsFilterActive(), 1);
  EXPECT_EQ(w.tree.report()->GetResultsModule()->GetFilterFiles(), 2u);

  seen = OpenMenu(p, Qt::Key_C);
  EXPECT_TRUE(seen.clear);
  EXPECT_EQ(p.IsFilterActive(), 0);
  EXPECT_FALSE(p.GetClearButton()->isEnabled());
}

TEST(CategoryPanel, TheOwnerModeTellsWhenTheReportHasNoOwnerNamesAndStillRuns) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  w.ownerNotice = "This report contains no files' user names.";
  qrxtest::PromptScript script;
  script.Answer(QMessageBox::Ok);
  p.GetModeCombo()->setCurrentIndex(KEL_CLSCAT_OWNER);
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Information);
  EXPECT_EQ(script.requests()[0].title, "Message");
  EXPECT_EQ(script.requests()[0].text, w.ownerNotice);
  EXPECT_EQ(p.GetStatusLabel()->text(), "Updating File Categories ...");
  ASSERT_EQ(w.classifier.Wait(60000), 1);
  p.PollClassifier();
  EXPECT_FALSE(w.Names().isEmpty());
  // Other modes lack nothing: no box.
  p.GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  EXPECT_EQ(script.count(), 1u);
  ASSERT_EQ(w.classifier.Wait(60000), 1);
}

TEST(CategoryPanel, TypeIconsOnlyForTheFirstRowsOfALocalCurrentReport) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  // With the fixture's DAT, TXT and BIN: 105 categories, 3000 bytes of DAT
  // first, then X101 .. X0, then TXT and BIN.
  for (int i = 0; i < 102; ++i) w.tree.Add("e" + std::to_string(i) + ".x" + std::to_string(i), 1000 + i);
  KEL_PixmapFactory factory(std::make_shared<RedTypes>());
  p.GetModeCombo()->setCurrentIndex(KEL_CLSCAT_EXTENSION);
  ASSERT_EQ(w.classifier.Wait(60000), 1);
  p.PollClassifier();
  QTreeWidget* list = p.GetCategoryList();
  ASSERT_EQ(list->topLevelItemCount(), 105);
  // A report of another machine or an older state: the mode's icon only.
  for (int i = 0; i < list->topLevelItemCount(); ++i) EXPECT_FALSE(IsRed(list->topLevelItem(i))) << i;

  w.icons = &factory;
  w.Classified();
  ASSERT_EQ(list->topLevelItemCount(), 105);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "DAT Files");
  EXPECT_EQ(list->topLevelItem(100)->text(1), "X2 Files");
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    EXPECT_EQ(IsRed(list->topLevelItem(i)), i < KEL_CategoryPanel::kTypeIconRows) << i;

  // Categories without a first path (every mode but the extension) keep
  // the mode's icon.
  p.GetModeCombo()->setCurrentIndex(KEL_CLSCAT_SIZE);
  ASSERT_EQ(w.classifier.Wait(60000), 1);
  p.PollClassifier();
  ASSERT_GT(list->topLevelItemCount(), 0);
  for (int i = 0; i < list->topLevelItemCount(); ++i) EXPECT_FALSE(IsRed(list->topLevelItem(i))) << i;
}

TEST(CategoryPanel, TheNameColumnFollowsTheWindowWidth) {
  QWidget top;
  auto* row = new QHBoxLayout(&top);
  auto* beside = new QWidget(&top);
  beside->setFixedWidth(600);
  row->addWidget(beside);
  Window w(&top);
  row->addWidget(w.panel.get());
  w.Classified();
  top.resize(1000, 300);
  top.show();
  QTreeWidget* list = w.panel->GetCategoryList();
  // The list is narrower than the window less the margin: column 1 takes
  // the window's width (at least its layout's minimum) less the margin.
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return list->columnWidth(1) == top.width() - 386; }))
      << list->columnWidth(1) << " in a window of " << top.width();
  const int wider = top.width() + 150;
  top.resize(wider, 300);
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return list->columnWidth(1) == wider - 386; }))
      << list->columnWidth(1) << " in a window of " << top.width();
  // Alone in a wide window the list leaves column 1 more: it fills the row.
  beside->hide();
  top.resize(wider + 300, 300);
  EXPECT_TRUE(qrxtest::WaitUntil([&] {
    int sum = 0;
    for (int c = 0; c < list->columnCount(); ++c) sum += list->columnWidth(c);
    return list->columnWidth(1) > top.width() - 386 && sum == list->viewport()->width();
  })) << list->columnWidth(1) << " in a window of " << top.width();
}

TEST(CategoryPanel, CompositeRulesJoinABaseAndTheFilter) {
  Window w;
  KEL_CategoryPanel& p = *w.panel;
  w.Classified();  // by size
  ASSERT_EQ(p.GetCategoryList()->topLevelItem(1)->text(1), "Tiny Files (1 Byte ... 1 KB)");
  p.GetCategoryList()->topLevelItem(1)->setSelected(true);
  ASSERT_EQ(p.ClsSetFilters(), 1);
  KEL_SearchRuleList base;
  ASSERT_EQ(KEL_CatBuildRules(KEL_CatRuleKind::kExtension, {"TXT Files", "BIN Files"}, nullptr,
                              &base),
            1);
  auto matches = [&](KEL_SearchRuleList& rules) {
    EXPECT_EQ(rules.Init(nullptr, nullptr, nullptr), 1);
    std::vector<std::string> out;
    for (const char* name : {"a.txt", "b.txt", "c.dat", "d.bin"}) {
      KEL_FileTask task;
      EXPECT_TRUE(ruletest::FillTask(&task, w.tree.dir() / (std::string("tree/") + name)));
      if (rules.Evaluate(&task, nullptr) == 1) out.push_back(name);
    }
    return out;
  };
  KEL_SearchRuleList composite;
  ASSERT_EQ(p.ClsBuildCompositeRules(&composite, &base, nullptr), 1);
  EXPECT_EQ(composite.GetRuleLogic(), static_cast<uint32_t>(KEL_RULE_LOGIC_AND));
  EXPECT_EQ(composite.GetRuleCount(), 2u);
  // The empty BIN file is in the base but not Tiny.
  EXPECT_EQ(matches(composite), (std::vector<std::string>{"a.txt", "b.txt"}));

  // A filter of no category matches nothing, inside the composite too.
  p.GetCategoryList()->clearSelection();
  ASSERT_EQ(p.ClsSetFilters(), 1);
  ASSERT_EQ(p.ClsBuildCompositeRules(&composite, &base, nullptr), 1);
  EXPECT_EQ(matches(composite), std::vector<std::string>{});
  // The source lists are left as they were.
  EXPECT_EQ(base.GetRuleCount(), 2u);
  EXPECT_EQ(p.GetFilterRules()->GetRuleCount(), 0u);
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
