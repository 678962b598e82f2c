#pragma once
// The duplicate results window: one row per duplicate set (original file,
// planned action, file count, file size, a bar of its wasted space); bulk
// commands that choose the duplicates and the action of every shown set or
// of the selected rows; the set dialog for one set; the action preview and
// the run of the duplicate action processor; two charts; the save; and the
// category panel below, whose categories can filter the list.
//
// Callers: construct on the stack with the report, UpdateDialog(), exec(),
// destroy. The report stays the caller's; the window changes it in place
// (selection flags, actions, removal of the files a run took away). It
// reads and writes the report without a lock: open it only on a report no
// task changes any more (a finished search, a loaded file or database
// report).
//
// After a run only what was carried out leaves the report: a set goes
// when every selected file of it was linked, deleted or moved; a set
// with a failed, spared or unreached file stays, keeping that selection.
//
// Nothing changes the sets while the panel's classifier walks them: the
// commands that do stop it first and start it again afterwards; charts and
// the save wait for its end.
//
// GUI thread only.


#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/duplicates/KEL_DupCategoryWorkers.h"
#include "gui/foundation/KEL_ResultsWindow.h"
#include "gui/reports/KEL_ReportOrigin.h"
#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class KEL_DupActionProc;
class KEL_DupReport;
class KEL_DupSet;
class KEL_DupSetModel;
class KEL_PixmapFactory;
class QContextMenuEvent;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeView;

class KEL_QuorixDupDlg : public KEL_ResultsWindow, public KEL_Object, public KEL_CategorySupplier {
  Q_OBJECT

 public:
  // With `independent` the window has no parent and minimise/maximise
  // buttons; else it is a child of `parent` with a maximise button.
  KEL_QuorixDupDlg(QWidget* parent, KEL_AppContext& context, KEL_DupReport* report, int independent);
  ~KEL_QuorixDupDlg() override;

  // Fills the list and the status bar, sets the toolbar, starts the first
  // classification and the 100 ms timer. 0 when the timer could not start
  // (the window still works).
  int UpdateDialog();
  // Rebuilds the set list (a wait dialog above 2000 rows).
  int UpdateDupView();
  int UpdateStatusBar();
  // Rebuilds the list and turns the toolbar off (not called by the window).
  int ResetAll();
  int FileProperties(const char* path);
  int CheckReportValid() { return m_origin.Check(this); }

  // The bulk workers: `selectedRows` 0 acts on every row shown (only the
  // filtered sets while the filter is on), else on the selected rows. 1;
  // MoveDuplicates 0 when no folder was chosen.
  int SelectNewestDuplicates(int selectedRows);
  int SelectOldestDuplicates(int selectedRows);
  int UnselectAll(int selectedRows);
  int ReplaceWithLinks(int selectedRows);
  int DeleteDuplicates(int selectedRows);
  int MoveDuplicates(int selectedRows);

  // What the window shows, for callers and tests.
  QTreeView* GetView() const { return m_view; }
  KEL_DupSetModel* GetModel() const { return m_model; }
  KEL_CategoryPanel* GetPanel() const { return m_panel; }
  KEL_DupClassifier* GetClassifier() { return &m_classifier; }
  KEL_DupReport* GetReport() const { return m_report; }
  QMenu* GetSelectMenu() const { return m_selectMenu; }
  QMenu* GetActionsMenu() const { return m_actionsMenu; }
  QLabel* GetDuplicatesLabel() const { return m_dupLabel; }
  QLabel* GetSelectedLabel() const { return m_selLabel; }
  int IsFilterActive() const { return m_panel->IsFilterActive(); }
  uint32_t GetFilteredSets() const { return m_filteredSets; }
  uint64_t GetFilteredLargest() const { return m_filteredLargest; }
  int GetWaitShown() const { return m_waitShown; }
  // The row menu as it would open now (the caller owns it); none without a
  // selected current row.
  QMenu* BuildContextMenu();
  // Runs just before the processor starts (tests slow it down or inject
  // faults there).
  void SetBeforeProcessHook(std::function<void(KEL_DupActionProc*)> hook) { m_beforeProcess = std::move(hook); }
  void Tick() override;

