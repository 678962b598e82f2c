/*
 * Checks the task record that the pipeline hands around: how it is filled from a real file, what
 * its setters do with long, null or empty text, and what Reset clears or keeps. The full name has
 * to be set before the owner is looked up, and the file name before the extension is extracted,
 * since those steps read what the earlier setters stored. Compile-time checks keep the task kind
 * apart from plain numbers and from the type used by KEL_Task. Expected limits are written as
 * string lengths, one less than the storage because of the terminator.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/tasks/KEL_Task.h"
#include "platform/dir/KEL_FileInfo.h"
#include "tests/support/TestEnv.h"

namespace {

// Turns a date into a list of six numbers, so that one comparison covers them and a mismatch
// prints them together.
std::vector<int> Fields(const tagKEL_DATE_TIME& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

TEST(FileTask, FilledFromARealFileAndDescribed) {
  qrxtest::TempDir dir;
  std::string path = dir.WriteFile("photo.jpeg", "0123456789");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  // modified 2024-03-05 14:30:07 CET, accessed a day later
  struct timespec times[2] = {{1709731807, 0}, {1709645407, 0}};
  // utimensat takes the access time first and the modification time second. The first value is
  // 86400 seconds larger, hence March 6 for accessed and March 5 for modified below.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  KEL_FileTask task;
  EXPECT_EQ(task.GetTaskType(), KEL_FileTaskKind::kScan);
  EXPECT_STREQ(task.GetTaskDescr(), "SCAN");
  EXPECT_EQ(task.GetStatus(), 10u);
  EXPECT_EQ(task.GetStatusCode(), 1u);
  EXPECT_EQ(task.GetId(), UINT32_MAX);
  EXPECT_EQ(task.GetActionId(), UINT32_MAX);

  tagKEL_FILE_INFO info{};
  ASSERT_EQ(KEL_GetFileInfo(path.c_str(), &info), 1);
  task.SetFullName(path.c_str());
  task.SetFileName("photo.jpeg");
  task.SetDirName(dir.path().c_str());
  task.SetSize(info.size);
  task.SetAttributes(info.attributes);
  task.SetFileDate(&info.times);
  EXPECT_EQ(task.ExtractFileExtension(), 1);
  // The owner is read from the file at the stored full name, so SetFullName must come first.
  ASSERT_EQ(task.UpdateUserName(), 1);

  EXPECT_STREQ(task.GetFileExt(), "JPEG");
  EXPECT_EQ(task.GetSize(), 10u);
  EXPECT_EQ(task.GetAttributes() & (KEL_FILE_ATTRIBUTE_READONLY | KEL_FILE_ATTRIBUTE_ARCHIVE),
            KEL_FILE_ATTRIBUTE_READONLY | KEL_FILE_ATTRIBUTE_ARCHIVE);
  // 1709645407 is 13:30:07 UTC. The expected hour 14 is local time, so the process has to run in a
  // zone one hour ahead of UTC on that date.
  EXPECT_EQ(Fields(task.GetFileDate()->modified), (std::vector<int>{2024, 3, 5, 14, 30, 7}));
  EXPECT_EQ(Fields(task.GetFileDate()->accessed), (std::vector<int>{2024, 3, 6, 14, 30, 7}));
  // utimensat cannot set a creation time, so the check is just that the field was filled.
  EXPECT_NE(task.GetFileDate()->created.year, 0);
  char owner[256];
  // This process created the file, so its own user id gives the expected owner name.
  KEL_GetUserNameOfId(getuid(), owner, sizeof owner);
  EXPECT_STREQ(task.GetUserName(), owner);

  // An owner that cannot be read leaves the name empty.
  task.SetFullName((dir / "gone").c_str());
  // The name found by the earlier successful lookup must not remain after a failed one.
  EXPECT_EQ(task.UpdateUserName(), 0);
  EXPECT_STREQ(task.GetUserName(), "");
}

// A pipeline task's kind and a task list's type are different things with
// overlapping numbers: neither converts to the other, nor does a bare number.
static_assert(!std::is_convertible_v<KEL_FileTaskKind, uint32_t>);
static_assert(!std::is_constructible_v<KEL_FileTask, uint32_t>);
// The object type comes first because a member function pointer is invoked on an object. A number
// gets in only through an explicit cast, as the description test does.
static_assert(!std::is_invocable_v<decltype(&KEL_FileTask::SetTaskType), KEL_FileTask&, uint32_t>);
static_assert(!std::is_invocable_v<decltype(&KEL_FileTask::Reset), KEL_FileTask&, uint32_t>);
static_assert(
    !std::is_invocable_v<decltype(&KEL_Task::SetTaskType), KEL_Task&, KEL_FileTaskKind>);

// The kinds keep their numbers (the logs print a task's kind as its number).
TEST(FileTask, KindsKeepTheirNumbers) {
  const struct {
    KEL_FileTaskKind kind;
    uint32_t number;
  } kKinds[] = {{KEL_FileTaskKind::kCancel, 0},    {KEL_FileTaskKind::kScan, 1},
                {KEL_FileTaskKind::kCrc, 2},       {KEL_FileTaskKind::kSig, 3},
                {KEL_FileTaskKind::kSmall, 4},     {KEL_FileTaskKind::kSigFailed, 5},
                {KEL_FileTaskKind::kDirectory, 6}, {KEL_FileTaskKind::kSigCut, 7}};
  for (const auto& k : kKinds) EXPECT_EQ(static_cast<uint32_t>(k.kind), k.number);
}

TEST(FileTask, DescriptionsExtensionsAndErrorTexts) {
  // Only kinds 0 to 3 have a text. Kinds 4 to 6 are valid but fall back to "ERR", just as the
  // unnamed value 99 does.
  struct {
    uint32_t type;
    const char* text;
  } types[] = {{0, "CANCEL"}, {1, "SCAN"}, {2, "CRC"}, {3, "SIG"},
               {4, "ERR"},    {5, "ERR"},  {6, "ERR"}, {99, "ERR"}};
  for (const auto& t : types)
    EXPECT_STREQ(KEL_FileTask(static_cast<KEL_FileTaskKind>(t.type)).GetTaskDescr(), t.text)
        << t.type;

  // The part after the last dot counts, so "a.b.tXt" gives "TXT". Upper-casing touches ASCII
  // letters alone: the two UTF-8 bytes c3 a4 stay as they are while the z after them becomes Z.
  struct {
    const char* name;
    const char* ext;
  } names[] = {{"photo.jpeg", "JPEG"}, {"README", ""}, {"a.b.tXt", "TXT"},
               {"x.\xc3\xa4z", "\xc3\xa4Z"}, {"trailing.", ""}};
  KEL_FileTask task;
  for (const auto& n : names) {
    // Planted so that names without an extension, such as "README" and "trailing.", prove that the
    // old value is cleared.
    task.SetFileExt("stale");
    task.SetFileName(n.name);
    task.ExtractFileExtension();
    EXPECT_STREQ(task.GetFileExt(), n.ext) << n.name;
  }
  std::string longExt = "f." + std::string(100, 'e');
  task.SetFileName(longExt.c_str());
  task.ExtractFileExtension();
  // The 100 letters are cut to 63, which leaves room for the terminator in 64 bytes.
  EXPECT_EQ(std::strlen(task.GetFileExt()), 63u);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  task.SetErrorDescription("Cannot read %s (%d)", "x", 5);
  EXPECT_STREQ(task.GetErrorDescription(), "Cannot read x (5)");
  const char* none = nullptr;
  // A null or empty format leaves the previous description in place instead of clearing it.
  task.SetErrorDescription(none);
  task.SetErrorDescription("");
#pragma GCC diagnostic pop
  EXPECT_STREQ(task.GetErrorDescription(), "Cannot read x (5)");
  std::string huge(1000, 'z');
  task.SetErrorDescription("%s", huge.c_str());
  EXPECT_EQ(std::strlen(task.GetErrorDescription()), 255u);
}

// Fields are first given values that differ from their defaults, so one that Reset forgets shows
// up in the checks after it. A field added to the task needs both a setter call before Reset and a
// check behind it.
TEST(FileTask, ResetLeavesNoFileDataButKeepsTheIds) {
  KEL_FileTask task(KEL_FileTaskKind::kCrc);
  task.SetId(7);
  task.SetWorkerId(3);
  task.SetWorkerTaskId(41);
  tagKEL_QUOR_DIR_INFO dirInfo{};
  std::strcpy(dirInfo.path, "/data/photos");
  std::strcpy(dirInfo.shortName, "PHOTOS");
  dirInfo.attributes = KEL_FILE_ATTRIBUTE_DIRECTORY;
  dirInfo.diskRoot = 1;
  dirInfo.times.modified.year = 2020;
  task.SetDirInfo(&dirInfo);
  task.SetFullName("/data/photos/a.jpg");
  task.SetFileName("a.jpg");
  task.SetDirName("/data/photos");
  task.ExtractFileExtension();
  unsigned char digest[32];
  // Counting from 1 keeps zero out of the digest, so a byte left over after Reset can be told from
  // a cleared one.
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i + 1);
  task.SetSignature(digest, 32);
  task.SetRefSignature(digest, 20);
  task.SetSize(12345);
  tagKEL_FILE_DATE date{};
  date.created.year = date.modified.year = date.accessed.year = 2021;
  task.SetFileDate(&date);
  std::strcpy(task.GetRefFileInfo()->fullName, "/backup/a.jpg");
  task.GetRefFileInfo()->size = 99;
  int engineRecord = 0;
  task.SetStatus(0);
  task.SetStatusCode(120);
  task.SetScanMode(1);
  task.SetCrc(0xdeadbeef);
  task.SetAttributes(0x21);
  task.SetLastFileInDirectory(1);
  task.SetLinkFile(1);
  task.SetUserData(&engineRecord);
  task.SetScanRoot("/data");
  task.SetDirectScan(1);
  task.SetDestFileName("/dest/a.jpg");
  task.SetSourceSignature("ABCDEF");
  task.SetUserName("alice");
  task.SetDestError(1);
  task.SetErrorObjectName("/dest");
  task.SetErrorDescription("failed %d", 1);
  task.SetRetryOperation(2);
  task.SetTryCount(3);
  task.SetActionId(9);

  // The argument becomes the new kind: the task was built as kCrc and must come out as kScan.
  task.Reset(KEL_FileTaskKind::kScan);

  EXPECT_EQ(task.GetTaskType(), KEL_FileTaskKind::kScan);
  EXPECT_EQ(task.GetId(), 7u);
  EXPECT_EQ(task.GetWorkerId(), 3u);
  // The task id and both worker numbers survive, while the action id goes back to UINT32_MAX at
  // the end of this test.
  EXPECT_EQ(task.GetWorkerTaskId(), 41u);
  EXPECT_EQ(task.GetDirInfo()->diskRoot, 1u) << "left for the next fill";
  EXPECT_STREQ(task.GetDirInfo()->path, "");
  EXPECT_STREQ(task.GetDirInfo()->shortName, "");
  EXPECT_EQ(task.GetDirInfo()->attributes, 0u);
  EXPECT_EQ(task.GetDirDate()->modified.year, 0);
  for (tagKEL_QUOR_FILE_INFO* info : {task.GetFileInfo(), task.GetRefFileInfo()}) {
    EXPECT_STREQ(info->fullName, "");
    EXPECT_STREQ(info->name, "");
    EXPECT_STREQ(info->dirName, "");
    EXPECT_STREQ(info->extension, "");
    EXPECT_EQ(info->sigLength, 0u);
    EXPECT_EQ(info->size, 0u);
    EXPECT_EQ(info->times.created.year + info->times.modified.year + info->times.accessed.year, 0);
    // Looks at the whole array, not just the first sigLength bytes, since a length of 0 would hide
    // old digest bytes. ASSERT stops at the first one found.
    for (unsigned char byte : info->signature) ASSERT_EQ(byte, 0) << "digest bytes survived";
  }
  EXPECT_EQ(task.GetStatus(), 10u);
  EXPECT_EQ(task.GetStatusCode(), 1u);
  EXPECT_EQ(task.GetScanMode(), 0u);
  EXPECT_EQ(task.GetCrc(), 0u);
  EXPECT_EQ(task.GetAttributes(), 0u);
  EXPECT_EQ(task.IsLastFileInDirectory(), 0);
  EXPECT_EQ(task.IsLinkFile(), 0);
  EXPECT_EQ(task.GetUserData(), nullptr);
  EXPECT_STREQ(task.GetScanRoot(), "");
  EXPECT_EQ(task.IsDirectScan(), 0);
  EXPECT_STREQ(task.GetDestFileName(), "");
  EXPECT_STREQ(task.GetSourceSignature(), "");
  EXPECT_STREQ(task.GetUserName(), "");
  EXPECT_EQ(task.IsDestError(), 0);
  EXPECT_STREQ(task.GetErrorObjectName(), "");
  EXPECT_STREQ(task.GetErrorDescription(), "");
  EXPECT_EQ(task.GetRetryOperation(), 0);
  EXPECT_EQ(task.GetTryCount(), 0u);
  EXPECT_EQ(task.GetActionId(), UINT32_MAX);
}

TEST(FileTask, TextSettersStayTerminatedAndShorterDigestsClearTheRest) {
  KEL_FileTask task;
  std::string longName(5000, 'n');
  task.SetFullName(longName.c_str());
  // The 5000 characters are cut to the field size less the terminator: 4095 here and 255 for the
  // user name.
  EXPECT_EQ(std::strlen(task.GetFullName()), 4095u);
  task.SetUserName(longName.c_str());
  EXPECT_EQ(std::strlen(task.GetUserName()), 255u);
  task.SetScanRoot(nullptr);
  EXPECT_STREQ(task.GetScanRoot(), "");

  unsigned char sha256[32];
  std::memset(sha256, 0xab, sizeof sha256);
  task.SetSignature(sha256, 32);
  unsigned char md5[16];
  std::memset(md5, 0x11, sizeof md5);
  // A 16-byte digest goes over a 32-byte one. Without clearing, bytes 16 to 31 would still hold
  // 0xab from the longer digest.
  task.SetSignature(md5, 16);
  EXPECT_EQ(task.GetSigLength(), 16u);
  for (int i = 16; i < 32; ++i) EXPECT_EQ(task.GetSignature()[i], 0) << i;

  // Copying a task must carry over the digest bytes and the full text of the name.
  KEL_FileTask copy(task);
  EXPECT_EQ(std::memcmp(copy.GetSignature(), md5, 16), 0);
  EXPECT_EQ(std::strlen(copy.GetFullName()), 4095u);
}

}  // namespace
