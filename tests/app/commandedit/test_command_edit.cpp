// The window's command editors over the real store, the real
// dialogs (answered as a user would) and desktop entries in a temporary
// desktop folder.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/appoptions/KEL_QuorixOptionsTabS.h"
#include "gui/dialogs/KEL_CommandInputsDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "platform/process/KEL_DesktopShortcut.h"
#include "platform/sys/KEL_System.h"
#include "tests/app/launchers/LaunchRig.h"

namespace {

using Step = std::function<void(QDialog*)>;

// Answers the next modal dialogs in turn, one step each.
void Answer(std::deque<Step> steps) {
  // Ends the chain: once the last step has run, no further answer is armed.
  if (steps.empty()) return;
  // The steps are captured by value, so each armed answer carries its own copy of those still to
  // come. The lambda is mutable because it removes the front one from that copy.
  qrxtest::AnswerNextModal([steps](QDialog* dialog) mutable {
    // Copied out before pop_front, which destroys the element that a reference would point to.
    Step step = steps.front();
    steps.pop_front();
    // The next answer is armed once this dialog has answered, so it meets
    // the next modal dialog (or this one shown again).
    step(dialog);
    Answer(steps);
  });
}

// Types `text` into the entry form and presses Return where the focus is.
Step TypeName(const std::string& text, std::string* title = nullptr) {
  // The text is kept by value, but title is only a pointer, so the caller's string has to live
  // until the dialog has been answered.
  return [text, title](QDialog* dialog) {
    auto* entry = qobject_cast<KEL_EntryDlg*>(dialog);
    ASSERT_NE(entry, nullptr) << dialog->metaObject()->className();
    if (title) *title = dialog->windowTitle().toStdString();
    entry->GetEdit(0)->setText(QString::fromUtf8(text.c_str()));
    entry->GetEdit(0)->setFocus();
    // The key goes to the widget that has the focus and not straight to a button, so the form's
    // own handling of Return is part of the test.
    QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Return);
  };
}

Step Escape() {
  return [](QDialog* dialog) { QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Escape); };
}

// The inputs page: "current folder" needs no list; Next goes on.
Step InputsPage(int* filesOffered = nullptr) {
  return [filesOffered](QDialog* dialog) {
    auto* inputs = qobject_cast<KEL_CommandInputsDlg*>(dialog);
    ASSERT_NE(inputs, nullptr) << dialog->metaObject()->className();
    EXPECT_EQ(inputs->GetAcceptButton()->text().remove('&'), "Next");
    // Written only when the page appears. A caller that starts with -1 can tell a page without the
    // button (0) from a wizard that showed no inputs page at all.
    if (filesOffered) {
      *filesOffered = inputs->GetAddFilesButton() && inputs->GetAddFilesButton()->isVisible();
    }
    // Picks the last entry of the mode list, so a mode added after it would change what these
    // tests choose.
    inputs->GetModeCombo()->setCurrentIndex(inputs->GetModeCombo()->count() - 1);
    inputs->GetAcceptButton()->click();
  };
}

// The options frames of some kinds are templates: their meta class is the
// frame's, KEL_OptionsDlg.
Step AcceptAs(const char* className, std::function<void(QDialog*)> fill = nullptr) {
  return [className, fill](QDialog* dialog) {
    // A wrong class is recorded as a failure but does not stop the step. The dialog is still
    // accepted, because a modal dialog left open would block the editor call.
    EXPECT_STREQ(dialog->metaObject()->className(), className);
    if (fill) fill(dialog);
    dialog->accept();
  };
}

