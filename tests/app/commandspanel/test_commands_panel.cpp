// The Commands panel over the real main window and its user command list:
// rows and icons, the double click, the context menu's entries, reordering
// with the moved command kept selected, drops of the view's selection on
// commands by their inputs mode, and, over a host of the test's own, which
// handlers hear of a changed list.
#include <QAction>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/launchers/KEL_Launcher.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/mainwindow/KEL_WindowHosts.h"
#include "app/mainwindow/KEL_WindowViewHost.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "app/panels/KEL_MultiViewCommands.h"
#include "app/panels/KEL_PanelHost.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandList.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/app/panels/PanelTestEnv.h"
#include "tests/support/app/ShippedEngines.h"

namespace {

using qrxtest::TempDir;
using qrxtest::TopTexts;
using Operation = KEL_MultiViewCommands::Operation;

// A launcher whose user-command runs are recorded instead of started (the
// running of commands is tested with the commands themselves).
class CommandsLauncher : public KEL_Launcher {
 public:
  using KEL_Launcher::KEL_Launcher;
  // Flattens one call into one string, so a test compares a whole run at once: "Case" with mode 0
  // and two null lists becomes "Case mode 0 no inputs", and a folder and a file append " dir
  // <path>" and " file <path>" in that order.
  int ExecuteUserCommand(const char* name, uint32_t inputsMode, const KEL_PathList* dirs,
                         const KEL_PathList* files) override {
    std::string run = std::string(name) + " mode " + std::to_string(inputsMode);
    if (dirs) {
      for (const std::string& dir : *dirs) run += " dir " + dir;
    }
    if (files) {
      for (const std::string& file : *files) run += " file " + file;
    }
    // Null lists are kept apart from lists that are given but empty: the latter end the text after
    // the mode number, so the two cases never compare equal.
    if (!dirs && !files) run += " no inputs";
    runs.push_back(run);
    return 1;
  }
  // In call order; it grows until a test clears it.
  std::vector<std::string> runs;
};

// A window launching through the recording launcher.
// The context comes first among the bases: made before the window, gone after it.
struct CommandsWindowContext {
  KEL_AppContext context;
};

// The context has to be a base rather than a member: members are constructed only after all bases,
// and KEL_QuorixGui already takes the context in its own constructor.
class CommandsWindow : private CommandsWindowContext, public KEL_QuorixGui {
 public:
  // Install runs after the KEL_QuorixGui base is complete, so the window can already be asked for
  // its context and hosts. The reference points into the installed launcher, so it holds only as
  // long as that launcher stays in place.
  CommandsWindow() : KEL_QuorixGui(context, nullptr), runs(Install(this)->runs) {}
  std::vector<std::string>& runs;

 private:
  // Static because it is called while the derived object is still being constructed; it works on
  // the finished base part alone.
  static CommandsLauncher* Install(KEL_QuorixGui* window) {
    auto launcher = std::make_unique<CommandsLauncher>(window->GetContext(), *window->GetHosts());
    // The plain pointer is taken before the move, which leaves the unique_ptr null.
    CommandsLauncher* installed = launcher.get();
    window->SetLauncher(std::move(launcher));
    return installed;
  }
};

// A host of the test's own: it keeps the command-list listeners with their
// receivers and tells, on a change, those whose receiver still lives.
// Nothing else of it is used here.
class ListHost : public KEL_PanelHost {
 public:
  // The receiver is kept as a QPointer, which Qt sets to null when the object is destroyed. A
  // handler therefore needs no call to unsubscribe; its entry stays in the vector and is skipped
  // from then on.
  void ListenToCommandList(QObject* receiver, std::function<void()> listener) override {
    listeners_.emplace_back(receiver, std::move(listener));
  }
  // The listeners told.
  int ListChanged() {
    int told = 0;
    for (auto& [receiver, listener] : listeners_) {
      // Checked before the call, since the listener may hold pointers into the destroyed receiver.
      if (!receiver) continue;
      listener();
      ++told;
    }
    return told;
  }
  // Counts without calling anyone, so a test can check who is subscribed before it announces a
  // change.
  int LiveListeners() const {
    int live = 0;
    for (const auto& entry : listeners_) live += entry.first ? 1 : 0;
    return live;
  }

