// The file actions of process modes 1 to 5 on a real tree: unique names in
// class folders, the write-thread threshold, moves into several folders,
// the links left behind, failures that must leave no partial file, and the
// command of mode 5 receiving names as single arguments.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/base/KEL_ProcessOptions.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/BindMount.h"
#include "tests/core/clsrun/ClsRunFixture.h"

namespace {

using clsrun::ClsRunTest;
namespace fs = std::filesystem;

// Returns the stored target without following it. A path that is missing or is no link gives an
// empty string, which then fails the comparison with the expected target.
std::string Link(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// The bytes repeat every 251 positions: with seed 3 they start 3, 10, 17, and index 36 gives 3 +
// 252 % 251 = 4. As 251 does not divide 262144, neighbouring pieces of that size differ, and
// swapped or repeated pieces would show in a comparison.
std::string Pattern(size_t size, char seed) {
  std::string data(size, 0);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7 % 251);
  return data;
}

// Takes the wording from the library's own description of the code, so the tests fix the code and
// the suffix but not the text itself.
std::string AbortText(uint32_t code) {
  char text[256] = {};
  KEL_QuorGetErrorDescr(code, text, sizeof text);
  return std::string(text) + ", Operation Aborted";
}

bool HasLog(KEL_ClsManager* engine, const std::string& message) {
  for (const std::string& line : ClsRunTest::LogLines(engine)) {
    // rfind with position 0 is a prefix test. The separator makes it match the whole description:
    // "Error Writing" does not match a line that starts "Error Writing File | ".
    if (line.rfind(message + " | ", 0) == 0) return true;
  }
  return false;
}

TEST_F(ClsRunTest, CopiesAndLinksTakeFreeNamesAndNeverReplaceAFileAlreadyThere) {
  src_.WriteFile("report.txt", "first");
  src_.WriteFile("sub/report.txt", "second");
  src_.WriteFile("name", "plain one");
  src_.WriteFile("sub/name", "plain two");
  const std::string notes = dest_.path() + "/Text/Notes";
  const std::string unknown = dest_.path() + "/Unknown Files/Unknown Files (NOEXT)";
  {  // Copy: report.txt is taken, so report_cls(1).txt and (2); name -> name_cls(1).
    dest_.WriteFile("Text/Notes/report.txt", "already there");
    dest_.WriteFile("Unknown Files/Unknown Files (NOEXT)/name", "already there");
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 2, 2, dest_.path()), {src_.path()}), 1u);
    EXPECT_EQ(Read(notes + "/report.txt"), "already there");
    // With two streams either source may take the first free number, so the contents are compared
    // as a set and not name by name.
    std::set<std::string> copies = {Read(notes + "/report_cls(1).txt"),
                                    Read(notes + "/report_cls(2).txt")};
    EXPECT_EQ(copies, (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(Read(unknown + "/name"), "already there");
    copies = {Read(unknown + "/name_cls(1)"), Read(unknown + "/name_cls(2)")};
    EXPECT_EQ(copies, (std::set<std::string>{"plain one", "plain two"}));
    // The results tree stays empty outside mode 0.
    EXPECT_EQ(engine.GetClassCount(), 0u);
    // A file counts once however many folders it goes to: both reports are copied into two class
    // folders, yet the total is 4.
    EXPECT_EQ(engine.GetTotalFiles(), 4u);
  }
  // The link run starts without the copies, so the suffixes it is checked for come from its own
  // links and the file planted below.
  fs::remove_all(dest_.path() + "/Text");
  fs::remove_all(dest_.path() + "/Unknown Files");
  fs::remove_all(dest_.path() + "/Docs");
  {  // Link: name.lnk is taken by a plain file, so name_cls(1).lnk and (2).
    dest_.WriteFile("Unknown Files/Unknown Files (NOEXT)/name.lnk", "not a link");
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 1, 1, dest_.path()), {src_.path()}), 1u);
    EXPECT_EQ(Read(unknown + "/name.lnk"), "not a link");
    std::set<std::string> targets = {Link(unknown + "/name_cls(1).lnk"),
                                     Link(unknown + "/name_cls(2).lnk")};
    EXPECT_EQ(targets, (std::set<std::string>{src_.path() + "/name", src_.path() + "/sub/name"}));
    // The suffix goes before the last extension. For a copy that turns report.txt into
    // report_cls(1).txt; here the last extension is .lnk, so report.txt.lnk becomes
    // report.txt_cls(1).lnk.
    targets = {Link(notes + "/report.txt.lnk"), Link(notes + "/report.txt_cls(1).lnk")};
    EXPECT_EQ(targets,
              (std::set<std::string>{src_.path() + "/report.txt", src_.path() + "/sub/report.txt"}));
    EXPECT_TRUE(fs::exists(src_.path() + "/report.txt"));  // linking leaves the sources
  }
}

