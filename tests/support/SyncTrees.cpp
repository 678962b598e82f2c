/*
 * Builds the source and destination trees of the synchronisation tests, runs an operation on them
 * and reads a tree back as a map that tests can compare. File times are set explicitly from one
 * base time, so which side is newer does not depend on when the test runs. RunSyncOperation drives
 * one manager through init, optional state load, run and optional state save, and gathers the
 * outcome in one result. A preview takes two calls with the same state path: the scan saves it and
 * the process call loads it.
 */
#include "tests/support/SyncTrees.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "core/log/KEL_ProcessLog.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "tests/support/TestEnv.h"

namespace qrxtest {

namespace {

// Makes each folder above the last component: for /a/b/c.txt these are /a and /a/b. The search
// starts at 1 to pass the leading slash, and a folder that already exists just makes mkdir fail,
// which is ignored.
void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// Adds the entries of one folder and calls itself for subfolders. Keys are relative to root, so
// the maps of two trees can be compared directly.
void Collect(const std::string& root, const std::string& rel, bool decodeGz, SyncTree* tree) {
  for (const std::string& name : ListDir(rel.empty() ? root : root + "/" + rel)) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    const std::string full = root + "/" + r;
    struct stat st {};
    // lstat describes the link itself, so a link to a folder is recorded as a link and never
    // descended into.
    if (::lstat(full.c_str(), &st) != 0) {
      (*tree)[r] = "unreadable";
    } else if (S_ISLNK(st.st_mode)) {
      char target[512] = {};
      const ssize_t n = ::readlink(full.c_str(), target, sizeof(target) - 1);
      (*tree)[r] = "->" + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*tree)[r] = "/";
      Collect(root, r, decodeGz, tree);
    } else if (S_ISFIFO(st.st_mode)) {
      (*tree)[r] = "fifo";
    } else if (S_ISSOCK(st.st_mode)) {
      (*tree)[r] = "socket";
    } else {
      std::string content = ReadFile(full);
      // Decided by the two gzip signature bytes, not the name: a file called keep.txt.gz that
      // holds plain text is reported as it is. The gz: prefix keeps a compressed x apart from a
      // plain x.
      if (decodeGz && content.size() >= 2 && static_cast<unsigned char>(content[0]) == 0x1f &&
          static_cast<unsigned char>(content[1]) == 0x8b) {
        std::string plain;
        if (FILE* p = ::popen(("gzip -dc '" + full + "'").c_str(), "r")) {
          char buf[4096];
          size_t got;
          while ((got = std::fread(buf, 1, sizeof(buf), p)) > 0) plain.append(buf, got);
          ::pclose(p);
        }
        content = "gz:" + plain;
      }
      (*tree)[r] = content;
    }
  }
}

}  // namespace

SyncTree ReadSyncTree(const std::string& root, bool decodeGz) {
  SyncTree tree;
  Collect(root, "", decodeGz, &tree);
  return tree;
}

bool SyncModeDeletes(uint32_t mode) {
  // Any other value, 2 and 4 included, gives false.
  return mode == 0 || mode == 1 || mode == 3 || mode == 5 || mode == 6;
}

int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so January 2026 becomes 126 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out from the time zone whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

