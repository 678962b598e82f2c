/*
 * Exercises plain files, line-based string storage and gzip files against real files, mostly in
 * temporary folders, comparing what comes back with what was written. Write tests close the
 * writer, or let its scope end, before the file is read again, because buffered data may not be on
 * disk until then. Failures are forced by arming a numbered fault, making the call under test and
 * disarming before other I/O can meet it. Failed calls return 0, and their numeric code comes
 * either from an error argument at the open or from KEL_GetLastError afterwards. Transfers that
 * can be cancelled take an event, which a counting subclass turns on at a chosen poll.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "tests/support/TestEnv.h"

TEST(File, ModesCreateReadWriteSeekAndLines) {
  qrxtest::TempDir dir;
  const std::string path = dir / "f.txt";
  {
    // The inner scope ends the writer's life before the same path is opened for reading.
    KEL_File out(path.c_str(), KEL_FILE_MODE_CREATE);
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(out.WriteString("first"), 1);
    uint32_t n = 0;
    EXPECT_EQ(out.Write("second\r\nlast", 12, &n), 1);
    EXPECT_EQ(n, 12u);
    uint64_t pos = 0;
    EXPECT_EQ(out.GetCurrentPos(&pos), 1);
    // WriteString adds a newline of its own, Write does not: 5 + 1 bytes for "first" and 12 for
    // the block give 18.
    EXPECT_EQ(pos, 18u);
    EXPECT_EQ(out.Flush(), 1);
  }
  KEL_File in(path.c_str(), KEL_FILE_MODE_READ);
  ASSERT_TRUE(in.IsValid());
  // The high half starts at 9 so that the later check for 0 proves the call stored it.
  uint32_t hi = 9, lo = 0;
  ASSERT_EQ(in.GetFileLength(&hi, &lo), 1);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(lo, 18u);
  // Eight bytes are just enough for "second", its carriage return and the terminator.
  char line[8];
  uint32_t n = 0;
  ASSERT_EQ(in.ReadString(line, sizeof line, &n), 1);
  EXPECT_STREQ(line, "first");
  ASSERT_EQ(in.ReadString(line, sizeof line, &n), 1);
  EXPECT_STREQ(line, "second") << "CR LF is accepted";
  // Position accounts for what the line reader buffered ahead.
  uint64_t pos = 0;
  ASSERT_EQ(in.GetCurrentPos(&pos), 1);
  // Two lines are consumed: 6 bytes for "first" with its newline and 8 for "second" with CR LF.
  // The next block read must therefore start at "last", even if the line reader has already
  // fetched those bytes.
  EXPECT_EQ(pos, 14u);
  char block[4];
  ASSERT_EQ(in.Read(block, 4, &n), 1);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(block, 4), "last");
  // Reading at the end of the file succeeds with a count of 0, so callers tell the end from a
  // failure by the count and not by the result.
  ASSERT_EQ(in.Read(block, 4, &n), 1);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(in.IsEof(), 1);
  // Seek takes the high half first, then the low half. Offset 6 is the start of "second", which
  // also shows that a seek leaves the end-of-file state and drops what was buffered.
  ASSERT_EQ(in.Seek(0, 6), 1);
  ASSERT_EQ(in.ReadString(line, 4, &n), 0) << "a line longer than the buffer is not cut silently";
  // A 4-byte buffer holds three characters and the terminator; the part that fitted is still
  // delivered along with the failure.
  EXPECT_STREQ(line, "sec");
  EXPECT_EQ(in.Write("x", 1), 0) << "read mode refuses writes";

  // 1554 opens an existing file for writing without truncating it.
  {
    KEL_File rw(path.c_str(), KEL_FILE_MODE_WRITE);
    ASSERT_TRUE(rw.IsValid());
    // Replaces the first byte in place, which is why the final content reads "First" with the rest
    // untouched.
    ASSERT_EQ(rw.Write("F", 1), 1);
    // Whole 64-bit positions: past 4 GiB without writing anything there.
    const uint64_t far = (5ull << 32) + 7;
    ASSERT_EQ(rw.SetPos(far), 1);
    EXPECT_EQ(rw.GetPos(), far);
    EXPECT_EQ(rw.GetPosHigh(), 5u);
    uint64_t length = 0;
    ASSERT_EQ(rw.GetFileLength(&length), 1);
    // Moving the position does not extend a file; only a write out there would, so the length
    // stays 18.
    EXPECT_EQ(length, 18u);
    rw.Close();
    // A closed file answers with all bits set in both halves, which keeps it apart from a real
    // position of 0.
    EXPECT_EQ(rw.GetPos(), 0xFFFFFFFFull);
    EXPECT_EQ(rw.GetPosHigh(), 0xFFFFFFFFu);
  }
  EXPECT_EQ(qrxtest::ReadFile(path), "First\nsecond\r\nlast");
}

// The length seen at the open is kept only where nothing written can change
// it; a read that stays non-blocking gets every byte all the same.
TEST(File, OpenedLengthAndNonBlockingReads) {
  qrxtest::TempDir dir;
  const std::string content(300000, 'x');
  const std::string path = dir.WriteFile("data.bin", content);
  struct Case {
    const char* name;
    uint32_t mode;
    bool lengthKnown;
    bool nonBlocking;
  };
  const Case cases[] = {
      {"read", KEL_FILE_MODE_READ, true, false},
      {"read, kept non-blocking", KEL_FILE_MODE_READ | KEL_FILE_KEEP_NONBLOCK, true, true},
      {"read without following a link",
       KEL_FILE_MODE_READ | KEL_FILE_NO_FOLLOW | KEL_FILE_KEEP_NONBLOCK, true, true},
      {"write: the flag is ignored", KEL_FILE_MODE_WRITE | KEL_FILE_KEEP_NONBLOCK, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_File file(path.c_str(), c.mode);
    ASSERT_TRUE(file.IsValid());
    uint64_t length = 0;
    // Only the rows opened purely for reading expect a length; a writer could make the remembered
    // value stale.
    EXPECT_EQ(c.lengthKnown ? 1 : 0, file.GetOpenedLength(&length));
    if (c.lengthKnown) {
      EXPECT_EQ(content.size(), length);
    }
    const int flags = ::fcntl(file.GetDescriptor(), F_GETFL);
    EXPECT_EQ(c.nonBlocking, (flags & O_NONBLOCK) != 0);
    if (c.mode & KEL_FILE_READ) {
      // Ten spare bytes leave room for one more read after the 300000th byte, so the loop ends on
      // a count of 0 and extra data would show up in the comparison.
      std::string read(content.size() + 10, '\0');
      uint32_t done = 0;
      uint32_t count = 0;
      // One call may deliver less than was asked for, so the loop continues from `done` until a
      // read yields nothing.
      while (file.Read(read.data() + done, static_cast<uint32_t>(read.size() - done), &count) &&
             count > 0) {
        done += count;
      }
      read.resize(done);
      EXPECT_TRUE(read == content);
    }
    file.Close();
    EXPECT_EQ(0, file.GetOpenedLength(&length));
  }
  // A file created (truncated) here has no length from its open.
  KEL_File created((dir / "new.bin").c_str(), KEL_FILE_MODE_CREATE);
  ASSERT_TRUE(created.IsValid());
  uint64_t length = 0;
  EXPECT_EQ(0, created.GetOpenedLength(&length));
}

TEST(File, OpenFailuresMapErrnoAndFaultsAreInjected) {
  qrxtest::TempDir dir;
  // KEL_FAULT_KIND_COUNT marks a row that needs no injected fault because the path itself causes
  // the failure. A missing file and a missing folder share code 113. A read-only open(2) of a
  // folder normally succeeds, so code 117 needs a check beyond the errno of a plain open.
  struct Case {
    const char* what;
    std::string path;
    uint32_t mode;
    KEL_FaultKind fault;
    int err;
    uint32_t code;
  } cases[] = {
      {"missing file", dir / "none", KEL_FILE_MODE_READ, KEL_FAULT_KIND_COUNT, 0, 113},
      {"missing folder", dir / "no/x", KEL_FILE_MODE_CREATE, KEL_FAULT_KIND_COUNT, 0, 113},
      {"a folder", dir.path(), KEL_FILE_MODE_READ, KEL_FAULT_KIND_COUNT, 0, 117},
      {"access refused", dir / "y", KEL_FILE_MODE_CREATE, KEL_FAULT_OPEN, EACCES, 109},
  };
  for (const Case& c : cases) {
    // The 1 selects the first matching operation after arming, so the very next open fails with
    // the given errno.
    if (c.fault != KEL_FAULT_KIND_COUNT) KEL_FaultArm(c.fault, 1, c.err);
    uint32_t error = 0;
    KEL_File f(c.path.c_str(), c.mode, &error);
    KEL_FaultDisarmAll();
    EXPECT_FALSE(f.IsValid()) << c.what;
    EXPECT_EQ(error, c.code) << c.what;
  }
  KEL_File f((dir / "w").c_str(), KEL_FILE_MODE_CREATE);
  ASSERT_TRUE(f.IsValid());
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
  EXPECT_EQ(f.WriteString("x"), 0);
  KEL_FaultDisarmAll();
  // ENOSPC on a write becomes 106, while EIO on a read becomes 118 below.
  EXPECT_EQ(KEL_GetLastError(), 106u);
  KEL_File r((dir / "w").c_str(), KEL_FILE_MODE_READ);
  KEL_FaultArm(KEL_FAULT_READ, 1, EIO);
  char b[4];
  uint32_t n = 0;
  EXPECT_EQ(r.Read(b, 4, &n), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(KEL_GetLastError(), 118u);
}

namespace {

// An event that reads as signalled from its Nth poll on, so a test can stop a
// transfer between two given pieces without racing a thread.
class SignalOnPoll : public KEL_Event {
 public:
  // With nth = 1 the first poll already reads as signalled; with nth = 3 the first two do not.
  explicit SignalOnPoll(int nth) : KEL_Event(1, 0), m_nth(nth) {}
  // Asking for the state changes it, since each call counts as a poll. One object therefore serves
  // one transfer sequence and cannot be reused as if fresh.
  int GetState() override { return ++m_polls >= m_nth ? 1 : 0; }
  int polls() const { return m_polls; }

 private:
  int m_nth;
  int m_polls = 0;
};

// Builds repeatable bytes in which neighbouring 4096-byte blocks differ, so data landing one block
// off is noticed. Byte 0 is 0, while byte 4096 is (28672 + 1) & 0xFF = 1.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  return data;
}

}  // namespace

TEST(File, CancelEventStopsTransfersBetweenPieces) {
  qrxtest::TempDir dir;
  const std::string path = dir / "big.bin";
  const uint32_t piece = KEL_FILE_CANCEL_PIECE;
  // Two and a half pieces, so a complete transfer has two full pieces and a short one.
  const std::string data = Pattern(piece * 2 + piece / 2);
  const uint32_t size = static_cast<uint32_t>(data.size());

  // The event is polled before each piece. Signalled at poll 1, nothing moves; at poll 2, one
  // piece has moved; at poll 3, two have. Poll 100 is never reached, so that transfer completes.
  struct Case {
    const char* what;
    int signalAt;       // poll that first sees the event set; 0: no event
    int result;
    uint32_t moved;
  } cases[] = {
      {"no event", 0, 1, size},
      {"never set", 100, 1, size},
      {"set before", 1, 0, 0},
      {"set after one piece", 2, 0, piece},
      {"set after two pieces", 3, 0, 2 * piece},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignalOnPoll event(c.signalAt);
    KEL_Event* cancel = c.signalAt ? &event : nullptr;
    {
      KEL_File out(path.c_str(), KEL_FILE_MODE_CREATE);
      ASSERT_TRUE(out.IsValid());
      // A value no row expects, so the check shows that the count is stored even when nothing was
      // moved.
      uint32_t written = 12345;
      EXPECT_EQ(out.Write(data.data(), size, &written, cancel), c.result);
      EXPECT_EQ(written, c.moved);
      if (!c.result) {
        // Code 120 tells a cancelled transfer from one that failed on the disk.
        EXPECT_EQ(KEL_GetLastError(), 120u);
      }
    }
    // Bytes moved before the stop remain in the file; a cancelled write is not rolled back.
    EXPECT_EQ(qrxtest::ReadFile(path), data.substr(0, c.moved));

    qrxtest::TempDir fresh;
    // The read needs the complete data, whereas the file written above may have been cut short by
    // the event.
    const std::string full = fresh.WriteFile("full.bin", data);
    // A second event, because the write has already used up polls of the first.
    SignalOnPoll readEvent(c.signalAt);
    KEL_File in(full.c_str(), KEL_FILE_MODE_READ);
    ASSERT_TRUE(in.IsValid());
    std::string back(size + 10, 'x');
    uint32_t got = 12345;
    // Asks for 10 bytes more than the file holds, so a full read also has to stop correctly at the
    // end of the file.
    EXPECT_EQ(in.Read(back.data(), size + 10, &got, c.signalAt ? &readEvent : nullptr), c.result);
    EXPECT_EQ(got, c.moved);
    EXPECT_EQ(back.substr(0, got), data.substr(0, got));
    if (c.result) {
      // The end of the file ends the read: no poll after the last piece.
      EXPECT_EQ(in.Read(back.data(), 10, &got, c.signalAt ? &readEvent : nullptr), 1);
      EXPECT_EQ(got, 0u);
    }
  }
}

// With an event passed, the data goes out piece by piece, so a fault on the second write strikes
// after exactly one piece. The count must report that piece although the call fails, and the code
// must be the disk's 106 and not the 120 of a cancel.
TEST(File, CancellableWriteReportsBytesBeforeAFailure) {
  qrxtest::TempDir dir;
  const std::string data = Pattern(KEL_FILE_CANCEL_PIECE + 100);
  KEL_File out((dir / "f.bin").c_str(), KEL_FILE_MODE_CREATE);
  ASSERT_TRUE(out.IsValid());
  KEL_Event idle(1, 0);
  KEL_FaultArm(KEL_FAULT_WRITE, 2, ENOSPC);
  uint32_t written = 0;
  EXPECT_EQ(out.Write(data.data(), static_cast<uint32_t>(data.size()), &written, &idle), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(written, KEL_FILE_CANCEL_PIECE);
  EXPECT_EQ(KEL_GetLastError(), 106u);
}

TEST(StringStor, NamesRoundTripExactly) {
  qrxtest::TempDir dir;
  const std::string path = dir / "names.qzr";
  const std::vector<std::string> names = {
      "plain", "with blanks inside", "  two leading blanks", "trailing blank ",
      "back\\slash\\\\", "line\nfeed", "carriage\rreturn", "\r\n", "\\n not a newline",
      std::string("bytes \xff\xfe\x80 not utf-8"), "", "\\",
  };
  {
    KEL_StringStor out;
    ASSERT_EQ(out.Create(path.c_str()), 1);
    ASSERT_EQ(out.WriteString("SOU"), 1);
    for (size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(out.WriteNamedString(names[i].c_str(), "%zu %lu", i, 7ul), 1);
    ASSERT_EQ(out.WriteNamedString("only a name", nullptr), 1);
    ASSERT_EQ(out.WriteString("EOU"), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  // One record per line, whatever the names hold.
  const std::string raw = qrxtest::ReadFile(path);
  // Twelve names plus "SOU", "only a name" and "EOU" make 15 newlines. A raw line feed let through
  // from a name would raise the count and split a record.
  EXPECT_EQ(static_cast<size_t>(std::count(raw.begin(), raw.end(), '\n')), names.size() + 3);

  KEL_StringStor in;
  ASSERT_EQ(in.Open(path.c_str()), 1);
  std::string line;
  ASSERT_EQ(in.GetNextString(&line), 1);
  EXPECT_EQ(line, "SOU");
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(in.GetNextString(&line), 1);
    // The formatted fields come first and the name last, so the name may contain blanks. For the
    // first record the fields are "0 7", and ReadName starts at index 3, right behind them.
    const std::string fixed = std::to_string(i) + " 7";
    ASSERT_EQ(line.compare(0, fixed.size(), fixed), 0);
    std::string name;
    ASSERT_EQ(KEL_StringStor::ReadName(line.c_str(), fixed.size(), &name), 1) << i;
    EXPECT_EQ(name, names[i]) << i;
  }
  ASSERT_EQ(in.GetNextString(&line), 1);
  std::string name;
  ASSERT_EQ(KEL_StringStor::ReadName(line.c_str(), 0, &name), 1);
  EXPECT_EQ(name, "only a name");
  // Exactly room for three characters and the terminator.
  char small[4];
  EXPECT_EQ(in.GetNextString(small, sizeof small), 1);
  EXPECT_STREQ(small, "EOU");
  EXPECT_EQ(in.GetNextString(&line), 0);
}

TEST(StringStor, ReaderRefusesMalformedNamesAndOverlongLines) {
  const struct {
    const char* line;
    size_t position;
  } bad[] = {{"12 a\\x", 2}, {"12 trailing\\", 2}, {"12x", 2}, {"12", 5}};
  std::string name;
  // In order: an unknown escape, a backslash with nothing after it, no separating blank at the
  // position, and a position beyond the end of the string. The last one must be caught before the
  // text is indexed.
  for (const auto& b : bad) EXPECT_EQ(KEL_StringStor::ReadName(b.line, b.position, &name), 0) << b.line;

  qrxtest::TempDir dir;
  const std::string path =
      dir.WriteFile("long.qzr", std::string(KEL_StringStor::kMaxLine + 10, 'a') + "\nnext\r\nlast");
  KEL_StringStor in;
  ASSERT_EQ(in.Open(path.c_str()), 1);
  qrxtest::ReportCapture capture;
  std::string line;
  // A line above kMaxLine is refused and reported once, not handed over in parts.
  EXPECT_EQ(in.GetNextString(&line), 0);
  EXPECT_EQ(capture.count(), 1u);

  const std::string crlf = dir.WriteFile("crlf.qzr", "a\r\nb\r\n\r\nc");
  // The same object is opened on another file, so the failed read before must not carry over.
  ASSERT_EQ(in.Open(crlf.c_str()), 1);
  std::vector<std::string> lines;
  while (in.GetNextString(&line)) lines.push_back(line);
  // An empty line is a record of its own and the last line counts without a newline; only the
  // result 0 means the end.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(StringStor, QuotedTextsRoundTripAndMalformedOnesAreRefused) {
  const std::vector<std::string> texts = {"O'Brien", "", "'", "a\\'b", "x\ny'\r", "  lead ", "-"};
  for (const auto& text : texts) {
    const std::string line =
        "7 '" + KEL_StringStor::EscapeName(text.data(), text.size(), 1) + "' rest";
    std::string back;
    size_t end = 0;
    // Position 2 is the opening quote. `end` receives the index just past the closing one, so
    // parsing can go on with " rest".
    ASSERT_EQ(KEL_StringStor::ReadQuoted(line.c_str(), line.size(), 2, &back, &end), 1) << line;
    EXPECT_EQ(back, text);
    EXPECT_EQ(line.substr(end), " rest");
  }
  // Without `quote` an apostrophe stays as it is (names end their lines).
  EXPECT_EQ(KEL_StringStor::EscapeName("it's", 4), "it's");
  const struct {
    const char* line;
    size_t position;
  } bad[] = {{"7 'open", 2}, {"7 x'", 2}, {"7 'a\\x'", 2}, {"7 'a\\'", 2}, {"7", 5}};
  std::string text;
  for (const auto& b : bad) {
    // The rows lack a closing quote, lack an opening one, use an unknown escape, escape the only
    // closing quote, or start past the end. Passing null for the end index is allowed.
    EXPECT_EQ(KEL_StringStor::ReadQuoted(b.line, std::strlen(b.line), b.position, &text, nullptr),
              0)
        << b.line;
  }
}

TEST(StringStor, WriteFailureSurfacesAtClose) {
  qrxtest::TempDir dir;
  KEL_StringStor out;
  ASSERT_EQ(out.Create((dir / "x").c_str()), 1);
  ASSERT_EQ(out.WriteString("buffered"), 1);
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
  // The write above succeeded only into memory; the disk error appears when Close flushes it.
  // Callers have to check the result of Close to know that the file is complete.
  EXPECT_EQ(out.Close(), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(out.Create((dir / "no/x").c_str()), 0);
  // After a failed Create there is no open file, so writing is refused.
  EXPECT_EQ(out.WriteString("x"), 0);
}

TEST(GZFile, WritesGzipThatReadsBack) {
  qrxtest::TempDir dir;
  const std::string path = dir / "r.txt.gz";
  std::string expect;
  {
    KEL_GZFile gz(path.c_str(), "wb");
    ASSERT_TRUE(gz.IsValid());
    for (int i = 0; i < 2000; ++i) {
      const std::string line = "line " + std::to_string(i);
      ASSERT_EQ(gz.WriteString(line.c_str()), 1);
      expect += line + "\n";
    }
    // The reader below needs the finished gzip stream, and the compressor holds data back until it
    // is closed.
    EXPECT_EQ(gz.Close(), 1);
  }
  const std::string raw = qrxtest::ReadFile(path);
  ASSERT_GE(raw.size(), 2u);
  // 0x1f 0x8b are the two bytes that open every gzip stream.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
  EXPECT_LT(raw.size(), expect.size());
  KEL_GZFile in(path.c_str(), "rb");
  ASSERT_TRUE(in.IsValid());
  std::string got;
  char buf[1000];
  uint32_t n = 0;
  while (in.Read(buf, sizeof buf, &n) && n > 0) got.append(buf, n);
  EXPECT_EQ(got, expect);

  uint32_t error = 0;
  KEL_GZFile missing((dir / "no/x.gz").c_str(), "wb", &error);
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(error, 113u);
  KEL_GZFile failing((dir / "f.gz").c_str(), "wb");
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
  EXPECT_EQ(failing.WriteString("x"), 0);
  KEL_FaultDisarmAll();
  // The fault is already disarmed here, so Close fails because the object remembers the earlier
  // error.
  EXPECT_EQ(failing.Close(), 0) << "a failed write is not reported as a good file";
}

TEST(File, OnlyRegularFilesOpenAndNoOpenBlocks) {
  qrxtest::TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir / "sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding creates the socket's entry in the folder, giving the table a path that exists but is
  // not a regular file.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string file = dir.WriteFile("plain", "abc");

  // Every one of these would block a plain open for ever (no writer or no
  // reader at the other end) or is no file at all.
  struct Case {
    const char* what;
    std::string path;
    uint32_t mode;
    uint32_t code;
    bool reported;
  } cases[] = {
      {"FIFO for reading", fifo, KEL_FILE_MODE_READ, 119, true},
      {"FIFO for writing", fifo, KEL_FILE_MODE_WRITE, 119, true},
      {"FIFO created over", fifo, KEL_FILE_MODE_CREATE, 119, true},
      {"socket", socketPath, KEL_FILE_MODE_READ, 119, true},
      {"device", "/dev/null", KEL_FILE_MODE_READ, 119, true},
      {"folder", dir.path(), KEL_FILE_MODE_READ, 117, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qrxtest::ReportCapture capture;
    uint32_t error = 0;
    KEL_File f(c.path.c_str(), c.mode, &error);
    EXPECT_FALSE(f.IsValid());
    EXPECT_EQ(error, c.code);
    // Special files are reported as well as refused; a folder yields only its own code, with no
    // such message.
    EXPECT_EQ(capture.Has("Not a regular file - " + c.path, KEL_LEVEL_ERROR), c.reported);
  }
  ::close(fd);

  // A regular file opens in blocking mode, as every reader expects.
  KEL_File plain(file.c_str(), KEL_FILE_MODE_READ);
  ASSERT_TRUE(plain.IsValid());
  // Without KEL_FILE_KEEP_NONBLOCK in the mode, the descriptor must be left blocking.
  EXPECT_EQ(::fcntl(plain.GetDescriptor(), F_GETFL) & O_NONBLOCK, 0);
  char buffer[8];
  uint32_t got = 0;
  EXPECT_EQ(plain.Read(buffer, sizeof buffer, &got), 1);
  EXPECT_EQ(got, 3u);
}

// Unbuffered mode once opened with O_DIRECT, where every unaligned read or
// write failed on ext4. Tried in the temporary folder and in the build tree
// (usually a disk file system).
TEST(File, UnbufferedModeReadsAndWritesAnySizeLikeBufferedMode) {
  std::string data(5000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
  qrxtest::TempDir tmp;
  // The process id keeps test runs that share a build tree out of each other's folder.
  const std::string buildDir = std::string(QRX_BINARY_DIR) + "/unbuffered-test-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(buildDir.c_str(), 0700), 0);
  for (const std::string& folder : {tmp.path(), buildDir}) {
    const std::string direct = folder + "/direct.bin";
    const std::string plain = folder + "/plain.bin";
    // Both files get the same calls and differ only in the mode flag, so the buffered one serves
    // as the reference.
    for (const auto& [path, extra] : {std::pair<std::string, uint32_t>{direct, KEL_FILE_UNBUFFERED}, std::pair<std::string, uint32_t>{plain, 0u}}) {
      KEL_File out(path.c_str(), KEL_FILE_MODE_CREATE | extra);
      ASSERT_TRUE(out.IsValid()) << path;
      uint32_t n = 0;
      // An odd address and an odd length, then a single byte at offset 4999, break any block
      // alignment of memory, size and file position.
      ASSERT_EQ(out.Write(data.data() + 1, 4999, &n), 1) << path;
      ASSERT_EQ(out.Write(data.data(), 1, &n), 1) << path;
      ASSERT_EQ(out.Close(), 1);
    }
    EXPECT_EQ(qrxtest::ReadFile(direct), qrxtest::ReadFile(plain));
    KEL_File in(direct.c_str(), KEL_FILE_MODE_READ | KEL_FILE_UNBUFFERED);
    ASSERT_TRUE(in.IsValid());
    ASSERT_EQ(in.Seek(0, 3), 1);
    std::string got(5000, '\0');
    uint32_t n = 0;
    ASSERT_EQ(in.Read(&got[0], 5000, &n), 1) << folder;
    // Starting at offset 3 of 5000 bytes leaves 4997, fewer than requested, so the short read at
    // the end is covered too.
    EXPECT_EQ(n, 4997u);
    EXPECT_EQ(got.substr(0, n), qrxtest::ReadFile(plain).substr(3));
  }
  qrxtest::RemoveTree(buildDir);
}
