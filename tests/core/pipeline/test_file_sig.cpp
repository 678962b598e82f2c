/*
 * Runs the digest methods of KEL_FileSig on real temporary files and compares the results with
 * what ToolSum returns for the same path. A table pairs each plain digest method with the combined
 * variant that also stores a byte sum, so a test can loop over both through member pointers. A
 * task carries the path in and the digest, its length and the sum out. Further tests arm faults,
 * set a cancel event or start threads, to pin down what a task still holds after a failure and how
 * the per-thread buffer behaves.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/KEL_FileSig.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"
#include "tests/support/TestEnv.h"

using qrxtest::ToolSum;

namespace {

constexpr uint32_t kChunk = KEL_FileSig::kChunkSize;

// A linear congruential generator modulo 2^32, so the same seed gives the same bytes on each run.
// The top byte is taken because the low bits of such a generator repeat after short periods. With
// seed 7 the first x is 3429651764, and its top byte is 0xCC.
std::string Pattern(size_t size, uint32_t seed = 7) {
  std::string data(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

// The loop variable has to be unsigned: with a signed char, bytes above 127 would be added as
// negative numbers. "abc" gives 97 + 98 + 99 = 294.
uint32_t ByteSum(const std::string& data) {
  uint32_t sum = 0;
  for (unsigned char c : data) sum += c;
  return sum;
}

std::string SigHex(const KEL_FileTask& task) {
  std::string hex;
  // Two hex digits and the terminator. A task without a signature has length 0 and gives an empty
  // string.
  char two[3];
  for (uint32_t i = 0; i < task.GetSigLength(); ++i) {
    std::snprintf(two, sizeof two, "%.2X", task.GetSignature()[i]);
    hex += two;
  }
  return hex;
}

struct Algo {
  const char* tool;
  uint32_t length;
  int (KEL_FileSig::*plain)(KEL_FileTask*);
  int (KEL_FileSig::*combined)(KEL_FileTask*);
  const char* plainWord;
  const char* combinedWord;
};

const Algo kAlgos[] = {
    {"md5sum", 16, &KEL_FileSig::CalcMD5, &KEL_FileSig::CalcCRCMD5, "MD5", "CRCMD5"},
    {"sha1sum", 20, &KEL_FileSig::CalcSHA1, &KEL_FileSig::CalcCRCSHA1, "SHA1", "CRCSHA1"},
    {"sha256sum", 32, &KEL_FileSig::CalcSHA256, &KEL_FileSig::CalcCRCSHA256, "SHA526",
     "CRCSHA256"},
};

// The counter travels through the untyped data pointer, so the caller must register the address of
// an int that outlives the digest.
int CountChunks(uint64_t, void* data) {
  ++*static_cast<int*>(data);
  return 0;
}

class FileSigTest : public ::testing::Test {
 protected:
  KEL_FileTask TaskFor(const std::string& path) {
    KEL_FileTask task;
    task.SetFullName(path.c_str());
    return task;
  }
  qrxtest::TempDir dir_;
};

}  // namespace

TEST_F(FileSigTest, DigestsEqualTheChecksumToolsAcrossChunkBoundaries) {
  // One byte below, at and above a chunk, plus three full chunks with a short tail, are the sizes
  // where a mistake in splitting or joining chunks would change the digest.
  const size_t sizes[] = {1, 3, kChunk - 1, kChunk, kChunk + 1, 3 * size_t{kChunk} + 17};
  for (size_t size : sizes) {
    const std::string data = Pattern(size, static_cast<uint32_t>(size));
    const std::string path = dir_.WriteFile("f" + std::to_string(size), data);
    for (const Algo& a : kAlgos) {
      SCOPED_TRACE(std::string(a.tool) + " of " + std::to_string(size) + " bytes");
      const std::string expected = ToolSum(a.tool, path);
      KEL_FileSig sig(nullptr, 1024, 1, 0);
      int chunks = 0;
      sig.SetProgressCallback(&CountChunks, &chunks);
      KEL_FileTask task = TaskFor(path);
      ASSERT_EQ((sig.*a.plain)(&task), 1);
      EXPECT_EQ(task.GetSigLength(), a.length);
      EXPECT_EQ(SigHex(task), expected);
      // Rounded up, because a partial last chunk is reported too: kChunk bytes give 1 call, kChunk
      // + 1 give 2, and 3 * kChunk + 17 give 4.
      EXPECT_EQ(chunks, static_cast<int>((size + kChunk - 1) / kChunk));

      KEL_FileTask both = TaskFor(path);
      ASSERT_EQ((sig.*a.combined)(&both), 1);
      EXPECT_EQ(SigHex(both), expected);
      // The combined variant sums the whole file, although the block size given above is 1024.
      // That limit applies to CalcCRC, as the next test shows.
      EXPECT_EQ(both.GetCrc(), ByteSum(data));
    }
  }
}

// CalcCRC adds up at most one block from the start of the file. For "abc" a block of 2 gives 97 +
// 98 = 195, while a block of 1024 takes the three bytes there are and gives 294.
TEST_F(FileSigTest, QuickCheckSumsTheFirstBlock) {
  const std::string data = Pattern(5000);
  const std::string big = dir_.WriteFile("big", data);
  const std::string abc = dir_.WriteFile("abc", "abc");
  struct Case {
    std::string path;
    uint32_t block;
    uint32_t expected;
  } cases[] = {
      {abc, 1024, 294},
      {abc, 2, 97 + 98},
      {big, 1024, ByteSum(data.substr(0, 1024))},
      {big, 8000, ByteSum(data)},
      {big, 2 * kChunk, ByteSum(data)},  // larger than the worker buffer
  };
  for (const Case& c : cases) {
    KEL_FileSig sig(nullptr, c.block, 1, 0);
    uint64_t told = 0;
    sig.SetProgressCallback(
        [](uint64_t bytes, void* out) {
          *static_cast<uint64_t*>(out) = bytes;
          return 0;
        },
        &told);
    KEL_FileTask task = TaskFor(c.path);
    ASSERT_EQ(sig.CalcCRC(&task), 1) << c.block;
    EXPECT_EQ(task.GetCrc(), c.expected) << c.block;
    // Progress gets the file size, not the number of bytes summed: with "abc" and a block of 2 it
    // is still told 3.
    EXPECT_EQ(told, c.path == abc ? 3u : data.size()) << "told the whole size";
  }
  // A block longer than the file equals the combined variant's whole sum.
  KEL_FileSig sig(nullptr, 8000, 1, 0);
  KEL_FileTask task = TaskFor(big);
  ASSERT_EQ(sig.CalcCRCMD5(&task), 1);
  EXPECT_EQ(task.GetCrc(), ByteSum(data));
}

TEST_F(FileSigTest, ZeroLengthAndMissingFilesFailWithTheirMessages) {
  const std::string empty = dir_.WriteFile("empty", "");
  const std::string missing = dir_ / "missing";
  qrxtest::ReportCapture capture;
  KEL_FileSig sig(nullptr, 1024, 1, 0);
  KEL_FileTask task = TaskFor(empty);
  EXPECT_EQ(sig.CalcCRC(&task), 0);
  EXPECT_TRUE(capture.Has("Unable calculate CRC for zero-length file - " + empty, 5));
  for (const Algo& a : kAlgos) {
    EXPECT_EQ((sig.*a.plain)(&task), 0);
    EXPECT_EQ((sig.*a.combined)(&task), 0);
    EXPECT_TRUE(capture.Has(std::string("Unable calculate ") + a.plainWord +
                            " for zero-length file - " + empty, 5));
    EXPECT_TRUE(capture.Has(std::string("Unable calculate ") + a.combinedWord +
                            " for zero-length file - " + empty, 5));
  }
  EXPECT_EQ(task.GetSigLength(), 0u);
  // One report from CalcCRC and two for each of the three algorithms, 1 + 3 * 2 = 7.
  EXPECT_EQ(capture.count(), 7u);

  capture.Clear();
  KEL_FileTask gone = TaskFor(missing);
  EXPECT_EQ(sig.CalcSHA1(&gone), 0);
  EXPECT_EQ(sig.CalcCRC(&gone), 0);
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"Unable to open file - " + missing,
                                                       "Unable to open file - " + missing}));

  // Without show errors the same failures are silent.
  capture.Clear();
  sig.SetShowErrors(0);
  EXPECT_EQ(sig.CalcMD5(&gone), 0);
  EXPECT_EQ(sig.CalcCRC(&task), 0);
  EXPECT_EQ(capture.count(), 0u);
}

TEST_F(FileSigTest, ReadFailureKeepsTheOldSignature) {
  const std::string path = dir_.WriteFile("f", Pattern(2 * kChunk + 5));
  KEL_FileTask task = TaskFor(path);
  const unsigned char marker[4] = {1, 2, 3, 4};
  task.SetSignature(marker, 4);
  qrxtest::ReportCapture capture;
  KEL_FileSig sig(nullptr, 1024, 1, 0);
  // The file needs three chunks, so failing the second read hits a digest that has already taken
  // in data. The task's signature may therefore be replaced only once the whole file has been
  // read.
  KEL_FaultArm(KEL_FAULT_READ, 2, EIO);
  EXPECT_EQ(sig.CalcSHA256(&task), 0);
  KEL_FaultDisarmAll();
  EXPECT_TRUE(capture.Has("Unable to read file - " + path, 5));
  EXPECT_EQ(SigHex(task), "01020304");
}

TEST_F(FileSigTest, CancelStopsPlainDigestsAfterOneChunkButNotCombinedOnes) {
  const std::string path = dir_.WriteFile("f", Pattern(3 * kChunk));
  // The event is set from the start and stays set through the loop, so all three algorithms meet
  // it.
  KEL_Event cancel(1, 1);
  KEL_FileSig sig(&cancel, 1024, 1, 0);
  int chunks = 0;
  sig.SetProgressCallback(&CountChunks, &chunks);
  const unsigned char marker[2] = {9, 9};
  for (const Algo& a : kAlgos) {
    chunks = 0;
    KEL_FileTask task = TaskFor(path);
    // A non-zero sum makes the difference visible: a cancelled plain digest resets the sum to 0
    // but leaves the old signature alone.
    task.SetCrc(77);
    task.SetSignature(marker, 2);
    qrxtest::ReportCapture capture;
    EXPECT_EQ((sig.*a.plain)(&task), 0) << a.tool;
    EXPECT_EQ(chunks, 1) << a.tool;
    EXPECT_EQ(task.GetCrc(), 0u);
    EXPECT_EQ(SigHex(task), "0909");
    EXPECT_EQ(capture.count(), 0u) << "a cancel is not an error";

    chunks = 0;
    // The same event is still set, yet the combined variant goes through all three chunks and
    // succeeds.
    EXPECT_EQ((sig.*a.combined)(&task), 1) << a.tool;
    EXPECT_EQ(chunks, 3);
  }
}

TEST_F(FileSigTest, CancelDuringTheBlockDelayEndsTheDigest) {
  const std::string path = dir_.WriteFile("f", Pattern(4 * kChunk));
  KEL_Event cancel(1, 0);
  // The long block delay keeps the digest waiting when the other thread sets the event. The wait
  // has to end on the event, not on the delay.
  KEL_FileSig sig(&cancel, 1024, 1, 60000);
  KEL_FileTask task = TaskFor(path);
  std::thread canceller([&cancel] {
    KEL_Sleep(50);
    cancel.Set();
  });
  EXPECT_EQ(sig.CalcMD5(&task), 0);
  canceller.join();
  EXPECT_EQ(task.GetSigLength(), 0u);
}

// A fresh thread is needed because the buffer belongs to its thread, and the main thread may
// already have one from an earlier digest.
TEST_F(FileSigTest, EachWorkerThreadReusesOneBufferAndReportsWhenItCannotGetOne) {
  const std::string path = dir_.WriteFile("f", Pattern(kChunk + 1));
  std::string expected = ToolSum("sha256sum", path);
  qrxtest::ReportCapture capture;
  // The first digest of a fresh thread makes its buffer; later ones reuse it.
  std::thread worker([&] {
    KEL_FileSig sig(nullptr, 1024, 1, 0);
    // Armed this way the fault outlasts a single allocation, so all three calls fail. A failed
    // attempt must leave nothing behind that stops a later call from trying again.
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 0);
    for (int i = 0; i < 3; ++i) {
      KEL_FileTask task = TaskFor(path);
      EXPECT_EQ(sig.CalcSHA256(&task), 0);
    }
    KEL_FaultDisarmAll();
    KEL_FileTask task = TaskFor(path);
    ASSERT_EQ(sig.CalcSHA256(&task), 1);
    EXPECT_EQ(SigHex(task), expected);
    KEL_FaultArm(KEL_FAULT_ALLOC, 1, ENOMEM, 0);
    for (int i = 0; i < 3; ++i) {
      KEL_FileTask again = TaskFor(path);
      EXPECT_EQ(sig.CalcSHA256(&again), 1) << "no allocation once the buffer exists";
    }
    // The fault is armed but was not reached: the count since arming is 0, so the digests did not
    // ask for memory.
    EXPECT_EQ(KEL_FaultCalls(KEL_FAULT_ALLOC), 0u);
    KEL_FaultDisarmAll();
  });
  worker.join();
  EXPECT_EQ(capture.count(), 3u);
  EXPECT_TRUE(capture.HasSubstring("Cannot alloc 1024000 bytes of memory ERR:"));
}

TEST_F(FileSigTest, WorkersOnSeveralThreadsAgree) {
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    // Different lengths and seeds give each file its own digest, so a buffer shared between
    // threads by mistake would show up.
    paths.push_back(dir_.WriteFile("f" + std::to_string(i), Pattern(kChunk / 2 + i * 99991, i)));
    expected.push_back(ToolSum("md5sum", paths.back()));
  }
  std::vector<std::string> got(paths.size());
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      KEL_FileSig sig(nullptr, 1024, 1, 0);
      // Worker 1 takes files 1 and 4, for example. Each element of got has a single writer and the
      // vector is sized before the threads start, so no lock is needed.
      for (size_t i = static_cast<size_t>(w); i < paths.size(); i += 3) {
        KEL_FileTask task = TaskFor(paths[i]);
        // A failed digest leaves an empty string, which the comparison after the joins reports.
        if (sig.CalcMD5(&task)) got[i] = SigHex(task);
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(got, expected);
}