  // This call and ClearViewFilter are tolerated; the overrides after them fail the test when a
  // panel reaches for them.
  QWidget* PanelDialogParent() override { return nullptr; }
  void ClearViewFilter() override {}
  void SetViewFilter(const std::string&) override { ADD_FAILURE(); }
  void StopViewFill() override { ADD_FAILURE(); }
  void RefillView() override { ADD_FAILURE(); }
  int OpenFolder(const char*) override { return Unexpected(); }
  int OpenBookmarkAddress(const char*) override { return Unexpected(); }
  int OpenHistoryEntry(const char*) override { return Unexpected(); }
  KEL_Launcher* PanelLauncher() override {
    Unexpected();
    return nullptr;
  }
  KEL_CommandEditors* PanelCommandEditors() override {
    Unexpected();
    return nullptr;
  }

 private:
  // ADD_FAILURE rather than an ASSERT, which works only in functions returning void: the test is
  // marked failed, yet the caller still gets a value and runs on.
  static int Unexpected() {
    ADD_FAILURE() << "not asked of the host here";
    return 0;
  }
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> listeners_;
};

class CommandsPanel : public ::testing::Test {
 protected:
  // Clears the list first, so the fourteen commands take rows 0 to 13 in the order of the table
  // and tests can rely on those numbers. Two entries are there for edge cases: "Broken" has type
  // 42, and "Case" and "case" differ in nothing but the first letter of their names.
  void SetUp() override {
    dir.WriteFile("one/keep", "");
    dir.WriteFile("two.txt", "2");
    qrxtest::StartPanelWindow(&window);
    KEL_CommandList* list = KEL_CommandList::Of(window.GetConfigUser());
    ASSERT_TRUE(list->ClearAll());
    // name, type, inputs mode
    const struct {
      const char* name;
      uint32_t type;
      uint32_t inputs;
    } made[] = {
        {"Find logs", 0, 1},     {"Tidy", 1, 0},        {"Sort out", 2, 2},
        {"Sizes", 3, 1},         {"Twins", 4, 1},       {"Sums", 5, 1},
        {"Back up", 6, 0},       {"Shift", 7, 1},       {"Purge", 8, 1},
        {"Mirror", 9, 0},        {"Watch", 10, 1},      {"Broken", 42, 1},
        {"Case", 0, 1},          {"case", 0, 0},
    };
    for (const auto& c : made) {
      auto* info = new KEL_CommandInfo();
      info->SetName(c.name);
      info->SetType(c.type);
      info->SetInputsMode(c.inputs);
      info->SetId(list->GetNextCommandId());
      ASSERT_TRUE(list->AddCommandInfo(info));
    }
    panel = window.GetLeftPanel();
    ASSERT_EQ(panel->SetViewType(KEL_MVIEW_COMMANDS), 1);
    // Fetched only after the switch, as the handler belongs to the view type. Another SetViewType
    // call on this panel, even with the same type, replaces the handler and leaves this pointer
    // stale.
    commands = dynamic_cast<KEL_MultiViewCommands*>(panel->GetHandler());
    ASSERT_NE(commands, nullptr);
    // The call is static and so shared by every Commands handler in the process. From here on the
    // menu entries end in `operations` instead of the window's own operations.
    KEL_MultiViewCommands::SetOperationCall(
        [this](KEL_PanelHost* owner, Operation operation, const std::string& name) {
          EXPECT_EQ(owner, static_cast<KEL_PanelHost*>(window.GetViewHost()));
          operations.push_back({operation, name});
          return 1;
        });
    panel->resize(300, 400);
  }
  // The recording lambda captures this fixture, so it must be dropped before the fixture goes;
  // otherwise a later test's menu entry would call into a destroyed object.
  void TearDown() override { KEL_MultiViewCommands::SetOperationCall({}); }

