// The scanner's status on demand: the walk hands files on without reading
// their status, and a task read later (ReadPendingStatus) carries what a
// walk that reads every status gives it; a name that changed kind since the
// listing is not taken for the file that was listed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace test_status_on_demand {

constexpr uint32_t kPool = 16;

std::string DateText(const tagKEL_FILE_DATE& d) {
  char text[160];
  std::snprintf(text, sizeof text, "%u/%u/%u %u:%u:%u|%u/%u/%u %u:%u:%u",
                d.created.year, d.created.month, d.created.day, d.created.hour,
                d.created.minute, d.created.second, d.modified.year, d.modified.month,
                d.modified.day, d.modified.hour, d.modified.minute, d.modified.second);
  return text;
}

std::string IdentityText(const KEL_FileIdentity* id) {
  if (!id) return "none";
  char text[200];
  std::snprintf(text, sizeof text, "%llu:%llu %llu %lld.%09lld %lld.%09lld %o %u",
                static_cast<unsigned long long>(id->device),
                static_cast<unsigned long long>(id->inode),
                static_cast<unsigned long long>(id->size), static_cast<long long>(id->mtimeSec),
                static_cast<long long>(id->mtimeNsec), static_cast<long long>(id->ctimeSec),
                static_cast<long long>(id->ctimeNsec), id->mode, id->links);
  return text;
}

// Everything a task says of its file, as one line.
std::string Describe(const KEL_FileTask& task) {
  char owner[256] = "";
  task.GetOwnerName(owner, sizeof owner);
  char text[768];
  std::snprintf(text, sizeof text,
                "size %llu attr %#x link %d id %llu:%llu names %u owner %s %s scanned %s",
                static_cast<unsigned long long>(task.GetSize()), task.GetAttributes(),
                task.IsLinkFile(), static_cast<unsigned long long>(task.GetFileDevice()),
                static_cast<unsigned long long>(task.GetFileInode()), task.GetLinkCount(), owner,
                DateText(*task.GetFileDate()).c_str(),
                IdentityText(task.GetScanIdentity()).c_str());
  return text;
}

class StatusOnDemand : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "in";
    dir_.WriteFile("in/a.txt", "abc");
    dir_.WriteFile("in/.hidden", "");
    dir_.WriteFile("in/sub/big.dat", std::string(5000, 'b'));
    dir_.WriteFile("in/sub/deeper/z.txt", "zz");
    dir_.WriteFile("single.bin", "0123456");
    ASSERT_EQ(::chmod((root_ + "/a.txt").c_str(), 0444), 0);
    ASSERT_EQ(::chown((root_ + "/sub/big.dat").c_str(), 4321, 4321), 0);
    ASSERT_EQ(::link((root_ + "/a.txt").c_str(), (root_ + "/sub/hard.txt").c_str()), 0);
    ASSERT_EQ(::symlink("a.txt", (root_ + "/flink").c_str()), 0);
    ASSERT_EQ(::lchown((root_ + "/flink").c_str(), 4323, 4323), 0);
    ASSERT_EQ(::symlink("nowhere", (root_ + "/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (root_ + "/dlink").c_str()), 0);
    ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0600), 0);
  }

  // One run over the input and the single file: full name -> description,
  // each pending status read first (and counted in *pending).
  // `helpers`: no scan identity recorded (the statuses are then read by
  // the walk's helper threads), 1 without the helpers, 2 with them, the
  // pending statuses too.
  std::map<std::string, std::string> Run(bool onDemand, int* pending, int helpers = 0) {
    KEL_QuorConfig product(KEL_QUOR_PRODUCT_STANDARD);
    KEL_QuorConfigUser user(&product);
    user.InitDefaultAdvancedOptions();
    KEL_ProcessLog log(&user);
    KEL_FastDataQueue<KEL_FileTask*> input(kPool), output(kPool);
    std::vector<std::unique_ptr<KEL_FileTask>> pool;
    for (uint32_t i = 0; i < kPool; ++i) {
      pool.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
      EXPECT_TRUE(input.PutData(pool.back().get()));
    }
    KEL_FileScanner scanner(&user, &log);
    scanner.SetInputQueue(&input);
    scanner.SetOutputQueue(&output);
    scanner.SetHoldFolders(1);
    scanner.SetRecordScanIdentity(helpers ? 0 : 1);
    scanner.SetFileStatusAhead(helpers == 2 ? 1 : 0);
    scanner.SetPendingStatusAhead(helpers == 2 ? 1 : 0);
    scanner.SetSubmitDirLinks(1);
    scanner.SetFileStatusOnDemand(onDemand ? 1 : 0);
    EXPECT_EQ(scanner.AddInputDirectory(root_.c_str(), "*"), 1);
    EXPECT_EQ(scanner.AddInputFiles({dir_ / "single.bin"}), 1);
    EXPECT_EQ(scanner.StartProcess(), 1);
    std::map<std::string, std::string> seen;
    *pending = 0;
    const uint64_t end = KEL_GetTickCount64() + 30000;
    for (bool over = false; !over && KEL_GetTickCount64() < end;) {
      over = scanner.GetProcessStatus() != KEL_STATE_RUNNING;
      KEL_FileTask* task = nullptr;
      while (output.GetData(&task, over ? 0 : 20)) {
        if (task->GetPendingStatus()) {
          ++*pending;
          // Its owner is not taken from a status the walk left out.
          char before[256] = "", after[256] = "";
          task->GetOwnerName(before, sizeof before);
          int err = 0;
          EXPECT_EQ(task->ReadPendingStatus(&err), 1) << task->GetFullName() << " errno " << err;
          EXPECT_EQ(task->GetPendingStatus(), 0u);
          task->GetOwnerName(after, sizeof after);
          EXPECT_STREQ(before, after) << task->GetFullName();
        }
        // The identity recorded is the entry's own (a link's, not its
        // target's), whether the walk or the engine read the status.
        KEL_FileIdentity now;
        EXPECT_EQ(KEL_FileIdentityOfPath(task->GetFullName(), &now, nullptr), 1);
        EXPECT_EQ(IdentityText(task->GetScanIdentity()), helpers ? "none" : IdentityText(&now))
            << task->GetFullName();
        seen[task->GetFullName()] = Describe(*task);
        task->ReleaseFolder();
        EXPECT_TRUE(input.PutData(task));
      }
    }
    EXPECT_EQ(scanner.GetProcessStatus(), KEL_STATE_COMPLETED);
    return seen;
  }

  qrxtest::TempDir dir_;
  std::string root_;
};

