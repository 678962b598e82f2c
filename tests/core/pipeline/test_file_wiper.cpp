// The file wiper and the shared delete function on real files: the passes
// each mode leaves on the disk, cancelling, refused access, linked files
// that must not be overwritten, and the failures that keep the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessOptions.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/pipeline/KEL_QuorDeleteFile.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/TestEnv.h"

namespace {

// The code a cancelled wipe hands back through its error argument, both from WipePass and from
// KEL_QuorDeleteFile.
constexpr uint32_t kCanceled = 120;

// Records the file's bytes after every pass; can set an event after a
// given pass.
struct PassRecorder {
  // One entry for each finished pass, so the index is the pass number, counted from 0.
  std::vector<std::string> contents;
  // Not owned, and null means that nothing is cancelled. A test that points this at a local event
  // has to replace the recorder before wiping again once that event is out of scope.
  KEL_Event* cancelAfter = nullptr;
  uint32_t cancelPass = 0;
  uint32_t passCount = 0;

  // Static because the hook is a plain function with a context pointer. It reads the file back by
  // path while the wipe is still going on, so it sees what the pass left there.
  static void Hook(void* context, const char* path, uint32_t pass, uint32_t count) {
    auto* self = static_cast<PassRecorder*>(context);
    // Compared before the push, so this fails if a pass is skipped, repeated or reported out of
    // order.
    EXPECT_EQ(pass, self->contents.size());
    self->passCount = count;
    self->contents.push_back(qrxtest::ReadFile(path));
    // The event is set inside the hook, after the given pass has finished and before the next one
    // starts.
    if (self->cancelAfter && pass == self->cancelPass) self->cancelAfter->Set();
  }
};

class WipeTest : public ::testing::Test {
 protected:
  // The hook keeps the address of the fixture's member, so a test can assign a new PassRecorder to
  // it without installing the hook again.
  void SetUp() override { KEL_SetWipePassHook(&PassRecorder::Hook, &recorder); }
  // The hook and the armed faults live outside the fixture. Left in place, the hook would point to
  // a destroyed recorder and a fault could strike in the next test.
  void TearDown() override {
    KEL_SetWipePassHook(nullptr, nullptr);
    KEL_FaultDisarmAll();
  }

  static KEL_ProcessOptions WipeOptions(uint32_t mode) {
    KEL_ProcessOptions options;
    options.SetDoWipe(1);
    options.SetWipeMode(mode);
    return options;
  }
  // Builds the expected bytes with the lowest byte of the word first: 0x92492492 becomes 92 24 49
  // 92 and then repeats. A length that is not a multiple of 4 ends within the word.
  static std::string Pattern(uint32_t word, size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(word >> (8 * (i % 4)));
    return out;
  }
  // lstat looks at the name itself, so a symbolic link counts as existing whatever has become of
  // its target.
  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  qrxtest::TempDir dir;
  PassRecorder recorder;
};

// Marks a pass of random data, for which there is no word to compare with.
constexpr std::nullopt_t RND = std::nullopt;
using Passes = std::vector<std::optional<uint32_t>>;

}  // namespace

