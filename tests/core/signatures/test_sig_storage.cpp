// The signature data file: the writer thread fed with digested tasks, the
// reader thread feeding tasks back, and ReadRecord as exporters use it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/signatures/KEL_SigStorageFile.h"
#include "core/signatures/libsig.h"
#include "platform/fault/KEL_FaultInject.h"
#include "tests/core/signatures/SigTestSupport.h"
#include "tests/support/TestEnv.h"

namespace {

using sigtest::Bytes;
using sigtest::FakeRun;
using sigtest::TaskPool;
using sigtest::WaitFor;

// Drives the signature data file from both ends: tasks from a pool of 64 are filled as a digest
// worker would leave them and queued to the writer thread, and a reader thread later turns the
// lines back into tasks. The calls have a fixed order: Create or Open, both queues, Start, then
// Stop before Close. Status 11 means the thread is running, 1 that the reader reached the end, 0
// that it failed, and 10 that the file is closed. Tasks have to find their way back to the pool,
// since a long stream has far more records than there are tasks.
struct Signed {
  uint64_t size;
  std::vector<unsigned char> digest;
  std::string path;
};

// Each byte is 7 more than the one before and wraps at 256: with start 200 the ninth byte is 200 +
// 56 = 256, stored as 0.
std::vector<unsigned char> Counting(size_t n, int start) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(start + i * 7));
  return out;
}

// Runs the writer over `files` (plus one failed task) into `path`.
void WriteSet(const std::string& path, const std::vector<Signed>& files, FakeRun* run) {
  TaskPool pool;
  KEL_SigStorageFile storage(run);
  ASSERT_EQ(1, storage.Create(path.c_str(), nullptr));
  // The queue is declared after storage and so is destroyed before it, which means the writer must
  // be stopped while the queue still exists.
  KEL_SigTaskQueue input(128);
  storage.SetInputQueue(&input);
  // Written tasks go straight back to the free list, so the writer's output is the pool itself.
  storage.SetOutputQueue(&pool.free);
  ASSERT_EQ(1, storage.Start());
  for (const Signed& f : files) {
    KEL_FileTask* task = pool.Take();
    ASSERT_NE(nullptr, task);
    task->Reset(KEL_FileTaskKind::kSig);
    task->SetStatus(1);
    task->SetSize(f.size);
    task->SetSignature(f.digest.data(), static_cast<uint32_t>(f.digest.size()));
    task->SetFullName(f.path.c_str());
    input.PutData(task);
  }
  // A worker that could not read its file passes on a task with status 0. It carries a size and a
  // path but no digest, and must not become a line.
  KEL_FileTask* failed = pool.Take();
  failed->Reset(KEL_FileTaskKind::kSig);
  failed->SetStatus(0);
  failed->SetSize(99);
  failed->SetFullName("/unreadable");
  input.PutData(failed);
  // The failed task counts as a record although nothing is written for it, so five files give a
  // count of 6.
  const uint32_t expected = static_cast<uint32_t>(files.size() + 1);
  ASSERT_TRUE(WaitFor([&] { return storage.GetRecordCount() == expected; }));
  EXPECT_EQ(11u, storage.GetStatus());  // the writer runs until stopped
  storage.Stop();
  // Stop ends the thread but leaves the status at 11; only Close moves it to 10.
  EXPECT_EQ(11u, storage.GetStatus());
  storage.Close();
  EXPECT_EQ(10u, storage.GetStatus());
}

// Runs the reader over `path`; the tasks it delivered, in order.
std::vector<KEL_FileTask*> ReadSet(const std::string& path, TaskPool* pool,
                                   uint32_t* finalStatus) {
  FakeRun run;
  KEL_SigStorageFile storage(&run);
  EXPECT_EQ(1, storage.Open(path.c_str(), nullptr));
  storage.SetInputQueue(&pool->free);
  // Nothing takes tasks from done while the reader runs, so the file needs fewer records than the
  // pool has tasks, or the reader would run out of them.
  storage.SetOutputQueue(&pool->done);
  EXPECT_EQ(1, storage.Start());
  // Unlike the writer, the reader ends by itself, either at the end of the file or at the first
  // damaged line.
  EXPECT_TRUE(WaitFor([&] { return storage.GetStatus() != 11u; }));
  *finalStatus = storage.GetStatus();
  storage.Stop();
  // The pointers still belong to the caller's pool, which is why the pool is passed in and not
  // created here.
  std::vector<KEL_FileTask*> out = pool->Drain();
  EXPECT_EQ(out.size(), storage.GetRecordCount());
  if (*finalStatus == 1) {
    EXPECT_EQ(100, storage.GetProgress());
  }
  storage.Close();
  return out;
}

