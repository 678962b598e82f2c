#pragma once
// The classification results window: the report's groups, their subgroups
// and classes, and the files of one class, each row with its file count,
// space and share of the level; the category panel below; a toolbar for
// analysing, linking, copying, moving and deleting the selected rows, for
// charts and for saving; a status bar.
//
// The window borrows the report and changes only what its commands change:
// the filter's marks and totals, and the files a move or delete took out
// (the report's totals are lowered by exactly those). File commands first
// run the origin check: a report of another computer or day asks before
// its paths are touched.
//
// GUI thread only; the category workers and the file processor run in
// their own threads while the window waits in their dialogs or polls them.

#include <QModelIndex>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/categories/KEL_CategoryPanel.h"
#include "gui/classify/KEL_ClsCategoryWorkers.h"
#include "gui/foundation/KEL_ResultsWindow.h"
#include "gui/reports/KEL_ReportOrigin.h"

class KEL_AppContext;
class KEL_ClsOperation;
class KEL_ClsReport;
class KEL_ClsResultModel;
class KEL_ClsResultsClass;
class KEL_ClsResultsGroup;
class KEL_PixmapFactory;
class KEL_QuorixManager;
class QContextMenuEvent;
class QLabel;
class QSplitter;
class QToolButton;
class QTreeView;
struct tagKEL_CLS_SELECT;

class KEL_QuorixClsDlg : public KEL_ResultsWindow, public KEL_CategorySupplier {
  Q_OBJECT

 public:
  // `manager` may be none (no launcher: Analyze is refused). With
  // `independent` the window has no parent and minimise/maximise buttons.
  KEL_QuorixClsDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                   KEL_ClsReport* report, int independent);
  ~KEL_QuorixClsDlg() override;

  // Fills the window and starts its 100 ms timer. 0 when the timer could
  // not start (the window still works, without the toolbar's updates).
  int UpdateDialog();
  int UpdateClsView(int reclassify);
  int UpdateGroupList();
  int UpdateFileList();
  int UpdateStatusString();
  int GroupClicked(const char* name);
  int ClassClicked(const char* name);
  int FileProperties(const char* path);
  int CheckReportValid() { return m_origin.Check(this); }

  // The selection record of the rows selected now, in view order. 1 when
  // it names files.
  int InitSelection(tagKEL_CLS_SELECT* select);
  // Link (1), copy (2) or move (3) of the selection; 1 when a run was made.
  int DoCopy(unsigned long mode, const char* name);
  // Runs the processor over the selection in the process dialog, then
  // lowers the report's totals by what it removed and refills the view.
  int DoPreviewProc(KEL_ClsOperation* operation, tagKEL_CLS_SELECT* select);
  // Full paths of every file below the groups (subgroups first, then
  // classes) or of the classes, appended to `out`. 1.
  int BuildFileList(const std::vector<KEL_ClsResultsGroup*>& groups, std::vector<std::string>* out);
  int BuildFileList(const std::vector<KEL_ClsResultsClass*>& classes, std::vector<std::string>* out);
  // The full path of a file of the report ("dir/name").
  std::string FullPath(const void* fileNode) const;

  // What the window shows, for callers and tests.
  QTreeView* GetView() const { return m_view; }
  KEL_ClsResultModel* GetModel() const { return m_model; }
  KEL_CategoryPanel* GetPanel() const { return m_panel; }
  KEL_ClsClassifier* GetClassifier() { return &m_classifier; }
  QLabel* GetCountLabel() const { return m_countLabel; }
  QLabel* GetPathLabel() const { return m_pathLabel; }
  KEL_ClsResultsGroup* GetCurrentGroup() const { return m_group; }
  KEL_ClsResultsClass* GetCurrentClass() const { return m_class; }
  int GetViewMode() const { return m_viewMode; }
  int GetLevel() const { return m_level; }
  int IsFilterActive() const { return m_panel->IsFilterActive(); }
  // How many times a fill showed its wait dialog.
  int GetWaitShown() const { return m_waitShown; }
  // Runs just before the file processor starts, with its operation (tests
  // look at the classifier there, or slow the run down).
  void SetBeforeProcessHook(std::function<void(KEL_ClsOperation*)> hook) { m_beforeProcess = std::move(hook); }
  void Tick() override;

  // --- the category panel's supplier
  std::vector<Mode> CategoryModes() override;
  KEL_ProcessStatusObj* StartClassifier(int mode) override;
  KEL_CategoryTable* Categories() override { return m_classifier.GetCategories(); }
  uint32_t ClassifiedFiles() override { return m_classifier.GetProcessedFiles(); }
  uint64_t ClassifiedSpace() override { return m_classifier.GetProcessedSpace(); }
  void StopClassifier() override { m_classifier.Stop(); }
  int BuildFilter(int mode, const std::vector<std::string>& names, KEL_SearchRuleList* rules) override;
  KEL_ProcessStatusObj* StartFilter(KEL_SearchRuleList* rules) override;
  void StopFilter(KEL_ProcessStatusObj* filter) override;
  void FilterCancelled() override;
  void RefreshView(int reclassify) override;
  int NavigationLevel() override { return m_level; }
  QString ModeNotice(int mode) override;
  KEL_PixmapFactory* TypeIcons() override;

 public slots:
  void ItemClicked(const QModelIndex& index);
  void GoUp();
  void OpenGroup();
  void OpenClass();
  void OpenFileWith();
  void OpenFileLocation();
  void FileProperties();
  void AnalyzeFiles();
  void LinkFiles();
  void CopyFiles();
  void MoveFiles();
  void DeleteFiles();
  void ShowCharts();
  void SaveReport();

 public:
  // The row menu at `globalPos` for the current row; 1 when shown.
  int ContextMenuEvent(QContextMenuEvent* event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The current row when it is selected, else an invalid index.
  QModelIndex SelectedCurrent() const;
  // The current file row's path after the origin check; empty otherwise.
  std::string CheckedCurrentFile();
  bool Classifying() const;

  KEL_QuorixManager* m_manager;
  KEL_AppContext& m_context;
  KEL_ClsReport* m_report;
  std::unique_ptr<KEL_PixmapFactory> m_icons;
  KEL_ClsClassifier m_classifier;
  KEL_ClsFilterSnapshot m_filterBefore;  // undoes a cancelled filter run
  KEL_ReportOriginCheck m_origin;
  std::string m_moduleName;

  QTreeView* m_view = nullptr;
  KEL_ClsResultModel* m_model = nullptr;
  KEL_CategoryPanel* m_panel = nullptr;
  QSplitter* m_splitter = nullptr;
  QLabel* m_countLabel = nullptr;
  QLabel* m_pathLabel = nullptr;

  KEL_ClsResultsGroup* m_group = nullptr;
  KEL_ClsResultsClass* m_class = nullptr;
  int m_viewMode = 0;
  int m_level = 0;
  int m_hasData = 0;
  int m_waitShown = 0;
  std::function<void(KEL_ClsOperation*)> m_beforeProcess;
};
