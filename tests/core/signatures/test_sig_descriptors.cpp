// Signature descriptors and their list in the user's data folder: ids that
// never reuse a stored set's files, exact names, deleting only a set's own
// files, the stored date and time, and the repair of a missing data folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/signatures/KEL_SigDescriptorList.h"
#include "core/signatures/libsig.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// access() follows symbolic links, so a link counts as present just when the file it points to
// exists.
bool DataExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

class SigDescriptorTest : public ::testing::Test {
 protected:
  // The data folder is set after Init(), so the value in force is the temporary folder. Each test
  // starts with that folder empty, which is why a first set gets id 0.
  void SetUp() override {
    product_.SetRootDir(root_.path().c_str());
    ASSERT_EQ(1, user_.Init());
    user_.SetDataDirectory(data_.path().c_str());
  }
  // Runs even when a test leaves early on a failed ASSERT, so a clock pinned by one test cannot
  // date the sets of the next.
  void TearDown() override { KEL_ClearTestClock(); }

  // Signs nothing: makes and saves a set's descriptor and data file.
  int32_t Store(KEL_SigDescriptorList* list, const char* name) {
    KEL_SigDescriptorFile* descriptor = nullptr;
    // An ASSERT can only be used in a function that returns void, so this is an EXPECT, and the
    // null check below keeps a refused name from being dereferenced. Callers then see -1.
    EXPECT_EQ(1, list->AddSignature(&user_, name, 0, &descriptor));
    if (!descriptor) return -1;
    EXPECT_EQ(1, descriptor->Save());
    // The name is rebuilt from the id and has to match the one the list gives the descriptor, or
    // the set would seem to have no data file.
    data_.WriteFile("quorsig_" + std::to_string(descriptor->GetSignatureId()) + ".sig", "0 NA /x\n");
    return descriptor->GetSignatureId();
  }

