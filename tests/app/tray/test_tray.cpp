// The main window in the notification area. The offscreen platform has no
// tray, so the tests say whether there is one and take the balloons; the
// icon, its menu and the window are real.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowTray.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/core/tasks/TaskManagerRig.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::WaitUntil;

// Takes the main window through minimising to the notification area, restoring, and working from
// the tray icon's menu. The fixture loads the configuration and interface, then installs hooks
// that say whether a tray exists and collect balloons. Minimising creates the icon at once and
// hides the window shortly after; restoring removes the icon, so a pointer to it must be fetched
// again after each round trip. Test tasks run to their end, and hand-made timer ticks carry the
// result to the icon, its text and the balloons.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
    window.GetConfigUser()->SetFirstStart(0);
    ASSERT_EQ(window.InitInterface(), 1);
    // Reads the member on each call, so a test can take the tray away after the window is set up.
    window.GetHooks()->trayAvailable = [this] { return trayAvailable; };
    window.GetHooks()->trayBalloon = [this](const QString& title, const QString& text) {
      balloons.emplace_back(title, text);
    };
    SetOption(1);
  }
  // Storing the option is not enough: the flags are read again so that a change takes hold in the
  // running window.
  void SetOption(int on) {
    ASSERT_EQ(window.GetConfigUser()->SetAdvancedOption("Minimize To System Tray", on), 1);
    window.GetCommands()->ReadAdvancedFlags();
  }
  // Minimises the shown window; true once it is in the tray and hidden.
  bool MinimiseToTray() {
    window.showMinimized();
    // The icon is checked first because it has to exist as soon as the window is minimised. Hiding
    // follows later and is waited for.
    return window.GetTray()->GetTrayIcon() && WaitUntil([&] { return !window.isVisible(); });
  }
  QMenu* CommandsMenu() {
    QMenu* menu = window.GetTray()->GetTrayIcon()->contextMenu();
    // The first entry with a submenu is taken as the commands menu. Null means there is none.
    for (QAction* action : menu->actions()) {
      if (action->menu()) return action->menu();
    }
    return nullptr;
  }
  // Adds a saved disk-space command over its own folder.
  uint32_t AddCommand(const char* name) {
    KEL_QuorConfigUser* user = window.GetConfigUser();
    KEL_SizeCommandOperation size(user);
    KEL_Command command(user);
    command.SetName(name);
    command.SetType(3);
    command.SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
    // EXPECT is used because a fatal ASSERT cannot be placed in a function that returns a value.
    // The id 0 at the end stands for a command that was not added.
    EXPECT_EQ(command.SetInputs(std::vector<std::string>{input.path()}, std::vector<std::string>{}), 1);
    EXPECT_EQ(size.Serialize(command.GetData()), 1);
    KEL_CommandInfo* info = nullptr;
    EXPECT_EQ(KEL_CommandList::Of(user)->AddCommand(&command, &info), 1);
    return info ? info->GetId() : 0;
  }
  // Runs a test task to its end, failing or not, and lets the timer see it.
  void RunTask(bool fail) {
    auto* engine = new qrxtest::TaskTestEngine(window.GetConfigUser());
    // The failure must be set before the task starts, since the engine may run as soon as
    // StartTask is called.
    if (fail) engine->FailRun();
    KEL_TaskRef task;
    ASSERT_EQ(window.GetTaskManager()->StartTask(KEL_TASK_HASH, engine, nullptr, KEL_START_NOW,
                                                 new qrxtest::TaskTestCtrl, &task),
              1);
    engine->Finish();
    // Running and pending are both checked, because a task still waiting to start also leaves the
    // running count at 0.
    ASSERT_TRUE(qrxtest::WaitFor(
        [&] { return window.GetTaskManager()->GetRunningTaskCount() == 0 &&
                     window.GetTaskManager()->GetPendingTaskCount() == 0; }));
    // The status is recomputed on the tick after the task manager's change.
    ASSERT_TRUE(WaitUntil([&] {
      // Ticks by hand until the tray state settles: 5 after a failed task, 1 after a good one.
      // Waiting for this keeps the icon checks from reading an old state.
      window.TimerTick();
      return window.GetTray()->GetTrayState() == (fail ? 5u : 1u);
    }));
  }

  KEL_AppContext context;
  KEL_QuorixGui window{context, nullptr};
  bool trayAvailable = true;
  std::vector<std::pair<QString, QString>> balloons;
  qrxtest::TempDir input;
};

