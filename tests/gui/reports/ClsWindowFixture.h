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
#include "gui/classify/KEL_ClsResultModel.h"
#include "gui/classify/KEL_QuorixClsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/net/KEL_TcpSock.h"
#include "tests/gui/clsproc/ClsProcFixture.h"
#include "tests/support/gui/ResultsWindow.h"

namespace clswin {

class Window : public qrxtest::ResultsWindowFixture<Window> {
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
    dlg = std::make_unique<KEL_QuorixClsDlg>(nullptr, manager, context, r, 1);
  }
  ~Window() { dlg.reset(); }

  clsproc::ClsReportTree tree;
  KEL_AppContext context;
  KEL_QuorConfigUser& user = *context.GetConfigUser();
  std::unique_ptr<KEL_QuorixClsDlg> dlg;
};

}  // namespace clswin
