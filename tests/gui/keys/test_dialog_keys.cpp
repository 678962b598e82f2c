// Return and Escape in every dialog, sent to the widget that has focus as a
// user's key would be: Return presses the focused button, else the
// dialog's default; Escape rejects. The delete confirmation and the copy
// dialog are checked against real runs of their engines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_QuorLog.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "gui/actions/KEL_ExecDlg.h"
#include "gui/appoptions/KEL_QuorAboutDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsDlg.h"
#include "gui/appoptions/KEL_QuorixOptionsTabG.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/delete/KEL_DelOptionsDlg.h"
#include "gui/dialogs/KEL_ConnectNetworkDriveDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/dialogs/KEL_ExifSelectDlg.h"
#include "gui/editors/KEL_QuorixSearchRules.h"
#include "gui/fileops/KEL_QuorixCopyDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_QuorLogDlg.h"
#include "gui/foundation/KEL_ReportOptionsDlg.h"
#include "gui/foundation/KEL_ViewLimitDlg.h"
#include "gui/options/KEL_ProcessOptionsDlg.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::FindButton;

// How a dialog stands after the key: closed by accept, closed otherwise, or still on screen.
enum Outcome { kAccepted, kRejected, kOpen };

// The outcomes are compared as words, so a failure prints "rejected" and not a bare enum number.
const char* Name(Outcome outcome) {
  return outcome == kAccepted ? "accepted" : outcome == kRejected ? "rejected" : "open";
}

// The key's name for a trace; QTest hands it back in a buffer of its own.
std::string KeyName(Qt::Key key) {
  // QTest::toString allocates with new[] and leaves the release to the caller, hence the array
  // form of unique_ptr. A null result becomes an empty string, since std::string cannot be built
  // from null.
  const std::unique_ptr<char[]> text(QTest::toString(key));
  return text ? text.get() : "";
}

Outcome Observe(QDialog* dialog) {
  // Visibility has to be asked first: result() of a dialog that has not finished is 0, the same
  // value as QDialog::Rejected, so an open dialog would pass for a rejected one.
  if (dialog->isVisible()) return kOpen;
  return dialog->result() == QDialog::Accepted ? kAccepted : kRejected;
}

// Focuses `button` (by its text without the mnemonic; none: the dialog's
// own first focus, or `focus` when given) and types `key` into whatever has
// focus then.
void Press(QDialog* dialog, const char* button, Qt::Key key, QWidget* focus = nullptr) {
  dialog->show();
  // Qt reports a focus widget only for the active window, so without this the focusWidget() call
  // below could return null.
  QApplication::setActiveWindow(dialog);
  if (button) {
    QAbstractButton* target = FindButton(dialog, button);
    // A failed ASSERT leaves Press but not its caller. The caller goes on to look at the dialog,
    // which is then still open, so the failure here is the one to read first.
    ASSERT_NE(target, nullptr) << button;
    target->setFocus();
  } else if (focus) {
    focus->setFocus();
  }
  QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  // Makes sure the key goes into this dialog and not into a window that kept the focus.
  ASSERT_TRUE(focused == dialog || dialog->isAncestorOf(focused));
  if (button) {
    // setFocus has no effect on a disabled button, and the key would then test some other widget
    // under this button's name.
    ASSERT_EQ(focused, FindButton(dialog, button));
  }
  // The key is delivered before this returns. If it opens a modal dialog with its own event loop,
  // the call returns after that dialog has closed.
  QTest::keyClick(focused, key);
}

// What the dialogs act on, built anew for each case so that no option or log entry carries over.
// The order of the members matters: `user` takes the address of `product`, and the operations take
// the address of `user`, so each must be declared after what it points to.
struct Fixture {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_DelOperation del{&user};
  KEL_CopyOperation copy{&user};
  KEL_SearchRuleList rules;
  KEL_QuorLog log{100, 0};
  KEL_ProcessLog processLog{&user};
  KEL_ConfigObj tags{"Tags"};
  qrxtest::TempDir dir;
};

// One key press and its expected end. `make` builds the dialog when the row runs, on that row's
// own Fixture, so the table itself holds no widgets.
struct Row {
  const char* dialog;
  std::function<std::unique_ptr<QDialog>(Fixture&)> make;
  const char* button;  // focused before the key; none: the dialog's first focus
  Qt::Key key;
  Outcome expected;
};