TEST_F(TrayTest, MinimisingGoesToTheTrayAndBackKeepingMaximised) {
  for (bool maximised : {false, true}) {
    SCOPED_TRACE(maximised);
    maximised ? window.showMaximized() : window.showNormal();
    ASSERT_TRUE(MinimiseToTray());
    QSystemTrayIcon* icon = window.GetTray()->GetTrayIcon();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->toolTip(), "Quorix");
    // A double click restores; other clicks do nothing here.
    window.GetTray()->TrayIconActivated(QSystemTrayIcon::Trigger);
    // A single click arrives as Trigger and must leave the window hidden.
    EXPECT_FALSE(window.isVisible());
    window.GetTray()->TrayIconActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.GetTray()->GetTrayIcon(), nullptr);
    // The window went through minimised and hidden in between, so its earlier maximised state has
    // to survive both.
    EXPECT_EQ(window.isMaximized(), maximised);
  }
  // A later start brings the window back from the tray the same way.
  ASSERT_TRUE(MinimiseToTray());
  window.RestoreWindow();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.GetTray()->GetTrayIcon(), nullptr);
  // The last loop round left the window maximised, so that is the state RestoreWindow must bring
  // back.
  EXPECT_TRUE(window.isMaximized());
}

TEST_F(TrayTest, WithoutATrayOrTheOptionMinimisingOnlyMinimises) {
  const struct {
    const char* what;
    bool tray;
    int option;
  } cases[] = {{"no tray", false, 1}, {"option off", true, 0}};
  // Each case breaks just one of the two conditions, which shows that both are needed for the
  // tray.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    trayAvailable = c.tray;
    SetOption(c.option);
    // Undoes the minimising of the previous round, so that showMinimized is a real change of
    // state.
    window.showNormal();
    window.showMinimized();
    QTest::qWait(120);  // past the 50 ms a tray would wait before hiding
    EXPECT_EQ(window.GetTray()->GetTrayIcon(), nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
  }
}

TEST_F(TrayTest, CommandMenuStartsASavedCommandUnlessItRuns) {
  const uint32_t id = AddCommand("Folder sizes");
  window.showNormal();
  ASSERT_TRUE(MinimiseToTray());
  QMenu* commands = CommandsMenu();
  ASSERT_NE(commands, nullptr);
  ASSERT_EQ(commands->actions().size(), 1);
  QAction* entry = commands->actions()[0];
  EXPECT_EQ(entry->text(), "Folder sizes");
  // The entry carries the command's id, which ties it to the saved command apart from its visible
  // text.
  EXPECT_EQ(entry->data().toULongLong(), id);

  KEL_TaskManager* tasks = window.GetTaskManager();
  KEL_CommandInfo* info = nullptr;
  ASSERT_EQ(KEL_CommandList::Of(window.GetConfigUser())->GetCommandInfo(id, &info), 1);
  // The running mark is set by hand, without a task. The menu must go by the mark and start
  // nothing.
  info->SetRunning(1);
  emit commands->triggered(entry);
  // Nothing can signal that no task was started, so a fixed wait gives a wrong start time to show
  // up.
  QTest::qWait(100);
  EXPECT_EQ(tasks->GetTaskCount(), 0u);

  info->SetRunning(0);
  emit commands->triggered(entry);
  ASSERT_TRUE(qrxtest::WaitFor([&] { return tasks->GetTaskCount() == 1; }));
  // An error ends the wait too, so a failed command is reported by the next check and not by a 30
  // second timeout.
  ASSERT_TRUE(qrxtest::WaitFor([&] {
    return tasks->GetCompletedTaskCount() + tasks->GetErrorTaskCount() == 1;
  }, 30000));
  EXPECT_EQ(tasks->GetCompletedTaskCount(), 1u);
}

