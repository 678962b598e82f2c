/*
 * Follows one task by polling it: Start arms a timer, and each tick reads the task's status, then
 * redraws the label, rows, bar and buttons through UpdateStatus and UpdateButtons. Pause, Continue
 * and Stop send the task id to the task manager and leave the display to a later tick, while a
 * speed change goes straight to the engine. The tick that first finds the task ended stops the
 * timer, may schedule the automatic close and still redraws once, so the final state stays on
 * screen.
 */
#include "gui/tasks/KEL_ProcessDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdlib>
#include <string>

#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/tasks/KEL_SpeedDelays.h"

namespace {

constexpr int kPollMs = 200;
constexpr int kAutoCloseMs = 500;
// Stands for an absent mode or status. It lies above kManualMode, so ShowEngineMode turns it into
// an empty combo, and LookUpStatus has no case for it.
constexpr uint32_t kNoMode = 0xFFFFFFFFu;

// A status outside these three counts as ended: the poll stops, Hide turns into Close, and closing
// no longer minimises in command mode.
bool IsActiveStatus(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

KEL_DialogButton* NewButton(QWidget* parent, const char* text, int width, const char* icon) {
  auto* button = new KEL_DialogButton(parent, text, width);
  if (icon) button->SetSmallIcon(icon);
  return button;
}

}  // namespace

// The window flags ask for a title without the usual close button, so leaving goes through Hide or
// Escape, which both end in CloseDialog.
KEL_ProcessDlg::KEL_ProcessDlg(QWidget* parent, KEL_TaskManager* taskManager, KEL_TaskRef task,
                               int commandMode)
    : QDialog(commandMode ? nullptr : parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_taskManager(taskManager),
      m_task(std::move(task)),
      m_commandMode(commandMode) {
  setModal(true);
  KEL_QuorProcessManager* engine = m_task ? m_task->GetProcessManager() : nullptr;
  if (m_task) {
    // The command name when the task has one, else its type's description.
    setWindowTitle(QString::fromUtf8(m_task->GetCommandName().c_str()));
  }

  auto* layout = new QVBoxLayout(this);
  m_label = new KEL_QuorStatusLabel(this, 13);
  m_label->setFixedHeight(48);
  m_label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  {
    unsigned long kind = KEL_STATUS_INFO;
    const char* text = nullptr;
    // Without a task the lookup gets kNoMode and the label reads "Invalid Operation Status".
    LookUpStatus(m_task ? m_task->GetStatus() : kNoMode, &kind, &text);
    m_label->SetStatusString(kind, text);
  }
  layout->addWidget(m_label);

  m_list = new KEL_QuorStatusList(this, 220);
  layout->addWidget(m_list, 1);

  // Whether there is a bar is decided once, here.
  if (engine && engine->IsProgressReported()) {
    layout->addSpacing(2);
    m_bar = new KEL_ProgressBar(this);
    m_bar->setFixedHeight(16);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
  }

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  m_continue = NewButton(this, "C&ontinue", 80, ":/images/quor_preview_16px.png");
  m_pause = NewButton(this, "&Pause", 66, ":/images/quor_pause.png");
  m_stop = NewButton(this, "S&top", 60, ":/images/quor_stop_16px.png");
  m_speed = new QComboBox(this);
  m_speed->setFixedHeight(24);
  m_speed->addItems({"Full Speed", "Medium Speed", "Low Speed", "Manual Control"});
  m_speed->setAccessibleName("Speed");
  m_errors = NewButton(this, "&Errors", 64, ":/images/quor_errors_16px.png");
  m_hide = NewButton(this, "&Hide", 60, nullptr);
  m_continue->setEnabled(false);
  m_pause->setEnabled(false);
  m_errors->setEnabled(false);
  auto* row = new QHBoxLayout;
  row->addWidget(m_continue);
  row->addWidget(m_pause);
  row->addWidget(m_stop);
  row->addWidget(m_speed, 1);
  row->addWidget(m_errors);
  row->addStretch();
  row->addWidget(m_hide);
  layout->addLayout(row);

  ShowEngineMode();
  connect(m_continue, &QPushButton::clicked, this, &KEL_ProcessDlg::ContinueProcess);
  connect(m_pause, &QPushButton::clicked, this, &KEL_ProcessDlg::PauseProcess);
  connect(m_stop, &QPushButton::clicked, this, &KEL_ProcessDlg::StopProcess);
  connect(m_errors, &QPushButton::clicked, this, &KEL_ProcessDlg::ShowErrors);
  connect(m_hide, &QPushButton::clicked, this, &KEL_ProcessDlg::CloseDialog);
  connect(m_speed, &QComboBox::currentIndexChanged, this, &KEL_ProcessDlg::PerfModeChanged);

  // 480 x 260 at the default font; the layout grows it with a larger one.
  resize(sizeHint().expandedTo(QSize(480, 260)));
  // With the focus on Hide, a key pressed right after opening cannot pause or stop the task.
  m_hide->setFocus();
  m_valid = m_task && engine && m_taskManager ? 1 : 0;
}

KEL_ProcessDlg::~KEL_ProcessDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

// Either output pointer may be null. An unknown status still fills the outputs with the defaults
// set here, and the return value of 0 tells it apart. Completion with errors takes the progress
// kind, not the error kind.
int KEL_ProcessDlg::LookUpStatus(uint32_t status, unsigned long* kind, const char** text) {
  unsigned long k = KEL_STATUS_INFO;
  const char* t = "Invalid Operation Status";
  int known = 1;
  switch (status) {
    case KEL_STATE_FAILED:
    case KEL_STATE_ABORTED: k = KEL_STATUS_ERROR, t = "Operation Failed"; break;
    case KEL_STATE_COMPLETED: k = KEL_STATUS_SUCCESS, t = "Operation Successfully Completed"; break;
    case KEL_STATE_PENDING: k = KEL_STATUS_INFO, t = "Pending, Press 'Continue' To Resume ..."; break;
    case KEL_STATE_RUNNING:
      k = KEL_STATUS_PROGRESS, t = "Operation In Progress, Please Wait ...";
      break;
    case KEL_STATE_PAUSED: k = KEL_STATUS_PROGRESS, t = "Paused, Press 'Continue' To Resume ..."; break;
    case KEL_STATE_CANCELED: k = KEL_STATUS_PROGRESS, t = "Operation Canceled"; break;
    case KEL_STATE_COMPLETED_ERRORS:
      k = KEL_STATUS_PROGRESS, t = "Operation Completed With Errors";
      break;
    case KEL_STATE_COMPLETED_FINDINGS: k = KEL_STATUS_SUCCESS, t = "Operation Completed"; break;
    default: known = 0; break;
  }
  if (kind) *kind = k;
  if (text) *text = t;
  return known;
}

uint32_t KEL_ProcessDlg::EngineErrors() const {
  KEL_QuorProcessManager* engine = m_task ? m_task->GetProcessManager() : nullptr;
  return engine ? engine->GetProcessLogErrorCount() : 0;
}

// The engine's mode is used directly as the combo index: mode 2 selects "Low Speed", while kNoMode
// gives -1 and clears the selection.
void KEL_ProcessDlg::ShowEngineMode() {
  KEL_QuorProcessManager* engine = m_task ? m_task->GetProcessManager() : nullptr;
  const uint32_t mode = engine ? engine->GetPerformanceMode(nullptr, nullptr) : kNoMode;
  // Without the blocker, setting the index would call PerfModeChanged, which would apply the mode
  // again or, for mode 3, open the delay question once more.
  const QSignalBlocker quiet(m_speed);
  m_speed->setCurrentIndex(mode <= static_cast<uint32_t>(kManualMode) ? static_cast<int>(mode)
                                                                      : -1);
}

int KEL_ProcessDlg::Start() {
  // These go off first because UpdateButtons returns early without a task; they then stay
  // disabled. With a task it enables the ones that fit the status.
  m_pause->setEnabled(false);
  m_continue->setEnabled(false);
  m_stop->setEnabled(false);
  m_speed->setEnabled(false);
  // In command mode the dialog belongs to the run just started and nobody is
  // there to close it: a run that ended while the dialog was being built
  // ends it as a later end would.
  if (m_task && (IsActiveStatus(m_task->GetStatus()) || m_commandMode)) {
    m_timerId = startTimer(kPollMs);
    // Unlike m_timerId this is not reset when the poll stops, so timerEvent can still tell that
    // the task was followed.
    m_timerStarted = 1;
  }
  UpdateStatus();
  UpdateButtons();
  return 1;
}

// The label's kind comes from the task's status even where its text comes from the engine.
int KEL_ProcessDlg::UpdateStatus() {
  if (!m_task) return 1;
  KEL_QuorProcessManager* engine = m_task->GetProcessManager();
  unsigned long kind = KEL_STATUS_INFO;
  const char* text = nullptr;
  LookUpStatus(m_task->GetStatus(), &kind, &text);
  // An aborted engine says why in its own words.
  if (engine && engine->GetProcessStatus() == KEL_STATE_ABORTED) {
    m_label->SetStatusString(kind, engine->GetStatusString().c_str());
  } else {
    m_label->SetStatusString(kind, text);
  }
  if (engine) {
    m_list->Update(engine);
    if (m_bar) m_bar->setValue(static_cast<int>(engine->GetProgress()));
  }
  return 1;
}

int KEL_ProcessDlg::UpdateButtons() {
  if (!m_task) return 1;
  const uint32_t status = m_task->GetStatus();
  KEL_QuorProcessManager* engine = m_task->GetProcessManager();
  const bool running = status == KEL_STATE_RUNNING;
  const bool paused = status == KEL_STATE_PAUSED;
  // Read before the buttons are switched, because Qt may move the focus away from a widget as it
  // is disabled.
  const bool hadFocus = m_pause->hasFocus() || m_continue->hasFocus() || m_stop->hasFocus();
  m_pause->setEnabled(running);
  m_continue->setEnabled(paused || status == KEL_STATE_PENDING);
  m_stop->setEnabled(running || paused);
  // A pending task has Continue but no speed choice; the combo also stays off when the engine
  // reports no mode.
  m_speed->setEnabled((running || paused) && engine &&
                      engine->GetPerformanceMode(nullptr, nullptr) != kNoMode);
  m_errors->setEnabled(EngineErrors() != 0);
  m_hide->setText(IsActiveStatus(status) ? "&Hide" : KEL_ButtonText::kClose);
  // A button that lost its use hands the focus on, so keys keep a target.
  if (hadFocus && focusWidget() && !focusWidget()->isEnabled()) m_hide->setFocus();
  return 1;
}

// Ticks of other timers go to the base class. The status is read once, so the decision to stop
// polling and the test for a clean end agree.
void KEL_ProcessDlg::timerEvent(QTimerEvent* event) {
  if (m_timerId == -1 || event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  const uint32_t status = m_task->GetStatus();
  if (!IsActiveStatus(status)) {
    killTimer(m_timerId);
    m_timerId = -1;
    KEL_QuorProcessManager* engine = m_task->GetProcessManager();
    // A failed run closes no more than a canceled or aborted one: the user
    // must see every end that is not a success.
    const bool cleanEnd = status != KEL_STATE_FAILED && status != KEL_STATE_CANCELED &&
                          status != KEL_STATE_ABORTED;
    // A run that completed with errors passes cleanEnd but is held open by its error count. A run
    // that handled no files stays open too, so the user sees that nothing was done.
    if (m_timerStarted && cleanEnd && m_autoClose && engine && engine->GetTotalFiles() != 0 &&
        EngineErrors() == 0) {
      // The dialog is the context object of the shot, so the call is dropped if the dialog is
      // destroyed during the delay.
      QTimer::singleShot(kAutoCloseMs, this, &QDialog::accept);
    }
  }
  // Runs after the timer is killed as well; otherwise the label and buttons would keep the state
  // of the tick before the end.
  UpdateStatus();
  UpdateButtons();
}

void KEL_ProcessDlg::PauseProcess() { m_taskManager->PauseTask(m_task->GetTaskId()); }

void KEL_ProcessDlg::ContinueProcess() { m_taskManager->ContinueTask(m_task->GetTaskId()); }

// The pause is requested before the question so that the work holds while the user decides. No is
// the default button, so a hasty Return does not cancel the task.
void KEL_ProcessDlg::StopProcess() {
  const uint32_t id = m_task->GetTaskId();
  m_taskManager->PauseTask(id);
  const QMessageBox::StandardButton answer =
      KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "Operation in progress, do you want to cancel?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer == QMessageBox::Yes) {
    m_taskManager->StopTask(id);
  } else {
    m_taskManager->ContinueTask(id);
  }
}

void KEL_ProcessDlg::ShowErrors() {
  KEL_QuorProcessManager* engine = m_task->GetProcessManager();
  if (!engine) return;
  // The log belongs to the engine, which the task reference held by this dialog keeps alive while
  // the log window is open.
  KEL_ProcessLogDlg dialog(this, engine->GetProcessLog());
  dialog.exec();
}

void KEL_ProcessDlg::CloseDialog() {
  if (m_commandMode && m_task && IsActiveStatus(m_task->GetStatus())) {
    // Without a main window to come back to, hiding keeps the window
    // reachable: it only goes to the task bar.
    setWindowState(windowState() | Qt::WindowMinimized);
    return;
  }
  // The base version is called by name: this class's reject calls CloseDialog, so a plain reject()
  // here would recurse without end.
  QDialog::reject();
}

void KEL_ProcessDlg::reject() { CloseDialog(); }

// The order of the entries is a contract with PerfModeChanged, which reads index 0 as the file
// delay and index 1 as the block delay.
std::unique_ptr<KEL_EntryDlg> KEL_ProcessDlg::BuildDelayDialog(QWidget* parent,
                                                              const char* fileDelay,
                                                              const char* blockDelay) {
  auto entry = std::make_unique<KEL_EntryDlg>(parent, "Enter File Delay and Block Delay", 0);
  entry->AddEntry("File Delay (ms.)", fileDelay);
  entry->AddEntry("Block Delay (ms.)", blockDelay);
  entry->SetGeometry();
  return entry;
}

void KEL_ProcessDlg::PerfModeChanged(int index) {
  KEL_QuorProcessManager* engine = m_task->GetProcessManager();
  // An index of -1 means the combo was cleared, which is no choice of speed.
  if (!engine || index < 0) return;
  uint32_t fileDelay = kNoMode;
  uint32_t blockDelay = kNoMode;
  // Fetches the present delays. They preset the manual question, and for the other three modes
  // they are handed back to the engine with the new mode.
  engine->GetPerformanceMode(&fileDelay, &blockDelay);
  if (index == kManualMode) {
    // The signed conversion shows an unset delay of 0xFFFFFFFF as -1. KEL_ReadSpeedDelays refuses
    // that text, so the user has to type a real value.
    std::string fileText = std::to_string(static_cast<long>(static_cast<int32_t>(fileDelay)));
    std::string blockText = std::to_string(static_cast<long>(static_cast<int32_t>(blockDelay)));
    // Each round builds a new dialog from the texts last typed, so a refused entry can be
    // corrected instead of typed again.
    for (;;) {
      std::unique_ptr<KEL_EntryDlg> entry =
          BuildDelayDialog(this, fileText.c_str(), blockText.c_str());
      if (entry->exec() != QDialog::Accepted) {
        ShowEngineMode();  // nothing changed
        return;
      }
      char buffer[KEL_ENTRY_DATA_SIZE] = {};
      entry->GetData(0, buffer);
      fileText = buffer;
      // Emptied so that the file delay cannot be taken for the block delay if the second read
      // writes nothing.
      buffer[0] = 0;
      entry->GetData(1, buffer);
      blockText = buffer;
      const std::string refused =
          KEL_ReadSpeedDelays(fileText.c_str(), blockText.c_str(), &fileDelay, &blockDelay);
      if (!refused.empty()) {
        KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                               QString::fromStdString(refused));
        continue;
      }
      break;
    }
  }
  engine->SetPerformanceMode(static_cast<uint32_t>(index), fileDelay, blockDelay);
}
