#pragma once
// The main window's status bar: the state icon and message, the periodic
// jobs and tasks labels with their buttons, the "Update" link, and the end
// of every run (one line for the tasks that ended since the last look, the
// summary box of a run whose result no window shows).
//
// The window owns it and has it make the bar's widgets (children of the
// window's status bar) while the interface is built; a message before that
// goes nowhere. The timer's status-bar duties are ShowJobs and
// RefreshTasks. The window, its context and the update check are borrowed
// and outlive it. GUI thread only.

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "core/tasks/KEL_Task.h"

class QLabel;
class QMainWindow;
class QToolButton;
class KEL_AppContext;
class KEL_MainActions;
class KEL_UpdateCheck;

class KEL_WindowStatusBar : public QObject {
  Q_OBJECT

 public:
  KEL_WindowStatusBar(QMainWindow& window, KEL_AppContext& context, KEL_UpdateCheck& updateCheck);
  ~KEL_WindowStatusBar() override;
  KEL_WindowStatusBar(const KEL_WindowStatusBar&) = delete;
  KEL_WindowStatusBar& operator=(const KEL_WindowStatusBar&) = delete;

  // The icon, the message, and the jobs and tasks labels with their
  // buttons, which run the Tools menu's entries through `actions`. 1.
  int Create(KEL_MainActions& actions);

  // Status-bar message: kind 1 ready icon, 3 no icon, 4 warning, 5 error,
  // others keep the icon. 1.
  int ShowStatusMessage(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A task's state on the status bar (window mode only); `text` is shown as
  // it is.
  int ShowTaskStatus(uint32_t state, const char* text);

  // The end of a run in words: what a signature, a sync, a copy or a move
  // made, else the task's name and how it ended.
  static std::string BuildTaskEndText(KEL_Task* task);
  // One status-bar line for the tasks that ended since the last call.
  void AnnounceEndedTasks();
  // A run the user cancelled: its line says so, and the task's own end is
  // not announced later.
  void ShowCanceledRun(const KEL_TaskRef& task);
  // Shows the last run's end line again, once, when it is a few seconds
  // old at most; 1 when it did.
  int ShowRecentTaskEnd();
  // The summary box of a run whose result no window shows, once it ended.
  void ShowRunSummary(const KEL_TaskRef& task);

  // The timer's duties: the periodic jobs label; the tasks label, only when
  // the task manager changed something (1, with the tasks state and text in
  // `state` and `text`, when it was drawn).
  void ShowJobs();
  int RefreshTasks(uint32_t* state, char* text, size_t size);

  QLabel* GetStatusIconLabel() const { return m_statusIcon; }
  QLabel* GetStatusMessageLabel() const { return m_statusMessage; }
  QLabel* GetJobsLabel() const { return m_jobsLabel; }
  QLabel* GetTasksLabel() const { return m_tasksLabel; }
  QToolButton* GetJobsButton() const { return m_jobsButton; }
  QToolButton* GetTasksButton() const { return m_tasksButton; }
  // Made when the update check found a newer version.
  QLabel* GetUpdateLink() const { return m_updateLink; }

 public slots:
  void StatusClicked(QString link);
  // The "Update" link, once, for the newer version found.
  void ShowUpdateLink(const QString& productName, const QString& version);

 private:
  QMainWindow& m_window;
  KEL_AppContext& m_context;
  KEL_UpdateCheck& m_updateCheck;
  QLabel* m_statusIcon = nullptr;
  QLabel* m_statusMessage = nullptr;
  QLabel* m_jobsLabel = nullptr;
  QLabel* m_tasksLabel = nullptr;
  QToolButton* m_jobsButton = nullptr;
  QToolButton* m_tasksButton = nullptr;
  QLabel* m_updateLink = nullptr;
  uint32_t m_seenTaskCounter = 0;
  int m_firstTaskTick = 1;  // the tasks label is drawn on the first tick
  std::unordered_set<uint32_t> m_announcedTasks;  // ended tasks already on the status bar
  std::string m_endLine;                          // the last run's end line and its icon kind
  int m_endLineKind = 1;
  uint64_t m_endLineTick = 0;  // when it was shown; 0 once shown again
};
