// Hazard rows of the duplicate actions against the kept file as it is at
// each change: its folder replaced in the middle of a batch, its bytes
// changed between two duplicates of its set without a time moving, a
// finder run on a relative input, and a duplicate with a second name.
// Whatever happens, no content is lost, no duplicate is made to point at
// other content, and no space is counted as freed that is still held.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/duplicates/KEL_DupActionProcW.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/tasks/KEL_Operation.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"

namespace {

// What runs before each action a worker carries out: called with the
// 1-based count of actions begun, under one lock, so that an action begun
// after the change sees all of it.
std::mutex g_hookMutex;
int g_hookCalls = 0;
std::function<void(int)> g_beforeAction;

void BeforeAction(const tagKEL_DUP_ACTION* /*action*/) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  ++g_hookCalls;
  if (g_beforeAction) g_beforeAction(g_hookCalls);
}

class HookScope {
 public:
  explicit HookScope(std::function<void(int)> change) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hookCalls = 0;
    g_beforeAction = std::move(change);
    KEL_DupActionProcW::SetBeforeActionHook(&BeforeAction);
  }
  ~HookScope() {
    KEL_DupActionProcW::SetBeforeActionHook(nullptr);
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeAction = nullptr;
  }
};

bool IsRegular(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// The content behind `path`, a link followed ("" when it leads nowhere).
std::string ContentAt(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? qrxtest::ReadFile(path) : "";
}

const char* ActionName(uint32_t type) {
  return type == KEL_DUP_ACTION_LINK ? "link" : type == KEL_DUP_ACTION_DELETE ? "delete" : "move";
}

class DupKeptHazards : public ::testing::Test {
 protected:
  // Init, start with `workers`, wait for the end, StopProcess(0).
  std::unique_ptr<KEL_DupActionProc> Run(KEL_DupReport* report, uint32_t workers) {
    auto proc = std::make_unique<KEL_DupActionProc>(&product, &user);
    EXPECT_EQ(proc->Init(report, nullptr), 1);
    proc->GetProcessOptions()->SetStreamCount(workers);
    EXPECT_EQ(proc->StartProcess(), 1);
    EXPECT_TRUE(qrxtest::WaitForEnd(proc, 60000));
    proc->StopProcess(0);
    return proc;
  }

  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

// The kept files' folder renamed away and another of the same name, with
// files of the same names and other content, put in its place after the
// first action of the batch (no file delay, so the rest of the batch uses
// the folder pinned for the first). A link written after that would point
// at the other content, and a duplicate moved out would leave its content
// only under a folder the user does not know of: each of those is refused.
// A deletion acts through the held folders alone and may go on; in every
// case each content still exists somewhere.
TEST_F(DupKeptHazards, AKeptFolderReplacedMidBatchMisleadsNoLaterAction) {
  constexpr int kSets = 12;
  for (const uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK, KEL_DUP_ACTION_MOVE_TO}) {
    for (const uint32_t workers : {1u, 4u}) {
      SCOPED_TRACE(std::string(ActionName(type)) + ", workers " + std::to_string(workers));
      qrxtest::TempDir dir;
      ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
      KEL_DupReport report(&product, &user);
      report.AddInput((dir / "in").c_str(), KEL_INPUT_DIRECTORY);
      auto kept = [](int i) { return "kept " + std::string(100, 'k') + static_cast<char>('A' + i); };
      for (int i = 0; i < kSets; ++i) {
        const std::string k = dir.WriteFile("in/keep/k" + std::to_string(i), kept(i));
        const std::string c = dir.WriteFile("in/d/c" + std::to_string(i), kept(i));
        duptree::SetTime(k, 1500000000);
        duptree::SetTime(c, 1600000000);
        duptree::Select(duptree::AddSet(&report, {k, c}), type, dir / "dest");
      }
      report.UpdateSelectedCounters();

      std::unique_ptr<KEL_DupActionProc> proc;
      {
        HookScope hook([&](int n) {
          if (n != 2) return;
          ASSERT_EQ(::rename((dir / "in/keep").c_str(), (dir / "aside").c_str()), 0);
          for (int i = 0; i < kSets; ++i)
            dir.WriteFile("in/keep/k" + std::to_string(i), "other " + std::to_string(i));
        });
        proc = Run(&report, workers);
      }

      int lost = 0, misled = 0;
      for (int i = 0; i < kSets; ++i) {
        const std::string c = dir / ("in/d/c" + std::to_string(i));
        const std::string k = dir / ("in/keep/k" + std::to_string(i));
        const bool somewhere = ContentAt(dir / ("aside/k" + std::to_string(i))) == kept(i) ||
                               (IsRegular(c) && ContentAt(c) == kept(i)) ||
                               ContentAt(dir / ("dest/c" + std::to_string(i))) == kept(i);
        lost += somewhere ? 0 : 1;
        if (type == KEL_DUP_ACTION_LINK && IsLink(c) && ContentAt(c) != kept(i)) ++misled;
        if (type == KEL_DUP_ACTION_MOVE_TO && !IsRegular(c) && ContentAt(k) != kept(i)) ++misled;
      }
      EXPECT_EQ(lost, 0);
      // Only an action begun before the change may have been led astray.
      EXPECT_LE(misled, 1);
      EXPECT_EQ(proc->GetTotalFiles() + proc->GetErrorFiles(), static_cast<uint32_t>(kSets));
      EXPECT_EQ(proc->GetTotalSpace(), proc->GetTotalFiles() * kept(0).size());
      if (type != KEL_DUP_ACTION_DELETE) {
        EXPECT_GE(proc->GetErrorFiles(), static_cast<uint32_t>(kSets - 2));
        EXPECT_EQ(proc->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS));
      }
    }
  }
}

