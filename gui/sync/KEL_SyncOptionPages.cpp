/*
 * Moves a synchronisation's mode and metadata flags between a KEL_SyncOperation and the widgets of
 * two option pages. On each page FillDialog copies the operation into the widgets and
 * UpdateOperation copies them back; a null operation changes nothing and still gives 1. The mode
 * page treats the combo index, the table position and the stored mode number as one value, so the
 * order of its table carries meaning. The flag page stores each bit on its row item instead, so
 * its row order is free. FillDialog has to come before UpdateOperation, which writes whatever the
 * widgets hold at that moment.
 */
#include "gui/sync/KEL_SyncOptionPages.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>

#include "core/sync/KEL_SyncOperation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

// One mode as the user sees it: the combo entry, its icon and the four sentences that Describe
// puts on separate lines. A row given fewer sentences would hold null pointers in the rest.
struct ModeRow {
  const char* text;
  const char* icon;
  const char* sentences[4];
};

// The position in this table is the mode number written to the operation: choosing the third entry
// stores 2. Moving a row or inserting one before the end would change what modes already stored in
// commands select.
const ModeRow kModes[] = {
    {"Synchronize Destination Directory", ":/images/gar_16px.png",
     {"All changes made in the source directory will be propagated to destination.",
      "Files deleted from the source directory will be deleted from destination.",
      "All files changed or deleted in destination will be restored from source.",
      "No changes will be made in the source directory."}},
    {"Update Destination Directory", ":/images/gar_16px.png",
     {"Newly created and modified source files will be copied to destination.",
      "Files deleted from the source directory will be deleted from destination.",
      "Files deleted from the destination directory will be restored from source.",
      "No changes will be made in the source directory."}},
    {"Accumulate and Update Files in Destination", ":/images/gar_16px.png",
     {"Newly created and modified source files will be copied to destination.",
      "Files deleted from the destination directory will be restored from source.",
      "Newly created and modified destination files will be kept in place.",
      "No changes will be made in the source directory."}},
    {"Two-Way File Synchronization", ":/images/quor_sync_16px.png",
     {"Newly created and modified files will be synchronized in both directions.",
      "Files deleted from the source directory will be deleted from destination.",
      "Files deleted from the destination directory will be restored from source.",
      "After finishing the synchronization process both locations will be identical."}},
    {"Two-Way Accumulation and Update", ":/images/quor_sync_16px.png",
     {"Newly created and modified files will be updated in both directions.",
      "Files deleted in one location will be restored from the second location.",
      "After finishing the synchronization process both locations will be identical.",
      "Changes may be made in both locations."}},
    {"Compress & Sync Destination Directory", ":/images/gzip_file_16px.png",
     {"All changes made in the source directory will be compressed in destination.",
      "Files deleted from the source directory will be deleted from destination.",
      "All files changed or deleted in destination will be restored from source.",
      "No changes will be made in the source directory."}},
    {"Compress & Update Destination Directory", ":/images/gzip_file_16px.png",
     {"Newly created and modified source files will be compressed in destination.",
      "Files deleted from the source directory will be deleted from destination.",
      "Files deleted from the destination directory will be restored from source.",
      "No changes will be made in the source directory."}},
    {"Compress & Accumulate Files in Destination", ":/images/gzip_copy_16px.png",
     {"Newly created and modified source files will be compressed in destination.",
      "Files deleted from the destination directory will be restored from source.",
      "Newly created and modified destination files will be kept in place.",
      "No changes will be made in the source directory."}},
};
// Taken from the table, so the range checks in Describe and FillDialog follow when a row is
// appended. With eight rows the valid modes are 0 to 7.
constexpr int kModeCount = static_cast<int>(sizeof kModes / sizeof kModes[0]);

struct FlagRow {
  const char* text;
  unsigned bit;
};

// Each bit here must also be in kShownBits (together 0x2B). A row whose bit is absent from that
// mask could be ticked, but UpdateOperation would mask the bit away.
const FlagRow kFlags[] = {
    {"Sync File Attributes", 0x1},
    {"Sync User/Group Security Descriptor", 0x2},
    {"Sync Discretionary Access Control List (DACL)", 0x8},
    {"Sync System Access Control List (SACL)", 0x20},
};

}  // namespace

// --- General ---------------------------------------------------------------------

KEL_SyncOptionsTabG::KEL_SyncOptionsTabG(QWidget* parent, KEL_AppContext& /*context*/)
    : KEL_OptionsTabT<KEL_SyncOperation>(parent) {
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
  auto* label = new QLabel("Synchronization &Mode:", this);
  label->setMinimumHeight(24);
  m_mode = new QComboBox(this);
  m_mode->setMinimumHeight(24);
  // The first item added makes index 0 current. The change signal is not connected yet, so the
  // description is filled by the explicit call at the end of the constructor.
  for (const ModeRow& mode : kModes) m_mode->addItem(KEL_ImageIcon(mode.icon), mode.text);
  // With the buddy set, the label's mnemonic, Alt+M, moves the focus to the combo.
  label->setBuddy(m_mode);
  row->addWidget(label);
  row->addWidget(m_mode, 1);
  layout->addLayout(row);
  m_description = new QLabel(this);
  m_description->setFrameStyle(QFrame::Box | QFrame::Sunken);
  m_description->setIndent(12);
  m_description->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_description->setWordWrap(true);
  layout->addWidget(m_description, 1);
  // Connected only after m_description exists, because the slot writes to that label without a
  // check.
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_SyncOptionsTabG::SyncModeChanged);
  SyncModeChanged(0);
}