TEST_F(ClsRunTest, LargeFilesGoThroughTheWriteThreadAndCopiesAreIdenticalWithTheirTimes) {
  // The two sizes sit on either side of the threshold: 1048575 bytes stay out of the write thread,
  // 1048576 bytes go through it.
  const std::string below = Pattern(1048575, 3), at = Pattern(1048576, 5);
  src_.WriteFile("below.dat", below);
  src_.WriteFile("at.dat", at);
  // This is 1310737 bytes, not a multiple of 262144, so the copy has to get a short last piece
  // right as well.
  src_.WriteFile("big.dat", Pattern(5 * 262144 + 17, 9));
  const std::string old = src_.path() + "/below.dat";
  // The first entry is the access time, the second the modification time. Only the second is
  // checked below, down to the nanosecond, so a copy that kept whole seconds or microseconds would
  // fail.
  struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
  KEL_ClsManager engine(&product_, user_.get());
  KEL_ClsOperation op = Operation(clsrun::kManual, 2, 1, dest_.path());
  // The options have to be complete before Run, which passes the operation to Init.
  op.GetProcessOptions()->SetCopyMetaData(KEL_COPY_META_TIME);
  EXPECT_EQ(Run(&engine, op, {src_.path()}), 1u);
  // Data belongs to one group, so each large file is copied once and counts once.
  EXPECT_EQ(engine.GetWriteThreadFiles(), 2u);  // at.dat and big.dat
  const std::string data = dest_.path() + "/Docs/Data";
  EXPECT_EQ(Read(data + "/below.dat"), below);
  EXPECT_EQ(Read(data + "/at.dat"), at);
  EXPECT_EQ(Read(data + "/big.dat"), Read(src_.path() + "/big.dat"));
  struct stat st {};
  ASSERT_EQ(stat((data + "/below.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

// A plug-in whose TXT files are in two classes (two matches allowed).
constexpr const char* kTwoClasses =
    "<match>2</match>"
    "<class name='Notes'><rules><extension>TXT</extension></rules></class>"
    "<class name='Texts'><rules><extension>TXT</extension></rules></class>"
    "<group name='A'><class>Notes</class></group>"
    "<group name='B'><class>Texts</class></group>";

// The first run moves one file into two classes, so the source must outlast the first folder and
// be gone after the second. The second run uses mode 4, which also leaves a link in place of the
// source.
TEST_F(ClsRunTest, MovesIntoEveryClassFolderDeleteTheSourceOnceAndLinkToTheFirstCopy) {
  Install("Two Classes", kTwoClasses);
  src_.WriteFile("a.txt", "moved");
  {
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation("Two Classes", 3, 1, dest_.path()), {src_.path()}), 1u);
    EXPECT_EQ(engine.GetErrorFiles(), 0u);
    // An empty log shows that no folder was served from a source already removed.
    EXPECT_TRUE(LogLines(&engine).empty());
    EXPECT_FALSE(fs::exists(src_.path() + "/a.txt"));
    EXPECT_EQ(Read(dest_.path() + "/A/Notes/a.txt"), "moved");
    EXPECT_EQ(Read(dest_.path() + "/B/Texts/a.txt"), "moved");
  }
  src_.WriteFile("b.txt", "moved and linked");
  src_.WriteFile("old.lnk", "left alone");  // mode 4 never takes its own links
  {
    KEL_ClsManager engine(&product_, user_.get());
    KEL_ClsOperation op = Operation(clsrun::kManual, 4, 1, dest_.path());
    EXPECT_EQ(Run(&engine, op, {src_.path()}), 1u);
    EXPECT_TRUE(LogLines(&engine).empty());
    EXPECT_FALSE(fs::exists(src_.path() + "/b.txt"));
    const std::string link = src_.path() + "/b.txt.lnk";
    ASSERT_TRUE(fs::is_symlink(link));
    const std::string target = Link(link);
    // Notes has two folders and the test does not fix which one is served first, so either copy
    // may be the link's target.
    EXPECT_TRUE(target == dest_.path() + "/Docs/Plain/Notes/b.txt" ||
                target == dest_.path() + "/Text/Notes/b.txt")
        << target;
    // Reading goes through the link, so this also proves that the target exists and holds the
    // moved content.
    EXPECT_EQ(Read(link), "moved and linked");
    EXPECT_EQ(Read(src_.path() + "/old.lnk"), "left alone");
  }
}

// A removal of the moved source that fails for a reason without a code of
// its own shares the code of a changed file; the log names the failed
// removal, since the file itself is still the scanned one.
TEST_F(ClsRunTest, AFailedRemovalOfAMovedSourceIsNotCalledAChange) {
  Install("Two Classes", kTwoClasses);
  src_.WriteFile("a.txt", "moved");
  // Another file system: the move is a copy, then the source's removal.
  qrxtest::TmpfsMount other(dest_.path());
  // Without the separate mount the move might never remove the source as a step of its own, and
  // the armed fault would then prove nothing.
  if (!other.ok()) GTEST_SKIP() << "tmpfs refused: " << other.err();
  KEL_ClsManager engine(&product_, user_.get());
  KEL_List<uint32_t> inputs;
  inputs.AddItem(0, src_.path().c_str());
  KEL_ClsOperation op = Operation("Two Classes", 3, 1, dest_.path());
  ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 0), 1);
  // Armed between Init and StartProcess, which is why this test does not use Run: calls made
  // during Init cannot use up the fault.
  KEL_FaultArm(KEL_FAULT_UNLINK, 1, EOVERFLOW, 0);
  ASSERT_EQ(engine.StartProcess(), 1);
  EXPECT_TRUE(qrxtest::WaitForEnd(&engine, 60000)) << "the run did not end";
  engine.StopProcess(0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(HasLog(&engine, "Error Deleting Source File")) << testing::PrintToString(LogLines(&engine));
  EXPECT_FALSE(HasLog(&engine, "Source File Changed Since It Was Scanned, Not Processed"));
  EXPECT_EQ(engine.GetErrorFiles(), 1u);
  // The source is still there with its content, so a failed removal costs no data, though the file
  // counts as an error.
  EXPECT_EQ(Read(src_.path() + "/a.txt"), "moved");
}

// Every file below `root` (class folders may stay, files may not).
std::vector<std::string> Files(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       ++it) {
    // Any name counts, the temporary file of a copy under way included. An empty result therefore
    // means that no partial file was left behind.
    if (!it->is_directory(ec)) out.push_back(it->path().string());
  }
  return out;
}

