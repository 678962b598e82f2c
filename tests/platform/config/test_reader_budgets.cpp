// Crafted inputs against every loader of the platform: each is refused or
// read within its budget, with one report, and no load makes the process
// grow past a few hundred MB.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_GZFile.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/TestEnv.h"

namespace {

// CRC-32 worked out bit by bit with the reflected polynomial. When the low bit is set, `0u - 1` is
// an all-ones mask and the polynomial is folded in; when it is clear the mask is 0 and the step is
// a plain shift.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  // Reading the bytes as unsigned char keeps one such as 0xff from sign-extending into the upper
  // bits of crc.
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A well-framed binary configuration file around `payload`.
std::string Framed(const std::string& payload) {
  std::string data("QRXCONF\x1a", 8);
  // The explicit length keeps the three NUL bytes; without it the string would end after \x01.
  data += std::string("\x01\x00\x00\x00", 4);
  Put32(&data, static_cast<uint32_t>(payload.size()));
  data += payload;
  // The argument is evaluated before Put32 appends, so the checksum covers everything ahead of it
  // and not itself. It has to match, or a loader could refuse the file for its framing before it
  // reaches a budget.
  Put32(&data, Crc32(data));
  return data;
}

// Root object with `count` unnamed 16-bit fields: 3 bytes each in the file.
std::string WideBinary(uint32_t count) {
  // One NUL byte, the count, then the fields: 2000000 of them make a payload of 1 + 4 + 6000000 =
  // 6000005 bytes.
  std::string payload("\x00", 1);
  Put32(&payload, count);
  for (uint32_t i = 0; i < count; ++i) payload += std::string("\x03\x01\x00", 3);
  return Framed(payload);
}

// `depth` objects, each holding the next.
std::string DeepBinary(uint32_t depth) {
  std::string payload;
  for (uint32_t i = 0; i < depth; ++i) {
    payload.push_back('\0');
    // Each object but the innermost announces one child. A depth of 3 gives the counts 1, 1, 0 in
    // 15 bytes.
    Put32(&payload, i + 1 < depth ? 1 : 0);
  }
  return Framed(payload);
}

// The sanitizers keep shadow memory beside every byte the program uses, so
// the process's peak size says nothing about the loaders' budgets there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
// This check sits in an #if of its own because a preprocessor without __has_feature could not
// parse the call.
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// On Linux ru_maxrss is in kilobytes and is the peak of the whole process. It does not fall when a
// load frees its memory, so one reading after the loop covers every case.
long MaxRssMb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

}  // namespace

TEST(ReaderBudgets, CraftedInputsAreRefusedOrReadWithinBudget) {
  qrxtest::TempDir dir;
  struct Case {
    const char* name;
    std::function<int()> load;  // 1 read, 0 refused
    int expected;
    const char* report;  // part of the one report, or none
  };
  const std::string wide = dir.WriteFile("wide.qzn", WideBinary(2000000));
  const std::string fits = dir.WriteFile("fits.qzn", WideBinary(200000));
  const std::string deep = dir.WriteFile("deep.qzn", DeepBinary(200));
  std::string header = "{ State\n";
  for (int i = 0; i < 1500000; ++i) header += "h 1\n";
  header += "}\n";
  const std::string lines = dir.WriteFile("header.qzr", header);
  std::string xml = "<a>";
  for (int i = 0; i < 600000; ++i) xml += "<b/>";
  xml += "</a>";
  const std::string wideXml = dir.WriteFile("wide.xml", xml);
  const std::string gz = dir / "cut.gz";
  {
    KEL_GZFile out(gz.c_str(), "wb");
    for (int i = 0; i < 20000; ++i) out.WriteString(("line " + std::to_string(i)).c_str());
    ASSERT_EQ(out.Close(), 1);
    std::string whole = qrxtest::ReadFile(gz);
    // A gzip trailer is 8 bytes long, so cutting 12 also takes the last 4 bytes of compressed data
    // and the stream ends in the middle.
    dir.WriteFile("cut.gz", whole.substr(0, whole.size() - 12));
  }
  const std::string textFile = dir / "text.qzr";

  const Case cases[] = {
      {"wide binary file", [&] { KEL_ConfigObj o; return o.Load(wide.c_str()); }, 0,
       "too many fields"},
      {"binary file within budget",
       [&] {
         KEL_ConfigObj o;
         return o.Load(fits.c_str()) && o.GetFieldCount() == 200000 ? 1 : 0;
       },
       1, nullptr},
      {"deep binary file", [&] { KEL_ConfigObj o; return o.Load(deep.c_str()); }, 0,
       "nested too deeply"},
      {"huge line-form header",
       [&] {
         KEL_StringStor store;
         KEL_ConfigObj o;
         return store.Open(lines.c_str()) && o.Deserialize(&store);
       },
       0, "too many fields"},
      {"wide XML file",
       [&] {
         KEL_XmlParser parser(1, 1);
         KEL_XmlFile file;
         return parser.LoadXmlFile(wideXml.c_str(), &file);
       },
       0, "too many elements"},
      {"truncated gzip",
       [&] {
         KEL_GZFile in(gz.c_str(), "rb");
         char buf[4096];
         uint32_t n = 0;
         int ok;
         // The loop ends on a failed read (ok is 0) or at the end of the data (n is 0); ok tells
         // the two apart afterwards.
         while ((ok = in.Read(buf, sizeof buf, &n)) && n) {
         }
         if (!ok) KEL_REPORT(KEL_LEVEL_ERROR, "cannot read %s", gz.c_str());
         return ok;
       },
       0, "cannot read"},
      {"2 MiB text in the line form",
       [&] {
         KEL_ConfigObj o("State");
         o.AddField("Big", std::string(2u << 20, 'x'));
         KEL_StringStor store;
         // -1 matches neither expected value, so a failed setup cannot pass for a refusal.
         if (!store.Create(textFile.c_str())) return -1;
         const int ok = o.Serialize(&store);
         store.Close();
         return ok;
       },
       0, "text too long for a line"},
      {"1 MiB text less its line prefix reads back",
       [&] {
         KEL_ConfigObj o("State");
         // If an escaped newline takes two bytes, this field comes to the same kMaxLine - 2 bytes
         // as the plain one below: with a limit of 1048576, 524287 newlines make 1048574 bytes.
         o.AddField("Big", std::string(KEL_StringStor::kMaxLine / 2 - 1, '\n'));
         o.AddField("Plain", std::string(KEL_StringStor::kMaxLine - 2, 'y'));
         KEL_StringStor store;
         if (!store.Create(textFile.c_str()) || !o.Serialize(&store) || !store.Close()) return -1;
         KEL_StringStor in;
         KEL_ConfigObj back("State");
         return in.Open(textFile.c_str()) && back.Deserialize(&in) && back.IsEqual(o) ? 1 : 0;
       },
       1, nullptr},
  };
  for (const Case& c : cases) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(c.load(), c.expected) << c.name;
    if (c.report) {
      EXPECT_EQ(capture.count(), 1u) << c.name;
      // A file that cannot be opened may give 0 as well; the text of the report ties the refusal
      // to the intended cause.
      EXPECT_TRUE(capture.HasSubstring(c.report)) << c.name;
    } else {
      EXPECT_EQ(capture.count(), 0u) << c.name;
    }
  }
  if (!kUnderSanitizer) {
    EXPECT_LT(MaxRssMb(), 512) << "a load grew past its budget";
  }
}