  qrxtest::TempDir root_;
  qrxtest::TempDir data_;
  // The order of these two members matters: user_ takes the address of product_, so product_ must
  // be built first and destroyed last.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

TEST_F(SigDescriptorTest, NewIdsNeverTakeAStoredSetsFiles) {
  KEL_SigDescriptorList list;
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  EXPECT_EQ(0u, list.GetSignatureCount());
  KEL_SigDescriptorFile* first = nullptr;
  ASSERT_EQ(1, list.AddSignature(&user_, "first", 1, &first));
  EXPECT_EQ(0, first->GetSignatureId());
  EXPECT_EQ(data_ / "quorsig_0.qzn", first->GetDescrFileName());
  EXPECT_EQ(data_ / "quorsig_0.sig", first->GetDataFileName());
  EXPECT_FALSE(DataExists(data_ / "quorsig_0.qzn"));  // nothing written until the run keeps it
  list.ClearSigList();

  // Stored sets 0, 5 and 2, whatever order the folder lists them in.
  for (int32_t id : {5, 0, 2}) {
    KEL_SigDescriptorFile descriptor;
    descriptor.SetSignatureId(id);
    descriptor.SetSignatureName(("set " + std::to_string(id)).c_str());
    descriptor.SetDescrFileName((data_ / ("quorsig_" + std::to_string(id) + ".qzn")).c_str());
    descriptor.SetDataFileName((data_ / ("quorsig_" + std::to_string(id) + ".sig")).c_str());
    ASSERT_EQ(1, descriptor.Save());
  }
  // The three descriptors were saved without going through the list, so their ids become known to
  // it only by this load.
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  EXPECT_EQ(3u, list.GetSignatureCount());
  KEL_SigDescriptorFile* added = nullptr;
  ASSERT_EQ(1, list.AddSignature(&user_, "new", 0, &added));
  // The highest stored id is 5, so the next is 6. The gaps at 1, 3 and 4 are not filled.
  EXPECT_EQ(6, added->GetSignatureId());
  // A data file left behind by a set that is no longer listed is passed too.
  data_.WriteFile("quorsig_7.sig", "5 AB /kept\n");
  ASSERT_EQ(1, list.AddSignature(&user_, "newer", 0, &added));
  // After 6 the next candidate would be 7, but quorsig_7.sig exists, so the id moves on to 8
  // although no descriptor mentions 7.
  EXPECT_EQ(8, added->GetSignatureId());
  EXPECT_EQ("5 AB /kept\n", qrxtest::ReadFile(data_ / "quorsig_7.sig"));
}

TEST_F(SigDescriptorTest, NamesAreExactAndUnique) {
  qrxtest::ReportCapture capture;
  KEL_SigDescriptorList list;
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  const int32_t id = Store(&list, "Photos");
  KEL_SigDescriptorFile* descriptor = nullptr;
  EXPECT_EQ(0, list.AddSignature(&user_, "Photos", 0, &descriptor));
  EXPECT_TRUE(capture.Has("Duplicate signature name - Photos"));
  EXPECT_EQ(id + 1, list.GetNextId());  // the refused set used no id
  // Names that differ just in case are two names, and the lookup of "Photos" below must still give
  // the first set's id.
  EXPECT_EQ(1, list.AddSignature(&user_, "photos", 0, &descriptor));
  EXPECT_EQ(1, list.GetSignature("Photos", &descriptor));
  EXPECT_EQ(id, descriptor->GetSignatureId());
  // The cast selects the lookup by name, since there is also one by id. A null name finds nothing.
  EXPECT_EQ(0, list.GetSignature(static_cast<const char*>(nullptr), &descriptor));

  // A second descriptor file with a taken name is left out; its files stay.
  KEL_SigDescriptorFile copy;
  copy.SetSignatureId(40);
  copy.SetSignatureName("Photos");
  copy.SetDescrFileName((data_ / "quorsig_40.qzn").c_str());
  ASSERT_EQ(1, copy.Save());
  // The refused AddSignature above reported the same text, so without this the check after the
  // reload would pass on the old message.
  capture.Clear();
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  // "photos" was added but not saved, so the folder holds two descriptors, both named "Photos",
  // and one of them is kept. Which one is not checked.
  EXPECT_EQ(1u, list.GetSignatureCount());
  EXPECT_TRUE(capture.Has("Duplicate signature name - Photos"));
  EXPECT_TRUE(DataExists(data_ / "quorsig_40.qzn"));
}

TEST_F(SigDescriptorTest, DeleteRemovesOnlyTheSetsOwnFiles) {
  qrxtest::ReportCapture capture;
  KEL_SigDescriptorList list;
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  EXPECT_EQ(0, list.DeleteSignature(17));
  EXPECT_TRUE(capture.Has("Invalid signature id - 17"));
  EXPECT_EQ(0, list.DeleteSignature("nobody"));
  EXPECT_TRUE(capture.Has("Invalid signature name - nobody"));

  // A set whose data file is already gone.
  const int32_t gone = Store(&list, "gone");
  ASSERT_EQ(0, unlink((data_ / ("quorsig_" + std::to_string(gone) + ".sig")).c_str()));
  // A data file that is already gone does not make the deletion fail, and the descriptor still
  // goes.
  EXPECT_EQ(1, list.DeleteSignature(gone));
  EXPECT_FALSE(DataExists(data_ / ("quorsig_" + std::to_string(gone) + ".qzn")));

  // A descriptor edited to name other files, and one whose data file is a
  // link to the user's file.
  const std::string precious = data_.WriteFile("precious.txt", "mine");
  const int32_t edited = Store(&list, "edited");
  KEL_SigDescriptorFile* descriptor = nullptr;
  ASSERT_EQ(1, list.GetSignature(edited, &descriptor));
  // The saved descriptor now points at the user's file, while the set's real quorsig_<id>.sig
  // stays on disk beside it.
  descriptor->SetDataFileName(precious.c_str());
  ASSERT_EQ(1, descriptor->Save());
  const int32_t linked = Store(&list, "linked");
  const std::string linkedData = data_ / ("quorsig_" + std::to_string(linked) + ".sig");
  ASSERT_EQ(0, unlink(linkedData.c_str()));
  ASSERT_EQ(0, symlink(precious.c_str(), linkedData.c_str()));

  // Reloading makes the deletions work from what the files say, the edited path included.
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  EXPECT_EQ(1, list.DeleteSignature("edited"));
  EXPECT_EQ(1, list.DeleteSignature(linked));
  // Read after both deletions, so it covers both ways to reach the file: through the edited path
  // and through the link.
  EXPECT_EQ("mine", qrxtest::ReadFile(precious));
  EXPECT_FALSE(DataExists(data_ / ("quorsig_" + std::to_string(edited) + ".qzn")));
  // The edited descriptor names another file, so the deletion touches neither that file nor the
  // data file that belongs to the id.
  EXPECT_TRUE(DataExists(data_ / ("quorsig_" + std::to_string(edited) + ".sig")));
  EXPECT_EQ(0u, list.GetSignatureCount());
}

TEST_F(SigDescriptorTest, StoresDayFirstDateTimeAndTheRunSummary) {
  // Day 5 and month 3 differ, so swapped fields would show as 03/05/2024, and the single digits
  // show whether each part is padded to two places.
  KEL_SetTestClockLocal(2024, 3, 5, 9, 7, 3);
  KEL_SigDescriptorList list;
  ASSERT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  KEL_SigDescriptorFile* descriptor = nullptr;
  ASSERT_EQ(1, list.AddSignature(&user_, "dated", 2, &descriptor));
  descriptor->GetProperties()->AddField("Total Files", "12");
  descriptor->GetProperties()->AddField("Signature Type", "MD5");
  ASSERT_EQ(1, descriptor->Save());

  // Reads the file as a plain configuration object, so the stored text is checked apart from the
  // descriptor's own Load().
  KEL_ConfigObj stored("Signature");
  ASSERT_EQ(1, stored.Load(descriptor->GetDescrFileName()));
  std::string text;
  ASSERT_EQ(1, stored.GetField("Date", &text));
  EXPECT_EQ("05/03/2024", text);
  ASSERT_EQ(1, stored.GetField("Time", &text));
  EXPECT_EQ("09:07:03", text);
  uint32_t number = 0;
  ASSERT_EQ(1, stored.GetField("FileType", &number));
  EXPECT_EQ(1000u, number);

  KEL_SigDescriptorFile loaded;
  ASSERT_EQ(1, loaded.Load(descriptor->GetDescrFileName()));
  EXPECT_EQ(2024, loaded.GetDate().year);
  EXPECT_EQ(3, loaded.GetDate().month);
  EXPECT_EQ(5, loaded.GetDate().day);
  EXPECT_EQ(9, loaded.GetTime().hour);
  EXPECT_EQ(7, loaded.GetTime().minute);
  EXPECT_EQ(3, loaded.GetTime().second);
  EXPECT_STREQ("dated", loaded.GetSignatureName());
  EXPECT_EQ(2, loaded.GetSignatureType());
  ASSERT_EQ(1, loaded.GetProperties()->GetField("Signature Type", &text));
  EXPECT_EQ("MD5", text);
  struct stat info {};
  ASSERT_EQ(0, stat(descriptor->GetDescrFileName(), &info));
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(0600u, info.st_mode & 0777);

  // A file that is no descriptor is left out, named; the good set stays.
  qrxtest::ReportCapture capture;
  const std::string stray = data_.WriteFile("stray.qzn", "not a configuration object");
  // One unreadable descriptor does not fail the load: the result is still 1.
  EXPECT_EQ(1, list.LoadSignatureList(data_.path().c_str()));
  EXPECT_TRUE(capture.Has("Unable to load signature descriptor - " + stray));
  EXPECT_EQ(1u, list.GetSignatureCount());
  // The result pointer may be null when the caller just asks whether a name is listed.
  EXPECT_EQ(1, list.GetSignature("dated", nullptr));
}

TEST_F(SigDescriptorTest, AMissingDataFolderIsReplacedByTheDefaultOne) {
  qrxtest::ReportCapture capture;
  // The test environment must set XDG_CONFIG_HOME, because a std::string cannot be built from the
  // null that getenv returns for an unset variable.
  const std::string configDir = std::string(getenv("XDG_CONFIG_HOME")) + "/Morvanta/Quorix";
  const std::string defaultDir = configDir + "/data";
  EXPECT_EQ(1, KEL_SigValidateDataDir(&user_));  // an existing folder is kept
  EXPECT_EQ(data_.path(), user_.GetDataDirectory());

  user_.SetDataDirectory((data_ / "moved away").c_str());
  // With the default folder removed, the call below has to create it, so the mode checked
  // afterwards is the one it gives a new folder.
  qrxtest::RemoveTree(defaultDir);
  ASSERT_EQ(1, KEL_SigValidateDataDir(&user_));
  EXPECT_TRUE(capture.Has("Invalid data directory - " + (data_ / "moved away")));
  EXPECT_EQ(defaultDir, user_.GetDataDirectory());
  struct stat info {};
  ASSERT_EQ(0, stat(defaultDir.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);

  // A second configuration object reads the settings from disk, which shows that the replacement
  // was saved and not just changed in memory.
  KEL_QuorConfigUser reloaded(&product_);
  ASSERT_EQ(1, reloaded.Init());
  ASSERT_EQ(1, reloaded.LoadConfig());
  EXPECT_EQ(defaultDir, reloaded.GetDataDirectory());
}

}  // namespace