  // Compares exactly, letter case included, and returns null when there is no such row, which
  // tests use to see that a command is gone. Tests look a row up again after each change instead
  // of keeping the pointer.
  QTreeWidgetItem* Row(const std::string& name) {
    for (int i = 0; i < panel->topLevelItemCount(); ++i) {
      if (panel->topLevelItem(i)->text(0).toStdString() == name) return panel->topLevelItem(i);
    }
    return nullptr;
  }
  // Makes the row both current and selected, the two conditions Selected() asks for. The row must
  // not be null.
  void Choose(QTreeWidgetItem* row) {
    panel->clearSelection();
    panel->setCurrentItem(row);
    row->setSelected(true);
  }
  // A current row that is not selected counts as nothing chosen and gives an empty string.
  std::string Selected() {
    QTreeWidgetItem* row = panel->currentItem();
    return row && row->isSelected() ? row->text(0).toStdString() : std::string();
  }
  // The text must match to the letter, including the space before the dots. Only the menu's own
  // level is searched, so the entries below "Add New" are reached through that action's submenu.
  QAction* Entry(QMenu* menu, const std::string& text) {
    for (QAction* action : menu->actions()) {
      if (action->text().toStdString() == text) return action;
    }
    return nullptr;
  }

  // Declared before the window, as is the prompt script: members are destroyed in reverse order,
  // so both outlive the window that uses them.
  TempDir dir;
  qrxtest::PromptScript prompts;
  CommandsWindow window;
  KEL_MultiView* panel = nullptr;
  KEL_MultiViewCommands* commands = nullptr;
  // What the menu handed over, in order; the name is empty for the entries that add a command.
  std::vector<std::pair<Operation, std::string>> operations;
};

TEST_F(CommandsPanel, RowsIconsAndTheDoubleClick) {
  EXPECT_EQ(panel->headerItem()->text(0), "Commands");
  EXPECT_EQ(TopTexts(panel),
            QStringList({"Find logs", "Tidy", "Sort out", "Sizes", "Twins", "Sums", "Back up",
                         "Shift", "Purge", "Mirror", "Watch", "Broken", "Case", "case"}));
  const struct {
    const char* name;
    const char* icon;
  } icons[] = {
      {"Find logs", ":/images/quor_search.png"},   {"Tidy", ":/images/quor_organize_16px.png"},
      {"Sort out", ":/images/quorcls_16px.png"},   {"Sizes", ":/images/quorsize_16px.png"},
      {"Twins", ":/images/quordup_16px.png"},      {"Sums", ":/images/quorsig_16px.png"},
      {"Back up", ":/images/file_copy_16px.png"},  {"Shift", ":/images/file_move_16px.png"},
      {"Purge", ":/images/file_delete_16px.png"},  {"Mirror", ":/images/quorsync_16px.png"},
      {"Watch", ":/images/quor_monitor_16px.png"}, {"Broken", ":/images/quor_errors_16px.png"},
  };
  // "Broken" shows what a type without an engine gets: the error icon, not an empty one. "Case"
  // and "case" are left out because they share type 0 with "Find logs".
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.name);
    QTreeWidgetItem* row = Row(icon.name);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->icon(0).isNull());
    // QIcon has no comparison, so both are rendered at 16 pixels and compared as images. The null
    // check above matters because two null images compare equal.
    EXPECT_EQ(row->icon(0).pixmap(16).toImage(),
              QIcon(QString(icon.icon)).pixmap(16).toImage());
  }

  // A single click only selects; a double click runs the command with its
  // stored inputs.
  Choose(Row("Sizes"));
  // Qt signals are public functions, so the test emits the click itself and needs no mouse events
  // or row positions.
  emit panel->itemClicked(Row("Sizes"), 0);
  EXPECT_TRUE(window.runs.empty());
  emit panel->itemDoubleClicked(Row("Sizes"), 0);
  // "Sizes" is stored with inputs mode 1, yet the run is asked for with mode 0 and no lists: the
  // mode passed is not a copy of the stored one.
  EXPECT_EQ(window.runs, std::vector<std::string>{"Sizes mode 0 no inputs"});

  // A change the window makes to the list shows at once.
  KEL_CommandList* list = KEL_CommandList::Of(window.GetConfigUser());
  ASSERT_TRUE(list->DeleteCommand("Tidy"));
  // Deleting from the list alone does not refill the panel; this signal does, and the count goes
  // from 14 to 13.
  emit window.CommandListUpdated();
  EXPECT_EQ(Row("Tidy"), nullptr);
  EXPECT_EQ(panel->topLevelItemCount(), 13);
  ASSERT_TRUE(qrxtest::SaveToGallery(panel, "side_panel_commands"));
}

