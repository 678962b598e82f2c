/*
 * Builds a fixed duplicate report in memory and flattens a report into one string, so that two
 * reports can be compared with a single string comparison. Fill works through the report's setters
 * with times from Dated and touches no file on disk, so its paths, sizes and totals are free
 * choices. Describe reads a const report and changes nothing. A value set in Fill takes part in
 * such a comparison when Describe prints it, so the two are best extended together.
 */
#pragma once
// A three-set duplicate report that the report tests share.

#include <string>

#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupReport.h"

namespace duptest {

// The three stamps differ for the arguments used here: Dated(2021, 3, 1, 10) gives created
// 2021-01-01 00:00, modified 2021-03-01 10:00 and a constant access time with 59 seconds. Stamps
// stored in the wrong order therefore show up.
inline tagKEL_FILE_DATE Dated(int year, int month, int day, int hour) {
  tagKEL_FILE_DATE d{};
  d.created = {static_cast<int16_t>(year), 1, 1, 0, 0, 0};
  d.modified = {static_cast<int16_t>(year), static_cast<int16_t>(month),
                static_cast<int16_t>(day), static_cast<int16_t>(hour), 0, 0};
  d.accessed = {2026, 12, 14, 11, 0, 59};
  return d;
}

// Set 0: three files of 100 bytes, original, MOVE-TO with blanks, two
// selected. Set 1: two files of 1000 bytes, no original, no action, one
// selected. Set 2: two files of 10 bytes, LINK, nothing selected.
inline void Fill(KEL_DupReport* report) {
  // Path ids come from this report's own path hash, so they must be fetched before the files below
  // refer to them. The quote, blank and backslash exercise quoting.
  const uint32_t dir = report->GetPathHash()->GetPathId("/data/it's \\here");
  const uint32_t dir2 = report->GetPathHash()->GetPathId("/data2");
  KEL_UserInfo* user = nullptr;
  report->GetUserList()->AddUser("O'Brien", &user);
  report->SetDate("2026/12/14");
  report->SetTime("11:30:00");
  report->SetHostName("host-a");
  report->SetUserName("tester");
  report->SetLabel("nightly");
  report->SetComment("two\nlines");
  report->SetInputDescription("/data;/data2");
  report->SetInputSignature("ABCDEF");
  report->AddInput("/data", 0);
  report->AddInput("/data2/x.bin", 1);
  report->SetTotalFiles(50);
  report->SetTotalSpace(123456);
  report->SetDupSets(3);
  // Duplicates leave out one file per set: (3 - 1) + (2 - 1) + (2 - 1) = 4.
  report->SetDupFiles(4);
  report->SetWastedSpace(200 + 1000 + 10);
  report->SetProcessTime(1500);
  report->SetFilesPerSec(12.5);

  // Set 0 takes names 0 to 2, set 1 names 3 and 4, set 2 names 5 and 6.
  const char* names[] = {"  leading blanks", "line\nbreak", "back\\slash", "plain.txt",
                         "other.txt", "x", "y"};
  KEL_DupSet* set = nullptr;
  KEL_DupFile* f = nullptr;
  report->AddSet(&set);
  set->SetFileSize(100);
  set->SetWastedSpace(200);
  for (int i = 0; i < 3; ++i) {
    set->AddFile(KEL_DUP_NO_ID, &f);
    f->SetName(names[i]);
    f->SetPathId(i == 2 ? dir2 : dir);
    f->SetUserId(user->GetUserId());
    f->SetDate(Dated(2020 + i, 3, 1, 10));
    f->SetFileSize(100);
  }
  set->SelectNewestDuplicates();
  set->SetActionType(KEL_DUP_ACTION_MOVE_TO);
  set->SetActionValue("  /srv/moved dups ");

  report->AddSet(&set);
  set->SetFileSize(1000);
  set->SetWastedSpace(1000);
  for (int i = 0; i < 2; ++i) {
    set->AddFile(KEL_DUP_NO_ID, &f);
    f->SetName(names[3 + i]);
    f->SetPathId(dir);
    f->SetDate(Dated(2021, 5, 1 + i, 9));
    f->SetFileSize(1000);
  }
  // After the loop f still points at the file added last, "other.txt".
  f->SetSelected(1);

  report->AddSet(&set);
  set->SetFileSize(10);
  set->SetWastedSpace(10);
  for (int i = 0; i < 2; ++i) {
    set->AddFile(KEL_DUP_NO_ID, &f);
    f->SetName(names[5 + i]);
    f->SetPathId(dir2);
    f->SetDate(Dated(2022, 1, 1, 1 + i));
    f->SetFileSize(10);
  }
  set->Init(nullptr);
  set->SetActionType(KEL_DUP_ACTION_LINK);
  // Must follow the last change of a selection: 2 files of 100 bytes and 1 of 1000 are selected by
  // now.
  report->UpdateSelectedCounters();
}

// Everything a report holds, as one text, for comparing two reports.
inline std::string Describe(const KEL_DupReport& report) {
  std::string out;
  auto add = [&](const std::string& s) { out += s + "|"; };
  add(report.GetDate());
  add(report.GetTime());
  add(report.GetHostName());
  add(report.GetUserName());
  add(report.GetReportTitle());
  add(report.GetLabel());
  add(report.GetComment());
  add(report.GetInputDescription());
  add(report.GetInputSignature());
  add(std::to_string(report.GetTotalFiles()) + "," + std::to_string(report.GetTotalSpace()) +
      "," + std::to_string(report.GetDupSets()) + "," + std::to_string(report.GetDupFiles()) +
      "," + std::to_string(report.GetWastedSpace()) + "," +
      std::to_string(report.GetSelectedFiles()) + "," + std::to_string(report.GetSelectedSpace()));
  for (const auto& in : report.GetInputs()) add(in.first + "#" + std::to_string(in.second));
  for (const auto& set : report.GetSetList()) {
    // A set without an original prints "none", so a null pointer is told apart from file id 0.
    add("set " + std::to_string(set->GetFileSize()) + " " + std::to_string(set->GetWastedSpace()) +
        " " + std::to_string(set->GetActionType()) + " [" + set->GetActionValue() + "] orig " +
        (set->GetOriginalFile() ? std::to_string(set->GetOriginalFile()->GetFileId()) : "none"));
    for (const auto& f : set->GetFileList()) {
      const auto& d = f->GetDate();
      add(std::to_string(f->GetFileId()) + " " + std::to_string(f->GetSelected()) + " " +
          std::to_string(f->GetPathId()) + " " + std::to_string(f->GetUserId()) + " " +
          std::to_string(d.modified.year) + "-" + std::to_string(d.modified.month) + "-" +
          std::to_string(d.modified.day) + " " + std::to_string(d.created.year) + " " +
          std::to_string(d.accessed.second) + " [" + f->GetName() + "]");
    }
  }
  return out;
}

}  // namespace duptest