  // --- the category panel's supplier
  std::vector<Mode> CategoryModes() override;
  KEL_ProcessStatusObj* StartClassifier(int mode) override;
  KEL_CategoryTable* Categories() override { return m_classifier.GetCategories(); }
  uint32_t ClassifiedFiles() override { return m_classifier.GetFileCount(); }
  uint64_t ClassifiedSpace() override { return m_classifier.GetTotalSpace(); }
  void StopClassifier() override { m_classifier.Stop(); }
  int BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) override;
  KEL_ProcessStatusObj* StartFilter(KEL_SearchRuleList* rules) override;
  void StopFilter(KEL_ProcessStatusObj* filter) override;
  void FilterCancelled() override;
  void RefreshView(int reclassify) override;
  int NavigationLevel() override { return 0; }
  QString ModeNotice(int mode) override;
  KEL_PixmapFactory* TypeIcons() override { return m_icons.get(); }

 public slots:
  void SetClicked(const QModelIndex& index);
  void OpenSet();
  void SelectOldestDuplicates() { SelectOldestDuplicates(0); }
  void SelectNewestDuplicates() { SelectNewestDuplicates(0); }
  void UnselectAll() { UnselectAll(0); }
  void SelectOldestDuplicatesS() { SelectOldestDuplicates(1); }
  void SelectNewestDuplicatesS() { SelectNewestDuplicates(1); }
  void UnselectAllS() { UnselectAll(1); }
  void ReplaceWithLinks() { ReplaceWithLinks(0); }
  void DeleteDuplicates() { DeleteDuplicates(0); }
  void MoveDuplicates() { MoveDuplicates(0); }
  void ReplaceWithLinksS() { ReplaceWithLinks(1); }
  void DeleteDuplicatesS() { DeleteDuplicates(1); }
  void MoveDuplicatesS() { MoveDuplicates(1); }
  void PreviewActions();
  void ShowCharts();
  void SaveReport();

 public:
  // The row menu at the event's position; 1 when shown.
  int ContextMenuEvent(QContextMenuEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Classifying();
  // Stops a running classification; 1 when one was stopped (and is to be
  // started again with RestartClassifier).
  int PauseClassifier();
  void RestartClassifier(int stopped);
  // The sets of the rows a worker acts on, in list order.
  std::vector<KEL_DupSet*> ScopeSets(int selectedRows) const;
  // Runs `change` on every set of the scope, then refreshes.
  int ForEachSet(int selectedRows, const std::function<void(KEL_DupSet*)>& change);
  void EnableToolbar(bool on);

  KEL_AppContext& m_context;
  KEL_DupReport* m_report;
  KEL_DupClassifier m_classifier;
  std::unique_ptr<KEL_PixmapFactory> m_icons;
  KEL_ReportOriginCheck m_origin;
  uint64_t m_filteredLargest = 0;
  uint32_t m_filteredSets = 0;
  // What the last filter run found, taken once its filter is accepted.
  uint64_t m_pendingLargest = 0;
  uint32_t m_pendingSets = 0;
  int m_pendingValid = 0;
  // The sets' filter marks before the running filter (in set order): a
  // cancelled run marks sets in place, so they are put back.
  std::vector<uint8_t> m_marksBefore;
  int m_hasData = 0;
  int m_waitShown = 0;

  QMenu* m_selectMenu = nullptr;
  QMenu* m_actionsMenu = nullptr;
  QSplitter* m_splitter = nullptr;
  QTreeView* m_view = nullptr;
  KEL_DupSetModel* m_model = nullptr;
  KEL_CategoryPanel* m_panel = nullptr;
  QLabel* m_dupLabel = nullptr;
  QLabel* m_selLabel = nullptr;
  QLabel* m_msgLabel = nullptr;
  std::function<void(KEL_DupActionProc*)> m_beforeProcess;
};
