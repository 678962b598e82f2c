// Duplicate sets ordered by real time, selections, and the report's native
// file, counters and action list.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/time/KEL_Clock.h"
#include "tests/core/duplicates/DupFixture.h"
#include "tests/support/TestEnv.h"

namespace {

// Only the modification time is set; the braces of date{} zero the rest. The casts are needed
// because a braced list refuses to narrow an int to int16_t.
tagKEL_FILE_DATE Modified(int y, int mo, int d, int h, int mi, int s) {
  tagKEL_FILE_DATE date{};
  date.modified = {static_cast<int16_t>(y), static_cast<int16_t>(mo), static_cast<int16_t>(d),
                   static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(s)};
  return date;
}

class DupReportTest : public ::testing::Test {
 protected:
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  // Takes the address of product_, so it must stay declared after it: members are built in this
  // order and destroyed in reverse.
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST_F(DupReportTest, SetsOrderByRealModificationTime) {
  KEL_SetTestClockLocal(2026, 12, 14, 12, 0, 0);
  struct Case {
    const char* what;
    tagKEL_FILE_DATE older, newer;
    bool same;
  };
  // In the month end pair the newer date has the smaller day (1 against 31) and hour (9 against
  // 10), so only a comparison that weighs the month first gets it right.
  const std::vector<Case> cases = {
      {"month end", Modified(2024, 1, 31, 10, 0, 0), Modified(2024, 2, 1, 9, 0, 0), false},
      {"before 1980", Modified(1979, 6, 1, 0, 0, 0), Modified(2020, 6, 1, 0, 0, 0), false},
      {"same second", Modified(2024, 5, 5, 5, 5, 5), Modified(2024, 5, 5, 5, 5, 5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_DupFile a, b;
    a.SetDate(c.older);
    b.SetDate(c.newer);
    // Compare returns -1 when a sorts first. The newest-first order flips the sign, and equal
    // times give 0 both ways.
    EXPECT_EQ(KEL_DupSet::Compare(a, b, KEL_DUP_SORT_OLDEST), c.same ? 0 : -1);
    EXPECT_EQ(KEL_DupSet::Compare(a, b, KEL_DUP_SORT_NEWEST), c.same ? 0 : 1);
    if (c.same) continue;
    KEL_DupSet set;
    KEL_DupFile* f = nullptr;
    // The newer file goes in first and the older one second, as id 1, so the original expected
    // below cannot come from insertion order.
    set.AddFile(KEL_DUP_NO_ID, &f);
    f->SetDate(c.newer);
    set.AddFile(KEL_DUP_NO_ID, &f);
    f->SetDate(c.older);
    ASSERT_EQ(set.Init(nullptr), 1);
    EXPECT_EQ(set.GetOriginalFile()->GetFileId(), 1u);  // the older one is kept
  }
  KEL_ClearTestClock();
}

TEST_F(DupReportTest, SelectionsIdsAndDescriptions) {
  KEL_DupSet set;
  KEL_DupFile* f = nullptr;
  set.AddFile(5, &f);
  f->SetDate(Modified(2020, 1, 1, 0, 0, 0));
  // With no id given, the file gets the one after the last: 5 is followed by 6.
  set.AddFile(KEL_DUP_NO_ID, &f);
  EXPECT_EQ(f->GetFileId(), 6u);
  f->SetDate(Modified(2022, 1, 1, 0, 0, 0));
  set.AddFile(KEL_DUP_NO_ID, &f);
  f->SetDate(Modified(2021, 1, 1, 0, 0, 0));

  // The files date from 2020, 2022 and 2021. Selecting the oldest ones leaves the newest, id 6,
  // unselected and makes it the original.
  ASSERT_EQ(set.SelectOldestDuplicates(), 1);
  EXPECT_EQ(set.GetOriginalFile()->GetFileId(), 6u);
  auto selected = [&](uint32_t id) {
    KEL_DupFile* file = nullptr;
    EXPECT_EQ(set.GetFile(id, &file), 1);
    return file->GetSelected();
  };
  EXPECT_EQ(selected(5), 1);
  EXPECT_EQ(selected(6), 0);
  // The second selection replaces the first: id 5 loses its mark and becomes the original, so the
  // count of 2 is id 6 and the 2021 file.
  ASSERT_EQ(set.SelectNewestDuplicates(), 1);
  EXPECT_EQ(set.GetOriginalFile()->GetFileId(), 5u);
  EXPECT_EQ(selected(5), 0);
  EXPECT_EQ(selected(6), 1);
  EXPECT_EQ(set.GetSelectedFileCount(), 2u);

  KEL_QuorPathHash paths;
  char text[256];
  // A set without files has no original to name, so the text is the bare action.
  KEL_DupSet bare;
  bare.SetActionType(KEL_DUP_ACTION_LINK);
  bare.BuildActionTypeDescr(&paths, text, sizeof text);
  EXPECT_STREQ(text, "Link");
  // The file holds only a path id, so the description must be built with the same table that
  // issued it.
  set.GetOriginalFile()->SetPathId(paths.GetPathId("/data"));
  set.GetOriginalFile()->SetName("a.txt");
  set.SetActionType(KEL_DUP_ACTION_LINK);
  set.BuildActionTypeDescr(&paths, text, sizeof text);
  EXPECT_STREQ(text, "Link To: /data/a.txt");
  set.SetActionType(KEL_DUP_NO_ACTION);
  set.BuildActionTypeDescr(&paths, text, sizeof text);
  EXPECT_STREQ(text, "None");
}

TEST_F(DupReportTest, NativeFileRoundTrip) {
  qrxtest::TempDir temp;
  const std::string path = temp / "dups.qzr";
  KEL_DupReport report(&product_, &user_);
  duptest::Fill(&report);
  ASSERT_EQ(report.Save(path.c_str()), 1);
  EXPECT_EQ(report.IsSaved(), 1);

  KEL_DupReport back(&product_, &user_);
  ASSERT_EQ(back.Load(path.c_str()), 1);
  EXPECT_EQ(back.IsLoaded(), 1);
  EXPECT_EQ(duptest::Describe(back), duptest::Describe(report));
  EXPECT_EQ(back.GetSetList()[1]->GetOriginalFile(), nullptr);
  EXPECT_EQ(back.GetPathHash()->GetPathCount(), 2u);
  EXPECT_EQ(back.GetUserList()->GetCount(), 1u);

  // The sentinel "no original" and an empty value as the file holds them.
  std::ifstream in(path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The leading newline ties the match to a whole line, and the blank before the closing one
  // stands ahead of the empty value.
  EXPECT_NE(text.find("\n1 1000 4294967295 4294967295 \n"), std::string::npos);

  // A header of another report type is refused.
  const std::string other = temp.WriteFile("other.qzr", "");
  KEL_ConfigObj state("DupState");
  state.AddField("FileType", static_cast<uint32_t>(203));
  ASSERT_EQ(state.Save(other.c_str()), 1);
  EXPECT_EQ(back.Load(other.c_str()), 0);
  EXPECT_EQ(back.Load((temp / "missing.qzr").c_str()), 0);
}

TEST_F(DupReportTest, CountersAndActionList) {
  KEL_DupReport report(&product_, &user_);
  duptest::Fill(&report);
  EXPECT_EQ(report.GetSelectedFiles(), 3u);
  // Set 0 gives two files of 100 and set 1 one of 1000. Set 1 counts here although the action list
  // below leaves it out.
  EXPECT_EQ(report.GetSelectedSpace(), 200u + 1000u);

  KEL_DupActionRecords records;
  ASSERT_EQ(report.BuildActionList(&records), 1);
  // Set 0 only: set 1 has no original, set 2 nothing selected.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& r : records) {
    EXPECT_EQ(r.actionType, KEL_DUP_ACTION_MOVE_TO);
    EXPECT_EQ(r.pending, 1u);
    // Leading and trailing blanks must come through untrimmed, as they are part of the name and
    // the target.
    EXPECT_EQ(r.originalName, "  leading blanks");
    EXPECT_EQ(r.actionValue, "  /srv/moved dups ");
    EXPECT_EQ(r.fileSize, 100u);
  }
  // Names are handed over raw, with a real line break and a single backslash, not in an escaped
  // form.
  EXPECT_EQ(records[0].name, "line\nbreak");
  EXPECT_EQ(records[1].name, "back\\slash");

  ASSERT_EQ(report.DeleteSet(2), 1);
  EXPECT_EQ(report.DeleteSet(2), 0);
  EXPECT_EQ(report.GetDupSets(), 2u);
  EXPECT_EQ(report.GetDupFiles(), 3u);
  // Duplicates exclude one kept copy per set: 2 * 100 from set 0 plus 1 * 1000 from set 1, which
  // also makes the 3 files above.
  EXPECT_EQ(report.GetWastedSpace(), 1200u);
  // Both remaining sets hold a selected file, so both go, including the one without an original.
  ASSERT_EQ(report.RemoveSelectedSets(), 1);
  EXPECT_EQ(report.GetSetList().size(), 0u);
  EXPECT_EQ(report.GetDupSets(), 0u);
  EXPECT_EQ(report.GetDupFiles(), 0u);
  EXPECT_EQ(report.GetWastedSpace(), 0u);
  // The selected counters are recounted from the now empty list before they are read.
  report.UpdateSelectedCounters();
  EXPECT_EQ(report.GetSelectedFiles(), 0u);
}
