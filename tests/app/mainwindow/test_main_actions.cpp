// The main window's command table and the engines' commands: each row is
// the command it says it is, each key command runs exactly one command (the
// item keys never at the computer root), and the menu bar holds one entry
// for each command that has a menu text, none for anything else.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_MainActions.h"
#include "app/mainwindow/KEL_QuorExpBookmark.h"
#include "app/mainwindow/KEL_QuorixGui.h"
#include "core/config/KEL_KeyCommand.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_main_actions {

using Engines = std::vector<KEL_MainActions::EngineCommand>;

// The key command and the computer-root rule of a command, the window's
// own or an engine's (the engines' keys work everywhere).
uint32_t KeyOf(KEL_MainActions::Command id, const Engines& engines) {
  if (id < KEL_MainActions::kCommandCount) return KEL_MainActions::GetTable(nullptr)[id].keyCommand;
  return engines.at(static_cast<size_t>(id - KEL_MainActions::kFirstEngineCommand)).command->keyCommand;
}
int KeyInFolder(KEL_MainActions::Command id) {
  return id < KEL_MainActions::kCommandCount ? KEL_MainActions::GetTable(nullptr)[id].keyInFolder : 0;
}

TEST(MainActionsTable, RowsStandInCommandOrderAndEachRunsSomething) {
  size_t count = 0;
  const KEL_MainActions::Entry* table = KEL_MainActions::GetTable(&count);
  ASSERT_EQ(count, static_cast<size_t>(KEL_MainActions::kCommandCount));
  for (size_t i = 0; i < count; ++i) {
    // The table is read by command: a row out of place runs another's handler.
    EXPECT_EQ(static_cast<size_t>(table[i].id), i);
    EXPECT_NE(table[i].run, nullptr) << i;
  }
}

TEST(MainActionsTable, EveryKeyCommandRunsExactlyOneCommand) {
  size_t count = 0;
  const KEL_MainActions::Entry* table = KEL_MainActions::GetTable(&count);
  const Engines engines = KEL_MainActions::GetEngineCommands();
  ASSERT_FALSE(engines.empty());
  for (uint32_t key = 0; key < KEL_KEYCMD_COUNT; ++key) {
    int rows = 0;
    for (size_t i = 0; i < count; ++i) rows += table[i].keyCommand == key;
    for (const auto& engine : engines) rows += engine.command->keyCommand == key;
    EXPECT_EQ(rows, 1) << KEL_KeyCommand::GetCmdName(key);
    const KEL_MainActions::Command command = KEL_MainActions::CommandOfKey(key);
    ASSERT_NE(command, KEL_MainActions::kCommandCount) << KEL_KeyCommand::GetCmdName(key);
    EXPECT_EQ(KeyOf(command, engines), key);
  }
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(table[i].keyCommand == KEL_KEYCMD_NONE || table[i].keyCommand < KEL_KEYCMD_COUNT) << i;
  }
  for (const auto& engine : engines) {
    EXPECT_TRUE(engine.command->keyCommand == KEL_KEYCMD_NONE || engine.command->keyCommand < KEL_KEYCMD_COUNT)
        << engine.entry->name;
  }
  // Numbers outside the key table (a hand-edited configuration) run nothing.
  EXPECT_EQ(KEL_MainActions::CommandOfKey(KEL_KEYCMD_COUNT), KEL_MainActions::kCommandCount);
  EXPECT_EQ(KEL_MainActions::CommandOfKey(KEL_KEYCMD_NONE), KEL_MainActions::kCommandCount);

  size_t defaults = 0;
  const tagKEL_KEY_BINDING* bindings = KEL_KeyCommand::GetDefaultBindings(&defaults);
  for (size_t i = 0; i < defaults; ++i) {
    EXPECT_NE(KEL_MainActions::CommandOfKey(bindings[i].cmdId), KEL_MainActions::kCommandCount)
        << bindings[i].key;
  }
}

TEST(MainActionsTable, OnlyTheItemKeysStayOffTheComputerRoot) {
  // The keys that act on the items of a folder; every other key works at
  // the computer root too.
  const std::vector<std::string> itemKeys = {"DELETE",  "COPY",      "CUT",    "PASTE",   "SELECT-ALL",
                                             "GO-UP",   "OPEN-WITH", "RENAME", "COPY-TO", "MOVE-TO"};
  for (uint32_t key = 0; key < KEL_KEYCMD_COUNT; ++key) {
    const std::string name = KEL_KeyCommand::GetCmdName(key);
    const KEL_MainActions::Command command = KEL_MainActions::CommandOfKey(key);
    ASSERT_NE(command, KEL_MainActions::kCommandCount) << name;
    const bool item = std::find(itemKeys.begin(), itemKeys.end(), name) != itemKeys.end();
    EXPECT_EQ(KeyInFolder(command) != 0, item) << name;
  }
}

// Every entry of a menu and its submenus.
void Collect(const QMenu* menu, std::vector<QAction*>* entries) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    if (action->menu()) {
      Collect(action->menu(), entries);
    } else {
      entries->push_back(action);
    }
  }
}

TEST(MainActionsWindow, TheMenuBarHoldsOneEntryPerCommandWithAMenuText) {
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  ASSERT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
  window.GetConfigUser()->SetFirstStart(0);
  ASSERT_EQ(window.InitInterface(), 1);
  KEL_MainActions* actions = window.GetActions();
  ASSERT_NE(actions, nullptr);
  // The history menu is made shortly after the start.
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  QTest::qWait(50);

  std::map<const QAction*, int> seen;
  for (QAction* top : window.menuBar()->actions()) {
    std::vector<QAction*> entries;
    Collect(top->menu(), &entries);
    for (const QAction* entry : entries) {
      // The user's bookmarks and the history's locations are no commands.
      if (qobject_cast<const KEL_QuorExpBookmark*>(entry) || !entry->data().isNull()) continue;
      ++seen[entry];
    }
  }
  size_t count = 0;
  const KEL_MainActions::Entry* table = KEL_MainActions::GetTable(&count);
  size_t withText = 0;
  for (size_t i = 0; i < count; ++i) {
    QAction* action = actions->GetMenuAction(table[i].id);
    if (!table[i].text) {
      EXPECT_EQ(action, nullptr) << i;
      continue;
    }
    ++withText;
    ASSERT_NE(action, nullptr) << table[i].text;
    EXPECT_EQ(seen[action], 1) << table[i].text;
  }
  // The engines' commands with a menu text, one entry each.
  const Engines engines = KEL_MainActions::GetEngineCommands();
  for (size_t i = 0; i < engines.size(); ++i) {
    const auto id = static_cast<KEL_MainActions::Command>(KEL_MainActions::kFirstEngineCommand + i);
    QAction* action = actions->GetMenuAction(id);
    if (!engines[i].command->menuText) {
      EXPECT_EQ(action, nullptr) << engines[i].entry->name;
      continue;
    }
    ++withText;
    ASSERT_NE(action, nullptr) << engines[i].command->menuText;
    EXPECT_EQ(seen[action], 1) << engines[i].command->menuText;
  }
  // Nothing in those menus is outside the table.
  EXPECT_EQ(seen.size(), withText);
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace test_main_actions
