// The organiser from the main window over fixture trees: the operations
// dialog, the preview scan and its window, the question before moves and
// deletes, the processing that takes the scan's place, and the offer to
// keep the set-up as a saved command. Real scans and runs throughout.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/engines/organize/KEL_HsmLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowStatusBar.h"
#include "app/mainwindow/KEL_WindowViewHost.h"
#include "app/navigator/KEL_DiskControlItem.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_LocationController.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/classify/KEL_SearchRuleClass.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "core/organizer/KEL_HsmReport.h"
#include "core/rules/KEL_SearchRuleExt.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_Task.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "gui/organizer/KEL_HsmOperationsDlg.h"
#include "gui/organizer/KEL_HsmPreviewDlg.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/core/tasks/TaskTestEngine.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSaveQuestion =
    "Would you like to save the file organizing operation as a user defined command?";
constexpr const char* kChangeQuestion =
    "Some files may be moved or deleted. Do you want to continue?";

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The names of the regular files below `root`, at any depth, sorted.
std::vector<std::string> FileNames(const std::string& root) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; ++it) {
    if (it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// root/in/{a1.txt, a2.txt, sub/b.txt, keep.log}; the actions write under
// root/out.
struct Tree {
  Tree() {
    in = dir.path() + "/in";
    out = dir.path() + "/out";
    for (const std::string& d : {in, in + "/sub"}) mkdir(d.c_str(), 0755);
    Write(in + "/a1.txt", "a1");
    Write(in + "/a2.txt", "a2");
    Write(in + "/sub/b.txt", "b");
    Write(in + "/keep.log", "log");
  }
  qrxtest::TempDir dir;
  std::string in;
  std::string out;
};

const std::vector<std::string> kTexts = {"a1.txt", "a2.txt", "b.txt"};

// An operation acting on the text files.
struct Op {
  const char* name;
  uint32_t action;
  const char* category = nullptr;  // a category rule of this plug-in instead
};

void AddOperation(KEL_HsmOperationList* list, KEL_QuorConfigUser* user, const Op& op,
                  const std::string& dest) {
  KEL_HsmOperation* operation = nullptr;
  ASSERT_EQ(list->AddOperation(op.name, &operation), 1);
  KEL_SearchRuleFactory factory(user);
  KEL_SearchRule* rule = nullptr;
  if (op.category) {
    ASSERT_EQ(operation->GetRules()->AddRule(&factory, "CATEGORY", &rule), 1);
    auto* category = dynamic_cast<KEL_SearchRuleClass*>(rule);
    ASSERT_NE(category, nullptr);
    category->SetModuleName(op.category);
  } else {
    ASSERT_EQ(operation->GetRules()->AddRule(&factory, "EXTENSION", &rule), 1);
    auto* ext = dynamic_cast<KEL_SearchRuleExt*>(rule);
    ASSERT_NE(ext, nullptr);
    ext->SetExtData("TXT");
  }
  operation->GetAction()->SetType(op.action);
  ASSERT_EQ(operation->GetAction()->SetValue(dest.c_str()), 1);
}

// Answers each modal window that opens (process dialogs aside) with the
// next step, in order. A step may wait with the window open: the window is
// answered once. A step that fails fatally closes its window.
class ModalQueue {
 public:
  using Step = std::function<void(QDialog*)>;
  ModalQueue() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    m_timer.start();
  }
  void Then(Step step) { m_steps.push_back(std::move(step)); }
  size_t Left() const { return m_steps.size(); }

 private:
  void Tick() {
    if (m_busy || m_steps.empty()) return;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || qobject_cast<KEL_ProcessDlg*>(dialog)) return;
    if (m_last && m_last.data() == dialog) return;
    m_last = dialog;
    m_busy = true;
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    QPointer<QDialog> guard(dialog);
    step(dialog);
    if (::testing::Test::HasFatalFailure() && guard && guard->isVisible()) guard->reject();
    m_busy = false;
  }

  QTimer m_timer;
  std::deque<Step> m_steps;
  QPointer<QDialog> m_last;
  bool m_busy = false;
};

