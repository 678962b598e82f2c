// The navigator's directory reader and its listed location, run without
// widgets: a real fixture tree, the reader thread, a test consumer that
// pulls batches as the view would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/navigator/KEL_ExpLocation.h"
#include "app/navigator/KEL_ExpManager.h"
#include "core/config/KEL_DiskList.h"
#include "core/config/KEL_InfoFieldList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/icons/KEL_PixmapFactory.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/path/KEL_Path.h"
#include "tests/support/RunToEnd.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_exp_reader {

using qrxtest::TempDir;

// Icons without the desktop: records which files were asked for by path
// (the makers that may open a file) and answers with a plain image.
class RecordingIconSource : public KEL_IconSource {
 public:
  QImage TypeIcon(const std::string&, int size) override { return Plain(size); }
  QImage FileIcon(const std::string& path, int size) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_opened.insert(path);
    return Plain(size);
  }
  std::set<std::string> opened() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opened;
  }

 private:
  static QImage Plain(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::gray);
    return image;
  }
  std::mutex m_mutex;  // guards m_opened
  std::set<std::string> m_opened;
};

void Touch(const std::string& path, size_t size, int64_t mtime = 0) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  if (mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

// The fixture of the listing tests.
struct Fixture {
  TempDir dir;
  std::string root = dir / "root";
  Fixture() {
    mkdir(root.c_str(), 0755);
    mkdir((root + "/sub").c_str(), 0755);
    mkdir((root + "/sub/deeper").c_str(), 0755);
    Touch(root + "/sub/deeper/x.txt", 3);
    mkdir((root + "/many").c_str(), 0755);
    for (int i = 0; i < 25; ++i) Touch(root + "/many/file" + std::to_string(100 + i) + ".txt", i);
    mkdir((root + "/locked").c_str(), 0700);
    Touch(root + "/.hidden", 7);
    Touch(root + "/plain.txt", 5);
    Touch(root + "/photo.JPEG", 100);
    Touch(root + "/x.jpeg", 20);
    Touch(root + "/a.archive123", 1);
    Touch(root + "/with blank.txt", 2);
    Touch(root + "/new\nline.txt", 2);
    Touch(root + "/back\\slash.txt", 2);
    Touch(root + "/co:lon.txt", 2);
    Touch(root + "/bad\xff\xfe.txt", 2);
    symlink("sub", (root + "/link_dir").c_str());
    symlink("plain.txt", (root + "/link_file").c_str());
    mkfifo((root + "/pipe.jpg").c_str(), 0644);
  }
};

struct Row {
  std::string name;
  int type;
  uint64_t size;
  int isLink;
  int isSpecial;
};

std::vector<Row> Rows(KEL_ExpLocation* location) {
  std::vector<Row> rows;
  for (tagKEL_EXP_ITEM* item = location->GetFirstItem(); item; item = item->next) {
    rows.push_back({item->name, item->type, item->size, item->isLink, item->isSpecial});
  }
  return rows;
}

const Row* FindRow(const std::vector<Row>& rows, const std::string& name) {
  for (const Row& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A reader with its configuration, and the consumer side of the view.
struct Reader {
  KEL_QuorConfigUser user{nullptr};
  std::shared_ptr<RecordingIconSource> icons = std::make_shared<RecordingIconSource>();
  std::unique_ptr<KEL_ExpManager> manager;

  explicit Reader(int statistics = 1) {
    user.InitDefaultAdvancedOptions();
    user.InitDefaultDetailedColumns();
    manager = std::make_unique<KEL_ExpManager>(nullptr, &user, statistics, icons);
  }
  // Opens and waits for the answer. The command's result.
  int Open(const std::string& path, int viewMode = 0) {
    // The reader clears its busy flag just after it answers; the view waits
    // for that before the next open, as here.
    for (int i = 0; i < 2000 && manager->IsBusy(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    tagKEL_EXP_COMMAND* command = nullptr;
    if (!manager->OpenAbsLocation(path.c_str(), viewMode, &command)) return -2;
    if (command->doneEvent->Wait(10000) != KEL_WAIT_SIGNALLED) return -3;
    return command->result.load();
  }
  // Takes batches as the view does (a token back for each) until the
  // reader is idle and nothing is left. The batch sizes.
  std::vector<uint32_t> Pump() {
    std::vector<uint32_t> sizes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      tagKEL_EXP_ITEM* batch = nullptr;
      if (manager->GetResultQueue()->GetData(&batch, 20)) {
        sizes.push_back(batch->batchCount);
        manager->GetTokenQueue()->PutData(0);
        continue;
      }
      if (!manager->IsBusy() && manager->GetResultQueue()->GetCount() == 0) break;
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    return sizes;
  }
};

// A hook that holds every listing before its names are read until released.
struct ReadGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> entered{0};
  static void Hook(void* context, const char*) {
    auto* gate = static_cast<ReadGate*>(context);
    gate->entered.fetch_add(1);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->cv.wait(lock, [gate] { return gate->open; });
  }
  ReadGate() { KEL_SetListDirHook(&ReadGate::Hook, this); }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
  ~ReadGate() {
    Release();
    KEL_SetListDirHook(nullptr, nullptr);
  }
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  return qrxtest::PollUntil(done, static_cast<uint32_t>(ms));
}

TEST(ExpReader, ListsTheFixtureInNameOrderWithTypesSizesLinksAndCounters) {
  Fixture fixture;
  qrxtest::ReportCapture reports;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(3), 1);  // thumbnails: the makers that open files
  ASSERT_EQ(reader.Open(fixture.root, 3), 1);
  std::vector<uint32_t> batches = reader.Pump();
  KEL_ExpLocation* location = reader.manager->GetLocation();
  ASSERT_EQ(location->GetState(), 1) << "the FIFO was never opened, or the reader would hang";

  std::vector<Row> rows = Rows(location);
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.name);
  std::vector<std::string> expected = {
      "a.archive123", "back\\slash.txt", "bad\xff\xfe.txt", "co:lon.txt", "link_dir",
      "link_file",    "locked",          "many",            "new\nline.txt", "photo.JPEG",
      "pipe.jpg",     "plain.txt",       "sub",             "with blank.txt", "x.jpeg"};
  EXPECT_EQ(names, expected) << "byte order, dot file left out";
  uint32_t delivered = 0;
  for (uint32_t size : batches) delivered += size;
  EXPECT_EQ(delivered, expected.size());

  const Row* pipe = FindRow(rows, "pipe.jpg");
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->type, KEL_EXP_ITEM_FILE);
  EXPECT_EQ(pipe->size, 0u);
  EXPECT_EQ(pipe->isSpecial, 1);
  EXPECT_EQ(pipe->isLink, 0);
  const Row* linkDir = FindRow(rows, "link_dir");
  EXPECT_EQ(linkDir->type, KEL_EXP_ITEM_DIRECTORY);
  EXPECT_EQ(linkDir->isLink, 1);
  const Row* linkFile = FindRow(rows, "link_file");
  EXPECT_EQ(linkFile->type, KEL_EXP_ITEM_FILE);
  EXPECT_EQ(linkFile->isLink, 1);
  EXPECT_EQ(linkFile->size, std::strlen("plain.txt")) << "the link's own size, not the target's";
  EXPECT_EQ(FindRow(rows, "plain.txt")->size, 5u);
  EXPECT_EQ(FindRow(rows, "plain.txt")->isLink, 0);
  EXPECT_EQ(FindRow(rows, "locked")->isLink, 0);
  EXPECT_EQ(location->GetDirCount(), 4u);
  EXPECT_EQ(location->GetFileCount(), 11u);
  EXPECT_EQ(location->GetTotalSize(), 5u + 100 + 20 + 1 + 2 * 5 + std::strlen("plain.txt"));

  std::set<std::string> opened = reader.icons->opened();
  EXPECT_EQ(opened.count(fixture.root + "/pipe.jpg"), 0u);
  EXPECT_EQ(opened.count(fixture.root + "/link_file"), 0u);

  // Child paths come from the raw names, never from display text.
  char child[KEL_EXP_PATH_SIZE];
  ASSERT_EQ(location->BuildAbsLocation("link_dir", child, sizeof child), 1);
  EXPECT_EQ(std::string(child), fixture.root + "/link_dir");
  EXPECT_EQ(location->BuildAbsLocation("plain.txt", child, sizeof child), 0);
  EXPECT_TRUE(reports.Has("KEL_ExpLocation::BuildAbsLocation: Unable to build AbsLocation: "
                          "plain.txt is a file"));
  EXPECT_FALSE(reports.HasSubstring("Accessing Directory"));

  // The dot file only with "Show Protected System Files".
  reader.user.SetAdvancedOption("Show Protected System Files", 1);
  ASSERT_EQ(reader.Open(fixture.root), 1);
  reader.Pump();
  EXPECT_NE(FindRow(Rows(location), ".hidden"), nullptr);
  EXPECT_EQ(Rows(location).front().name, ".hidden");
  EXPECT_EQ(reader.manager->Stop(), 1);
}

TEST(ExpReader, TwentyFiveFilesComeInBatchesOfTenTenAndFive) {
  Fixture fixture;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(0), 1);
  ASSERT_EQ(reader.Open(fixture.root + "/many"), 1);
  EXPECT_EQ(reader.Pump(), (std::vector<uint32_t>{10, 10, 5}));
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 25u);

  // An empty folder: state 1, no item, no batch.
  mkdir((fixture.root + "/empty").c_str(), 0755);
  ASSERT_EQ(reader.Open(fixture.root + "/empty"), 1);
  EXPECT_TRUE(reader.Pump().empty());
  EXPECT_EQ(reader.manager->GetLocation()->GetState(), 1);
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 0u);
}