// Two edits holding "a" and "b". The tab test relies on these texts, and on the P mnemonic of the
// second label.
std::unique_ptr<QDialog> Entry(Fixture&) {
  auto form = std::make_unique<KEL_EntryDlg>(nullptr, "Names", 0);
  form->AddEntry("&Name:", "a");
  form->AddEntry("&Path:", "b");
  return form;
}

TEST(DialogKeys, ReturnPressesTheFocusedButtonEscapeRejects) {
  auto del = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_QuorExpDeleteDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.del, 0, 2,
                                                  "Delete", 7);
  };
  auto copy = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_QuorixCopyDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.copy, 0, 1,
                                               f.dir.path().c_str(), "Copy", "Copy", 15);
  };
  auto delOptions = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_DelOptionsDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.del, 7, 0, 0);
  };
  auto processOptions = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ProcessOptionsDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.rules,
                                                   "Advanced Options", 15);
  };
  auto appOptions = [](Fixture& f) -> std::unique_ptr<QDialog> {
    // Without the advanced page, whose empty data folder Save refuses.
    return std::make_unique<KEL_QuorixOptionsDlg>(nullptr, KEL_ContextView(nullptr, &f.user), 63 & ~KEL_QO_TAB_ADVANCED);
  };
  auto firstStart = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_FirstStartDlg>(nullptr, KEL_ContextView(&f.product, &f.user));
  };
  auto about = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_QuorAboutDlg>(nullptr, KEL_ContextView(&f.product, &f.user));
  };
  auto chart = [](Fixture&) -> std::unique_ptr<QDialog> { return std::make_unique<KEL_ChartDlg>(nullptr); };
  auto chartOptions = [](Fixture&) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ChartOptionsDlg>(nullptr);
  };
  auto network = [](Fixture&) -> std::unique_ptr<QDialog> {
    // The dialog is given a pointer to this list and outlives the lambda, so the list is static
    // and not a local.
    static const std::vector<std::string> points{"/mnt/a"};
    return std::make_unique<KEL_ConnectNetworkDriveDlg>(nullptr, &points);
  };
  auto exif = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ExifSelectDlg>(nullptr, &f.tags, 1);
  };
  auto nested = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_NestedRulesDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.rules);
  };
  auto viewLimit = [](Fixture&) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ViewLimitDlg>(nullptr, 25000);
  };
  auto reportOptions = [](Fixture&) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ReportOptionsDlg>(nullptr);
  };
  auto console = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_QuorLogDlg>(nullptr, "Messages", &f.log, 3);
  };
  auto processLog = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_ProcessLogDlg>(nullptr, &f.processLog);
  };
  auto properties = [](Fixture& f) -> std::unique_ptr<QDialog> {
    f.dir.WriteFile("file.txt", "x");
    auto dialog = std::make_unique<KEL_FilePropDlg>(nullptr, &f.user);
    // Init is a separate call after construction, so the factory makes it here and the dialog is
    // filled before Press shows it.
    dialog->Init((f.dir / "file.txt").c_str(), 0);
    return dialog;
  };
  auto openWith = [](Fixture& f) -> std::unique_ptr<QDialog> {
    return std::make_unique<KEL_OpenWithDlg>(nullptr, (f.dir / "file.txt").c_str());
  };
  auto exec = [](Fixture&) -> std::unique_ptr<QDialog> { return std::make_unique<KEL_ExecDlg>(nullptr, 0); };

  // A row without a button shows where Return goes by default: the delete confirmation rejects,
  // while the entry form and the view limit accept. "Close" is not uniform either: it accepts in
  // the message console, the process log and the properties, but rejects in the about box and the
  // chart. "Clear" is the one button here that must leave its dialog open.
  const Row rows[] = {
      {"delete confirmation", del, "Cancel", Qt::Key_Return, kRejected},
      {"delete confirmation", del, "Cancel", Qt::Key_Enter, kRejected},
      {"delete confirmation", del, "Delete", Qt::Key_Return, kAccepted},
      {"delete confirmation", del, nullptr, Qt::Key_Return, kRejected},
      {"delete confirmation", del, nullptr, Qt::Key_Escape, kRejected},
      {"delete confirmation", del, "Cancel", Qt::Key_Escape, kRejected},
      {"copy", copy, "Cancel", Qt::Key_Return, kRejected},
      {"copy", copy, "Copy", Qt::Key_Return, kAccepted},
      {"copy", copy, nullptr, Qt::Key_Escape, kRejected},
      {"delete options", delOptions, "OK", Qt::Key_Return, kAccepted},
      {"delete options", delOptions, "Cancel", Qt::Key_Return, kRejected},
      {"delete options", delOptions, nullptr, Qt::Key_Escape, kRejected},
      {"process options", processOptions, "OK", Qt::Key_Return, kAccepted},
      {"process options", processOptions, "Cancel", Qt::Key_Return, kRejected},
      {"process options", processOptions, nullptr, Qt::Key_Escape, kRejected},
      {"application options", appOptions, "Save", Qt::Key_Return, kAccepted},
      {"application options", appOptions, "Cancel", Qt::Key_Return, kRejected},
      {"application options", appOptions, nullptr, Qt::Key_Escape, kRejected},
      {"first start", firstStart, "Save", Qt::Key_Return, kAccepted},
      {"first start", firstStart, nullptr, Qt::Key_Escape, kRejected},
      {"about", about, "Close", Qt::Key_Return, kRejected},
      {"about", about, nullptr, Qt::Key_Escape, kRejected},
      {"entry form", Entry, "OK", Qt::Key_Return, kAccepted},
      {"entry form", Entry, "Cancel", Qt::Key_Return, kRejected},
      {"entry form", Entry, nullptr, Qt::Key_Return, kAccepted},
      {"entry form", Entry, nullptr, Qt::Key_Escape, kRejected},
      {"chart", chart, "Close", Qt::Key_Return, kRejected},
      {"chart", chart, nullptr, Qt::Key_Escape, kRejected},
      {"chart options", chartOptions, "OK", Qt::Key_Return, kAccepted},
      {"chart options", chartOptions, "Cancel", Qt::Key_Return, kRejected},
      {"chart options", chartOptions, nullptr, Qt::Key_Escape, kRejected},
      {"network drive", network, "Cancel", Qt::Key_Return, kRejected},
      {"network drive", network, nullptr, Qt::Key_Escape, kRejected},
      {"EXIF tags", exif, "OK", Qt::Key_Return, kAccepted},
      {"EXIF tags", exif, "Cancel", Qt::Key_Return, kRejected},
      {"EXIF tags", exif, nullptr, Qt::Key_Escape, kRejected},
      {"nested rules", nested, "OK", Qt::Key_Return, kAccepted},
      {"nested rules", nested, "Cancel", Qt::Key_Return, kRejected},
      {"nested rules", nested, nullptr, Qt::Key_Escape, kRejected},
      {"view limit", viewLimit, "Show", Qt::Key_Return, kAccepted},
      {"view limit", viewLimit, nullptr, Qt::Key_Return, kAccepted},
      {"view limit", viewLimit, nullptr, Qt::Key_Escape, kRejected},
      {"report options", reportOptions, "OK", Qt::Key_Return, kAccepted},
      {"report options", reportOptions, "Cancel", Qt::Key_Return, kRejected},
      {"report options", reportOptions, nullptr, Qt::Key_Escape, kRejected},
      {"message console", console, "Close", Qt::Key_Return, kAccepted},
      {"message console", console, "Clear", Qt::Key_Return, kOpen},
      {"message console", console, nullptr, Qt::Key_Escape, kRejected},
      {"process log", processLog, "Close", Qt::Key_Return, kAccepted},
      {"process log", processLog, nullptr, Qt::Key_Escape, kRejected},
      {"properties", properties, "Close", Qt::Key_Return, kAccepted},
      {"properties", properties, nullptr, Qt::Key_Escape, kRejected},
      {"open with", openWith, "Cancel", Qt::Key_Return, kRejected},
      {"open with", openWith, nullptr, Qt::Key_Escape, kRejected},
      {"command", exec, "Cancel", Qt::Key_Return, kRejected},
      {"command", exec, nullptr, Qt::Key_Escape, kRejected},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.dialog) + " / " + (row.button ? row.button : "first focus") +
                 " / " + KeyName(row.key));
    // Declared before the dialog, so the dialog is destroyed first, while the objects it points to
    // still exist.
    Fixture fixture;
    std::unique_ptr<QDialog> dialog = row.make(fixture);
    Press(dialog.get(), row.button, row.key);
    EXPECT_STREQ(Name(Observe(dialog.get())), Name(row.expected));
  }
}

