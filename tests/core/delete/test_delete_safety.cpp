// The delete engine never acts outside its inputs: a folder swapped for a
// link during the run (with and without wiping), a bind mount inside the
// tree, and an input that is a link to a folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileWiper.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/BindMount.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

using qrxtest::BindMount;
using qrxtest::ReadFile;
using qrxtest::TempDir;

namespace {

// Output of SnapEntry, which gets no context from nftw; set by Snapshot and valid only while it
// runs, so one snapshot at a time.
std::map<std::string, std::string>* g_snapshot = nullptr;
size_t g_rootLength = 0;

// Builds one comparable string per entry from type, content and mode. Keys have the root cut off,
// so they begin with a slash and the root itself has the empty key. nftw reports fifos as FTW_F
// too, and reading one could block, so snapshots are taken only of trees without them.
int SnapEntry(const char* path, const struct stat* st, int flag, struct FTW*) {
  std::string value;
  if (flag == FTW_F) value = "file " + ReadFile(path);
  else if (flag == FTW_SL || flag == FTW_SLN) value = "link";
  else value = "dir";
  value += " mode " + std::to_string(st->st_mode);
  (*g_snapshot)[std::string(path).substr(g_rootLength)] = value;
  return 0;
}

// Every entry under `root` with its type, mode and content, links not
// followed: two snapshots are equal when nothing under root changed.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  g_snapshot = &out;
  g_rootLength = root.size();
  nftw(root.c_str(), SnapEntry, 16, FTW_PHYS);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

using qrxtest::RunToEnd;

std::string LogText(KEL_DelManager* engine) {
  std::string text;
  for (const KEL_ProcessOp& op : engine->GetProcessLog()->CopyOperationList())
    text += std::string(op.GetDescription()) + " | " + op.GetName() + "\n";
  return text;
}

// Swaps `folder` for a link to `outside` once, from the first wipe pass
// (several workers wipe at once, so the swap takes a lock).
struct Swap {
  Swap(std::string f, std::string a, std::string o)
      : folder(std::move(f)), aside(std::move(a)), outside(std::move(o)) {}
  std::string folder;
  std::string aside;
  std::string outside;
  std::mutex mutex;
  bool done = false;  // guarded by mutex
  // The first success sticks, so later passes from other workers leave the link alone. The folder
  // must be moved aside before the link can take its name. True means the swap is in place,
  // whether made now or earlier.
  bool Do() {
    std::lock_guard<std::mutex> lock(mutex);
    if (done) return true;
    done = rename(folder.c_str(), aside.c_str()) == 0 &&
           symlink(outside.c_str(), folder.c_str()) == 0;
    return done;
  }
};

void SwapFromWipe(void* context, const char*, uint32_t, uint32_t) {
  static_cast<Swap*>(context)->Do();
}

class DeleteSafety : public ::testing::Test {
 protected:
  // The hook is given a Swap that lives on a test's stack, so it must not stay set when an ASSERT
  // leaves the test early.
  void TearDown() override { KEL_SetWipePassHook(nullptr, nullptr); }

  // Does not wait for the end, so a test can act on the tree in the middle of the run; the caller
  // has to use RunToEnd before reading results. params is cleared first because the fixture shares
  // it between runs.
  std::unique_ptr<KEL_DelManager> Start(const KEL_DelOperation& op,
                                        const std::vector<std::string>& dirs, uint32_t workers) {
    auto engine = std::make_unique<KEL_DelManager>(&product, &user);
    params.Clear();
    params.AddField("workers", static_cast<int32_t>(workers));
    KEL_List<uint32_t> d, f;
    for (const std::string& p : dirs) d.AddItem(KEL_INPUT_DIRECTORY, p.c_str());
    EXPECT_EQ(engine->Init(&params, &op, &d, &f), 1);
    EXPECT_EQ(engine->StartProcess(), 1);
    return engine;
  }

  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_ConfigObj params{"Params"};
};

}  // namespace

TEST_F(DeleteSafety, FolderSwappedForALinkMidRunLeavesTheOutsideTreeAlone) {
  struct Case {
    const char* what;
    int wipe;
  } cases[] = {{"with wiping", 1}, {"without wiping", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Both folders hold the same 40 names, so a delete by path after the swap would find and
    // remove the outside files. The differing content shows if one was overwritten instead.
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + std::to_string(i);
      dir.WriteFile("in/sub/" + name, "inside " + name);
      dir.WriteFile("outside/" + name, "outside " + name);
    }
    mkdir((dir / "outside/empty").c_str(), 0755);
    mkdir((dir / "in/sub/empty").c_str(), 0755);
    const auto before = Snapshot(dir / "outside");
    Swap swap{dir / "in/sub", dir / "aside", dir / "outside"};

    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetDoWipe(c.wipe);
    op.GetProcessOptions()->SetWipeMode(0);
    std::unique_ptr<KEL_DelManager> engine;
    if (c.wipe) {
      // Set before the start, because the first wipe pass may come at once and it triggers the
      // swap.
      KEL_SetWipePassHook(&SwapFromWipe, &swap);
      engine = Start(op, {dir / "in"}, 2);
    } else {
      // The scanner lists the folder at once and hands its files on slowly;
      // the folder is swapped once the first file went.
      op.GetProcessOptions()->SetFileDelay(20);
      engine = Start(op, {dir / "in"}, 2);
      const uint64_t end = KEL_GetTickCount64() + 30000;
      while (engine->GetDeletedFiles() == 0 && KEL_GetTickCount64() < end) KEL_Sleep(1);
      ASSERT_TRUE(swap.Do());
    }
    // Past this point the run has ended and no worker calls the hook any more, so swap.done may be
    // read without the lock and swap may go out of scope.
    ASSERT_TRUE(RunToEnd(engine.get()));
    KEL_SetWipePassHook(nullptr, nullptr);
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(Snapshot(dir / "outside"), before);
    // What could not be reached is an error, never a success.
    EXPECT_GT(engine->GetErrorFiles(), 0u);
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS)
        << engine->GetStatusString();
    EXPECT_LT(engine->GetDeletedFiles(), 40u);
  }
}

