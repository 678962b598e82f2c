// "Load Report File ...": report files written from real runs of the five
// engines open in the results window of their type; other files do not.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <string>

#include "app/engines/search/KEL_SearchLaunch.h"
#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/commands/KEL_Command.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/diskspace/KEL_SizeOperation.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/monitor/KEL_MonManager.h"
#include "core/monitor/KEL_MonOperation.h"
#include "core/search/KEL_SearchEngine.h"
#include "core/search/KEL_SearchOperation.h"
#include "core/tasks/KEL_Operation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "tests/app/launchers/LaunchRig.h"
#include "tests/support/RunToEnd.h"

namespace {

// Each Save helper runs one engine over the given root, checks a known result, writes the report
// into the fixture's tree and returns its path. The engine is local to the helper, so its report
// has to be saved before the helper returns.
class ReportOpeners : public launchrig::Rig {
 protected:
  KEL_QuorConfigUser* user() { return window.GetConfigUser(); }

  std::string SaveSizeRun(const std::string& root) {
    KEL_SizeOperation op(user());
    // Configuration and user come from the window, so the engine runs with the same settings as
    // the launcher that later opens the report.
    KEL_SizeManager engine(window.GetConfig(), user());
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
    EXPECT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    // The engine is stopped before its report is read and saved.
    engine.StopProcess(0);
    EXPECT_EQ(engine.GetSizeReport()->GetTotalFiles(), 4u);
    const std::string path = tree / "size.qzr";
    EXPECT_EQ(engine.GetSizeReport()->Save(path.c_str(), nullptr), 1);
    return path;
  }
  std::string SaveClsRun(const std::string& root) {
    KEL_ClsOperation op(user());
    op.InitDefaultOptions();
    // The plugin is named in code here, where the menu test picks the same one in the chooser
    // dialog.
    op.SetPluginName(launchrig::kDefaultPlugin);
    op.SetProcessMode(0);
    KEL_ClsManager engine(window.GetConfig(), user());
    KEL_List<uint32_t> dirs, files;
    dirs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine.Init(nullptr, &dirs, &files, &op, 1), 1);
    EXPECT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    EXPECT_EQ(engine.GetClsReport()->GetTotalFiles(), 4u);
    const std::string path = tree / "cls.qzr";
    EXPECT_EQ(engine.GetClsReport()->Save(path.c_str(), nullptr), 1);
    return path;
  }
  std::string SaveDupRun(const std::string& root) {
    KEL_DupOperation op(user());
    KEL_DupManager engine(window.GetConfig(), user());
    KEL_List<uint32_t> dirs;
    dirs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine.Init(nullptr, &op, &dirs, nullptr), 1);
    EXPECT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    // The fixture tree must yield exactly one set of duplicates.
    EXPECT_EQ(engine.GetDupReport()->GetSetList().size(), 1u);
    const std::string path = tree / "dup.qzr";
    EXPECT_EQ(engine.GetDupReport()->Save(path.c_str()), 1);
    return path;
  }
  std::string SaveSearchRun(const std::string& root) {
    KEL_SearchOperation op(user());
    // Only one of the tree's four files matches this pattern, so the report holds a single result.
    op.SetFileNamePattern(".txt");
    KEL_SearchEngine engine(window.GetConfig(), user());
    KEL_List<uint32_t> dirs, files;
    dirs.AddItem(KEL_INPUT_DIRECTORY, root.c_str());
    EXPECT_EQ(engine.Init(&op, nullptr, &dirs, &files), 1);
    EXPECT_EQ(engine.StartProcess(), 1);
    qrxtest::EndStatus(&engine);
    engine.StopProcess(0);
    EXPECT_EQ(engine.GetSearchReport()->GetResultCount(), 1u);
    // Set on the report before saving, so that the name travels in the file; the window title is
    // later searched for it.
    engine.GetSearchReport()->SetCommandName("Find my notes");
    const std::string path = tree / "search.qzr";
    EXPECT_EQ(engine.GetSearchReport()->Save(path.c_str(), nullptr), 1);
    return path;
  }
  // Unlike the other runs, this one is not waited on to finish: it watches until StopProcess, so
  // the helper has to cause a change itself.
  std::string SaveMonRun(const std::string& root) {
    KEL_MonOperation op(user());
    KEL_MonManager engine(window.GetConfig(), user());
    EXPECT_EQ(engine.Init(&op, {root}, nullptr), 1);
    EXPECT_EQ(engine.StartProcess(), 1);
    // Files written while it watches, until one is recorded.
    int n = 0;
    // Every poll writes a new file ("in/written 0.txt", then "in/written 1.txt"), so a write that
    // comes before the watch notices anything does not fail the run.
    EXPECT_TRUE(qrxtest::WaitUntil([&] {
      tree.WriteFile("in/written " + std::to_string(n++) + ".txt", "new");
      return engine.GetMonReport()->GetChangeCount() > 0;
    }));
    engine.StopProcess(0);
    const std::string path = tree / "mon.qzr";
    EXPECT_EQ(engine.GetMonReport()->Save(path.c_str(), nullptr), 1);
    return path;
  }
};

}  // namespace