// Each case makes one read or write fail and checks the state, the log and the folders. The small
// size is 5000 bytes; the large one, 1310720, is above the threshold of the write thread.
TEST_F(ClsRunTest, ReadAndWriteFailuresLeaveNoPartialFile) {
  struct Case {
    const char* name;
    size_t size;
    KEL_FaultKind kind;
    // Which call of that kind fails. The large cases use 2, so one call has already gone through
    // when the error comes.
    uint32_t nth;
    int err;
    uint32_t state;
    const char* message;  // the log entry, or the abort text's code below
    // 0 means that the status text is not checked, as in both read cases.
    uint32_t abortCode;
  } cases[] = {
      {"small read", 5000, KEL_FAULT_READ, 1, EIO, 22, "Error Reading File", 0},
      {"large read", 5 * 262144, KEL_FAULT_READ, 2, EIO, 22, "Error Reading Source File", 0},
      {"small disk full", 5000, KEL_FAULT_WRITE, 1, ENOSPC, 24, "Error Writing File", 106},
      {"large disk full", 5 * 262144, KEL_FAULT_WRITE, 2, ENOSPC, 24, "Error Writing File", 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left its class folder behind, so each one starts without it.
    fs::remove_all(dest_.path() + "/Docs");
    src_.WriteFile("f.dat", Pattern(c.size, 1));
    KEL_ClsManager engine(&product_, user_.get());
    KEL_List<uint32_t> inputs;
    inputs.AddItem(0, src_.path().c_str());
    KEL_ClsOperation op = Operation(clsrun::kManual, 2, 1, dest_.path());
    ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 0), 1);
    // Armed only after Init, so `nth` is not used up by calls made there.
    KEL_FaultArm(c.kind, c.nth, c.err);
    ASSERT_EQ(engine.StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&engine, 60000)) << "the run did not end";
    engine.StopProcess(0);
    KEL_FaultDisarmAll();
    EXPECT_EQ(engine.GetProcessStatus(), c.state);
    EXPECT_TRUE(HasLog(&engine, c.message));
    if (c.abortCode) {
      EXPECT_EQ(engine.GetStatusString(), AbortText(c.abortCode));
    }
    EXPECT_EQ(engine.GetErrorFiles(), 1u);
    EXPECT_TRUE(Files(dest_.path()).empty());
    EXPECT_TRUE(fs::exists(src_.path() + "/f.dat"));
  }
}

