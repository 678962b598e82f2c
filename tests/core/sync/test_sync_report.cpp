// The synchronisation report: counters, the "SyncState" file and what its
// loader refuses.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/report/KEL_StateSeal.h"
#include "core/sync/KEL_SyncReport.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

// Names a line store must carry exactly.
const std::vector<std::string> kNames = {
    "plain.txt", "with blanks in it.txt", "  leading blanks", "*", "new\nline", "carriage\rreturn",
    "back\\slash\\n", "\xff\xfe invalid UTF-8", "trailing blank ",
};

class SyncReportTest : public ::testing::Test {
 protected:
  // Builds an action completely before adding it to the report. A null folder becomes id -1 and a
  // null name leaves the action unnamed, which is not the same as an empty name.
  tagKEL_SYNC_ACTION* Add(KEL_SyncReport* report, uint32_t type, const char* source,
                          const char* dest, const std::string* name, uint64_t size, int gz = 0,
                          int link = 0, uint32_t selected = 1) {
    tagKEL_SYNC_ACTION* a = report->NewAction();
    EXPECT_NE(a, nullptr);
    a->type = type;
    a->selected = selected;
    // The source is registered before the destination, so in a new report the first pair gets ids
    // 0 and 1. The edits in DamagedStateFilesAreRefused rely on these numbers.
    a->sourceId = source ? static_cast<int32_t>(report->GetPathId(source)) : -1;
    a->destId = dest ? static_cast<int32_t>(report->GetPathId(dest)) : -1;
    a->gz = gz;
    a->link = link;
    a->size = size;
    if (name) {
      // The name goes in with its length, as raw bytes; one of the test names is not valid UTF-8.
      EXPECT_EQ(report->SetActionName(a, name->data(), name->size()), 1);
    }
    report->AddAction(a);
    return a;
  }

  // One action of every type the scanner makes and a few it never makes,
  // over folders whose names need escaping.
  void Fill(KEL_SyncReport* report) {
    // Written without escaping, the part after the line break would read as a path table line of
    // its own, giving id 7 to /etc.
    const char* s = " /src\n7 /etc";
    const char* d = "/dst/*/x\\y";
    uint64_t size = 1;
    for (const std::string& name : kNames) {
      // This call moves the size on and the next two reuse it, so it has to come first. The sizes
      // run 7, 49, 343 and so on up to 40353607 for the ninth name, which lets a mixed-up row
      // show.
      Add(report, 1, s, d, &name, size *= 7, 1, 0);
      Add(report, 2, s, d, &name, size, 0, 1, 0);
      Add(report, 6, nullptr, d, &name, size);
    }
    Add(report, 4, s, d, nullptr, 0);
    // The folders are swapped here, so each path is used both as a source and as a destination.
    Add(report, 3, d, s, nullptr, 0, 0, 0, 0);
    Add(report, 8, nullptr, d, nullptr, 0);
    Add(report, 5, s, nullptr, &kNames[0], 5);
    // An action with no folder and no name: both ids are -1.
    Add(report, 7, nullptr, nullptr, nullptr, 0);
    // The counters are fed by hand, apart from the actions added above, so the values expected
    // after loading follow from these calls alone.
    report->AddTotalFiles();
    // Above 32 bits, so a total cut to that width on saving or loading would show.
    report->AddTotalSpace(uint64_t{1} << 40);
    report->AddSyncFile(12345);
    report->AddSyncDir();
    report->AddSelectedFile(999);
    report->SetProcessStatus(1);
    // The title is expected not to survive: the loaded report must show the default one.
    report->SetReportTitle("not stored");
  }

  struct Row {
    uint32_t type, selected;
    std::string source, dest, name;
    // Tells an action without a name from one with an empty name, since both give an empty text in
    // the row.
    int named, gz, link;
    uint64_t size;
    // Compares every member, so a field added to the row is checked without further code.
    bool operator==(const Row&) const = default;
  };
  // Turns folder ids into their paths, so two reports are equal by what they name and not by how
  // they number it. A folder that is not set shows as "-".
  std::vector<Row> Rows(const KEL_SyncReport& report) {
    std::vector<Row> rows;
    for (const tagKEL_SYNC_ACTION* a = report.GetFirstAction(); a;
         a = KEL_SyncReport::GetNextAction(a)) {
      Row row{a->type, a->selected, "-", "-", a->name ? a->name : "", a->name != nullptr,
              a->gz,   a->link,     a->size};
      if (a->sourceId >= 0) report.GetPath(static_cast<uint32_t>(a->sourceId), &row.source);
      if (a->destId >= 0) report.GetPath(static_cast<uint32_t>(a->destId), &row.dest);
      rows.push_back(row);
    }
    return rows;
  }