class OrganizeLaunch : public launchrig::RunRig {
 protected:
  OrganizeLaunch() : launchrig::RunRig(50) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(launchrig::RunRig::SetUp());
    window.GetConfigUser()->SetViewMode(KEL_VIEW_DETAILS);
    window.GetCommands()->ReadAdvancedFlags();
    ASSERT_EQ(window.InitInterface(), 1);
    window.GetCommands()->SetDetailedView();
  }

  // The operations dialog as a user fills it: the operations, then
  // Preview (or Cancel, or an accept with the list left empty).
  enum class End { Preview, Cancel, EmptyAccept };
  void Operations(std::vector<Op> ops, const std::string& dest, End end = End::Preview) {
    steps.Then([this, ops, dest, end](QDialog* d) {
      auto* dialog = qobject_cast<KEL_HsmOperationsDlg*>(d);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(d->windowTitle(), "Organize Files");
      EXPECT_EQ(dialog->GetModeBox(), nullptr) << "no preview-mode choice from the window";
      EXPECT_EQ(dialog->GetAcceptButton()->text().remove('&'), "Preview");
      for (const Op& op : ops) AddOperation(dialog->GetList(), window.GetConfigUser(), op, dest);
      dialog->UpdateHsmView();
      switch (end) {
        case End::Preview: dialog->GetAcceptButton()->click(); break;
        case End::Cancel: dialog->GetCancelButton()->click(); break;
        case End::EmptyAccept: dialog->accept(); break;
      }
    });
  }
  // The preview window: `live` checks it opened over a scan still waiting
  // for its turn; then, once the scan has ended, Organize or Escape.
  void Preview(bool organize, std::function<void()> whileOpen = nullptr) {
    steps.Then([this, organize, whileOpen](QDialog* d) {
      auto* dialog = qobject_cast<KEL_HsmPreviewDlg*>(d);
      ASSERT_NE(dialog, nullptr);
      if (whileOpen) whileOpen();
      // The scan this preview shows: the newest organiser task once it is
      // a finished scan (an earlier run's processing may still be the
      // newest until the task thread lists this one).
      KEL_HsmPreviewScan* scan = nullptr;
      ASSERT_TRUE(qrxtest::WaitUntil(
          [&] {
            const KEL_TaskRef task = Scan();
            scan = task && task->GetStatus() == KEL_STATE_COMPLETED
                       ? dynamic_cast<KEL_HsmPreviewScan*>(task->GetProcessManager())
                       : nullptr;
            return scan != nullptr;
          },
          30000));
      previewRows.push_back(scan->GetReport()->GetSelectedFiles());
      if (organize) {
        // The buttons follow the scan on the window's timer.
        ASSERT_TRUE(qrxtest::WaitUntil([&] { return dialog->GetOrganizeButton()->isEnabled(); }));
        dialog->GetOrganizeButton()->click();
      } else {
        QTest::keyClick(qrxtest::Focused(d), Qt::Key_Escape);
      }
    });
  }
  // The command name typed and Return pressed; an empty name stands for
  // Escape.
  void Name(const std::string& name) {
    steps.Then([name](QDialog* d) {
      auto* entry = qobject_cast<KEL_EntryDlg*>(d);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(d->windowTitle(), "Enter Command Name");
      if (name.empty()) {
        QTest::keyClick(qrxtest::Focused(d), Qt::Key_Escape);
        return;
      }
      entry->GetEdit(0)->setText(QString::fromStdString(name));
      entry->GetEdit(0)->setFocus();
      QTest::keyClick(qrxtest::Focused(d), Qt::Key_Return);
    });
  }
  int Launch(const std::vector<std::string>& dirs) {
    const int result = KEL_HsmLaunch(*window.GetLauncher()).OrganizeFilesAt(&dirs, nullptr);
    EXPECT_EQ(steps.Left(), 0u) << "every expected window opened";
    return result;
  }

  // The newest organiser task of the list (scan or processing).
  KEL_TaskRef Scan() {
    KEL_TaskRef found;
    for (const KEL_TaskRef& task : window.GetTaskManager()->GetTaskList()->GetTasks()) {
      const uint32_t type = task->GetTaskType();
      if (type == KEL_TASK_ORGANIZE_SCAN || type == KEL_TASK_ORGANIZE_PROC) found = task;
    }
    return found;
  }
  std::vector<std::string> PromptTexts() {
    std::vector<std::string> texts;
    for (const auto& request : prompts.requests()) texts.push_back(request.text.toStdString());
    return texts;
  }
  // The saved command of that name, loaded from its file.
  std::unique_ptr<KEL_Command> Saved(const char* name) {
    KEL_CommandList* commands = KEL_CommandList::Of(window.GetConfigUser());
    KEL_CommandInfo* info = nullptr;
    if (!commands->GetCommandInfo(name, &info)) return nullptr;
    auto command = std::make_unique<KEL_Command>(window.GetConfigUser());
    if (!commands->LoadCommand(info, command.get())) return nullptr;
    return command;
  }

  std::vector<uint32_t> previewRows;
  ModalQueue steps;
};

