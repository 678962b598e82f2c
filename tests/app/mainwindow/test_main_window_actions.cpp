// Every command a user reaches in the main window, as one text: the menu
// bar with its sub-menus, the toolbars, the item context menu in each
// selection state it tells apart, and the key bindings. With
// QRX_ACTION_DUMP set the text is written to that file, so two builds can
// be compared; the checks hold either way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_WindowCommands.h"
#include "app/navigator/KEL_DirViewController.h"
#include "app/navigator/KEL_ExpManager.h"
#include "app/navigator/KEL_ExpModel.h"
#include "app/navigator/KEL_QuorixListWidget.h"
#include "app/navigator/KEL_QuorixTreeWidget.h"
#include "app/navigator/KEL_QuorixView.h"
#include "app/navigator/KEL_SelectionModel.h"
#include "core/config/KEL_KeyCommand.h"
#include "gui/foundation/KEL_AppContext.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "tests/app/navigator/DiskRows.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"
#include "app/navigator/KEL_LocationController.h"

namespace test_main_window_actions {

// How many receivers a signal of an object has (the question QObject only
// answers its own kind).
struct SignalPeek : QObject {
  static int Receivers(const QObject* object, const char* signal) {
    return (object->*(&SignalPeek::receivers))(signal);
  }
};

// The receivers Qt itself gives a menu's triggered signal where it sits: in
// a menu bar, in another menu, or alone (a context menu); more are the
// program's own.
int OwnMenuReceivers(const QMenu* menu) {
  static const auto inside = [] {
    QMenuBar bar;
    QMenu* top = bar.addMenu("top");
    QMenu* sub = top->addMenu("sub");
    QMenu alone;
    return std::array<int, 3>{SignalPeek::Receivers(top, SIGNAL(triggered(QAction*))),
                              SignalPeek::Receivers(sub, SIGNAL(triggered(QAction*))),
                              SignalPeek::Receivers(&alone, SIGNAL(triggered(QAction*)))};
  }();
  int place = 2;
  for (const QObject* owner : menu->menuAction()->associatedObjects()) {
    if (qobject_cast<const QMenuBar*>(owner)) place = 0;
    else if (qobject_cast<const QMenu*>(owner) && place == 2) place = 1;
  }
  return SignalPeek::Receivers(menu, SIGNAL(triggered(QAction*))) - inside[static_cast<size_t>(place)];
}

// The receivers Qt itself gives an action's triggered signal for each menu
// and toolbar showing it, measured on probes; more are the program's own.
int QtActionReceivers(const QAction* action) {
  static const auto probes = [] {
    QMenu menu;
    QToolBar bar;
    return std::array<int, 2>{SignalPeek::Receivers(menu.addAction("probe"), SIGNAL(triggered(bool))),
                              SignalPeek::Receivers(bar.addAction("probe"), SIGNAL(triggered(bool)))};
  }();
  int count = 0;
  for (const QObject* owner : action->associatedObjects()) {
    if (qobject_cast<const QMenu*>(owner)) count += probes[0];
    if (qobject_cast<const QToolBar*>(owner)) count += probes[1];
  }
  return count;
}

// Whether triggering the action reaches the program: its own signal, or
// that of a menu it sits in (history and bookmark entries are read by their
// menu).
bool Wired(const QAction* action) {
  if (SignalPeek::Receivers(action, SIGNAL(triggered(bool))) > QtActionReceivers(action)) return true;
  for (const QObject* owner : action->associatedObjects()) {
    if (const auto* menu = qobject_cast<const QMenu*>(owner); menu && OwnMenuReceivers(menu) > 0) return true;
  }
  return false;
}

struct Dump {
  std::string text;
  // Entries (with their menu path) that open nothing and run nothing.
  std::vector<std::string> unwired;

  void Actions(const QList<QAction*>& actions, int depth, const std::string& path) {
    for (const QAction* action : actions) {
      text += qrxtest::ActionLine(action, depth);
      if (action->isSeparator()) continue;
      const std::string name = path + "/" + action->text().toStdString();
      if (QMenu* menu = action->menu()) {
        Actions(menu->actions(), depth + 1, name);
      } else if (!qobject_cast<const QWidgetAction*>(action) && !Wired(action)) {
        // A widget action (the navigation bar's address) is a widget, not a command.
        unwired.push_back(name);
      }
    }
  }
  void Section(const std::string& title) { text += title + ":\n"; }
};

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "text"; }

