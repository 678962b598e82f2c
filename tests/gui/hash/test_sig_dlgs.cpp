// The signature windows over real signing and verification runs in the task
// manager: the change list after a verification of a changed tree with its
// three reports, the unchanged tree, the signatures dialog (rows, verify,
// properties, exports, delete) and the properties of a set.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/signatures/KEL_SigDescriptorFile.h"
#include "core/signatures/KEL_SigManager.h"
#include "core/signatures/KEL_SigOutput.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/signatures/KEL_QuorixSigDlg.h"
#include "gui/signatures/KEL_SigChangeListDlg.h"
#include "gui/signatures/KEL_SigPropDlg.h"
#include "tests/gui/hash/TaskRunRig.h"

namespace {

// Sets are made by real signing runs and read back from the data folder. Sign returns the id of a
// new set, Verify runs a check against it, and the tests alter the tree in between.
class SigDlgTest : public hashtest::TaskRunRig {
 protected:
  void SetUp() override {
    TaskRunRig::SetUp();
    tree = dir / "tree";
    // Three files, one in a subfolder. The signatures dialog test expects this count in its row
    // and in the summary, so a file added here changes those numbers.
    dir.WriteFile("tree/a.txt", "alpha");
    dir.WriteFile("tree/b.txt", "bravo");
    dir.WriteFile("tree/sub/c.txt", "charlie");
  }

  // Signs the tree into a new set; its id.
  int32_t Sign(const char* name) {
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, tree.c_str());
    KEL_TaskRef sign;
    EXPECT_EQ(KEL_DoSign(manager.get(), name, &dirs, nullptr, "File System Signature", &sign, KEL_START_NOW, nullptr), 1);
    if (!sign) return -1;
    // Called without loading, since nothing is read from this task's engine; the new set is looked
    // up through a fresh listing instead.
    EXPECT_EQ(Finish(sign, false), static_cast<uint32_t>(KEL_STATE_COMPLETED));
    auto list = Listing();
    // Stays -1 if the name is not found, and the function also returns -1 if no task was made, so
    // callers assert that the id is at least 0.
    int32_t id = -1;
    EXPECT_EQ(list->GetSignatureId(name, &id), 1);
    return id;
  }

  // Builds a separate manager and loads the stored list each time. It therefore shows what reached
  // the disk, independent of engines and dialogs already open.
  std::unique_ptr<KEL_SigManager> Listing() {
    auto engine = std::make_unique<KEL_SigManager>(&product, &user);
    EXPECT_EQ(engine->LoadSigList(), 1);
    return engine;
  }

  // Verifies set `id`; the loaded engine.
  KEL_SigManager* Verify(int32_t id, uint32_t* status) {
    EXPECT_EQ(KEL_DoSigVerify(manager.get(), static_cast<uint32_t>(id), "File System Verify", &verify, KEL_START_NOW, nullptr), 1);
    // On this path the caller's status is left untouched, which is why the tests set it to 0
    // beforehand.
    if (!verify) return nullptr;
    *status = Finish(verify);
    return dynamic_cast<KEL_SigManager*>(verify->GetProcessManager());
  }

  std::string tree;
  // Held in a member because the engine returned by Verify is obtained from this task and is used
  // after the call.
  KEL_TaskRef verify;
};

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names = qrxtest::ListDir(folder);
  return names;
}