// The kept file changed between two duplicates of its set, through a
// shared mapping (no time moves) or by a write with its times put back:
// the next duplicates are compared with its bytes as they are now, so none
// of them goes for the content that exists nowhere else any more.
TEST_F(DupKeptHazards, AKeptFileChangedBetweenTwoDuplicatesCostsNoContent) {
  // A shared mapping moves the times at the first write to a page only:
  // the page is written once before the scan records the file, and the
  // change comes through the same mapping later.
  struct Mapping {
    char* bytes = nullptr;
    size_t size = 0;
    ~Mapping() {
      if (bytes) ::munmap(bytes, size);
    }
  };
  struct Change {
    const char* name;
    std::function<void(const std::string& path, size_t at, Mapping* map)> prepare, apply;
  };
  const Change changes[] = {
      {"shared mapping",
       [](const std::string& path, size_t at, Mapping* map) {
         const int fd = ::open(path.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         struct stat st {};
         ASSERT_EQ(::fstat(fd, &st), 0);
         void* bytes = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE,
                              MAP_SHARED, fd, 0);
         ::close(fd);
         ASSERT_NE(bytes, MAP_FAILED);
         map->bytes = static_cast<char*>(bytes);
         map->size = static_cast<size_t>(st.st_size);
         volatile char* page = map->bytes + at;
         *page = *page;
       },
       [](const std::string&, size_t at, Mapping* map) { map->bytes[at] ^= 0x5a; }},
      {"write, times put back", [](const std::string&, size_t, Mapping*) {},
       [](const std::string& path, size_t at, Mapping*) {
         struct stat st {};
         ASSERT_EQ(::stat(path.c_str(), &st), 0);
         const int fd = ::open(path.c_str(), O_RDWR);
         ASSERT_GE(fd, 0);
         char byte = 0;
         ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(at)), 1);
         byte ^= 0x5a;
         ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(at)), 1);
         ::close(fd);
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  constexpr int kDups = 5;
  for (const uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK}) {
    for (const Change& change : changes) {
      for (const size_t size : {size_t{4096}, size_t{131072}, size_t{204800}}) {
        SCOPED_TRACE(std::string(ActionName(type)) + ", " + change.name + ", " +
                     std::to_string(size));
        qrxtest::TempDir dir;
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i * 7 % 26);
        std::vector<std::string> files = {dir.WriteFile("in/keep/f", content)};
        Mapping map;
        change.prepare(files[0], size / 2, &map);
        duptree::SetTime(files[0], 1500000000);
        for (int i = 0; i < kDups; ++i) {
          files.push_back(dir.WriteFile("in/a/d" + std::to_string(i), content));
          duptree::SetTime(files.back(), 1600000000 + i);
        }
        KEL_DupReport report(&product, &user);
        report.AddInput((dir / "in").c_str(), KEL_INPUT_DIRECTORY);
        duptree::Select(duptree::AddSet(&report, files), type);
        report.UpdateSelectedCounters();

        std::unique_ptr<KEL_DupActionProc> proc;
        {
          HookScope hook([&](int n) {
            if (n == 2) change.apply(files[0], size / 2, &map);
          });
          proc = Run(&report, 1);
        }
        ASSERT_NE(qrxtest::ReadFile(files[0]), content) << "the change did not happen";
        // The first duplicate went before the change; every later one
        // stays, the last holders of the content.
        for (int i = 1; i < kDups; ++i) {
          EXPECT_TRUE(IsRegular(files[1 + i])) << files[1 + i];
          EXPECT_EQ(qrxtest::ReadFile(files[1 + i]) == content, true) << files[1 + i];
        }
        EXPECT_EQ(proc->GetTotalFiles(), 1u);
        EXPECT_EQ(proc->GetErrorFiles(), static_cast<uint32_t>(kDups - 1));
        EXPECT_EQ(proc->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS));
      }
    }
  }
}