// A folder the user may not read is refused before it is entered and the
// listed location stays; one whose permissions go between that check and
// its listing ends with the same words. Neither is a console report.
TEST(ExpReader, MissingPathAndAnUnreadableFolderKeepTheListingWithoutAReport) {
  Fixture fixture;
  qrxtest::ReportCapture reports;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(0), 1);
  ASSERT_EQ(reader.Open(fixture.root + "/many"), 1);
  reader.Pump();
  EXPECT_EQ(reader.Open(fixture.root + "/no such folder"), 0);
  EXPECT_EQ(std::string(reader.manager->GetLocation()->GetPath()), fixture.root + "/many");
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 25u);

  // Refused access, as an unprivileged user would meet it.
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  EXPECT_EQ(reader.Open(fixture.root + "/locked"), KEL_EXP_ACCESS_DENIED);
  KEL_FaultDisarmAll();
  EXPECT_EQ(std::string(reader.manager->GetLocation()->GetPath()), fixture.root + "/many");
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 25u);

  // Taken away after the check: entered, empty, and said in the end text.
  KEL_FaultArm(KEL_FAULT_OPEN, 2, EACCES);
  EXPECT_EQ(reader.Open(fixture.root + "/locked"), 1);
  EXPECT_TRUE(reader.Pump().empty());
  KEL_FaultDisarmAll();
  EXPECT_EQ(reader.manager->GetLocation()->GetState(), 1);
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 0u);
  EXPECT_EQ(reader.manager->GetLocation()->GetEndText(), "Access denied: " + fixture.root + "/locked");
  EXPECT_EQ(reports.count(), 0u) << (reports.count() ? reports.texts()[0] : "");
}

