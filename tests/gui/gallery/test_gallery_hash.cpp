// Gallery pictures of the hash results window and its record properties,
// the signature type chooser, the signatures dialog with a set's
// properties, the change list of a verification and the cleanup dialog,
// each over a real run in the task manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

#include "core/cleanup/KEL_ClupManager.h"
#include "core/hash/KEL_HashManager.h"
#include "core/signatures/KEL_SigManager.h"
#include "gui/cleanup/KEL_CleanUpDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/hash/KEL_HashSigPropDlg.h"
#include "gui/hash/KEL_QuorixHashDlg.h"
#include "gui/hash/KEL_SigTypeDlg.h"
#include "gui/signatures/KEL_QuorixSigDlg.h"
#include "gui/signatures/KEL_SigChangeListDlg.h"
#include "gui/signatures/KEL_SigPropDlg.h"
#include "platform/sys/KEL_System.h"
#include "tests/gui/hash/TaskRunRig.h"

namespace {

using qrxtest::SaveToGallery;

// Runs hashing, signing, verifying and cleanup scans as tasks, then opens the result dialogs on
// the engine that did the work or on a list loaded afterwards. A test starts a task, lets Finish
// see it through, takes the engine from the task and only then builds a dialog. HashGallery holds
// the steps the tests share and the Documents tree they work on. g_places carries the root folder
// from CleanupPicture to GalleryPlaces, which is installed as a plain function and so cannot reach
// the fixture.
std::string g_places;

// Answers a system folder lookup with a folder below g_places. With g_places "/x", id 3 gives
// "/x/temp" and 1; id 1, whose entry is null, and ids from 6 up give 0 and leave folder untouched.
int GalleryPlaces(uint32_t id, std::string* folder) {
  const char* names[] = {"history", nullptr, "cookies", "temp", "trash", "firefox"};
  if (id >= 6 || !names[id]) return 0;
  *folder = g_places + "/" + names[id];
  return 1;
}

class HashGallery : public hashtest::TaskRunRig {
 protected:
  void SetUp() override {
    // Comes first because the files below are written through the rig's dir.
    TaskRunRig::SetUp();
    tree = dir / "Documents";
    const char* names[] = {"budget 2026.ods", "holiday/beach.jpg", "holiday/sunset.jpg", "notes.txt",
                           "letters/insurance.odt", "letters/landlord.odt", "backup.tar"};
    unsigned i = 1;
    for (const char* name : names) {
      // The size grows with the square of the position, 1000, 4000, 9000 and so on to 49000 bytes
      // for the seventh, so no two files have the same size or content.
      dir.WriteFile(std::string("Documents/") + name, std::string(1000u * i * i, 'x'));
      ++i;
    }
  }
  std::string tree;

  // Hashes the tree (SHA256) in the task manager, which keeps `task`; its
  // engine, none when the run could not start.
  KEL_HashManager* HashTree(KEL_TaskRef* task) {
    KEL_HashCommandOperation op(&user);
    op.GetOperation()->SetSignatureType(0);
    KEL_List<uint32_t> dirs;
    dirs.AddItem(0, tree.c_str());
    if (KEL_DoHash(manager.get(), &op, &dirs, nullptr, "Hash Signatures", task, KEL_START_NOW, nullptr) != 1)
      return nullptr;
    Finish(*task);
    // The cast gives null for a process manager of another type, so callers test for null whether
    // the start or the cast failed. They also keep the task reference in scope for as long as they
    // use the engine.
    return dynamic_cast<KEL_HashManager*>((*task)->GetProcessManager());
  }

  // Verifies `set` and saves the change list of some changes as `picture`,
  // no column cut where there is room.
  void ChangeListPicture(KEL_SigDescriptorFile* set, const std::string& picture) {
    KEL_TaskRef verify;
    // A failed ASSERT leaves only this helper; the test that called it carries on with its next
    // statement.
    ASSERT_EQ(KEL_DoSigVerify(manager.get(), static_cast<uint32_t>(set->GetSignatureId()), "File System Verify", &verify,
                                   KEL_START_NOW, nullptr),
              1);
    Finish(verify);
    auto* engine = dynamic_cast<KEL_SigManager*>(verify->GetProcessManager());
    ASSERT_NE(engine, nullptr);
    KEL_SigDescriptorFile* verified = nullptr;
    // The dialog gets the descriptor found by id in the verifying engine's own list, not the
    // caller's `set`, which was loaded before the verification.
    ASSERT_EQ(engine->GetSigList()->GetSignature(engine->GetSignatureId(), &verified), 1);
    KEL_SigChangeListDlg changes(nullptr, &user, engine, verified);
    changes.UpdateDialog();
    // Callers must alter the signed files before they call this; a list without changes stops here
    // and no picture is saved.
    ASSERT_GT(changes.GetChangeView()->topLevelItemCount(), 0);
    EXPECT_TRUE(SaveToGallery(&changes, picture));
    EXPECT_EQ(qrxtest::CutColumns(&changes), std::vector<std::string>{});
  }