void SetFileTime(const std::string& path, int64_t epoch) {
  // The first entry is the access time, the second the modification time, both in whole seconds.
  const timespec times[2] = {{static_cast<time_t>(epoch), 0}, {static_cast<time_t>(epoch), 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void WriteFileAt(const std::string& path, const std::string& content, int64_t epoch) {
  MakeParents(path);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  // Has to come after the file is closed, since writing would set the modification time to now.
  SetFileTime(path, epoch);
}

SyncTrees MakeSyncTrees(const std::string& root, bool gzForm) {
  const SyncTrees trees{root + "/source", root + "/dest"};
  const std::string& s = trees.source;
  const std::string& d = trees.dest;
  const std::string gz = gzForm ? ".gz" : "";
  const int64_t t = LocalEpoch(2026, 1, 10, 12, 0, 0);
  ::mkdir(s.c_str(), 0755);
  ::mkdir(d.c_str(), 0755);

  WriteFileAt(s + "/missing.txt", "missing", t);
  // 3 seconds is just past the 2 that count as equal, so this pair differs while same.txt below, 2
  // seconds apart, does not.
  WriteFileAt(s + "/src_newer.txt", "source newer", t + 3);
  WriteFileAt(d + "/src_newer.txt" + gz, "old", t);
  WriteFileAt(s + "/dst_newer.txt", "old", t);
  WriteFileAt(d + "/dst_newer.txt" + gz, "destination newer", t + 3);
  WriteFileAt(s + "/same.txt", "same", t + 2);
  WriteFileAt(d + "/same.txt" + gz, "same", t);
  // The source is exactly one day newer although its day number, 1, is lower than 31, so a
  // comparison that looks at the day before the month gets this pair wrong.
  WriteFileAt(s + "/month.txt", "february", LocalEpoch(2026, 2, 1, 12, 0, 0));
  WriteFileAt(d + "/month.txt" + gz, "january", LocalEpoch(2026, 1, 31, 12, 0, 0));
  WriteFileAt(s + "/case.txt", "lower", t);
  WriteFileAt(d + "/CASE.TXT" + gz, "upper", t);
  WriteFileAt(s + "/already.tgz", "compressed", t);
  (void)!::symlink("missing.txt", (s + "/link.txt").c_str());
  // A new link carries the current time; this sets the link's own time and leaves missing.txt
  // alone.
  SetFileTime(s + "/link.txt", t);
  WriteFileAt(s + "/sonly_dir/a.txt", "a", t);
  WriteFileAt(s + "/sonly_dir/inner/b.txt", "bb", t);
  WriteFileAt(s + "/sonly_dir/inner/c.dat", "ccc", t);
  (void)!::symlink("sonly_dir", (s + "/dirlink").c_str());
  WriteFileAt(s + "/both_dir/x.txt", "x", t);
  WriteFileAt(d + "/both_dir/x.txt" + gz, "x", t);
  WriteFileAt(s + "/both_dir/new.txt", "new", t);
  WriteFileAt(s + "/excl_src/e.txt", "excluded", t);
  WriteFileAt(d + "/donly.txt" + gz, "destination only", t);
  WriteFileAt(d + "/donly.skip", "refused by the rule", t);
  WriteFileAt(d + "/donly_dir/f1.txt", "f1", t);
  WriteFileAt(d + "/donly_dir/z.skip", "z", t);
  WriteFileAt(d + "/donly_dir/sub/f2.txt", "f2", t);
  WriteFileAt(d + "/excl_dst/g.txt", "excluded", t);
  if (gzForm) {
    // The name ends in .gz on the source side already, and the content is plain text on both
    // sides.
    WriteFileAt(s + "/keep.txt.gz", "kept", t);
    WriteFileAt(d + "/keep.txt.gz", "kept", t);
  }
  return trees;
}

SyncRunResult RunSyncOperation(KEL_QuorConfig* product, KEL_QuorConfigUser* user,
                               const KEL_SyncOperation& op, const std::string& state) {
  SyncRunResult r;
  KEL_SyncManager manager(product, user);
  // The early returns here and below leave status at its default 99; the text tells which step
  // failed.
  if (!manager.Init(&op, nullptr)) {
    r.text = "Init failed";
    return r;
  }
  if (op.GetProcessMode() == KEL_SYNC_PREVIEW_PROCESS && !manager.LoadState(state.c_str())) {
    r.text = "Load failed";
    r.log = SyncLogLines(&manager);
    return r;
  }
  // Does not end the function, so the status and log are still collected. FAIL would not compile
  // here, as it needs a function returning void.
  if (!RunSyncToEnd(&manager)) ADD_FAILURE() << "the run did not start";
  r.status = manager.GetProcessStatus();
  r.text = manager.GetStatusString();
  r.errors = manager.GetErrorFiles();
  r.synced = manager.GetSyncReport()->GetSyncFiles();
  r.actions = manager.GetSyncReport()->GetActionCount();
  r.log = SyncLogLines(&manager);
  // Only a preview scan writes the state, and an empty path means the caller does not want it
  // kept.
  if (op.GetProcessMode() == KEL_SYNC_PREVIEW_SCAN && !state.empty() &&
      manager.SaveState(state.c_str()) != 1)
    ADD_FAILURE() << "the state was not saved: " << state;
  return r;
}

}  // namespace qrxtest