TEST(SigStorage, WriterAndReaderRoundTripEveryKindOfRecord) {
  qrxtest::TempDir dir;
  const std::string longPath = "/deep/" + std::string(3994, 'p');
  ASSERT_EQ(4000u, longPath.size());
  // The digests are 0, 32, 16 and 20 bytes long, and the paths hold what could upset a format
  // split at blanks and line ends: blanks inside and in front, a line break, a backslash and 4000
  // characters.
  const std::vector<Signed> files = {
      {0, {}, "/t/empty file"},
      {1234, Counting(32, 1), "/t/dir with blanks/a b.txt"},
      {5, Counting(16, 200), longPath},
      {7, Counting(20, 3), "/t/line\nbreak and \\ back"},
      {8, Counting(32, 9), "/t/ leading blank"},
  };
  FakeRun run;
  const std::string data = dir / "quorsig_0.sig";
  WriteSet(data, files, &run);
  // The one error is the failed task, which the writer reports to its run.
  EXPECT_EQ(1u, run.errors);

  const std::string text = qrxtest::ReadFile(data);
  // Position 0 also shows that the file starts with its first record and has no header.
  EXPECT_EQ(0u, text.find("0 NA /t/empty file\n"));
  // A line break is stored as a backslash and n, and a backslash is doubled, so a record stays on
  // one line and can be turned back without doubt.
  EXPECT_NE(std::string::npos, text.find("/t/line\\nbreak and \\\\ back\n"));
  EXPECT_EQ(std::string::npos, text.find("unreadable"));  // no line for a failed file

  TaskPool pool;
  uint32_t status = 0;
  const std::vector<KEL_FileTask*> read = ReadSet(data, &pool, &status);
  EXPECT_EQ(1u, status);
  ASSERT_EQ(files.size(), read.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    KEL_FileTask* task = read[i];
    EXPECT_EQ(files[i].path, task->GetFullName());
    EXPECT_EQ(files[i].size, task->GetSize());
    EXPECT_EQ(10u, task->GetStatus());
    EXPECT_EQ(0u, task->GetSigLength());  // the workers fill the new digest
    // The digest from the file arrives as the reference, apart from the task's own signature, so
    // that a worker can compare the two.
    ASSERT_EQ(files[i].digest.size(), task->GetRefSigLength());
    EXPECT_EQ(files[i].digest,
              std::vector<unsigned char>(task->GetRefSignature(),
                                         task->GetRefSignature() + task->GetRefSigLength()));
  }
}