  // The saved file with `edit` applied to its text and sealed again with
  // its record count, as a tool that writes a wrong file would: what the
  // loader checks beyond the seal.
  std::string Edited(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = qrxtest::ReadFile(path);
    // Searched from the end, because a path or name earlier in the file could hold the same text.
    const size_t end = text.rfind("End ");
    EXPECT_NE(end, std::string::npos);
    // The count is read before the edit and used again as it was. A case that removes an action
    // line therefore still seals the file with the original count.
    const uint64_t count = std::stoull(text.substr(end + 4));
    // The old closing line has to go, since sealing the file again adds a new one.
    text.resize(end);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // Only the first match is replaced, so the text to find must be long enough to name the line
    // meant.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    const std::string out = path + ".edited";
    FILE* f = std::fopen(out.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    EXPECT_EQ(KEL_SealStateFile(out.c_str(), count), 1);
    return out;
  }

  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  TempDir dir_;
};

}  // namespace

TEST_F(SyncReportTest, StateFileRoundTripsEveryActionTypeAndName) {
  KEL_SyncReport saved(&product_, &user_);
  ASSERT_EQ(saved.IsValid(), 1);
  Fill(&saved);
  const std::string path = dir_ / "sync.state";
  ASSERT_EQ(saved.Save(path.c_str()), 1);

  KEL_SyncReport loaded(&product_, &user_);
  ASSERT_EQ(loaded.Load(path.c_str()), 1);
  EXPECT_EQ(Rows(loaded), Rows(saved));
  EXPECT_EQ(loaded.GetActionCount(), saved.GetActionCount());
  EXPECT_EQ(loaded.GetTotalFiles(), 1u);
  EXPECT_EQ(loaded.GetTotalSpace(), uint64_t{1} << 40);
  EXPECT_EQ(loaded.GetSyncFiles(), 1u);
  EXPECT_EQ(loaded.GetSyncSpace(), 12345u);
  // The one file and the one folder together.
  EXPECT_EQ(loaded.GetSyncItems(), 2u);
  EXPECT_EQ(loaded.GetSyncDirs(), 1u);
  EXPECT_EQ(loaded.GetSelectedFiles(), 1u);
  EXPECT_EQ(loaded.GetSelectedSpace(), 999u);
  // Fill makes no call for a selected folder; this one comes from AddSyncDir.
  EXPECT_EQ(loaded.GetSelectedDirs(), 1u);
  EXPECT_EQ(loaded.GetProcessStatus(), 1u);
  EXPECT_STREQ(loaded.GetReportTitle(), "Quorix File Synchronization Preview");
  // The first action is the type 1 entry for plain.txt.
  EXPECT_STREQ(KEL_SyncReport::GetActionDescription(loaded.GetFirstAction()),
               "Update Destination File");

  // A preview process keeps the selection it was loaded with.
  loaded.ResetPreviewCounters();
  // Totals and synchronised space go back to zero, while the selected counts, the folder count and
  // the item count stay.
  EXPECT_EQ(loaded.GetTotalFiles(), 0u);
  EXPECT_EQ(loaded.GetSyncSpace(), 0u);
  EXPECT_EQ(loaded.GetSelectedFiles(), 1u);
  EXPECT_EQ(loaded.GetSelectedSpace(), 999u);
  EXPECT_EQ(loaded.GetSelectedDirs(), 1u);
  EXPECT_EQ(loaded.GetSyncDirs(), 1u);
  EXPECT_EQ(loaded.GetSyncItems(), 2u);

  // An empty report: the objects, an empty path table and "0".
  KEL_SyncReport empty(&product_, &user_);
  const std::string emptyPath = dir_ / "empty.state";
  ASSERT_EQ(empty.Save(emptyPath.c_str()), 1);
  const std::string text = qrxtest::ReadFile(emptyPath);
  // Nothing stands between the two path table marks, and the action count follows them.
  EXPECT_NE(text.find("SOH\nEOH\n0\n"), std::string::npos) << text;
  // Loaded into a report that still holds the actions of the first file: loading replaces them
  // rather than adding to them.
  ASSERT_EQ(loaded.Load(emptyPath.c_str()), 1);
  EXPECT_EQ(loaded.GetFirstAction(), nullptr);
  EXPECT_EQ(loaded.GetActionCount(), 0u);
}