// The link itself counts as the 1 deleted file. Its target is compared whole, so the two files
// below it must neither go nor be counted.
TEST_F(DeleteSafety, InputLinkToAFolderGoesAsTheLink) {
  TempDir dir;
  dir.WriteFile("target/a.txt", "a");
  dir.WriteFile("target/sub/b.txt", "b");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  const auto before = Snapshot(dir / "target");
  KEL_DelOperation op(&user);
  auto engine = Start(op, {dir / "link"}, 2);
  ASSERT_TRUE(RunToEnd(engine.get()));
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << LogText(engine.get());
  EXPECT_FALSE(Exists(dir / "link"));
  EXPECT_EQ(Snapshot(dir / "target"), before);
  EXPECT_EQ(engine->GetDeletedFiles(), 1u);
}

TEST_F(DeleteSafety, BindMountInsideTheTreeIsKeptWithItsFolder) {
  TempDir dir;
  dir.WriteFile("outside/keep.txt", "keep");
  dir.WriteFile("in/a.txt", "a");
  dir.WriteFile("in/holder/b.txt", "b");
  ASSERT_EQ(mkdir((dir / "in/holder/mnt").c_str(), 0755), 0);
  const auto before = Snapshot(dir / "outside");
  // Declared after dir, so it is destroyed first, while the folders it names still exist.
  BindMount bind(dir / "outside", dir / "in/holder/mnt");
  if (!bind.ok()) {
    GTEST_SKIP() << "mount --bind refused here (" << std::strerror(bind.err())
                 << "): the bind-mount case needs a root that may mount";
  }
  KEL_DelOperation op(&user);
  auto engine = Start(op, {dir / "in"}, 4);
  ASSERT_TRUE(RunToEnd(engine.get()));
  EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep");
  EXPECT_EQ(Snapshot(dir / "outside"), before);
  EXPECT_FALSE(Exists(dir / "in/a.txt"));
  // The file beside the mount goes; only the mount point and the folders above it stay.
  EXPECT_FALSE(Exists(dir / "in/holder/b.txt"));
  EXPECT_TRUE(Exists(dir / "in/holder/mnt"));
  const std::string log = LogText(engine.get());
  EXPECT_NE(log.find("Cannot Delete Directory"), std::string::npos) << log;
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
}

TEST_F(DeleteSafety, FifosAndSocketsGoLikeFilesAndTheirFoldersWithThem) {
  for (int wipe : {0, 1}) {
    SCOPED_TRACE(wipe ? "with wiping" : "without wiping");
    TempDir dir;
    dir.WriteFile("in/a.txt", "a");
    ASSERT_EQ(mkdir((dir / "in/pipes").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "in/pipes/fifo").c_str(), 0644), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir / "in/pipes/sock";
    // sun_path is a short fixed array and strcpy does not check it; strictly less leaves room for
    // the closing zero byte.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    // Binding creates the socket entry in the folder, and closing the descriptor does not remove
    // it, so the engine finds it there.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(sock);
    KEL_DelOperation op(&user);
    op.GetProcessOptions()->SetDoWipe(wipe);
    auto engine = Start(op, {dir / "in"}, 2);
    ASSERT_TRUE(RunToEnd(engine.get()));
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << LogText(engine.get());
    // These are a.txt, the fifo and the socket; the folder pipes is not counted. With wiping on,
    // the two special files must not turn into errors.
    EXPECT_EQ(engine->GetDeletedFiles(), 3u);
    EXPECT_FALSE(Exists(dir / "in/pipes"));
    EXPECT_FALSE(Exists(dir / "in"));
  }
}

