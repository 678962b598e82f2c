// The direct organiser acts on the file its scan found and on nothing else:
// a file replaced or written to between the scan and its action, or reached
// through a folder swapped for a link to elsewhere, is left alone with
// "File Changed Since Scan", whatever the action.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/core/organizer/HsmRunRig.h"

using hsmtest::AddOp;
using hsmtest::Outcome;

namespace {

class HsmScanned : public hsmtest::HsmRig {};

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool Logged(const Outcome& o, const std::string& text) {
  for (const std::string& line : o.log)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Regular files and links below `root` (none when it is missing).
int CountEntries(const std::string& root) {
  int count = 0;
  for (const std::string& name : qrxtest::ListDir(root)) {
    struct stat st {};
    if (lstat((root + "/" + name).c_str(), &st) != 0) continue;
    count += S_ISDIR(st.st_mode) ? CountEntries(root + "/" + name) : 1;
  }
  return count;
}

enum class Swap { kNone, kReplaced, kAppended, kFolderLink };

}  // namespace

TEST_F(HsmScanned, AFileChangedOrReachedThroughASwappedFolderIsLeftAlone) {
  const uint32_t types[] = {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO, KEL_HSM_MOVE_AND_LINK,
                            KEL_HSM_DELETE, KEL_HSM_COMPRESS, KEL_HSM_COMPRESSED_MOVE};
  for (uint32_t type : types) {
    for (Swap swap : {Swap::kNone, Swap::kReplaced, Swap::kAppended, Swap::kFolderLink}) {
      const std::string tag = "t" + std::to_string(type) + "s" +
                              std::to_string(static_cast<int>(swap));
      SCOPED_TRACE(tag);
      const std::string root = dir / tag;
      dir.WriteFile(tag + "/in/sub/f.txt", "scanned");
      // Where a swapped-in folder link leads: a file of the same name.
      dir.WriteFile(tag + "/elsewhere/f.txt", "not in the tree");
      const std::string file = root + "/in/sub/f.txt";
      KEL_HsmOperationList list(&user);
      AddOp(&list, &user, "op", nullptr, type, root + "/out");
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      engine->SetBeforeActionHook([&](const char* path) {
        if (std::string(path) != file) return;
        switch (swap) {
          case Swap::kNone:
            break;
          case Swap::kReplaced:
            ASSERT_EQ(::unlink(file.c_str()), 0);
            dir.WriteFile(tag + "/in/sub/f.txt", "replaced");
            break;
          case Swap::kAppended:
            dir.WriteFile(tag + "/in/sub/f.txt", "scanned and more");
            break;
          case Swap::kFolderLink:
            ASSERT_EQ(::rename((root + "/in/sub").c_str(), (root + "/in/real").c_str()), 0);
            ASSERT_EQ(::symlink((root + "/elsewhere").c_str(), (root + "/in/sub").c_str()), 0);
            break;
        }
      });
      ASSERT_EQ(engine->Init(&list, nullptr, {root + "/in"}, {}), 1);
      ASSERT_EQ(engine->StartProcess(), 1);
      const Outcome o = hsmtest::Finish(*engine);
      const std::string log = testing::PrintToString(o.log);
      // What the folder link leads to is never touched.
      EXPECT_EQ(qrxtest::ReadFile(root + "/elsewhere/f.txt"), "not in the tree");
      if (swap == Swap::kNone) {
        EXPECT_EQ(o.errors, 0u) << log;
        const bool sourceStays = type == KEL_HSM_COPY_TO;
        EXPECT_EQ(Exists(file), sourceStays || type == KEL_HSM_MOVE_AND_LINK) << log;
        EXPECT_EQ(CountEntries(root + "/out"), type == KEL_HSM_DELETE || type == KEL_HSM_COMPRESS ? 0 : 1)
            << log;
        continue;
      }
      EXPECT_EQ(o.errors, 1u) << log;
      EXPECT_TRUE(Logged(o, "File Changed Since Scan")) << log;
      // Nothing of the file went anywhere, and what stands at its place
      // now stays as it is.
      EXPECT_EQ(CountEntries(root + "/out"), 0) << log;
      EXPECT_FALSE(Exists(file + ".gz")) << log;
      if (swap == Swap::kFolderLink) {
        EXPECT_EQ(qrxtest::ReadFile(root + "/in/real/f.txt"), "scanned");
      } else {
        EXPECT_EQ(qrxtest::ReadFile(file), swap == Swap::kReplaced ? "replaced" : "scanned and more");
      }
    }
  }
}
