/*
 * Exercises the free helper functions of libquor: error and status texts, icons, signatures, path
 * splitting, date formats, report file names, service control and detection of a report's type.
 * Many tests run a table of inputs and preset the output to a marker such as "-", 77 or 99, so
 * they can tell an output left alone from one that was written. Some change process-wide state,
 * namely the test clock, environment variables or the service manager probe, and put it back at
 * their end.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/config/libquor.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_StringStor.h"
#include "platform/report/KEL_Report.h"
#include "platform/time/KEL_Clock.h"
#include "tests/support/TestEnv.h"

TEST(Libquor, ErrorTextsAndUnknownCodes) {
  const std::vector<std::pair<uint32_t, std::string>> known = {
      {101, "Error Accessing Source File"}, {106, "Disk Full"}, {109, "Access Denied"},
      {114, "File Name is Too Long"}, {123, "Directory Parsing Canceled"},
      {125, "Directory Name is Too Long"}, {128, "File Already Exists"},
      {130, "Too Many Errors"}, {132, "Read-Only File System"}, {135, "Too Many Nested Folders"},
      {142, "Destination Changed, Not Processed"}};
  char buf[128];
  for (const auto& [code, text] : known) {
    ASSERT_EQ(KEL_QuorGetErrorDescr(code, buf, sizeof buf), 1);
    EXPECT_EQ(buf, text) << code;
  }
  for (uint32_t code = 101; code <= 137; ++code) {
    KEL_QuorGetErrorDescr(code, buf, sizeof buf);
    // From 101 to 137 just 124 and 129 have no text of their own and fall back to the form
    // starting with ERR.
    EXPECT_EQ(std::strncmp(buf, "ERR ", 4) == 0, code == 124 || code == 129) << code;
  }
  // Set once, ahead of the lookups: the fallback appends the last error, so code 124 reads "ERR
  // 124:" followed by the value of ENOENT. The lookups in between must not disturb it.
  KEL_SetLastErrorFromErrno(ENOENT);
  KEL_QuorGetErrorDescr(136, buf, sizeof buf);
  EXPECT_STREQ(buf, "Source Directory Is Empty");
  KEL_QuorGetErrorDescr(137, buf, sizeof buf);
  EXPECT_STREQ(buf, "Source Directory Changed Since It Was Scanned");
  for (uint32_t code : {124u, 129u, 100u, 138u, 0u}) {
    KEL_QuorGetErrorDescr(code, buf, sizeof buf);
    EXPECT_EQ(buf, "ERR " + std::to_string(code) + ":" + std::to_string(ENOENT));
  }
  char small[5];
  std::memset(small, 'x', sizeof small);
  // A length of 4 leaves room for three characters and the terminator. Cutting the text still
  // counts as success.
  EXPECT_EQ(KEL_QuorGetErrorDescr(106, small, 4), 1);
  EXPECT_STREQ(small, "Dis");
  EXPECT_EQ(small[4], 'x') << "nothing is written past the length";
}

TEST(Libquor, StatusTextsIconsAndSignatures) {
  const char* statuses[] = {"Loading", "Ready", "Warning", "Error", "Unknown", "Unknown"};
  for (uint32_t s = 0; s < 6; ++s) EXPECT_STREQ(KEL_QuorGetReportStatusDescr(s), statuses[s]);
  EXPECT_STREQ(KEL_QuorGetReportStatusIcon(2), ":/images/warning_16px.png");
  EXPECT_STREQ(KEL_QuorGetReportStatusIcon(3), ":/images/error_16px.png");
  EXPECT_STREQ(KEL_QuorGetCommandIcon(0), ":/images/quor_search.png");
  EXPECT_STREQ(KEL_QuorGetCommandIcon(10), ":/images/quor_monitor_16px.png");
  EXPECT_STREQ(KEL_QuorGetCommandIcon(11), ":/images/quor_errors_16px.png");
  const std::pair<uint32_t, const char*> tasks[] = {
      {0, ":/images/quor_error_16px.png"},    {24, ":/images/quor_error_16px.png"},
      {1, ":/images/quor_ready_16px.png"},    {10, ":/images/pending_task_16px.png"},
      {11, ":/images/yar_16px.png"},          {12, ":/images/quor_warning_16px.png"},
      {22, ":/images/quor_warning_16px.png"}, {23, ":/images/quor_warning_16px.png"},
      {17, ":/images/led_orange_16px.png"},   {2, ":/images/quor_errors_16px.png"}};
  for (const auto& [state, icon] : tasks) EXPECT_STREQ(KEL_QuorGetTaskStatusIcon(state), icon);

  const struct {
    const char* text;
    uint32_t type;
  } sigs[] = {{"SHA256", 0}, {"SHA1", 1}, {"MD5", 2}, {"sha1", 0xFFFFFFFF}, {"SHA1 ", 0xFFFFFFFF}, {"", 0xFFFFFFFF}};
  for (const auto& s : sigs) EXPECT_EQ(KEL_QuorGetSignatureType(s.text), s.type) << s.text;
  EXPECT_EQ(KEL_QuorGetSignatureLength(0), 32u);
  EXPECT_EQ(KEL_QuorGetSignatureLength(3), 0u);
  EXPECT_STREQ(KEL_QuorGetSignatureName(1), "SHA1 Signature");
  EXPECT_STREQ(KEL_QuorGetSignatureSName(7), "Invalid Signature Type");

  tagKEL_HASH_SIGNATURE sig{};
  // Gives each byte a predictable value: 0xD4, then 0xD4 + 7 = 0xDB, then 0xE2, which is the
  // "D4DBE2" expected below. The cast keeps the low 8 bits once the sum passes 255.
  for (int i = 0; i < 32; ++i) sig.data[i] = static_cast<uint8_t>(0xD4 + i * 7);
  char hex[80];
  KEL_HashBuildSignatureString(&sig, 2, hex, sizeof hex);
  // The type decides how many bytes are printed, two digits each: 16 for MD5 make 32 characters,
  // 32 for SHA256 make 64. An unknown type overwrites the buffer with an empty text.
  EXPECT_EQ(std::strlen(hex), 32u);
  EXPECT_EQ(std::string(hex, 6), "D4DBE2");
  KEL_HashBuildSignatureString(&sig, 0, hex, sizeof hex);
  EXPECT_EQ(std::strlen(hex), 64u);
  KEL_HashBuildSignatureString(&sig, 9, hex, sizeof hex);
  EXPECT_STREQ(hex, "");
}

TEST(Libquor, PathSplittersAndImageTest) {
  // The functions treat dots differently. "fileonly" cuts at the first dot after the first
  // character, so "a.b.c" gives "a" and ".a.b" gives ".a"; "extract" also cuts at a leading dot,
  // so ".hidden" gives an empty name. "dir" wants the folder just above the last slash, and "sub"
  // the text after it, failing if there is none. A backslash does not separate.
  struct Case {
    const char* fn;
    const char* in;
    int result;
    const char* out;
  } cases[] = {
      {"dir", "/a/b/x.txt", 1, "b"},   {"dir", "/a/b/", 1, "b"},     {"dir", "x.txt", 0, "-"},
      {"dir", "/x.txt", 0, "-"},       {"dir", "", 0, "-"},          {"fileonly", "a.b.c", 1, "a"},
      {"fileonly", ".bashrc", 1, ".bashrc"}, {"fileonly", ".a.b", 1, ".a"}, {"fileonly", "", 1, ""},
      {"sub", "/a/b/c", 1, "c"},       {"sub", "/a/b/", 0, "-"},     {"sub", "abc", 0, "-"},
      {"sub", "a\\b", 0, "-"},         {"extract", "/d/archive.tar.gz", 1, "archive"},
      {"extract", "/d/.hidden", 1, ""}, {"extract", "name", 1, "name"},
  };
  for (const auto& c : cases) {
    char out[64] = "-";
    const std::string fn = c.fn;
    int r = fn == "dir"        ? KEL_QuorGetDirNameOnly(c.in, out, sizeof out)
            : fn == "fileonly" ? KEL_QuorGetFileNameOnly(c.in, out, sizeof out)
            : fn == "sub"      ? KEL_QuorGetSubDirName(c.in, out, sizeof out)
                               : KEL_QuorExtractName(c.in, out, sizeof out);
    EXPECT_EQ(r, c.result) << c.fn << " " << c.in;
    EXPECT_STREQ(out, c.out) << c.fn << " " << c.in;
  }
  char tiny[4] = "-";
  // "longname" needs 9 bytes with its terminator and 4 are given.
  EXPECT_EQ(KEL_QuorGetSubDirName("/a/longname", tiny, sizeof tiny), 0) << "a cut name is refused";

  struct Split {
    const char* in;
    int result;
    const char* dir;
    const char* name;
    const char* ext;
  } splits[] = {{"/d/archive.tar.gz", 1, "/d", "archive.tar", "gz"},
                {"/d/.hidden", 1, "/d", ".hidden", "-"},
                {"/d/noext", 1, "/d", "noext", "-"},
                {"/top", 1, "", "top", "-"},
                {"file.txt", 0, "-", "-", "-"},
                {"", 0, "-", "-", "-"}};
  for (const auto& s : splits) {
    char dir[KEL_QUOR_SPLIT_SIZE] = "-", name[KEL_QUOR_SPLIT_SIZE] = "-", ext[KEL_QUOR_SPLIT_SIZE] = "-";
    EXPECT_EQ(KEL_QuorSplitFileName(s.in, dir, name, ext), s.result) << s.in;
    EXPECT_STREQ(dir, s.dir) << s.in;
    EXPECT_STREQ(name, s.name) << s.in;
    EXPECT_STREQ(ext, s.ext) << s.in;
  }
  // The folder part alone is one character longer than KEL_QUOR_SPLIT_SIZE, so it cannot fit and
  // the split is refused.
  const std::string longPath = "/" + std::string(KEL_QUOR_SPLIT_SIZE, 'd') + "/f.txt";
  char dir[KEL_QUOR_SPLIT_SIZE], name[KEL_QUOR_SPLIT_SIZE], ext[KEL_QUOR_SPLIT_SIZE];
  EXPECT_EQ(KEL_QuorSplitFileName(longPath.c_str(), dir, name, ext), 0);

  for (const char* yes : {"photo.jpeg", "/x/PHOTO.Tif", "a.xpm", "b.JPG"})
    EXPECT_EQ(KEL_IsImagePreviewSupported(yes), 1) << yes;
  // The dot has to belong to the last path part, which rules out "/dir.jpg/x", and the extension
  // must match as a whole, so one that merely begins with jpg is refused.
  for (const char* no : {"photo.webp", "photo", "photo.", "/dir.jpg/x", "a.jpgjpgjpgjpgjpg"})
    EXPECT_EQ(KEL_IsImagePreviewSupported(no), 0) << no;
}

TEST(Libquor, DateAndTimeFormats) {
  const tagKEL_DATE date{2024, 3, 5, 2};
  const tagKEL_TIME time{14, 3, 9};
  const tagKEL_DATE_TIME dt{2024, 3, 5, 14, 3, 9};
  // Format 0 puts the day first with a month name, 1 uses numbers, 2 and 3 put the year first, and
  // the unknown 9 acts like 0. A null separator means none. The "%s" separator must come out
  // literally, which shows it is not taken as a format string. A month outside 1 to 12 returns 0
  // and still clears the buffer.
  struct Case {
    std::function<int(char*, size_t)> call;
    int result;
    const char* text;
  } cases[] = {
      {[&](char* o, size_t n) { return KEL_QuorBuildDateTimeString(&dt, o, n); }, 1, "05/Mar/2024 14:03:09"},
      {[&](char* o, size_t n) { return KEL_QuorBuildDateTimeStringFs(&dt, o, n); }, 1, "05032024_140309"},
      {[&](char* o, size_t n) { return KEL_QuorBuildDateString(&date, o, n); }, 1, "05/Mar/2024"},
      {[&](char* o, size_t n) { return KEL_QuorBuildDateStringEx(&date, o, n); }, 1, "05/03/2024"},
      {[&](char* o, size_t n) { return KEL_QuorBuildTimeString(&time, o, n); }, 1, "14:03:09"},
      {[&](char* o, size_t n) { return KEL_QuorFormatDateString(&date, 0, nullptr, o, n); }, 1, "05Mar2024"},
      {[&](char* o, size_t n) { return KEL_QuorFormatDateString(&date, 1, ".", o, n); }, 1, "05.03.2024"},
      {[&](char* o, size_t n) { return KEL_QuorFormatDateString(&date, 2, "-", o, n); }, 1, "2024-Mar-05"},
      {[&](char* o, size_t n) { return KEL_QuorFormatDateString(&date, 3, "/", o, n); }, 1, "2024/03/05"},
      {[&](char* o, size_t n) { return KEL_QuorFormatDateString(&date, 9, "%s", o, n); }, 1, "05%sMar%s2024"},
      {[&](char* o, size_t n) { return KEL_QuorGetMonthSName(12, o, n); }, 1, "Dec"},
      {[&](char* o, size_t n) { return KEL_QuorGetMonthSName(13, o, n); }, 0, ""},
      {[&](char* o, size_t n) { return KEL_QuorGetMonthSName(0, o, n); }, 0, ""},
      {[&](char* o, size_t n) { return KEL_QuorGetMonthSName(-3, o, n); }, 0, ""},
  };
  for (const auto& c : cases) {
    char out[64] = "-";
    EXPECT_EQ(c.call(out, sizeof out), c.result) << c.text;
    EXPECT_STREQ(out, c.text);
  }
  const tagKEL_DATE bad{2024, -4, 5, 0};
  char out[64];
  KEL_QuorBuildDateString(&bad, out, sizeof out);
  EXPECT_STREQ(out, "05//2024") << "a month outside 1..12 has no name";

  struct Extract {
    const char* text;
    int result;
    int day, month, year;
  } extracts[] = {{"05/03/2024", 1, 5, 3, 2024}, {"5//3/2024", 1, 5, 3, 2024},
                  {"05/03", 0, 0, 0, 0}, {"", 0, 0, 0, 0}};
  for (const auto& e : extracts) {
    tagKEL_DATE d{};
    EXPECT_EQ(KEL_QuorExtractDate(e.text, &d), e.result) << e.text;
    if (e.result) {
      EXPECT_EQ(d.day, e.day);
      EXPECT_EQ(d.month, e.month);
      EXPECT_EQ(d.year, e.year);
    }
  }
}

TEST(Libquor, ReportFileNames) {
  // The made-up names contain date and time to the second, so the clock has to stand still for the
  // expected texts to match.
  KEL_SetTestClockLocal(2024, 3, 5, 9, 7, 3);
  qrxtest::TempDir dir;
  // Copied now because HOME is unset further down and must be restored from this value.
  const std::string home = getenv("HOME");
  const std::string file = dir / "given.out";
  struct Case {
    uint32_t format;
    std::string location;
    std::string expected;
  } cases[] = {
      {0, "", home + "/Quorix File Search Report 05-Mar-2024 090703.html"},
      {1, dir.path(), dir.path() + "/Quorix File Search Report 05-Mar-2024 090703.txt"},
      {5, dir.path() + "/", dir.path() + "/Quorix File Search Report 05-Mar-2024 090703.txt"},
      {6, dir.path(), dir.path() + "/Quorix File Search Report 05-Mar-2024 090703.txt"},
      {2, dir.path(), dir.path() + "/Quorix File Search Report 05-Mar-2024 090703.csv"},
      {3, dir.path(), dir.path() + "/Quorix File Search Report 05-Mar-2024 090703.qzr"},
      {0, file, file},
  };
  for (const auto& c : cases) {
    char out[4096] = "-";
    EXPECT_EQ(KEL_QuorBuildReportFileName(c.format, "File Search", c.location.c_str(), out, sizeof out), 1);
    EXPECT_EQ(out, c.expected);
  }
  // A folder spelled with its "/" that is not there: refused, never taken
  // as a file of the folder's name; without the "/" it is the file asked for.
  const std::string missing = dir / "reports";
  for (const std::string& location : {missing + "/", missing + "//"}) {
    qrxtest::ReportCapture capture;
    char out[4096] = "-";
    EXPECT_EQ(KEL_QuorBuildReportFileName(0, "File Search", location.c_str(), out, sizeof out), 0);
    EXPECT_EQ(capture.texts(),
              std::vector<std::string>{"The report folder " + location + " does not exist"});
    // The trailing slash alone makes it a folder request, even though no such folder exists.
    EXPECT_EQ(KEL_QuorIsReportNameMadeUp(location.c_str()), 1);
  }
  EXPECT_EQ(KEL_QuorIsReportNameMadeUp(missing.c_str()), 0);
  EXPECT_EQ(KEL_QuorIsReportNameMadeUp(file.c_str()), 0);
  EXPECT_EQ(KEL_QuorIsReportNameMadeUp(dir.path().c_str()), 1);
  for (uint32_t format : {4u, 7u}) {
    qrxtest::ReportCapture capture;
    char out[256] = "-";
    EXPECT_EQ(KEL_QuorBuildReportFileName(format, "X", "", out, sizeof out), 0);
    EXPECT_EQ(capture.texts(), std::vector<std::string>{"Invalid report type - " + std::to_string(format)});
  }
  // Without a location the name lands in the user's documents folder, also
  // when HOME is unset.
  const std::string docs = dir / "My Docs";
  ASSERT_EQ(0, mkdir(docs.c_str(), 0700));
  qrxtest::TempDir scratch;
  const std::string dirsFile = std::string(getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
  // The entry ends in a slash, yet the expected path has a single one. rename works only within
  // one file system, so the scratch folder and XDG_CONFIG_HOME must share one.
  ASSERT_EQ(0, rename(scratch.WriteFile("d", "XDG_DOCUMENTS_DIR=\"" + docs + "/\"\n").c_str(),
                      dirsFile.c_str()));
  for (bool unsetHome : {false, true}) {
    // The second round relies on the entry being an absolute path, which needs no HOME to resolve.
    if (unsetHome) unsetenv("HOME");
    char out[4096] = "-";
    EXPECT_EQ(KEL_QuorBuildReportFileName(0, "File Search", "", out, sizeof out), 1);
    EXPECT_EQ(out, docs + "/Quorix File Search Report 05-Mar-2024 090703.html") << unsetHome;
  }
  setenv("HOME", home.c_str(), 1);
  unlink(dirsFile.c_str());

  char small[20];
  EXPECT_EQ(KEL_QuorBuildReportFileName(0, "File Search", dir.path().c_str(), small, sizeof small), 0)
      << "a path that does not fit is refused, not cut";
  // A plain TEST has no TearDown, so the clock is released by hand.
  KEL_ClearTestClock();
}

TEST(Libquor, ServiceControlFailsWithItsOwnMessagesWithoutAManager) {
  qrxtest::TempDir dir;
  // Points the check for a service manager at a path that does not exist, so the calls fail in the
  // same way on a machine that has one.
  KEL_QuorSetServiceManagerProbe((dir / "no-manager").c_str());
  uint32_t state = 99;
  struct Case {
    std::function<int()> call;
    const char* message;
  } cases[] = {
      {[] { return KEL_QuorServiceRegister("quorixs", "/usr/bin/quorixs"); },
       "Unable to connect to service control manager."},
      {[] { return KEL_QuorServiceUnregister("quorixs"); },
       "Unable to connect to the service control manager."},
      {[] { return KEL_QuorServiceStart("quorixs"); },
       "Unable to connect to the service control manager."},
      {[] { return KEL_QuorServiceStop("quorixs"); },
       "Unable to connect to the service control manager"},
      {[&] { return KEL_QuorServiceStatus("quorixs", &state); },
       "Unable connect to the service control manager"},
  };
  for (const auto& c : cases) {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(c.call(), 0) << c.message;
    // Compares the whole list of reports, so each call must give exactly one message, matching to
    // the final period.
    EXPECT_EQ(capture.texts(), std::vector<std::string>{c.message});
  }
  // The status call replaces the 99 with 0 even though it fails.
  EXPECT_EQ(state, 0u);
  KEL_QuorSetServiceManagerProbe(nullptr);
}

TEST(Libquor, ReportTypeIsSniffedFromTheStateHeader) {
  qrxtest::TempDir dir;
  // Writes a State object followed by a plain record line, the layout that detection has to cope
  // with. Leaving out the type gives a well-formed header without FileType.
  auto writeReport = [&](const std::string& name, bool withType, uint32_t type) {
    const std::string path = dir / name;
    KEL_StringStor store;
    EXPECT_EQ(store.Create(path.c_str()), 1);
    KEL_ConfigObj state("State");
    state.AddField("Version", "5.0.25");
    if (withType) state.AddField("FileType", type);
    state.Serialize(&store);
    store.WriteString("%s", "record line after the header");
    EXPECT_EQ(store.Close(), 1);
    return path;
  };
  for (uint32_t type : {201u, 202u, 203u, 204u, 205u, 206u, 208u}) {
    const std::string path = writeReport("r" + std::to_string(type) + ".qzr", true, type);
    qrxtest::ReportCapture capture;
    uint32_t got = 0;
    EXPECT_EQ(KEL_QuorGetReportType(path.c_str(), &got), 1);
    EXPECT_EQ(got, type);
    EXPECT_EQ(capture.count(), 0u);
  }
  {
    // A header far above what a load may build still gives its type at
    // once: only its lines are walked.
    std::string big = "{ State\nt Version\n= 5.0.25\n{ Inputs\nu 7 FileType\n}\n";
    for (int i = 0; i < 1500000; ++i) big += "h 1\n";
    big += "u 203 FileType\n}\nrecord\n";
    const std::string path = dir.WriteFile("big.qzr", big);
    qrxtest::ReportCapture capture;
    uint32_t got = 0;
    EXPECT_EQ(KEL_QuorGetReportType(path.c_str(), &got), 1);
    EXPECT_EQ(got, 203u) << "a field of a child object is not the header's";
    EXPECT_EQ(capture.count(), 0u);
  }
  const std::string noType = writeReport("none.qzr", false, 0);
  const std::string missing = dir / "missing.qzr";
  const std::string garbage = dir.WriteFile("garbage.qzr", "\x01\x02 not a report\n");
  struct Case {
    std::string path;
    const char* message;  // null: 0 without a message of its own
  } cases[] = {{noType, "Error (File Type is Missing) loading report file - "},
               {missing, "Error loading report file - "},
               {garbage, nullptr}};
  for (const auto& c : cases) {
    qrxtest::ReportCapture capture;
    uint32_t got = 77;
    EXPECT_EQ(KEL_QuorGetReportType(c.path.c_str(), &got), 0) << c.path;
    // A failed call leaves the caller's value alone, unlike the service status above.
    EXPECT_EQ(got, 77u);
    if (c.message) {
      EXPECT_TRUE(capture.Has(c.message + c.path)) << c.path;
    }
  }
}