// Panels over a host of the test's own and the window's command list: a
// handler listens for as long as it lives, so once one panel switched to
// History and the other took a fresh Commands handler, a change reaches
// only the one Commands handler shown, and the History rows stay.
TEST_F(CommandsPanel, OnlyTheShownHandlerHearsOfAChangedList) {
  // Declared before the panels, which keep a pointer to it, so it is destroyed after them.
  ListHost host;
  KEL_MultiView shown(nullptr, &host, KEL_MVIEW_COMMANDS, nullptr, window.GetContext());
  KEL_MultiView switched(nullptr, &host, KEL_MVIEW_COMMANDS, nullptr, window.GetContext());
  // Each panel's constructor made one Commands handler, and each handler registered once.
  EXPECT_EQ(host.LiveListeners(), 2);
  EXPECT_EQ(shown.topLevelItemCount(), 14);

  // Both switches destroy the handler they replace, which takes the live count from 2 to 0. The
  // History handler does not register, the fresh Commands handler does, so the count ends at 1.
  ASSERT_EQ(switched.SetViewType(KEL_MVIEW_HISTORY), 1);
  ASSERT_EQ(shown.SetViewType(KEL_MVIEW_COMMANDS), 1);
  EXPECT_EQ(host.LiveListeners(), 1);
  // Taken before the list changes, to be compared with the same panel afterwards.
  const QStringList history = TopTexts(&switched);

  ASSERT_TRUE(KEL_CommandList::Of(window.GetConfigUser())->DeleteCommand("Tidy"));
  EXPECT_EQ(shown.topLevelItemCount(), 14) << "nothing refills before it is told";
  // The entries of the replaced handlers are still stored in the host, but their receivers read as
  // null and are passed over.
  EXPECT_EQ(host.ListChanged(), 1);
  EXPECT_EQ(shown.topLevelItemCount(), 13);
  EXPECT_FALSE(TopTexts(&shown).contains("Tidy"));
  EXPECT_EQ(switched.headerItem()->text(0), "History");
  EXPECT_EQ(TopTexts(&switched), history);
}