TEST_F(SigDlgTest, ChangeListShowsTheChangesOfAVerificationAndWritesItsReports) {
  const int32_t id = Sign("set one");
  ASSERT_GE(id, 0);
  // The tree is altered after signing in three ways: one file changed, one removed, one added. Two
  // changes are expected, because the added file is not in the set and is not reported.
  dir.WriteFile("tree/a.txt", "ALPHA, changed");
  ASSERT_EQ(unlink((tree + "/b.txt").c_str()), 0);
  dir.WriteFile("tree/d.txt", "added after signing");
  uint32_t status = 0;
  KEL_SigManager* engine = Verify(id, &status);
  ASSERT_NE(engine, nullptr);
  // A verification that finds changes ends in a state of its own, distinct from the plain
  // completed state of an unchanged tree.
  EXPECT_EQ(status, static_cast<uint32_t>(KEL_STATE_COMPLETED_FINDINGS));
  ASSERT_NE(engine->GetOutput(), nullptr);
  KEL_SigDescriptorFile* descriptor = nullptr;
  // The descriptor comes from the list of the verifying engine itself, under the id that engine
  // holds, so both arguments of the dialog belong together.
  ASSERT_EQ(engine->GetSigList()->GetSignature(engine->GetSignatureId(), &descriptor), 1);

  KEL_SigChangeListDlg dialog(nullptr, &user, engine, descriptor);
  dialog.UpdateDialog();
  EXPECT_EQ(dialog.windowTitle(), "Change List");
  EXPECT_EQ(dialog.GetStatusLabel()->text(), "2 Changes Detected");
  QTreeWidget* view = dialog.GetChangeView();
  // A set, so the comparison does not depend on the order in which the changes are listed.
  std::set<std::pair<std::string, std::string>> rows;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    rows.insert({view->topLevelItem(i)->text(1).toStdString(), view->topLevelItem(i)->text(2).toStdString()});
  EXPECT_EQ(rows, (std::set<std::pair<std::string, std::string>>{{"Content Changed", tree + "/a.txt"},
                                                                  {"File Is Missing", tree + "/b.txt"}}));

  // Double clicks: a missing file explains itself, a changed one opens its
  // properties.
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = view->topLevelItem(i);
    view->setCurrentItem(row);
    // Made anew for each row, so the number of prompts counted below belongs to this click alone.
    qrxtest::PromptScript prompts;
    bool opened = false;
    // A handler is registered just for the changed file. The missing one answers with a message,
    // which the prompt script takes, and opens no properties dialog.
    if (row->text(1) == "Content Changed") {
      qrxtest::AnswerNextModal([&](QDialog* modal) {
        auto* props = dynamic_cast<KEL_FilePropDlg*>(modal);
        ASSERT_NE(props, nullptr);
        EXPECT_EQ(props->GetPath(), tree + "/a.txt");
        opened = true;
        props->reject();
      });
    }
    dialog.ChangeClicked(row, 1);
    if (row->text(1) == "Content Changed") {
      EXPECT_TRUE(opened);
      EXPECT_EQ(prompts.count(), 0u);
    } else {
      ASSERT_EQ(prompts.count(), 1u);
      EXPECT_EQ(prompts.requests()[0].text, "This item indicates that a previously existed file is missing.");
    }
  }

  // The report menu: HTML, CSV, text, each a report of the two changes.
  QStringList entries;
  for (QAction* action : dialog.GetReportMenu()->actions()) entries << action->text();
  ASSERT_EQ(entries, QStringList({"Save HTML Report", "Save Excel CSV Report", "Save ASCII Text Report"}));
  // In the order of this menu: HTML, CSV, text. The signatures dialog test below uses HTML, text,
  // CSV, so the two arrays are not interchangeable.
  const char* captions[] = {"Save Html Report", "Save CSV Report", "Save Text Report"};
  for (int i = 0; i < 3; ++i) {
    qrxtest::PromptScript prompts;
    const std::string path = dir / ("changes-" + std::to_string(i));
    prompts.ChoosePath(path);
    // Needed before the trigger, because the modal progress dialog of the export is closed from
    // this object's timer.
    hashtest::ProgressCloser closer;
    dialog.GetReportMenu()->actions()[i]->trigger();
    EXPECT_EQ(closer.lastState, 1);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].title, captions[i]);
    const std::string text = qrxtest::ReadFile(path);
    EXPECT_NE(text.find("a.txt"), std::string::npos) << path;
    EXPECT_NE(text.find("b.txt"), std::string::npos) << path;
    // The file added after signing must not appear in a report either.
    EXPECT_EQ(text.find("d.txt"), std::string::npos) << path;
  }
  const std::string html = qrxtest::ReadFile(dir / "changes-0");
  EXPECT_NE(html.find("<html"), std::string::npos);
}