TEST_F(OrganizeLaunch, CopyingListRunsWithoutTheQuestionAndIsSavedAsACommand) {
  Tree tree;
  QSignalSpy updated(&window, &KEL_QuorixGui::CommandListUpdated);
  Operations({{"text copies", KEL_HSM_COPY_TO}}, tree.out);
  Preview(true);
  prompts.Answer(QMessageBox::Yes);
  Name("Keep texts");
  EXPECT_EQ(Launch({tree.in}), 1);

  EXPECT_EQ(previewRows, std::vector<uint32_t>{3});
  EXPECT_EQ(FileNames(tree.out), kTexts);
  EXPECT_EQ(FileNames(tree.in), (std::vector<std::string>{"a1.txt", "a2.txt", "b.txt", "keep.log"}));
  EXPECT_EQ(PromptTexts(), std::vector<std::string>{kSaveQuestion}) << "a copy asks nothing first";
  EXPECT_EQ(processShown, 1);

  // The processing took the scan's place, under the scan's name.
  ASSERT_EQ(window.GetTaskManager()->GetTaskCount(), 1u);
  KEL_TaskRef task = Scan();
  EXPECT_EQ(task->GetTaskType(), KEL_TASK_ORGANIZE_PROC);
  EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
  EXPECT_EQ(task->GetCommandName(), "Organize Files");

  // The command: type organise, this launch's inputs, the operation list.
  std::unique_ptr<KEL_Command> command = Saved("Keep texts");
  ASSERT_TRUE(command);
  EXPECT_EQ(command->GetType(), static_cast<uint32_t>(KEL_TASK_ORGANIZE));
  std::vector<std::string> dirs, files;
  ASSERT_EQ(command->GetInputs(&dirs, &files), 1);
  EXPECT_EQ(dirs, std::vector<std::string>{tree.in});
  EXPECT_TRUE(files.empty());
  std::unique_ptr<KEL_CommandOperation> operation;
  ASSERT_EQ(command->LoadOperation(&operation), 1);
  auto* organise = dynamic_cast<KEL_HsmCommandOperation*>(operation.get());
  ASSERT_NE(organise, nullptr);
  ASSERT_EQ(organise->GetList()->GetCount(), 1u);
  EXPECT_STREQ(organise->GetList()->GetOperation(0)->GetName(), "text copies");
  EXPECT_EQ(organise->GetList()->GetProcessMode(), static_cast<uint32_t>(KEL_HSM_MODE_PREVIEW));
  EXPECT_EQ(updated.count(), 1);
}

// While only its preview shows, the scan's end on the status line says the
// scanning is done, as the sync preview's does, never that the organising
// succeeded.
TEST_F(OrganizeLaunch, StatusLineSaysOnlyTheScanEndedWhileThePreviewShows) {
  Tree tree;
  Operations({{"text moves", KEL_HSM_MOVE_TO}}, tree.out);
  std::string shown;
  Preview(false, [&] {
    EXPECT_TRUE(qrxtest::WaitUntil(
        [&] {
          window.TimerTick();
          shown = window.GetStatusBar()->GetStatusMessageLabel()->text().toStdString();
          return shown.rfind("Organize Files:", 0) == 0;
        },
        30000));
  });
  EXPECT_EQ(Launch({tree.in}), 0);
  EXPECT_EQ(shown, "Organize Files: Scanning Successfully Completed");
  EXPECT_TRUE(FileNames(tree.out).empty());
}

