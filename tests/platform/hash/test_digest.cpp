/*
 * Checks one-shot and streamed digests of KEL_Digest and the whole-file SHA-256 of
 * KEL_CalcFileSHA256. Hex wraps the one-shot Calc, which is first pinned to fixed digests; the
 * streaming tests then take Hex as their reference for Starts, Update and Finish. Pattern supplies
 * repeatable data, and file digests are compared with the sha256sum tool. Refusals are checked
 * beside the successes: calls out of order, short text buffers, missing files and a failed read.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/hash/KEL_Sha256File.h"
#include "tests/support/TestEnv.h"

using qrxtest::ToolSum;

namespace {

// A failed Calc gives "fail", which no hex digest can equal, so the comparison in the calling test
// fails. The text buffer has two digits for each byte and one place for the NUL.
std::string Hex(KEL_DigestType type, const std::string& data) {
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  uint32_t length = 0;
  if (!KEL_Digest::Calc(type, data.data(), data.size(), out, &length)) return "fail";
  char text[2 * KEL_DIGEST_MAX_LENGTH + 1];
  KEL_Digest::ToHex(out, length, text, sizeof text);
  return text;
}

// A linear congruential generator with a fixed start: each run gets the same bytes. The unsigned
// product wraps modulo 2^32, and the top byte is taken because the low bits of such a generator
// repeat after short periods.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

}  // namespace

TEST(Digest, KnownAnswersOfEachType) {
  struct Case {
    KEL_DigestType type;
    const char* input;
    const char* hex;
  } cases[] = {
      {KEL_DIGEST_MD5, "", "D41D8CD98F00B204E9800998ECF8427E"},
      {KEL_DIGEST_MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {KEL_DIGEST_SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {KEL_DIGEST_SHA256, "abc",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {KEL_DIGEST_SHA256, "", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(c.type, c.input), c.hex) << c.input;
    EXPECT_EQ(std::strlen(c.hex), 2 * KEL_Digest::GetLength(c.type));
  }
}

TEST(Digest, UpdatesInPiecesEqualOneCallAndStartsAgainCleanly) {
  const std::string data = Pattern(100000);
  KEL_Digest digest(KEL_DIGEST_SHA256);
  ASSERT_TRUE(digest.IsValid());
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  // A digest dropped half-way must not leak into the next one.
  ASSERT_EQ(digest.Starts(), 1);
  ASSERT_EQ(digest.Update("garbage", 7), 1);
  ASSERT_EQ(digest.Starts(), 1);
  // 100000 bytes make twelve pieces of 7777 and a last one of 6676, which std::min cuts to size.
  // As 7777 is no multiple of SHA-256's 64-byte block, pieces end inside blocks and the digest
  // must carry the rest over.
  for (size_t at = 0; at < data.size(); at += 7777) {
    ASSERT_EQ(digest.Update(data.data() + at, std::min<size_t>(7777, data.size() - at)), 1);
  }
  uint32_t length = 0;
  ASSERT_EQ(digest.Finish(out, &length), 1);
  char text[65];
  KEL_Digest::ToHex(out, length, text, sizeof text);
  EXPECT_EQ(text, Hex(KEL_DIGEST_SHA256, data));
  // Finished: no update or second finish without a new start.
  EXPECT_EQ(digest.Update("x", 1), 0);
  EXPECT_EQ(digest.Finish(out), 0);
}

// A copy goes on from the same state as its source: two contents that share
// a beginning get their own digests from one pass over that beginning.
TEST(Digest, ACopyGoesOnFromTheSameState) {
  const std::string head = Pattern(5000), tailA = "first ending", tailB = "second";
  for (KEL_DigestType type : {KEL_DIGEST_SHA256, KEL_DIGEST_SHA1, KEL_DIGEST_MD5}) {
    KEL_Digest a(type), b(type);
    ASSERT_EQ(a.Starts(), 1);
    ASSERT_EQ(a.Update(head.data(), head.size()), 1);
    // `b` was never started itself: the copy alone puts it under way.
    ASSERT_EQ(b.CopyFrom(a), 1);
    // Both digests take their endings before either finishes, so a state shared instead of copied
    // would mix the two endings.
    ASSERT_EQ(a.Update(tailA.data(), tailA.size()), 1);
    ASSERT_EQ(b.Update(tailB.data(), tailB.size()), 1);
    unsigned char out[KEL_DIGEST_MAX_LENGTH];
    char text[2 * KEL_DIGEST_MAX_LENGTH + 1];
    uint32_t length = 0;
    ASSERT_EQ(a.Finish(out, &length), 1);
    KEL_Digest::ToHex(out, length, text, sizeof text);
    EXPECT_EQ(text, Hex(type, head + tailA));
    ASSERT_EQ(b.Finish(out, &length), 1);
    KEL_Digest::ToHex(out, length, text, sizeof text);
    EXPECT_EQ(text, Hex(type, head + tailB));
  }
  // Only from a digest under way, of the same type.
  KEL_Digest idle(KEL_DIGEST_SHA256), other(KEL_DIGEST_MD5), into(KEL_DIGEST_SHA256);
  EXPECT_EQ(into.CopyFrom(idle), 0);
  ASSERT_EQ(other.Starts(), 1);
  EXPECT_EQ(into.CopyFrom(other), 0);
  // The refused copies left `into` without a start, so it takes no data.
  EXPECT_EQ(into.Update("x", 1), 0);
}

// Two bytes need four digits and a NUL, five places in all. With four the call is refused and the
// text emptied, so the "0AF0" of the first call cannot be taken for a result.
TEST(Digest, HexTextRefusesAShortBuffer) {
  const unsigned char bytes[2] = {0x0A, 0xF0};
  char text[5] = "zzzz";
  EXPECT_EQ(KEL_Digest::ToHex(bytes, 2, text, 5), 1);
  EXPECT_STREQ(text, "0AF0");
  EXPECT_EQ(KEL_Digest::ToHex(bytes, 2, text, 4), 0);
  EXPECT_STREQ(text, "");
}

TEST(CalcFileSHA256, EqualsSha256sumAndFailsForMissingFiles) {
  qrxtest::TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{262144}, size_t{700001}}) {
    const std::string path = dir.WriteFile("f" + std::to_string(size), Pattern(size));
    char text[65];
    ASSERT_EQ(KEL_CalcFileSHA256(path.c_str(), text, sizeof text), 1) << size;
    std::string lower = ToolSum("sha256sum", path);
    // The file function writes lower-case digits, unlike ToHex. The cast to unsigned char is there
    // because tolower is undefined for negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(text, lower) << size;
    EXPECT_EQ(KEL_CalcFileSHA256(path.c_str(), text, 64), 0) << "text too short";
  }
  char text[65];
  EXPECT_EQ(KEL_CalcFileSHA256((dir / "missing").c_str(), text, sizeof text), 0);
  EXPECT_STREQ(text, "");
}

TEST(CalcFileSHA256, FailsOnAReadError) {
  qrxtest::TempDir dir;
  const std::string path = dir.WriteFile("f", Pattern(600000));
  // The second read fails, after the first has already fed the digest: a digest of only part of
  // the file must not be returned as a success.
  KEL_FaultArm(KEL_FAULT_READ, 2, EIO);
  char text[65];
  EXPECT_EQ(KEL_CalcFileSHA256(path.c_str(), text, sizeof text), 0);
  KEL_FaultDisarmAll();
}
