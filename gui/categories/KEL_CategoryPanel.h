#pragma once
// The category side panel of the result windows: a bar with the mode
// combo, a status label, a progress bar and a clear-filter button, and the
// list of the categories of the window's current scope (count, space and a
// share bar). The window supplies, through KEL_CategorySupplier, its modes,
// its classifier, the rules of the selected categories, its filter worker
// and the refresh of its view; the panel runs the rest: polling the
// classifier, filling the list largest first, the filter wait, the filter
// state, the menu and Escape.
//
// GUI thread only. The workers run in their own threads; the panel reads a
// classifier's table only after it has left the running state, then stops
// it (so later ticks do nothing).

#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rules/KEL_SearchRuleList.h"

class KEL_CategoryTable;
class KEL_PixmapFactory;
class KEL_ProcessStatusObj;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class QComboBox;
class QProgressBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

class KEL_CategorySupplier {
 public:
  struct Mode {
    QString text;
    QIcon icon;
  };
  virtual ~KEL_CategorySupplier() = default;

  // The seven modes of a window whose classifier sorts files: extension,
  // size, access, modification and creation time, owner, plug-in groups (in
  // the classifier's mode order).
  static std::vector<Mode> FileModes();

  virtual std::vector<Mode> CategoryModes() = 0;
  // Starts the window's classifier on its current scope; the worker stays
  // the window's. None when it could not start.
  virtual KEL_ProcessStatusObj* StartClassifier(int mode) = 0;
  // The ended classifier's table and totals.
  virtual KEL_CategoryTable* Categories() = 0;
  virtual uint32_t ClassifiedFiles() = 0;
  virtual uint64_t ClassifiedSpace() = 0;
  // Stops the classifier (idle).
  virtual void StopClassifier() = 0;
  // Appends the rules of the named categories. 0 fails the apply.
  virtual int BuildFilter(int mode, const std::vector<std::string>& names,
                          KEL_SearchRuleList* rules) = 0;
  // Starts a filter worker with `rules` on the current scope; the panel
  // stops and destroys it. None when it could not start.
  virtual KEL_ProcessStatusObj* StartFilter(KEL_SearchRuleList* rules) = 0;
  virtual void StopFilter(KEL_ProcessStatusObj* filter) = 0;
  // The user left the filter's wait dialog without accepting it (after
  // StopFilter): whatever the stopped run marked must not count. A window
  // whose worker marks the report in place puts the previous marks back.
  virtual void FilterCancelled() {}
  // Refreshes the window's view; `reclassify` also starts a new run.
  virtual void RefreshView(int reclassify) = 0;
  virtual int NavigationLevel() = 0;
  // When the report lacks what a mode shows (owner names not recorded),
  // what the user is told in an information box before the run; empty
  // when nothing is missing. The mode still runs.
  virtual QString ModeNotice(int /*mode*/) { return {}; }
  // Where the type icons of the first rows come from; none (every row shows
  // the mode's icon) unless the report describes files of this machine as
  // they are now.
  virtual KEL_PixmapFactory* TypeIcons() { return nullptr; }
};

// Paints a row's share of the classified space: a bar with its percentage.
class KEL_ShareBarDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The share, 0 to 1, lives in this role of the cell.
  static constexpr int kShareRole = Qt::UserRole + 1;
  // A text in this role is drawn on the bar instead of the share in percent.
  static constexpr int kBarTextRole = Qt::UserRole + 4;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class KEL_CategoryPanel : public QWidget {
 public:
  KEL_CategoryPanel(QWidget* parent, KEL_CategorySupplier* supplier);
  ~KEL_CategoryPanel() override;

  // Stops the classifier, empties the list; idle, filter off.
  void ResetCls();
  // Starts a run of the combo's mode. 1 started.
  int ClassifyModule();
  // After a run of the window's that removed, moved or renamed files:
  // starts a new run over what the report now holds, keeping the filter and
  // selecting again the categories selected now once the list is refilled.
  int Reclassify();
  // The 100 ms poll (also called by tests).
  void PollClassifier();
  // Applies the selected categories as the filter; 1 when it became active.
  int ClsSetFilters();
  void ClsClearFilters();
  // `out` := an AND list of two nested lists, a copy of `base` and a copy of
  // the filter list, each keeping its own logic (an empty OR filter still
  // matches nothing). `user` makes the copies' rules. 0 when a copy fails.
  int ClsBuildCompositeRules(KEL_SearchRuleList* out, const KEL_SearchRuleList* base,
                             KEL_QuorConfigUser* user) const;
  const KEL_SearchRuleList* GetFilterRules() const { return &m_rules; }

  // Rows that may show their file type's icon.
  static constexpr int kTypeIconRows = 100;
  // Column 1 of the list is at least this much narrower than the window.
  static constexpr int kNameColumnMargin = 386;

  int IsFilterActive() const { return m_filterActive; }
  int GetFilterLevel() const { return m_filterLevel; }
  QComboBox* GetModeCombo() const { return m_combo; }
  QTreeWidget* GetCategoryList() const { return m_list; }
  QWidget* GetBar() const { return m_bar; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_label; }
  QProgressBar* GetProgressBar() const { return m_progress; }
  QToolButton* GetClearButton() const { return m_clear; }
  // The context menu's two actions as they would be offered now.
  bool CanApply() const;
  bool CanClear() const { return m_filterActive != 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ClsModeChanged(int index);
  void ClsUpdateCompleted();
  void FillList();
  void SetIdleLook(int value);
  // Column 1 gets the window's width less the margin, or what the list
  // leaves it when that is more.
  void FitNameColumn();

  KEL_CategorySupplier* m_supplier;
  QWidget* m_bar = nullptr;
  QComboBox* m_combo = nullptr;
  KEL_QuorStatusLabel* m_label = nullptr;
  QProgressBar* m_progress = nullptr;
  QToolButton* m_clear = nullptr;
  QTreeWidget* m_list = nullptr;
  KEL_SearchRuleList m_rules;
  KEL_ProcessStatusObj* m_classifier = nullptr;  // the window's, while running
  int m_filterActive = 0;
  int m_filterLevel = 0;
  int m_timer = 0;
  QWidget* m_window = nullptr;  // the top-level widget whose resizes are followed
  std::vector<std::string> m_reselect;  // names Reclassify selects again
};