// Tests queue answers with Answer and then call an editor, which returns once its dialogs are
// closed. Header shows the entry the store holds in memory, Load reads the stored command and
// Entry names the desktop file, so each test can check that the three agree.
class CommandEdit : public launchrig::Rig {
 protected:
  void SetUp() override {
    launchrig::Rig::SetUp();
    // The folder is only named here and not created. One test checks that it stays absent, and
    // another creates it itself to put files of the user in it.
    desk = tree / "desk";
    setenv("XDG_DESKTOP_DIR", desk.c_str(), 1);
    ASSERT_EQ(KEL_GetExeFileName(exe, sizeof exe), 1);
  }
  KEL_CommandEditors& editors() { return *window.GetCommandEditors(); }
  KEL_CommandList* store() { return KEL_CommandList::Of(window.GetConfigUser()); }
  KEL_CommandInfo* Header(const char* name) {
    // Gives null for an unknown name. Tests look the header up again after an edit instead of
    // keeping the pointer, since a rename or delete may change what it refers to.
    KEL_CommandInfo* info = nullptr;
    return store()->GetCommandInfo(name, &info) ? info : nullptr;
  }
  // A copy (6) or move (7) command to `dest` straight into the store.
  uint32_t AddCopy(const char* name, uint32_t type = 6, const char* dest = "/tmp/x") {
    // Goes past the wizards, so tests of editing, renaming and deleting do not depend on the
    // dialogs that create commands. It returns the command's id, or 0 if the store gave no header.
    KEL_Command command(window.GetConfigUser());
    command.SetName(name);
    command.SetType(type);
    KEL_CopyOperation operation(window.GetConfigUser());
    operation.SetDestDirectory(dest);
    EXPECT_EQ(operation.Serialize(command.GetData()), 1);
    KEL_CommandInfo* info = nullptr;
    EXPECT_EQ(store()->AddCommand(&command, &info), 1);
    return info ? info->GetId() : 0;
  }
  // A command whose data no operation can read.
  void AddDamaged(const char* name, uint32_t type) {
    KEL_Command command(window.GetConfigUser());
    command.SetName(name);
    command.SetType(type);
    command.GetData()->AddField("Garbage", "x");
    ASSERT_EQ(store()->AddCommand(&command, nullptr), 1);
  }
  int Load(const char* name, KEL_Command* command) {
    // An unknown name gives 0, the same result as a failed load, and leaves the command object
    // untouched.
    KEL_CommandInfo* info = Header(name);
    return info ? store()->LoadCommand(info, command) : 0;
  }
  std::string Entry(const std::string& name) { return desk + "/" + name + ".desktop"; }
  // Makes the commands folder unreachable (a file in its place) while it
  // lives; the folder comes back afterwards.
  struct BrokenStore {
    explicit BrokenStore(CommandEdit* rig) {
      std::string file;
      // The number 0 serves only to get some file name in the commands folder. The folder is what
      // stands before the last slash.
      EXPECT_EQ(rig->store()->BuildCommandFileName(0, &file), 1);
      folder = file.substr(0, file.rfind('/'));
      aside = folder + ".aside";
      // The folder is renamed, not emptied, so its commands come back unchanged. A plain file in
      // its place also stops a process running as root, which cleared permission bits would not.
      EXPECT_EQ(::rename(folder.c_str(), aside.c_str()), 0);
      // mkdir fails if the name is still taken, so this pair shows that the rename has freed it
      // before the plain file is created there.
      EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
      EXPECT_EQ(::rmdir(folder.c_str()), 0);
      FILE* f = fopen(folder.c_str(), "w");
      if (f) fclose(f);
    }
    // The plain file has to go first, because a directory cannot be renamed onto something that is
    // not a directory.
    ~BrokenStore() {
      ::unlink(folder.c_str());
      ::rename(aside.c_str(), folder.c_str());
    }
    std::string folder, aside;
  };

  std::string desk;
  char exe[4096] = {};
};

