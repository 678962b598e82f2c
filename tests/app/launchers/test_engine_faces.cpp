// Every registered engine entry has its faces, each in a place of its own:
// its commands start something and show in the main window (Command menu,
// toolbar or context menu) at places no other row takes; each saved-command
// type has exactly one editor page, its engine's own, with its name prompt,
// its add row and its view-mode row; and the lists the program builds from
// the entries (the window's engine commands, the Add menus, the command
// manager's view modes) hold each of them once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "app/mainwindow/KEL_MainActions.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "gui/engines/KEL_EngineEntry.h"

namespace {

// Takes `place` for `row`; false when another row holds it.
bool Take(std::map<int, std::string>* places, int place, const char* row) {
  return places->emplace(place, row ? row : "").second;
}

}  // namespace

TEST(EngineFaces, EveryEntryHasItsFacesInPlacesOfItsOwn) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  ASSERT_EQ(KEL_RegisterEngineEntries(), 1);
  std::map<int, std::string> menu, tool, context, add, view;
  std::map<uint32_t, int> pages;
  std::set<std::string> withoutCommands;
  size_t commands = 0;
  for (const KEL_EngineEntry* entry : KEL_GetEngineEntries()) {
    SCOPED_TRACE(entry->name);
    if (entry->commands.empty()) withoutCommands.insert(entry->name);
    for (const KEL_EngineCommand& command : entry->commands) {
      ++commands;
      EXPECT_NE(command.start, nullptr);
      EXPECT_TRUE(command.menuText || command.toolText || command.contextText) << "a command shown nowhere";
      if (command.menuText) {
        EXPECT_TRUE(Take(&menu, command.menuPlace, command.menuText)) << command.menuText;
      }
      if (command.toolText) {
        EXPECT_TRUE(Take(&tool, command.toolPlace, command.toolText)) << command.toolText;
      }
      if (command.contextText) {
        EXPECT_TRUE(Take(&context, command.contextPlace, command.contextText)) << command.contextText;
      }
    }
    for (const KEL_CommandPage& page : entry->pages) {
      SCOPED_TRACE(page.type);
      EXPECT_NE(entry->engine->commandTypes & KEL_ENGINE_TYPE(page.type), 0u) << "a page of another engine's type";
      ++pages[page.type];
      EXPECT_EQ(KEL_GetCommandPage(page.type), &page);
      EXPECT_TRUE(page.namePrompt && *page.namePrompt);
      EXPECT_NE(page.edit, nullptr);
      ASSERT_NE(page.addText, nullptr);
      ASSERT_NE(page.viewText, nullptr);
      EXPECT_TRUE(Take(&add, page.addPlace, page.addText)) << page.addText;
      EXPECT_TRUE(Take(&view, page.viewPlace, page.viewText)) << page.viewText;
    }
  }
  // One page per saved-command type; hash lists run from saved commands
  // that no editor makes.
  std::set<uint32_t> withoutPage;
  for (uint32_t type = 0; type < KEL_ENGINE_COMMAND_TYPES; ++type) {
    if (pages[type] == 0 && KEL_IsCommandTypeKnown(type)) withoutPage.insert(type);
    EXPECT_LE(pages[type], 1) << type;
  }
  EXPECT_EQ(withoutPage, std::set<uint32_t>{5});
  // Copy, move and delete are the view's own keys and menus.
  EXPECT_EQ(withoutCommands, (std::set<std::string>{"copy", "delete"}));

  // The lists built from the entries hold each face once.
  EXPECT_EQ(KEL_MainActions::GetEngineCommands().size(), commands);
  std::map<uint32_t, int> addRows, viewRows;
  for (const KEL_AddCommandRow& row : KEL_AddCommandRows()) {
    if (row.text) ++addRows[row.type];
  }
  for (const KEL_CommandViewRow& row : KEL_CommandViewRows()) ++viewRows[row.type];
  for (const auto& [type, count] : pages) {
    if (count == 0) continue;
    EXPECT_EQ(addRows[type], 1) << type;
    EXPECT_EQ(viewRows[type], 1) << type;
  }
  EXPECT_EQ(addRows.size(), add.size());
  EXPECT_EQ(viewRows.size(), view.size());
}