  // The cleanup window over a scan of places below `root` (with files in
  // them, or empty), saved as `picture`.
  void CleanupPicture(const std::string& root, const std::string& picture, bool files = true) {
    g_places = root;
    int i = 0;
    for (const char* name : {"history/places.db", "history/session.db", "cookies/c.txt", "temp/build.o",
                             "temp/scratch.txt", "firefox/cache2/entries/A1", "firefox/cache2/entries/B2",
                             "firefox/cache2/entries/C3", "trash/files/old.odt"}) {
      const std::string path = g_places + "/" + name;
      // Makes the folder part of the path: ".../temp/build.o" gives ".../temp". The single quotes
      // keep a root with spaces in one piece, so the root must not contain a single quote itself.
      ASSERT_EQ(std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()), 0);
      if (!files) continue;
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      // Sizes rise in steps of 20000 bytes, from 20000 for the first file to 180000 for the ninth.
      const std::string content(20000u * ++i, 'z');
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    // Has to be in place before the scan starts and is taken out only after Finish, so that the
    // scan looks up the gallery's folders and later lookups do not.
    KEL_SetSysDirectoryHook(&GalleryPlaces);
    KEL_TaskRef scan;
    ASSERT_EQ(KEL_DoCleanUpScan(manager.get(), "Disk Cleanup Scan", &scan, KEL_START_NOW, nullptr), 1);
    Finish(scan);
    KEL_SetSysDirectoryHook(nullptr);
    auto* engine = dynamic_cast<KEL_ClupManager*>(scan->GetProcessManager());
    ASSERT_NE(engine, nullptr);
    KEL_CleanUpDlg dialog(nullptr, nullptr, context, engine);
    dialog.UpdateDialog();
    EXPECT_TRUE(SaveToGallery(&dialog, picture));
    EXPECT_EQ(qrxtest::CutColumns(&dialog), std::vector<std::string>{});
    // The banner shows every line of its sentence.
    const QLabel* banner = dialog.GetStatusLabel();
    // Compares the height the label has with the height its text needs at the present width, so a
    // sentence that wraps to more lines than fit fails here.
    EXPECT_GE(banner->height(), banner->heightForWidth(banner->width())) << banner->text().toStdString();
  }
};

TEST_F(HashGallery, HashResultsPropertiesAndTypeChooser) {
  KEL_SigTypeDlg chooser(nullptr, &user);
  EXPECT_TRUE(SaveToGallery(&chooser, "hash_signature_type"));

  KEL_TaskRef task;
  KEL_HashManager* engine = HashTree(&task);
  ASSERT_NE(engine, nullptr);
  KEL_QuorixHashDlg dialog(nullptr, context, engine);
  dialog.UpdateDialog();
  dialog.GetFileView()->setCurrentItem(dialog.GetFileView()->topLevelItem(1));
  EXPECT_TRUE(SaveToGallery(&dialog, "hash_results"));
  EXPECT_EQ(qrxtest::CutColumns(&dialog), std::vector<std::string>{});

  KEL_HashReport* report = engine->GetHashReport();
  tagKEL_HASH_RECORD* record = nullptr;
  // Record 0 of the report, chosen independently of row 1 selected in the window above.
  ASSERT_EQ(report->GetSignature(0, &record), 1);
  KEL_HashSigPropDlg props(nullptr, 0, report, record, report->FullName(record));
  EXPECT_TRUE(SaveToGallery(&props, "hash_record_properties"));
}

TEST_F(HashGallery, SignaturesPropertiesAndChangeList) {
  KEL_List<uint32_t> dirs;
  dirs.AddItem(0, tree.c_str());
  for (const char* name : {"Documents before the move", "Documents weekly"}) {
    KEL_TaskRef sign;
    ASSERT_EQ(KEL_DoSign(manager.get(), name, &dirs, nullptr, "File System Signature", &sign, KEL_START_NOW, nullptr), 1);
    Finish(sign, false);
  }
  KEL_SigManager listing(&product, &user);
  // Loads the list into a manager of its own, so both signing runs must have finished by now. The
  // descriptor taken from it below is used until the end of the test, and `listing` lives as long.
  ASSERT_EQ(listing.LoadSigList(), 1);
  {
    KEL_QuorixSigDlg dialog(nullptr, context, &listing);
    dialog.UpdateDialog();
    dialog.GetSignatureView()->setCurrentItem(dialog.GetSignatureView()->topLevelItem(0));
    EXPECT_TRUE(SaveToGallery(&dialog, "signatures"));
  }
  KEL_SigDescriptorFile* set = listing.GetSigList()->GetSignatureAt(0);
  ASSERT_NE(set, nullptr);
  {
    KEL_SigPropDlg props(nullptr, context, set);
    props.UpdateDialog();
    EXPECT_TRUE(SaveToGallery(&props, "signature_properties"));
  }

  // Two files rewritten and one removed after signing give the verification both kinds of
  // difference to list.
  dir.WriteFile("Documents/notes.txt", "rewritten");
  dir.WriteFile("Documents/letters/landlord.odt", "rewritten too");
  ASSERT_EQ(unlink((tree + "/backup.tar").c_str()), 0);
  ChangeListPicture(set, "signature_changes");
}

// Files deep below the hashed folder: the hash list and the change list of
// a verification at their opening size keep their short columns whole and
// give the paths the rest.
TEST_F(HashGallery, HashResultsAndChangeListWithLongPaths) {
  // Lies below Documents because HashTree and the signing run both start from `tree`; the seven
  // files from SetUp are therefore in the results too.
  const std::string relative = "Documents/" + qrxtest::LongRelativeFolder();
  const std::string deep = dir / relative;
  const char* names[] = {"minutes of the annual general meeting of the shareholders.pdf",
                         "remarks of the auditors on the consolidated accounts.odt", "summary.txt"};
  unsigned i = 1;
  for (const char* name : names) dir.WriteFile(relative + "/" + name, std::string(777u * i++, 'y'));

  KEL_TaskRef task;
  KEL_HashManager* hashed = HashTree(&task);
  ASSERT_NE(hashed, nullptr);
  {
    KEL_QuorixHashDlg dialog(nullptr, context, hashed);
    dialog.UpdateDialog();
    EXPECT_TRUE(SaveToGallery(&dialog, "hash_results_long_paths"));
    EXPECT_EQ(qrxtest::CutColumns(&dialog), std::vector<std::string>{});
  }

  KEL_List<uint32_t> dirs;
  dirs.AddItem(0, tree.c_str());
  KEL_TaskRef sign;
  ASSERT_EQ(KEL_DoSign(manager.get(), "Documents deep", &dirs, nullptr, "File System Signature", &sign, KEL_START_NOW,
                            nullptr),
            1);
  Finish(sign, false);
  KEL_SigManager listing(&product, &user);
  ASSERT_EQ(listing.LoadSigList(), 1);
  KEL_SigDescriptorFile* set = listing.GetSigList()->GetSignatureAt(0);
  ASSERT_NE(set, nullptr);
  // Must follow the signing run, which has to record the file's earlier 2331 bytes.
  dir.WriteFile(relative + "/summary.txt", "rewritten");
  ASSERT_EQ(unlink((deep + "/" + names[0]).c_str()), 0);
  ChangeListPicture(set, "signature_changes_long_paths");
}

TEST_F(HashGallery, CleanupDialog) {
  CleanupPicture(std::string(std::getenv("HOME")) + "/gallery-places", "cleanup");
}

// Deep places: the columns stay whole, and an empty scan's sentence names
// every place in full.
TEST_F(HashGallery, CleanupDialogWithLongPaths) {
  const std::string deep = std::string(std::getenv("HOME")) + "/gallery-places-deep/" + qrxtest::LongRelativeFolder();
  CleanupPicture(deep, "cleanup_long_paths");
  // A subfolder of its own keeps the files written by the call above out of this scan; with false,
  // only empty folders are made.
  CleanupPicture(deep + "/nothing here", "cleanup_long_paths_nothing_found", false);
}

}  // namespace
