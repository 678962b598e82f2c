// The main window's side of reading a location: opening it and waiting for
// the reader's answer (the view controller fills the view from it), and
// the toolbar's Refresh/Stop and the side panels a fill tells.
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <string>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiView.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/time/KEL_Clock.h"

namespace {

constexpr uint32_t kViewLockMs = 100;
constexpr uint32_t kAnswerWaitMs = 200;

}  // namespace

int KEL_QuorixGui::OpenLocation(const char* path, int /*unused*/, int rebuildLinks) {
  // An open rename ends with its old name.
  if (m_dirView->GetEditMode()) m_dirView->EndEditing(1);
  if (m_viewLockEvent.Wait(kViewLockMs) != KEL_WAIT_SIGNALLED) return 0;
  // The path may be the location's own buffer, which the reader rewrites.
  const std::string target = path ? path : "";
  const int wasComputerRoot = m_expManager->GetLocation()->IsComputerRoot();
  m_dirView->StopReadingDirectory();
  // The reader drops its busy flag just after its last answer or batch; a
  // refusal for "operation in progress" must not come from that instant.
  for (int i = 0; i < 200 && m_expManager->IsBusy(); ++i) KEL_Sleep(1);
  // The rows point at the location's item records, which the reader frees
  // as soon as it takes the command: they go first, or a repaint while the
  // answer is awaited would read freed records.
  m_view->GetFileModel()->Clear();
  tagKEL_EXP_COMMAND* command = nullptr;
  int answer = 0;
  if (m_expManager->OpenAbsLocation(target.c_str(), m_viewMode, &command)) {
    answer = WaitForLocation(command);
  }
  if (answer == 1) {
    KEL_ExpLocation* location = m_expManager->GetLocation();
    if (location->IsComputerRoot()) {
      m_dirView->SetupDiskListColumns();
      m_view->SetViewMode(1, m_viewMode);
    } else if (wasComputerRoot) {
      m_dirView->SetupDetailsColumns();
      m_view->SetViewMode(0, m_viewMode);
    }
    LocationChanged(rebuildLinks);
    AddToHistory(location->IsComputerRoot() ? KEL_EXP_COMPUTER_ROOT : location->GetPath());
    m_dirView->StartDirectoryView();
    m_viewLockEvent.Set();
    return 1;
  }
  // A refused open leaves the listed folder as it was: its rows come back
  // (the disk list of the computer root was never cleared).
  for (int i = 0; i < 200 && m_expManager->IsBusy(); ++i) KEL_Sleep(1);
  if (!m_expManager->IsBusy() && !m_expManager->GetLocation()->IsComputerRoot()) {
    m_dirView->StartLocationView();
    while (m_dirView->IsReading()) {
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::WaitForMoreEvents);
    }
  }
  if (answer == KEL_EXP_ACCESS_DENIED) {
    // An everyday refusal: said where the user looks, nothing to dismiss.
    ShowStatusMessage(5, "Access denied: %s", target.c_str());
  } else {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Message",
                           QString::asprintf("Cannot open location: %s", target.c_str()));
  }
  m_viewLockEvent.Set();
  return 0;
}

int KEL_QuorixGui::IsReading() const { return m_dirView->IsReading(); }

int KEL_QuorixGui::RefreshLocation() {
  const std::string path = m_expManager->GetLocation()->GetPath();
  OpenLocation(path.c_str(), 1, 1);
  return 1;
}

void KEL_QuorixGui::Rvsu() {
  if (m_dirView->IsReading()) {
    m_dirView->StopReadingDirectory();
  } else {
    RefreshLocation();
  }
}

int KEL_QuorixGui::LocationChanged(int rebuildLinks) {
  if (rebuildLinks) UpdateNavigatorLinks();
  m_activeFilter.clear();
  for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
    if (panel) panel->ResetLocationContent();
  }
  // Every folder opens in the sort the user chose last.
  m_dirView->ShowSortIndicator();
  return 1;
}

int KEL_QuorixGui::WaitForLocation(tagKEL_EXP_COMMAND* command) {
  QAction* up = m_actions->GetUpAction();
  QAction* refresh = m_actions->GetRefreshAction();
  if (up) up->setEnabled(false);
  if (refresh) refresh->setEnabled(false);
  if (command->doneEvent->Wait(kAnswerWaitMs) != KEL_WAIT_SIGNALLED) {
    auto* wait = new KEL_WaitDlg(this, "Please Wait ...", 13, 0, nullptr);
    wait->SetStatusString(4, "Reading Directory ...");
    wait->show();
    do {
      QApplication::processEvents(QEventLoop::AllEvents);
    } while (command->doneEvent->Wait(kAnswerWaitMs) != KEL_WAIT_SIGNALLED);
    wait->close();
    delete wait;
  }
  if (up) up->setEnabled(!m_expManager->GetLocation()->IsComputerRoot());
  if (refresh) refresh->setEnabled(true);
  const int result = command->result.load();
  return result == 1 || result == KEL_EXP_ACCESS_DENIED ? result : 0;
}
