#pragma once
// A classification results window over the processor tests' fixture
// report (groups Docs, with the subgroup Plain Text and the class
// Big Data é, and All), made local and of today so no origin box asks.

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTreeView>

#include <memory>

#include "core/classify/KEL_ClsReport.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/reportdb/KEL_SqlReportRows.h"
#include "gui/reports/KEL_ClsResultModel.h"
#include "gui/reports/KEL_QuorixClsDlg.h"
#include "platform/net/KEL_TcpSock.h"
#include "tests/gui/clsproc/ClsProcFixture.h"

namespace clswin {

class Window {
 public:
  explicit Window(KEL_QuorixManager* manager = nullptr, bool local = true) {
    KEL_ClsReport* r = tree.report();
    if (local) {
      char host[256] = "";
      KEL_GetHostName(host, sizeof host);
      r->SetHostName(host);
      r->SetDate(KEL_ReportToday().c_str());
    }
    r->SetCommandName("fixture run");
    r->SetTotalFiles(r->GetResultsModule()->GetFileCount());
    r->SetTotalSpace(r->GetResultsModule()->GetTotalSize());
    dlg = std::make_unique<KEL_QuorixClsDlg>(nullptr, manager, nullptr, &user, nullptr, r, 1);
  }
  ~Window() { dlg.reset(); }

  QStringList Names() const {
    QStringList out;
    for (int i = 0; i < dlg->GetModel()->RowCount(); ++i) out << dlg->GetModel()->GetRow(i)->name;
    return out;
  }
  int Row(const QString& name) const { return static_cast<int>(Names().indexOf(name)); }
  // Selects these rows (the first becomes current), as a user's clicks do.
  void Select(const std::vector<int>& rows) {
    QItemSelectionModel* sel = dlg->GetView()->selectionModel();
    sel->clearSelection();
    bool first = true;
    for (int r : rows) {
      const QModelIndex index = dlg->GetModel()->index(r, 0);
      if (first) sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      sel->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      first = false;
    }
  }
  void Open(const QString& name) {
    const int r = Row(name);
    ASSERT_GE(r, 0) << name.toStdString();
    Select({r});
    dlg->ItemClicked(dlg->GetModel()->index(r, 1));
  }
  // Lets the classifier of the current scope finish and the panel show it.
  void Classified() {
    dlg->GetClassifier()->Wait(60000);
    dlg->GetPanel()->PollClassifier();
    dlg->Tick();
  }

  clsproc::ClsReportTree tree;
  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<KEL_QuorixClsDlg> dlg;
};

}  // namespace clswin