// A finder run on an input typed relative to the working folder: its
// report's actions give what the absolute spelling gives. A stored report
// that kept a relative input is refused as a whole, naming the input.
TEST_F(DupKeptHazards, ARelativeInputActsAsItsAbsoluteSpelling) {
  qrxtest::TempDir dir;
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  struct Back {
    const char* to;
    ~Back() { (void)::chdir(to); }
  } back{cwd};
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  KEL_QuorUserData data{nullptr};
  for (const uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK}) {
    std::map<std::string, std::string> ends[2];
    for (const bool relative : {false, true}) {
      SCOPED_TRACE(std::string(ActionName(type)) + (relative ? ", relative" : ", absolute"));
      const std::string root = std::string(ActionName(type)) + (relative ? "-rel" : "-abs");
      for (int i = 0; i < 3; ++i) {
        const std::string content = "set " + std::to_string(i) + std::string(2000, 'z');
        duptree::SetTime(dir.WriteFile(root + "/keep/f" + std::to_string(i), content), 1500000000);
        duptree::SetTime(dir.WriteFile(root + "/dup/f" + std::to_string(i), content), 1600000000);
      }
      KEL_DupOperation op(&data);
      KEL_DupManager finder(nullptr, &data);
      KEL_List<uint32_t> inputs;
      inputs.AddItem(KEL_INPUT_DIRECTORY, relative ? root.c_str() : (dir / root).c_str());
      ASSERT_EQ(finder.Init(nullptr, &op, &inputs, nullptr), 1);
      ASSERT_EQ(finder.StartProcess(), 1);
      ASSERT_TRUE(qrxtest::WaitForEnd(&finder, 60000));
      finder.StopProcess(0);
      KEL_DupReport* report = finder.GetDupReport();
      ASSERT_EQ(report->GetSetList().size(), 3u);
      for (const auto& set : report->GetSetList()) {
        for (const auto& file : set->GetFileList())
          if (duptree::FullName(report, file.get()).find("/keep/") != std::string::npos)
            set->SetOriginalFile(file.get());
        set->SelectAll();
        set->SetActionType(type);
      }
      report->UpdateSelectedCounters();
      std::unique_ptr<KEL_DupActionProc> proc = Run(report, 1);
      EXPECT_EQ(proc->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
      EXPECT_EQ(proc->GetTotalFiles(), 3u);
      ends[relative ? 1 : 0] = duptree::Snapshot(dir / root);
    }
    EXPECT_EQ(ends[1], ends[0]);
  }

  // A stored report with a relative input.
  const std::string keep = dir.WriteFile("stored/keep/f", std::string(3000, 's'));
  const std::string dup = dir.WriteFile("stored/dup/f", std::string(3000, 's'));
  duptree::SetTime(keep, 1500000000);
  KEL_DupReport report(&product, &user);
  report.AddInput("stored", KEL_INPUT_DIRECTORY);
  duptree::Select(duptree::AddSet(&report, {keep, dup}), KEL_DUP_ACTION_DELETE);
  report.UpdateSelectedCounters();
  KEL_DupActionProc proc(&product, &user);
  EXPECT_EQ(proc.Init(&report, nullptr), 0);
  EXPECT_EQ(qrxsafety::LogText(&proc), "Input Folder Is Not An Absolute Path | stored\n");
  EXPECT_TRUE(IsRegular(dup));
}

