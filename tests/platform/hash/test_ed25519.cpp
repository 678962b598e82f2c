// Ed25519 signing and checking with key pairs made for the test.
#include <gtest/gtest.h>

#include <string>

#include "platform/hash/KEL_Ed25519.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// One signature made with mine.pem is checked again and again, each case changing a single input,
// so a wrong result points at that input.
TEST(Ed25519, SignaturesVerifyOnlyForTheirDataAndKey) {
  TempDir dir;
  std::string mine;
  std::string other;
  ASSERT_TRUE(qrxtest::MakeEd25519Key(dir / "mine.pem", &mine));
  ASSERT_TRUE(qrxtest::MakeEd25519Key(dir / "other.pem", &other));
  // The public key is text: 64 hexadecimal digits for 32 bytes. The signature below also has
  // length 64, but in raw bytes.
  ASSERT_EQ(64u, mine.size());
  ASSERT_NE(mine, other);

  // The explicit length, 16 + 1 + 10 = 27, keeps the NUL and what follows it; without it the
  // string would end at "bytes".
  const std::string data("descriptor bytes\0with a NUL", 27);
  std::string signature;
  ASSERT_EQ(1, KEL_Ed25519::Sign((dir / "mine.pem").c_str(), data.data(), data.size(), &signature));
  ASSERT_EQ(64u, signature.size());
  EXPECT_EQ(1, KEL_Ed25519::Verify(mine.c_str(), data.data(), data.size(), signature));

  std::string changedData = data;
  // Flipping the lowest bit changes the byte whatever its value, which matters for the signature,
  // whose bytes differ with each key made.
  changedData[3] ^= 1;
  std::string changedSignature = signature;
  changedSignature[10] ^= 1;
  std::string upperKey = mine;
  for (char& c : upperKey) c = static_cast<char>(toupper(c));
  struct Case {
    const char* name;
    std::string key;
    std::string data;
    std::string signature;
    int expected;
  };
  const Case cases[] = {
      {"upper-case key digits", upperKey, data, signature, 1},
      {"one data byte changed", mine, changedData, signature, 0},
      {"one signature byte changed", mine, data, changedSignature, 0},
      {"another key", other, data, signature, 0},
      {"signature cut", mine, data, signature.substr(0, 63), 0},
      {"key cut", mine.substr(0, 62), data, signature, 0},
      {"key too long", mine + "00", data, signature, 0},
      {"key not hexadecimal", "x" + mine.substr(1), data, signature, 0},
      {"empty key", "", data, signature, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, KEL_Ed25519::Verify(c.key.c_str(), c.data.data(), c.data.size(), c.signature)) << c.name;
  }
}

// The public key read from pub.pem must equal the one reported when the pair was made.
TEST(Ed25519, KeyFilesAreReadOrRefusedWithOneReport) {
  TempDir dir;
  std::string publicHex;
  ASSERT_TRUE(qrxtest::MakeEd25519Key(dir / "key.pem", &publicHex));
  ASSERT_EQ(0, qrxtest::RunProgram({"openssl", "pkey", "-in", dir / "key.pem", "-pubout", "-out", dir / "pub.pem"}));
  std::string fromPublic;
  ASSERT_EQ(1, KEL_Ed25519::PublicKeyFromPem((dir / "pub.pem").c_str(), &fromPublic));
  EXPECT_EQ(publicHex, fromPublic);

  // A public key cannot sign; other key types and other files are no keys.
  ASSERT_EQ(0, qrxtest::RunProgram({"openssl", "genpkey", "-algorithm", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:prime256v1", "-out", dir / "ec.pem"}));
  dir.WriteFile("text.pem", "no key here");
  for (const char* file : {"pub.pem", "ec.pem", "text.pem", "missing.pem"}) {
    SCOPED_TRACE(file);
    // A new capture for each file, so the count of one belongs to that file alone.
    ReportCapture reports;
    std::string signature;
    EXPECT_EQ(0, KEL_Ed25519::Sign((dir / file).c_str(), "x", 1, &signature));
    EXPECT_EQ(1u, reports.count());
  }
  // pub.pem is left out here: it cannot sign, but it is a proper source for a public key.
  for (const char* file : {"ec.pem", "text.pem", "missing.pem"}) {
    ReportCapture reports;
    std::string key;
    EXPECT_EQ(0, KEL_Ed25519::PublicKeyFromPem((dir / file).c_str(), &key)) << file;
    EXPECT_EQ(1u, reports.count());
  }
}

}  // namespace