TEST_F(CommandsPanel, ContextMenuEntriesWithAndWithoutASelection) {
  // Built once, with nothing selected, and then triggered under several selections: the entries
  // have to read the selection when triggered, not when the menu is built.
  std::unique_ptr<QMenu> menu(commands->BuildContextMenu());
  std::vector<std::string> texts;
  for (QAction* action : menu->actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Add New", "-", "Edit Command ...", "Execute Command ...",
                                              "Set Keyboard Shortcut ...", "Create Desktop Shortcut",
                                              "Rename Command ...", "-", "Move Command Up ...",
                                              "Move Command Down ...", "-", "Delete Command"}));
  QMenu* add = Entry(menu.get(), "Add New")->menu();
  ASSERT_NE(add, nullptr);
  const struct {
    const char* text;  // "-" for a separator
    Operation operation;
  } adds[] = {
      {"File Search Command ...", Operation::kAddSearch},
      {"File Synchronization Command ...", Operation::kAddSync},
      {"File Organizing Command ...", Operation::kAddOrganize},
      {"File Classification Command ...", Operation::kAddClassify},
      {"Disk Space Analysis Command ...", Operation::kAddAnalyze},
      {"Duplicate Files Search Command ...", Operation::kAddDuplicates},
      {"-", Operation::kAddSearch},
      {"Disk Change Monitoring Command ...", Operation::kAddMonitor},
      {"-", Operation::kAddSearch},
      {"File Copy Command ...", Operation::kAddCopy},
      {"File Move Command ...", Operation::kAddMove},
      {"File Delete Command ...", Operation::kAddDelete},
  };
  // The shipped rows; an engine the program does not ship may add its own.
  const QStringList added = qrxtest::AddedEngineTexts(
      [](const KEL_EngineCommand*, const KEL_CommandPage* page) { return page ? page->addText : nullptr; });
  QStringList addTexts;
  for (QAction* action : add->actions()) addTexts << (action->isSeparator() ? QString("-") : action->text());
  // The menu's texts without those of additional engines, leaving the sequence that `adds`
  // describes.
  const QStringList kept = qrxtest::WithoutRows(addTexts, added);
  std::vector<QAction*> shipped;
  for (QAction* action : add->actions()) {
    const QString text = action->isSeparator() ? QString("-") : action->text();
    // Walks the menu once and takes an action only if it is the next text still expected. With
    // actions A, X, B and kept texts A, B, X is passed over because B is awaited. The size test
    // comes first, so the index stays in range once all are matched.
    if (shipped.size() < static_cast<size_t>(kept.size()) && text == kept[static_cast<qsizetype>(shipped.size())])
      shipped.push_back(action);
  }
  // Fatal on purpose: the loop below indexes `shipped` by the twelve rows of `adds`.
  ASSERT_EQ(shipped.size(), std::size(adds));
  for (size_t i = 0; i < std::size(adds); ++i) {
    QAction* action = shipped[i];
    SCOPED_TRACE(adds[i].text);
    // The operation in a separator's row is only a filler and is never compared, as the loop moves
    // on here.
    if (std::string(adds[i].text) == "-") {
      EXPECT_TRUE(action->isSeparator());
      continue;
    }
    EXPECT_EQ(action->text().toStdString(), adds[i].text);
    EXPECT_FALSE(action->icon().isNull());
    operations.clear();
    action->trigger();  // also on an empty selection
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].first, adds[i].operation);
    EXPECT_EQ(operations[0].second, "");
  }

  // The entries on a command: with none selected they do nothing, with one
  // they hand its exact name on.
  const struct {
    const char* text;
    Operation operation;
  } named[] = {
      {"Edit Command ...", Operation::kEdit},
      {"Set Keyboard Shortcut ...", Operation::kKeyboardShortcut},
      {"Create Desktop Shortcut", Operation::kDesktopShortcut},
      {"Rename Command ...", Operation::kRename},
      {"Delete Command", Operation::kDelete},
  };
  for (const auto& entry : named) {
    SCOPED_TRACE(entry.text);
    operations.clear();
    panel->clearSelection();
    Entry(menu.get(), entry.text)->trigger();
    EXPECT_TRUE(operations.empty());
    // "case" is used because "Case" sits right above it: a lookup that ignored letter case could
    // hand on the wrong name.
    Choose(Row("case"));
    Entry(menu.get(), entry.text)->trigger();
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].first, entry.operation);
    EXPECT_EQ(operations[0].second, "case");
  }
  panel->clearSelection();
  // Executing goes to the launcher instead of the operation call, so it is checked through `runs`
  // and apart from the table above.
  Entry(menu.get(), "Execute Command ...")->trigger();
  EXPECT_TRUE(window.runs.empty());
  Choose(Row("Case"));
  Entry(menu.get(), "Execute Command ...")->trigger();
  EXPECT_EQ(window.runs, std::vector<std::string>{"Case mode 0 no inputs"});
  EXPECT_EQ(prompts.count(), 0u);
}

