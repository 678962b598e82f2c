// A file's name swapped for something else between the listing and the
// reading: a FIFO swapped in just before the open fails every reader at once
// with a report (none blocks), and a file renamed over the name between two
// wipe passes is never overwritten nor deleted.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "core/base/KEL_ProcessOptions.h"
#include "core/pipeline/KEL_FileSig.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "core/pipeline/KEL_QuorDeleteFile.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_File.h"
#include "tests/support/TestEnv.h"

namespace {

// Swaps `target` for a FIFO the first time it is about to be opened.
struct FifoSwap {
  std::string target;
  // Latches on the first match, so a later open of the same path leaves the FIFO in place instead
  // of swapping it again; the test also reads it to prove that the hook fired.
  bool swapped = false;
  static void Hook(void* context, const char* path) {
    auto* self = static_cast<FifoSwap*>(context);
    // The path is compared by content, a std::string against a C string, so opens of other files
    // pass through untouched.
    if (self->swapped || self->target != path) return;
    self->swapped = true;
    EXPECT_EQ(::unlink(path), 0);
    EXPECT_EQ(::mkfifo(path, 0600), 0);
  }
};

// Uses lstat, so a symbolic link to a FIFO does not count, and a missing name gives false: true
// means that the name still exists and is itself the FIFO.
bool IsFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(SwappedPath, FifoSwappedInBeforeTheOpenFailsEveryReaderAtOnce) {
  qrxtest::TempDir dir;
  KEL_ProcessOptions wipeOptions;
  wipeOptions.SetDoWipe(1);
  wipeOptions.SetWipeMode(1);
  struct Case {
    const char* what;
    // Each reader is reduced to an int where 0 means failure, so one loop can judge them all; the
    // wiper's error code is checked inside its own lambda.
    std::function<int(const std::string& path)> read;
  } cases[] = {
      {"digest",
       [](const std::string& path) {
         KEL_FileSig sig(nullptr, 4096, 1, 0);
         KEL_FileTask task(KEL_FileTaskKind::kScan);
         task.SetFullName(path.c_str());
         return sig.CalcMD5(&task);
       }},
      {"wipe",
       [&](const std::string& path) {
         KEL_FileWiper wiper(&wipeOptions, nullptr);
         uint32_t error = 0;
         int ok = wiper.WipeFile(path.c_str(), &error);
         if (!ok) {
           EXPECT_EQ(error, 103u);
         }
         return ok;
       }},
      {"delete with wipe",
       [&](const std::string& path) {
         uint32_t error = 0;
         return KEL_QuorDeleteFile(path.c_str(), 0, &wipeOptions, nullptr, &error);
       }},
      {"configuration load",
       [](const std::string& path) {
         KEL_ConfigObj object("QuorConf");
         return object.Load(path.c_str());
       }},
      {"file object",
       [](const std::string& path) {
         KEL_File file(path.c_str(), KEL_FILE_MODE_READ);
         return file.IsValid();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FifoSwap swap;
    // Named after the case, for example "delete with wipe.bin", because each case leaves its FIFO
    // behind and a shared name would meet the previous one. It is written before the hook is set,
    // so this write cannot trigger the swap.
    swap.target = dir.WriteFile(std::string(c.what) + ".bin", "content");
    KEL_SetFileOpenHook(&FifoSwap::Hook, &swap);
    qrxtest::ReportCapture capture;
    const int result = c.read(swap.target);
    // The hook holds a pointer to the local swap, so it has to be cleared before that object goes
    // out of scope at the end of the round.
    KEL_SetFileOpenHook(nullptr, nullptr);
    EXPECT_TRUE(swap.swapped) << "the open went through the one content open";
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(capture.HasSubstring("Not a regular file - " + swap.target))
        << testing::PrintToString(capture.texts());
    EXPECT_TRUE(IsFifo(swap.target)) << "nothing removed the FIFO";
  }
}

TEST(SwappedPath, FileRenamedOverTheNameBetweenWipePassesIsLeftWhole) {
  qrxtest::TempDir dir;
  struct Swap {
    std::string path, moved, replacement;
    static void Hook(void* context, const char*, uint32_t pass, uint32_t) {
      auto* self = static_cast<Swap*>(context);
      // Acts on pass 0 only, since a second swap would find the replacement already moved. The
      // zeros read from the moved file at the end show that the hook is called once that pass has
      // been written.
      if (pass != 0) return;
      // The original goes elsewhere and another file takes its name.
      EXPECT_EQ(std::rename(self->path.c_str(), self->moved.c_str()), 0);
      EXPECT_EQ(std::rename(self->replacement.c_str(), self->path.c_str()), 0);
    }
  };
  const std::string original(300000, 'o');
  const std::string other = "another file, renamed over the name";
  KEL_ProcessOptions options;
  options.SetDoWipe(1);
  options.SetWipeMode(3);  // four passes

  for (bool throughDelete : {false, true}) {
    SCOPED_TRACE(throughDelete ? "delete with wipe" : "wipe");
    // Members are filled in the order path, moved, replacement. "moved.bin" is only a name at this
    // point; the rename in the hook creates it.
    Swap swap{dir.WriteFile("victim.bin", original), dir / "moved.bin",
              dir.WriteFile("replacement.bin", other)};
    KEL_SetWipePassHook(&Swap::Hook, &swap);
    qrxtest::ReportCapture capture;
    uint32_t error = 0;
    int result;
    if (throughDelete) {
      result = KEL_QuorDeleteFile(swap.path.c_str(), 0, &options, nullptr, &error);
    } else {
      KEL_FileWiper wiper(&options, nullptr);
      result = wiper.WipeFile(swap.path.c_str(), &error);
    }
    KEL_SetWipePassHook(nullptr, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, 103u);
    EXPECT_TRUE(capture.HasSubstring("File replaced while being wiped, left alone - " + swap.path));
    EXPECT_EQ(qrxtest::ReadFile(swap.path), other) << "the file now at the name is whole";
    // The original is kept where it went; it got the first pass only.
    EXPECT_EQ(qrxtest::ReadFile(swap.moved), std::string(original.size(), '\0'));
    // Both names are used again in the second round. The replacement needs no removal of its own,
    // as it now stands at the victim's name.
    ASSERT_EQ(::unlink(swap.moved.c_str()), 0);
    ASSERT_EQ(::unlink(swap.path.c_str()), 0);
  }
}

}  // namespace