TEST_F(WipeTest, EachModeWritesItsPassesWithFreshRandomData) {
  // The row number is the mode number, so the rows must stay in mode order and a new mode needs
  // its own row. The last row has 35 passes: 4 random, 27 fixed, 4 random.
  const Passes modes[] = {
      {0x00000000},
      {0x00000000, 0xFFFFFFFF},
      {0x00000000, 0xFFFFFFFF, RND},
      {0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF},
      {0x00000000, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF, RND},
      {0x55555555, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA, 0x55555555, 0xAAAAAAAA, RND},
      {0xFFFFFFFF, 0x00000000, RND, RND, RND, RND, RND},
      {RND,        RND,        RND,        RND,        0x55555555, 0xAAAAAAAA, 0x92492492,
       0x49249249, 0x24924924, 0x00000000, 0x11111111, 0x22222222, 0x33333333, 0x44444444,
       0x55555555, 0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA, 0xBBBBBBBB,
       0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0xFFFFFFFF, 0x92492492, 0x49249249, 0x24924924,
       0x6DB6DB6D, 0xB6DB6DB6, 0xDB6DB6DB, RND,        RND,        RND,        RND},
  };
  // Not a multiple of the word size, so a pass's last word is cut.
  const std::string original(1031, 'q');
  for (uint32_t mode = 0; mode < KEL_WIPE_MODE_COUNT; ++mode) {
    SCOPED_TRACE(KEL_ProcessOptions::GetWipeModeName(mode));
    const std::string path = dir.WriteFile("mode" + std::to_string(mode), original);
    // The fixture is shared by all modes in the loop, so the passes of the previous mode have to
    // be dropped first.
    recorder = PassRecorder{};
    const KEL_ProcessOptions options = WipeOptions(mode);
    KEL_FileWiper wiper(&options, nullptr);
    // A value that success must overwrite, so the check for 0 shows that the error is also written
    // when nothing failed.
    uint32_t error = 99;
    ASSERT_EQ(wiper.WipeFile(path.c_str(), &error), 1);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(wiper.GetNotWiped(), 0);
    const Passes& expected = modes[mode];
    ASSERT_EQ(recorder.contents.size(), expected.size());
    EXPECT_EQ(recorder.passCount, expected.size());
    std::set<std::string> randomPasses;
    for (size_t pass = 0; pass < expected.size(); ++pass) {
      const std::string& got = recorder.contents[pass];
      ASSERT_EQ(got.size(), original.size()) << "pass " << pass << " changed the length";
      if (expected[pass]) {
        EXPECT_EQ(got, Pattern(*expected[pass], original.size())) << "pass " << pass;
      } else {
        EXPECT_NE(got, original) << "pass " << pass;
        // Must differ from what the pass before left, which catches a random pass that wrote
        // nothing.
        EXPECT_NE(got, pass ? recorder.contents[pass - 1] : original) << "pass " << pass;
        // A run of 16 zero bytes is practically impossible in about a thousand random bytes, so
        // finding one means that part of the buffer was not filled.
        EXPECT_EQ(got.find(std::string(16, '\0')), std::string::npos) << "pass " << pass;
        // The set drops equal contents, so its size matches the number of random passes only if no
        // two of them wrote the same data.
        randomPasses.insert(got);
      }
    }
    const size_t randomCount =
        static_cast<size_t>(std::count(expected.begin(), expected.end(), std::nullopt));
    EXPECT_EQ(randomPasses.size(), randomCount) << "every random pass draws new data";
  }
}

TEST_F(WipeTest, PassesWriteWholeBuffersOverTheCurrentLength) {
  const std::string path = dir.WriteFile("big", std::string(600000, 'x'));
  const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ZERO_1);
  KEL_FileWiper wiper(&options, nullptr);
  KEL_FaultArm(KEL_FAULT_WRITE, 1000000, EIO);  // counts writes, fails none
  uint32_t error = 0;
  ASSERT_EQ(wiper.WipeFile(path.c_str(), &error), 1);
  EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_WRITE), 3u) << "256,000 + 256,000 + 88,000";
  EXPECT_EQ(qrxtest::ReadFile(path), std::string(600000, '\0'));

  const std::string empty = dir.WriteFile("empty", "");
  // Arming again restarts the count, so the three writes above are not included in the 0 expected
  // below.
  KEL_FaultArm(KEL_FAULT_WRITE, 1000000, EIO);
  recorder = PassRecorder{};
  ASSERT_EQ(wiper.WipeFile(empty.c_str(), &error), 1);
  EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_WRITE), 0u);
  // An empty file needs no write, but its pass still runs and is reported to the hook.
  EXPECT_EQ(recorder.contents.size(), 1u);
}

TEST_F(WipeTest, CancelStopsTheWipeAndKeepsTheFile) {
  const std::string original(600000, 'c');
  KEL_ProcessLog log(nullptr);
  {
    SCOPED_TRACE("cancelled between passes");
    const std::string path = dir.WriteFile("between", original);
    // Starts unset. The recorder sets it after pass 0, so the second pass of this two-pass mode
    // must not run.
    KEL_Event cancel(1, 0);
    recorder.cancelAfter = &cancel;
    recorder.cancelPass = 0;
    const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ALT_2);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, &cancel, &error, &log), 0);
    EXPECT_EQ(error, kCanceled);
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(recorder.contents.size(), 1u);
    // The zeros of the first pass are on the disk, but the cancelled wipe keeps the delete from
    // removing the name.
    EXPECT_EQ(qrxtest::ReadFile(path), std::string(original.size(), '\0'));
  }
  {
    SCOPED_TRACE("cancelled before the first pass");
    const std::string path = dir.WriteFile("before", original);
    // Already set when the delete begins, so the wipe has to stop before any byte is overwritten.
    KEL_Event cancel(1, 1);
    recorder = PassRecorder{};
    const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_GMS_35);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 1, &options, &cancel, &error), 0);
    EXPECT_EQ(error, kCanceled);
    EXPECT_EQ(qrxtest::ReadFile(path), original);
    EXPECT_TRUE(recorder.contents.empty());
  }
  {
    SCOPED_TRACE("cancelled during a pass");
    const std::string path = dir.WriteFile("during", original);
    KEL_Event cancel(1, 1);
    KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ZERO_1);
    options.SetBlockDelay(1);
    KEL_FileWiper wiper(&options, &cancel);
    uint32_t error = 0;
    // Calls a single pass directly with the event already set. The pass still finishes its first
    // write and stops after it, so 256,000 bytes become 0xFF and the remaining 344,000 keep their
    // old value.
    EXPECT_EQ(wiper.WipePass(path.c_str(), 0xFFFFFFFF, 0, &error), 0);
    EXPECT_EQ(error, kCanceled);
    const std::string content = qrxtest::ReadFile(path);
    EXPECT_EQ(content.substr(0, KEL_WIPE_BUFFER_SIZE), std::string(KEL_WIPE_BUFFER_SIZE, '\xFF'))
        << "the current write completes";
    EXPECT_EQ(content.substr(KEL_WIPE_BUFFER_SIZE), original.substr(KEL_WIPE_BUFFER_SIZE));
  }
  // The log went to the first case, where the wipe was cancelled after a pass. Such a delete adds
  // no entry.
  EXPECT_EQ(log.GetOperationCount(), 0u);
}

