// The hash list: where records live, the list file and its strict reader.

#include <gtest/gtest.h>

#include <cctype>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash/KEL_HashReport.h"
#include "core/pipeline/KEL_FileTask.h"
#include "tests/support/TestEnv.h"

namespace {

// A failed task carries no signature and status 0; a good one gets the bytes fill, fill + 1 and so
// on, wrapping at 256, so records with different fills have different digests. The size of 100
// matters because the report leaves out files of size 0.
KEL_FileTask Task(const char* dir, const char* name, uint32_t length, unsigned char fill,
                  int failed = 0) {
  KEL_FileTask task;
  task.SetDirName(dir);
  task.SetFileName(name);
  task.SetSize(100);
  task.SetStatus(1);
  if (failed) {
    task.SetTaskType(KEL_FileTaskKind::kSigFailed);
    task.SetStatus(0);
  } else {
    std::vector<unsigned char> digest(length);
    for (uint32_t i = 0; i < length; ++i) digest[i] = static_cast<unsigned char>(fill + i);
    task.SetSignature(digest.data(), length);
  }
  return task;
}

}  // namespace

TEST(HashSigPoolTest, RecordsLandInTheirListPageAndSlot) {
  KEL_HashReport report(nullptr, nullptr);
  KEL_FileTask task = Task("/d", "f", 32, 0);
  // The loop adds 65537 records, one more than 256 * 256, so that the first list has to open a
  // second page.
  for (uint32_t i = 0; i <= 65536; ++i) ASSERT_EQ(report.AddSignature(&task), 1) << i;

  struct Case {
    uint32_t index, list, page, slot;
  };
  // Neighbouring indexes go to neighbouring lists: the list is index % 256, and index / 256 is the
  // position within it, split again by 256 into page and slot. For 65536 the list is 0 and the
  // position is 256, which gives page 1, slot 0.
  const Case cases[] = {{255, 255, 0, 0}, {256, 0, 0, 1}, {65536, 0, 1, 0}};
  KEL_HashSigPool* pool = report.GetSignatureList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    uint32_t list = 0, page = 0, slot = 0;
    KEL_HashSigPool::Locate(c.index, &list, &page, &slot);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(slot, c.slot);
    tagKEL_HASH_RECORD* record = nullptr;
    ASSERT_EQ(pool->GetSignature(c.index, &record), 1);
    // The record is the slot itself: the slot before it on the same page
    // (when there is one) belongs to the record 256 places earlier.
    if (c.slot > 0) {
      tagKEL_HASH_RECORD* before = nullptr;
      ASSERT_EQ(pool->GetSignature(c.index - 256, &before), 1);
      EXPECT_EQ(record - before, 1);
    }
  }
  // List 0 holds the indexes 0, 256, ... 65536, which is 257 records and one more than a page
  // takes. List 1 ends at 65281 with exactly 256, so its single page is full and no empty second
  // page may have been opened.
  EXPECT_EQ(pool->GetPageCount(0), 2u);
  EXPECT_EQ(pool->GetPageCount(1), 1u);

  // The capture has to exist before the failing call, or the message would not be collected. Index
  // 65537 is the first one past the last record.
  qrxtest::ReportCapture capture;
  tagKEL_HASH_RECORD* record = nullptr;
  EXPECT_EQ(report.GetSignature(65537, &record), 0);
  EXPECT_TRUE(capture.Has("Invalid file index - 65537", 5));
}