// A duplicate whose file has a second name: inside the scanned folder that
// name goes the same way (no copy is left behind; a moved file's other
// names are removed, as a deleted file's are); outside it stays, and the
// space it still holds is not counted as freed.
TEST_F(DupKeptHazards, EveryNameOfADuplicateInsideTheScanIsActedOn) {
  struct Case {
    uint32_t type;
    const char* second;  // relative to the test folder
    bool inside;
    bool otherDisk;  // a move into a folder of another file system
  };
  const Case cases[] = {{KEL_DUP_ACTION_DELETE, "in/sub/b2", true, false},
                        {KEL_DUP_ACTION_LINK, "in/sub/b2", true, false},
                        {KEL_DUP_ACTION_MOVE_TO, "in/sub/b2", true, false},
                        {KEL_DUP_ACTION_MOVE_TO, "in/sub/b2", true, true},
                        {KEL_DUP_ACTION_DELETE, "out/b3", false, false},
                        {KEL_DUP_ACTION_LINK, "out/b3", false, false},
                        {KEL_DUP_ACTION_MOVE_TO, "out/b3", false, false},
                        {KEL_DUP_ACTION_MOVE_TO, "out/b3", false, true}};
  const std::string content(8000, 'q');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ActionName(c.type)) + ", " + c.second +
                 (c.otherDisk ? ", across disks" : ""));
    qrxtest::TempDir dir;
    const std::string a = dir.WriteFile("in/a", content);
    const std::string b = dir.WriteFile("in/b", content);
    const std::string second = dir / c.second;
    const std::string dest = dir / "dest";
    ASSERT_EQ(::mkdir((dir / (c.inside ? "in/sub" : "out")).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(::link(b.c_str(), second.c_str()), 0);
    std::unique_ptr<qrxtest::TmpfsMount> mounted;
    if (c.otherDisk) {
      mounted = std::make_unique<qrxtest::TmpfsMount>(dest);
      if (!mounted->ok()) GTEST_SKIP() << "tmpfs mount refused: " << std::strerror(mounted->err());
    }
    duptree::SetTime(a, 1500000000);
    duptree::SetTime(b, 1600000000);
    KEL_DupReport report(&product, &user);
    report.AddInput((dir / "in").c_str(), KEL_INPUT_DIRECTORY);
    duptree::Select(duptree::AddSet(&report, {a, b}), c.type,
                    c.type == KEL_DUP_ACTION_MOVE_TO ? dest : "");
    report.UpdateSelectedCounters();
    std::unique_ptr<KEL_DupActionProc> proc = Run(&report, 1);

    EXPECT_EQ(qrxtest::ReadFile(a), content);
    const std::vector<std::string> acted =
        c.inside ? std::vector<std::string>{b, second} : std::vector<std::string>{b};
    for (const std::string& name : acted) {
      if (c.type == KEL_DUP_ACTION_LINK)
        EXPECT_EQ(LinkTarget(name), a) << name;
      else
        EXPECT_FALSE(qrxsafety::Exists(name)) << name;
    }
    if (c.type == KEL_DUP_ACTION_MOVE_TO) {
      EXPECT_TRUE(IsRegular(dest + "/b"));
      EXPECT_EQ(ContentAt(dest + "/b"), content);
    }
    EXPECT_EQ(proc->GetTotalFiles(), 1u);
    if (c.inside) {
      EXPECT_EQ(proc->GetTotalSpace(), content.size());
      EXPECT_EQ(proc->GetErrorFiles(), 0u);
      EXPECT_EQ(proc->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED));
      EXPECT_EQ(qrxsafety::LogText(proc.get()), "");
    } else {
      EXPECT_TRUE(IsRegular(second));
      EXPECT_EQ(qrxtest::ReadFile(second), content);
      EXPECT_EQ(proc->GetTotalSpace(), 0u);
      EXPECT_EQ(proc->GetErrorFiles(), 1u);
      EXPECT_EQ(proc->GetProcessStatus(), static_cast<uint32_t>(KEL_STATE_COMPLETED_ERRORS));
      EXPECT_EQ(qrxsafety::LogText(proc.get()),
                "Space Not Freed - the file has other hard links | " + b + "\n");
    }
  }
}

}  // namespace

namespace {

// A second name that shows inside the tree only through a folder mounted
// into it belongs to the tree the mount comes from: it is left as it is,
// and the space it holds is not counted as freed.
TEST_F(DupKeptHazards, ASecondNameSeenThroughAMountInsideIsLeft) {
  for (const uint32_t type : {KEL_DUP_ACTION_DELETE, KEL_DUP_ACTION_LINK}) {
    SCOPED_TRACE(ActionName(type));
    qrxsafety::SafetyTree tree;
    const std::string content(5000, 'm');
    const std::string a = tree.Input() + "/dupa.bin", b = tree.Input() + "/dupb.bin";
    for (const std::string& path : {a, b}) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
      ::close(fd);
    }
    ASSERT_EQ(::mkdir((tree.Outside() + "/mounted").c_str(), 0755), 0);
    ASSERT_EQ(::link(b.c_str(), (tree.Outside() + "/mounted/dupb.bin").c_str()), 0);
    duptree::SetTime(a, 1500000000);
    duptree::SetTime(b, 1600000000);
    std::string why;
    if (!tree.Arm(qrxsafety::Hazard::kBindFolder, &why)) GTEST_SKIP() << why;
    ASSERT_TRUE(qrxsafety::Exists(tree.Input() + "/mnt/dupb.bin"));
    KEL_DupReport report(&product, &user);
    report.AddInput(tree.Input().c_str(), KEL_INPUT_DIRECTORY);
    duptree::Select(duptree::AddSet(&report, {a, b}), type);
    report.UpdateSelectedCounters();
    std::unique_ptr<KEL_DupActionProc> proc = Run(&report, 1);
    EXPECT_EQ(tree.OutsideUnchanged(), "");
    EXPECT_TRUE(qrxtest::ReadFile(tree.Outside() + "/mounted/dupb.bin") == content);
    EXPECT_EQ(proc->GetTotalSpace(), 0u);
    EXPECT_EQ(proc->GetErrorFiles(), 1u);
  }
}

}  // namespace