TEST_F(CommandEdit, WizardsStoreWhatTheirDialogsSet) {
  const std::string dest = tree / "dest";
  const std::string src = tree / "src";
  struct Case {
    const char* title;
    uint32_t type;
    bool inputs;
    int filesOffered;
    const char* dialog;
    std::function<void(QDialog*)> fill;
    std::function<void(const KEL_Command&)> check;
  };
  // The paths are captured by value because these functions are stored in the table and run later,
  // from inside the dialogs.
  auto copyFill = [dest](QDialog* d) {
    static_cast<KEL_QuorixCopyDlg*>(d)->GetDestinationEdit()->setText(
        QString::fromStdString(dest));
  };
  // Builds the check for both kinds that use the copy dialog. Copy and move store the same
  // operation and differ only in the DoMove flag, 0 or 1, which comes from the command type and
  // not from anything filled in.
  auto copyCheck = [this, dest](uint32_t doMove) {
    return [this, dest, doMove](const KEL_Command& c) {
      KEL_CopyOperation op(window.GetConfigUser());
      ASSERT_EQ(op.Deserialize(c.GetData()), 1);
      EXPECT_EQ(std::string(op.GetDestDirectory()), dest);
      EXPECT_EQ(op.GetProcessOptions()->GetDoMove(), doMove);
      EXPECT_EQ(op.GetProcessOptions()->GetShowProgress(), 1u);
    };
  };
  const std::vector<Case> cases = {
      {"Enter Search Command Name", 0, true, 1,
       "KEL_SearchOptionsDlg", nullptr,
       [this](const KEL_Command& c) {
         KEL_SearchOperation op(window.GetConfigUser());
         EXPECT_EQ(op.Deserialize(c.GetData()), 1);
       }},
      {"Enter Organize Command Name", 1, true, 1,
       "KEL_HsmOperationsDlg", nullptr, nullptr},
      {"Enter Sync Command Name", 9, false, -1,
       "KEL_SyncOperationDlg",
       [src, dest](QDialog* d) {
         auto* sync = static_cast<KEL_SyncOperationDlg*>(d);
         // A sync command has no inputs page, so its source folder is entered in this dialog
         // together with the destination.
         sync->GetSourceEdit()->setText(QString::fromStdString(src));
         sync->GetDestEdit()->setText(QString::fromStdString(dest));
       },
       [this, src, dest](const KEL_Command& c) {
         KEL_SyncOperation op(window.GetConfigUser());
         ASSERT_EQ(op.Deserialize(c.GetData()), 1);
         EXPECT_EQ(std::string(op.GetSourceDirectory()), src);
         EXPECT_EQ(std::string(op.GetDestDirectory()), dest);
       }},
      {"Enter Classify Command Name", 2, true, 1,
       "KEL_QuorixPluginsDlg", nullptr, nullptr},
      {"Enter Analyze Command Name", 3, true, 1,
       "KEL_OptionsDlg", nullptr,
       [this](const KEL_Command& c) {
         KEL_SizeOperation op(window.GetConfigUser());
         EXPECT_EQ(op.Deserialize(c.GetData()), 1);
       }},
      {"Enter Duplicates Command Name", 4, true, 1,
       "KEL_OptionsDlg", nullptr, nullptr},
      // A monitor watches folders: its inputs page offers no files.
      {"Enter Monitor Command Name", 10, true, 0,
       "KEL_MonOperationDlg", nullptr, nullptr},
      {"Enter Copy Command Name", 6, true, 1, "KEL_QuorixCopyDlg",
       copyFill, copyCheck(0)},
      {"Enter Move Command Name", 7, true, 1, "KEL_QuorixCopyDlg",
       copyFill, copyCheck(1)},
      {"Enter Delete Command Name", 8, true, 1,
       "KEL_OptionsDlg", nullptr,
       [this](const KEL_Command& c) {
         KEL_DelOperation op(window.GetConfigUser());
         EXPECT_EQ(op.Deserialize(c.GetData()), 1);
       }},
  };
  int updates = 0;
  QObject::connect(&window, &KEL_QuorixGui::CommandListUpdated, [&updates] { ++updates; });
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string name = "cmd " + std::to_string(n++);
    std::string title;
    int files = -1;
    // The steps must stand in the order in which the dialogs appear: name, inputs page if the kind
    // has one, then options. A wizard with an extra or a missing page would give a step the wrong
    // dialog.
    std::deque<Step> steps{TypeName(name, &title)};
    if (c.inputs) steps.push_back(InputsPage(&files));
    steps.push_back(AcceptAs(c.dialog, c.fill));
    Answer(steps);
    editors().AddCommand(c.type);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(files, c.filesOffered);
    KEL_CommandInfo* info = Header(name.c_str());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetType(), c.type);
    KEL_Command stored(window.GetConfigUser());
    ASSERT_EQ(Load(name.c_str(), &stored), 1);
    // The only look at the data for the kinds without a check function. For the others the check
    // also reads it back through the matching operation.
    EXPECT_GT(stored.GetData()->GetFieldCount(), 0u);
    if (c.check) c.check(stored);
  }
  // Ten cases and ten signals: each finished wizard announces the changed list once.
  EXPECT_EQ(updates, 10);

  // A wizard cancelled at the options leaves no trace.
  Answer({TypeName("never"), InputsPage(), Escape()});
  // The name and the inputs have been accepted by the time Escape is pressed, so this shows that
  // nothing is stored before the last dialog is accepted.
  editors().AddCommand(8);
  EXPECT_EQ(Header("never"), nullptr);
  EXPECT_EQ(updates, 10);
}