TEST(SigStorage, ReaderEndsAndFailsAsTheFileSays) {
  qrxtest::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    uint32_t status;
    // Records ahead of the damage have already been delivered, so a failed read can still yield
    // tasks: with a blank second line it is one.
    size_t tasks;
    bool cannotRead;
  };
  // The content decides the outcome: lower-case hex, CR LF and an empty file are accepted, while a
  // missing digest or a line cut short fails the read. In a link record the size must equal the
  // number of bytes behind the @ sign: eight hex digits are 4 bytes, so a size of 3 is refused.
  const std::vector<Case> cases = {
      {"empty file", "", 1, 0, false},
      {"lower-case digits", "3 abcdef /x\n", 1, 1, false},
      {"CR LF lines", "3 ABCDEF /x\r\n0 NA /y\r\n", 1, 2, false},
      {"blank line in the middle", "3 AB /a\n\n3 CD /b\n", 0, 1, true},
      {"digest missing in the middle", "3\n3 CD /b\n", 0, 0, true},
      {"not hex in the middle", "3 ZZ /a\n3 CD /b\n", 0, 0, true},
      // A cut last line is a data file cut short, as damaged as any.
      {"damaged last line", "3 AB /a\n3", 0, 1, true},
      {"damaged last line with LF", "3 AB /a\n3 C", 0, 1, true},
      {"link record", "4 @6C6F6F70 /l\n", 1, 1, false},
      {"link record of another length", "3 @6C6F6F70 /l\n", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.WriteFile("case.sig", c.content);
    qrxtest::ReportCapture capture;
    TaskPool pool;
    // No end of a read gives 99, so a status that was never filled in would show.
    uint32_t status = 99;
    const std::vector<KEL_FileTask*> read = ReadSet(path, &pool, &status);
    EXPECT_EQ(c.status, status);
    EXPECT_EQ(c.tasks, read.size());
    EXPECT_EQ(c.cannotRead, capture.Has("Cannot read signature data file"));
    if (c.cannotRead) {
      EXPECT_TRUE(capture.Has("Invalid signature data file format"));
    }
  }
  // The lower-case line reads as the same bytes as the upper-case one.
  const std::string path = dir.WriteFile("lower.sig", "3 abcdef /x\n");
  // ReadRecord works in the caller's own thread, so neither a run nor queues nor Start are needed.
  KEL_SigStorageFile storage(nullptr);
  ASSERT_EQ(1, storage.Open(path.c_str(), nullptr));
  EXPECT_EQ(12u, storage.GetFileLength());
  KEL_SigRecord record;
  uint32_t bytes = 0;
  ASSERT_EQ(1, storage.ReadRecord(&record, &bytes));
  // The count takes in the whole line with its line end: 1 + 1 + 6 + 1 + 2 + 1 = 12 bytes, here
  // the length of the file.
  EXPECT_EQ(12u, bytes);
  EXPECT_EQ(3u, record.fileSize);
  EXPECT_EQ(Bytes({0xAB, 0xCD, 0xEF}),
            std::vector<unsigned char>(record.digest, record.digest + record.digestLength));
  EXPECT_EQ("/x", record.fullPath);
  EXPECT_EQ(0, storage.ReadRecord(&record, &bytes));
  // ReadRecord returns 0 at the end of the file, so a caller asks IsEndOfData to tell that from
  // damage.
  EXPECT_EQ(1, storage.IsEndOfData());
}

TEST(SigStorage, RefusesWhatItCannotDo) {
  qrxtest::TempDir dir;
  qrxtest::ReportCapture capture;
  FakeRun run;
  KEL_SigStorageFile storage(&run);
  // With neither Create nor Open before it there is no data file, and Start refuses.
  EXPECT_EQ(0, storage.Start());
  EXPECT_TRUE(capture.Has("KEL_SigStorageFile::Start: invalid data file."));
  EXPECT_EQ(0, storage.Open((dir / "missing.sig").c_str(), nullptr));
  EXPECT_TRUE(capture.Has("Cannot open file - " + (dir / "missing.sig")));
  EXPECT_EQ(0, storage.Create((dir / "no/such/folder.sig").c_str(), nullptr));
  EXPECT_TRUE(capture.HasSubstring("Cannot create file - "));

  KEL_SigTaskQueue input(8), output(8);
  ASSERT_EQ(1, storage.Create((dir / "a.sig").c_str(), nullptr));
  storage.SetInputQueue(&input);
  storage.SetOutputQueue(&output);
  ASSERT_EQ(1, storage.Start());
  EXPECT_EQ(0, storage.Start());
  EXPECT_TRUE(capture.Has("KEL_SigStorageFile::Start: already running."));
  EXPECT_EQ(0, storage.Create((dir / "b.sig").c_str(), nullptr));
  EXPECT_TRUE(capture.Has("KEL_SigStorageFile::Create - already running"));
  EXPECT_EQ(0, storage.Open((dir / "a.sig").c_str(), nullptr));
  EXPECT_TRUE(capture.Has("KEL_SigStorageFile::Open - already running"));
  storage.Stop();
  storage.Close();
  // The refusal has to come before the file is created, or a rejected Create would leave an empty
  // b.sig behind.
  EXPECT_NE(0, access((dir / "b.sig").c_str(), F_OK));
}

