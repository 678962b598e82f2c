#pragma once
// The live preview of an organiser run: the proposed actions of a preview
// scan's report as a growing list with a check box each, the selection
// summary, and commands to select, export, change the run's options, stop
// the scan and organise. "Organize" accepts (result 1); every other way out
// rejects and starts nothing.
//
// The list is a view over a model of the report's records (one pointer per
// row, no item object): at most 100 rows join per 200 ms tick, walking on
// from the last shown record within the report's count (records are whole
// before they are counted). A box changes the record's flag and the
// report's selection counters together (KEL_HsmReport::SetSelected), by
// click and by Space alike. The four "All" commands walk the whole report,
// also the records not shown yet, so what "Organize" runs is what the user
// chose; they are enabled only once the scan has ended.
//
// Caller: set up, UpdateDialog once, exec(); afterwards save the task's
// state unless it is still active. GUI thread only; the scan's threads add
// records meanwhile.
#include <cstdint>

#include "gui/foundation/KEL_LivePreviewDlg.h"
#include "gui/organizer/KEL_HsmPreviewRows.h"

struct tagKEL_HSM_PREVIEW_LIST;
class KEL_AppContext;
class KEL_ConfigObj;
class KEL_HsmOperationList;
class KEL_HsmReport;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_Task;
class KEL_TaskManager;

class KEL_HsmPreviewDlg : public KEL_LivePreviewDlg {
  Q_OBJECT

 public:
  KEL_HsmPreviewDlg(QWidget* parent, KEL_AppContext& context, KEL_TaskManager* manager, KEL_Task* task,
                    KEL_HsmReport* report);

  // The list whose first command's options "Options" edits: the one the
  // caller hands to the processing task. Without one "Options" does
  // nothing.
  void SetOperationList(KEL_HsmOperationList* list) { m_operations = list; }

  // Shows at most `maximum` more rows. 1.
  int UpdateHsmView(uint32_t maximum);
  int ExportReport(uint32_t type, const char* caption, const char* filter) override;
  int UpdateStatus() override;
  int UpdateHsmStatus(int setOrganize);

  KEL_HsmPreviewModel* GetModel() const { return m_model; }
  KEL_ToolButton* GetOrganizeButton() const { return m_run; }
  // The title a task and report give (command name, the task type's
  // description, the report's title, "Scanning ...").
  static QString BuildTitle(const KEL_Task* task, const KEL_HsmReport* report);

 public slots:
  void Organize();
  void ActionProperties() override;
  void AdvancedOptions() override;

 protected:
  void SetColumnWidths(QTreeView* view) override;
  // The action (it names its destination) and the file.
  std::vector<int> PathColumns() const override { return {2, 3}; }
  void Run() override { Organize(); }
  int CanRun() const override;
  void ShowMoreRows(uint32_t maximum) override;
  void SelectionChanged() override { UpdateHsmStatus(1); }
  void SetRowSelected(int row, uint32_t selected) override;
  void SetAll(uint32_t selected, int deletesOnly) override;
  void RefreshChecks() override;
  void EnableRunAfterStop() override;

 private:
  KEL_HsmReport* m_report;
  KEL_AppContext& m_context;
  KEL_HsmOperationList* m_operations = nullptr;
  KEL_HsmPreviewModel* m_model;
};