TEST_F(CommandEdit, EditingChangesOnlyTheDataAndDamagedDataByKind) {
  AddCopy("My Copy", 7, "/old");
  KEL_CommandInfo* info = Header("My Copy");
  ASSERT_NE(info, nullptr);
  // Set on the header alone, to show that saving new data does not reset what else the header
  // holds.
  info->SetShortcut("Ctrl+K");
  const uint32_t id = info->GetId();
  const std::string dest = tree / "new dest";
  // There is no step for a name, since editing starts at the inputs page.
  Answer({InputsPage(), AcceptAs("KEL_QuorixCopyDlg", [dest](QDialog* d) {
            static_cast<KEL_QuorixCopyDlg*>(d)->GetDestinationEdit()->setText(
                QString::fromStdString(dest));
          })});
  EXPECT_EQ(editors().EditCommand("My Copy"), 1);
  KEL_Command stored(window.GetConfigUser());
  ASSERT_EQ(Load("My Copy", &stored), 1);
  EXPECT_EQ(stored.GetId(), id);
  EXPECT_EQ(stored.GetType(), 7u);
  EXPECT_STREQ(Header("My Copy")->GetShortcut(), "Ctrl+K");
  KEL_CopyOperation op(window.GetConfigUser());
  ASSERT_EQ(op.Deserialize(stored.GetData()), 1);
  EXPECT_EQ(std::string(op.GetDestDirectory()), dest);

  // Damaged data: read-only kinds open with defaults and save over it; a
  // kind that could misread its targets is refused before its options.
  AddDamaged("bad analyze", 3);
  Answer({InputsPage(), AcceptAs("KEL_OptionsDlg")});
  EXPECT_EQ(editors().EditCommand("bad analyze"), 1);
  ASSERT_EQ(Load("bad analyze", &stored), 1);
  KEL_SizeOperation size(window.GetConfigUser());
  // Reading succeeds only because accepting the dialog replaced the unreadable data with the
  // options it showed.
  EXPECT_EQ(size.Deserialize(stored.GetData()), 1);

  AddDamaged("bad search", 0);
  std::vector<std::string> opened;
  // Notes the class of the dialog and then builds the usual inputs step and runs it at once. No
  // answer is queued after it, as the editor is expected to stop before the options.
  Answer({[&opened](QDialog* d) {
    opened.push_back(d->metaObject()->className());
    InputsPage()(d);
  }});
  EXPECT_EQ(editors().EditCommand("bad search"), 0);
  EXPECT_EQ(opened, std::vector<std::string>{"KEL_CommandInputsDlg"});

  // Hash commands have no editor; unknown names are reported.
  AddDamaged("hash", 5);
  qrxtest::ReportCapture reports;
  EXPECT_EQ(editors().EditCommand("hash"), 0);
  EXPECT_TRUE(reports.Has("KEL_CommandEditors::EditCommand: unsupported command type - 5"));
  EXPECT_EQ(editors().EditCommand("missing"), 0);
  EXPECT_TRUE(reports.Has("Cannot access command - missing"));
  EXPECT_EQ(editors().EditCommand(""), 0);
}

