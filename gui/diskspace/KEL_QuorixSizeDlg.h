#pragma once
// The disk-space results window: one folder of a disk-space report at a
// time, its subfolders and files largest first with their file counts,
// space and share bars; "Up" and double clicks move between folders; the
// category panel below classifies every file of the shown folder and can
// narrow the view to the files of chosen categories; a toolbar for the
// file commands; a status bar with the folder's totals and path.
//
// Openers construct it, call UpdateDialog, run exec and destroy it. The
// report is borrowed: the window sorts folders' items, writes filter marks
// and filtered totals (and the file commands remove items), never frees it.
//
// GUI thread only. The classifier runs on its own thread; nothing changes
// the tree while it walks: a refill stops it before sorting.

#include <QModelIndex>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/categories/KEL_FilterSnapshot.h"
#include "gui/diskspace/KEL_SizeCategoryWorkers.h"
#include "gui/foundation/KEL_ResultsWindow.h"

class KEL_AppContext;
class KEL_PixmapFactory;
class KEL_QuorixManager;
class KEL_SizeReport;
class KEL_SizeTree;
class KEL_SizeViewModel;
class QLabel;
class QSplitter;
class QToolButton;
class QTreeView;
struct tagKEL_SIZE_LIST_ITEM;

class KEL_QuorixSizeDlg : public KEL_ResultsWindow, public KEL_CategorySupplier {
  Q_OBJECT

 public:
  // `manager` may be none. With `standalone` the window has no parent and
  // minimise/maximise buttons.
  KEL_QuorixSizeDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                    KEL_SizeReport* report, int standalone);
  ~KEL_QuorixSizeDlg() override;

  // Opens at the first folder that holds anything but a single subfolder,
  // fills the view and starts the timer. 0 when the timer could not start (the
  // window still works).
  int UpdateDialog();
  // Refills the view from the current folder; `reclassify` (filter off)
  // also starts a classification of it. 0 without a current folder.
  int UpdateSizeView(int reclassify);
  int UpdateStatusString();
  // Enters the subfolder of that name (bytes as stored). 1 entered; 0 for a
  // file or an unknown name (reported).
  int OpenDirectory(const char* name);

  // Above this many items (and a limit above it) a fill shows a wait dialog
  // and lets events through every kProgressRows rows.
  static constexpr unsigned long kWaitRows = 2000;
  static constexpr unsigned long kProgressRows = 100;

  // What the window shows, for callers and tests.
  KEL_SizeReport* GetReport() const { return m_report; }
  KEL_SizeTree* GetCurrentDir() const { return m_current; }
  tagKEL_SIZE_LIST_ITEM* GetCurrentEntry() const { return m_entry; }
  QTreeView* GetView() const { return m_view; }
  KEL_SizeViewModel* GetModel() const { return m_model; }
  KEL_CategoryPanel* GetPanel() const { return m_panel; }
  KEL_SizeClassifier* GetClassifier() { return &m_classifier; }
  QLabel* GetCountLabel() const { return m_countLabel; }
  QLabel* GetPathLabel() const { return m_pathLabel; }
  int IsFilterActive() const { return m_panel->IsFilterActive(); }
  int IsReportUsable() const { return m_reportUsable; }
  // Cleared by a "Yes to All" of the report check of the file commands.
  int GetAskAgain() const { return m_askAgain; }
  void SetAskAgain(int value) { m_askAgain = value; }
  KEL_QuorixManager* GetManager() const { return m_manager; }
  KEL_AppContext& GetContext() const { return m_context; }
  int IsStandalone() const { return m_standalone; }
  int IsFilling() const { return m_filling; }
  // How many fills showed the wait dialog, and how many fills ran.
  int GetWaitShown() const { return m_waitShown; }
  int GetFillCount() const { return m_fills; }
  // The view's current row when it is selected, else an invalid index.
  QModelIndex SelectedCurrent() const;
  // The raw names of the selected rows, in view order.
  std::vector<QByteArray> SelectedNames() const;
  void Tick() override;

  // --- the category panel's supplier (mode index = KEL_SIZECAT_*)
  std::vector<Mode> CategoryModes() override;
  KEL_ProcessStatusObj* StartClassifier(int mode) override;
  KEL_CategoryTable* Categories() override { return m_classifier.GetCategories(); }
  uint32_t ClassifiedFiles() override { return m_classifier.GetProcessedFiles(); }
  uint64_t ClassifiedSpace() override { return m_classifier.GetProcessedSpace(); }
  void StopClassifier() override { m_classifier.StopProcess(); }
  int BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) override;
  KEL_ProcessStatusObj* StartFilter(KEL_SearchRuleList* rules) override;
  void StopFilter(KEL_ProcessStatusObj* filter) override;
  void FilterCancelled() override;
  void RefreshView(int reclassify) override;
  int NavigationLevel() override;
  KEL_PixmapFactory* TypeIcons() override;

 public slots:
  // Double click: enters a folder row (a file row is left to the file
  // commands, which connect to FileActivated).
  void ItemClicked(const QModelIndex& index);
  void GoUp();
  // The context menu's form: the current row when it is a selected folder.
  void OpenDirectory();

 signals:
  // A selected file row was double-clicked; its raw name.
  void FileActivated(const QByteArray& name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void TimerTick() override;

 private:
  // Ends a running classification so the tree may change; the panel shows
  // what it counted.
  void EndClassification();
  void SetBusy(bool busy);

  KEL_QuorixManager* m_manager;
  KEL_AppContext& m_context;
  KEL_SizeReport* m_report;
  int m_standalone;
  int m_reportUsable = 0;
  int m_askAgain = 1;
  std::unique_ptr<KEL_PixmapFactory> m_icons;
  // What a filter run overwrites below the folder it starts at, kept so a
  // cancelled run leaves the accepted filter as it was.
  struct FilterSnapshot {
    KEL_SizeTree* branch = nullptr;
    KEL_FilterSnapshot state;
  } m_filterBefore;
  KEL_SizeClassifier m_classifier;

  KEL_SizeTree* m_current = nullptr;
  tagKEL_SIZE_LIST_ITEM* m_entry = nullptr;

  QTreeView* m_view = nullptr;
  KEL_SizeViewModel* m_model = nullptr;
  KEL_CategoryPanel* m_panel = nullptr;
  QSplitter* m_splitter = nullptr;
  QLabel* m_countLabel = nullptr;
  QLabel* m_pathLabel = nullptr;

  int m_filling = 0;
  int m_goingUp = 0;
  int m_waitShown = 0;
  int m_fills = 0;
};
