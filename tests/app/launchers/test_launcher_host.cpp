// The launcher over a host that is not the main window: it asks the host for
// the selection and the location and stops where they say no, before any
// dialog, task or change of the host's state.

#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/engines/copy/KEL_CopyLaunch.h"
#include "app/engines/delete/KEL_DelLaunch.h"
#include "app/engines/hash/KEL_HashLaunch.h"
#include "app/engines/organize/KEL_HsmLaunch.h"
#include "app/engines/signatures/KEL_SigLaunch.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// A host that records what the launcher asks of it; its selection step
// takes nothing.
class RecordingHost : public KEL_LaunchHost {
 public:
  explicit RecordingHost(KEL_AppContext& context)
      : location(context.GetConfig(), context.GetConfigUser(), 0) {}

  QWidget* DialogParent() override { return &parent; }
  int TakeSelection(int, int) override {
    calls.push_back("selection");
    return 0;
  }
  KEL_PathList* SelectedDirs() override { return &dirs; }
  KEL_PathList* SelectedFiles() override { return &files; }
  int SelectedFoldersText(char* buffer, size_t size) override {
    if (size) *buffer = '\0';
    return 1;
  }
  void SelectionLaunched() override { calls.push_back("launched"); }
  void EndPendingClipboard() override { calls.push_back("clipboard"); }
  KEL_ExpLocation* ShownLocation() override { return &location; }
  void KeepRowAfterSelection(int keep) override { calls.push_back("row " + std::to_string(keep)); }
  void ReReadLocation() override { calls.push_back("reread"); }
  void RunCanceled(const KEL_TaskRef&) override { calls.push_back("canceled"); }
  void DecorateCommandDialog(QWidget*) override { calls.push_back("decorate"); }
  void SummariseRun(const KEL_TaskRef&) override { calls.push_back("summary"); }
  void CommandsChanged() override { calls.push_back("commands"); }

  QWidget parent;
  KEL_ExpLocation location;
  KEL_PathList dirs;
  KEL_PathList files;
  std::vector<std::string> calls;
};

class LauncherHost : public ::testing::Test {
 protected:
  LauncherHost() {
    launcher.SetWindowHook([this](QDialog* dialog) {
      windows.push_back(dialog->metaObject()->className());
      QTimer::singleShot(0, dialog, &QDialog::reject);
    });
  }
  // Shows a folder, or the computer root.
  void Show(int computerRoot) {
    if (!computerRoot) host.location.SetPath("/tmp");
    host.location.SetComputerRoot(computerRoot);
  }

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  RecordingHost host{context};
  KEL_Launcher launcher{context, host};
  std::vector<std::string> windows;
};

// A launch over the launcher: its own slot or an engine's launch step.
using Slot = std::function<void(KEL_Launcher&)>;

TEST_F(LauncherHost, ALaunchOverTheSelectionStopsWhenTheSelectionStepTakesNothing) {
  const struct {
    const char* name;
    Slot slot;
  } launches[] = {
      {"disk space", &KEL_Launcher::StartQuorSize},
      {"classification", &KEL_Launcher::StartQuorCls},
      {"duplicates", &KEL_Launcher::StartQuorDup},
      {"search", &KEL_Launcher::QuorSearch},
      {"monitor", &KEL_Launcher::QuorMonitor},
      {"organizer", [](KEL_Launcher& l) { KEL_HsmLaunch(l).OrganizeFiles(); }},
      {"hash", [](KEL_Launcher& l) { KEL_HashLaunch(l).StartQuorHash(); }},
      {"signature", [](KEL_Launcher& l) { KEL_SigLaunch(l).CreateFileSystemSignature(); }},
      {"copy to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartCopyTo(); }},
      {"move to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartMoveTo(); }},
      {"delete", [](KEL_Launcher& l) { KEL_DelLaunch(l).StartDelete(); }},
  };
  Show(0);
  for (const auto& s : launches) {
    SCOPED_TRACE(s.name);
    host.calls.clear();
    windows.clear();
    s.slot(launcher);
    EXPECT_EQ(host.calls, std::vector<std::string>{"selection"}) << "asked once, nothing after";
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(host.dirs.empty() && host.files.empty()) << "the input lists stay as they were";
  }
}

TEST_F(LauncherHost, CopyMoveAndDeleteDoNotAskForTheSelectionAtTheComputerRoot) {
  const struct {
    const char* name;
    Slot slot;
  } launches[] = {
      {"copy to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartCopyTo(); }},
      {"move to", [](KEL_Launcher& l) { KEL_CopyLaunch(l).StartMoveTo(); }},
      {"delete", [](KEL_Launcher& l) { KEL_DelLaunch(l).StartDelete(); }},
  };
  Show(1);
  launcher.SetPresetDestination("/somewhere");
  for (const auto& s : launches) {
    SCOPED_TRACE(s.name);
    host.calls.clear();
    s.slot(launcher);
    EXPECT_TRUE(host.calls.empty());
  }
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(prompts.count(), 0u);
  EXPECT_EQ(launcher.GetPresetDestination(), "/somewhere") << "kept for a launch that happens";
}

TEST_F(LauncherHost, ADropOnACommandThatIsNotSavedLeavesTheClipboardAndTheSelectionAlone) {
  Show(0);
  EXPECT_EQ(launcher.ExecuteDroppedCommand(), 0) << "no drop command";
  launcher.SetDropCommand("Not saved");
  EXPECT_EQ(launcher.ExecuteDroppedCommand(), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(launcher.GetDropCommand(), "Not saved");
  EXPECT_EQ(prompts.count(), 0u);
}

}  // namespace
