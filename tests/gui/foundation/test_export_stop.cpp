// Exports followed in the progress dialog, stopped half-way by the user:
// Escape, the Stop button and closing the dialog's window each ask the
// export to stop, the dialog stays until it has ended, and the file that
// was at the target keeps its bytes (no temporary file left, the dialog
// reads "Operation Canceled").

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/hash/KEL_HashReport.h"
#include "core/hash/KEL_HashReporter.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/sync/KEL_SyncExporter.h"
#include "core/sync/KEL_SyncReport.h"
#include "gui/foundation/KEL_PreviewExport.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_export_stop {

using qrxtest::AnswerNextModal;
using qrxtest::FindButton;
using qrxtest::WaitUntil;

enum How { kEscape, kStop, kCloseWindow };

// Stops the progress dialog's export the way `how` says, waits until the
// export has ended and closes the dialog. What the dialog said at the end.
void StopInDialog(How how, QString* said) {
  AnswerNextModal([how, said](QDialog* dialog) {
    ASSERT_NE(dynamic_cast<KEL_ProgressDlg*>(dialog), nullptr);
    switch (how) {
      case kEscape: QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Escape); break;
      case kStop: QTest::mouseClick(FindButton(dialog, "Stop"), Qt::LeftButton); break;
      case kCloseWindow: dialog->close(); break;
    }
    EXPECT_TRUE(dialog->isVisible()) << "open until the export has ended";
    EXPECT_TRUE(WaitUntil([&] { return dialog->windowTitle() == "Error"; }, 30000));
    *said = dialog->findChild<KEL_QuorStatusLabel*>()->text();
    QTest::keyClick(qrxtest::Focused(dialog), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
  });
}

struct Big {
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_HashReport hash{nullptr, nullptr};
  KEL_SyncReport sync{&product, &user};
  Big() {
    hash.SetSignatureType(2);
    const unsigned char digest[16] = {9};
    for (int i = 0; i < 300000; ++i) {
      const std::string name = "file-" + std::to_string(i);
      KEL_FileTask task;
      task.SetDirName("/data/folder");
      task.SetFileName(name.c_str());
      task.SetSize(10);
      task.SetStatus(1);
      task.SetSignature(digest, 16);
      EXPECT_EQ(hash.AddSignature(&task), 1);
      tagKEL_SYNC_ACTION* action = sync.NewAction();
      action->type = 1;
      action->selected = 1;
      action->sourceId = static_cast<int32_t>(sync.GetPathId("/in/folder"));
      action->destId = static_cast<int32_t>(sync.GetPathId("/out/folder"));
      EXPECT_EQ(sync.SetActionName(action, name.data(), name.size()), 1);
      sync.AddAction(action);
    }
  }
};

TEST(ExportStop, EscapeStopAndCloseKeepTheOldFile) {
  Big big;
  qrxtest::TempDir dir;
  // How each window follows its export: the preview windows through
  // KEL_FollowPreviewExport, the engine windows through the progress
  // dialog over their reporter.
  const struct {
    const char* what;
    std::function<void(const std::string&)> run;
  } paths[] = {
      {"sync preview html",
       [&](const std::string& target) {
         KEL_SyncExporter exporter;
         ASSERT_EQ(exporter.StartExport(&big.sync, KEL_SYNC_EXPORT_HTML, target.c_str()), 1);
         EXPECT_EQ(KEL_FollowPreviewExport(nullptr, &exporter), 1);
         EXPECT_EQ(exporter.GetProcessStatus(), 0u);
       }},
      {"hash list csv",
       [&](const std::string& target) {
         auto reporter = std::make_unique<KEL_HashReporter>();
         ASSERT_EQ(reporter->StartExport(&big.hash, KEL_HASH_EXPORT_CSV, target.c_str()), 1);
         KEL_ProgressDlg progress(nullptr, reporter.get(), 0);
         ASSERT_EQ(progress.StartProcess(), 1);
         progress.exec();
         EXPECT_EQ(reporter->GetProcessStatus(), 0u);
       }},
  };
  for (const auto& path : paths) {
    for (How how : {kEscape, kStop, kCloseWindow}) {
      SCOPED_TRACE(std::string(path.what) + " " + std::to_string(how));
      const std::string target = dir.WriteFile("report", "the report of last week\n");
      QString said;
      StopInDialog(how, &said);
      path.run(target);
      EXPECT_EQ(said, "Operation Canceled");
      EXPECT_EQ(qrxtest::ReadFile(target), "the report of last week\n");
      EXPECT_EQ(qrxtest::ListDir(dir.path()), std::vector<std::string>{"report"});
    }
  }
}

}  // namespace