// A tree deeper than PATH_MAX: built and measured through descriptors.
namespace {
// Walks down one level at a time with calls relative to an open folder, as the full path would be
// too long to pass. Each level gets f.txt beside the next folder, so n levels hold n files and the
// last folder is empty. Only one folder stays open between rounds. Gives 0, or -1 if a folder
// could not be made or opened.
int MakeDeepTree(const std::string& top, int levels, const std::string& component) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    if (mkdirat(fd, component.c_str(), 0755) != 0) return -1;
    const int f = openat(fd, "f.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (f >= 0) close(f);
    // The next folder is opened before its parent is closed, as openat needs the parent's
    // descriptor; a failure leaves fd negative, which ends the loop.
    const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (fd < 0) return -1;
  close(fd);
  return 0;
}
}  // namespace

TEST_F(DeleteSafety, ATreeDeeperThanPathMaxGoesWhole) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  // 30 levels of 200 bytes: about 6,000 bytes of path.
  ASSERT_EQ(MakeDeepTree(dir / "in", 30, std::string(200, 'd')), 0);
  dir.WriteFile("outside/keep.txt", "keep");
  KEL_DelOperation op(&user);
  auto engine = Start(op, {dir / "in"}, 2);
  ASSERT_TRUE(RunToEnd(engine.get()));
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED) << LogText(engine.get());
  EXPECT_EQ(engine->GetErrorFiles(), 0u);
  // One f.txt in each of the 30 levels; folders are not counted.
  EXPECT_EQ(engine->GetDeletedFiles(), 30u);
  EXPECT_FALSE(Exists(dir / "in"));
  EXPECT_EQ(ReadFile(dir / "outside/keep.txt"), "keep");
}

TEST_F(DeleteSafety, ATreeDeeperThanPathMaxWithRulesIsAnError) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "in").c_str(), 0755), 0);
  ASSERT_EQ(MakeDeepTree(dir / "in", 30, std::string(200, 'd')), 0);
  KEL_DelOperation op(&user);
  op.SetUseFileFilter(1);
  // The pattern fits every file of the tree, so the errors come from the depth rather than from
  // names left out. Without a filter the same tree goes whole.
  op.SetFileFilter("*.txt");
  auto engine = Start(op, {dir / "in"}, 2);
  ASSERT_TRUE(RunToEnd(engine.get()));
  // What the walk could not reach is left and counted, never a success.
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << LogText(engine.get());
  EXPECT_GT(engine->GetErrorFiles(), 0u);
}

// An input with a ".." component is refused whatever lies before it (a link
// to another folder, a folder, the input's own name) and wherever it is: the
// kernel's reading and the text's may be different folders. The run says
// which input it left and ends with errors; another input goes as usual.
TEST_F(DeleteSafety, AnInputWithADotDotComponentIsRefusedAndTheRestGoes) {
  TempDir dir;
  dir.WriteFile("T/a.txt", "a");
  dir.WriteFile("T/sub/b.txt", "b");
  dir.WriteFile("other/inner/c.txt", "c");
  // For the kernel T/lnk/.. is other, the parent of the link's target; read as text it is T.
  ASSERT_EQ(symlink((dir / "other/inner").c_str(), (dir / "T/lnk").c_str()), 0);
  dir.WriteFile("V/v.txt", "goes");
  const auto before = Snapshot(dir.path());
  const std::vector<std::string> refusedDirs = {dir / "T/lnk/..", dir / "T/sub/..",
                                                dir / "T/sub/../sub", dir / "V/../T/.."};
  const std::vector<std::string> refusedFiles = {dir / "T/lnk/../inner/c.txt",
                                                 dir / "T/sub/../a.txt"};
  KEL_DelOperation op(&user);
  auto engine = std::make_unique<KEL_DelManager>(&product, &user);
  KEL_List<uint32_t> d, f;
  for (const std::string& p : refusedDirs) d.AddItem(KEL_INPUT_DIRECTORY, p.c_str());
  d.AddItem(KEL_INPUT_DIRECTORY, (dir / "V").c_str());
  for (const std::string& p : refusedFiles) f.AddItem(1, p.c_str());
  ASSERT_EQ(engine->Init(&params, &op, &d, &f), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(engine.get()));

  // The log lists refused files before refused folders, each in the order they were added, so the
  // two loops must keep this order.
  std::string expected;
  for (const std::string& p : refusedFiles)
    expected += "Not Deleted - the path has a \"..\" component | " + p + "\n";
  for (const std::string& p : refusedDirs)
    expected += "Not Deleted - the path has a \"..\" component | " + p + "\n";
  EXPECT_EQ(LogText(engine.get()), expected);
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS);
  // 4 folders and 2 files make 6; each refusal counts as one error.
  EXPECT_EQ(engine->GetErrorFiles(), refusedDirs.size() + refusedFiles.size());
  EXPECT_FALSE(Exists(dir / "V")) << "the other input went";
  auto after = Snapshot(dir.path());
  auto expectedAfter = before;
  // Keys start at the slash after the root, so the prefix /V covers /V and /V/v.txt, and would
  // cover any other top name starting with V. erase gives the next iterator, as the erased one is
  // no longer valid.
  for (auto it = expectedAfter.begin(); it != expectedAfter.end();)
    it = it->first.rfind("/V", 0) == 0 ? expectedAfter.erase(it) : std::next(it);
  EXPECT_EQ(after, expectedAfter);
}