TEST_F(SigDlgTest, UnchangedTreeVerifiesWithoutChanges) {
  const int32_t id = Sign("steady");
  ASSERT_GE(id, 0);
  uint32_t status = 0;
  KEL_SigManager* engine = Verify(id, &status);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(status, static_cast<uint32_t>(KEL_STATE_COMPLETED));
  // An engine may have no output at all when nothing changed. The null test comes first so that
  // the count is read just from an existing output.
  EXPECT_TRUE(!engine->GetOutput() || engine->GetOutput()->GetChangeCount() == 0);
}

TEST_F(SigDlgTest, SignaturesDialogListsShowsExportsAndDeletes) {
  const int32_t id = Sign("my tree");
  ASSERT_GE(id, 0);
  // The dialogs below get a plain pointer to this listing, so it is declared before them and
  // outlives them.
  auto listing = Listing();
  KEL_QuorixSigDlg dialog(nullptr, context, listing.get());
  dialog.UpdateDialog();
  EXPECT_EQ(dialog.windowTitle(), "File System Signatures");
  QTreeWidget* view = dialog.GetSignatureView();
  ASSERT_EQ(view->topLevelItemCount(), 1);
  QTreeWidgetItem* row = view->topLevelItem(0);
  EXPECT_EQ(row->text(3), "3");
  EXPECT_FALSE(row->text(4).isEmpty());
  EXPECT_EQ(row->text(5), "my tree");
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(view->currentItem(), row) << "the list opens with its first row current";
  EXPECT_TRUE(row->isSelected());

  // Without a highlighted row Verify and the exports say what is missing.
  view->setCurrentItem(nullptr);
  {
    // The block limits this script to the two refusals; the exports further down each start with a
    // script of their own.
    qrxtest::PromptScript prompts;
    dialog.VerifySignature();
    dialog.ExportCsvReport();
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].text, "Select signature to verify");
    EXPECT_EQ(prompts.requests()[1].text, "Select signature to export");
    // Still the initial result: a refused verification must not close the dialog with an answer.
    EXPECT_EQ(dialog.result(), 0);
  }

  view->setCurrentItem(row);
  // Properties: name, date, time, then the stored summary rows.
  bool seen = false;
  qrxtest::AnswerNextModal([&](QDialog* modal) {
    auto* props = dynamic_cast<KEL_SigPropDlg*>(modal);
    ASSERT_NE(props, nullptr);
    seen = true;
    EXPECT_EQ(props->windowTitle(), "my tree - Signature Properties Dialog");
    const QTreeWidget* list = props->GetPropertyView();
    // More than three rows means that at least one summary row follows the name, the date and the
    // time.
    ASSERT_GT(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "my tree");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Creation Date");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "Creation Time");
    bool files = false;
    // Starts behind the three fixed rows and searches by label, so the order of the summary rows
    // is left open.
    for (int i = 3; i < list->topLevelItemCount(); ++i)
      files |= list->topLevelItem(i)->text(0) == "Total Files" && list->topLevelItem(i)->text(1) == "3";
    EXPECT_TRUE(files);
    props->reject();
  });
  dialog.SignatureProperties();
  EXPECT_TRUE(seen);
  EXPECT_EQ(dialog.GetSignatureId(), id);

  // The three exports of the set's file list.
  const char* captions[] = {"Save Html Report", "Save Text Report", "Save CSV Report"};
  const char* filters[] = {"*.html", "*.txt", "*.csv"};
  // The type number selects the export, the caption and the filter together: 1 is the text report
  // here, with "Save Text Report" and "*.txt".
  for (int type = 0; type < 3; ++type) {
    qrxtest::PromptScript prompts;
    const std::string path = dir / ("set-" + std::to_string(type));
    prompts.ChoosePath(path);
    hashtest::ProgressCloser closer;
    if (type == 0) dialog.ExportHtmlReport();
    if (type == 1) dialog.ExportTextReport();
    if (type == 2) dialog.ExportCsvReport();
    EXPECT_EQ(closer.lastState, 1);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].title, captions[type]);
    EXPECT_EQ(prompts.requests()[0].filter, filters[type]);
    const std::string text = qrxtest::ReadFile(path);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_NE(text.find(name), std::string::npos) << path;
  }

  // Double click verifies: accepted with the id.
  {
    // A second dialog on the same listing, because verifying closes a dialog with Accepted while
    // the first one is still needed for the deletion.
    KEL_QuorixSigDlg again(nullptr, context, listing.get());
    again.UpdateDialog();
    QTreeWidgetItem* first = again.GetSignatureView()->topLevelItem(0);
    again.GetSignatureView()->setCurrentItem(first);
    again.ItemClicked(first, 5);
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(again.GetSignatureId(), id);
  }

  // Delete: "No" keeps it, "Yes" removes the set and its files; the dialog
  // stays open and Verify then asks for a selection.
  ASSERT_EQ(ListNames(dataDir).size(), 2u);
  {
    qrxtest::PromptScript prompts;
    // Queued before the call, since the question is asked and answered inside DeleteSignature.
    prompts.Answer(QMessageBox::No);
    dialog.DeleteSignature();
    EXPECT_EQ(view->topLevelItemCount(), 1);
  }
  // Selects the row again, so the second deletion does not rely on what the refused one left
  // highlighted.
  view->setCurrentItem(view->topLevelItem(0));
  // This script lives to the end of the test, so its count runs on: the question is request 0, and
  // the refusal of Verify after the deletion is request 1.
  qrxtest::PromptScript prompts;
  prompts.Answer(QMessageBox::Yes);
  dialog.DeleteSignature();
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].title, "Warning");
  EXPECT_EQ(prompts.requests()[0].text, "Are you sure you want to delete the selected signature?");
  EXPECT_EQ(view->topLevelItemCount(), 0);
  EXPECT_EQ(ListNames(dataDir), std::vector<std::string>{});
  // A fresh listing shows that the set is gone from the stored list and not just from the view.
  EXPECT_EQ(Listing()->GetSignatureCount(), 0u);
  dialog.VerifySignature();
  ASSERT_EQ(prompts.count(), 2u);
  EXPECT_EQ(prompts.requests()[1].text, "Select signature to verify");
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(SigDlgTest, SetWithoutSummaryShowsThreeRowsAndEmptyCells) {
  auto listing = Listing();
  int32_t id = -1;
  // Adds the set directly, without a signing run, so nothing has stored a summary for it.
  ASSERT_EQ(listing->AddSignature(&user, "bare", 0, &id), 1);
  KEL_SigDescriptorFile* descriptor = nullptr;
  ASSERT_EQ(listing->GetSigList()->GetSignature(id, &descriptor), 1);
  // Single-digit month, day, hour, minute and second show the padding: 3 and 7 become 03 and 07,
  // and 9, 5, 2 become 09:05:02.
  tagKEL_DATE date{2026, 3, 7, 0};
  tagKEL_TIME time{9, 5, 2};
  descriptor->SetDate(date);
  descriptor->SetTime(time);

  KEL_SigPropDlg props(nullptr, context, descriptor);
  props.UpdateDialog();
  const QTreeWidget* list = props.GetPropertyView();
  // Name, date and time come from the descriptor itself and are there even without a summary.
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(1)->text(1), "2026-03-07") << "the dialogs' date form (the C locale's here)";
  EXPECT_EQ(list->topLevelItem(2)->text(1), "09:05:02");
  // Close rejects, also from the keyboard.
  QWidget* focused = qrxtest::Focused(&props);
  EXPECT_EQ(focused, props.GetCloseButton());
  // Return presses the focused Close button, and closing counts as Rejected, as the dialog has
  // nothing to confirm.
  QTest::keyClick(focused, Qt::Key_Return);
  EXPECT_EQ(props.result(), QDialog::Rejected);

  KEL_QuorixSigDlg dialog(nullptr, context, listing.get());
  dialog.UpdateDialog();
  ASSERT_EQ(dialog.GetSignatureView()->topLevelItemCount(), 1);
  // With no summary the cells stay empty; a "0" would claim that the set was made from no files.
  EXPECT_EQ(dialog.GetSignatureView()->topLevelItem(0)->text(3), "");
  EXPECT_EQ(dialog.GetSignatureView()->topLevelItem(0)->text(4), "");
}

}  // namespace