QString KEL_SyncOptionsTabG::Describe(int mode) {
  // Covers -1 as well, the index of a combo with nothing chosen, which is how FillDialog shows a
  // mode it does not know.
  if (mode < 0 || mode >= kModeCount) return "Unsupported Sync Mode";
  const ModeRow& row = kModes[mode];
  return QString("%1\n%2\n%3\n%4")
      .arg(row.sentences[0], row.sentences[1], row.sentences[2], row.sentences[3]);
}

void KEL_SyncOptionsTabG::SyncModeChanged(int index) { m_description->setText(Describe(index)); }

int KEL_SyncOptionsTabG::FillDialog(KEL_SyncOperation* operation) {
  if (!operation) return 1;
  const uint32_t mode = operation->GetSyncMode();
  // The comparison is unsigned, so large values cannot slip through as negative ones. Mode 3
  // selects index 3; mode 9 selects -1, which leaves the combo blank and makes UpdateOperation
  // skip the write.
  m_mode->setCurrentIndex(mode < static_cast<uint32_t>(kModeCount) ? static_cast<int>(mode) : -1);
  // setCurrentIndex signals only a real change. Setting the index that is already current would
  // leave the text to chance, so the description is refreshed here in each case.
  SyncModeChanged(m_mode->currentIndex());
  return 1;
}

int KEL_SyncOptionsTabG::UpdateOperation(KEL_SyncOperation* operation) {
  // An unknown mode read from a command stays as it was.
  if (operation && m_mode->currentIndex() >= 0)
    operation->SetSyncMode(static_cast<uint32_t>(m_mode->currentIndex()));
  return 1;
}

// --- Options -----------------------------------------------------------------------

KEL_SyncOptionsTabA::KEL_SyncOptionsTabA(QWidget* parent, KEL_AppContext& /*context*/)
    : KEL_OptionsTabT<KEL_SyncOperation>(parent) {
  auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
  m_flags = new QTreeWidget(this);
  m_flags->setColumnCount(2);
  m_flags->setHeaderHidden(true);
  m_flags->setColumnWidth(0, 22);
  m_flags->setColumnWidth(1, 200);
  KEL_MakeFlat(m_flags);
  layout->addWidget(m_flags);
  // The signal passes the clicked item and column, but the slot ignores both and works from the
  // list's current row.
  connect(m_flags, &QTreeWidget::itemDoubleClicked, this, &KEL_SyncOptionsTabA::FlagClicked);
  m_flags->setFocus();
}

int KEL_SyncOptionsTabA::FillDialog(KEL_SyncOperation* operation) {
  if (!operation) return 1;
  // The separate flags are gathered into one mask with the bits of kFlags, so the loop below can
  // test each row alike. Attributes and DACL set give 0x1 | 0x8 = 0x9, which ticks the first and
  // third rows.
  unsigned mask = 0;
  if (operation->GetSyncAttributes()) mask |= 0x1;
  if (operation->GetSyncPermissions()) mask |= 0x200;
  if (operation->GetSyncOwner()) mask |= 0x2;
  if (operation->GetSyncDACL()) mask |= 0x8;
  if (operation->GetSyncSACL()) mask |= 0x20;
  // Deletes the items of an earlier fill; without it a second call would list each flag twice.
  m_flags->clear();
  for (const FlagRow& flag : kFlags) {
    // Constructing the item with the tree as parent appends it and gives the tree ownership.
    auto* item = new QTreeWidgetItem(m_flags);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, (mask & flag.bit) ? Qt::Checked : Qt::Unchecked);
    item->setText(1, flag.text);
    // The row carries its own bit, so UpdateOperation reads it back without relying on the row's
    // position in kFlags.
    item->setData(0, Qt::UserRole, flag.bit);
  }
  return 1;
}

void KEL_SyncOptionsTabA::FlagClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_flags->currentItem();
  // In Qt a row can be current without being selected, for example after Ctrl+click takes the
  // highlight away; such a row is left alone.
  if (!current || !current->isSelected()) return;
  current->setCheckState(0, current->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

int KEL_SyncOptionsTabA::UpdateOperation(KEL_SyncOperation* operation) {
  if (!operation) return 1;
  unsigned mask = 0;
  // Rows exist only after FillDialog. On an unfilled page the loop finds none, the mask stays 0
  // and all four flags would be cleared.
  for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_flags->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) mask |= item->data(0, Qt::UserRole).toUInt();
  }
  mask &= kShownBits;
  // The setters receive the bit itself, not 1: a ticked owner row passes 2, DACL 8 and SACL 32.
  // FillDialog therefore tests the getters for non-zero, not for equality with 1.
  operation->SetSyncAttributes(static_cast<int>(mask & 0x1));
  operation->SetSyncOwner(static_cast<int>(mask & 0x2));
  operation->SetSyncDACL(static_cast<int>(mask & 0x8));
  operation->SetSyncSACL(static_cast<int>(mask & 0x20));
  // The permissions flag and the bits no row shows are kept: a command may
  // carry them from elsewhere.
  KEL_ProcessOptions* options = operation->GetProcessOptions();
  // Clears the shown bits, then puts back the ticked ones. With 0x209 stored and only the owner
  // row ticked, 0x209 & ~0x2B leaves 0x200, and adding 0x2 gives 0x202.
  options->SetCopyMetaData((options->GetCopyMetaData() & ~kShownBits) | mask);
  return 1;
}