// Without an injected hand-over the menu entries reach the window's own
// command operations: a key set from the panel is stored, a command
// deleted from it is gone, and the panel follows.
TEST_F(CommandsPanel, TheProgramsHandOverRunsTheWindowsOperations) {
  // Takes out the recorder set in SetUp; with an empty function the handler uses its built-in
  // hand-over.
  KEL_MultiViewCommands::SetOperationCall({});
  KEL_CommandList* list = KEL_CommandList::Of(window.GetConfigUser());
  // The commands from SetUp are list entries without operation data. These two carry a serialized
  // copy operation, matching type 6, so that one can be loaded back in full below.
  for (const char* name : {"Keyed", "Gone"}) {
    KEL_Command command(window.GetConfigUser());
    command.SetName(name);
    command.SetType(6);
    KEL_CopyOperation operation(window.GetConfigUser());
    operation.SetDestDirectory((dir / "out").c_str());
    ASSERT_EQ(operation.Serialize(command.GetData()), 1);
    ASSERT_EQ(list->AddCommand(&command, nullptr), 1);
  }
  // Adding to the list directly tells no panel, so the new rows appear only after this refresh.
  commands->RefreshContent();
  std::unique_ptr<QMenu> menu(commands->BuildContextMenu());

  ASSERT_NE(Row("Keyed"), nullptr);
  Choose(Row("Keyed"));
  // Set up before the trigger, because the modal dialog opens inside that call and has to be
  // answered before it returns.
  qrxtest::AnswerNextModal([](QDialog* modal) {
    auto* capture = dynamic_cast<KEL_ShortcutDlg*>(modal);
    ASSERT_NE(capture, nullptr) << modal->metaObject()->className();
    QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    capture->GetOkButton()->click();
  });
  Entry(menu.get(), "Set Keyboard Shortcut ...")->trigger();
  KEL_CommandInfo* info = nullptr;
  // The shortcut is kept in two places, the list's entry and the stored command itself; both are
  // read back, as an update of just one would leave them disagreeing.
  ASSERT_TRUE(list->GetCommandInfo("Keyed", &info));
  EXPECT_STREQ(info->GetShortcut(), "Ctrl+Shift+K");
  KEL_Command stored(window.GetConfigUser());
  ASSERT_EQ(list->LoadCommand(info, &stored), 1);
  EXPECT_STREQ(stored.GetShortcut(), "Ctrl+Shift+K");

  ASSERT_NE(Row("Gone"), nullptr);
  Choose(Row("Gone"));
  // Queued before the trigger for the same reason as the dialog's answer: the question is asked
  // while the entry runs.
  prompts.Answer(QMessageBox::Yes);
  Entry(menu.get(), "Delete Command")->trigger();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text, "Are you sure you want to delete 'Gone'?");
  EXPECT_FALSE(list->GetCommandInfo("Gone", &info));
  // No refresh is called here, unlike after the additions above: the deletion has to reach the
  // panel through the window.
  EXPECT_EQ(Row("Gone"), nullptr) << "the panel follows the store";
  EXPECT_NE(Row("Keyed"), nullptr);
}

TEST_F(CommandsPanel, MovesRefreshAndKeepTheCommandSelected) {
  std::unique_ptr<QMenu> menu(commands->BuildContextMenu());
  auto order = [&] {
    std::vector<std::string> names;
    for (const QString& text : TopTexts(panel)) names.push_back(text.toStdString());
    return names;
  };
  const std::vector<std::string> start = order();
  const struct {
    const char* name;
    const char* entry;
    int newRow;
  } moves[] = {
      {"Find logs", "Move Command Up ...", 0},  // already first
      {"case", "Move Command Down ...", 13},    // already last
      {"case", "Move Command Up ...", 12},      // past "Case", told apart by case
      {"Tidy", "Move Command Down ...", 2},
  };
  // The moves run one after another on the same list, so each expected row builds on the earlier
  // ones. The first two stay put at the ends, then "case" goes from 13 to 12 and "Tidy" from 1 to
  // 2.
  for (const auto& move : moves) {
    SCOPED_TRACE(std::string(move.entry) + " " + move.name);
    Choose(Row(move.name));
    Entry(menu.get(), move.entry)->trigger();
    EXPECT_EQ(Selected(), move.name);
    EXPECT_EQ(panel->indexOfTopLevelItem(panel->currentItem()), move.newRow);
    // The list itself moved, not only the panel.
    KEL_CommandList::Node* node = KEL_CommandList::Of(window.GetConfigUser())->GetHead();
    // Walks as many steps from the head as the row number says. A list that is too short ends the
    // loop on null, which the next assertion catches.
    for (int i = 0; i < move.newRow && node; ++i) node = node->GetNext();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetItem()->GetName(), move.name);
  }
  std::vector<std::string> expected = start;
  // The net effect of the four moves: "Case" and "case" trade places, and so do "Tidy" and "Sort
  // out".
  std::swap(expected[12], expected[13]);
  std::swap(expected[1], expected[2]);
  EXPECT_EQ(order(), expected);

  // Selecting by name tells names apart by letter case.
  commands->SelectCommand("Case");
  EXPECT_EQ(Selected(), "Case");
  commands->SelectCommand("case");
  EXPECT_EQ(Selected(), "case");
  // Selecting another command must replace the earlier choice, not add to it.
  EXPECT_EQ(panel->selectedItems().size(), 1);
}