// Moving and deleting lists ask before the run; Cancel keeps every file and
// the scan in the list and ends "Operation Canceled" with nothing offered,
// Ok runs and then offers to save.
TEST_F(OrganizeLaunch, MovingOrDeletingListAsksBeforeTheRun) {
  struct Case {
    uint32_t action;
    QMessageBox::StandardButton answer;
    std::vector<std::string> outFiles;
    std::vector<std::string> inFiles;
  };
  // The user configuration lives on between the tests of this program.
  const size_t commands = KEL_CommandList::Of(window.GetConfigUser())->GetCount();
  const std::vector<std::string> all = {"a1.txt", "a2.txt", "b.txt", "keep.log"};
  const std::vector<Case> cases = {
      {KEL_HSM_MOVE_TO, QMessageBox::Cancel, {}, all},
      {KEL_HSM_MOVE_TO, QMessageBox::Ok, kTexts, {"keep.log"}},
      {KEL_HSM_DELETE, QMessageBox::Cancel, {}, all},
      {KEL_HSM_DELETE, QMessageBox::Ok, {}, {"keep.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + (c.answer == QMessageBox::Ok ? " ok" : " cancel"));
    Tree tree;
    const bool ok = c.answer == QMessageBox::Ok;
    prompts.Answer(c.answer);
    if (ok) prompts.Answer(QMessageBox::No);
    Operations({{"text changes", c.action}}, c.action == KEL_HSM_DELETE ? "" : tree.out);
    Preview(true);
    const size_t before = prompts.count();
    EXPECT_EQ(Launch({tree.in}), 0) << "the set-up was not kept";
    const std::vector<std::string> asked = PromptTexts();
    const std::vector<std::string> expected =
        ok ? std::vector<std::string>{kChangeQuestion, kSaveQuestion} : std::vector<std::string>{kChangeQuestion};
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(before), asked.end()), expected);
    if (!ok) {
      EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), "Organize Files: Operation Canceled");
    }
    EXPECT_EQ(FileNames(tree.out), c.outFiles);
    EXPECT_EQ(FileNames(tree.in), c.inFiles);
    KEL_TaskRef task = Scan();
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetTaskType(),
              c.answer == QMessageBox::Ok ? KEL_TASK_ORGANIZE_PROC : KEL_TASK_ORGANIZE_SCAN);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
    EXPECT_EQ(task->IsVisible(), 0);
  }
  EXPECT_EQ(KEL_CommandList::Of(window.GetConfigUser())->GetCount(), commands);
}

// A closed preview (its Cancel) changes nothing, ends "Operation Canceled"
// and offers nothing to save. The scan stays listed and its preview opens
// again from the task list, where accepting runs the processing in its
// place.
TEST_F(OrganizeLaunch, CancelledPreviewEndsCanceledThenOpensAgainFromTheTaskList) {
  Tree tree;
  const size_t commands = KEL_CommandList::Of(window.GetConfigUser())->GetCount();
  Operations({{"text moves", KEL_HSM_MOVE_TO}}, tree.out);
  Preview(false);
  EXPECT_EQ(Launch({tree.in}), 0);
  EXPECT_TRUE(PromptTexts().empty()) << "a cancelled organiser offers nothing";
  EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), "Organize Files: Operation Canceled");
  // The scan's own end, seen on a later tick, does not overwrite it.
  QTest::qWait(1500);
  EXPECT_EQ(window.GetStatusBar()->GetStatusMessageLabel()->text(), "Organize Files: Operation Canceled");
  EXPECT_TRUE(FileNames(tree.out).empty());
  EXPECT_EQ(KEL_CommandList::Of(window.GetConfigUser())->GetCount(), commands);
  KEL_TaskRef scan = Scan();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->GetTaskType(), KEL_TASK_ORGANIZE_SCAN);
  EXPECT_EQ(scan->GetStatus(), KEL_STATE_COMPLETED);
  EXPECT_EQ(scan->IsVisible(), 0);

  KEL_TaskListDlg list(&window, window.GetTaskManager(), 0);
  window.GetLauncher()->SetupTaskViews(&list);
  list.Start();
  prompts.Answer(QMessageBox::Ok);
  Preview(true);
  EXPECT_EQ(list.ViewTaskOf(scan), 1);
  EXPECT_EQ(previewRows, (std::vector<uint32_t>{3, 3})) << "the saved results loaded again";
  EXPECT_EQ(FileNames(tree.out), kTexts);
  EXPECT_EQ(PromptTexts(), (std::vector<std::string>{kChangeQuestion}));
  list.Refresh();
  ASSERT_EQ(list.GetRowIds().size(), 1u);
  EXPECT_NE(list.GetRowIds()[0], scan->GetTaskId()) << "the processing took the scan's place";
  EXPECT_EQ(Scan()->GetTaskType(), KEL_TASK_ORGANIZE_PROC);
}

