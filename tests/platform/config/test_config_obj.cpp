/*
 * Checks the configuration tree through its field list, its typed getters and its stored forms: a
 * checksummed binary file, a memory buffer and the lines of a string store. FillTree builds one
 * awkward tree that the round-trip and damage cases share. The damage cases take good bytes, alter
 * them, repair the checksum where the decoder itself is to be reached, and pass them to
 * ExpectRefused. A refused load has to return 0, leave exactly one report and keep what the object
 * held, so report captures are opened only after the set-up they should not count.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/TestEnv.h"

namespace {

// A tree with every field type, awkward names and values, nested children
// and a refused duplicate.
void FillTree(KEL_ConfigObj* root) {
  // The name "Text" is added twice on purpose: without the third argument a repeated name is
  // accepted, so the stored forms must keep both fields and their order. The integers sit at or
  // near the ends of their types, so a form that narrows or changes the sign of a value shows up
  // in the comparison.
  root->AddField("Text", "plain");
  root->AddField("Empty", "");
  root->AddField("Odd", std::string(" lead\\back\nline\rcr \xff\xfe tail ", 25));
  root->AddField("Int", int32_t{-123456});
  root->AddField("U16", uint16_t{65535});
  root->AddField("U32", uint32_t{4294967295u});
  root->AddField("U64", uint64_t{18446744073709551615ull});
  root->AddField("I64", int64_t{-9000000000000000000ll});
  root->AddField("Dbl", 1234.5678);
  root->AddField("Text", "second of the name");
  KEL_ConfigObj* child = root->AddChildObj("Child", 1);
  child->AddField("Inner", uint32_t{7});
  KEL_ConfigObj* grand = child->AddChildObj("Grand \\ child\n");
  grand->AddField("Deep", "x");
  child->AddChildObj("EmptyChild");
  // A field built by hand has no name at all, which differs from an empty one. It goes in last
  // because the round-trip test looks for it at the tail of the list.
  auto* unnamed = new KEL_Field();
  unnamed->SetUint32(3);
  root->AddField(unnamed);
  // The two refusals are provoked under a capture so their reports are counted here and not by the
  // calling test. With 1 as the last argument a name already present is refused, for a plain field
  // as for a child object, and the tree stays as built.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(root->AddField("Int", int32_t{1}, 1), 0);
  EXPECT_EQ(root->AddChildObj("Child", 1), nullptr);
  EXPECT_EQ(capture.count(), 2u);
  EXPECT_TRUE(capture.Has("Duplicate field name - Int", 2));
}

// Saves the shared tree and returns its path for tests that need the raw bytes. The save is
// checked with EXPECT, so the path comes back even when saving failed; the caller checks the size
// of what it reads.
std::string WriteTreeFile(const qrxtest::TempDir& dir, const char* name) {
  KEL_ConfigObj tree("Root");
  FillTree(&tree);
  const std::string path = dir / name;
  EXPECT_EQ(tree.Save(path.c_str()), 1);
  return path;
}

// Reads four bytes, lowest first, so 03 00 00 00 gives 3. The step through unsigned char matters
// where char is signed: a byte of 0xFF would otherwise widen to 0xFFFFFFFF and spoil the upper
// bits. The caller must make sure that at + 4 lies within the string.
uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// The counterpart of Le32: overwrites four bytes in place and leaves the length of the string
// alone, so the offsets of everything behind them stay valid.
void SetLe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Recomputes the trailing checksum so damage inside the data reaches the
// decoder instead of being caught by the checksum.
void FixChecksum(std::string* s) {
  // The checksum covers everything before the last four bytes, header included. The string must
  // hold at least four bytes, or this unsigned subtraction wraps.
  const size_t body = s->size() - 4;
  // CRC-32 (IEEE, reflected), as the file format names it.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < body; ++i) {
    crc ^= static_cast<unsigned char>((*s)[i]);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  SetLe32(s, body, crc);
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion therefore ends only this helper and the caller carries on.
void WriteRaw(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fclose(f);
}

// Loads `data` into an object that already holds a marker field: the load
// must fail with exactly one report and keep the object as it was.
void ExpectRefused(const qrxtest::TempDir& dir, const std::string& data, const std::string& what) {
  const std::string path = dir / "damaged.qzn";
  WriteRaw(path, data);
  KEL_ConfigObj target("Target");
  target.AddField("Marker", uint32_t{42});
  // Opened after the file is written and the marker added, so the single report expected below can
  // only come from Load.
  qrxtest::ReportCapture capture;
  EXPECT_EQ(target.Load(path.c_str()), 0) << what;
  EXPECT_EQ(capture.count(), 1u) << what;
  uint32_t marker = 0;
  EXPECT_EQ(target.GetField("Marker", &marker), 1) << what;
  EXPECT_EQ(marker, 42u) << what;
  // The marker being readable is not enough: fields decoded before the damage was met must not
  // have been added beside it.
  EXPECT_EQ(target.GetFieldCount(), 1u) << what;
}

}  // namespace

TEST(ConfigFieldList, MovesRemovalsAndLookupsFollowTheListRules) {
  KEL_ConfigObj obj("o");
  obj.AddField("a", "1");
  obj.AddField("b", "2");
  KEL_FieldList* list = obj.GetFieldList();

  // Moving the head up or the tail down counts as success though nothing changes; 0 is kept for a
  // name that is not in the list, such as "zz" below.
  EXPECT_EQ(list->MoveItemUp("a"), 1);  // head: unchanged
  EXPECT_EQ(list->MoveItemDown("b"), 1);  // tail: unchanged
  EXPECT_STREQ(list->GetNameByPos(0), "a");
  EXPECT_EQ(list->MoveItemUp("b"), 1);  // two fields swap
  EXPECT_STREQ(list->GetNameByPos(0), "b");
  EXPECT_STREQ(list->GetNameByPos(1), "a");
  EXPECT_EQ(list->MoveItemDown("b"), 1);
  EXPECT_STREQ(list->GetNameByPos(0), "a");
  EXPECT_EQ(list->MoveItemUp("zz"), 0);
  EXPECT_EQ(list->GetNameByPos(2), nullptr);
  EXPECT_EQ(list->IsItemValid(""), 0);
  EXPECT_EQ(list->IsItemValid("A"), 0) << "names are case-sensitive";

  // A removed field lives on with cleared links and joins another object.
  KEL_Field* a = nullptr;
  ASSERT_EQ(obj.GetFieldByName("a", &a), 1);
  // RemoveItem only unlinks the field, so the pointer fetched before stays usable, while
  // DeleteHeadItem further down also ends the field's life. With "a" gone only "b" is left, which
  // is why deleting the head succeeds once and the tail deletion after it finds an empty list.
  EXPECT_EQ(list->RemoveItem("a"), 1);
  EXPECT_EQ(a->GetNextField(), nullptr);
  EXPECT_EQ(a->GetPrevField(), nullptr);
  EXPECT_EQ(obj.GetFieldCount(), 1u);
  KEL_ConfigObj other("other");
  EXPECT_EQ(other.AddField(a, 1), 1);
  EXPECT_EQ(a->GetParent(), &other);
  std::string v;
  EXPECT_EQ(other.GetField("a", &v), 1);
  EXPECT_EQ(v, "1");

  EXPECT_EQ(list->DeleteHeadItem(), 1);
  EXPECT_EQ(list->DeleteTailItem(), 0);
  EXPECT_EQ(list->GetHeadItem(nullptr), 0);
}

TEST(ConfigObj, DuplicatesCountsSizesAndFirstMatch) {
  KEL_ConfigObj obj("ab");  // name length 3 with its zero
  qrxtest::ReportCapture capture;
  EXPECT_EQ(obj.AddField("k", uint32_t{1}, 1), 1);
  EXPECT_EQ(obj.AddField("k", uint32_t{2}, 1), 0);
  EXPECT_EQ(obj.GetFieldCount(), 1u) << "a refused duplicate leaves the object unchanged";
  EXPECT_EQ(obj.AddField("k", uint32_t{3}, 0), 1);
  uint32_t k = 0;
  EXPECT_EQ(obj.GetField("k", &k), 1);
  EXPECT_EQ(k, 1u) << "the older field of a name is found first";
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Duplicate field name - k"});

  KEL_ConfigObj* child = obj.AddChildObj("c");
  child->AddField("x", "hi");
  // The object counts itself: the root, two fields "k", the child and its field "x" make 5.
  EXPECT_EQ(obj.GetTotalFieldCount(), 1u + 1 + 1 + (1 + 1));
  // Sizes count each name with its closing zero, a fixed 11 per field or object, and the value:
  // "k" takes 2 + 11 + 4 = 17. The child takes 13 for itself and 16 for "x" with "hi" and its
  // zero, 29 in all. The whole object is then 3 + 11 + 34 + 29 = 77.
  const size_t fieldK = 2 + 11 + 4;
  const size_t childSize = 2 + 11 + (2 + 11 + 3);
  EXPECT_EQ(obj.GetDataSize(), 3 + 11 + 2 * fieldK + childSize);
  EXPECT_EQ(obj.GetChildObj("x"), nullptr) << "a plain field is no child object";
  EXPECT_EQ(obj.GetChildObj("c"), child);
  obj.Clear();
  EXPECT_EQ(obj.GetFieldCount(), 0u);
  EXPECT_EQ(obj.GetFieldByName("k", nullptr), 0);
}

TEST(ConfigObj, GetFieldLeavesOutputUnchangedWhenMissingAndConvertsNumbers) {
  KEL_ConfigObj obj("o");
  obj.AddField("int", int32_t{-1});
  obj.AddField("text", "hello");
  obj.AddField("big", uint64_t{0x1'0000'0005ull});
  obj.AddField("dbl", 2.75);
  obj.AddChildObj("child");

  // The start value 77 is none of the stored values, so it shows that a failed read wrote nothing.
  // Text and child objects do not convert to a number here, nor does a number convert to text.
  uint32_t u = 77;
  EXPECT_EQ(obj.GetField("missing", &u), 0);
  EXPECT_EQ(obj.GetField("text", &u), 0);
  EXPECT_EQ(obj.GetField("child", &u), 0);
  EXPECT_EQ(u, 77u);
  std::string s = "keep";
  EXPECT_EQ(obj.GetField("int", &s), 0);
  EXPECT_EQ(s, "keep");
  const char* p = nullptr;
  EXPECT_EQ(obj.GetField("missing", &p), 0);
  EXPECT_EQ(p, nullptr);

  // Number to number always succeeds here, even with loss: -1 becomes all ones in 32 unsigned
  // bits, 0x100000005 keeps its low 32 bits and gives 5, and 2.75 is cut to 2.
  EXPECT_EQ(obj.GetField("int", &u), 1);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  int64_t i64 = 0;
  EXPECT_EQ(obj.GetField("int", &i64), 1);
  EXPECT_EQ(i64, -1);
  EXPECT_EQ(obj.GetField("big", &u), 1);
  EXPECT_EQ(u, 5u);
  EXPECT_EQ(obj.GetField("dbl", &u), 1);
  EXPECT_EQ(u, 2u);
  double d = 0;
  EXPECT_EQ(obj.GetField("int", &d), 1);
  EXPECT_EQ(d, -1.0);

  // Bounded text copy: never past the buffer, never half a character.
  obj.AddField("utf", "ab\xC3\xA9z");  // a b é z
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  // The size includes the closing zero, so 4 leaves room for three bytes. The third would be the
  // first half of the two-byte é, so the copy stops after "ab". With size 5 the whole character
  // fits and only "z" is dropped; with size 1 just the zero is written.
  EXPECT_EQ(obj.GetField("utf", buf, 4), 1);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(buf[4], '#');
  EXPECT_EQ(obj.GetField("utf", buf, 5), 1);
  EXPECT_STREQ(buf, "ab\xC3\xA9");
  obj.AddField("short", "a\xC3\xA9");
  EXPECT_EQ(obj.GetField("short", buf, 3), 1);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(obj.GetField("text", buf, 1), 1);
  EXPECT_STREQ(buf, "");
}

TEST(ConfigObj, TreeSavesLoadsSerialisesAndClonesBackEqual) {
  qrxtest::TempDir dir;
  KEL_ConfigObj tree("Root");
  FillTree(&tree);

  const std::string path = dir / "tree.qzn";
  ASSERT_EQ(tree.Save(path.c_str()), 1);
  KEL_ConfigObj loaded("Root");
  // Load must replace the contents rather than merge into them: were this field kept, the
  // comparison with the tree would fail.
  loaded.AddField("Stale", "replaced by the load");
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  EXPECT_TRUE(loaded.IsEqual(tree));

  // The line form, followed by other records of the same store.
  const std::string store = dir / "state.qzr";
  {
    KEL_StringStor out;
    ASSERT_EQ(out.Create(store.c_str()), 1);
    ASSERT_EQ(tree.Serialize(&out), 1);
    // A record behind the object shows that Deserialize stops right after the object's closing
    // line; reading one line too many would lose "SOU".
    ASSERT_EQ(out.WriteString("SOU"), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  KEL_StringStor in;
  ASSERT_EQ(in.Open(store.c_str()), 1);
  KEL_ConfigObj state("State");
  ASSERT_EQ(state.Deserialize(&in), 1);
  // The name takes part in the comparison, so it is set here to match the tree's whatever name the
  // object carries after reading.
  state.SetName("Root");
  EXPECT_TRUE(state.IsEqual(tree));
  std::string next;
  ASSERT_EQ(in.GetNextString(&next), 1);
  EXPECT_EQ(next, "SOU");

  std::unique_ptr<KEL_Field> clone(tree.Clone());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->IsEqual(tree));
  // Changing a nested child rather than the root catches a clone that copies the top level but
  // shares its children.
  tree.GetChildObj("Child")->AddField("More", "x");
  EXPECT_FALSE(clone->IsEqual(tree)) << "a clone is a deep copy";

  std::string text;
  ASSERT_EQ(loaded.GetField("Odd", &text), 1);
  EXPECT_EQ(text, std::string(" lead\\back\nline\rcr \xff\xfe tail ", 25));
  KEL_Field* last = loaded.GetFieldList()->GetTail();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetName(), nullptr) << "a field without a name stays without one";
}

TEST(ConfigObj, TextsWithNulBytesSurviveBothForms) {
  qrxtest::TempDir dir;
  KEL_ConfigObj tree("Root");
  // The explicit length keeps all seven bytes: a, NUL, b, backslash, NUL, newline, NUL. The
  // backslash and newline clash with the escapes and line ends of the line form, and the last NUL
  // would vanish if any step treated the value as a C string.
  const std::string value("a\0b\\\0\n\0", 7);
  tree.AddTextField("Bytes", value.data(), value.size());
  tree.AddChildObj("Child")->AddTextField("Tail", "\0", 1);

  std::string buffer;
  ASSERT_EQ(tree.SerializeToBuffer(&buffer), 1);
  KEL_ConfigObj fromBuffer("Root");
  ASSERT_EQ(fromBuffer.DeserializeFromBuffer(buffer.data(), buffer.size()), 1);
  EXPECT_TRUE(fromBuffer.IsEqual(tree));

  const std::string store = dir / "nul.qzr";
  {
    KEL_StringStor out;
    ASSERT_EQ(out.Create(store.c_str()), 1);
    ASSERT_EQ(tree.Serialize(&out), 1);
    ASSERT_EQ(out.Close(), 1);
  }
  KEL_StringStor in;
  ASSERT_EQ(in.Open(store.c_str()), 1);
  KEL_ConfigObj fromLines("Root");
  ASSERT_EQ(fromLines.Deserialize(&in), 1);
  std::string back;
  ASSERT_EQ(fromLines.GetField("Bytes", &back), 1);
  EXPECT_EQ(back, value);
  EXPECT_TRUE(fromLines.IsEqual(tree));
}

TEST(ConfigObj, SaveIsPrivateKeepsBackupAndSurvivesAKilledWriter) {
  const std::string confDir = KEL_GetUserAppConfDirString();
  const std::string path = confDir + "/Morvanta/Quorix/user.qzn";
  KEL_ConfigObj first("Root");
  first.AddField("Gen", uint32_t{1});
  // The folders under the config directory are made by Save itself, here with mode 0700 and the
  // file with 0600.
  ASSERT_EQ(first.Save(path.c_str()), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((confDir + "/Morvanta").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  KEL_ConfigObj second("Root");
  second.AddField("Gen", uint32_t{2});
  // The second save over the same path moves the first generation to the .bak file, which is what
  // the next lines load.
  ASSERT_EQ(second.Save(path.c_str()), 1);
  KEL_ConfigObj backup("Root");
  ASSERT_EQ(backup.Load((path + ".bak").c_str()), 1);
  EXPECT_TRUE(backup.IsEqual(first));

  // A writer killed after writing its temporary file and before the rename
  // leaves the last saved file whole.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook is set after the fork, so it exists only in the child and the parent's later saves
    // run normally. If the hook were not reached, the child would end through _exit(0) and the
    // signal check below would fail; _exit also keeps the child from running the rest of the
    // tests.
    KEL_SetConfigSaveHook([](const char*) { ::raise(SIGKILL); });
    KEL_ConfigObj third("Root");
    third.AddField("Gen", uint32_t{3});
    third.AddField("Pad", std::string(100000, 'p'));
    third.Save(path.c_str());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  KEL_ConfigObj after("Root");
  ASSERT_EQ(after.Load(path.c_str()), 1);
  EXPECT_TRUE(after.IsEqual(second));

  // A failed write leaves the old file too, and no temporary file behind.
  qrxtest::ReportCapture capture;
  // The fault is armed for the first write and disarmed straight after the save, so that the load
  // below and later tests are not hit by it.
  KEL_FaultArm(KEL_FAULT_WRITE, 1, ENOSPC);
  EXPECT_EQ(first.Save(path.c_str()), 0);
  KEL_FaultDisarmAll();
  EXPECT_EQ(capture.count(), 1u);
  EXPECT_EQ(KEL_GetLastError(), 106u);
  ASSERT_EQ(after.Load(path.c_str()), 1);
  EXPECT_TRUE(after.IsEqual(second));
}

TEST(ConfigObj, SaveOutsideTheConfigDirNeedsAnExistingFolder) {
  qrxtest::TempDir dir;
  KEL_ConfigObj obj("o");
  qrxtest::ReportCapture capture;
  // A missing folder is created only below the config directory; anywhere else Save fails with one
  // report.
  EXPECT_EQ(obj.Save((dir / "missing/x.qzn").c_str()), 0);
  EXPECT_EQ(capture.count(), 1u);
  EXPECT_EQ(obj.Load((dir / "nothing.qzn").c_str()), 0);
  EXPECT_EQ(capture.count(), 2u);
  EXPECT_EQ(KEL_GetLastError(), 113u);
}

TEST(ConfigObjDamage, EveryTruncationAndBitFlipIsRefusedWithOneReport) {
  qrxtest::TempDir dir;
  const std::string good = qrxtest::ReadFile(WriteTreeFile(dir, "good.qzn"));
  ASSERT_GT(good.size(), 100u);
  // Cuts at each length up to 63, where the header and first fields lie, then at every seventh
  // byte to keep the run short.
  for (size_t len = 0; len < good.size(); len += (len < 64 ? 1 : 7))
    ExpectRefused(dir, good.substr(0, len), "truncated to " + std::to_string(len));
  for (size_t at = 0; at < good.size(); at += 3) {
    std::string bad = good;
    // Steps of 3 with bit at % 8 reach all eight bit positions in turn: offsets 0, 3, 6, 9 flip
    // bits 0, 3, 6, 1.
    bad[at] = static_cast<char>(bad[at] ^ (1 << (at % 8)));
    ExpectRefused(dir, bad, "bit flip at " + std::to_string(at));
  }
  ExpectRefused(dir, good + "x", "trailing byte");
  ExpectRefused(dir, std::string(4096, '\x5a'), "garbage");
  ExpectRefused(dir, "", "empty file");
}

TEST(ConfigObjDamage, DecoderBoundsHoldEvenWithAValidChecksum) {
  qrxtest::TempDir dir;
  KEL_ConfigObj obj("R");
  obj.AddField("T", "abc");
  std::string good;
  ASSERT_EQ(obj.SerializeToBuffer(&good), 1);
  // Layout: 16-byte header; root: tag, name len 1, "R", count; field: tag,
  // len 1, "T", text length, "abc"; 4-byte checksum.
  const size_t rootCount = 16 + 1 + 2 + 1;
  // With the count at offset 20, the field's tag is at 24, its name length at 25, "T" at 27, the
  // text length at 28 and "abc" at 32 to 34. A text length of 4 would therefore take in the first
  // checksum byte, and a count of 2 promises a field that is not there.
  const size_t textLen = rootCount + 4 + 1 + 2 + 1;
  ASSERT_EQ(Le32(good, rootCount), 1u);
  ASSERT_EQ(Le32(good, textLen), 3u);

  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"absurd field count", rootCount, 0xFFFFFFFFu},
      {"count one too many", rootCount, 2},
      {"over-long text", textLen, 0x7FFFFFFFu},
      {"text one past the end", textLen, 4},
      {"payload length too big", 12, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    SetLe32(&bad, c.at, c.value);
    FixChecksum(&bad);
    ExpectRefused(dir, bad, c.what);
  }
  std::string badType = good;
  badType[rootCount + 4] = 0x7F;
  FixChecksum(&badType);
  ExpectRefused(dir, badType, "unknown type");
  std::string nulName = good;
  nulName[rootCount + 4 + 3] = '\0';  // the field name "T"
  FixChecksum(&nulName);
  ExpectRefused(dir, nulName, "NUL in a name");
  std::string newer = good;
  newer[8] = 2;
  FixChecksum(&newer);
  ExpectRefused(dir, newer, "newer version");

  // Nesting beyond the limit is refused rather than recursed into.
  KEL_ConfigObj deep("d");
  KEL_ConfigObj* at = &deep;
  // Building 100 levels is allowed; it is writing them that must fail, with one report for the
  // whole attempt and not one per level.
  for (int i = 0; i < 100; ++i) at = at->AddChildObj("c");
  qrxtest::ReportCapture capture;
  std::string out;
  EXPECT_EQ(deep.SerializeToBuffer(&out), 0);
  EXPECT_EQ(capture.count(), 1u);
}

TEST(ConfigObjDamage, DamagedLineFormIsRefusedWithOneReport) {
  qrxtest::TempDir dir;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty store", ""},
      {"not an object", "SOU\n"},
      {"unclosed object", "{ R\nu 1 a\n"},
      {"text without value", "{ R\nt a\n}\n"},
      {"bad escape", "{ R\nt a\n= x\\q\n}\n"},
      {"number out of range", "{ R\nu 4294967296 a\n}\n"},
      {"u16 out of range", "{ R\nh 65536 a\n}\n"},
      {"not a number", "{ R\nu x a\n}\n"},
      {"no blank before the name", "{ R\nu 1a\n}\n"},
      {"unknown kind", "{ R\nz 1 a\n}\n"},
      {"end line with data", "{ R\n} x\n"},
      {"NUL in a field name", std::string("{ R\nu 1 a\0b\n}\n", 14)},
      {"NUL in an object name", std::string("{ R\n{ c\0\n}\n}\n", 13)},
  };
  // Each text opens as a store without trouble, so the refusal comes from Deserialize. The range
  // cases sit one above the limit: 4294967296 for 32 bits, 65536 for 16. The texts with a NUL
  // carry their length, as a plain literal would end at that byte.
  for (const auto& c : cases) {
    const std::string path = dir.WriteFile("s.qzr", c.text);
    KEL_StringStor in;
    ASSERT_EQ(in.Open(path.c_str()), 1);
    KEL_ConfigObj obj("State");
    obj.AddField("Marker", "m");
    qrxtest::ReportCapture capture;
    EXPECT_EQ(obj.Deserialize(&in), 0) << c.what;
    EXPECT_EQ(capture.count(), 1u) << c.what;
    EXPECT_EQ(obj.GetFieldCount(), 1u) << c.what;
  }
  // CR LF line ends are accepted.
  const std::string path = dir.WriteFile("crlf.qzr", "{ R\r\nu 5 a\r\nt b\r\n= x y\r\n}\r\n");
  KEL_StringStor in;
  ASSERT_EQ(in.Open(path.c_str()), 1);
  KEL_ConfigObj obj("State");
  ASSERT_EQ(obj.Deserialize(&in), 1);
  uint32_t a = 0;
  std::string b;
  EXPECT_EQ(obj.GetField("a", &a), 1);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(obj.GetField("b", &b), 1);
  // The carriage return belongs to the line end and must not stay on the value.
  EXPECT_EQ(b, "x y");
}

// Values of an untyped store: only a whole decimal number in range reads as
// a number, and only when the object says its numbers came as text.
TEST(ConfigObj, NumbersFromTextOnlyWhenAskedAndOnlyWholeNumbers) {
  struct Case {
    const char* text;
    int asU16;       // 1 read, 0 refused
    uint16_t u16;
    int asI32;
    int32_t i32;
    int asU64;
    uint64_t u64;
  };
  const Case cases[] = {
      {"12", 1, 12, 1, 12, 1, 12},
      {"0", 1, 0, 1, 0, 1, 0},
      {"-1", 0, 0, 1, -1, 0, 0},
      {"70000", 0, 0, 1, 70000, 1, 70000},
      {"18446744073709551615", 0, 0, 0, 0, 1, 18446744073709551615ull},
      {"18446744073709551616", 0, 0, 0, 0, 0, 0},
      {"12a", 0, 0, 0, 0, 0, 0},
      {" 12", 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
      {"title", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    KEL_ConfigObj obj;
    ASSERT_EQ(obj.AddField("v", c.text), 1);
    uint64_t strict = 99;
    EXPECT_EQ(obj.GetField("v", &strict), 0) << c.text << ": typed objects keep text and numbers apart";
    EXPECT_EQ(strict, 99u);
    // The switch acts when a value is read, so it also holds for the field added before it was
    // set.
    obj.SetNumbersFromText(true);
    // No case holds 7, so a 7 afterwards means the refused read left the output alone. "70000"
    // shows the range being checked per type: too large for 16 bits, fine for the other two.
    uint16_t u16 = 7;
    int32_t i32 = 7;
    uint64_t u64 = 7;
    EXPECT_EQ(obj.GetField("v", &u16), c.asU16) << c.text;
    EXPECT_EQ(u16, c.asU16 ? c.u16 : 7) << c.text;
    EXPECT_EQ(obj.GetField("v", &i32), c.asI32) << c.text;
    EXPECT_EQ(i32, c.asI32 ? c.i32 : 7) << c.text;
    EXPECT_EQ(obj.GetField("v", &u64), c.asU64) << c.text;
    EXPECT_EQ(u64, c.asU64 ? c.u64 : 7u) << c.text;
    std::string text;
    EXPECT_EQ(obj.GetField("v", &text), 1) << "the text stays readable as text";
  }
  KEL_ConfigObj obj;
  obj.SetNumbersFromText(true);
  // Fractions are accepted for a double. -0.125 is exact in binary, so plain equality is enough.
  ASSERT_EQ(obj.AddField("d", "-0.125"), 1);
  double d = 0;
  EXPECT_EQ(obj.GetField("d", &d), 1);
  EXPECT_EQ(d, -0.125);
}