TEST(ExpReader, SecondOpenWhileBusyIsRefusedAndCancelWaitsForABlockedRead) {
  Fixture fixture;
  qrxtest::PromptScript prompts;
  qrxtest::ReportCapture reports;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(0), 1);
  ReadGate gate;
  tagKEL_EXP_COMMAND* command = nullptr;
  ASSERT_EQ(reader.manager->OpenAbsLocation(fixture.root.c_str(), 0, &command), 1);
  ASSERT_TRUE(WaitFor([&] { return gate.entered.load() == 1; }));
  EXPECT_EQ(command->result.load(), 1) << "the yes comes before the folder is read";

  tagKEL_EXP_COMMAND* second = nullptr;
  EXPECT_EQ(reader.manager->OpenAbsLocation((fixture.root + "/many").c_str(), 0, &second), 0);
  ASSERT_EQ(prompts.count(), 1u);
  EXPECT_EQ(prompts.requests()[0].kind, KEL_GuiPrompt::Critical);
  EXPECT_EQ(prompts.requests()[0].title, "Message");
  EXPECT_EQ(prompts.requests()[0].text, "KEL_ExpManager::OpenAbsLocation: operation in progress");

  // The read hangs as on a dead network mount; it comes back after 2.6 s.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    gate.Release();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reader.manager->Cancel(), 1);
  auto took = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_GE(took, std::chrono::milliseconds(2400)) << "returns only once the reader is idle";
  EXPECT_LT(took, std::chrono::milliseconds(8000));
  size_t told = 0;
  for (const auto& report : reports.reports()) {
    if (report.text.find("KEL_ExpManager::Cancel:") == 0) {
      ++told;
      EXPECT_EQ(report.level, 4);
    }
  }
  EXPECT_EQ(told, 1u);
  EXPECT_FALSE(reader.manager->IsBusy());
  EXPECT_EQ(reader.manager->GetResultQueue()->GetCount(), 0u);
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 0u);
  EXPECT_FALSE(reports.HasSubstring("Accessing Directory")) << "a cancelled listing reports nothing";
}