TEST(HashReportTest, ListFileRoundTripsForEveryDigest) {
  qrxtest::TempDir dir;
  // Each name holds something that could upset a line of blank-separated fields: blanks at the
  // start or inside, a line break, and the backslash that the escapes themselves use.
  const char* names[] = {"  leading blanks", "line\nbreak", "inner space.txt", "back\\slash"};
  for (uint32_t type = 0; type < 3; ++type) {
    SCOPED_TRACE(type);
    // The digest lengths in bytes are 32 for SHA-256, 20 for SHA-1 and 16 for MD5; in the list
    // file each byte takes two hex digits.
    const uint32_t length = type == 0 ? 32 : type == 1 ? 20 : 16;
    KEL_HashReport report(nullptr, nullptr);
    report.SetSignatureType(type);
    for (int i = 0; i < 4; ++i) {
      // Records alternate between two folders, so the folder index has to survive as well. Only
      // record 1 is a failed one. Record 0 has fill 0, so its digest runs 00, 01, ... 0F and
      // contains hex letters even at 16 bytes; without letters the upper and lower case checks
      // below would prove nothing.
      KEL_FileTask task = Task(i % 2 ? "/data/b" : "/data/a dir", names[i], length,
                               static_cast<unsigned char>(i * 7), i == 1);
      ASSERT_EQ(report.AddSignature(&task), 1);
    }
    KEL_FileTask empty = Task("/data", "empty", length, 0);
    empty.SetSize(0);
    // Adding an empty file still returns 1 although nothing is stored, so a caller can't take that
    // result as proof of a new record.
    ASSERT_EQ(report.AddSignature(&empty), 1);
    ASSERT_EQ(report.GetSignatureCount(), 4u) << "empty files are never listed";
    tagKEL_HASH_RECORD* record = nullptr;
    ASSERT_EQ(report.GetSignature(2, &record), 1);
    // One record is marked so that the comparison after loading sees both values of the flag.
    record->selected = 1;

    const std::string path = dir / ("list" + std::to_string(type));
    ASSERT_EQ(report.Save(path.c_str()), 1);
    const std::string text = qrxtest::ReadFile(path);
    // The fields are status, folder index, selected flag, digest and name. Here that is a failed
    // file in the second folder, not selected, with * in place of the digest and the line break
    // written as a backslash and n.
    EXPECT_NE(text.find("\n0 1 0 * line\\nbreak\n"), std::string::npos) << text;

    // Stored in capitals, shown in lower case; a list written in lower
    // case reads back the same.
    tagKEL_HASH_RECORD* first = nullptr;
    ASSERT_EQ(report.GetSignature(0, &first), 1);
    const std::string stored = report.StoredDigest(first);
    ASSERT_EQ(stored.size(), 2u * length);
    EXPECT_NE(text.find(" " + stored + " "), std::string::npos) << text;
    std::string shown = stored;
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(report.DigestText(first), shown);
    std::string lowered = text;
    lowered.replace(lowered.find(stored), stored.size(), shown);
    // Edited by hand, so without the end line that guards the saved bytes
    // and without the version that asks for it (an older list's form).
    const size_t end = lowered.rfind("\nEnd ");
    ASSERT_NE(end, std::string::npos) << text;
    // The line break before the end line is kept, so the line ahead of it stays complete.
    lowered.erase(end + 1);
    const size_t counts = lowered.find(" 4 2\n");
    ASSERT_NE(counts, std::string::npos) << text;
    // The count line holds type, count and version, so " 4 2" becomes " 4". If the version stayed,
    // the reader would demand the end line just removed.
    lowered.replace(counts, 5, " 4\n");
    const std::string lowerPath = dir.WriteFile("lower" + std::to_string(type), lowered);
    KEL_HashReport fromLower(nullptr, nullptr);
    ASSERT_EQ(fromLower.Load(lowerPath.c_str()), 1);
    tagKEL_HASH_RECORD* again = nullptr;
    ASSERT_EQ(fromLower.GetSignature(0, &again), 1);
    ASSERT_NE(again->digest, nullptr);
    EXPECT_EQ(std::memcmp(again->digest, first->digest, length), 0);

    // The signature type is not set here: Load has to take it from the file.
    KEL_HashReport back(nullptr, nullptr);
    ASSERT_EQ(back.Load(path.c_str()), 1);
    EXPECT_EQ(back.GetSignatureType(), type);
    ASSERT_EQ(back.GetSignatureCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
      tagKEL_HASH_RECORD* a = nullptr;
      tagKEL_HASH_RECORD* b = nullptr;
      ASSERT_EQ(report.GetSignature(i, &a), 1);
      ASSERT_EQ(back.GetSignature(i, &b), 1);
      EXPECT_EQ(b->status, a->status);
      EXPECT_EQ(b->selected, a->selected);
      EXPECT_EQ(back.FullName(b), report.FullName(a));
      EXPECT_STREQ(b->name, names[i]);
      // Digests are compared by content, since each report has its own records. A failed record
      // has a null digest, which memcmp must not be given.
      if (a->status == 1) {
        ASSERT_NE(b->digest, nullptr);
        EXPECT_EQ(std::memcmp(a->digest, b->digest, length), 0);
        EXPECT_EQ(back.DigestText(b).size(), 2u * length);
      } else {
        EXPECT_EQ(b->digest, nullptr);
        EXPECT_EQ(back.DigestText(b), "!!! Error Accessing File !!!");
      }
    }
  }
}