TEST_F(CommandEdit, RenameChecksInOrderAndCarriesTheDesktopEntry) {
  const uint32_t id = AddCopy("Nightly");
  AddCopy("Weekly");
  ASSERT_EQ(editors().CreateCommandShortcut("Nightly", 0), 1);
  std::string title;
  // The first three names are each refused with a message, and the form is then shown again for
  // the next answer. Only "Daily" passes, so the three messages compared below come in the order
  // of these attempts.
  Answer({TypeName("Nightly", &title), TypeName("Weekly"), TypeName("a.b"), TypeName("Daily")});
  EXPECT_EQ(editors().RenameCommand("Nightly"), 1);
  EXPECT_EQ(title, "Rename Command");
  std::vector<std::string> told;
  for (const auto& r : prompts.requests()) told.push_back(r.text.toStdString());
  EXPECT_EQ(told, (std::vector<std::string>{
                      "The new command name is identical to the last one.\n"
                      "Enter a different command name.",
                      "The specified command name already exists.\nEnter a unique command name.",
                      "The specified command name contains one\nor more special characters: "
                      "'\\/.:*?<>\"'.\n"}));
  ASSERT_NE(Header("Daily"), nullptr);
  // The id survives the rename. The desktop entry starts the command by this id, so only its file
  // name and its Name line have to follow.
  EXPECT_EQ(Header("Daily")->GetId(), id);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Nightly"), 0);
  const std::string text = qrxtest::ReadFile(Entry("Daily"));
  EXPECT_NE(text.find("Name=Daily\n"), std::string::npos);
  // The line end after the number matters: without it, id 1 would also be found in an entry that
  // runs id 12.
  EXPECT_NE(text.find(" -exec " + std::to_string(id) + "\n"), std::string::npos) << text;

  // Without an entry the rename makes none.
  Answer({TypeName("Monthly")});
  EXPECT_EQ(editors().RenameCommand("Weekly"), 1);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Monthly"), 0);

  // A store that refuses keeps the header, the file and the entry.
  {
    // Lives only for this block. The commands folder has to be back before the command is loaded
    // again below.
    BrokenStore broken(this);
    Answer({TypeName("Renamed")});
    EXPECT_EQ(editors().RenameCommand("Daily"), 0);
  }
  EXPECT_NE(Header("Daily"), nullptr);
  EXPECT_EQ(Header("Renamed"), nullptr);
  KEL_Command stored(window.GetConfigUser());
  EXPECT_EQ(Load("Daily", &stored), 1);
  EXPECT_STREQ(stored.GetName(), "Daily");
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Daily"), 1);

  // Cancel changes nothing.
  Answer({Escape()});
  EXPECT_EQ(editors().RenameCommand("Daily"), 0);
  EXPECT_NE(Header("Daily"), nullptr);
}

TEST_F(CommandEdit, DeleteAsksRemovesTheEntryAndKeepsAllOnStoreFailure) {
  AddCopy("Old");
  AddCopy("Kept");
  ASSERT_EQ(editors().CreateCommandShortcut("Old", 0), 1);
  ASSERT_EQ(editors().CreateCommandShortcut("Kept", 0), 1);

  prompts.Answer(QMessageBox::No);
  EXPECT_EQ(editors().DeleteCommand("Old", 1, 1), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Warning);
  EXPECT_EQ(prompts.requests()[0].text, "Are you sure you want to delete 'Old'?");
  // The default is No, so pressing Return without reading the question deletes nothing.
  EXPECT_EQ(prompts.requests()[0].defaultButton, QMessageBox::No);
  EXPECT_NE(Header("Old"), nullptr);

  prompts.Answer(QMessageBox::Yes);
  EXPECT_EQ(editors().DeleteCommand("Old", 1, 1), 1);
  EXPECT_EQ(Header("Old"), nullptr);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Old"), 0);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Kept"), 1);

  {
    BrokenStore broken(this);
    // No answer is queued for this call, which fails in the store. The header, the stored command
    // and the desktop entry must then all still be there, since removing the entry first would
    // leave a command without it.
    EXPECT_EQ(editors().DeleteCommand("Kept", 0, 0), 0);
  }
  EXPECT_NE(Header("Kept"), nullptr);
  KEL_Command stored(window.GetConfigUser());
  EXPECT_EQ(Load("Kept", &stored), 1);
  EXPECT_EQ(KEL_IsDesktopShortcutExists("Kept"), 1);
}

