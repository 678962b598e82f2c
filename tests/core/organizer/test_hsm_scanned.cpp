// The direct organiser acts on the file its scan found and on nothing else:
// a file replaced or written to between the scan and its action, or reached
// through a folder swapped for a link to elsewhere, is left alone with
// "File Changed Since Scan", whatever the action.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/pipeline/KEL_HeldFolder.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_GZFile.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/support/BindMount.h"

using hsmtest::AddOp;
using hsmtest::Outcome;

namespace {

class HsmScanned : public hsmtest::HsmRig {
 protected:
  void TearDown() override {
    KEL_SetFileOpenHook(nullptr, nullptr);
    HsmRig::TearDown();
  }
};

bool ExistsNow(const std::string& path) {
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

// The first entry named `name` below `root`, or "".
std::string FindBelow(const std::string& root, const std::string& name) {
  for (const std::string& entry : qrxtest::ListDir(root)) {
    const std::string path = root + "/" + entry;
    if (entry == name) return path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      const std::string found = FindBelow(path, name);
      if (!found.empty()) return found;
    }
  }
  return "";
}

enum class Swap { kNone, kReplaced, kAppended, kFolderLink };

// Swaps the file's folder for a link to `outside` the first time the file
// itself is opened for its contents: after the action checked the scanned
// file, before the copy reads it.
struct SwapOnOpen {
  std::string file, folder, held, outside;
  int swapped = 0;
  static void Hook(void* context, const char* path) {
    auto* swap = static_cast<SwapOnOpen*>(context);
    if (swap->swapped || swap->file != path) return;
    swap->swapped = 1;
    if (::rename(swap->folder.c_str(), swap->held.c_str()) == 0)
      ::symlink(swap->outside.c_str(), swap->folder.c_str());
  }
};

std::string GunzipText(const std::string& path) {
  KEL_GZFile in(path.c_str(), "rb");
  std::string text;
  char buffer[65536];
  uint32_t count = 0;
  while (in.IsValid() && in.Read(buffer, sizeof buffer, &count) && count) text.append(buffer, count);
  return text;
}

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
        EXPECT_EQ(ExistsNow(file), sourceStays || type == KEL_HSM_MOVE_AND_LINK) << log;
        EXPECT_EQ(CountEntries(root + "/out"), type == KEL_HSM_DELETE || type == KEL_HSM_COMPRESS ? 0 : 1)
            << log;
        continue;
      }
      EXPECT_EQ(o.errors, 1u) << log;
      EXPECT_TRUE(Logged(o, "File Changed Since Scan")) << log;
      // Nothing of the file went anywhere, and what stands at its place
      // now stays as it is.
      EXPECT_EQ(CountEntries(root + "/out"), 0) << log;
      EXPECT_FALSE(ExistsNow(file + ".gz")) << log;
      if (swap == Swap::kFolderLink) {
        EXPECT_EQ(qrxtest::ReadFile(root + "/in/real/f.txt"), "scanned");
      } else {
        EXPECT_EQ(qrxtest::ReadFile(file), swap == Swap::kReplaced ? "replaced" : "scanned and more");
      }
    }
  }
}

// The file is checked through its pinned folder and then read; a folder on
// its way swapped for a link in that gap must not lead the read elsewhere.
// Into another file system (a move becomes copy and remove) the copy holds
// the scanned file's bytes and a move removes that same file, never what
// the link leads to.
TEST_F(HsmScanned, ACopyAcrossFileSystemsReadsThePinnedFileNotWhatASwappedFolderLeadsTo) {
  const std::string small = "scanned", large(3u << 20, 's');
  for (uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO, KEL_HSM_COMPRESSED_MOVE}) {
    for (const std::string* content : {&small, &large}) {
      const std::string tag = "x" + std::to_string(type) + "n" + std::to_string(content->size());
      SCOPED_TRACE(tag);
      const std::string root = dir / tag;
      const std::string file = dir.WriteFile(tag + "/in/sub/f.txt", *content);
      // Same name and size behind the link, other bytes.
      dir.WriteFile(tag + "/elsewhere/f.txt", std::string(content->size(), 'e'));
      ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
      qrxtest::TmpfsMount other(root + "/out");
      if (!other.ok()) GTEST_SKIP() << "tmpfs refused: " << std::strerror(other.err());
      KEL_HsmOperationList list(&user);
      AddOp(&list, &user, "op", nullptr, type, root + "/out");
      SwapOnOpen swap{file, root + "/in/sub", root + "/in/real", root + "/elsewhere"};
      KEL_SetFileOpenHook(&SwapOnOpen::Hook, &swap);
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      ASSERT_EQ(engine->Init(&list, nullptr, {root + "/in"}, {}), 1);
      ASSERT_EQ(engine->StartProcess(), 1);
      const Outcome o = hsmtest::Finish(*engine);
      KEL_SetFileOpenHook(nullptr, nullptr);
      const std::string log = testing::PrintToString(o.log);
      ASSERT_EQ(swap.swapped, 1) << log;
      EXPECT_EQ(o.errors, 0u) << log;
      EXPECT_EQ(qrxtest::ReadFile(root + "/elsewhere/f.txt"), std::string(content->size(), 'e'));
      const bool gz = type == KEL_HSM_COMPRESSED_MOVE;
      const std::string copy = FindBelow(root + "/out", gz ? "f.txt.gz" : "f.txt");
      ASSERT_FALSE(copy.empty()) << log;
      EXPECT_TRUE((gz ? GunzipText(copy) : qrxtest::ReadFile(copy)) == *content) << log;
      // A move removed the scanned file (its folder renamed meanwhile).
      EXPECT_EQ(ExistsNow(root + "/in/real/f.txt"), type == KEL_HSM_COPY_TO) << log;
    }
  }
}