TEST(DialogKeys, EntryFormStartsInTheFirstEditAndTabsInReadingOrder) {
  Fixture fixture;
  std::unique_ptr<QDialog> form = Entry(fixture);
  // The cast holds because Entry makes a KEL_EntryDlg; the base pointer does not offer the edits
  // and buttons.
  auto* entry = static_cast<KEL_EntryDlg*>(form.get());
  form->show();
  QApplication::setActiveWindow(form.get());
  // A window system may activate a window some time after show, and the focus checks below need
  // that to have happened.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(QApplication::focusWidget(), entry->GetEdit(0));
  // Puts the cursor at the end and drops any selection. With the "a" still selected, the typed "z"
  // would replace it and give "z", not "az".
  entry->GetEdit(0)->end(false);
  // The chain ends with the first edit again, so it also checks that Tab wraps round after Cancel.
  const std::vector<QWidget*> chain = {entry->GetEdit(1), entry->GetOkButton(),
                                       entry->GetCancelButton(), entry->GetEdit(0)};
  // Typing goes into the first edit.
  QTest::keyClicks(QApplication::focusWidget(), "z");
  EXPECT_EQ(entry->GetEdit(0)->text(), "az");
  for (QWidget* next : chain) {
    // The key goes to whatever has focus at the time, so one wrong stop shifts the steps after it
    // too; the first failure is the telling one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
  // The second label's mnemonic reaches its edit.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
  // The loop left the focus in the first edit, so reaching the second one here is the work of
  // Alt+P.
  EXPECT_EQ(QApplication::focusWidget(), entry->GetEdit(1));
}

// --- the two dialogs that start destructive runs -----------------------------

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link counts as present even when its target is gone. Any
  // failure of the call reads as absent.
  return lstat(path.c_str(), &st) == 0;
}

