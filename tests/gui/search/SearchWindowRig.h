#pragma once
// What the search window tests share: a window whose poll the test drives
// (never a timer), reports filled in memory, and the task manager rig.

#include <QAbstractItemModelTester>
#include <QTimerEvent>
#include <QTreeView>

#include <string>

#include "core/reportdb/KEL_SqlReportRows.h"
#include "core/search/KEL_SearchReport.h"
#include "platform/net/KEL_TcpSock.h"
#include "gui/search/KEL_QuorixSearchProcDlg.h"
#include "gui/search/KEL_SearchResultModel.h"

namespace qrxtest {

class SearchWindow : public KEL_QuorixSearchProcDlg {
 public:
  using KEL_QuorixSearchProcDlg::KEL_QuorixSearchProcDlg;
  using KEL_QuorixSearchProcDlg::RemoveSelectedItems;
  using KEL_QuorixSearchProcDlg::UpdateFileView;
  // One poll, as the 100 ms timer would run it.
  void Tick() {
    QTimerEvent event(GetPollTimerId());
    timerEvent(&event);
  }
  int Rows() const { return GetModel()->rowCount(); }
  QString Cell(int row, int column) const {
    return GetModel()->data(GetModel()->index(row, column)).toString();
  }
};

// A report with `count` results f<i>.txt of i bytes in /data/d<i % 3>, made
// here today; `host` and `date` ("YYYY/MM/DD") when given say elsewhere.
inline void FillReport(KEL_SearchReport* report, uint32_t count, const char* host = nullptr,
                       const char* date = nullptr) {
  const tagKEL_DATE_TIME when{2026, 3, 4, 5, 6, 7};
  for (uint32_t i = 0; i < count; ++i) {
    const std::string dir = "/data/d" + std::to_string(i % 3);
    const uint32_t id = report->GetPathHash()->GetPathId(dir.c_str());
    const std::string name = "f" + std::to_string(i) + ".txt";
    report->GetFilePool()->AddResult(report->GetMemPool(), name.c_str(), nullptr, id, i, &when);
  }
  char here[256] = "";
  KEL_GetHostName(here, sizeof here);
  report->SetHostName(host ? host : here);
  report->SetDate(date ? date : KEL_ReportToday().c_str());
  report->SetTime("10:11:12");
}

}  // namespace qrxtest