TEST_F(SyncReportTest, DamagedStateFilesAreRefused) {
  KEL_SyncReport saved(&product_, &user_);
  const std::string a = "a", b = "b", c = "c";
  // This fixes what the edits below look for: /src gets id 0, /dst gets id 1, and the sizes 1, 2
  // and 3 tell the lines apart.
  Add(&saved, 1, "/src", "/dst", &a, 1);
  Add(&saved, 1, "/src", "/dst", &b, 2);
  Add(&saved, 6, nullptr, "/dst", &c, 3);
  const std::string path = dir_ / "sync.state";
  ASSERT_EQ(saved.Save(path.c_str()), 1);
  const std::string text = qrxtest::ReadFile(path);
  const size_t eoh = text.find("EOH\n3\n");
  ASSERT_NE(eoh, std::string::npos) << text;
  const size_t last = text.rfind("6 1 ");
  // Takes the line break along, so removing this text leaves no empty line behind.
  const std::string lastLine = text.substr(last, text.find('\n', last) + 1 - last);

  struct Case {
    const char* what;
    std::string from, to;
    // A failed load is not rolled back: the actions read before the bad line stay. A bad second
    // line keeps 1, a missing third keeps 2, and an error in the path table, which comes before
    // the actions, keeps 0.
    size_t kept;           // actions left in the report
    const char* message;   // besides "Error loading results file - %s"
  };
  // An action line starts with type, selection, source id and destination id, and ends with the
  // name. The 2 further along is the size given to "b". Id 1 already belongs to /dst, so a second
  // entry for it must be refused.
  const Case cases[] = {
      {"another report type", "205", "201", 0, "Unable to load results file (Invalid File Type)."},
      {"an announced action missing", lastLine, "", 2, nullptr},
      {"an unknown destination folder", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", "1 1 0 7 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", 1, nullptr},
      {"an unknown source folder", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", "1 1 9 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", 1, nullptr},
      {"a source id -1 on a copy", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", "1 1 -1 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", 1, nullptr},
      {"a path id given twice", "EOH\n", "1 /elsewhere\nEOH\n", 0, nullptr},
      {"a field missing", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 b", 1, nullptr},
      {"a number with a sign", "1 1 0 1 0 0 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 b", "1 1 0 1 0 0 0 0 0 0 0 0 0 -2 0 0 0 0 0 0 0 b", 1, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string edited = Edited(path, k.from, k.to);
    // Made after the edit and anew for each case, so a report from an earlier case cannot satisfy
    // the checks.
    ReportCapture reports;
    KEL_SyncReport loaded(&product_, &user_);
    EXPECT_EQ(loaded.Load(edited.c_str()), 0);
    EXPECT_TRUE(reports.Has("Error loading results file - " + edited));
    if (k.message) {
      EXPECT_TRUE(reports.Has(k.message));
    }
    EXPECT_EQ(loaded.GetActionCount(), k.kept);
  }

  // Types 6 and 8 carry no source folder.
  const std::string good = Edited(path, "6 1 -1 1", "8 1 -1 1");
  KEL_SyncReport loaded(&product_, &user_);
  EXPECT_EQ(loaded.Load(good.c_str()), 1);
  EXPECT_EQ(loaded.GetActionCount(), 3u);

  // A file saved before the link count and the read file's identity were
  // kept: no header fields, seven numbers less on each line. It loads as
  // it always did.
  std::string older = qrxtest::ReadFile(path);
  for (const char* header : {"TargetLinks", "OriginIds"}) {
    const size_t field = older.find(header);
    ASSERT_NE(field, std::string::npos) << older;
    // If the field is on the first line, rfind finds nothing and adding 1 wraps to 0, which is the
    // right start.
    const size_t lineStart = older.rfind('\n', field) + 1;
    older.erase(lineStart, older.find('\n', field) + 1 - lineStart);
  }
  for (const char* name : {" 1 0 0 0 0 0 0 0 a\n", " 2 0 0 0 0 0 0 0 b\n", " 3 0 0 0 0 0 0 0 c\n"}) {
    const size_t at = older.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    // Skips the blank and the size digit, then removes seven times " 0", 14 characters: " 1 0 0 0
    // 0 0 0 0 a" becomes " 1 a".
    older.erase(at + 2, 14);
  }
  // The text changed, so the old closing line is cut off and the file is sealed again below for
  // its three actions.
  older.resize(older.rfind("End "));
  const std::string olderPath = dir_ / "older.state";
  {
    FILE* f = std::fopen(olderPath.c_str(), "wb");
    std::fwrite(older.data(), 1, older.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(KEL_SealStateFile(olderPath.c_str(), 3), 1);
  KEL_SyncReport old(&product_, &user_);
  ASSERT_EQ(old.Load(olderPath.c_str()), 1);
  // The rows do not hold the seven numbers taken out, so this shows that the remaining fields
  // still land in their places without them.
  EXPECT_EQ(Rows(old), Rows(saved));
}