TEST_F(StatusOnDemand, TasksReadLaterCarryWhatTheStatusReadingWalkGives) {
  int pendingFull = 0, pendingLater = 0;
  const std::map<std::string, std::string> full = Run(false, &pendingFull);
  const std::map<std::string, std::string> later = Run(true, &pendingLater);
  EXPECT_EQ(later, full);
  EXPECT_EQ(pendingFull, 0);
  // Every walked file and link entry (the given file and the folder link
  // come with their status).
  EXPECT_EQ(pendingLater, static_cast<int>(full.size()) - 2);
  for (const char* name : {"a.txt", ".hidden", "sub/hard.txt", "flink", "dangling", "dlink",
                           "sub/big.dat", "sub/deeper/z.txt"})
    EXPECT_EQ(full.count(root_ + "/" + name), 1u) << name;
  EXPECT_EQ(full.count(root_ + "/fifo"), 0u);
}

// The walk's helper threads read the statuses a walk reads, and with the
// pending statuses read ahead too, the tasks carry as pending what the
// helpers read: either way the same as the walk reading every status.
TEST_F(StatusOnDemand, StatusesTheHelpersReadAreTheWalksOwn) {
  // More files than the helpers take in one piece.
  for (int i = 0; i < 40; ++i)
    dir_.WriteFile("in/sub/many" + std::to_string(i) + ".txt", std::string(i, 'm'));
  int pendingAlone = 0, pendingFull = 0, pendingLater = 0;
  const std::map<std::string, std::string> alone = Run(false, &pendingAlone, 1);
  const std::map<std::string, std::string> full = Run(false, &pendingFull, 2);
  const std::map<std::string, std::string> later = Run(true, &pendingLater, 2);
  EXPECT_EQ(full, alone);
  EXPECT_EQ(later, alone);
  EXPECT_EQ(pendingFull, 0);
  EXPECT_EQ(pendingLater, static_cast<int>(alone.size()) - 2);
}

// A pending status is read from what the name is now: a link is a link
// entry, anything but a file or a link is no longer the listed file.
TEST_F(StatusOnDemand, ANameThatChangedKindIsReadAsWhatItIsNow) {
  struct Case {
    const char* name;
    int ok;
    int err;
    int link;
    uint64_t size;
  };
  const Case cases[] = {
      {"a.txt", 1, 0, 0, 3},
      {"flink", 1, 0, 1, 5},         // the link's own size: its text
      {"dangling", 1, 0, 1, 7},
      {"sub", 0, ENOENT, 0, 0},      // a folder took the name
      {"fifo", 0, ENOENT, 0, 0},
      {"gone", 0, ENOENT, 0, 0},
  };
  const uint32_t flags = KEL_PARSE_FILE_ATTRIBUTES | KEL_PARSE_FILE_TIMES | KEL_PARSE_FILE_SIZE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool sizeOnly : {false, true}) {
      KEL_FileTask task(KEL_FileTaskKind::kScan);
      task.SetFullName((root_ + "/" + c.name).c_str());
      task.SetFileName(c.name);
      task.SetPendingStatus(flags);
      int err = 0;
      const int ok = sizeOnly ? task.ReadPendingSize(&err) : task.ReadPendingStatus(&err);
      EXPECT_EQ(ok, c.ok);
      if (!c.ok) {
        EXPECT_EQ(err, c.err);
        continue;
      }
      EXPECT_EQ(task.GetSize(), c.size);
      if (!sizeOnly) {
        EXPECT_EQ(task.IsLinkFile(), c.link);
        EXPECT_EQ((task.GetAttributes() & KEL_FILE_ATTRIBUTE_REPARSE_POINT) != 0, c.link != 0);
      }
    }
  }
}

}  // namespace test_status_on_demand
