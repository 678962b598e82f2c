// The main window's status bar, and the end of every run on it with the
// short summary of the runs whose result nothing else shows (a signature
// set, a sync, a move).
//
// Each tick that saw the task manager change looks for tasks that ended
// since the last look and writes one line for each: the run's own words
// (what was made, how many files) where it has them, else its name and its
// engine's final status text. A stopped, failed or error-ending run never
// gets the ready icon, and its line says how it ended.
#include "app/mainwindow/KEL_WindowStatusBar.h"

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QToolButton>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "app/launchers/KEL_LaunchSteps.h"
#include "app/mainwindow/KEL_MainActions.h"
#include "app/mainwindow/KEL_UpdateCheck.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/signatures/KEL_SigDescriptorFile.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

using kel_launch::EngineOf;

namespace {

constexpr size_t kMessageBuffer = 512;

// How long a run's end line wins over the folder's summary read after it.
constexpr uint64_t kEndLineKeepMs = 10000;

// "2,729 files", "1 file".
std::string Files(uint64_t count) {
  std::string digits = std::to_string(count);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits + (count == 1 ? " file" : " files");
}

bool Ended(uint32_t status) {
  return status == KEL_STATE_COMPLETED || status == KEL_STATE_COMPLETED_ERRORS ||
         status == KEL_STATE_COMPLETED_FINDINGS || status == KEL_STATE_CANCELED ||
         status == KEL_STATE_FAILED || status == KEL_STATE_ABORTED;
}

bool Made(uint32_t status) {
  return status == KEL_STATE_COMPLETED || status == KEL_STATE_COMPLETED_ERRORS;
}

// How a run that made nothing ended, in the engine's words when it has some.
std::string HowItEnded(KEL_Task* task) {
  const uint32_t status = task->GetStatus();
  if (status == KEL_STATE_CANCELED) return "Operation Canceled";
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  std::string text = engine ? engine->GetStatusString() : std::string();
  if (text.empty()) text = task->GetRepStatusString();
  return text;
}

const char* WithErrors(uint32_t status) {
  return status == KEL_STATE_COMPLETED_ERRORS ? ", with errors" : "";
}

QLabel* MakeStatusLabel(QStatusBar* bar, int indent, const char* text) {
  auto* label = new QLabel(bar);
  label->setIndent(indent);
  label->setText(text);
  return label;
}

QToolButton* MakeLabelButton(QLabel* label, const char* tip, const char* icon) {
  auto* button = new QToolButton(label);
  button->setGeometry(1, 1, 16, 16);
  // Colours from the palette; the focus framed in the highlight colour.
  button->setStyleSheet(
      "QToolButton { border: 1px solid transparent; background-color: none; } QToolButton:hover { "
      "border: 1px solid palette(mid); border-radius: 2px; background-color: palette(midlight); } "
      "QToolButton:focus { border: 1px solid palette(highlight); border-radius: 2px; }");
  button->setIconSize(QSize(14, 14));
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setIcon(KEL_ImageIcon(icon));
  return button;
}

}  // namespace

KEL_WindowStatusBar::KEL_WindowStatusBar(QMainWindow& window, KEL_AppContext& context,
                                         KEL_UpdateCheck& updateCheck)
    : m_window(window), m_context(context), m_updateCheck(updateCheck) {}

KEL_WindowStatusBar::~KEL_WindowStatusBar() = default;

// --- the bar's widgets and messages ---------------------------------------------

int KEL_WindowStatusBar::Create(KEL_MainActions& actions) {
  QStatusBar* bar = m_window.statusBar();
  m_statusIcon = new QLabel(bar);
  m_statusIcon->setFixedSize(18, 18);
  m_statusIcon->setAlignment(Qt::AlignCenter);
  bar->addWidget(m_statusIcon, 0);
  m_statusMessage = new QLabel(bar);
  m_statusMessage->setIndent(12);
  connect(m_statusMessage, &QLabel::linkActivated, this, &KEL_WindowStatusBar::StatusClicked);
  bar->addWidget(m_statusMessage, 1);
  m_jobsLabel = MakeStatusLabel(bar, 22, "No Periodic Jobs  ");
  bar->addWidget(m_jobsLabel, 0);
  m_tasksLabel = MakeStatusLabel(bar, 22, "No Active Tasks  ");
  bar->addWidget(m_tasksLabel, 0);
  m_tasksLabel->setVisible(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_TASKS_IN_STATUS_BAR) != 0);
  m_jobsButton = MakeLabelButton(m_jobsLabel, "Manage Periodic Jobs",
                                 ":/images/pjobs_inactive_14px.png");
  // The two buttons run the commands of the Tools menu's entries.
  KEL_MainActions* commands = &actions;
  connect(m_jobsButton, &QToolButton::clicked, this, [commands] { commands->Run(KEL_MainActions::kManageJobs); });
  m_tasksButton = MakeLabelButton(m_tasksLabel, "Manage Tasks", ":/images/quor_tasks_idle_14px.png");
  connect(m_tasksButton, &QToolButton::clicked, this, [commands] { commands->Run(KEL_MainActions::kManageTasks); });
  return 1;
}