// The user's own desktop files that share a command's name: deleting the
// command keeps them, renaming away from one keeps it, renaming onto one
// asks first and keeps it on No.
TEST_F(CommandEdit, TheUsersOwnDesktopFilesOfACommandsNameAreKept) {
  const std::string own = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/web\n";
  // The fixture does not create the desktop folder, and the files of the user have to be there
  // before any command is added.
  ASSERT_EQ(::mkdir(desk.c_str(), 0755), 0);
  for (const char* name : {"Browser", "Nightly", "Daily", "Weekly", "Annual"}) {
    FILE* f = fopen(Entry(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(own.c_str(), f);
    fclose(f);
  }
  AddCopy("Browser");
  prompts.Answer(QMessageBox::Yes);
  EXPECT_EQ(editors().DeleteCommand("Browser", 1, 1), 1);
  EXPECT_EQ(Header("Browser"), nullptr);
  EXPECT_EQ(qrxtest::ReadFile(Entry("Browser")), own);

  // A command without an entry of its own: the rename neither removes the
  // old name's file nor asks about the new one's.
  AddCopy("Nightly");
  Answer({TypeName("Daily")});
  EXPECT_EQ(editors().RenameCommand("Nightly"), 1);
  EXPECT_EQ(qrxtest::ReadFile(Entry("Nightly")), own);
  EXPECT_EQ(qrxtest::ReadFile(Entry("Daily")), own);
  // The one request is the question about deleting Browser, so the rename onto an existing file
  // asked nothing.
  EXPECT_EQ(prompts.count(), 1u);

  // With its own entry, moving onto the user's file asks: No keeps the
  // user's file and the entry at its old name; Yes replaces the file and
  // the old entry goes.
  const struct {
    const char* from;
    const char* to;
    QMessageBox::StandardButton answer;
  } moves[] = {{"Monthly", "Weekly", QMessageBox::No}, {"Yearly", "Annual", QMessageBox::Yes}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.from);
    const uint32_t id = AddCopy(m.from);
    ASSERT_EQ(editors().CreateCommandShortcut(m.from, 0), 1);
    // Requests add up over the whole test, so each move is measured against the count before it.
    const size_t before = prompts.count();
    prompts.Answer(m.answer);
    Answer({TypeName(m.to)});
    // The rename succeeds with either answer. No concerns only the desktop entry, which then stays
    // under the command's old name.
    EXPECT_EQ(editors().RenameCommand(m.from), 1);
    ASSERT_EQ(prompts.count(), before + 1);
    EXPECT_EQ(prompts.requests().back().text.toStdString(),
              "A desktop shortcut named '" + std::string(m.to) +
                  "' already exists.\nReplace it with the shortcut of this command?");
    EXPECT_EQ(prompts.requests().back().defaultButton, QMessageBox::No);
    const int replaced = m.answer == QMessageBox::Yes ? 1 : 0;
    EXPECT_EQ(qrxtest::ReadFile(Entry(m.to)) == own, !replaced);
    // The id is part of the question, so a file of the user with the same name does not count.
    // After No the shortcut is at the old name (0 and 1), after Yes at the new one (1 and 0).
    EXPECT_EQ(KEL_IsCommandDesktopShortcut(m.to, id), replaced);
    EXPECT_EQ(KEL_IsCommandDesktopShortcut(m.from, id), 1 - replaced);
  }
}

TEST_F(CommandEdit, DesktopShortcutAsksBeforeReplacingUnlessTold) {
  const uint32_t id = AddCopy("Backup");
  ASSERT_EQ(editors().CreateCommandShortcut("Backup", 0), 1);
  EXPECT_EQ(prompts.count(), 0u);
  const std::string text = qrxtest::ReadFile(Entry("Backup"));
  EXPECT_NE(text.find("Exec=" + KEL_MakeDesktopExec(exe, "-exec " + std::to_string(id))),
            std::string::npos)
      << text;
  struct stat st {};
  ASSERT_EQ(::stat(Entry("Backup").c_str(), &st), 0);
  // The entry has to be executable by everyone but writable only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // From the Commands panel an existing entry is asked about.
  qrxtest::TempDir marker;
  // Appends a line that the program would not write. Whether it is still there afterwards tells if
  // the entry was kept or written anew.
  auto mark = [this] {
    FILE* f = fopen(Entry("Backup").c_str(), "a");
    fputs("# mine\n", f);
    fclose(f);
  };
  mark();
  prompts.Answer(QMessageBox::No);
  EXPECT_EQ(editors().CreateCommandShortcut("Backup", 0), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].text,
            "A desktop shortcut with the same name already exists.\n"
            "Overwrite the existing desktop shortcut?");
  EXPECT_EQ(prompts.requests()[0].defaultButton, QMessageBox::No);
  EXPECT_NE(qrxtest::ReadFile(Entry("Backup")).find("# mine"), std::string::npos);
  prompts.Answer(QMessageBox::Yes);
  EXPECT_EQ(editors().CreateCommandShortcut("Backup", 0), 1);
  EXPECT_EQ(qrxtest::ReadFile(Entry("Backup")).find("# mine"), std::string::npos);

  // The command manager replaces without asking.
  mark();
  EXPECT_EQ(editors().CreateCommandShortcut("Backup", 1), 1);
  // Still the two questions answered above, so this replacement asked nothing.
  EXPECT_EQ(prompts.count(), 2u);
  EXPECT_EQ(qrxtest::ReadFile(Entry("Backup")).find("# mine"), std::string::npos);

  qrxtest::ReportCapture reports;
  EXPECT_EQ(editors().CreateCommandShortcut("nope", 1), 0);
  EXPECT_TRUE(reports.Has("Invalid command name - nope"));
}