TEST_F(TrayTest, IconFollowsTheTasksAndOnlyAFailureRaisesABalloon) {
  window.showNormal();
  ASSERT_TRUE(MinimiseToTray());
  RunTask(false);
  QSystemTrayIcon* icon = window.GetTray()->GetTrayIcon();
  EXPECT_EQ(icon->property("qrxIcon").toString(), ":/images/quorix_ready_16px.png");
  EXPECT_TRUE(icon->toolTip().startsWith("Quorix - "));
  EXPECT_TRUE(balloons.empty());
  RunTask(true);
  EXPECT_EQ(icon->property("qrxIcon").toString(), ":/images/quorix_error_16px.png");
  ASSERT_EQ(balloons.size(), 1u);
  EXPECT_EQ(balloons[0].first, "Quorix");
  // The balloon repeats the tooltip, so both report the failure in the same words.
  EXPECT_EQ(balloons[0].second, icon->toolTip());

  // A new icon made while a task has failed shows it without a balloon.
  window.GetTray()->SysTrayShowWindow();
  ASSERT_TRUE(MinimiseToTray());
  EXPECT_EQ(window.GetTray()->GetTrayIcon()->property("qrxIcon").toString(), ":/images/quorix_error_16px.png");
  // Still the one balloon from the failure itself: making the icon again shows the error picture
  // but does not announce it twice.
  EXPECT_EQ(balloons.size(), 1u);
}

TEST_F(TrayTest, QuitAsksAboutRunningTasksAndNoKeepsTheTray) {
  window.showNormal();
  ASSERT_TRUE(MinimiseToTray());
  auto* engine = new qrxtest::TaskTestEngine(window.GetConfigUser());
  KEL_TaskRef task;
  ASSERT_EQ(window.GetTaskManager()->StartTask(KEL_TASK_HASH, engine, nullptr, KEL_START_NOW,
                                               new qrxtest::TaskTestCtrl, &task),
            1);
  // Waits until the task is really under way, so that Quit finds one active task to ask about.
  ASSERT_TRUE(task && task->GetReady()->Wait(3000) == KEL_WAIT_SIGNALLED);
  QAction* quit = window.GetTray()->GetTrayIcon()->contextMenu()->actions().last();
  EXPECT_EQ(quit->text(), "&Quit");
  {
    qrxtest::PromptScript script;
    // The answer is queued before Quit is triggered, because the question is asked during that
    // call.
    script.Answer(QMessageBox::No);
    quit->trigger();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].text, "There is 1 active task, do you want to cancel?");
  }
  // Answering No leaves everything as it was: the icon stays and the window remains hidden.
  EXPECT_NE(window.GetTray()->GetTrayIcon(), nullptr);
  EXPECT_FALSE(window.isVisible());
  // The engine is held open until this call, so the task is let go before the fixture's window is
  // destroyed.
  engine->Finish();
}

TEST_F(TrayTest, GalleryTrayMenu) {
  AddCommand("Folder sizes");
  AddCommand("Photos & videos");
  window.showNormal();
  ASSERT_TRUE(MinimiseToTray());
  QMenu* menu = window.GetTray()->GetTrayIcon()->contextMenu();
  // Separators count as actions in a QMenu, so five is not the number of entries a user can
  // choose.
  ASSERT_EQ(menu->actions().size(), 5);
  // Qt takes a single & in a menu text as a shortcut mark, so the name's own & is doubled to be
  // shown.
  EXPECT_EQ(CommandsMenu()->actions()[1]->text(), "Photos && videos");
  EXPECT_TRUE(qrxtest::SaveToGallery(menu, "tray_menu"));
  EXPECT_TRUE(qrxtest::SaveToGallery(CommandsMenu(), "tray_menu_commands"));
}

TEST_F(TrayTest, TrayTextIsCutAtAWholeCharacter) {
  const std::string longText(300, 'x');
  window.GetTray()->UpdateTrayStatus(4, longText.c_str());
  // The prefix "Quorix - " takes 9 bytes, so 246 of the 300 letters fit before the limit of 255.
  EXPECT_EQ(window.GetTray()->GetTrayText().size(), 255u);
  // A two-byte character across the limit is left out whole.
  const std::string accented = std::string(245, 'y') + "\xC3\xA9" + "zz";
  window.GetTray()->UpdateTrayStatus(4, accented.c_str());
  // 9 bytes of prefix and 245 letters make 254. The accented character would need bytes 255 and
  // 256, so the text ends before it, and the "zz" behind it is dropped as well.
  EXPECT_EQ(window.GetTray()->GetTrayText().size(), 254u);
  window.GetTray()->UpdateTrayStatus(3, "ignored");
  // State 3 discards the given text and goes back to the bare program name, where state 4 used it.
  EXPECT_EQ(window.GetTray()->GetTrayText(), "Quorix");
}

}  // namespace