// Runs what the caller runs after an accepted confirmation: the delete
// engine over `folder`.
void DeleteIfAccepted(QDialog* dialog, Fixture& f, const std::string& folder) {
  // Closing the dialog in any other way starts no engine, so the tree must then be found as it was
  // made.
  if (dialog->result() != QDialog::Accepted) return;
  KEL_DelManager engine(&f.product, &f.user);
  KEL_ConfigObj params("Params");
  KEL_List<uint32_t> dirs, files;
  dirs.AddItem(KEL_INPUT_DIRECTORY, folder.c_str());
  // The engine gets the same f.del the dialog was opened on. The folder goes in as a directory
  // entry, and the list of files stays empty.
  ASSERT_EQ(engine.Init(&params, &f.del, &dirs, &files), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  qrxtest::WaitForEnd(&engine, 60000);
  // The run is stopped before the engine and the local lists go out of scope. Whether it deleted
  // anything is judged later, from the file tree, by `acted`.
  engine.StopProcess(0);
}

// Takes the concrete dialog type because the destination is read back from the dialog through
// GetData, not from the fixture. The dialog is closed by then but must still exist.
void CopyIfAccepted(KEL_QuorixCopyDlg* dialog, Fixture& f, const std::string& source) {
  if (dialog->result() != QDialog::Accepted) return;
  char destination[4096];
  KEL_ProcessOptions options;
  dialog->GetData(&options, destination, sizeof destination);
  KEL_CopyManager engine(nullptr, &f.user);
  // The source is passed as a folder, so it arrives under its own name: src copied into dest
  // becomes dest/src.
  ASSERT_TRUE(engine.Init(&f.copy, nullptr, {source}, {}, destination));
  ASSERT_EQ(engine.StartProcess(), 1);
  qrxtest::WaitForEnd(&engine, 60000);
  engine.StopProcess(0);
}

// What one of the two dialogs acts on: its tree, the dialog over it, the
// run an accepted dialog starts, and whether that run acted.
struct Destructive {
  const char* name;
  std::unique_ptr<QDialog> (*make)(Fixture& f);
  bool (*isOptions)(QWidget* modal);  // the dialog's advanced options
  void (*runIfAccepted)(QDialog* dialog, Fixture& f);
  bool (*acted)(Fixture& f);
};

const Destructive kDelete = {
    "delete",
    [](Fixture& f) -> std::unique_ptr<QDialog> {
      f.dir.WriteFile("victim/a.txt", "a");
      f.dir.WriteFile("victim/sub/b.txt", "b");
      return std::make_unique<KEL_QuorExpDeleteDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.del, 1, 0,
                                                    "Delete", 1);
    },
    [](QWidget* modal) { return dynamic_cast<KEL_DelOptionsDlg*>(modal) != nullptr; },
    [](QDialog* dialog, Fixture& f) { DeleteIfAccepted(dialog, f, f.dir / "victim"); },
    [](Fixture& f) {
      const bool a = Exists(f.dir / "victim/a.txt");
      // The file in the subfolder must share the fate of the one above it, so a tree deleted by
      // half fails here, whatever the return value says.
      EXPECT_EQ(a, Exists(f.dir / "victim/sub/b.txt"));
      return !a;
    }};