TEST(SigStorage, AWriteFailureEndsTheWriterWithStatusZero) {
  qrxtest::TempDir dir;
  qrxtest::ReportCapture capture;
  FakeRun run;
  TaskPool pool;
  std::unique_ptr<KEL_SigStorage> storage(KEL_SigCreateStorage(&run, nullptr));
  ASSERT_NE(nullptr, storage);
  ASSERT_EQ(1, storage->Create((dir / "full.sig").c_str(), nullptr));
  KEL_SigTaskQueue input(8);
  storage->SetInputQueue(&input);
  storage->SetOutputQueue(&pool.free);
  ASSERT_EQ(1, storage->Start());
  const auto digest = Counting(32, 5);
  for (int i = 0; i < 2; ++i) {
    KEL_FileTask* task = pool.Take();
    task->Reset(KEL_FileTaskKind::kSig);
    task->SetStatus(1);
    task->SetSize(10);
    task->SetSignature(digest.data(), 32);
    task->SetFullName(i == 0 ? "/first" : "/second");
    if (i == 1) {
      // The failure is armed only once the first record has been counted, and so written; armed
      // earlier, it could strike that line instead.
      ASSERT_TRUE(WaitFor([&] { return storage->GetRecordCount() == 1; }));
      KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
    }
    input.PutData(task);
  }
  // The writer gives up by itself here; nobody has called Stop yet.
  ASSERT_TRUE(WaitFor([&] { return storage->GetStatus() == 0u; }));
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has("Unable to write signature data file."));
  // The second record failed to reach the file, so it is not counted.
  EXPECT_EQ(1u, storage->GetRecordCount());
  storage->Stop();
  storage->Close();
  // Both tasks went home, the failed one too; the line before stays.
  size_t home = 0;
  KEL_FileTask* task = nullptr;
  while (pool.free.GetData(&task, 0)) ++home;
  // 62 tasks never left the pool and the two used ones came back; a task kept after the failure
  // would make this 63.
  EXPECT_EQ(64u, home);
  const std::string text = qrxtest::ReadFile(dir / "full.sig");
  EXPECT_NE(std::string::npos, text.find("/first\n"));
  EXPECT_EQ(std::string::npos, text.find("/second"));
}

}  // namespace

namespace {

// Long names make the lines of one batch of tasks more than one write's
// worth, and more files than the pool makes every task go round.
std::string StreamName(size_t i, size_t length) {
  // The index comes first and the padding after it, so setting the length cuts nothing off: the
  // longest start, /stream/999/, has 12 characters and the shortest length used is 20.
  std::string name = "/stream/" + std::to_string(i) + "/";
  name.resize(length, 'n');
  return name;
}

// Only the low byte of the index matters, so digests repeat every 256 records; the name and size
// still tell those records apart.
std::vector<unsigned char> StreamDigest(size_t i) { return Counting(32, static_cast<int>(i)); }

}  // namespace