TEST_F(WipeTest, ReadOnlyFilesAndRefusedAccess) {
  const std::string content(5000, 'r');
  const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ALT_2);
  {
    SCOPED_TRACE("attributes cleared first: made writable, wiped, deleted");
    const std::string path = dir.WriteFile("readonly", content);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    uint32_t error = 99;
    // The file's mode is 0444, so the attribute passed in tells the delete to make it writable
    // before the wipe opens it.
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), KEL_FILE_ATTRIBUTE_READONLY, &options, nullptr,
                                 &error),
              1);
    EXPECT_EQ(error, 0u);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(recorder.contents.size(), 2u);
  }
  {
    SCOPED_TRACE("open refused: 103, file kept");
    const std::string path = dir.WriteFile("refused", content);
    // Armed after the file has been written, so that the setup does not use up the fault. A
    // refused open is reported as 103, unlike the refused attribute change below, which passes on
    // the mapped errno.
    KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, nullptr, &error), 0);
    EXPECT_EQ(error, 103u);
    EXPECT_EQ(qrxtest::ReadFile(path), content);
  }
  {
    SCOPED_TRACE("attribute change refused: its code, file kept");
    const std::string path = dir.WriteFile("nochmod", content);
    KEL_FaultArm(KEL_FAULT_STAT, 1, EPERM);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 1, &options, nullptr, &error), 0);
    EXPECT_EQ(error, KEL_MapErrno(EPERM));
    // The attribute change comes before the wipe, so its failure has to leave the content
    // untouched.
    EXPECT_EQ(qrxtest::ReadFile(path), content);
  }
}

TEST_F(WipeTest, AttributeSetterOnlyTouchesWriteBits) {
  const std::string path = dir.WriteFile("modes", "x");
  // Clearing read-only adds the write bit for the owner alone, so 0444 becomes 0644. Setting it
  // removes the write bits of all classes, so 0755 becomes 0555. Hidden and archive change
  // nothing, and the read and execute bits stay as they were.
  const struct {
    mode_t before;
    uint32_t attributes;
    mode_t after;
  } cases[] = {{0444, 0, 0644},
               {0755, KEL_FILE_ATTRIBUTE_READONLY, 0555},
               {0640, KEL_FILE_ATTRIBUTE_READONLY | KEL_FILE_ATTRIBUTE_HIDDEN, 0440},
               {0600, KEL_FILE_ATTRIBUTE_ARCHIVE, 0600}};
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
    EXPECT_EQ(KEL_SetFileAttributes(path.c_str(), c.attributes), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds. std::oct makes a failure print
    // the starting mode in octal.
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
  uint32_t error = 0;
  EXPECT_EQ(KEL_SetFileAttributes((dir / "missing").c_str(), 0, &error), 0);
  EXPECT_EQ(error, KEL_MapErrno(ENOENT));
}

TEST_F(WipeTest, LinkedDataIsUnlinkedButNeverOverwritten) {
  const std::string content = "shared data that other names still show";
  const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_DOD_7);
  KEL_ProcessLog log(nullptr);

  const std::string first = dir.WriteFile("first", content);
  const std::string second = dir / "second";
  // Both names now share one set of data, so a pass over either would destroy what the other
  // shows. The delete still succeeds, but by removing the name alone.
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  uint32_t error = 99;
  EXPECT_EQ(KEL_QuorDeleteFile(first.c_str(), 1, &options, nullptr, &error, &log), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(Exists(first));
  EXPECT_EQ(qrxtest::ReadFile(second), content);

  const std::string target = dir.WriteFile("target", content);
  // Read-only, so that an attribute change which followed the link would show up as a different
  // mode below.
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  // Opening or changing the mode by this path would act on the target, so the link has to be
  // recognised before either step. The value 1 asks for the attribute handling that must be
  // skipped here.
  EXPECT_EQ(KEL_QuorDeleteFile(link.c_str(), 1, &options, nullptr, &error, &log), 1);
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(qrxtest::ReadFile(target), content);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u) << "the link's target keeps its mode";

  EXPECT_TRUE(recorder.contents.empty());
  ASSERT_EQ(log.GetOperationCount(), 2u);
  std::vector<std::string> names, descriptions;
  // Follows the list from its head, so the names must come out in the order of the two deletes,
  // each with its own reason.
  for (auto* node = log.GetOperationList()->GetHead(); node; node = node->GetNext()) {
    names.push_back(node->GetItem()->GetName());
    descriptions.push_back(node->GetItem()->GetDescription());
    EXPECT_EQ(node->GetItem()->GetType(), 7u);
  }
  EXPECT_EQ(names, (std::vector<std::string>{first, link}));
  EXPECT_EQ(descriptions, (std::vector<std::string>{
                              "File Not Wiped - the file has other hard links",
                              "File Not Wiped - the path is a symbolic link"}));

  // A pass refuses a name that has gained another link since the check.
  const std::string late = dir.WriteFile("late", content);
  ASSERT_EQ(::link(late.c_str(), (dir / "late2").c_str()), 0);
  KEL_FileWiper wiper(&options, nullptr);
  // Goes straight to a pass, without the link check that the delete makes first. The pass has to
  // look for itself, and it answers with 103 before writing.
  EXPECT_EQ(wiper.WipePass(late.c_str(), 0, 0, &error), 0);
  EXPECT_EQ(error, 103u);
  EXPECT_EQ(qrxtest::ReadFile(late), content);
}