TEST(ExpReader, AConsumerThatTakesNothingStopsTheReaderAfter128Batches) {
  TempDir dir;
  for (int i = 0; i < 1400; ++i) Touch(dir / ("f" + std::to_string(10000 + i)), 0);
  Reader reader(0);
  ASSERT_EQ(reader.manager->Init(0), 1);
  ASSERT_EQ(reader.Open(dir.path()), 1);
  ASSERT_TRUE(WaitFor([&] { return reader.manager->GetResultQueue()->GetCount() == 128; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(reader.manager->GetResultQueue()->GetCount(), 128u);
  EXPECT_TRUE(reader.manager->IsBusy()) << "waiting for a token";
  EXPECT_EQ(reader.manager->Cancel(), 1);
  EXPECT_EQ(reader.manager->GetResultQueue()->GetCount(), 0u) << "no batch of it is left";
  EXPECT_FALSE(reader.manager->IsBusy());
  EXPECT_LT(reader.manager->GetLocation()->GetItemCount(), 1400u);

  // The next command starts clean with fresh tokens.
  ASSERT_EQ(reader.Open(dir.path()), 1);
  std::vector<uint32_t> batches = reader.Pump();
  uint32_t delivered = 0;
  for (uint32_t size : batches) {
    EXPECT_LE(size, 10u);
    delivered += size;
  }
  EXPECT_EQ(delivered, 1400u) << "every batch arrives once tokens come back";
  EXPECT_EQ(reader.manager->GetLocation()->GetItemCount(), 1400u);
  EXPECT_EQ(reader.manager->Stop(), 1);
}

TEST(ExpReader, StopReportsAReaderHeldInAReadAndStillJoinsIt) {
  Fixture fixture;
  qrxtest::ReportCapture reports;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(0), 1);
  ReadGate gate;
  tagKEL_EXP_COMMAND* command = nullptr;
  ASSERT_EQ(reader.manager->OpenAbsLocation(fixture.root.c_str(), 0, &command), 1);
  ASSERT_TRUE(WaitFor([&] { return gate.entered.load() == 1; }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    gate.Release();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reader.manager->Stop(), 1);
  auto took = std::chrono::steady_clock::now() - start;
  releaser.join();
  EXPECT_GE(took, std::chrono::milliseconds(2400)) << "joined, never left running";
  EXPECT_EQ(reader.manager->GetStatus(), KEL_ExpManager::kStatusIdle);
  size_t told = 0;
  for (const std::string& text : reports.texts()) {
    if (text.find("KEL_ExpManager::Stop:") == 0) ++told;
  }
  EXPECT_EQ(told, 1u);
}

TEST(ExpReader, StopOfAReaderNeverStartedIsReported) {
  qrxtest::ReportCapture reports;
  KEL_QuorConfigUser user(nullptr);
  KEL_ExpManager manager(nullptr, &user, 0);
  EXPECT_EQ(manager.Stop(), 0);
  EXPECT_TRUE(reports.Has("KEL_ExpManager::Start: not running", 5));
  EXPECT_EQ(manager.Start(), 1);
  EXPECT_EQ(manager.Start(), 0);
  EXPECT_TRUE(reports.Has("KEL_ExpManager::Start: already running", 5));
}

// --- computer root over an injected mount table ------------------------

struct MountTable {
  TempDir dir;
  std::string file = dir / "mountinfo";
  std::string disk = dir / "disk";  // a real folder that stands for a mount point
  std::string majorMinor;
  MountTable() {
    mkdir(disk.c_str(), 0755);
    Touch(disk + "/inside.txt", 4);
    struct stat st {};
    stat(disk.c_str(), &st);
    majorMinor = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    Write("ext4");
    KEL_SetMountInfoPath(file.c_str());
  }
  ~MountTable() { KEL_SetMountInfoPath(nullptr); }
  void Write(const std::string& diskType) {
    std::ofstream out(file);
    out << "1 0 240:1 / / rw,relatime shared:1 - ext4 /dev/qrxa1 rw\n"
        << "2 1 0:4 / /proc rw - proc proc rw\n"
        << "3 1 240:2 / /zz/net rw - nfs4 server:/export rw\n"
        << "4 1 " << majorMinor << " / " << disk << " rw - " << diskType << " /dev/qrxb1 rw\n"
        << "5 1 240:1 /srv /srv/bind rw - ext4 /dev/qrxa1 rw\n";
  }
};

TEST(ExpReader, ComputerRootListsVolumesSortedWithOneHistorySampleAndOpensADisk) {
  MountTable table;
  Reader reader;
  ASSERT_EQ(reader.manager->Init(0), 1);
  ASSERT_EQ(reader.Open(KEL_EXP_COMPUTER_ROOT), 1);
  EXPECT_TRUE(reader.Pump().empty()) << "no batch for the computer root";
  KEL_ExpLocation* location = reader.manager->GetLocation();
  EXPECT_EQ(location->IsComputerRoot(), 1);
  EXPECT_EQ(location->GetState(), 1);
  const auto& volumes = reader.manager->GetVolumeList();
  std::vector<std::string> roots;
  for (const auto& volume : volumes) roots.push_back(volume.rootPath);
  std::vector<std::string> sorted = {"/", table.disk, "/zz/net"};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(roots, sorted);

  // One sample per volume that keeps a history (per serial).
  std::map<uint32_t, size_t> perSerial;
  for (const auto& volume : volumes) {
    if (KEL_DiskList::HasHistory(volume)) ++perSerial[volume.serial];
  }
  KEL_DiskList* disks = reader.user.GetDiskList();
  EXPECT_EQ(disks->GetDiskCount(), perSerial.size());
  for (const auto& [serial, count] : perSerial) {
    KEL_Disk* disk = disks->FindDisk(serial);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->GetStatusList().size(), count);
  }

  // "/" of the table is a disk like any other; going up from it reaches the
  // computer root.
  char parent[KEL_EXP_PATH_SIZE];
  EXPECT_EQ(location->GetParentLocation(parent, sizeof parent), 0);

  // The mount point opens as a disk: its record is refreshed first.
  table.Write("xfs");
  ASSERT_EQ(reader.Open(table.disk), 1);
  reader.Pump();
  auto find = [&](const std::string& root) {
    for (const auto& volume : reader.manager->GetVolumeList()) {
      if (root == volume.rootPath) return std::string(volume.fsType);
    }
    return std::string("?");
  };
  EXPECT_EQ(find(table.disk), "xfs");
  EXPECT_EQ(location->GetItemCount(), 1u);
  EXPECT_EQ(location->IsComputerRoot(), 0);

  // One byte more and it is a folder: the record stays as it was.
  table.Write("btrfs");
  ASSERT_EQ(reader.Open(table.disk + "/"), 1);
  reader.Pump();
  EXPECT_EQ(find(table.disk), "xfs");
  EXPECT_EQ(location->GetItemCount(), 1u);
}

// --- tables on the location itself -------------------------------------

TEST(ExpLocation, AttributeLetters) {
  struct Case {
    uint32_t attributes;
    const char* letters;
  } cases[] = {
      {0, ""},
      {0x20 | 0x2 | 0x1, "AHR"},
      {0x10, "D"},
      {0x80, "N"},
      {0x4000 | 0x800 | 0x100 | 0x1000 | 0x4, "CEOST"},
      {0x20 | 0x800 | 0x10 | 0x4000 | 0x2 | 0x80 | 0x1000 | 0x1 | 0x4 | 0x100, "ACDEHNORST"},
  };
  for (const Case& c : cases) {
    char out[11];
    KEL_ExpLocation::MakeAttributeText(c.attributes, out);
    EXPECT_STREQ(out, c.letters) << c.attributes;
  }
}

// Texts made from the local fields equal the views' form of the same local
// time, for times across a year (both sides of a daylight-saving change),
// repeated times and a locale changed between two listings.
TEST(ExpLocation, DateTextsEqualTheViewsFormWhateverCameBefore) {
  const QLocale saved;
  const int64_t base = 1616000000;  // March 2021
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
    SCOPED_TRACE(locale.name().toStdString());
    QLocale::setDefault(locale);
    for (int64_t step : {0, 0, 59, 60, 3599, 86400 * 40, 86400 * 200, 86400 * 200, -86400 * 3000}) {
      const int64_t when = base + step;
      char out[64];
      ASSERT_EQ(KEL_ExpLocation::MakeDateText(when, out, sizeof out), 1);
      EXPECT_EQ(std::string(out),
                KEL_DateTimeText(QDateTime::fromSecsSinceEpoch(when)).toStdString())
          << when;
    }
  }
  QLocale::setDefault(saved);
}

// One date and time form: the locale's short forms (a 12-hour clock keeps
// its AM/PM, a 24-hour one has none), ISO under the C locale; the start of
// the epoch is a time like any other.
TEST(ExpLocation, DateTextsInTheLocalesFormAndEpochKeys) {
  auto epoch = [](int year, int month, int day, int hour, int minute = 0) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
  };
  const QLocale saved;
  const struct {
    QLocale locale;
    int hour, minute;
    std::vector<std::string> parts;   // each in the text
    std::vector<std::string> absent;  // none in the text
  } cases[] = {
      {QLocale::c(), 20, 31, {"2021-03-15 20:31"}, {"AM", "PM"}},
      {QLocale::c(), 0, 5, {"2021-03-15 00:05"}, {}},
      {QLocale(QLocale::English, QLocale::UnitedStates), 20, 31, {"8:31", "PM", "21"}, {"AM", "20:31"}},
      {QLocale(QLocale::English, QLocale::UnitedStates), 0, 5, {"12:05", "AM"}, {"PM"}},
      {QLocale(QLocale::German, QLocale::Germany), 20, 31, {"20:31", "15.03."}, {"AM", "PM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString() + " " + std::to_string(c.hour));
    QLocale::setDefault(c.locale);
    char out[64];
    ASSERT_EQ(KEL_ExpLocation::MakeDateText(epoch(2021, 3, 15, c.hour, c.minute), out, sizeof out), 1);
    const std::string text = out;
    for (const std::string& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << text;
  }
  // The first second of 1970 in UTC, shown in local time like any other.
  QLocale::setDefault(QLocale::c());
  char out[64];
  ASSERT_EQ(KEL_ExpLocation::MakeDateText(0, out, sizeof out), 1);
  const QString expected = QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd HH:mm");
  EXPECT_EQ(std::string(out), expected.toStdString());
  EXPECT_EQ(std::string(out).find("0000"), std::string::npos);
  // A buffer too small is refused with an empty text.
  char small[8];
  EXPECT_EQ(KEL_ExpLocation::MakeDateText(0, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  QLocale::setDefault(saved);

  // 31 Jan 10:00 before 1 Feb 09:00; 1970 before 1990 (and before 1970).
  EXPECT_LT(KEL_ExpLocation::MakeDateKey(epoch(2021, 1, 31, 10)),
            KEL_ExpLocation::MakeDateKey(epoch(2021, 2, 1, 9)));
  EXPECT_LT(KEL_ExpLocation::MakeDateKey(epoch(1970, 6, 1, 0)),
            KEL_ExpLocation::MakeDateKey(epoch(1990, 6, 1, 0)));
  EXPECT_LT(KEL_ExpLocation::MakeDateKey(epoch(1965, 6, 1, 0)),
            KEL_ExpLocation::MakeDateKey(epoch(1970, 6, 1, 0)));
}

// Reads a folder on this thread, with tokens enough for every batch.
struct DirectRead {
  KEL_QuorConfigUser user{nullptr};
  std::unique_ptr<KEL_ExpLocation> location;
  KEL_ExpTokenQueue tokens{256};
  KEL_ExpResultQueue results{256};
  KEL_Event cancel{1, 0};
  explicit DirectRead(int statistics = 1) {
    user.InitDefaultAdvancedOptions();
    location = std::make_unique<KEL_ExpLocation>(nullptr, &user, statistics,
                                                 std::make_shared<RecordingIconSource>());
  }
  void Read(const std::string& path) {
    location->Reset();
    location->SetPath(path.c_str());
    for (uint32_t i = 0; i < 128; ++i) tokens.PutData(i);
    location->Read(&tokens, &results, &cancel, 0);
    results.Drain();
    tokens.Drain();
  }
};

TEST(ExpLocation, ExtensionFiltersByCountWithCutUpperCaseKeys) {
  TempDir dir;
  for (const char* name : {"photo.JPEG", "x.jpeg", "a.archive123", "b.ARCHIVE1x", "c.txt",
                           "d.Txt", "e.TXT", "noext", "trailing."}) {
    Touch(dir / name, 10);
  }
  mkdir((dir / "folder.jpeg").c_str(), 0755);
  DirectRead read;
  read.Read(dir.path());
  KEL_ExpLocation* location = read.location.get();
  ASSERT_EQ(location->GetFilterCount(), 3u);
  EXPECT_STREQ(location->GetFilter(0)->GetExtension(), "TXT");
  EXPECT_EQ(location->GetFilter(0)->GetCount(), 3u);
  KEL_ExpFilter* jpeg = location->FindFilter("JPEG");
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->GetCount(), 2u) << "folders are not counted";
  EXPECT_EQ(jpeg->GetTotalSize(), 20u);
  KEL_ExpFilter* archive = location->FindFilter("ARCHIVE1");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->GetCount(), 2u);
  EXPECT_EQ(archive->Match("z.Archive123456"), 1);
  EXPECT_EQ(archive->Match("z.archive"), 0);
  EXPECT_EQ(archive->Match("noext"), 0);

  char type[256];
  location->GetFileTypeText("", type, sizeof type);
  EXPECT_STREQ(type, "File");
  location->GetFileTypeText("pdf", type, sizeof type);
  EXPECT_STREQ(type, "PDF File");
}

TEST(ExpLocation, SortsByEveryColumnAndReversesWhenDescending) {
  TempDir dir;
  Touch(dir / "b.txt", 30, 1000000000);
  Touch(dir / "A.txt", 10, 1300000000);
  Touch(dir / "C.pdf", 20, 200000000);
  Touch(dir / "d.zip", 20, 1100000000);
  mkdir((dir / "e folder").c_str(), 0755);
  chmod((dir / "A.txt").c_str(), 0444);
  DirectRead read;
  KEL_InfoFieldList* columns = read.user.GetDetailedColumns();
  columns->ClearAll();
  columns->AddField("Size", 0, 80, 1);
  columns->AddField("Hidden", 1, 80, 0);  // disabled: not counted
  columns->AddField("Created", 1, 80, 1);
  columns->AddField("Modified", 2, 80, 1);
  columns->AddField("Accessed", 3, 80, 1);
  columns->AddField("Type", 4, 80, 1);
  columns->AddField("Attributes", 5, 80, 1);
  read.Read(dir.path());
  KEL_ExpLocation* location = read.location.get();
  ASSERT_EQ(location->GetItemCount(), 5u);

  auto names = [&] {
    std::vector<std::string> out;
    for (tagKEL_EXP_ITEM* item = location->GetFirstItem(); item; item = item->next) {
      out.push_back(item->name);
    }
    return out;
  };
  ASSERT_EQ(location->SortItems(1, 0), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"A.txt", "b.txt", "C.pdf", "d.zip", "e folder"}));
  ASSERT_EQ(location->SortItems(1, 1), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"e folder", "d.zip", "C.pdf", "b.txt", "A.txt"}));

  // Column 2 is Size, 3 Created, 4 Modified, 5 Accessed, 6 Type, 7 Attributes.
  // Modified: the folder was made now, the files in the past.
  ASSERT_EQ(location->SortItems(4, 0), 1);
  EXPECT_EQ(location->GetSortFieldType(), 2);
  EXPECT_EQ(names(), (std::vector<std::string>{"C.pdf", "b.txt", "d.zip", "A.txt", "e folder"}));
  ASSERT_EQ(location->SortItems(4, 1), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"e folder", "A.txt", "d.zip", "b.txt", "C.pdf"}));
  // Type: "Directory", "PDF File", "TXT File" x2, "ZIP File".
  ASSERT_EQ(location->SortItems(6, 0), 1);
  std::vector<std::string> byType = names();
  EXPECT_EQ(byType[0], "e folder");
  EXPECT_EQ(byType[1], "C.pdf");
  EXPECT_EQ(byType[4], "d.zip");
  // Attributes: "A" for plain files, "AR" for the read-only one, "D".
  ASSERT_EQ(location->SortItems(7, 0), 1);
  EXPECT_EQ(names().back(), "e folder");
  EXPECT_EQ(names()[3], "A.txt");
  // Size: equal sizes keep their order, and descending reverses the rest.
  ASSERT_EQ(location->SortItems(1, 0), 1);
  ASSERT_EQ(location->SortItems(2, 0), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"e folder", "A.txt", "C.pdf", "d.zip", "b.txt"}));
  ASSERT_EQ(location->SortItems(2, 1), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"b.txt", "C.pdf", "d.zip", "A.txt", "e folder"}));
  // Created and accessed follow their keys.
  for (int column : {3, 5}) {
    ASSERT_EQ(location->SortItems(column, 0), 1);
    int64_t previous = INT64_MIN;
    for (tagKEL_EXP_ITEM* item = location->GetFirstItem(); item; item = item->next) {
      int64_t key = column == 3 ? item->createdKey : item->accessedKey;
      EXPECT_GE(key, previous);
      previous = key;
      EXPECT_NE(column == 3 ? item->createdText : item->accessedText, nullptr);
    }
  }
  // A column past the last enabled one keeps the order.
  std::vector<std::string> before = names();
  ASSERT_EQ(location->SortItems(8, 0), 1);
  EXPECT_EQ(location->GetSortFieldType(), -1);
  EXPECT_EQ(names(), before);

  // Names sort as file managers sort them: letter case aside, numbers by
  // their value.
  {
    TempDir numbered;
    for (const char* name : {"setup_10", "Setup_2", "setup_1", "setup_02b", "setup_2a", "b"})
      Touch(numbered / name, 1, 1000000000);
    DirectRead again;
    again.Read(numbered.path());
    ASSERT_EQ(again.location->SortItems(1, 0), 1);
    std::vector<std::string> sorted;
    for (tagKEL_EXP_ITEM* item = again.location->GetFirstItem(); item; item = item->next)
      sorted.push_back(item->name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"b", "setup_1", "Setup_2", "setup_2a", "setup_02b",
                                                "setup_10"}));
  }

  // Rename: the name is replaced; an empty one is refused.
  qrxtest::ReportCapture reports;
  EXPECT_EQ(location->RenameItem(location->GetFirstItem(), ""), 0);
  EXPECT_TRUE(reports.Has("KEL_ExpLocation::RenameItem: new name is empty", 5));
  EXPECT_EQ(location->RenameItem(location->GetFirstItem(), "renamed"), 1);
  EXPECT_STREQ(location->GetFirstItem()->name, "renamed");
}

