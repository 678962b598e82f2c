// SHA-256 of whole files against known digests.
#include <gtest/gtest.h>

#include <string>

#include "platform/hash/KEL_Sha256File.h"
#include "tests/support/TestEnv.h"

TEST(Sha256File, KnownDigestsAndFailures) {
  qrxtest::TempDir dir;
  const struct {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.size());
    // The size in the name keeps the files apart: f0, f3 and f1000000.
    const std::string path = dir.WriteFile("f" + std::to_string(c.content.size()), c.content);
    char out[65];
    ASSERT_EQ(1, KEL_CalcFileSHA256(path.c_str(), out, sizeof(out)));
    EXPECT_STREQ(c.digest, out);
    // 64 places hold the digits but not the NUL, so the call must refuse, although the same file
    // has just been digested.
    char shortBuffer[64];
    EXPECT_EQ(0, KEL_CalcFileSHA256(path.c_str(), shortBuffer, sizeof(shortBuffer)));
  }
  // Starting from "x" shows that the failing call itself empties the text.
  char out[65] = "x";
  EXPECT_EQ(0, KEL_CalcFileSHA256((dir / "missing").c_str(), out, sizeof(out)));
  EXPECT_STREQ("", out);
}