TEST_F(WipeTest, FailuresKeepTheFileWithTheirCodes) {
  const std::string content(300000, 'k');
  {
    SCOPED_TRACE("unsupported mode");
    const std::string path = dir.WriteFile("mode8", content);
    // One past the last mode, since the table in the first test has rows 0 to 7.
    const KEL_ProcessOptions options = WipeOptions(8);
    qrxtest::ReportCapture capture;
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, nullptr, &error), 0);
    EXPECT_EQ(error, 100u);
    EXPECT_TRUE(capture.Has("Unsupported wipe mode - 8", KEL_LEVEL_ERROR));
    EXPECT_EQ(qrxtest::ReadFile(path), content);
  }
  {
    SCOPED_TRACE("write fails in the second block");
    const std::string path = dir.WriteFile("nospace", content);
    const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ZERO_1);
    // The 300,000 bytes take two writes, 256,000 and 44,000, and the second one fails. By then the
    // first block is overwritten, so the check below is that the name still exists, not that the
    // content does.
    KEL_FaultArm(KEL_FAULT_WRITE, 2, ENOSPC);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, nullptr, &error), 0);
    EXPECT_EQ(error, KEL_MapErrno(ENOSPC));
    EXPECT_TRUE(Exists(path));
  }
  {
    SCOPED_TRACE("no memory for the pass buffer");
    const std::string path = dir.WriteFile("nomem", content);
    const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ZERO_1);
    qrxtest::ReportCapture capture;
    // Without a buffer no pass can write, so the content stays whole. The code is 100, the same as
    // for an unsupported mode, and the report text tells the two apart.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, nullptr, &error), 0);
    EXPECT_EQ(error, 100u);
    EXPECT_TRUE(capture.Has("Unable to alloc 256000 bytes of memory", KEL_LEVEL_ERROR));
    EXPECT_EQ(qrxtest::ReadFile(path), content);
  }
  {
    SCOPED_TRACE("not a regular file");
    const std::string fifo = dir / "fifo";
    // Opening a FIFO for writing normally blocks until a reader appears, and there is none here.
    // The delete has to come back with 103 and leave the FIFO in place.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const KEL_ProcessOptions options = WipeOptions(KEL_WIPE_ZERO_1);
    uint32_t error = 0;
    EXPECT_EQ(KEL_QuorDeleteFile(fifo.c_str(), 0, &options, nullptr, &error), 0);
    EXPECT_EQ(error, 103u);
    EXPECT_TRUE(Exists(fifo));
  }
}

TEST_F(WipeTest, DeleteWithoutWipeRemovesTheNameOnly) {
  const std::string content = "plain";
  const std::string path = dir.WriteFile("plain", content);
  KEL_ProcessOptions options;  // wipe off
  // A mode alone must not start a wipe. Passes run only when wiping is switched on as well, so the
  // recorder stays empty.
  options.SetWipeMode(KEL_WIPE_GMS_35);
  uint32_t error = 99;
  EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, &options, nullptr, &error), 1);
  EXPECT_EQ(error, 0u);
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(recorder.contents.empty());

  // The options may be null. The name is already gone, so this second delete fails with the mapped
  // ENOENT.
  EXPECT_EQ(KEL_QuorDeleteFile(path.c_str(), 0, nullptr, nullptr, &error), 0);
  EXPECT_EQ(error, KEL_MapErrno(ENOENT));
}