QAbstractItemView* View(KEL_QuorixGui* window) {
  if (window->GetExpManager()->GetLocation()->IsComputerRoot() ||
      window->GetCommands()->GetViewMode() == KEL_VIEW_DETAILS) {
    return window->GetTreeWidget();
  }
  return window->GetListWidget();
}

// Selects the rows of these names (the last one current) and recounts, as
// clicks do; true when every name was listed.
bool Select(KEL_QuorixGui* window, const std::vector<std::string>& names) {
  QAbstractItemView* view = View(window);
  view->clearSelection();
  window->GetSelection()->ClearSelection(1, 0);
  KEL_ExpModel* model = window->GetView()->GetFileModel();
  for (const std::string& name : names) {
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r) {
      if (name == model->GetItem(r)->name) row = r;
    }
    const QModelIndex index = view->model()->index(row, 0);
    if (!index.isValid()) return false;
    view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  window->GetSelection()->UpdateSelectStatus();
  return true;
}

void ContextMenu(Dump* dump, KEL_QuorixGui* window, const std::string& state) {
  dump->Section("context menu, " + state);
  std::unique_ptr<QMenu> menu(window->GetActions()->BuildContextMenu());
  ASSERT_NE(menu, nullptr) << state;
  dump->Actions(menu->actions(), 1, "context menu (" + state + ")");
}

// The whole dump of a window started with the product's defaults.
std::string DumpWindow(std::vector<std::string>* unwired) {
  qrxtest::TempDir dir;
  const std::string root = dir / "tree";
  mkdir(root.c_str(), 0755);
  for (const char* folder : {"alpha", "zeta"}) mkdir((root + "/" + folder).c_str(), 0755);
  for (const char* file : {"notes.txt", "photo.jpg", "run.bat", "tool.exe", "table.csv"}) {
    Touch(root + "/" + file);
  }

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  EXPECT_EQ(qrxtest::LoadContext(window), 1) << "product configuration beside the test program";
  window.GetConfigUser()->SetFirstStart(0);
  window.GetConfigUser()->SetViewMode(KEL_VIEW_LIST);
  EXPECT_EQ(window.InitInterface(), 1);
  // The history menu is rebuilt shortly after the start.
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  QTest::qWait(50);

  Dump dump;
  dump.Section("menu bar");
  dump.Actions(window.menuBar()->actions(), 1, "menu bar");
  for (const QToolBar* bar : window.findChildren<QToolBar*>()) {
    dump.Section("toolbar \"" + bar->objectName().toStdString() + "\"" +
                 (bar->isVisibleTo(&window) ? "" : " (hidden)"));
    dump.Actions(bar->actions(), 1, bar->objectName().toStdString());
  }

  // The item context menu in a folder, by selection.
  EXPECT_TRUE(window.GetLocationController()->OpenLocation(root.c_str(), 1, 1));
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  const struct {
    const char* state;
    std::vector<std::string> names;
  } inFolder[] = {
      {"nothing selected", {}},
      {"a file", {"table.csv"}},
      {"a text file", {"notes.txt"}},
      {"an image file", {"photo.jpg"}},
      {"a BAT file", {"run.bat"}},
      {"an EXE file", {"tool.exe"}},
      {"two files", {"notes.txt", "table.csv"}},
      {"a folder", {"alpha"}},
      {"two folders", {"alpha", "zeta"}},
      {"a folder and a file", {"alpha", "notes.txt"}},
  };
  for (const auto& c : inFolder) {
    EXPECT_TRUE(Select(&window, c.names)) << c.state;
    if (c.names.empty()) window.GetSelection()->ClearSelection(0, 0);
    ContextMenu(&dump, &window, std::string("folder, ") + c.state);
  }
  // A cut waiting to be pasted, nothing selected.
  EXPECT_TRUE(Select(&window, {"notes.txt"}));
  window.GetSelection()->CutSelected();
  window.GetSelection()->ClearSelection(0, 0);
  ContextMenu(&dump, &window, "folder, a cut waiting, nothing selected");
  window.GetSelection()->SetClipboardMode(0);

  // At the computer root: a writable and a read-only disk.
  window.GetSelection()->ClearSelection(1, 0);
  window.GetLocationController()->GoHome();
  EXPECT_TRUE(qrxtest::WaitUntil([&] { return !window.IsReading(); }));
  const std::vector<tagKEL_DISK_VOLUME> volumes = qrxtest::WritableAndReadOnlyDisks();
  window.GetViewController()->FillDiskList(&volumes);
  const struct {
    const char* state;
    int row;  // -1: none
  } atRoot[] = {{"nothing selected", -1}, {"a disk", 0}, {"a read-only disk", 1}};
  for (const auto& c : atRoot) {
    qrxtest::SelectDiskRow(&window, c.row);
    ContextMenu(&dump, &window, std::string("computer root, ") + c.state);
  }

  // The keys the dispatcher reads from the user configuration, in its order.
  dump.Section("key bindings");
  for (auto* node = window.GetConfigUser()->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext()) {
    const KEL_KeyCommand* command = node->GetItem();
    dump.text += "  " + std::string(node->GetName() ? node->GetName() : "") + " -> " +
                 std::to_string(command->GetCmdId()) + " " + command->GetName() + "\n";
  }
  EXPECT_EQ(prompts.count(), 0u);
  *unwired = dump.unwired;
  return dump.text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first line of `text` holding `part` (empty when none).
std::string LineWith(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return {};
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? std::string::npos : end - begin - 1);
}

