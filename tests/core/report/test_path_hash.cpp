/*
 * Checks KEL_QuorPathHash, a table that gives directory paths numeric ids and finds either one
 * from the other. Fill loads a fixed set of awkward paths, WriteBlock and ReadBlock carry a table
 * through its text form on disk, and Stored flattens a table into id and path pairs. Since Stored
 * keeps the ForEach order, comparing two results checks order as well as content. The tests also
 * cover the configuration form, copying, id numbering after each kind of refill, and the messages
 * reported for bad input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "tests/support/TestEnv.h"

namespace {

using Pairs = std::vector<std::pair<uint32_t, std::string>>;

Pairs Stored(const KEL_QuorPathHash& table) {
  Pairs out;
  table.ForEach([&out](uint32_t id, const char* path) {
    out.emplace_back(id, path);
    return 1;
  });
  return out;
}

// Paths a Linux file system can hold: blanks inside and in front, line
// breaks, backslashes, quotes, non-ASCII bytes, and two that share a bucket.
const char* const kPaths[] = {"/home/a", "/home/My Files", "  /lead", "/x\ny\r\\n",
                              "C:\\A", "c:\\a", "/it's", "/\xC3\xA9\xFF", "/ab", "/ba"};

// On an empty table the ids come out as 0 to 9 in array order, which the round-trip test relies
// on. A failed ASSERT leaves only this function, not the calling test.
void Fill(KEL_QuorPathHash* table) {
  for (const char* p : kPaths) ASSERT_NE(table->GetPathId(p), KEL_NO_PATH_ID) << p;
}

// Returns an empty string if any step fails, including the close, so callers can test the path
// before reading it.
std::string WriteBlock(const qrxtest::TempDir& dir, const KEL_QuorPathHash& table) {
  const std::string path = dir / "block";
  KEL_StringStor store;
  if (!store.Create(path.c_str()) || !table.Serialize(&store) || !store.Close()) return "";
  return path;
}

// A file that cannot be opened gives -1, which keeps it apart from the 0 of a refused block. Tests
// that expect 0 therefore cannot pass merely because the file was missing.
int ReadBlock(const std::string& path, KEL_QuorPathHash* table) {
  KEL_StringStor store;
  if (!store.Open(path.c_str())) return -1;
  return table->Deserialize(&store);
}

}  // namespace

TEST(PathHash, IdsAreStableCaseSensitiveAndContinueAfterAddPath) {
  KEL_QuorPathHash table;
  EXPECT_EQ(table.GetPathId("C:\\A"), 0u);
  EXPECT_EQ(table.GetPathId("c:\\a"), 1u);
  EXPECT_EQ(table.GetPathId("C:\\A"), 0u);
  EXPECT_EQ(table.GetPathCount(), 2u);
  // An empty or null path gets the no-id value instead of a new entry.
  EXPECT_EQ(table.GetPathId(""), KEL_NO_PATH_ID);
  EXPECT_EQ(table.GetPathId(nullptr), KEL_NO_PATH_ID);
  EXPECT_EQ(table.AddPath(40, "/forty"), 1);
  EXPECT_EQ(table.AddPath(7, "/seven"), 1);
  // The next id is one above the highest seen: 40 was added before 7, and the lower id does not
  // pull the counter back, so the result is 41.
  EXPECT_EQ(table.GetPathId("/new"), 41u);
  EXPECT_STREQ(table.GetPath(7), "/seven");
  EXPECT_STREQ(table.GetPath(41), "/new");
  EXPECT_EQ(table.GetPath(8), nullptr);
  // Ids 1024 apart share an id bucket and must still be told apart.
  EXPECT_EQ(table.AddPath(7 + 1024, "/other"), 1);
  EXPECT_STREQ(table.GetPath(7), "/seven");
  EXPECT_STREQ(table.GetPath(1031), "/other");
  // Pairs given twice (AddPath does not check): the first one added answers
  // by path and by id.
  EXPECT_EQ(table.AddPath(5, "/dup"), 1);
  EXPECT_EQ(table.AddPath(6, "/dup"), 1);
  EXPECT_EQ(table.AddPath(5, "/five"), 1);
  EXPECT_EQ(table.GetPathId("/dup"), 5u);
  EXPECT_STREQ(table.GetPath(5), "/dup");
  EXPECT_STREQ(table.GetPath(6), "/dup");
  EXPECT_EQ(table.ClearAll(), 1);
  EXPECT_EQ(table.GetPath(5), nullptr);
  EXPECT_EQ(table.GetPathCount(), 0u);
  // Clearing also restarts the numbering; otherwise this id would follow 1031.
  EXPECT_EQ(table.GetPathId("/x"), 0u);
}

TEST(PathHash, StoredOrderFollowsTheByteSumBuckets) {
  KEL_QuorPathHash table;
  // "/ba" and "/ab" share a bucket; "/a" sums lower, "/c" higher.
  table.GetPathId("/c");
  table.GetPathId("/ba");
  table.GetPathId("/ab");
  table.GetPathId("/a");
  // The byte sums are 144 for "/a", 146 for "/c" and 242 for both "/ba" and "/ab". Within the
  // shared bucket the pairs keep the order they were added in, so id 1 comes before id 2.
  EXPECT_EQ(Stored(table), (Pairs{{3, "/a"}, {0, "/c"}, {1, "/ba"}, {2, "/ab"}}));
}

TEST(PathHash, BuildFullNameJoinsWithOneSeparator) {
  KEL_QuorPathHash table;
  const uint32_t root = table.GetPathId("/");
  const uint32_t dir = table.GetPathId("/Dir");
  char buffer[64];
  // The root path already ends in the separator, so no second one is put in.
  ASSERT_EQ(table.BuildFullName(root, "a.txt", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/a.txt");
  ASSERT_EQ(table.BuildFullName(dir, "a.txt", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "/Dir/a.txt");
  // "/Dir/a.txt" has 10 characters and the terminating zero makes 11, so a buffer of 10 is refused
  // and one of 11 fits exactly.
  EXPECT_EQ(table.BuildFullName(dir, "a.txt", buffer, 10), 0) << "needs 11 bytes";
  EXPECT_EQ(table.BuildFullName(dir, "a.txt", buffer, 11), 1);

  qrxtest::ReportCapture capture;
  EXPECT_EQ(table.BuildFullName(99, "a.txt", buffer, sizeof buffer), 0);
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{"TVQ_PathHash::BuildFullName: invalid path id - 99"});
}

TEST(PathHash, TextBlockRoundTripsPathsExactly) {
  qrxtest::TempDir dir;
  KEL_QuorPathHash table;
  Fill(&table);
  const std::string path = WriteBlock(dir, table);
  ASSERT_FALSE(path.empty());
  KEL_QuorPathHash back;
  // Reading must replace what the table held. If this path survived, the comparison of stored
  // pairs below would fail.
  back.GetPathId("/left over");
  ASSERT_EQ(ReadBlock(path, &back), 1);
  EXPECT_EQ(Stored(back), Stored(table));
  for (uint32_t id = 0; id < table.GetPathCount(); ++id) {
    EXPECT_STREQ(back.GetPath(id), table.GetPath(id));
    EXPECT_EQ(back.GetPathId(table.GetPath(id)), id);
  }
  // Ids here run from 0 without gaps, so the count is also the next free id, and the reloaded
  // table must continue from it.
  EXPECT_EQ(back.GetPathId("/fresh"), table.GetPathCount());

  KEL_QuorPathHash empty;
  // An empty table writes just its two marker lines, and SerializeStub below must produce the same
  // bytes without needing a table.
  EXPECT_EQ(qrxtest::ReadFile(WriteBlock(dir, empty)), "SOH\nEOH\n");
  const std::string stub = dir / "stub";
  {
    KEL_StringStor store;
    ASSERT_EQ(store.Create(stub.c_str()), 1);
    ASSERT_EQ(KEL_QuorPathHash::SerializeStub(&store), 1);
    ASSERT_EQ(store.Close(), 1);
  }
  EXPECT_EQ(qrxtest::ReadFile(stub), "SOH\nEOH\n");
}

TEST(PathHash, TextLinesReadAsWritten) {
  qrxtest::TempDir dir;
  KEL_QuorPathHash table;
  // CRLF line ends are accepted, only the first blank separates id from path, and a doubled
  // backslash in the file stands for one in the path. The highest id read is 12, so the next new
  // path gets 13.
  ASSERT_EQ(ReadBlock(dir.WriteFile("b", "SOH\r\n12 /My Files\r\n0 /a\\\\b\r\nEOH\r\n"), &table), 1);
  EXPECT_EQ(Stored(table), (Pairs{{12, "/My Files"}, {0, "/a\\b"}}));
  EXPECT_EQ(table.GetPathId("/new"), 13u);
}

TEST(PathHash, DamagedTextBlocksAreRefusedWithTheirMessage) {
  struct Case {
    const char* text;
    const char* message;
    uint32_t kept;
  } cases[] = {
      {"", "KEL_QuorPathHash::Deserialize: cannot find start-of-hash", 0},
      {"SOU\nEOH\n", "KEL_QuorPathHash::Deserialize: cannot find start-of-hash", 0},
      {"SOH\n1 /a\n", "KEL_QuorPathHash::Deserialize: unexpected end-of-data", 1},
      {"SOH\n1 /a\n\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 1},
      {"SOH\n1\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 0},
      {"SOH\nx /a\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 0},
      {"SOH\n-1 /a\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 0},
      {"SOH\n99999999999 /a\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 0},
      {"SOH\n1 /bad\\escape\nEOH\n", "KEL_QuorPathHash::Deserialize: invalid data format", 0},
  };
  // Each block must fail with exactly one message. The old path is gone in all cases, even for an
  // empty file, while pairs read before the damage stay: "1 /a" followed by a blank line leaves
  // one entry.
  for (const Case& c : cases) {
    qrxtest::TempDir dir;
    KEL_QuorPathHash table;
    table.GetPathId("/left over");
    qrxtest::ReportCapture capture;
    EXPECT_EQ(ReadBlock(dir.WriteFile("b", c.text), &table), 0) << c.text;
    EXPECT_EQ(capture.texts(), std::vector<std::string>{c.message}) << c.text;
    EXPECT_EQ(table.GetPathCount(), c.kept) << c.text;
  }
}

TEST(PathHash, ConfigurationFormCopiesAndSetContentRoundTrip) {
  qrxtest::TempDir dir;
  KEL_QuorPathHash table;
  Fill(&table);
  // The jump to 500 leaves a gap, so the ids themselves must be stored, not rebuilt by counting,
  // and the next id after loading has to be 501.
  table.AddPath(500, "/five hundred");
  KEL_ConfigObj object("PathHash");
  ASSERT_EQ(table.Serialize(&object), 1);
  const std::string path = dir / "p.qzn";
  ASSERT_EQ(object.Save(path.c_str()), 1);
  KEL_ConfigObj loaded("PathHash");
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  KEL_QuorPathHash back;
  ASSERT_EQ(back.Deserialize(&loaded), 1);
  EXPECT_EQ(Stored(back), Stored(table));
  EXPECT_EQ(back.GetNextId(), 501u);

  KEL_QuorPathHash content;
  content.GetPathId("/left over");
  ASSERT_EQ(content.SetContent(&table), 1);
  EXPECT_EQ(Stored(content), Stored(table));

  KEL_QuorPathHash copy(table);
  KEL_QuorPathHash assigned;
  assigned = table;
  // Emptying the source shows that the copies hold their own data. From here on, the reloaded
  // table serves as the reference, because the source no longer has anything to compare with.
  table.ClearAll();
  EXPECT_EQ(Stored(copy), Stored(back));
  EXPECT_EQ(Stored(assigned), Stored(back));
  EXPECT_EQ(copy.GetPathId("/after"), 501u);

  KEL_ConfigObj bad("PathHash");
  // In this form the field name is the id and its value the path. A digit followed by other
  // characters is refused, not read as 7.
  bad.AddField("7x", "/a");
  qrxtest::ReportCapture capture;
  EXPECT_EQ(back.Deserialize(&bad), 0);
  EXPECT_TRUE(capture.Has("KEL_QuorPathHash::Deserialize: invalid data format", 5));
}

// A path asked for again answers at once, from the table as it is then: one
// emptied or given another table's content answers with its own id.
TEST(PathHash, APathAskedAgainAnswersFromTheTableAsItIsNow) {
  KEL_QuorPathHash other;
  ASSERT_EQ(other.AddPath(3, "/q"), 1);
  const std::vector<std::pair<const char*, std::function<void(KEL_QuorPathHash*)>>> changes = {
      {"ClearAll", [](KEL_QuorPathHash* t) { EXPECT_EQ(t->ClearAll(), 1); }},
      {"assignment", [&](KEL_QuorPathHash* t) { *t = other; }},
      {"SetContent", [&](KEL_QuorPathHash* t) { EXPECT_EQ(t->SetContent(&other), 1); }},
  };
  // One value per change, in the same order. A cleared table numbers "/a" from 0, while the two
  // that take over the other table's "/q" with id 3 continue at 4.
  const uint32_t expected[] = {0, 4, 4};
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].first);
    KEL_QuorPathHash table;
    EXPECT_EQ(table.GetPathId("/b"), 0u);
    EXPECT_EQ(table.GetPathId("/a"), 1u);
    EXPECT_EQ(table.GetPathId("/a"), 1u);
    EXPECT_EQ(table.GetPathId("/b"), 0u);
    // "/a" is asked last so that its answer, 1, is the most recent one when the table changes.
    // Neither expected value is 1, so an answer remembered from before the change would show.
    EXPECT_EQ(table.GetPathId("/a"), 1u);
    changes[i].second(&table);
    EXPECT_EQ(table.GetPathId("/a"), expected[i]);
    EXPECT_EQ(table.GetPathId("/a"), expected[i]);
    // After clearing only "/a" is present; in the other two cases "/q" is there as well. Asking
    // twice must not add a second entry.
    EXPECT_EQ(table.GetPathCount(), i == 0 ? 1u : 2u);
  }
}
