// Signing then verifying trees that were tampered with: a data file that
// was cut, emptied or edited is refused as damaged, and files that were
// emptied, swapped for links or for folders are reported; nothing of it
// reads as unchanged. Links are recorded and verified as links, and one
// damaged descriptor leaves the other sets usable.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/log/KEL_ProcessLog.h"
#include "core/signatures/KEL_SigStorageFile.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/core/signatures/SigRunRig.h"

namespace test_sig_tamper {

using sigtest::SigRunRig;

// Signs small temporary trees through the SigRunRig fixture, then damages the data file, the
// descriptor or the tree itself and checks how the next verification judges it. Data files are
// handled as text: Lines splits them, LineOf finds a record, Join and Overwrite put the edited
// text back. The order is sign, keep the id, derive the file paths from it, edit, then Verify; the
// outcome is read from the returned state, from Changes and from the shared verifier. A
// ReportCapture must exist before the call whose reports it is to catch.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// Undoes Lines for text that ends in a newline: {"a", "b"} becomes "a\nb\n". The round trip then
// gives back the same bytes, so a refusal in a test comes from its edit and not from the
// rewriting.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Takes a full path and replaces the whole content; an empty string leaves a file of zero bytes. A
// failed open ends this helper through ASSERT, which returns from here and not from the calling
// test.
void Overwrite(const std::string& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// Used to bring the lower-case digest of sha256sum into upper case for a forged record. The cast
// to unsigned char matters because toupper is undefined for negative values.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class SigTamper : public SigRunRig {
 protected:
  // t/f0 .. t/f9 with distinct content, signed into a new set.
  int32_t SignTree() {
    // The files differ in content, so a record cannot match a neighbour's file by accident.
    for (int i = 0; i < 10; ++i) dir.WriteFile("t/f" + std::to_string(i), "content " + std::to_string(i));
    int32_t id = -1;
    // EXPECT and not ASSERT, since an ASSERT cannot be used in a function that returns a value. If
    // signing fails before setting the id, the caller gets -1.
    EXPECT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
    return id;
  }
  // The data-file line that names `path`; its index in *index.
  static std::string LineOf(const std::vector<std::string>& lines, const std::string& path,
                            size_t* index) {
    for (size_t i = 0; i < lines.size(); ++i) {
      // A record ends with its path, so the match is made on the tail of the line. The line must
      // be longer than the path, which also keeps the subtraction below from wrapping around.
      // Callers pass full paths, and the first match wins.
      if (lines[i].size() > path.size() &&
          lines[i].compare(lines[i].size() - path.size(), path.size(), path) == 0) {
        *index = i;
        return lines[i];
      }
    }
    // Marks the test as failed but lets it run on; index 0 is given so that the caller's variable
    // holds a defined value.
    ADD_FAILURE() << "no line for " << path;
    *index = 0;
    return "";
  }
};

TEST_F(SigTamper, ADamagedDataFileFailsTheVerificationAndNothingReadsAsVerified) {
  struct Case {
    const char* name;
    // Edits the tree and the data file (its lines as signed).
    std::function<void(qrxtest::TempDir&, const std::string& data, std::vector<std::string> lines)> edit;
  };
  // The edits are chosen so that comparing files with the records that are left would find nothing
  // wrong or miss the edit. The expected answer is therefore the same for all of them: the data
  // file is refused as a whole.
  const std::vector<Case> cases = {
      {"data file emptied, every file edited",
       [](qrxtest::TempDir& d, const std::string& data, std::vector<std::string>) {
         // With no records left there is nothing to compare, so ten edited files would give an
         // empty list of changes if the emptied data file were accepted.
         for (int i = 0; i < 10; ++i) d.WriteFile("t/f" + std::to_string(i), "edited");
         Overwrite(data, "");
       }},
      {"last line cut mid-record",
       [](qrxtest::TempDir&, const std::string& data, std::vector<std::string> lines) {
         std::string text = Join(lines);
         // Join ends the text with a newline, and the paths end in "/t/f0" to "/t/f9". Six
         // characters are thus the newline and the last file's "/t/fN", leaving a record whose
         // path stops at the temporary folder.
         text.resize(text.size() - 6);
         Overwrite(data, text);
       }},
      {"cut at a line boundary, hiding an edit",
       [](qrxtest::TempDir&, const std::string& data, std::vector<std::string> lines) {
         const std::string last = lines.back();
         // The path is what follows the last space of the record. The file must be edited before
         // pop_back drops the line; afterwards the remaining nine records are whole and true, and
         // the edited file is simply no longer named.
         Overwrite(last.substr(last.rfind(' ') + 1), "edited");
         lines.pop_back();
         Overwrite(data, Join(lines));
       }},
      {"a digest rewritten to match an edited file",
       [](qrxtest::TempDir& d, const std::string& data, std::vector<std::string> lines) {
         const std::string file = d.WriteFile("t/f3", "edited content 3");
         size_t at = 0;
         LineOf(lines, file, &at);
         // The forged record is correct in itself: "edited content 3" is 16 bytes long and the
         // digest is that of the edited file. Checking the file against its record would pass, so
         // the refusal has to come from a check on the data file.
         lines[at] = std::to_string(16) + " " + Upper(qrxtest::ToolSum("sha256sum", file)) + " " + file;
         Overwrite(data, Join(lines));
       }},
      {"a path pointed at an identical copy",
       [](qrxtest::TempDir& d, const std::string& data, std::vector<std::string> lines) {
         const std::string file = d / "t/f4";
         const std::string copy = d.WriteFile("elsewhere/f4", "content 4");
         d.WriteFile("t/f4", "edited");
         size_t at = 0;
         const std::string line = LineOf(lines, file, &at);
         // Keeps the size and digest of f4 and swaps just the path at the end. The copy holds the
         // same "content 4", so the record would match while the edited t/f4 went unnoticed.
         lines[at] = line.substr(0, line.size() - file.size()) + copy;
         Overwrite(data, Join(lines));
       }},
      {"a line added",
       [](qrxtest::TempDir& d, const std::string& data, std::vector<std::string> lines) {
         // The signed records stay as they were and one more follows, naming a file that is not in
         // the tree. Growth has to be noticed as well as loss.
         lines.push_back("0 NA " + (d / "t/extra"));
         Overwrite(data, Join(lines));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have edited the tree, so it is removed and signed afresh, which gives
    // this case its own id and data file.
    qrxtest::RemoveTree(dir / "t");
    const int32_t id = SignTree();
    const std::string data = DataFile(id);
    c.edit(dir, data, Lines(qrxtest::ReadFile(data)));
    // Opened after signing and editing, so it holds the reports of the verification alone.
    qrxtest::ReportCapture capture;
    // FAILED differs from COMPLETED_FINDINGS: the run did not get as far as judging files, which
    // the empty Changes below confirms.
    EXPECT_EQ(Verify(id), KEL_STATE_FAILED);
    EXPECT_EQ(verifier->GetStatusString(), "Signature Data File Damaged");
    EXPECT_TRUE(capture.Has("Signature Data File Damaged - " + data));
    const std::vector<KEL_ProcessOp> log = verifier->GetProcessLog()->CopyOperationList();
    // ASSERT, because back() on an empty list would be undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_STREQ(log.back().GetDescription(), "Signature Data File Damaged");
    // Nothing was judged against the records.
    EXPECT_TRUE(Changes().empty());
    NewEngine()->DeleteSignature(id);
  }
}

TEST_F(SigTamper, FilesEmptiedOrReplacedAreChangesAndTheDataFileIsPrivate) {
  const std::string root = dir / "t";
  const int32_t id = SignTree();
  // Created after signing, so it has no record. It stays out of the list expected below:
  // verification here walks the records and does not list new files.
  dir.WriteFile("t/empty", "");
  struct stat info {};
  ASSERT_EQ(stat(DataFile(id).c_str(), &info), 0);
  // The mask drops the file type bits; 0600 means reading and writing for the owner and nothing
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Emptied, replaced by a link to an identical copy outside, replaced by a
  // folder, deleted; the rest stays.
  dir.WriteFile("t/f0", "");
  const std::string copy = dir.WriteFile("outside/f1", "content 1");
  // The path must be free first, because symlink fails with EEXIST where something already stands.
  ASSERT_EQ(unlink((root + "/f1").c_str()), 0);
  ASSERT_EQ(symlink(copy.c_str(), (root + "/f1").c_str()), 0);
  ASSERT_EQ(unlink((root + "/f2").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/f2").c_str(), 0700), 0);
  ASSERT_EQ(unlink((root + "/f3").c_str()), 0);
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  // Type 0 is changed and type 1 is missing. The link at f1 leads to the same bytes yet counts as
  // changed, since the signed entry was a regular file. The folder at f2 counts as missing, like
  // the deleted f3, because no file stands at that path any more.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + root + "/f0", "0 " + root + "/f1",
                                                 "1 " + root + "/f2", "1 " + root + "/f3"}));
}

TEST_F(SigTamper, LinksAreRecordedAndVerifiedAsLinksNeverThroughTheirTarget) {
  const std::string root = dir / "t";
  const std::string target = dir.WriteFile("outside/target", "outside content");
  dir.WriteFile("t/plain", "plain");
  // The space in the name checks that a record can hold such a path; the path is the last field,
  // so a space in it does not split the record.
  ASSERT_EQ(symlink(target.c_str(), (root + "/to outside").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
  // The relative target is resolved from the link's own folder, so this link points to itself and
  // following it ends in ELOOP.
  ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("plain", (root + "/retargeted").c_str()), 0);
  int32_t id = -1;
  // Dangling and looping links are no errors.
  ASSERT_EQ(Sign({root}, &id), KEL_STATE_COMPLETED);
  EXPECT_EQ(signer->GetErrorFiles(), 0u);
  const std::string data = qrxtest::ReadFile(DataFile(id));
  std::string hex;
  char pair[3];
  // The bytes are read as unsigned char because a negative char would be widened and printed as
  // FFFFFF.., leaving the wrong two digits in the buffer. Two digits and the terminating zero fill
  // the three bytes of pair.
  for (unsigned char ch : target) {
    std::snprintf(pair, sizeof pair, "%.2X", ch);
    hex += pair;
  }
  // A link's record holds the length of its target text and that text in hex after an "@", in the
  // places where a file has its size and digest. The length is that of the path, not of the file
  // behind it.
  EXPECT_NE(data.find(std::to_string(target.size()) + " @" + hex + " " + root + "/to outside\n"),
            std::string::npos)
      << data;
  // The same form with its numbers written out: "loop" is 4 bytes, 6C 6F 6F 70.
  EXPECT_NE(data.find("4 @6C6F6F70 " + root + "/loop\n"), std::string::npos) << data;

  // What a link points to may change freely; the link itself may not.
  dir.WriteFile("outside/target", "edited outside");
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED);
  ASSERT_EQ(unlink((root + "/retargeted").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere", (root + "/retargeted").c_str()), 0);
  ASSERT_EQ(unlink((root + "/dangling").c_str()), 0);
  // The link was removed first, since writing through a dangling link would create its target and
  // leave the link in place. Now a regular file stands where a link was signed, which counts as
  // changed and not as missing.
  dir.WriteFile("t/dangling", "a file now");
  ASSERT_EQ(unlink((root + "/loop").c_str()), 0);
  ASSERT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  // The order is by type and then by path, so loop, which is gone, comes after retargeted. The
  // untouched t/plain does not appear.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + root + "/dangling",
                                                 "0 " + root + "/retargeted",
                                                 "1 " + root + "/loop"}));
}

TEST_F(SigTamper, FoldersOnTheWaySwappedForLinksOrFilesAreChangesNeverUnchanged) {
  // t/top, t/sub/a, t/sub/deeper/b and the link t/sub/ln, signed; then the
  // tree is edited and verified with the data file intact.
  struct Case {
    const char* name;
    std::function<void(qrxtest::TempDir&)> edit;
    uint32_t status;
    std::vector<std::string> changes;  // "type relative path": 0 changed, 1 missing
  };
  // Moves `from` away to `away` and puts a link to it (an identical copy)
  // in its place.
  const auto linkInPlace = [](qrxtest::TempDir& d, const std::string& from, const std::string& away) {
    // An "away" folder that already exists is accepted; other errors of mkdir fail the test.
    ASSERT_EQ(mkdir((d / "away").c_str(), 0700) == 0 || errno == EEXIST, true);
    ASSERT_EQ(rename((d / from).c_str(), (d / away).c_str()), 0);
    ASSERT_EQ(symlink((d / away).c_str(), (d / from).c_str()), 0);
  };
  // The signed entries below t/sub. t/top lies outside it and must stay unreported when t/sub is
  // swapped.
  const std::vector<std::string> underSub = {"0 t/sub/a", "0 t/sub/deeper/b", "0 t/sub/ln"};
  const std::vector<Case> cases = {
      {"a folder replaced by a link to an identical copy",
       [&](qrxtest::TempDir& d) { linkInPlace(d, "t/sub", "away/sub"); },
       KEL_STATE_COMPLETED_FINDINGS, underSub},
      {"a deeper folder replaced by a relative link to an identical copy in the tree",
       [](qrxtest::TempDir& d) {
         ASSERT_EQ(rename((d / "t/sub/deeper").c_str(), (d / "t/copy").c_str()), 0);
         // The target is resolved from t/sub, where the link stands, so "../copy" is t/copy. Only
         // b lies below the swapped folder; t/sub/a and t/sub/ln are reached as before, and the
         // new t/copy has no records.
         ASSERT_EQ(symlink("../copy", (d / "t/sub/deeper").c_str()), 0);
       },
       KEL_STATE_COMPLETED_FINDINGS, {"0 t/sub/deeper/b"}},
      {"the signed folder itself replaced by a link to an identical copy",
       [&](qrxtest::TempDir& d) { linkInPlace(d, "t", "away/t"); },
       KEL_STATE_COMPLETED_FINDINGS, {"0 t/sub/a", "0 t/sub/deeper/b", "0 t/sub/ln", "0 t/top"}},
      {"a folder replaced by a file",
       [](qrxtest::TempDir& d) {
         // Below a regular file no path can be resolved, so the three entries are missing rather
         // than changed.
         qrxtest::RemoveTree(d / "t/sub");
         d.WriteFile("t/sub", "a file");
       },
       KEL_STATE_COMPLETED_FINDINGS, {"1 t/sub/a", "1 t/sub/deeper/b", "1 t/sub/ln"}},
      {"nothing changed", [](qrxtest::TempDir&) {}, KEL_STATE_COMPLETED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::RemoveTree(dir / "t");
    qrxtest::RemoveTree(dir / "away");
    dir.WriteFile("t/top", "top");
    dir.WriteFile("t/sub/a", "content a");
    dir.WriteFile("t/sub/deeper/b", "content b");
    ASSERT_EQ(symlink("a", (dir / "t/sub/ln").c_str()), 0);
    int32_t id = -1;
    ASSERT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
    c.edit(dir);
    EXPECT_EQ(Verify(id), c.status);
    std::vector<std::string> expected;
    for (const std::string& change : c.changes) {
      // Splits "0 t/sub/a" into the type with its space, "0 ", and the relative path, which
      // becomes a full path under the temporary folder.
      expected.push_back(change.substr(0, 2) + (dir / change.substr(2)));
    }
    EXPECT_EQ(Changes(), expected);
    // With changes the status must not claim success; without changes it just must not be empty.
    EXPECT_NE(verifier->GetStatusString(), c.changes.empty() ? "" : "Verification Successfully Completed");
    NewEngine()->DeleteSignature(id);
  }
}

TEST_F(SigTamper, ASignedFolderReplacedByACopyOrASetWithoutRecordedFoldersIsSaid) {
  dir.WriteFile("t/sub/a", "content a");
  int32_t id = -1;
  ASSERT_EQ(Sign({dir / "t"}, &id), KEL_STATE_COMPLETED);
  // Another folder (an identical copy) where the signed one was: its files
  // are the same, and the verification says the folder is not the signed one.
  ASSERT_EQ(rename((dir / "t").c_str(), (dir / "old").c_str()), 0);
  dir.WriteFile("t/sub/a", "content a");
  {
    qrxtest::ReportCapture capture;
    // A replaced folder ends in COMPLETED_ERRORS and not in FINDINGS: the files match, so Changes
    // is empty, and the doubt is told through the report and a single log entry.
    EXPECT_EQ(Verify(id), KEL_STATE_COMPLETED_ERRORS);
    EXPECT_TRUE(Changes().empty());
    EXPECT_TRUE(capture.Has("Input folder is not the folder signed - " + (dir / "t")));
    EXPECT_EQ(verifier->GetStatusString(), "Verification Completed");
    const std::vector<KEL_ProcessOp> log = verifier->GetProcessLog()->CopyOperationList();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_STREQ(log[0].GetDescription(), "Input Folder Replaced");
  }
  // A set signed before folders were recorded still verifies, file by
  // file, and says what it cannot check.
  KEL_ConfigObj descriptor("Signature");
  ASSERT_EQ(descriptor.Load(DescrFile(id).c_str()), 1);
  // One folder was signed, so InputFolders and InputFolder0 are the fields to remove. The edited
  // descriptor must still load, since the verifications below use it.
  ASSERT_EQ(descriptor.DeleteField("InputFolders"), 1);
  ASSERT_EQ(descriptor.DeleteField("InputFolder0"), 1);
  ASSERT_EQ(descriptor.Save(DescrFile(id).c_str()), 1);
  qrxtest::RemoveTree(dir / "t");
  // The folder behind the link is the signed one with its "content a". The test above reports such
  // a link as a change; without recorded folders the run completes.
  ASSERT_EQ(symlink((dir / "old").c_str(), (dir / "t").c_str()), 0);
  qrxtest::ReportCapture capture;
  EXPECT_EQ(Verify(id), KEL_STATE_COMPLETED);
  EXPECT_TRUE(capture.HasSubstring("links on the way to its files are not checked"));
  dir.WriteFile("old/sub/a", "edited");
  EXPECT_EQ(Verify(id), KEL_STATE_COMPLETED_FINDINGS);
  // The edit was made under "old" but is reported under the path that was signed, t/sub/a.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"0 " + (dir / "t/sub/a")}));
}

TEST_F(SigTamper, OneDamagedDescriptorLeavesTheOtherSetsUsable) {
  std::vector<int32_t> ids;
  // The tree grows by one file a round, so the sets hold one, two and three files. Later files are
  // unknown to the first set and do not disturb its verification.
  for (const char* name : {"first", "second", "third"}) {
    dir.WriteFile(std::string("t/") + name, name);
    int32_t id = -1;
    ASSERT_EQ(Sign({dir / "t"}, &id, nullptr, {}, name), KEL_STATE_COMPLETED);
    ids.push_back(id);
  }
  Overwrite(DescrFile(ids[1]), "damaged");
  qrxtest::ReportCapture capture;
  // Made after the damage, so that this engine meets the broken descriptor while loading; two of
  // three sets remain.
  auto engine = NewEngine();
  EXPECT_EQ(engine->GetSignatureCount(), 2u);
  EXPECT_TRUE(capture.Has("Unable to load signature descriptor - " + DescrFile(ids[1])));
  EXPECT_EQ(Verify(ids[0]), KEL_STATE_COMPLETED);
  EXPECT_EQ(Verify(ids[2]), KEL_STATE_COMPLETED);
  // A new set takes none of the damaged set's files.
  int32_t fresh = -1;
  ASSERT_EQ(Sign({dir / "t"}, &fresh, nullptr, {}, "fourth"), KEL_STATE_COMPLETED);
  // The id of the set that could not be loaded must count as taken. Reusing it would overwrite its
  // descriptor, which the next check shows untouched.
  EXPECT_NE(fresh, ids[1]);
  EXPECT_EQ(qrxtest::ReadFile(DescrFile(ids[1])), "damaged");
}

}  // namespace
