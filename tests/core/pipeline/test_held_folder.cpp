// File tasks carry the folder the walk listed them in, held open: a worker
// reads through that folder, so a folder swapped for a link after it was
// listed is never read through; past the bound of held folders the tasks
// fall back to their full names; and the hand-off from several walkers to
// several workers leaves no descriptor open.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileSig.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "platform/file/KEL_File.h"
#include "tests/support/ScanRig.h"
#include "tests/support/TestEnv.h"

namespace test_held_folder {

namespace fs = std::filesystem;

std::string ReadAll(KEL_File* file) {
  std::string out;
  if (!file->IsValid()) return "<unreadable>";
  char buffer[4096];
  for (;;) {
    uint32_t got = 0;
    if (!file->Read(buffer, sizeof buffer, &got)) return "<read error>";
    if (got == 0) break;
    out.append(buffer, got);
  }
  return out;
}

size_t OpenDescriptors() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the listing's own descriptor
}

struct Seen {
  std::string content;  // read through OpenContent
  bool held = false;
};

// What the workers read, on their threads.
struct Reader {
  std::mutex mutex;  // guards seen, repeats
  std::map<std::string, Seen> seen;
  uint32_t repeats = 0;
  std::atomic<uint32_t> maxHeld{0};

  static int Callback(unsigned long, KEL_FileTask* task, void* data) {
    auto* self = static_cast<Reader*>(data);
    Seen one;
    one.held = task->GetHeldFolder() != nullptr;
    KEL_File file = task->OpenContent();
    one.content = ReadAll(&file);
    file.Close();
    uint32_t held = KEL_HeldFolder::GetHeldCount();
    uint32_t before = self->maxHeld.load();
    while (held > before && !self->maxHeld.compare_exchange_weak(before, held)) {
    }
    task->ReleaseFolder();
    std::lock_guard<std::mutex> lock(self->mutex);
    if (!self->seen.emplace(task->GetFullName(), one).second) ++self->repeats;
    return 1;
  }
};

class HeldFolder : public ::testing::Test {
 protected:
  void SetUp() override { user_.InitDefaultAdvancedOptions(); }
  void TearDown() override { KEL_HeldFolder::SetLimit(-1); }

  // Walks `inputs` with `walkers` scan workers (parallel mode) into a pool
  // large enough for every file; with `waitForWalk` the workers start only
  // once the walk has ended (and `between` has run). `workers` read each
  // file. The tasks are all back in the free queue on return.
  void Run(const std::vector<std::string>& inputs, uint32_t walkers, uint32_t workers,
           bool waitForWalk, Reader* reader, const std::function<void()>& between = {}) {
    qrxtest::ScanRig rig;
    rig.pool = 256;
    rig.mode = walkers > 1 ? 1 : 0;
    rig.walkers = walkers;
    rig.workers = workers;
    rig.parseFlags = 31;
    rig.holdFolders = 1;
    rig.inputs = inputs;
    if (waitForWalk) rig.afterWalk = between ? between : std::function<void()>([] {});
    rig.Run(&user_, &Reader::Callback, reader, [reader] {
      std::lock_guard<std::mutex> lock(reader->mutex);
      return reader->seen.size() + reader->repeats;
    });
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  qrxtest::TempDir dir_;
};

// The folder "sub" is renamed away after the walk listed it and a link to a
// copy with other bytes takes its place: every file is read from the folder
// listed (the task's held folder), the copy is never read, and the digest a
// worker takes through KEL_FileSig is the listed file's too.
TEST_F(HeldFolder, AFolderSwappedForALinkAfterItWasListedIsNeverReadThrough) {
  const std::map<std::string, std::string> files = {
      {"in/top.txt", "top"}, {"in/sub/a.txt", "alpha"}, {"in/sub/deep/b.txt", "beta bytes"}};
  for (const auto& [name, content] : files) dir_.WriteFile(name, content);
  qrxtest::TempDir away;
  auto swap = [&] {
    fs::rename(dir_ / "in/sub", away / "moved");
    fs::copy(away / "moved", away / "copy", fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(away / "copy")) {
      if (!entry.is_regular_file()) continue;
      const std::string other(static_cast<size_t>(entry.file_size()), 'X');
      std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << other;
    }
    fs::create_directory_symlink(away / "copy", dir_ / "in/sub");
  };
  Reader reader;
  Run({dir_ / "in"}, 1, 2, true, &reader, swap);
  ASSERT_EQ(reader.seen.size(), files.size());
  EXPECT_EQ(reader.repeats, 0u);
  for (const auto& [name, content] : files) {
    const Seen& seen = reader.seen[dir_ / name];
    EXPECT_TRUE(seen.held) << name;
    EXPECT_EQ(seen.content, content) << name;
  }
  // The fixture shows a read by the full name: it goes through the link.
  KEL_File byPath((dir_ / "in/sub/a.txt").c_str(), KEL_FILE_MODE_READ);
  EXPECT_EQ(ReadAll(&byPath), "XXXXX");
  EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), 0u);
}