// A scan waiting for its turn opens live (there are no results to load
// yet), from the launch and again from the task list, and runs once the
// task before it ends.
TEST_F(OrganizeLaunch, WaitingScanIsShownLiveWithoutLoading) {
  Tree tree;
  qrxtest::TaskTestEngine* blocker = nullptr;
  KEL_TaskRef running;
  ASSERT_NO_FATAL_FAILURE(StartBlocker(&blocker, &running));

  Operations({{"text moves", KEL_HSM_MOVE_TO}}, tree.out);
  steps.Then([this](QDialog* d) {
    ASSERT_NE(qobject_cast<KEL_HsmPreviewDlg*>(d), nullptr);
    // The task thread lists the submitted scan on its own time.
    ASSERT_TRUE(qrxtest::WaitUntil([&] { return Scan() != nullptr; }));
    EXPECT_EQ(Scan()->GetStatus(), KEL_STATE_PENDING);
    EXPECT_EQ(Scan()->IsVisible(), 1);
    QTest::keyClick(qrxtest::Focused(d), Qt::Key_Escape);
  });
  EXPECT_EQ(Launch({tree.in}), 0);
  KEL_TaskRef scan = Scan();
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->GetStatus(), KEL_STATE_PENDING);
  EXPECT_EQ(scan->IsVisible(), 0);
  EXPECT_TRUE(PromptTexts().empty());

  KEL_TaskListDlg list(&window, window.GetTaskManager(), 0);
  window.GetLauncher()->SetupTaskViews(&list);
  list.Start();
  prompts.Answer(QMessageBox::Ok);
  Preview(true, [&] {
    EXPECT_EQ(scan->GetStatus(), KEL_STATE_PENDING) << "opened before the scan ran";
    blocker->Finish();
  });
  EXPECT_EQ(list.ViewTaskOf(scan), 1);
  EXPECT_EQ(steps.Left(), 0u);
  EXPECT_EQ(previewRows, std::vector<uint32_t>{3});
  EXPECT_EQ(FileNames(tree.out), kTexts);
  EXPECT_EQ(FileNames(tree.in), std::vector<std::string>{"keep.log"});
}

// The context menu's entry takes the selection; a disk tile hands over its
// mount point. The saved commands show which inputs the launch had.
TEST_F(OrganizeLaunch, MenuAndDiskTileHandTheirInputsToTheLaunch) {
  Tree tree;
  ASSERT_TRUE(window.GetLocationController()->OpenLocation(tree.dir.path().c_str(), 1, 1));
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  KEL_ExpModel* model = window.GetView()->GetFileModel();
  QAbstractItemView* view = window.GetTreeWidget();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (std::string(model->GetItem(row)->name) != "in") continue;
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  window.GetSelection()->UpdateSelectStatus();
  std::unique_ptr<QMenu> menu(window.GetActions()->BuildContextMenu());
  ASSERT_TRUE(menu);
  QAction* entry = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == "Organize Files ...") entry = action;
  }
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());

  const std::vector<Op> copies = {{"text copies", KEL_HSM_COPY_TO}};
  // Organized (a cancelled preview offers nothing to save).
  Operations(copies, tree.out);
  Preview(true);
  prompts.Answer(QMessageBox::Yes);
  Name("From the menu");
  entry->trigger();
  EXPECT_EQ(steps.Left(), 0u);

  Operations(copies, tree.out);
  Preview(true);
  prompts.Answer(QMessageBox::Yes);
  Name("From the tile");
  EXPECT_EQ(KEL_DiskControlItem::LaunchOnWindow(window.GetViewHost(), KEL_DiskEngine::Organize,
                                                {tree.dir.path()}, {}),
            1);
  EXPECT_EQ(steps.Left(), 0u);

  const std::vector<std::pair<const char*, std::string>> saved = {
      {"From the menu", tree.in}, {"From the tile", tree.dir.path()}};
  for (const auto& [name, dir] : saved) {
    std::unique_ptr<KEL_Command> command = Saved(name);
    ASSERT_TRUE(command) << name;
    std::vector<std::string> dirs, files;
    ASSERT_EQ(command->GetInputs(&dirs, &files), 1);
    EXPECT_EQ(dirs, std::vector<std::string>{dir}) << name;
    EXPECT_TRUE(files.empty()) << name;
  }
  // Both previews were organized (the tile's run over the whole tree met
  // the first run's copies as well).
  EXPECT_FALSE(FileNames(tree.out).empty());
}