const Destructive kCopy = {
    "copy",
    [](Fixture& f) -> std::unique_ptr<QDialog> {
      f.dir.WriteFile("src/a.txt", "a");
      // The destination starts out empty, so a file found below it later can come only from the
      // run.
      EXPECT_EQ(mkdir((f.dir / "dest").c_str(), 0700), 0);
      return std::make_unique<KEL_QuorixCopyDlg>(nullptr, KEL_ContextView(&f.product, &f.user), &f.copy, 1, 0,
                                                 (f.dir / "dest").c_str(), "Copy", "Copy", 15);
    },
    [](QWidget* modal) { return dynamic_cast<KEL_ProcessOptionsDlg*>(modal) != nullptr; },
    [](QDialog* dialog, Fixture& f) {
      // The cast is valid because `make` of this same entry built the dialog.
      CopyIfAccepted(static_cast<KEL_QuorixCopyDlg*>(dialog), f, f.dir / "src");
    },
    [](Fixture& f) {
      // A copy must leave its source in place, so this holds whether or not the run took place.
      EXPECT_TRUE(Exists(f.dir / "src/a.txt"));
      return Exists(f.dir / "dest/src/a.txt");
    }};

// Goes beyond the dialog's result to the files on disk. The "Delete" and "Copy" rows expect the
// run to act; without them the other rows would also pass with an engine that never did anything.
TEST(DialogKeys, ReturnOnCancelOrAdvancedNeverDeletesOrCopies) {
  const struct {
    const Destructive* dialog;
    const char* button;
    Qt::Key key;
    bool acted;
  } cases[] = {{&kDelete, "Cancel", Qt::Key_Return, false},
               {&kDelete, "Cancel", Qt::Key_Enter, false},
               {&kDelete, "Advanced Options ...", Qt::Key_Return, false},
               {&kDelete, nullptr, Qt::Key_Escape, false},
               {&kDelete, nullptr, Qt::Key_Return, false},
               {&kDelete, "Delete", Qt::Key_Return, true},
               {&kCopy, "Cancel", Qt::Key_Return, false},
               {&kCopy, "Advanced Options ...", Qt::Key_Return, false},
               {&kCopy, nullptr, Qt::Key_Escape, false},
               {&kCopy, "Copy", Qt::Key_Return, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dialog->name) + " / " + (c.button ? c.button : "first focus") +
                 " / " + KeyName(c.key));
    Fixture f;
    std::unique_ptr<QDialog> dialog = c.dialog->make(f);
    const bool advanced = c.button && std::string(c.button) == "Advanced Options ...";
    bool advancedOpened = false;
    if (advanced) {
      // The options open on top; cancelling them leaves the question open.
      const Destructive* kind = c.dialog;
      // Queued before the key is sent, because Press does not return while the options are open.
      // The timer fires inside their event loop and closes them from there. If no options open
      // during Press, advancedOpened stays false and the check below fails.
      QTimer::singleShot(0, [&advancedOpened, kind] {
        QWidget* options = QApplication::activeModalWidget();
        advancedOpened = options && kind->isOptions(options);
        // Escape is sent only to the expected kind of dialog, so an unrelated modal window is not
        // taken for the options.
        if (advancedOpened) QTest::keyClick(qrxtest::Focused(options), Qt::Key_Escape);
      });
    }
    Press(dialog.get(), c.button, c.key);
    if (advanced) {
      EXPECT_TRUE(advancedOpened);
      EXPECT_TRUE(dialog->isVisible());
      // Hiding neither accepts nor rejects, so result() is still 0, which reads as rejected, and
      // runIfAccepted returns without starting an engine.
      dialog->hide();
    }
    c.dialog->runIfAccepted(dialog.get(), f);
    // Checked for rejected dialogs too: there the tree itself must show that nothing was deleted
    // or copied.
    EXPECT_EQ(c.dialog->acted(f), c.acted);
  }
}

}  // namespace
