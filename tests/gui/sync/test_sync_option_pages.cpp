// The General and Options pages of the synchronisation options: the mode
// descriptions, and the metadata rows to the operation's flags and bits.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/sync/KEL_SyncOptionPages.h"
#include "gui/sync/KEL_SyncOptionsDlg.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Checks how the option pages carry settings between their widgets and a synchronisation
// operation: FillDialog() loads an operation into a page and UpdateOperation() writes the page
// back. The mode page and the metadata page are tested alone first, then inside the tabbed dialog,
// whose mask decides which pages exist. Much of the checking concerns values that have no widget
// on show, such as an unknown mode, the permissions setting or extra metadata bits, which have to
// survive the write-back. Pages are filled repeatedly, so each fill has to replace what the
// previous one showed.
TEST(SyncOptionPages, EveryModeDescribesItselfAndUnknownModesStay) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SyncOptionsTabG page(nullptr, context);
  EXPECT_EQ(page.GetDescription()->text(), KEL_SyncOptionsTabG::Describe(0))
      << "index 0 before any operation";
  // The position in this list is the mode number stored in the operation, so reordering the box
  // would change the meaning of saved modes.
  const std::vector<std::string> names = {
      "Synchronize Destination Directory",       "Update Destination Directory",
      "Accumulate and Update Files in Destination", "Two-Way File Synchronization",
      "Two-Way Accumulation and Update",         "Compress & Sync Destination Directory",
      "Compress & Update Destination Directory", "Compress & Accumulate Files in Destination"};
  // Fatal, since the loop below relies on eight entries matching the eight names.
  ASSERT_EQ(page.GetModeBox()->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(page.GetModeBox()->itemText(i).toStdString(), names[i]);
  }
  EXPECT_EQ(KEL_SyncOptionsTabG::Describe(3).toStdString(),
            "Newly created and modified files will be synchronized in both directions.\n"
            "Files deleted from the source directory will be deleted from destination.\n"
            "Files deleted from the destination directory will be restored from source.\n"
            "After finishing the synchronization process both locations will be identical.");
  EXPECT_EQ(KEL_SyncOptionsTabG::Describe(7).toStdString(),
            "Newly created and modified source files will be compressed in destination.\n"
            "Files deleted from the destination directory will be restored from source.\n"
            "Newly created and modified destination files will be kept in place.\n"
            "No changes will be made in the source directory.");
  for (uint32_t mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    KEL_SyncOperation op(&user);
    op.SetSyncMode(mode);
    page.FillDialog(&op);
    EXPECT_EQ(page.GetModeBox()->currentIndex(), static_cast<int>(mode));
    const QStringList sentences = page.GetDescription()->text().split('\n');
    EXPECT_EQ(sentences.size(), 4);
    EXPECT_EQ(page.GetDescription()->text(), KEL_SyncOptionsTabG::Describe(static_cast<int>(mode)));
  }
  // Choosing changes the text and, written back, the mode.
  KEL_SyncOperation op(&user);
  op.SetSyncMode(3);
  page.FillDialog(&op);
  page.GetModeBox()->setCurrentIndex(7);
  EXPECT_EQ(page.GetDescription()->text(), KEL_SyncOptionsTabG::Describe(7));
  page.UpdateOperation(&op);
  EXPECT_EQ(op.GetSyncMode(), 7u);
  // Mode 9 from an imported command: described as unsupported, kept.
  op.SetSyncMode(9);
  // The box ends at index 7, so it cannot show mode 9. Writing back its index regardless would
  // lose the mode; it has to be kept until the user picks an entry.
  page.FillDialog(&op);
  EXPECT_EQ(page.GetDescription()->text(), "Unsupported Sync Mode");
  page.UpdateOperation(&op);
  EXPECT_EQ(op.GetSyncMode(), 9u);
}