TEST_F(CommandEdit, ImportedNamesNeverPlaceEntriesOutsideTheDesktop) {
  for (const char* bad : {"../escape", "a/b", ".."}) {
    KEL_Command command(window.GetConfigUser());
    command.SetName(bad);
    command.SetType(6);
    EXPECT_EQ(store()->ImportCommand(&command), 0) << bad;
    // The refused import leaves no command of that name, so the request for a shortcut has to fail
    // too, even with the flag that replaces without asking.
    EXPECT_EQ(editors().CreateCommandShortcut(bad, 1), 0) << bad;
  }
  struct stat st {};
  // From the desktop folder, "../escape" would lead to escape.desktop one level up. lstat is used
  // so that even a symbolic link without a target would be noticed.
  EXPECT_NE(::lstat((tree / "escape.desktop").c_str(), &st), 0);
  EXPECT_NE(::lstat((tree / "desk").c_str(), &st), 0) << "nothing was written at all";
}

// The key goes to the command's header and its file; a key another
// command holds is refused in the dialog, and leaving it changes nothing.
TEST_F(CommandEdit, KeyboardShortcutGoesToTheHeaderAndTheFile) {
  AddCopy("Keyed");
  AddCopy("Other");
  // Gives the key a holder in the list of headers, which is enough for the dialog to refuse it in
  // the second part.
  Header("Other")->SetShortcut("Ctrl+Shift+L");

  Answer({[](QDialog* dialog) {
    auto* capture = dynamic_cast<KEL_ShortcutDlg*>(dialog);
    ASSERT_NE(capture, nullptr) << dialog->metaObject()->className();
    QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(capture->GetOkButton()->isEnabled());
    capture->GetOkButton()->click();
  }});
  EXPECT_EQ(editors().SetCommandKeyboardShortcut("Keyed"), 1);
  EXPECT_STREQ(Header("Keyed")->GetShortcut(), "Ctrl+Shift+K");
  KEL_Command stored(window.GetConfigUser());
  ASSERT_EQ(Load("Keyed", &stored), 1);
  EXPECT_STREQ(stored.GetShortcut(), "Ctrl+Shift+K");

  std::string refused;
  Answer({[&refused](QDialog* dialog) {
    auto* capture = dynamic_cast<KEL_ShortcutDlg*>(dialog);
    ASSERT_NE(capture, nullptr);
    QTest::keyClick(capture, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // Copied inside the step, because the dialog no longer exists when the text is compared.
    refused = capture->GetStatusLabel()->text().toStdString();
    EXPECT_FALSE(capture->GetOkButton()->isEnabled());
    // With the OK button disabled, the step has to close the dialog itself, or the editor call
    // would never return.
    capture->reject();
  }});
  EXPECT_EQ(editors().SetCommandKeyboardShortcut("Keyed"), 0);
  EXPECT_NE(refused.find("is already used for user command:"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Other"), std::string::npos) << refused;
  EXPECT_STREQ(Header("Keyed")->GetShortcut(), "Ctrl+Shift+K");
  // A fresh object, so that a key left in the earlier one cannot be taken for the result of this
  // load.
  KEL_Command again(window.GetConfigUser());
  ASSERT_EQ(Load("Keyed", &again), 1);
  EXPECT_STREQ(again.GetShortcut(), "Ctrl+Shift+K");

  qrxtest::ReportCapture reports;
  EXPECT_EQ(editors().SetCommandKeyboardShortcut("nope"), 0);
  EXPECT_TRUE(reports.Has("Cannot access command - nope"));
}

}  // namespace