// The folder of the previous file stays held while its path leads to it.
// That folder moved out of the tree between two files, a link to it put in
// its place (the input's folder, or the destination's), no longer leads
// there: the next file is neither taken from nor written to the folder
// outside, and it counts as an error; in a direct run and in a preview
// then processed.
TEST_F(HsmScanned, AHeldFolderMovedOutAndLinkedBackIsNotUsedForTheNextFile) {
  for (uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO, KEL_HSM_COMPRESSED_MOVE}) {
    for (int variant = 0; variant < 4; ++variant) {
      const bool destSide = variant % 2 == 1;
      const bool preview = variant >= 2;
      const std::string tag = "m" + std::to_string(type) + (destSide ? "d" : "s") +
                              (preview ? "p" : "");
      SCOPED_TRACE(tag);
      const std::string root = dir / tag;
      dir.WriteFile(tag + "/in/sub/a.txt", "first");
      dir.WriteFile(tag + "/in/sub/b.txt", "second");
      const std::string level = destSide ? root + "/out/in/sub" : root + "/in/sub";
      const std::string away = root + "/away";
      KEL_HsmOperationList list(&user);
      KEL_HsmOperation* op = AddOp(&list, &user, "op", nullptr, type, root + "/out");
      ASSERT_NE(op, nullptr);
      op->GetOptions()->SetStreamCount(1);  // one worker: the folder stays held
      std::string first, second;
      bool moved = false;
      auto hook = [&](const char* path) {
        const std::string name = std::strrchr(path, '/') + 1;
        if (first.empty()) {
          first = name;
          return;
        }
        if (!second.empty()) return;
        second = name;
        moved = ::rename(level.c_str(), away.c_str()) == 0 &&
                ::symlink(away.c_str(), level.c_str()) == 0;
      };
      Outcome o;
      if (preview) {
        const std::string state = root + ".state";
        ASSERT_EQ(Preview(list, {root + "/in"}, {}, state), 1);
        o = Process(list, state, [&](KEL_HsmPreviewProc& proc) { proc.SetBeforeActionHook(hook); });
      } else {
        auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
        engine->SetBeforeActionHook(hook);
        ASSERT_EQ(engine->Init(&list, nullptr, {root + "/in"}, {}), 1);
        ASSERT_EQ(engine->StartProcess(), 1);
        o = hsmtest::Finish(*engine);
      }
      const std::string log = testing::PrintToString(o.log);
      ASSERT_TRUE(moved) << log;
      EXPECT_EQ(o.errors, 1u) << log;
      EXPECT_NE(o.status, KEL_STATE_COMPLETED) << log;
      const std::string gz = type == KEL_HSM_COMPRESSED_MOVE ? ".gz" : "";
      const std::string text = second == "a.txt" ? "first" : "second";
      if (destSide) {
        // The first file went before the move; nothing came after it.
        EXPECT_TRUE(ExistsNow(away + "/" + first + gz)) << log;
        EXPECT_FALSE(ExistsNow(away + "/" + second + gz)) << log;
        EXPECT_EQ(CountEntries(away), 1) << log;
        EXPECT_EQ(qrxtest::ReadFile(root + "/in/sub/" + second), text) << log;
      } else {
        // The second file stays where the move took it, read by no one.
        EXPECT_EQ(qrxtest::ReadFile(away + "/" + second), text) << log;
        EXPECT_EQ(CountEntries(root + "/out"), 1) << log;
        EXPECT_FALSE(ExistsNow(root + "/out/in/sub/" + second + gz)) << log;
      }
    }
  }
}