TEST_F(ClsRunTest, AStopInALargeCopyAndAnUncreatableClassFolderLeaveNothing) {
  // 2097152 bytes, well above the threshold, so the copy runs through the write thread.
  src_.WriteFile("big.dat", Pattern(8 * 262144, 2));
  {  // Blocks are slowed down so that the stop meets the copy under way.
    KEL_ClsManager engine(&product_, user_.get());
    KEL_List<uint32_t> inputs;
    inputs.AddItem(0, src_.path().c_str());
    KEL_ClsOperation op = Operation(clsrun::kManual, 2, 1, dest_.path());
    op.GetProcessOptions()->SetBlockDelay(200);
    ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 0), 1);
    ASSERT_EQ(engine.StartProcess(), 1);
    const uint64_t start = KEL_GetTickCount64();
    while (Files(dest_.path()).empty() && KEL_GetTickCount64() - start < 30000) KEL_Sleep(5);
    // The loop above also ends after 30 seconds, so this separates a copy that was seen under way
    // from one that never showed a file.
    ASSERT_FALSE(Files(dest_.path()).empty());  // the temporary file of the copy
    engine.StopProcess(1);
    // 17 is the state of a canceled run.
    EXPECT_EQ(engine.GetProcessStatus(), 17u);
    EXPECT_TRUE(Files(dest_.path()).empty());
  }
  // The folder has to be gone: if it still existed, the next run would not need to make it and the
  // armed mkdir fault would not be met.
  fs::remove_all(dest_.path() + "/Docs");
  {  // The class folder cannot be made: the run aborts; the folder and the
     // file each count as an error file.
    KEL_ClsManager engine(&product_, user_.get());
    KEL_List<uint32_t> inputs;
    inputs.AddItem(0, src_.path().c_str());
    KEL_ClsOperation op = Operation(clsrun::kManual, 2, 1, dest_.path());
    ASSERT_EQ(engine.Init(nullptr, &inputs, nullptr, &op, 0), 1);
    KEL_FaultArm(KEL_FAULT_MKDIR, 1, EACCES, 0);
    ASSERT_EQ(engine.StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(&engine, 60000)) << "the run did not end";
    engine.StopProcess(0);
    KEL_FaultDisarmAll();
    // The same aborted state as after a failed write; the status text tells the two apart, 109
    // here and 106 there.
    EXPECT_EQ(engine.GetProcessStatus(), 24u);
    EXPECT_EQ(engine.GetStatusString(), AbortText(109));
    EXPECT_TRUE(HasLog(&engine, "Cannot Create Destination Directory"));
    EXPECT_EQ(engine.GetErrorFiles(), 2u);
    EXPECT_TRUE(Files(dest_.path()).empty());
  }
}

// A script in the place of the command records the arguments it gets. The names hold a blank,
// quotes, command substitutions and a line break, each of which a shell would split or run if it
// parsed the name.
TEST_F(ClsRunTest, ExecuteHandsEveryNameOverAsOneArgumentAndNeverRunsIt) {
  const std::vector<std::string> names = {"with blank.txt", "quo\"te'.txt", "$(touch x).txt",
                                          "`touch x`.txt", "line\nbreak.txt"};
  for (const std::string& n : names) src_.WriteFile("in/" + n, "x");
  const std::string log = dest_.path() + "/args.log";
  // Each call appends its argument count and arguments, NUL-separated.
  const std::string script = dest_.WriteFile(
      "record.sh", "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" + log + "'\n");
  // The script is started as a program, so it needs the execute bit.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // Kept for the check at the end: a substitution that ran would create a file x, here or in the
  // input folder.
  const std::string cwd = fs::current_path().string();
  {
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 5, 1, script), {src_.path() + "/in"}), 1u);
    EXPECT_TRUE(LogLines(&engine).empty());
  }
  std::vector<std::string> fields;
  {
    const std::string all = Read(log);
    size_t start = 0;
    // NUL cannot occur in a path, while a line break does occur in one of the names, so only NUL
    // separates safely. Every field ends with one, so nothing is left over after the loop.
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == 0) {
        fields.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  // Every TXT file is a note in two groups: two calls a file.
  ASSERT_EQ(fields.size(), names.size() * 2 * 3);
  std::multiset<std::string> files, classes;
  for (size_t i = 0; i < fields.size(); i += 3) {
    // The script's own argument count. A name split at its blank would make it 3.
    EXPECT_EQ(fields[i], "2");
    classes.insert(fields[i + 1]);
    files.insert(fields[i + 2]);
  }
  for (const std::string& n : names) EXPECT_EQ(files.count(src_.path() + "/in/" + n), 2u) << n;
  // Each of the 5 files is handed over once for each class path, so either path turns up 5 times.
  EXPECT_EQ(classes.count("/Docs/Plain/Notes"), names.size());
  EXPECT_EQ(classes.count("/Text/Notes"), names.size());
  EXPECT_FALSE(fs::exists(cwd + "/x"));
  EXPECT_FALSE(fs::exists(src_.path() + "/in/x"));
  {  // A command that cannot start aborts the run with 113.
    KEL_ClsManager engine(&product_, user_.get());
    EXPECT_EQ(Run(&engine, Operation(clsrun::kManual, 5, 1, dest_.path() + "/missing-command"),
                  {src_.path() + "/in"}),
              24u);
    EXPECT_EQ(engine.GetStatusString(), AbortText(113));
    EXPECT_TRUE(HasLog(&engine, "Error Error Executing Custom Command"));
  }
}

}  // namespace
