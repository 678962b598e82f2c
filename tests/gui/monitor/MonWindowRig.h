#pragma once
// What the change-monitor window tests share: a window whose poll the test
// drives, and reports filled in memory.

#include <QItemSelectionModel>
#include <QTimerEvent>
#include <QTreeView>

#include <set>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/monitor/KEL_MonReport.h"
#include "gui/monitor/KEL_MonChangeModel.h"
#include "gui/monitor/KEL_MonClsModel.h"
#include "gui/monitor/KEL_QuorixMonProcDlg.h"
#include "tests/core/monitor/MonTestUtil.h"

namespace qrxtest {

class MonWindow : public KEL_QuorixMonProcDlg {
 public:
  using KEL_QuorixMonProcDlg::KEL_QuorixMonProcDlg;
  using KEL_QuorixMonProcDlg::DoSaveReport;
  using KEL_QuorixMonProcDlg::DoStopProcess;
  using KEL_QuorixMonProcDlg::UpdateMonView;
  // One poll, as the 100 ms timer would run it.
  void Tick() {
    QTimerEvent event(GetPollTimerId());
    timerEvent(&event);
  }
  int Rows() const { return GetChangeModel()->rowCount(); }
  QString Cell(int row, int column) const {
    return GetChangeModel()->data(GetChangeModel()->index(row, column)).toString();
  }
  // The full paths listed, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < GetChangeModel()->Count(); ++i) names.push_back(GetChangeModel()->RowAt(i).name);
    return names;
  }
  // Ticks until the display and the classifier have gone through the whole
  // report and a tick lists nothing more. False when that takes too long.
  bool Settle(KEL_MonReport& report) {
    int quiet = 0;
    return montest::WaitUntil([&] {
      const int before = Rows();
      const uint32_t updates = GetClassifier()->GetUpdateId();
      Tick();
      uint32_t stop = 0;
      {
        KEL_MonReportLock lock(&report);
        stop = report.GetStopId();
      }
      const bool display = GetDisplay()->GetProcessStatus() != KEL_STATE_RUNNING ||
                           GetDisplay()->GetLastStopId() == stop;
      const bool classifier = GetClassifier()->GetProcessStatus() != KEL_STATE_RUNNING ||
                              GetClassifier()->GetLastStopId() == stop;
      quiet = display && classifier && Rows() == before && updates == GetClassifier()->GetUpdateId()
                  ? quiet + 1
                  : 0;
      return quiet >= 3;
    });
  }
  // Selects the named categories (only them).
  void SelectCategories(const std::vector<std::string>& names) {
    QItemSelectionModel* selection = GetCategoryList()->selectionModel();
    selection->clearSelection();
    for (const std::string& name : names) {
      const QModelIndex index = GetClsModel()->IndexOfName(name);
      if (index.isValid()) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
};

}  // namespace qrxtest