TEST(ExpLocation, ParentAndChildPaths) {
  KEL_QuorConfigUser user(nullptr);
  KEL_ExpLocation location(nullptr, &user, 0, std::make_shared<RecordingIconSource>());
  struct Case {
    const char* path;
    int computerRoot;
    int result;
    const char* parent;
  } cases[] = {
      {"\\", 1, 0, ""},
      {"/", 0, 1, "\\"},
      {"/home", 0, 1, "/"},
      {"/etc", 0, 1, "/"},
      {"/a/b", 0, 1, "/a"},
      {"/a/b/", 0, 1, "/a"},
      {"/a\\b/c\\d", 0, 1, "/a\\b"},
      {"/x\\y", 0, 1, "/"},
  };
  for (const Case& c : cases) {
    location.SetPath(c.path);
    location.SetComputerRoot(c.computerRoot);
    char out[KEL_EXP_PATH_SIZE] = {};
    EXPECT_EQ(location.GetParentLocation(out, sizeof out), c.result) << c.path;
    if (c.result) {
      EXPECT_STREQ(out, c.parent) << c.path;
    }
  }

  // Children of "/" and of a folder, and a name holding "\".
  TempDir dir;
  mkdir((dir / "a\\b").c_str(), 0755);
  DirectRead read(0);
  read.Read(dir.path());
  char out[KEL_EXP_PATH_SIZE];
  ASSERT_EQ(read.location->BuildAbsLocation("a\\b", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), dir.path() + "/a\\b");
  EXPECT_EQ(read.location->BuildAbsLocation("a", out, sizeof out), 0);
  read.Read("/");
  ASSERT_EQ(read.location->BuildAbsLocation("proc", out, sizeof out), 1);
  EXPECT_STREQ(out, "/proc") << "never //proc";
}

}  // namespace
