// The command editors over a host that is not the main window: their
// dialogs open over the host's parent, and only a change that went through
// refills the host's panels and then tells the listeners; a cancelled or
// refused one tells nobody.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/commands/KEL_CommandEditorHost.h"
#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace editorshost {

// A host that records the refills of its panels; it has no runner.
class RecordingHost : public KEL_CommandEditorHost {
 public:
  QWidget* EditorParent() override { return &parent; }
  void RefreshCommandPanels() override { events.push_back("panels"); }
  KEL_QuorixManager* CommandRunner() override { return nullptr; }

  QWidget parent;
  std::vector<std::string> events;
};

class CommandEditorsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DESKTOP_DIR", (dir / "desk").c_str(), 1);
    ::mkdir((dir / "data").c_str(), 0700);
    KEL_QuorConfigUser* user = context.GetConfigUser();
    user->SetDataDirectory((dir / "data").c_str());
    user->SetConfigFileName((dir / "user.qzn").c_str());
    QObject::connect(&editors, &KEL_CommandEditors::CommandListUpdated,
                     [this] { host.events.push_back("listeners"); });
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

  KEL_CommandList* store() { return context.GetConfigUser()->GetCommandList(); }
  // A copy command straight into the store.
  void Add(const char* name) {
    KEL_Command command(context.GetConfigUser());
    command.SetName(name);
    command.SetType(6);
    KEL_CopyOperation operation(context.GetConfigUser());
    operation.SetDestDirectory("/tmp/x");
    ASSERT_EQ(operation.Serialize(command.GetData()), 1);
    ASSERT_EQ(store()->AddCommand(&command, nullptr), 1);
  }
  bool Stored(const char* name) {
    KEL_CommandInfo* info = nullptr;
    return store()->GetCommandInfo(name, &info) != 0;
  }

  qrxtest::TempDir dir;
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  RecordingHost host;
  KEL_CommandEditors editors{context, host};
};

// The next modal dialog: its parent is recorded; with a name it is typed
// and confirmed, without one the dialog is closed.
void AnswerNext(QWidget** parent, const char* name) {
  const std::string text = name ? name : "";
  const bool type = name != nullptr;
  qrxtest::AnswerNextModal([parent, text, type](QDialog* dialog) {
    *parent = dialog->parentWidget();
    auto* entry = qobject_cast<KEL_EntryDlg*>(dialog);
    if (type && entry) {
      entry->GetEdit(0)->setText(QString::fromUtf8(text.c_str()));
      entry->GetEdit(0)->setFocus();
      QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Return);
    } else {
      dialog->reject();
    }
  });
}

TEST_F(CommandEditorsHost, OnlyAChangeThatWentThroughRefillsThePanelsThenTellsTheListeners) {
  const std::vector<std::string> told = {"panels", "listeners"};
  const std::vector<std::string> nobody;
  const struct {
    const char* name;
    const char* answer;  // the name typed into the dialog; none: closed
    bool dialog;         // a dialog is expected
    std::function<int(KEL_CommandEditors&)> call;
    int result;
    std::vector<std::string> events;
  } cases[] = {
      {"rename", "Renamed", true, [](KEL_CommandEditors& e) { return e.RenameCommand("Old"); }, 1,
       told},
      {"rename cancelled", nullptr, true,
       [](KEL_CommandEditors& e) { return e.RenameCommand("Old"); }, 0, nobody},
      {"delete", nullptr, false, [](KEL_CommandEditors& e) { return e.DeleteCommand("Old", 0, 1); },
       1, told},
      {"delete for a caller that refills itself", nullptr, false,
       [](KEL_CommandEditors& e) { return e.DeleteCommand("Old", 0, 0); }, 1, nobody},
      {"delete refused by the store", nullptr, false,
       [](KEL_CommandEditors& e) { return e.DeleteCommand("Not saved", 0, 1); }, 0, nobody},
      {"add cancelled at the name", nullptr, true,
       [](KEL_CommandEditors& e) {
         e.AddCommand(6);
         return 0;
       },
       0, nobody},
      {"the manager closed", nullptr, true,
       [](KEL_CommandEditors& e) {
         e.ManageCommands();
         return 1;
       },
       1, told},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (Stored("Renamed")) {
      ASSERT_EQ(store()->DeleteCommand("Renamed"), 1);
    }
    if (!Stored("Old")) Add("Old");
    host.events.clear();
    QWidget* parent = nullptr;
    if (c.dialog) AnswerNext(&parent, c.answer);
    EXPECT_EQ(c.call(editors), c.result);
    EXPECT_EQ(host.events, c.events);
    if (c.dialog) {
      EXPECT_EQ(parent, &host.parent) << "the dialog opens over the host's parent";
    }
  }
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace editorshost