// A saved command's run in one task, without preview: a moving list asks
// first (Cancel submits nothing), a copying one runs at once.
TEST_F(OrganizeLaunch, DirectRunWithoutPreview) {
  struct Case {
    uint32_t action;
    std::vector<QMessageBox::StandardButton> answers;
    std::vector<std::string> asked;
    int result;
    std::vector<std::string> outFiles;
  };
  const std::vector<Case> cases = {
      {KEL_HSM_MOVE_TO, {QMessageBox::Cancel}, {kChangeQuestion}, 0, {}},
      {KEL_HSM_MOVE_TO, {QMessageBox::Ok}, {kChangeQuestion}, 1, kTexts},
      {KEL_HSM_COPY_TO, {}, {}, 1, kTexts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.action) + " " + std::to_string(c.result));
    Tree tree;
    KEL_HsmOperationList list(window.GetConfigUser());
    AddOperation(&list, window.GetConfigUser(), {"texts", c.action}, tree.out);
    for (QMessageBox::StandardButton answer : c.answers) prompts.Answer(answer);
    const size_t before = prompts.count();
    const uint32_t tasks = window.GetTaskManager()->GetTaskCount();
    const int shown = processShown;
    const std::vector<std::string> dirs = {tree.in};
    EXPECT_EQ(KEL_HsmLaunch(*window.GetLauncher()).DoOrganize(&list, &dirs, nullptr, "Tidy"), c.result);
    const std::vector<std::string> asked = PromptTexts();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(before), asked.end()),
              c.asked);
    if (!c.asked.empty()) {
      EXPECT_EQ(prompts.requests()[before].defaultButton, QMessageBox::Cancel)
          << "Return alone never moves or deletes";
    }
    EXPECT_EQ(FileNames(tree.out), c.outFiles);
    EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), tasks + (c.result ? 1u : 0u));
    EXPECT_EQ(processShown, shown + c.result) << "the process dialog follows the run";
    if (!c.result) continue;
    KEL_TaskRef task = window.GetTaskManager()->GetTaskList()->GetTasks().back();
    EXPECT_EQ(task->GetTaskType(), KEL_TASK_ORGANIZE);
    EXPECT_EQ(task->GetStatus(), KEL_STATE_COMPLETED) << task->GetStatusString();
    EXPECT_EQ(task->GetCommandName(), "Tidy");
  }
}

// Nothing is submitted and nothing asked when the dialog is cancelled,
// left with an empty list, or holds an operation that cannot start.
TEST_F(OrganizeLaunch, NothingSubmittedWithoutAUsableList) {
  struct Case {
    const char* what;
    std::vector<Op> ops;
    End end;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"cancelled", {{"text copies", KEL_HSM_COPY_TO}}, End::Cancel, nullptr},
      {"empty", {}, End::EmptyAccept, nullptr},
      {"cannot start",
       {{"text copies", KEL_HSM_COPY_TO}, {"sorted", KEL_HSM_COPY_TO, "No Such Plugin"}},
       End::Preview,
       "Unable to init HSM operation - sorted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    qrxtest::ReportCapture reports;
    Operations(c.ops, tree.out, c.end);
    EXPECT_EQ(Launch({tree.in}), 0);
    if (c.report) {
      EXPECT_TRUE(reports.Has(c.report, KEL_LEVEL_ERROR));
    }
    EXPECT_EQ(window.GetTaskManager()->GetTaskCount(), 0u);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_FALSE(Exists(tree.out));
  }
}

}  // namespace