TEST(SigStorage, StreamsOfRecordsComeOutWholeInOrderAndCountedOnlyOnceWritten) {
  struct Case {
    const char* name;
    size_t files;
    size_t nameLength;
  };
  // 63 files fit the pool of 64 with one to spare, 1000 force tasks to be used again, and 300
  // names of 4000 characters make about 1.2 million bytes.
  const Case cases[] = {
      {"one file", 1, 20},
      {"just under the pool", 63, 20},
      {"many short lines", 1000, 30},
      {"lines beyond one write per batch", 300, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qrxtest::TempDir dir;
    const std::string data = dir / "stream.sig";
    FakeRun run;
    TaskPool pool;
    KEL_SigStorageFile storage(&run);
    ASSERT_EQ(1, storage.Create(data.c_str(), nullptr));
    KEL_SigTaskQueue input(128);
    storage.SetInputQueue(&input);
    storage.SetOutputQueue(&pool.free);
    ASSERT_EQ(1, storage.Start());
    std::vector<std::string> names;
    for (size_t i = 0; i < c.files; ++i) {
      // Past the 64th file this can only succeed once the writer has sent a finished task home.
      KEL_FileTask* task = pool.Take();
      ASSERT_NE(nullptr, task);
      task->Reset(KEL_FileTaskKind::kSig);
      task->SetStatus(1);
      // Sizes start at 1, so no record takes the form of an empty file, and each size gives away
      // its place in the order.
      task->SetSize(i + 1);
      const std::vector<unsigned char> digest = StreamDigest(i);
      task->SetSignature(digest.data(), 32);
      names.push_back(StreamName(i, c.nameLength));
      task->SetFullName(names.back().c_str());
      input.PutData(task);
    }
    ASSERT_TRUE(WaitFor([&] { return storage.GetRecordCount() == c.files; }));
    // What is counted is in the file already.
    std::string text = qrxtest::ReadFile(data);
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(c.files, lines);
    storage.Stop();
    storage.Close();
    EXPECT_EQ(c.files, storage.GetLinesWritten());
    EXPECT_EQ(0u, run.errors);

    // Every line as a file's line is written, in the order handed in.
    std::string expected;
    for (size_t i = 0; i < c.files; ++i) {
      // The expected text comes from the class's own formatter, which leaves off the line end.
      // This checks order and completeness; the layout itself is checked against plain text in the
      // round-trip test.
      expected += KEL_SigStorageFile::FormatLine(i + 1, StreamDigest(i).data(), 32,
                                                 names[i].c_str()) +
                  "\n";
    }
    text = qrxtest::ReadFile(data);
    // Comparing inside EXPECT_TRUE keeps a failure from printing more than a million characters.
    EXPECT_TRUE(text == expected);
    // The digest the set records is the digest of the file as written.
    unsigned char recorded[32];
    unsigned char measured[32];
    uint32_t measuredLines = 0;
    ASSERT_EQ(1, storage.GetDataDigest(recorded));
    // The writer's digest is set against one taken by reading the closed file again, so bytes that
    // were digested but not stored would show up.
    ASSERT_EQ(1, KEL_SigStorageFile::MeasureDataFile(data.c_str(), &measuredLines, measured));
    EXPECT_EQ(c.files, measuredLines);
    EXPECT_EQ(0, std::memcmp(recorded, measured, 32));
    // Every task came home.
    EXPECT_TRUE(WaitFor([&] { return pool.free.GetCount() == 64u; }));

    // The reader gives every record back, in order, to a consumer that sends
    // each task home once it has looked at it.
    KEL_SigStorageFile reader(&run);
    ASSERT_EQ(1, reader.Open(data.c_str(), nullptr));
    reader.SetInputQueue(&pool.free);
    reader.SetOutputQueue(&pool.done);
    ASSERT_EQ(1, reader.Start());
    std::vector<std::string> read;
    std::vector<uint64_t> sizes;
    // The condition does the consuming itself: the reader needs tasks back while the test waits,
    // or it would stall after the first 64.
    ASSERT_TRUE(WaitFor([&] {
      KEL_FileTask* task = nullptr;
      while (pool.done.GetData(&task, 0)) {
        // Name and size are copied before the task goes home, because the reader may refill it at
        // once.
        read.emplace_back(task->GetFullName());
        sizes.push_back(task->GetSize());
        pool.free.PutData(task);
      }
      // An ended reader is not enough, since tasks may still lie in done; the queue must be empty
      // and all names collected too.
      return reader.GetStatus() != 11u && pool.done.GetCount() == 0 && read.size() >= c.files;
    }));
    EXPECT_EQ(1u, reader.GetStatus());
    EXPECT_EQ(100, reader.GetProgress());
    EXPECT_EQ(c.files, reader.GetRecordCount());
    EXPECT_TRUE(read == names);
    for (size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(i + 1, sizes[i]);
    reader.Stop();
    reader.Close();
    // No waiting here: once stopped, the reader must not be holding a task.
    EXPECT_EQ(64u, pool.free.GetCount());
  }
}