TEST_F(CommandsPanel, DropsRunCommandsWhoseInputsTheUserSupplies) {
  ASSERT_TRUE(qrxtest::OpenAndWait(&window, dir.path()));
  // The view's selection: the folder and the file.
  QAbstractItemView* view = window.GetListWidget();
  window.GetCommands()->SetListView();
  // Waits until the window has finished reading, so that selecting everything covers both the
  // folder and the file.
  ASSERT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  view->selectAll();
  // NoUpdate moves the current index without touching the selection, which must keep both entries.
  view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
  window.GetSelection()->ListItemSelected();

  QMimeData ours, foreign;
  // The payload is empty: the format alone marks the drag as the view's own, and the paths seen in
  // the runs below come from the window's selection.
  ours.setData(KEL_MultiViewDropTarget::kMimeFormat, QByteArray());
  foreign.setText("x");
  const struct {
    const char* name;
    QMimeData* data;
    bool accepted;
  } drops[] = {
      {"Find logs", &ours, true},  // inputs from the user
      {"Tidy", &ours, false},      // stored inputs
      {"Sort out", &ours, false},  // the current folder
      {"Broken", &ours, true},     // the type does not matter here
      {"Find logs", &foreign, false},
  };
  for (const auto& drop : drops) {
    SCOPED_TRACE(drop.name);
    window.runs.clear();
    const QPoint at = panel->visualItemRect(Row(drop.name)).center();
    // Each row is tried without a modifier and with Alt held, which must change neither the answer
    // nor the action.
    for (Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier),
                                            Qt::KeyboardModifiers(Qt::AltModifier)}) {
      QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, drop.data, Qt::LeftButton,
                          modifiers);
      commands->DragMove(&move);
      EXPECT_EQ(move.isAccepted(), drop.accepted);
      // The highlight follows acceptance: a refused command must not look like a possible target.
      EXPECT_EQ(commands->GetHighlightedRow() == Row(drop.name), drop.accepted);
      if (drop.accepted) {
        EXPECT_EQ(move.dropAction(), Qt::CopyAction) << "always a copy";
      }
      QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, drop.data, Qt::LeftButton, modifiers);
      EXPECT_EQ(commands->Drop(&event), drop.accepted ? 1 : 0);
      EXPECT_EQ(event.isAccepted(), drop.accepted);
      // The highlight has to go after a refused drop as well as after an accepted one.
      EXPECT_EQ(commands->GetHighlightedRow(), nullptr);
    }
    // Although "Find logs" is stored with mode 1, the drop passes mode 0 together with explicit
    // lists, folders before files.
    const std::string run = std::string(drop.name) + " mode 0 dir " + dir.path() + "/one file " +
                            dir.path() + "/two.txt";
    const std::vector<std::string> expected =
        drop.accepted ? std::vector<std::string>{run, run} : std::vector<std::string>{};
    // An accepted row has run twice, once for each modifier; a refused one not at all.
    EXPECT_EQ(window.runs, expected);
  }

  // A pending copy is given up for the drop; the view's selection stays.
  window.GetSelection()->CopySelected();
  // Makes sure a copy really is pending; without it the zero expected after the drop would prove
  // nothing.
  ASSERT_NE(window.GetSelection()->GetClipboardMode(), 0u);
  window.runs.clear();
  const QPoint at = panel->visualItemRect(Row("Shift")).center();
  QDropEvent event(at, Qt::CopyAction, &ours, Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(commands->Drop(&event), 1);
  EXPECT_EQ(window.GetSelection()->GetClipboardMode(), 0u);
  ASSERT_EQ(window.runs.size(), 1u);
  // rfind with position 0 can match only at the start, so this checks the prefix: the command, the
  // mode and at least one folder.
  EXPECT_EQ(window.runs[0].rfind("Shift mode 0 dir ", 0), 0u) << window.runs[0];

  // Nothing selected: told, nothing runs.
  view->clearSelection();
  window.runs.clear();
  QDropEvent none(at, Qt::CopyAction, &ours, Qt::LeftButton, Qt::NoModifier);
  EXPECT_EQ(commands->Drop(&none), 0);
  EXPECT_TRUE(window.runs.empty());
  // The user has been shown at least one message; its wording is left open.
  EXPECT_FALSE(prompts.requests().empty());
}

}  // namespace
