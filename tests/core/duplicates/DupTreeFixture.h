#pragma once
// Duplicate reports over real files, for the analyzer and the action
// processor: each set is built from files on disk, with the dates and
// sizes the finder would record.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/duplicates/KEL_DupFileCheck.h"
#include "core/duplicates/KEL_DupReport.h"
#include "platform/dir/KEL_FileInfo.h"
#include "tests/support/TestEnv.h"

namespace duptree {

// Sets the modification (and access) time of `path` to `epoch` seconds.
inline void SetTime(const std::string& path, int64_t epoch) {
  struct timespec times[2] = {{epoch, 0}, {epoch, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Appends a set of the files at `paths` (in this order) to the report and
// counts it in the report's totals. Nothing is selected; no original.
// `withIdentity` 0 leaves the files as a report read back from its stored
// form has them (times to the second only).
inline KEL_DupSet* AddSet(KEL_DupReport* report, const std::vector<std::string>& paths,
                          int withIdentity = 1) {
  KEL_DupSet* set = nullptr;
  report->AddSet(&set);
  uint64_t size = 0;
  for (const std::string& path : paths) {
    tagKEL_FILE_INFO info{};
    KEL_GetFileInfo(path.c_str(), &info);
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    KEL_DupFile* file = nullptr;
    set->AddFile(KEL_DUP_NO_ID, &file);
    file->SetName(path.substr(slash + 1).c_str());
    file->SetPathId(report->GetPathHash()->GetPathId(dir.c_str()));
    file->SetDate(info.times);
    file->SetFileSize(info.size);
    // As the finder records it when it reads the file.
    tagKEL_DUP_IDENTITY identity;
    if (withIdentity && KEL_DupReadIdentity(path.c_str(), nullptr, &identity))
      file->SetIdentity(identity);
    size = info.size;
  }
  set->SetFileSize(size);
  set->SetWastedSpace(size * (paths.size() - 1));
  report->SetDupSets(report->GetDupSets() + 1);
  report->SetDupFiles(report->GetDupFiles() + static_cast<uint32_t>(paths.size() - 1));
  report->SetWastedSpace(report->GetWastedSpace() + set->GetWastedSpace());
  return set;
}

// The set's first file is the original, every other one selected, with
// the action.
inline void Select(KEL_DupSet* set, uint32_t type, const std::string& value = "") {
  set->SetOriginalFile(set->GetFileList().front().get());
  set->SelectAll();
  set->SetActionType(type);
  set->SetActionValue(value.c_str());
}

// Full path of a file of the report.
inline std::string FullName(KEL_DupReport* report, const KEL_DupFile* file) {
  return std::string(report->GetPathHash()->GetPath(file->GetPathId())) + "/" + file->GetName();
}

// Everything below `root` as "relative path -> what it is": "file:<content>"
// or "link:<target>" (with `root` in the target written as "@"), folders
// as "dir".
inline void Snapshot(const std::string& root, const std::string& at,
                     std::map<std::string, std::string>* out) {
  for (const std::string& name : qrxtest::ListDir(root + at)) {
    const std::string rel = at + "/" + name;
    const std::string full = root + rel;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
      std::string text(target, n > 0 ? static_cast<size_t>(n) : 0);
      if (text.compare(0, root.size(), root) == 0) text = "@" + text.substr(root.size());
      (*out)[rel] = "link:" + text;
    } else if (S_ISDIR(st.st_mode)) {
      (*out)[rel] = "dir";
      Snapshot(root, rel, out);
    } else {
      (*out)[rel] = "file:" + qrxtest::ReadFile(full);
    }
  }
}

inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  Snapshot(root, "", &out);
  return out;
}

}  // namespace duptree
