/*
 * The fixture builds a tree with odd names, links and a FIFO, and the tests compare what a scanner
 * submits with the files expected from that tree. Tasks circulate: the scanner takes a free one
 * from the input queue, fills it and pushes it to the output queue, and Drain copies its data and
 * puts it back. Since the pool is small, a long scan only goes on while somebody drains. Further
 * tests cover walk order, injected faults, stopping, refused starts and excluded folders. Status
 * 11 means running, 1 finished, 0 failed and 10 stopped.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

namespace {

// Both queues have this capacity, so the whole pool fits into either of them and no push is
// refused for lack of room.
constexpr uint32_t kPool = 64;

// What a consumer saw of one task.
struct Seen {
  // The fields are copies, not pointers into the task, because the same task object is filled
  // again with another file once it is back in the free queue.
  KEL_FileTaskKind type;
  std::string full, name, dir, root, record, ext;
  uint64_t size;
  uint32_t attributes, scanMode, status;
  int link, last, direct;
};

// The engine's side: configuration, log, both queues and a pool of tasks.
class ScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_.InitDefaultAdvancedOptions();
    for (uint32_t i = 0; i < kPool; ++i) {
      pool_.push_back(std::make_unique<KEL_FileTask>(KEL_FileTaskKind::kScan));
      pool_.back()->SetId(i);
      ASSERT_TRUE(input_.PutData(pool_.back().get()));
    }
    BuildTree();
  }
  // An assertion can leave a test before it disarms its own fault, which would then hit the next
  // test.
  void TearDown() override { KEL_FaultDisarmAll(); }

  std::unique_ptr<KEL_FileScanner> MakeScanner() {
    auto scanner = std::make_unique<KEL_FileScanner>(&user_, &log_);
    scanner->SetInputQueue(&input_);
    scanner->SetOutputQueue(&output_);
    return scanner;
  }

  // The standard inputs: in1 with every name, in2 by "*.TXT", one file.
  void AddInputs(KEL_FileScanner* scanner) {
    // The pattern holds for subfolders and ignores case: "*.TXT" takes m.txt, K.TXT and
    // inner/q.txt from in2, but not n.dat or inner/r.bin. The excluded folder is no input, so
    // GetInputCount gives 3 after this.
    ASSERT_EQ(scanner->AddInputDirectory(in1_.c_str(), "*"), 1);
    ASSERT_EQ(scanner->AddInputDirectory(in2_.c_str(), "*.TXT"), 1);
    ASSERT_EQ(scanner->AddExcludeDirectory((in1_ + "/skip").c_str()), 1);
    ASSERT_EQ(scanner->AddInputFiles({single_}), 1);
  }

  // Hands every task back to the free queue as a consumer would, until the
  // scanner is no longer running; then takes what is left.
  std::vector<Seen> Drain(KEL_FileScanner* scanner, uint32_t* finalStatus = nullptr) {
    std::vector<Seen> seen;
    const uint64_t start = KEL_GetTickCount();
    uint32_t status = 11;
    for (;;) {
      KEL_FileTask* task = nullptr;
      if (output_.GetData(&task, 20)) {
        Record(task, &seen);
        continue;
      }
      // The status is read only after the output queue stayed empty for 20 ms. Tasks still
      // arriving are served first, whatever the status says.
      status = scanner->GetProcessStatus();
      if (status != 11) break;
      if (KEL_GetTickCount() - start > 30000) {
        ADD_FAILURE() << "scanner did not finish";
        break;
      }
    }
    // A worker may push its last tasks between the timed-out wait above and the status check, so
    // the queue is emptied once more without waiting.
    KEL_FileTask* task = nullptr;
    while (output_.GetData(&task, 0)) Record(task, &seen);
    if (finalStatus) *finalStatus = status;
    return seen;
  }

  void Record(KEL_FileTask* task, std::vector<Seen>* seen) {
    // Everything is copied before the task goes back. After PutData a scanning worker may take the
    // same object and overwrite it.
    seen->push_back(Seen{task->GetTaskType(), task->GetFullName(), task->GetFileName(),
                         task->GetDirName(), task->GetScanRoot(), task->GetDirInfo()->path,
                         task->GetFileExt(), task->GetSize(), task->GetAttributes(),
                         task->GetScanMode(), task->GetStatus(), task->IsLinkFile(),
                         task->IsLastFileInDirectory(), task->IsDirectScan()});
    ASSERT_TRUE(input_.PutData(task));
  }

  static std::multiset<std::string> Files(const std::vector<Seen>& seen) {
    std::multiset<std::string> files;
    for (const Seen& s : seen) {
      // Directory tasks are left out here; tests that submit them look at them separately. The
      // multiset keeps duplicates, so a file submitted twice makes a comparison fail.
      if (s.type == KEL_FileTaskKind::kScan) files.insert(s.full);
    }
    return files;
  }

  std::multiset<std::string> Expected(const std::vector<std::string>& without = {}) const {
    std::multiset<std::string> files;
    for (const std::string& f : expected_) {
      bool drop = false;
      // The search is pinned to position 0, so this is a "starts with" test on absolute paths. A
      // prefix ending in a slash drops what lies below a folder; a full file path drops that one
      // file.
      for (const std::string& prefix : without) drop = drop || f.rfind(prefix, 0) == 0;
      if (!drop) files.insert(f);
    }
    return files;
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (auto* node = log_.GetOperationList()->GetHead(); node; node = node->GetNext()) {
      // Description and path are joined by " | ", the same separator that the fault table uses and
      // splits at.
      lines.push_back(std::string(node->GetItem()->GetDescription()) + " | " +
                      node->GetItem()->GetName());
    }
    return lines;
  }

  void BuildTree() {
    in1_ = dir_ / "in1";
    in2_ = dir_ / "in2";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"in1/a.txt", "abc"},
        {"in1/b c.TXT", "12345"},
        {"in1/new\nline.txt", "x"},
        {"in1/\xff\xfe name.bin", "xy"},
        {"in1/.hidden", ""},
        {"in1/sub/x.dat", "0123456789"},
        {"in1/sub/y.txt", "y"},
        {"in1/sub/deeper/z.txt", "zz"},
        {"in1/skip/s.txt", "s"},
        {"in2/m.txt", "m"},
        {"in2/n.dat", "n"},
        {"in2/K.TXT", "k"},
        {"in2/inner/q.txt", "q"},
        {"in2/inner/r.bin", "r"},
        {"single.bin", "0123456"},
    };
    for (const auto& [name, content] : files) dir_.WriteFile(name, content);
    // The directory links cover three cases: loop leads back to an ancestor, alias is a second
    // name for a folder in the same tree, and dlink leads into another input. When links are not
    // followed, none of the three yields a task.
    ASSERT_EQ(symlink(in1_.c_str(), (in1_ + "/loop").c_str()), 0);
    ASSERT_EQ(symlink((in1_ + "/sub").c_str(), (in1_ + "/alias").c_str()), 0);
    ASSERT_EQ(symlink((in2_ + "/inner").c_str(), (in1_ + "/dlink").c_str()), 0);
    // The target is relative and five characters long, which is the size later expected for the
    // link itself.
    ASSERT_EQ(symlink("a.txt", (in1_ + "/flink").c_str()), 0);
    ASSERT_EQ(mkfifo((in1_ + "/fifo").c_str(), 0600), 0);
    single_ = dir_ / "single.bin";
    // These 13 paths are what the standard inputs yield. Of the 15 files written, skip/s.txt is
    // excluded and n.dat and r.bin do not match in2's pattern; the file link flink is added.
    for (const char* name : {"in1/a.txt", "in1/b c.TXT", "in1/new\nline.txt",
                             "in1/\xff\xfe name.bin", "in1/.hidden", "in1/flink", "in1/sub/x.dat",
                             "in1/sub/y.txt", "in1/sub/deeper/z.txt", "in2/m.txt", "in2/K.TXT",
                             "in2/inner/q.txt", "single.bin"}) {
      expected_.push_back(dir_ / name);
    }
  }

  // The order of these members matters: the user configuration is built on the product's address
  // and the log on the user configuration's, so each must exist before the next and outlive it.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_ProcessLog log_{&user_};
  KEL_FastDataQueue<KEL_FileTask*> input_{kPool};
  KEL_FastDataQueue<KEL_FileTask*> output_{kPool};
  std::vector<std::unique_ptr<KEL_FileTask>> pool_;
  qrxtest::TempDir dir_;
  std::string in1_, in2_, single_;
  std::vector<std::string> expected_;
};

bool IsUnder(const std::string& path, const std::string& dir) {
  // The slash after the prefix is required so that a sibling with a longer name does not count:
  // "/t/in10/a" is not under "/t/in1". A directory is not under itself.
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

// The walk's order between directories: the files of one directory come as
// one block, after everything below that directory; a directory's own task
// (when submitted) comes before everything below it.
void ExpectWalkOrder(const std::vector<Seen>& seen) {
  std::vector<std::string> blocks;
  std::set<std::string> closed;
  for (size_t i = 0; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    if (s.type == KEL_FileTaskKind::kDirectory) {
      // Anything seen earlier that lies below this directory, or has it as its own directory,
      // breaks the order. The second check also catches a second task for the same directory.
      for (size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(IsUnder(seen[j].full, s.dir) || seen[j].dir == s.dir)
            << seen[j].full << " before the task of its directory " << s.dir;
      }
      continue;
    }
    // Files named directly as inputs have scan mode 1 and belong to no walk.
    if (s.scanMode != 0) continue;
    // A change of directory closes the previous block. For the sequence sub, in1, sub the third
    // block finds sub already closed, which means its files were split.
    if (blocks.empty() || blocks.back() != s.dir) {
      EXPECT_FALSE(closed.count(s.dir)) << "files of " << s.dir << " split";
      if (!blocks.empty()) closed.insert(blocks.back());
      blocks.push_back(s.dir);
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    // A later block must not lie below an earlier one. The order in1/sub/deeper, in1/sub, in1
    // passes; in1 followed by in1/sub fails.
    for (size_t j = i + 1; j < blocks.size(); ++j) {
      EXPECT_FALSE(IsUnder(blocks[j], blocks[i]))
          << blocks[j] << " walked after the files of its parent " << blocks[i];
    }
  }
}

TEST_F(ScannerTest, SequentialScanYieldsEveryFileWithItsFlagsInWalkOrder) {
  auto scanner = MakeScanner();
  AddInputs(scanner.get());
  EXPECT_EQ(scanner->GetInputCount(), 3u);
  ASSERT_EQ(scanner->StartProcess(), 1);
  uint32_t status = 0;
  std::vector<Seen> seen = Drain(scanner.get(), &status);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(Files(seen), Expected());
  EXPECT_EQ(scanner->GetTaskCount(), seen.size());
  EXPECT_TRUE(LogLines().empty());
  ExpectWalkOrder(seen);

  // The input file first, then in1's tree, then in2's.
  ASSERT_FALSE(seen.empty());
  // The input file was added last but is submitted first. Its root is the temp directory, so the
  // loop below assigns it to neither input.
  EXPECT_EQ(seen.front().full, single_);
  size_t lastIn1 = 0, firstIn2 = seen.size();
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].root == in1_) lastIn1 = i;
    if (seen[i].root == in2_) firstIn2 = std::min(firstIn2, i);
  }
  EXPECT_LT(lastIn1, firstIn2);

  std::map<std::string, int> lastPerDir;
  for (const Seen& s : seen) {
    EXPECT_EQ(s.status, 1u);
    EXPECT_EQ(s.record, s.dir) << s.full;
    // The flags are summed per directory, so 0 shows a missing last-file mark and 2 a doubled one.
    // The temp directory is left out of the later check, as it holds only the input file.
    lastPerDir[s.dir] += s.last;
    if (s.full == single_) {
      EXPECT_EQ(s.scanMode, 1u);
      EXPECT_EQ(s.direct, 1);
      // A file given directly takes its parent folder as its scan root, since no input directory
      // led to it.
      EXPECT_EQ(s.root, dir_.path());
      EXPECT_EQ(s.dir, dir_.path());
      EXPECT_EQ(s.size, 7u);
      // The extension is stored in upper case: "single.bin" gives "BIN".
      EXPECT_EQ(s.ext, "BIN");
      continue;
    }
    EXPECT_EQ(s.scanMode, 0u);
    EXPECT_EQ(s.direct, 0);
    EXPECT_EQ(s.root, IsUnder(s.full, in1_) ? in1_ : in2_);
    EXPECT_EQ(s.link, s.name == "flink" ? 1 : 0) << s.full;
    if (s.name == "x.dat") {
      EXPECT_EQ(s.size, 10u);
    } else if (s.name == "b c.TXT") {
      EXPECT_EQ(s.ext, "TXT");
    } else if (s.name == ".hidden") {
      EXPECT_TRUE(s.attributes & KEL_FILE_ATTRIBUTE_HIDDEN);
    } else if (s.name == "flink") {
      // A link entry: its own size (the length of "a.txt"), never the
      // target's, and the link attribute.
      EXPECT_EQ(s.size, 5u);
      EXPECT_TRUE(s.attributes & KEL_FILE_ATTRIBUTE_REPARSE_POINT);
      EXPECT_FALSE(s.attributes & KEL_FILE_ATTRIBUTE_ARCHIVE);
    }
  }
  for (const auto& [dir, lasts] : lastPerDir) {
    if (dir != dir_.path()) {
      EXPECT_EQ(lasts, 1) << "last-file flags in " << dir;
    }
  }
}

TEST_F(ScannerTest, SubmitDirsAndFollowedLinksNeverYieldAFileTwice) {
  user_.SetAdvancedOption("Process Directory Links and Junctions", 1);
  auto scanner = MakeScanner();
  scanner->SetSubmitDirs(1);
  // The pattern "*.*" must also take names without a dot, since flink is part of the expected
  // total.
  ASSERT_EQ(scanner->AddInputDirectory(in1_.c_str(), "*.*"), 1);
  ASSERT_EQ(scanner->AddExcludeDirectory((in1_ + "/skip").c_str()), 1);
  ASSERT_EQ(scanner->StartProcess(), 1);
  std::vector<Seen> seen = Drain(scanner.get());
  ExpectWalkOrder(seen);

  std::multiset<std::string> files = Files(seen);
  for (const std::string& f : files) EXPECT_EQ(f.find("/loop/"), std::string::npos) << f;
  // sub and alias are one directory: its files come once, under either name.
  EXPECT_EQ(files.count(in1_ + "/sub/x.dat") + files.count(in1_ + "/alias/x.dat"), 1u);
  EXPECT_EQ(files.count(in1_ + "/dlink/q.txt"), 1u);
  EXPECT_EQ(files.count(in1_ + "/dlink/r.bin"), 1u);
  EXPECT_EQ(files.count(in1_ + "/fifo"), 0u);
  // Without in2 and the single file 9 of the 13 expected paths remain. Following dlink adds q.txt
  // and r.bin, as in2's pattern does not apply here, which makes 11.
  EXPECT_EQ(files.size(), Expected({in2_, single_}).size() + 2);

  std::set<std::string> dirs;
  for (const Seen& s : seen) {
    if (s.type != KEL_FileTaskKind::kDirectory) continue;
    EXPECT_EQ(s.root, in1_);
    EXPECT_EQ(s.record, s.dir);
    EXPECT_EQ(s.status, 1u);
    dirs.insert(s.dir);
  }
  EXPECT_EQ(dirs.count(in1_), 1u);
  EXPECT_EQ(dirs.count(in1_ + "/dlink"), 1u);
  EXPECT_EQ(dirs.count(in1_ + "/skip"), 0u);
  EXPECT_EQ(dirs.count(in1_ + "/loop"), 0u);
  EXPECT_EQ(dirs.size(), 4u) << "in1, sub or alias, deeper, dlink";
}

TEST_F(ScannerTest, ParallelModeGivesTheSameTasksAsSequential) {
  // More inputs than workers, so the capped workers share them.
  std::vector<std::string> extra;
  for (int i = 0; i < 6; ++i) {
    std::string d = "more" + std::to_string(i);
    // Each extra input gets 40 files spread over the subfolders s0, s1 and s2.
    for (int f = 0; f < 40; ++f) dir_.WriteFile(d + "/s" + std::to_string(f % 3) + "/f" + std::to_string(f), "x");
    extra.push_back(dir_ / d);
  }
  auto run = [&](uint32_t mode) {
    auto scanner = MakeScanner();
    scanner->SetScanMode(mode);
    scanner->SetMaxScanWorkers(3);
    AddInputs(scanner.get());
    for (const std::string& d : extra) EXPECT_EQ(scanner->AddInputDirectory(d.c_str(), "*"), 1);
    EXPECT_EQ(scanner->StartProcess(), 1);
    // A sequential run uses one worker whatever the maximum is; the parallel run reaches its cap
    // of 3.
    EXPECT_EQ(scanner->GetWorkerCount(), mode == 0 ? 1u : 3u);
    uint32_t status = 0;
    std::vector<Seen> seen = Drain(scanner.get(), &status);
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(scanner->GetTaskCount(), seen.size());
    // With several workers, tasks of different inputs may be interleaved, so the order is checked
    // on each root's own tasks.
    for (const std::string& root : std::vector<std::string>{in1_, in2_}) {
      std::vector<Seen> part;
      for (const Seen& s : seen) if (s.root == root) part.push_back(s);
      ExpectWalkOrder(part);
    }
    return Files(seen);
  };
  std::multiset<std::string> sequential = run(0);
  std::multiset<std::string> parallel = run(1);
  // The six extra inputs add 6 * 40 = 240 files to the 13 standard ones. These 253 tasks pass
  // through a pool of 64, so the run also depends on tasks being reused properly.
  EXPECT_EQ(sequential.size(), expected_.size() + 240);
  EXPECT_EQ(parallel, sequential);
}

TEST_F(ScannerTest, RepeatCountFromParams) {
  for (uint32_t mode : {0u, 1u}) {
    for (uint64_t repeats : {0ull, 2ull}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " fsi " + std::to_string(repeats));
      KEL_ConfigObj params("Params");
      params.AddField("fsi", repeats);
      auto scanner = MakeScanner();
      scanner->SetScanMode(mode);
      scanner->SetParams(&params);
      AddInputs(scanner.get());
      ASSERT_EQ(scanner->StartProcess(), 1);
      std::multiset<std::string> files = Files(Drain(scanner.get()));
      // The repeat count covers input directories but not input files. A value of 0 leaves just
      // single.bin, while 2 gives 1 + 2 * 12 = 25 entries.
      std::multiset<std::string> want = {single_};
      for (uint64_t r = 0; r < repeats; ++r) {
        for (const std::string& f : Expected({single_})) want.insert(f);
      }
      EXPECT_EQ(files, want);
    }
  }
}

struct FaultCase {
  const char* what;
  KEL_FaultKind kind;
  uint32_t nth;
  int err;
  int abortOnCritical;
  int showErrors;
  uint32_t status;          // the scanner's status at the end
  uint32_t abortCode;       // when status is 0
  const char* logLine;      // relative path after " | ", or none
  std::vector<const char*> missing;  // relative prefixes of files not submitted
};

// Directory opens in walk order: 1 in1, 2 in1/sub, 3 in1/sub/deeper, 4 in2;
// directory reads come two per directory (the entries, then the end).
TEST_F(ScannerTest, UnreadableDirectoriesFollowTheErrorTable) {
  // Directory read 3 is the first one in in1/sub, because in1 has used reads 1 and 2. In the last
  // row even in1's own files are missing: they would have followed its subfolders, and the worker
  // ends inside one of them.
  const std::vector<FaultCase> cases = {
      {"refused subfolder is logged, walk goes on", KEL_FAULT_OPEN, 2, EACCES, 0, 1, 1, 0,
       "Cannot Parse Directory (Access Denied) | in1/sub", {"in1/sub/"}},
      {"refusal is not logged without show-scanning-errors", KEL_FAULT_OPEN, 2, EACCES, 0, 0, 1,
       0, nullptr, {"in1/sub/"}},
      {"refusal goes on even when aborting on critical errors", KEL_FAULT_OPEN, 3, EPERM, 1, 1, 1,
       0, "Cannot Parse Directory (Access Denied) | in1/sub/deeper", {"in1/sub/deeper/"}},
      {"vanished input goes on silently", KEL_FAULT_OPEN, 1, ENOENT, 1, 1, 1, 0, nullptr,
       {"in1/"}},
      {"read error is logged, walk goes on", KEL_FAULT_DIRREAD, 3, EIO, 0, 1, 1, 0,
       "Cannot Parse Directory (Device is Not Ready) | in1/sub", {"in1/sub/"}},
      {"read error stops the worker when aborting on critical errors", KEL_FAULT_DIRREAD, 3, EIO,
       1, 1, 0, 118, "Cannot Parse Directory (Device is Not Ready) | in1/sub",
       {"in1/", "in2/"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    user_.SetAdvancedOption("Abort Operation on Critical Errors", c.abortOnCritical);
    auto scanner = MakeScanner();
    scanner->SetShowScanningErrors(c.showErrors);
    ASSERT_EQ(scanner->AddInputDirectory(in1_.c_str(), "*"), 1);
    ASSERT_EQ(scanner->AddInputDirectory(in2_.c_str(), "*.TXT"), 1);
    ASSERT_EQ(scanner->AddExcludeDirectory((in1_ + "/skip").c_str()), 1);
    // The fault is armed as the last step before the start, so that the counts in the table begin
    // with this case's own walk.
    KEL_FaultArm(c.kind, c.nth, c.err);
    ASSERT_EQ(scanner->StartProcess(), 1);
    // The value 99 is none of the expected statuses, so a status that was never filled in cannot
    // pass.
    uint32_t status = 99;
    std::multiset<std::string> files = Files(Drain(scanner.get(), &status));
    KEL_FaultDisarmAll();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(scanner->IsAborted(), c.status == 0 ? 1 : 0);
    if (c.status == 0) {
      EXPECT_EQ(scanner->GetAbortStatusCode(), c.abortCode);
    }
    // The single file is not an input in this test, so it is taken out of the expected set in
    // every case.
    std::vector<std::string> missing = {single_};
    for (const char* m : c.missing) missing.push_back(dir_ / m);
    EXPECT_EQ(files, Expected(missing));
    std::vector<std::string> want;
    if (c.logLine) {
      std::string line = c.logLine;
      size_t bar = line.find(" | ");
      // The text up to and including the separator stays as it is, and the relative path after it
      // becomes absolute, since the log holds full paths.
      want.push_back(line.substr(0, bar + 3) + (dir_ / line.substr(bar + 3)));
    }
    EXPECT_EQ(LogLines(), want);
  }
}

TEST_F(ScannerTest, RefusedSystemVolumeFolderIsNeverLogged) {
  std::string svi = dir_ / "System Volume Information";
  ASSERT_EQ(mkdir(svi.c_str(), 0700), 0);
  auto scanner = MakeScanner();
  ASSERT_EQ(scanner->AddInputDirectory(svi.c_str(), "*"), 1);
  ASSERT_EQ(scanner->AddInputDirectory(in2_.c_str(), "*"), 1);
  // The refused folder is the first input, so the first directory open is its own. The walk then
  // goes on to in2, where "*" matches all 5 files.
  KEL_FaultArm(KEL_FAULT_OPEN, 1, EACCES);
  ASSERT_EQ(scanner->StartProcess(), 1);
  uint32_t status = 0;
  std::multiset<std::string> files = Files(Drain(scanner.get(), &status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(files.size(), 5u);
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(ScannerTest, NestingTooDeepFailsTheWorkerWithItsCode) {
  std::string deep = dir_ / "deep";
  std::string path = deep;
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  // The loop runs to the limit inclusive, so it creates KEL_PARSE_MAX_DEPTH + 1 levels below
  // deep/.
  for (unsigned long i = 0; i <= KEL_PARSE_MAX_DEPTH; ++i) {
    path += "/n";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  dir_.WriteFile("deep/top.txt", "t");
  for (uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    log_.Clear();
    auto scanner = MakeScanner();
    scanner->SetScanMode(mode);
    ASSERT_EQ(scanner->AddInputDirectory(deep.c_str(), "*"), 1);
    ASSERT_EQ(scanner->AddInputDirectory(in2_.c_str(), "*"), 1);
    ASSERT_EQ(scanner->StartProcess(), 1);
    uint32_t status = 99;
    std::multiset<std::string> files = Files(Drain(scanner.get(), &status));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(scanner->IsAborted(), 1);
    EXPECT_EQ(scanner->GetAbortStatusCode(), 135u);
    // Nothing is asserted about in2, because in parallel mode another worker may have submitted
    // its files before the failure.
    EXPECT_EQ(files.count(deep + "/top.txt"), 0u) << "files follow the failed subtree";
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Cannot Parse Directory (Too Many Nested Folders) | ", 0), 0u);
    std::string name = lines[0].substr(lines[0].find(" | ") + 3);
    // The logged path is shortened with "..." to at most 246 characters, so the line cannot be
    // compared with the full path.
    EXPECT_LE(name.size(), 246u);
    EXPECT_NE(name.find("..."), std::string::npos);
    // A failed scanner still has to be stopped: StopAll succeeds and moves the status from 0 to
    // 10.
    EXPECT_EQ(scanner->StopAll(), 1);
    EXPECT_EQ(scanner->GetProcessStatus(), 10u);
  }
}

TEST_F(ScannerTest, StopAndCancelWhileWaitingForAFreeTask) {
  // Take every free task away, so the workers wait for one.
  std::vector<KEL_FileTask*> held;
  KEL_FileTask* task = nullptr;
  while (input_.GetData(&task, 0)) held.push_back(task);

  for (int cancel : {0, 1}) {
    SCOPED_TRACE(cancel ? "cancel" : "stop");
    auto scanner = MakeScanner();
    scanner->SetScanMode(1);
    AddInputs(scanner.get());
    ASSERT_EQ(scanner->StartProcess(), 1);
    // The workers share the inputs' subfolders: as many as a pool of 64
    // leaves a hand-off batch of 2 each.
    ASSERT_EQ(scanner->GetWorkerCount(), 4u);
    KEL_Sleep(50);
    EXPECT_EQ(scanner->GetProcessStatus(), 11u);
    if (cancel) {
      // Setting the stop event of every worker directly ends them without StopAll. This counts as
      // finished and not as aborted, so the status becomes 1. The loop below gives them up to two
      // seconds.
      for (size_t i = 0; i < scanner->GetWorkerCount(); ++i) {
        scanner->GetWorker(i)->GetStopEvent()->Set();
      }
      uint32_t status = 11;
      for (int i = 0; i < 200 && status == 11; ++i) {
        KEL_Sleep(10);
        status = scanner->GetProcessStatus();
      }
      EXPECT_EQ(status, 1u);
      EXPECT_EQ(scanner->IsAborted(), 0);
      for (size_t i = 0; i < scanner->GetWorkerCount(); ++i) {
        EXPECT_EQ(scanner->GetWorker(i)->GetStatus(), 1u);
      }
    }
    const uint64_t start = KEL_GetTickCount();
    // StopAll returns 1 even when the workers have already ended, because it still has to clear
    // them away. A second call finds nothing left and returns 0.
    EXPECT_EQ(scanner->StopAll(), 1);
    EXPECT_LT(KEL_GetTickCount() - start, 1000u) << "workers answer a stop within a wait step";
    EXPECT_EQ(scanner->GetProcessStatus(), 10u);
    EXPECT_EQ(scanner->GetWorkerCount(), 0u);
    // Of the three inputs the two directories remain after a stop.
    EXPECT_EQ(scanner->GetInputCount(), 2u) << "the input files are emptied";
    EXPECT_EQ(scanner->StopAll(), 0);
  }
  // Without a free task nothing can be submitted, so the output queue stays empty through both
  // rounds.
  EXPECT_EQ(output_.GetData(&task, 0), 0);
  for (KEL_FileTask* t : held) input_.PutData(t);
}

TEST_F(ScannerTest, RunWithoutInputsFinishesAtOnce) {
  for (uint32_t mode : {0u, 1u}) {
    auto scanner = MakeScanner();
    scanner->SetScanMode(mode);
    ASSERT_EQ(scanner->StartProcess(), 1);
    // Sequential mode keeps its one worker even with nothing to do, while parallel mode creates
    // none; both must end with status 1.
    EXPECT_EQ(scanner->GetWorkerCount(), mode == 0 ? 1u : 0u);
    uint32_t status = 0;
    EXPECT_TRUE(Drain(scanner.get(), &status).empty());
    EXPECT_EQ(status, 1u);
  }
}

TEST_F(ScannerTest, InputListsAndStartRefusals) {
  qrxtest::ReportCapture capture;
  auto scanner = MakeScanner();
  // The path is normalised before it is stored, so "in1/sub/../" is the same input as in1. The
  // next call is refused as a duplicate although its pattern differs.
  EXPECT_EQ(scanner->AddInputDirectory((in1_ + "/sub/../").c_str(), "*"), 1);
  EXPECT_EQ(scanner->AddInputDirectory(in1_.c_str(), "*.txt"), 0);
  EXPECT_TRUE(capture.Has("Duplicate input path - " + in1_, KEL_LEVEL_ERROR));
  EXPECT_EQ(scanner->AddExcludeDirectory(""), 0);
  EXPECT_EQ(scanner->AddExcludeDirectory(nullptr), 0);
  EXPECT_TRUE(capture.Has("Invalid exclude directory", KEL_LEVEL_ERROR));
  // An exclude equal to an input does not stop that input.
  EXPECT_EQ(scanner->AddExcludeDirectory(in1_.c_str()), 1);

  // A name without a directory is taken from the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // A missing file or a FIFO is accepted at this point and dealt with during the scan. Relative
  // names must be resolved inside this call, because the test changes back to the old directory
  // before the start.
  EXPECT_EQ(scanner->AddInputFiles({"single.bin", "in1/fifo", "gone.bin"}), 1);
  ASSERT_EQ(chdir(cwd), 0);
  // One directory and three files make 4; the refused duplicate adds nothing.
  EXPECT_EQ(scanner->GetInputCount(), 4u);

  scanner->SetScanMode(7);
  // The mode is checked at the start and not when it is set. The refused start leaves the scanner
  // usable, so a valid mode works afterwards.
  EXPECT_EQ(scanner->StartProcess(), 0);
  EXPECT_TRUE(capture.Has("Invalid scan mode - 7", KEL_LEVEL_ERROR));
  EXPECT_EQ(scanner->GetProcessStatus(), 0u);

  scanner->SetScanMode(0);
  ASSERT_EQ(scanner->StartProcess(), 1);
  // Each root appears once: in1 also covers in1/fifo, and the temp directory stands for both
  // single.bin and gone.bin.
  EXPECT_EQ(std::string(scanner->GetScanDescription()), in1_ + "; " + dir_.path());
  // The 11 tasks of this scan fit into the pool, so it may already have finished without being
  // drained. A second start is refused in either case until StopAll is called.
  EXPECT_EQ(scanner->StartProcess(), 0);
  EXPECT_TRUE(capture.Has("KEL_FileScanner::StartProcess: Already running", KEL_LEVEL_ERROR));
  uint32_t status = 0;
  std::multiset<std::string> files = Files(Drain(scanner.get(), &status));
  EXPECT_EQ(status, 1u);
  // The FIFO is never submitted; the missing file is logged and skipped.
  std::multiset<std::string> want = Expected({in2_});
  // No exclude covers the skip folder in this test, so its file is expected on top of the usual
  // ones.
  want.insert(dir_ / "in1/skip/s.txt");
  EXPECT_EQ(files, want);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Cannot Parse Directory (Error Accessing File) | " +
                                                 (dir_ / "gone.bin")});

  auto noQueues = std::make_unique<KEL_FileScanner>(&user_, &log_);
  // A scanner without queues cannot create its worker, and the start fails with a report.
  EXPECT_EQ(noQueues->StartProcess(), 0);
  EXPECT_TRUE(capture.Has("Cannot create KEL_FileScanWorker", KEL_LEVEL_ERROR));
}

}  // namespace

// A run's excludes come from its "exclude_dir" parameter when given (every
// folder must exist), otherwise from the operation's or profile's list,
// which keeps each folder as a field name and skips folders not there.
TEST_F(ScannerTest, RunExcludesComeFromTheParameterOrTheList) {
  const std::string skip = in1_ + "/skip";
  const std::string gone = dir_ / "gone";
  const std::string inner = in2_ + "/inner";
  KEL_ConfigObj list;
  ASSERT_EQ(list.AddField(skip.c_str(), "", 1), 1);
  ASSERT_EQ(list.AddField(gone.c_str(), "", 1), 1);
  struct Case {
    const char* name;
    std::string param;  // "" for none
    const KEL_ConfigObj* fallback;
    int result;
    std::vector<std::string> without;  // besides the skip folder
  } cases[] = {
      {"parameter with two folders", skip + "\t " + inner + " ", &list, 1, {inner}},
      {"parameter naming a missing folder", skip + " " + gone, &list, 0, {}},
      {"list, the missing folder ignored", "", &list, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::ReportCapture capture;
    auto scanner = MakeScanner();
    ASSERT_EQ(scanner->AddInputDirectory(in1_.c_str(), "*"), 1);
    ASSERT_EQ(scanner->AddInputDirectory(in2_.c_str(), "*.TXT"), 1);
    ASSERT_EQ(scanner->AddInputFiles({single_}), 1);
    KEL_ConfigObj params;
    // For the list case the field is left out altogether, not added with an empty value.
    if (!c.param.empty()) {
      ASSERT_EQ(params.AddField("exclude_dir", c.param.c_str()), 1);
    }
    ASSERT_EQ(scanner->AddRunExcludes(&params, c.fallback), c.result);
    if (c.result == 0) {
      EXPECT_TRUE(capture.Has("The specified exclude directory (" + gone + ") does not exist",
                              KEL_LEVEL_ERROR));
      continue;
    }
    ASSERT_EQ(scanner->StartProcess(), 1);
    // The skip folder needs no entry in the case, as the expected set never contains it. If its
    // exclude did not work, s.txt would turn up as an extra file.
    EXPECT_EQ(Files(Drain(scanner.get())), Expected(c.without));
  }
}