// Two names of one file in the input: moving or deleting the first moves
// the change time of the second, which is still the scanned file (a direct
// run, and a preview then processed).
TEST_F(HsmScanned, TheSecondNameOfAHardLinkedFileIsStillTheScannedFile) {
  const uint32_t types[] = {KEL_HSM_MOVE_TO, KEL_HSM_DELETE, KEL_HSM_COMPRESSED_MOVE};
  for (int round = 0; round < 6; ++round) {
    const uint32_t type = types[round / 2];
    const bool preview = round % 2 == 1;
    const std::string tag = "h" + std::to_string(type) + (preview ? "p" : "d");
    SCOPED_TRACE(tag);
    const std::string root = dir / tag;
    const std::string a = dir.WriteFile(tag + "/in/a.txt", "one file");
    ASSERT_EQ(::link(a.c_str(), (root + "/in/b.txt").c_str()), 0);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "op", nullptr, type, root + "/out");
    Outcome o;
    if (preview) {
      const std::string state = root + ".state";
      ASSERT_EQ(Preview(list, {root + "/in"}, {}, state), 1);
      o = Process(list, state);
    } else {
      auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
      ASSERT_EQ(engine->Init(&list, nullptr, {root + "/in"}, {}), 1);
      ASSERT_EQ(engine->StartProcess(), 1);
      o = hsmtest::Finish(*engine);
    }
    const std::string log = testing::PrintToString(o.log);
    EXPECT_EQ(o.errors, 0u) << log;
    EXPECT_EQ(CountEntries(root + "/in"), 0) << log;
    EXPECT_EQ(CountEntries(root + "/out"), type == KEL_HSM_DELETE ? 0 : 2) << log;
  }
}

namespace test_hsm_scanned {

// Restores the process-wide bound of held folders.
struct HeldLimit {
  explicit HeldLimit(int64_t limit) { KEL_HeldFolder::SetLimit(limit); }
  ~HeldLimit() { KEL_HeldFolder::SetLimit(-1); }
};

}  // namespace test_hsm_scanned

// A file comes with the folder the walk listed it in, held open (or, past
// the bound of held folders, with none, and its folder is opened from the
// input). Either way the folder is acted in only while its path below the
// input still leads to it: moved out of the tree before the folder's first
// file and a link to it put in its place, its file is neither read nor
// moved. Untouched, the file is copied or moved whole; and no folder stays
// held once the run is gone.
TEST_F(HsmScanned, TheWalksFolderIsUsedOnlyWhileItsPathLeadsToIt) {
  for (int64_t limit : {int64_t{-1}, int64_t{0}}) {
    for (uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO}) {
      for (bool swap : {false, true}) {
        const std::string tag = "w" + std::to_string(limit + 1) + "t" + std::to_string(type) +
                                (swap ? "s" : "k");
        SCOPED_TRACE(tag);
        test_hsm_scanned::HeldLimit bound(limit);
        const uint32_t heldBefore = KEL_HeldFolder::GetHeldCount();
        const std::string root = dir / tag;
        dir.WriteFile(tag + "/in/sub/a.txt", "first");
        const std::string level = root + "/in/sub";
        const std::string away = root + "/away";
        KEL_HsmOperationList list(&user);
        KEL_HsmOperation* op = AddOp(&list, &user, "op", nullptr, type, root + "/out");
        ASSERT_NE(op, nullptr);
        op->GetOptions()->SetStreamCount(1);
        bool moved = false;
        auto engine = std::make_unique<KEL_HsmEngine>(nullptr, &user);
        engine->SetBeforeActionHook([&](const char*) {
          if (!swap || moved) return;
          moved = ::rename(level.c_str(), away.c_str()) == 0 &&
                  ::symlink(away.c_str(), level.c_str()) == 0;
        });
        ASSERT_EQ(engine->Init(&list, nullptr, {root + "/in"}, {}), 1);
        ASSERT_EQ(engine->StartProcess(), 1);
        const Outcome o = hsmtest::Finish(*engine);
        engine.reset();
        const std::string log = testing::PrintToString(o.log);
        EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), heldBefore) << log;
        if (swap) {
          ASSERT_TRUE(moved) << log;
          EXPECT_EQ(o.errors, 1u) << log;
          EXPECT_NE(o.status, KEL_STATE_COMPLETED) << log;
          EXPECT_EQ(qrxtest::ReadFile(away + "/a.txt"), "first") << log;
          EXPECT_EQ(CountEntries(root + "/out"), 0) << log;
        } else {
          EXPECT_EQ(o.errors, 0u) << log;
          EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << log;
          EXPECT_EQ(qrxtest::ReadFile(root + "/out/in/sub/a.txt"), "first") << log;
          EXPECT_EQ(ExistsNow(level + "/a.txt"), type == KEL_HSM_COPY_TO) << log;
        }
      }
    }
  }
}