// A task holding its folder is digested from it; the same task named anew
// (as engines re-aim pooled tasks) drops the folder and reads its new name.
TEST_F(HeldFolder, DigestsUseTheHeldFolderAndARenamedTaskDropsIt) {
  dir_.WriteFile("d/f.bin", "listed");
  dir_.WriteFile("other.bin", "other");
  const int fd = ::open((dir_ / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  KEL_HeldFolderRef folder = KEL_HeldFolder::Adopt(fd);
  ASSERT_TRUE(folder);
  KEL_FileTask task(KEL_FileTaskKind::kScan);
  task.SetFullName((dir_ / "d/f.bin").c_str());
  task.SetFileName("f.bin");
  task.SetHeldFolder(folder);
  task.SetSize(6);
  fs::rename(dir_ / "d", dir_ / "gone");
  KEL_FileSig sig(nullptr, KEL_FileSig::kChunkSize, 0, 0);
  ASSERT_EQ(sig.CalcMD5(&task), 1);  // the path leads nowhere now
  const std::vector<unsigned char> listed(task.GetSignature(),
                                          task.GetSignature() + task.GetSigLength());
  ASSERT_EQ(sig.CalcCRC(&task), 1);
  EXPECT_EQ(task.GetCrc(), static_cast<uint32_t>('l' + 'i' + 's' + 't' + 'e' + 'd'));

  task.SetFullName((dir_ / "other.bin").c_str());
  EXPECT_EQ(task.GetHeldFolder(), nullptr);
  ASSERT_EQ(sig.CalcMD5(&task), 1);
  EXPECT_NE(std::vector<unsigned char>(task.GetSignature(),
                                       task.GetSignature() + task.GetSigLength()),
            listed);
  folder.reset();
  EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), 0u);
}

// Past the bound the walk hands tasks no folder: they are read by their
// full names with the same results, and no more folders are ever held than
// the bound allows. The default bound follows the descriptor limit.
TEST_F(HeldFolder, PastTheBoundTasksFallBackToTheirFullNames) {
  std::map<std::string, std::string> files;
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 3; ++f) {
      const std::string name = "in/d" + std::to_string(d) + "/f" + std::to_string(f);
      files[dir_ / name] = name + std::string(static_cast<size_t>(d * 3 + f), '.');
      dir_.WriteFile(name, files[dir_ / name]);
    }
  }
  struct Case {
    int64_t limit;
    bool waitForWalk;
  } cases[] = {{0, true}, {2, true}, {2, false}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + (c.waitForWalk ? ", after the walk" : ""));
    KEL_HeldFolder::SetLimit(c.limit);
    Reader reader;
    Run({dir_ / "in"}, 1, 4, c.waitForWalk, &reader);
    ASSERT_EQ(reader.seen.size(), files.size());
    size_t held = 0;
    for (const auto& [path, content] : files) {
      EXPECT_EQ(reader.seen[path].content, content) << path;
      held += reader.seen[path].held ? 1 : 0;
    }
    if (c.limit >= 0) {
      EXPECT_LE(reader.maxHeld.load(), static_cast<uint32_t>(c.limit));
    }
    // Every task of the walk waits in the queue: exactly the folders the
    // bound allows are held, the rest fall back.
    if (c.waitForWalk) {
      EXPECT_EQ(held, static_cast<size_t>(c.limit) * 3);
    }
    if (c.limit < 0) {
      EXPECT_EQ(held, files.size());
    }
    EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), 0u);
  }

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  KEL_HeldFolder::SetLimit(-1);
  EXPECT_EQ(KEL_HeldFolder::GetLimit(), (512u - 256u) / 4u);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

// Four walkers hand the files of four inputs to eight workers: each file is
// read once with its own content, and once the run is over every folder
// descriptor is closed again.
TEST_F(HeldFolder, FourWalkersEightWorkersEveryFileOnceAndNoDescriptorLeft) {
  std::map<std::string, std::string> files;
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(dir_ / ("in" + std::to_string(i)));
    for (int d = 0; d < 6; ++d) {
      for (int f = 0; f < 10; ++f) {
        const std::string name = "in" + std::to_string(i) + "/d" + std::to_string(d) + "/s" +
                                 std::to_string(d % 2) + "/f" + std::to_string(f);
        files[dir_ / name] = name;
        dir_.WriteFile(name, name);
      }
    }
  }
  const size_t before = OpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Reader reader;
    Run(inputs, 4, 8, false, &reader);
    EXPECT_EQ(reader.repeats, 0u);
    ASSERT_EQ(reader.seen.size(), files.size());
    for (const auto& [path, content] : files) {
      EXPECT_TRUE(reader.seen[path].held) << path;
      EXPECT_EQ(reader.seen[path].content, content) << path;
    }
    EXPECT_EQ(KEL_HeldFolder::GetHeldCount(), 0u);
    EXPECT_EQ(OpenDescriptors(), before);
  }
}

}  // namespace test_held_folder