// Each type opens its own window once, with the stored name for a search.
TEST_F(ReportOpeners, EveryReportTypeOpensItsWindow) {
  const std::string root = MakeTree();
  struct Case {
    const char* name;
    std::string path;
    const char* window;
  };
  // Braced initialisers are evaluated left to right, so the runs happen in row order. The monitor
  // run has to stay last: it adds files under the watched root, which would upset the file counts
  // the other helpers expect.
  const Case cases[] = {
      {"disk space", SaveSizeRun(root), "KEL_QuorixSizeDlg"},
      {"classification", SaveClsRun(root), "KEL_QuorixClsDlg"},
      {"duplicates", SaveDupRun(root), "KEL_QuorixDupDlg"},
      {"search", SaveSearchRun(root), "KEL_QuorixSearchProcDlg"},
      {"monitor", SaveMonRun(root), "KEL_QuorixMonProcDlg"},
  };
  // The helpers use EXPECT, which records a failure and carries on. This stops the test before it
  // opens reports from a failed run.
  ASSERT_FALSE(HasFailure());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    titles.clear();
    qrxtest::ReportCapture log;
    EXPECT_EQ(window.GetLauncher()->OpenReportFile(c.path.c_str()), 1);
    // Exactly one window: a second one, or none, fails before the name is compared.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.window);
    EXPECT_FALSE(log.HasSubstring("Unsupported report type"));
  }
  // The search window is titled by the command name the report stored.
  shown.clear();
  titles.clear();
  // Index 3 is the search row, so reordering the table breaks this check. The call goes straight
  // to the search launcher instead of through OpenReportFile.
  EXPECT_EQ(KEL_SearchLaunch(*window.GetLauncher()).OpenReport(cases[3].path.c_str()), 1);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_NE(titles[0].find("Find my notes"), std::string::npos) << titles[0];
}

// Files that are no report of the five types: nothing opens.
TEST_F(ReportOpeners, OtherFilesAreRefused) {
  // A saved command file.
  KEL_Command command(window.GetConfigUser());
  command.SetName("Analyze home");
  command.SetType(3);
  const std::string commandPath = tree / "command.qzn";
  ASSERT_EQ(command.Save(commandPath.c_str()), 1);
  // A state header of a type no window shows.
  KEL_ConfigObj header("State");
  // The value is given as int32_t explicitly, which fixes the type the field is stored with.
  ASSERT_EQ(header.AddField("FileType", int32_t{205}), 1);
  const std::string otherType = tree / "other.qzr";
  {
    // The inner scope ends the store's life before the launcher opens the same path.
    KEL_StringStor store;
    ASSERT_EQ(store.Create(otherType.c_str()), 1);
    ASSERT_EQ(header.Serialize(&store), 1);
    ASSERT_EQ(store.Close(), 1);
  }
  // Not a report at all.
  const std::string text = tree.WriteFile("plain.qzr", "just text\n");

  struct Case {
    const char* name;
    std::string path;
    // Text the log must contain; when empty, the row only requires that something was logged.
    const char* logged;
  };
  const Case cases[] = {
      {"command file", commandPath, ""},
      {"type 205", otherType, "Unsupported report type - 205"},
      {"plain text", text, "loading report file"},
      {"missing", tree / "none.qzr", "Error loading report file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    qrxtest::ReportCapture log;
    // A return of 0 is the refusal, against 1 for an opened report.
    EXPECT_EQ(window.GetLauncher()->OpenReportFile(c.path.c_str()), 0);
    EXPECT_TRUE(shown.empty());
    EXPECT_GT(log.count(), 0u) << "a refusal says why";
    if (*c.logged) {
      EXPECT_TRUE(log.HasSubstring(c.logged));
    }
    if (std::string(c.name) == "type 205") {
      // For this row the message must also have been logged at error level.
      EXPECT_TRUE(log.Has(c.logged, KEL_LEVEL_ERROR));
    }
  }
  // Checked once after all rows: refusals go to the log and never raise a prompt.
  EXPECT_EQ(prompts.count(), 0u);
}

// The File menu's entry asks for the file and opens it; a cancelled
// chooser opens nothing.
TEST_F(ReportOpeners, LoadReportFileAsksThenOpens) {
  const std::string path = SaveSizeRun(MakeTree());
  QAction* load = nullptr;
  // The entry is looked up by text without ampersands, directly in the File menu.
  for (QAction* top : window.menuBar()->actions())
    if (top->text().remove('&') == "File")
      for (QAction* action : top->menu()->actions())
        if (action->text().remove('&') == "Load Report File ...") load = action;
  ASSERT_NE(load, nullptr);
  ASSERT_TRUE(load->isEnabled());
  // The cancelled chooser still counts as a request, which is why two are expected below and the
  // second is the one examined.
  load->trigger();  // no answer: cancelled
  EXPECT_TRUE(shown.empty());
  prompts.ChoosePath(path);
  load->trigger();
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].kind, KEL_GuiPrompt::OpenFile);
  EXPECT_EQ(prompts.requests()[1].title, "Load Report File");
  EXPECT_EQ(prompts.requests()[1].filter, "Report Files (*.qzr)");
  // The list was not cleared between the two triggers, so a single name also shows that the
  // cancelled attempt opened nothing.
  EXPECT_EQ(shown, std::vector<std::string>({"KEL_QuorixSizeDlg"}));
}