TEST(HashReportTest, DamagedListFilesFailCleanly) {
  qrxtest::TempDir dir;
  // The folder table sits between SOH and EOH, one index and path per line. The line after it
  // gives signature type and record count.
  const std::string head = "SOH\n0 /data\nEOH\n";
  const std::string md5 = std::string(32, 'A');
  struct Case {
    const char* what;
    std::string text;
    int result;
    uint32_t records;
  };
  // These lists name no version, so no end line is expected and the parser itself has to find the
  // damage. Type 2 needs exactly 32 hex digits: the short digest has 30, the long one 34, and the
  // non-hex case keeps 32 characters so that only the G is wrong. A count of 3 with one record
  // must fail, while lines beyond a count of 0 are ignored.
  const std::vector<Case> cases = {
      {"good", head + "2 2\n1 0 0 " + md5 + " a\n0 0 1 * b\n", 1, 2},
      {"count 0, extra lines ignored", head + "2 0\ngarbage\n", 1, 0},
      {"short digest", head + "2 1\n1 0 0 " + md5.substr(2) + " a\n", 0, 0},
      {"digest at the line's end", head + "2 1\n1 0 0 " + md5.substr(4), 0, 0},
      {"long digest", head + "2 1\n1 0 0 " + md5 + "AA a\n", 0, 0},
      {"non-hex digit", head + "2 1\n1 0 0 " + md5.substr(1) + "G a\n", 0, 0},
      {"missing token", head + "2 1\n1 0\n", 0, 0},
      {"no placeholder", head + "2 1\n0 0 0\n", 0, 0},
      {"letters for a number", head + "2 1\nx 0 0 * a\n", 0, 0},
      {"count beyond the lines", head + "2 3\n1 0 0 " + md5 + " a\n", 0, 0},
      {"unknown signature type", head + "9 1\n0 0 0 * a\n", 0, 0},
      {"first line not SOH", "SOX\nEOH\n2 0\n", 0, 0},
      {"empty file", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.WriteFile("damaged", c.text);
    // A fresh capture for each case keeps an earlier case's message from satisfying this one.
    qrxtest::ReportCapture capture;
    KEL_HashReport report(nullptr, nullptr);
    EXPECT_EQ(report.Load(path.c_str()), c.result);
    if (c.result) {
      EXPECT_EQ(report.GetSignatureCount(), c.records);
    } else {
      EXPECT_TRUE(capture.Has("Error loading results file - " + path, 5));
      EXPECT_EQ(report.GetSignatureCount(), 0u) << "nothing of a refused file stays";
    }
  }
}

// The list file ends with the state files' end line: a saved list loads, a
// list whose bytes were changed afterwards does not, and a list without the
// line and the version that asks for it (written before they came) still
// loads.
TEST(HashReportTest, TheEndLineGuardsTheListAgainstDamage) {
  qrxtest::TempDir dir;
  KEL_HashReport report(nullptr, nullptr);
  report.SetSignatureType(2);
  for (const char* name : {"alpha", "beta", "gamma"}) {
    KEL_FileTask task = Task("/data", name, 16, 3);
    ASSERT_EQ(report.AddSignature(&task), 1);
  }
  const std::string path = dir / "list";
  ASSERT_EQ(report.Save(path.c_str()), 1);
  const std::string saved = qrxtest::ReadFile(path);
  const size_t end = saved.rfind("End 3 ");
  ASSERT_NE(end, std::string::npos) << saved;
  // "End 3 " is 6 characters, the digest is 64 hex digits and the line break is 1, so nothing else
  // may follow the end line.
  EXPECT_EQ(saved.size() - end, 6u + 64u + 1u) << "the count and a SHA-256 digest";

  std::string fewer = saved;  // the count says 2: the third record looks like trailing text
  fewer.replace(fewer.find("2 3 2\n"), 6, "2 2 2\n");
  std::string older = saved.substr(0, end);  // as a writer before the version wrote it
  // Both the version and the end line have to go: with the version left in, the same bytes are
  // refused, as the case without its end line shows.
  older.replace(older.find("2 3 2\n"), 6, "2 3\n");
  std::string renamed = saved;
  // "beta" becomes "zeta", which is still a well-formed record, so only the end line can reveal
  // the change.
  renamed[renamed.find("beta")] = 'z';
  std::string digit = saved;
  // The searched text is 7 characters long, so the offset lands on the first digest digit. With
  // fill 3 the digest starts with 03, and flipping the lowest bit turns '0' into '1', still a hex
  // digit that the parser accepts.
  digit[digit.find("\n1 0 0 ") + 7] ^= 1;  // a digest digit
  const struct {
    const char* what;
    std::string text;
    int result;
  } cases[] = {
      {"as saved", saved, 1},
      {"a name changed", renamed, 0},
      {"a digest digit changed", digit, 0},
      {"the record count lowered", fewer, 0},
      {"without its end line", saved.substr(0, end), 0},
      {"an older list, without version and end line", older, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir.WriteFile("copy", c.text);
    qrxtest::ReportCapture capture;
    KEL_HashReport back(nullptr, nullptr);
    EXPECT_EQ(back.Load(copy.c_str()), c.result);
    EXPECT_EQ(back.GetSignatureCount(), c.result ? 3u : 0u);
  }
}

// A saved list cut or changed anywhere after its count line is refused
// whole, never read as a shorter list: the cuts that leave no end line
// included.
TEST(HashReportTest, ADamagedListIsRefusedWhole) {
  qrxtest::TempDir dir;
  KEL_HashReport report(nullptr, nullptr);
  report.SetSignatureType(2);
  // Thirty records with long names make the body large enough that a position two thirds into the
  // file is well clear of the header and the end line.
  for (int i = 0; i < 30; ++i) {
    const std::string name = "record-" + std::to_string(i) + "-with-a-longer-name.bin";
    KEL_FileTask task = Task("/data", name.c_str(), 16, static_cast<unsigned char>(i));
    ASSERT_EQ(report.AddSignature(&task), 1);
  }
  const std::string path = dir / "list";
  ASSERT_EQ(report.Save(path.c_str()), 1);
  const std::string saved = qrxtest::ReadFile(path);
  const size_t end = saved.rfind("End 30 ");
  ASSERT_NE(end, std::string::npos) << saved;
  // Works on a copy and keeps the length, so each case differs from the saved list in one bit
  // only.
  const auto flipped = [&](size_t at) {
    std::string copy = saved;
    copy[at] ^= 0x01;
    return copy;
  };
  // Cutting 1 byte removes just the final line break, and even that is refused. The end line is 72
  // bytes here, 7 for "End 30 ", 64 digits and the line break, so the byte 10 from the end is one
  // of its digest digits.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut by 1 byte", saved.substr(0, saved.size() - 1)},
      {"cut by its end line", saved.substr(0, end)},
      {"cut to leave \"End\"", saved.substr(0, end + 3)},
      {"cut by its end line and 20 bytes", saved.substr(0, end - 20)},
      {"one byte flipped in the body", flipped(saved.size() * 2 / 3)},
      {"one byte flipped in the end line", flipped(saved.size() - 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string copy = dir.WriteFile("copy", c.text);
    qrxtest::ReportCapture capture;
    KEL_HashReport back(nullptr, nullptr);
    EXPECT_EQ(back.Load(copy.c_str()), 0);
    // Every case must give the damage message, including those where the end line is gone
    // altogether and there is no digest left to compare.
    EXPECT_TRUE(capture.Has("Report File Is Damaged", 5));
    EXPECT_EQ(back.GetSignatureCount(), 0u);
  }
}