// Each row keeps its bit in Qt::UserRole: 0x1, 0x2, 0x8 and 0x20, together 0x2B. Writing back
// stores a row twice, in the operation's own setting and in the copy-metadata word of its process
// options.
TEST(SyncOptionPages, MetadataRowsToFlagsAndBits) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SyncOptionsTabA page(nullptr, context);
  const std::vector<std::string> texts = {"Sync File Attributes", "Sync User/Group Security Descriptor",
                                          "Sync Discretionary Access Control List (DACL)",
                                          "Sync System Access Control List (SACL)"};
  struct Case {
    unsigned ticked;        // rows' bits ticked before accepting
    unsigned oldMeta;       // process options' word before
    int permissions;        // SyncPermissions before (no row)
    unsigned expectedMeta;  // word after
  };
  // The rows replace only their own bits in the word. In the fourth case 0x204 has none of 0x2B,
  // so ticking 0x20 gives 0x224. In the second, 0x21 lies wholly within 0x2B, so both old bits go
  // and 0xA remains.
  const std::vector<Case> cases = {
      {0x1, 0x0, 0, 0x1},
      {0x2 | 0x8, 0x1 | 0x20, 0, 0x2 | 0x8},
      {0x0, 0x2B, 0, 0x0},
      {0x20, 0x200 | 0x4, 1, 0x200 | 0x4 | 0x20},
      {0x2B, 0x200, 1, 0x22B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticked);
    KEL_SyncOperation op(&user);
    op.SetSyncAttributes(1);  // shown ticked, then changed by the user
    op.SetSyncPermissions(c.permissions);
    op.GetProcessOptions()->SetCopyMetaData(c.oldMeta);
    page.FillDialog(&op);
    QTreeWidget* list = page.GetFlagList();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    for (int i = 0; i < 4; ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      EXPECT_EQ(item->text(1).toStdString(), texts[i]);
      // The ticks come from the operation's separate settings, not from the old word: with a word
      // of 0x2B all four rows would be ticked, but only the attributes row is expected.
      EXPECT_EQ(item->checkState(0), i == 0 ? Qt::Checked : Qt::Unchecked);
      item->setCheckState(0, (c.ticked & item->data(0, Qt::UserRole).toUInt()) ? Qt::Checked : Qt::Unchecked);
    }
    page.UpdateOperation(&op);
    // The settings hold the row's bit, not 0 or 1: a ticked owner row is stored as 2, DACL as 8
    // and SACL as 32.
    EXPECT_EQ(op.GetSyncAttributes(), static_cast<int>(c.ticked & 0x1));
    EXPECT_EQ(op.GetSyncOwner(), static_cast<int>(c.ticked & 0x2));
    EXPECT_EQ(op.GetSyncDACL(), static_cast<int>(c.ticked & 0x8));
    EXPECT_EQ(op.GetSyncSACL(), static_cast<int>(c.ticked & 0x20));
    EXPECT_EQ(op.GetSyncPermissions(), c.permissions) << "no row: kept";
    EXPECT_EQ(op.GetProcessOptions()->GetCopyMetaData(), c.expectedMeta);
    // Shown again, the rows are what was written.
    page.FillDialog(&op);
    // The rows are fetched from the list again after the second fill, rather than through item
    // pointers held from before it.
    for (int i = 0; i < 4; ++i) {
      const unsigned bit = list->topLevelItem(i)->data(0, Qt::UserRole).toUInt();
      EXPECT_EQ(list->topLevelItem(i)->checkState(0), (c.ticked & bit) ? Qt::Checked : Qt::Unchecked);
    }
  }
}

TEST(SyncOptionPages, DoubleClickFlipsOnlyAHighlightedRow) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  KEL_SyncOperation op(&user);
  KEL_SyncOptionsTabA page(nullptr, context);
  page.FillDialog(&op);
  page.show();
  QTreeWidget* list = page.GetFlagList();
  QTreeWidgetItem* owner = list->topLevelItem(1);
  // Making a row current can also select it, so the selection is cleared separately to get a row
  // that is current but not highlighted.
  list->setCurrentItem(owner);
  owner->setSelected(false);
  page.FlagClicked(owner, 1);
  EXPECT_EQ(owner->checkState(0), Qt::Unchecked) << "not highlighted";
  owner->setSelected(true);
  // Sent as the list's signal, unlike the direct calls around it, so this step also proves that
  // the signal is connected to the handler.
  emit list->itemDoubleClicked(owner, 1);
  EXPECT_EQ(owner->checkState(0), Qt::Checked);
  page.FlagClicked(owner, 1);
  EXPECT_EQ(owner->checkState(0), Qt::Unchecked);
}

