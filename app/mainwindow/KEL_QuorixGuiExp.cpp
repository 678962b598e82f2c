// The main window's side of reading a location: opening it, waiting for the
// reader's answer, and the batch pump that moves the reader's items into
// the view in slices of at most 200 ms, so the window stays responsive
// while tens of thousands of rows arrive.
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
constexpr double kSliceMs = 200.0;
constexpr int kNextSliceMs = 20;
constexpr uint32_t kBatchWaitMs = 10;
constexpr int kStopRounds = 1000;

}  // namespace

int KEL_QuorixGui::OpenLocation(const char* path, int /*unused*/, int rebuildLinks) {
  // An open rename ends with its old name.
  if (m_editMode) EndEditing(1);
  if (m_viewLockEvent.Wait(kViewLockMs) != KEL_WAIT_SIGNALLED) return 0;
  // The path may be the location's own buffer, which the reader rewrites.
  const std::string target = path ? path : "";
  const int wasComputerRoot = m_expManager->GetLocation()->IsComputerRoot();
  StopReadingDirectory();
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
      SetupDiskListColumns();
      m_view->SetViewMode(1, m_viewMode);
    } else if (wasComputerRoot) {
      SetupDetailsColumns();
      m_view->SetViewMode(0, m_viewMode);
    }
    LocationChanged(rebuildLinks);
    AddToHistory(location->IsComputerRoot() ? KEL_EXP_COMPUTER_ROOT : location->GetPath());
    StartDirectoryView();
    m_viewLockEvent.Set();
    return 1;
  }
  // A refused open leaves the listed folder as it was: its rows come back
  // (the disk list of the computer root was never cleared).
  for (int i = 0; i < 200 && m_expManager->IsBusy(); ++i) KEL_Sleep(1);
  if (!m_expManager->IsBusy() && !m_expManager->GetLocation()->IsComputerRoot()) {
    StartLocationView();
    while (m_reading) {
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

int KEL_QuorixGui::RefreshLocation() {
  const std::string path = m_expManager->GetLocation()->GetPath();
  OpenLocation(path.c_str(), 1, 1);
  return 1;
}

void KEL_QuorixGui::Rvsu() {
  if (m_reading) {
    StopReadingDirectory();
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
  ShowSortIndicator();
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

namespace {

void ShowStop(QAction* action, bool stop) {
  if (!action) return;
  action->setText(stop ? "Stop" : "Refresh");
  action->setIcon(KEL_ImageIcon(stop ? ":/images/quor_stop.png" : ":/images/quor_refresh.png"));
}

}  // namespace

int KEL_QuorixGui::StartDirectoryView() {
  if (m_expManager->GetLocation()->IsComputerRoot()) {
    FillDiskList();
    return 1;
  }
  m_panelsAfterRefill = 0;
  PrepareFill();
  QTimer::singleShot(0, this, &KEL_QuorixGui::UpdateDirectoryView);
  return 1;
}

void KEL_QuorixGui::ApplyPendingRows() {
  if (!m_pendingCurrent.empty()) m_selection->MakeRowCurrent(m_pendingCurrent, m_pendingSelected);
  if (m_pendingFocus) {
    // The view keeps the keyboard, also when no row was left to stand on.
    if (QAbstractItemView* view = KeyView("ApplyPendingRows")) view->setFocus(Qt::OtherFocusReason);
  }
  m_pendingCurrent.clear();
  m_pendingSelected.clear();
  m_pendingFocus = 0;
}

int KEL_QuorixGui::StartLocationView() {
  PrepareFill();
  QTimer::singleShot(0, this, &KEL_QuorixGui::UpdateLocationView);
  return 1;
}

void KEL_QuorixGui::PrepareFill() {
  m_readStopEvent.Reset();
  m_dirRowCount = 0;
  m_rowCount = 0;
  m_resumeItem = nullptr;
  m_reading = 1;
  // Rows are made for the mode in force now; file types are copied so a
  // later change of the configuration cannot leave a row pointing nowhere.
  std::vector<KEL_ExpModel::FileType> types;
  KEL_FileTypeList* list = m_context.GetConfigUser()->GetFileTypeList();
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const KEL_FileType* type = node->GetItem();
    if (!type || !type->GetExtension()) continue;
    KEL_ExpModel::FileType copy;
    copy.extension = type->GetExtension();
    for (char& c : copy.extension) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    copy.displayName = QString::fromUtf8(type->GetDisplayName() ? type->GetDisplayName() : "");
    if (type->GetBGColor()) copy.background = QColor(type->GetBGColor());
    if (type->GetFGColor()) copy.foreground = QColor(type->GetFGColor());
    copy.bold = type->IsBold();
    types.push_back(std::move(copy));
  }
  m_view->GetFileModel()->Prepare(m_viewMode, std::move(types), &m_folderFrame, &m_folderLinkFrame,
                                  &m_blankFrame);
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void KEL_QuorixGui::EndFill(int refreshPanels) {
  // A folder just read shows in the sort the user chose last: once the
  // listing is whole it is sorted and the view refilled from it, and that
  // refill ends the fill.
  if (refreshPanels && m_readStopEvent.GetState() == 0 && SortListingAndRefill()) {
    m_panelsAfterRefill = 1;
    return;
  }
  if (m_panelsAfterRefill) {
    m_panelsAfterRefill = 0;
    refreshPanels = 1;
  }
  KEL_ExpModel* model = m_view->GetFileModel();
  model->Flush();
  FitViewToContents();
  if (model->rowCount() > 0) {
    if (m_viewMode == KEL_VIEW_DETAILS) {
      m_treeWidget->scrollTo(model->index(0, 0));
    } else {
      m_listWidget->scrollTo(model->index(0, 0));
    }
  }
  ApplyPendingRows();
  ShowStop(m_actions->GetRefreshAction(), false);
  if (refreshPanels) {
    for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
      if (panel && panel->GetViewType() == 0) panel->RefreshContent();
    }
  }
  m_selection->UpdateStatusText();
  m_reading = 0;
}

void KEL_QuorixGui::UpdateDirectoryView() {
  if (!m_reading) return;
  QElapsedTimer watch;
  watch.start();
  KEL_ExpLocation* location = m_expManager->GetLocation();
  KEL_ExpResultQueue* results = m_expManager->GetResultQueue();
  KEL_ExpTokenQueue* tokens = m_expManager->GetTokenQueue();
  if (location->GetState() == 1 && location->GetItemCount() == 0 && results->GetCount() == 0) {
    // An empty folder's listing ends here: its Filters panels show it too.
    for (KEL_MultiView* panel : {m_leftPanel, m_rightPanel, m_thirdPanel}) {
      if (panel && panel->GetViewType() == 0) panel->RefreshContent();
    }
    m_selection->UpdateStatusText();
    ApplyPendingRows();
    m_reading = 0;
    return;
  }
  if (m_rowCount == 0) {
    ShowStatusMessage(4, "%s", "Reading Directory ...");
    ShowStop(m_actions->GetRefreshAction(), true);
  }
  auto stopped = [this] { return m_readStopEvent.GetState() != 0; };
  auto running = [&] { return location->GetState() != 1 || results->GetCount() != 0; };
  if (!stopped()) {
    for (;;) {
      tagKEL_EXP_ITEM* batch = nullptr;
      if (!results->GetData(&batch, kBatchWaitMs) || !batch) {
        if (running() && !stopped()) continue;
        break;
      }
      const uint32_t count = batch->batchCount;
      tagKEL_EXP_ITEM* item = batch;
      for (uint32_t i = 0; i < count && item && !stopped(); ++i, item = item->next) {
        if (item->type == KEL_EXP_ITEM_DIRECTORY) {
          if (AddDirectoryRow(m_dirRowCount, item)) ++m_dirRowCount;
        } else {
          AddFileRow(item);
        }
        ++m_rowCount;
      }
      tokens->PutData(0);
      if (watch.elapsed() > kSliceMs) break;
      if (!(running() && !stopped())) break;
    }
  }
  m_view->GetFileModel()->Flush();
  if ((location->GetState() == 1 && results->GetCount() == 0) || stopped()) {
    EndFill(1);
    return;
  }
  QTimer::singleShot(kNextSliceMs, this, &KEL_QuorixGui::UpdateDirectoryView);
}

void KEL_QuorixGui::UpdateLocationView() {
  if (!m_reading) return;
  QElapsedTimer watch;
  watch.start();
  KEL_ExpLocation* location = m_expManager->GetLocation();
  tagKEL_EXP_ITEM* item = m_resumeItem;
  if (m_rowCount == 0) {
    ShowStatusMessage(4, "%s", "Reading Directory ...");
    ShowStop(m_actions->GetRefreshAction(), true);
    item = location->GetFirstItem();
  }
  KEL_ExpFilter* filter =
      m_activeFilter.empty() ? nullptr : location->FindFilter(m_activeFilter.c_str());
  const bool filtering = !m_activeFilter.empty();
  while (item && m_readStopEvent.GetState() == 0) {
    if (item->type == KEL_EXP_ITEM_FILE) {
      if (!filtering || (filter && filter->Match(item->name))) AddFileRow(item);
    } else if (!filtering) {
      if (AddDirectoryRow(m_dirRowCount, item)) ++m_dirRowCount;
    }
    ++m_rowCount;
    item = item->next;
    if (item && watch.elapsed() > kSliceMs) {
      m_resumeItem = item;
      m_view->GetFileModel()->Flush();
      QTimer::singleShot(kNextSliceMs, this, &KEL_QuorixGui::UpdateLocationView);
      return;
    }
  }
  EndFill(0);
}

int KEL_QuorixGui::StopReadingDirectory() {
  if (!m_reading) return 1;
  m_readStopEvent.Set();
  m_expManager->Cancel();
  for (int i = 0; i < kStopRounds && m_reading; ++i) {
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    KEL_Sleep(1);
  }
  return 1;
}