int KEL_WindowStatusBar::ShowStatusMessage(int kind, const char* format, ...) {
  char buffer[kMessageBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (!m_statusIcon || !m_statusMessage) return 1;
  switch (kind) {
    case 1:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_ready_16px.png"));
      break;
    case 3:
      m_statusIcon->clear();
      break;
    case 4:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_warning_16px.png"));
      break;
    case 5:
      m_statusIcon->setPixmap(QPixmap(":/images/quor_error_16px.png"));
      break;
    default:
      break;
  }
  m_statusMessage->setText(QString::fromUtf8(buffer));
  return 1;
}

int KEL_WindowStatusBar::ShowTaskStatus(uint32_t state, const char* text) {
  const char* shown = text ? text : "";
  int kind = 5;
  if (state == 1) {
    kind = 1;
  } else if (state == 10) {
    kind = 3;
  } else if (state == 11 || state == 23) {
    kind = 4;
  } else if (state == 22) {
    kind = 4;
    shown = "Operation Completed With Errors";
  }
  return ShowStatusMessage(kind, "%s", shown);
}

void KEL_WindowStatusBar::StatusClicked(QString /*link*/) {}

void KEL_WindowStatusBar::ShowUpdateLink(const QString& productName, const QString& version) {
  if (m_updateLink) return;
  m_updateLink = new QLabel(m_window.statusBar());
  m_updateLink->setMinimumWidth(60);
  m_updateLink->setAlignment(Qt::AlignCenter);
  m_updateLink->setTextFormat(Qt::RichText);
  m_updateLink->setText("<a href='#update'>Update</a>");
  m_updateLink->setToolTip(
      QString("%1 v%2 is Available for Download").arg(productName.toHtmlEscaped(), version));
  connect(m_updateLink, &QLabel::linkActivated, &m_updateCheck, &KEL_UpdateCheck::UpdateClicked);
  m_window.statusBar()->addPermanentWidget(m_updateLink);
}

// --- the timer's labels -----------------------------------------------------------

void KEL_WindowStatusBar::ShowJobs() {
  unsigned long jobs = 0;
  char text[256] = {};
  if (m_context.GetConfigUser()->GetJobList()->BuildStatusString(&jobs, text, sizeof text) && m_jobsLabel) {
    m_jobsButton->setIcon(KEL_ImageIcon(jobs ? ":/images/pjobs_active_14px.png"
                                             : ":/images/pjobs_inactive_14px.png"));
    m_jobsLabel->setText(QString::fromUtf8(text) + "  ");
  }
}

int KEL_WindowStatusBar::RefreshTasks(uint32_t* state, char* text, size_t size) {
  const uint32_t counter = m_context.GetTaskManager()->GetCommandCount();
  if ((counter == m_seenTaskCounter && !m_firstTaskTick) || !m_tasksLabel) return 0;
  m_firstTaskTick = 0;
  m_seenTaskCounter = counter;
  m_context.GetTaskManager()->BuildStatusString(state, text, size);
  m_tasksLabel->setText(QString::fromUtf8(text) + "  ");
  const char* icon = ":/images/quor_tasks_idle_14px.png";
  if (*state == 1) icon = ":/images/quor_tasks_ready_14px.png";
  if (*state == 4) icon = ":/images/quor_tasks_warning_14px.png";
  if (*state == 5) icon = ":/images/quor_tasks_error_14px.png";
  m_tasksButton->setIcon(KEL_ImageIcon(icon));
  m_tasksButton->setProperty("qrxIcon", icon);
  return 1;
}

// --- the end of a run ---------------------------------------------------------------

std::string KEL_WindowStatusBar::BuildTaskEndText(KEL_Task* task) {
  if (!task) return {};
  const uint32_t status = task->GetStatus();
  if (auto* sig = EngineOf<KEL_SigManager>(task); sig && sig->GetProcessMode() == 0) {
    // The set is gone again after a stop or a failure: its name then comes
    // from nowhere but the task.
    KEL_SigDescriptorFile* descriptor = nullptr;
    std::string name;
    if (sig->GetSigList()->GetSignature(sig->GetSignatureId(), &descriptor) && descriptor) {
      name = descriptor->GetSignatureName();
    }
    if (Made(status) && !name.empty()) {
      return "Signature '" + name + "' created: " + Files(sig->GetTotalFiles()) +
             WithErrors(status);
    }
    return (name.empty() ? std::string("Signature not created: ")
                         : "Signature '" + name + "' not created: ") +
           HowItEnded(task);
  }
  if (auto* sync = EngineOf<KEL_SyncManager>(task);
      sync && sync->GetProcessMode() != KEL_SYNC_PREVIEW_SCAN) {
    if (Made(status)) {
      return "Synchronization completed: " + Files(sync->GetOutputFiles()) + " synchronized, " +
             KEL_FormatSizeString(sync->GetOutputSpace()) + WithErrors(status);
    }
    return "Synchronization not completed: " + HowItEnded(task);
  }
  if (auto* copy = EngineOf<KEL_CopyManager>(task)) {
    const bool move = copy->GetOperation()->GetProcessOptions()->GetDoMove() != 0;
    const char* what = move ? "Move" : "Copy";
    if (Made(status)) {
      return std::string(what) + " completed: " + Files(copy->GetDoneFiles()) +
             (move ? " moved to " : " copied to ") + copy->GetOperation()->GetDestDirectory() +
             WithErrors(status);
    }
    return std::string(what) + " not completed: " + HowItEnded(task);
  }
  if (EngineOf<KEL_HsmPreviewScan>(task) && Made(status)) {
    // Only the preview is made: said in the sync preview's words, never as
    // the organising's own success.
    return task->GetCommandName() + ": Scanning " +
           (status == KEL_STATE_COMPLETED_ERRORS ? "Completed With Errors" : "Successfully Completed");
  }
  return task->GetCommandName() + ": " + HowItEnded(task);
}

void KEL_WindowStatusBar::AnnounceEndedTasks() {
  std::unordered_set<uint32_t> present;
  KEL_TaskRef last;
  for (const KEL_TaskRef& task : m_context.GetTaskManager()->GetTaskList()->GetTasks()) {
    const uint32_t id = task->GetTaskId();
    present.insert(id);
    if (!Ended(task->GetStatus()) || m_announcedTasks.count(id)) continue;
    m_announcedTasks.insert(id);
    // Several ends in one tick: the newest one stays on the bar.
    if (!last || id > last->GetTaskId()) last = task;
  }
  // Ids of tasks that are gone are not kept for ever.
  for (auto it = m_announcedTasks.begin(); it != m_announcedTasks.end();) {
    it = present.count(*it) ? std::next(it) : m_announcedTasks.erase(it);
  }
  if (!last) return;
  m_endLine = BuildTaskEndText(last.get());
  // The ready icon for a clean end only; a stop or errors warn, a failure is an error.
  m_endLineKind = static_cast<int>(last->GetRepStatus());
  m_endLineTick = KEL_GetTickCount64();
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
}

void KEL_WindowStatusBar::ShowCanceledRun(const KEL_TaskRef& task) {
  if (!task) return;
  // The task's own end (a scan that completed) is not what the user did.
  m_announcedTasks.insert(task->GetTaskId());
  m_endLine = task->GetCommandName() + ": Operation Canceled";
  m_endLineKind = 4;  // as a stopped run shows
  m_endLineTick = KEL_GetTickCount64();
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
}

int KEL_WindowStatusBar::ShowRecentTaskEnd() {
  if (m_endLineTick == 0 || KEL_GetTickCount64() - m_endLineTick > kEndLineKeepMs) return 0;
  m_endLineTick = 0;
  ShowStatusMessage(m_endLineKind, "%s", m_endLine.c_str());
  return 1;
}

void KEL_WindowStatusBar::ShowRunSummary(const KEL_TaskRef& task) {
  // A run still going on in the background ends on the status bar.
  if (!task || !Ended(task->GetStatus())) return;
  const uint32_t status = task->GetStatus();
  const std::string text = BuildTaskEndText(task.get());
  KEL_GuiPrompt::Message(&m_window, Made(status) ? KEL_GuiPrompt::Information : KEL_GuiPrompt::Warning,
                         Made(status) ? "Message" : "Warning", QString::fromStdString(text));
}