TEST(SyncOptionsDlg, PagesByMaskAndWriteBackOnlyWhenAccepted) {
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  user.InitDefaultAdvancedOptions();
  struct Case {
    unsigned long mask;
    std::vector<std::string> tabs;
  };
  // The mask chooses which pages are present, while their order stays fixed: General and Options
  // without the three between them still appear in that order.
  const std::vector<Case> cases = {
      {KEL_SYNC_TAB_ALL, {"General", "Rules", "Performance", "Exclude", "Options"}},
      {KEL_SYNC_TAB_PERF, {"Performance"}},
      {KEL_SYNC_TAB_GENERAL | KEL_SYNC_TAB_OPTIONS, {"General", "Options"}},
  };
  for (const Case& c : cases) {
    KEL_SyncOperation op(&user);
    KEL_SyncOptionsDlg dlg(nullptr, context, &op, c.mask);
    EXPECT_EQ(dlg.windowTitle(), "Advanced Synchronization Options");
    std::vector<std::string> tabs;
    for (int i = 0; i < dlg.GetTabs()->count(); ++i)
      tabs.push_back(dlg.GetTabs()->tabText(i).remove('&').toStdString());
    EXPECT_EQ(tabs, c.tabs) << c.mask;
  }

  // The preview's mask: performance only; the mode and the metadata flags
  // stay whatever the page shows.
  KEL_SyncOperation op(&user);
  // None of these settings is on the Performance page, so they have to come through both the
  // rejected and the accepted pass unchanged.
  op.SetSyncMode(5);
  op.SetSyncOwner(2);
  op.SetSyncPermissions(0x200);
  op.GetProcessOptions()->SetCopyMetaData(0x202);
  const uint32_t threads = op.GetProcessOptions()->GetStreamCount();
  // The rejected pass has to go first: once the accepted one has stored threads + 2, the operation
  // no longer holds the value that a rejection is expected to leave.
  for (bool accept : {false, true}) {
    KEL_SyncOptionsDlg dlg(nullptr, context, &op, KEL_SYNC_TAB_PERF);
    dlg.FillDialog(&op);
    auto* spin = dlg.GetTabs()->widget(0)->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    spin->setValue(static_cast<int>(threads) + 2);
    dlg.show();
    QTest::keyClick(qrxtest::Focused(&dlg), accept ? Qt::Key_Return : Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), accept ? QDialog::Accepted : QDialog::Rejected);
    // The dialog doesn't write to the operation by itself; the caller does so, and only after an
    // accepted result.
    if (dlg.result() == QDialog::Accepted) dlg.UpdateOperation(&op);
    EXPECT_EQ(op.GetProcessOptions()->GetStreamCount(), accept ? threads + 2 : threads);
    EXPECT_EQ(op.GetSyncMode(), 5u);
    EXPECT_EQ(op.GetSyncOwner(), 2);
    EXPECT_EQ(op.GetSyncPermissions(), 0x200);
    EXPECT_EQ(op.GetProcessOptions()->GetCopyMetaData(), 0x202u);
  }

  // All pages: the General and Options pages reach the operation.
  KEL_SyncOptionsDlg all(nullptr, context, &op, KEL_SYNC_TAB_ALL);
  all.FillDialog(&op);
  // With the full mask the pages sit at fixed positions, 0 for General and 4 for Options. Another
  // page type there makes the cast null, which the assertions below catch before it is used.
  auto* general = dynamic_cast<KEL_SyncOptionsTabG*>(all.GetTabs()->widget(0));
  auto* flags = dynamic_cast<KEL_SyncOptionsTabA*>(all.GetTabs()->widget(4));
  ASSERT_NE(general, nullptr);
  ASSERT_NE(flags, nullptr);
  EXPECT_EQ(general->GetModeBox()->currentIndex(), 5);
  general->GetModeBox()->setCurrentIndex(1);
  flags->GetFlagList()->topLevelItem(0)->setCheckState(0, Qt::Checked);
  all.UpdateOperation(&op);
  EXPECT_EQ(op.GetSyncMode(), 1u);
  EXPECT_EQ(op.GetSyncAttributes(), 1);
  EXPECT_EQ(op.GetSyncOwner(), 2);
  // 0x202 gains the newly ticked 0x1. The owner bit 0x2 stays because the fill ticked its row from
  // the stored owner setting, and 0x200 stays because it has no row.
  EXPECT_EQ(op.GetProcessOptions()->GetCopyMetaData(), 0x203u);
}

}  // namespace
