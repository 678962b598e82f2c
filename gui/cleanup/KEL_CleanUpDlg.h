#pragma once
// Between the two phases of a disk cleanup: lists the categories a finished
// scan found (files, space, a percentage bar), lets the user choose which
// to clean (check boxes, a selection level, a context menu) and how the
// files go (plain delete or one of eight wipe modes), with the selected
// totals in the status line. Accepted only through Cleanup with at least
// one file selected; only then has the wipe choice been stored.
//
// The selection lives in the scan's cleanup manager (its categories' flags
// and its selected totals), which the dialog borrows; the scan has ended,
// so no engine thread touches it meanwhile. GUI thread only.

#include <QDialog>
#include <QTreeWidget>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QComboBox;
class QMenu;
class QPixmap;
class KEL_ClupManager;
class KEL_ConfigObj;
class KEL_DialogButton;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class KEL_CleanUpDlg;

// The (do wipe, wipe mode) pair of each entry of the wipe box.
struct tagKEL_CLUP_WIPE_CHOICE {
  const char* text;
  int wipe;
  uint32_t mode;
};
extern const tagKEL_CLUP_WIPE_CHOICE kKEL_ClupWipeChoices[9];

// The bar of a category: its width in pixels (0 to 98) for `space` of
// `total`, 0 when either is 0.
int KEL_ClupBarWidth(uint64_t space, uint64_t total);
// The 100 x 14 picture of that bar with its percentage.
QPixmap KEL_ClupBarImage(uint64_t space, uint64_t total);

class KEL_ClupCategoryView : public QTreeWidget {
 public:
  KEL_ClupCategoryView(QWidget* parent, KEL_CleanUpDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_CleanUpDlg* m_dialog;
};

class KEL_CleanUpDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  // `commandName` titles the dialog when the program runs one saved command
  // (none: "Disk Cleanup"). Everything is borrowed.
  KEL_CleanUpDlg(QWidget* parent, const char* commandName, KEL_AppContext& context, KEL_ClupManager* manager);
  ~KEL_CleanUpDlg() override = default;

  // Status line, then the rows. 1.
  int UpdateDialog();
  // "Nothing found in <places>" when no category found a file, else the
  // selected files or the prompt to pick categories.
  int UpdateStatus();
  int UpdateCategoryView();
  int UpdateCheckStates();
  // Sets the selected flag of every row's category (`allRows`) or of the
  // highlighted rows' to `value`, then recounts. 1.
  int SetSelection(bool allRows, int value);

  // "Nothing found in <the categories' folders>" when no category found
  // a file; empty when one did (or there is no run).
  QString NothingFoundText() const;
  // Grows the window by the lines the banner's text lacks, within the screen.
  void GrowToStatus();

  QMenu* BuildContextMenu(QWidget* parent);
  void ContextMenuEvent(QContextMenuEvent* event);

  QTreeWidget* GetCategoryView() const { return m_view; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  unsigned long GetStatusKind() const { return m_statusKind; }
  QComboBox* GetLevelBox() const { return m_levels; }
  QComboBox* GetWipeBox() const { return m_wipes; }
  KEL_DialogButton* GetCleanUpButton() const { return m_cleanup; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void SelectLevelChanged(int level);
  void CleanUp();
  void Select() { SetSelection(false, 1); }
  void Unselect() { SetSelection(false, 0); }
  void SelectAll() { SetSelection(true, 1); }
  void UnselectAll() { SetSelection(true, 0); }
  void ResetSelection();

 private:
  // Moves the level box without applying the level.
  void ShowLevel(uint32_t level);

  KEL_ClupManager* m_manager;
  KEL_QuorStatusLabel* m_status;
  unsigned long m_statusKind = 3;
  KEL_ClupCategoryView* m_view;
  QComboBox* m_levels;
  QComboBox* m_wipes;
  KEL_DialogButton* m_cleanup;
  KEL_DialogButton* m_close;
  bool m_guard = false;
};