TEST(MainWindowActions, DumpNamesEveryCommandOnceWiredAndEveryDefaultKey) {
  std::vector<std::string> unwired;
  const std::string dump = DumpWindow(&unwired);
  if (const char* path = std::getenv("QRX_ACTION_DUMP"); path && *path) {
    QSaveFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path;
    ASSERT_EQ(file.write(dump.data(), static_cast<qint64>(dump.size())), static_cast<qint64>(dump.size()));
    ASSERT_TRUE(file.commit()) << path;
  }

  // Every entry runs something: a split that drops a connection shows here.
  EXPECT_TRUE(unwired.empty()) << "entries wired to nothing: " << ::testing::PrintToString(unwired);

  // The menus, the toolbar and each context menu hold the engine commands,
  // with their pictures.
  const struct {
    const char* entry;
    const char* icon;
  } entries[] = {{"text=\"&Search Files ...\"", "icon=\":/images/quor_find_name_16px.png|:/images/quor_search.png\""},
                 {"text=\"E&xit\"", "icon=\"none\""},
                 {"text=\"&Hash Signatures ...\"", "icon=\":/images/quorsig_16px.png\""},
                 {"text=\"Manage &Commands ...\"", ":/images/commands_16px.png"},
                 {"text=\"Check For &Updates ...\"", "icon=\"none\""},
                 {"text=\"&Thumbnails\"", "checked=0"},
                 {"text=\"Duplicates\"", ":/images/quordup.png"},
                 {"text=\"Layouts\"", ":/images/quor_layouts.png"}};
  for (const auto& e : entries) {
    EXPECT_TRUE(Has(LineWith(dump, e.entry), e.icon)) << e.entry << " " << e.icon;
  }
  size_t menus = 0;
  for (size_t at = dump.find("context menu, "); at != std::string::npos;
       at = dump.find("context menu, ", at + 1)) {
    const size_t end = dump.find("\ncontext menu, ", at + 1);
    const std::string menu = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
    EXPECT_TRUE(Has(LineWith(menu, "text=\"Search Files ...\""), ":/images/quor_search.png")) << menu;
    EXPECT_TRUE(Has(menu, "text=\"Find Duplicate Files ...\"")) << menu;
    ++menus;
  }
  EXPECT_EQ(menus, 14u);

  // Each binding the product installs by default reaches the dispatcher.
  size_t count = 0;
  const tagKEL_KEY_BINDING* bindings = KEL_KeyCommand::GetDefaultBindings(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    const std::string line = std::string("  ") + bindings[i].key + " -> " + std::to_string(bindings[i].cmdId) +
                             " " + KEL_KeyCommand::GetCmdName(bindings[i].cmdId) + "\n";
    EXPECT_TRUE(Has(dump, line)) << line;
  }
}

}  // namespace test_main_window_actions
