#include "core/classify/KEL_ClsDestName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/path/KEL_Path.h"

namespace {

constexpr uint32_t kExists = 128;       // File Already Exists
constexpr uint32_t kNameTooLong = 114;  // File Name is Too Long

std::atomic<void (*)(const char*)> g_beforeCommit{nullptr};

}  // namespace

void KEL_ClsSetBeforeCommitHook(void (*hook)(const char* name)) { g_beforeCommit.store(hook); }

std::string KEL_ClsCandidate(const std::string& folder, const char* fileName, int lnk, uint32_t n) {
  const std::string name = fileName ? fileName : "";
  const std::string base = folder == "/" ? std::string("/") : folder + "/";
  if (lnk) {
    if (n == 0) return base + name + ".lnk";
    return base + name + "_cls(" + std::to_string(n) + ").lnk";
  }
  if (n == 0) return base + name;
  const size_t dot = name.rfind('.');
  const std::string number = "_cls(" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return base + name + number;
  return base + name.substr(0, dot) + number + name.substr(dot);
}

std::string KEL_ClsFirstFreeName(const std::string& folder, const char* fileName) {
  uint32_t n = 0;
  struct stat st;
  while (n < KEL_CLS_MAX_UNIQUE &&
         ::lstat(KEL_ClsCandidate(folder, fileName, 0, n).c_str(), &st) == 0)
    ++n;
  return KEL_ClsCandidate(folder, fileName, 0, n);
}

std::string KEL_ClsFolderName(const char* name) {
  std::string out = name ? name : "";
  if (out.empty() || out == "." || out == "..") return std::string(out.empty() ? 1 : out.size(), '_');
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  return out;
}

int KEL_ClsBuildClassFolder(const std::string& destination, const std::string& groupPath,
                            const char* className, int escapeFatal,
                            const KEL_ClsMakeFolder& makeFolder, const KEL_ClsFailReport& report,
                            std::string* folder) {
  *folder = (destination == "/" ? std::string() : destination) + groupPath + "/" +
            KEL_ClsFolderName(className);
  // Whatever a name holds, the class folder stays below the destination.
  const std::string normal = KEL_NormalizePathString(*folder, 1);
  const std::string prefix = destination == "/" ? destination : destination + "/";
  if (normal.size() <= prefix.size() || normal.compare(0, prefix.size(), prefix) != 0) {
    report("Cannot Create Destination Directory", folder->c_str(), 0, escapeFatal);
    return 0;
  }
  uint32_t err = 0;
  if (!makeFolder(normal.c_str(), &err)) {
    report("Cannot Create Destination Directory", normal.c_str(), err, 1);
    return 0;
  }
  *folder = normal;
  return 1;
}

int KEL_ClsMakeLink(const std::string& folder, const char* fileName, int kind, const char* target,
                    const KEL_ClsFailReport& report, std::string* made) {
  std::string name;
  for (uint32_t n = 0; n <= KEL_CLS_MAX_UNIQUE; ++n) {
    name = KEL_ClsCandidate(folder, fileName, kind == 1, n);
    uint32_t error = 0;
    const int ok = kind == 1 ? KEL_CreateLink(target, name.c_str(), &error)
                             : KEL_CopyLinkFile(target, name.c_str(), &error);
    if (ok) {
      *made = name;
      return 1;
    }
    if (error == kExists) continue;
    // A name too long for the file system is this file's problem only.
    const int fatal = error != kNameTooLong;
    if (kind == 1) {
      report("Error Creating Link File", name.c_str(), error, fatal);
    } else {
      report("Cannot Copy Link File", target, error, fatal);
    }
    return 0;
  }
  report("Error Generating Unique File Name", name.c_str(), 100, 1);
  return 0;
}

int KEL_ClsCommitUnique(KEL_WriteThread* writer, const std::string& folder, const char* fileName,
                        const KEL_ClsFailReport& report, std::string* dest) {
  uint32_t error = 0;
  if (auto* hook = g_beforeCommit.load()) hook(dest->c_str());
  if (writer->CommitFile(0, &error)) return 1;
  if (error == kExists) {
    // Taken since it was chosen: the written file goes to the next free name.
    const std::string temp = writer->GetPendingTempPath() ? writer->GetPendingTempPath() : "";
    std::string name;
    for (uint32_t n = 1; n <= KEL_CLS_MAX_UNIQUE && !temp.empty(); ++n) {
      name = KEL_ClsCandidate(folder, fileName, 0, n);
      if (KEL_MoveFileEx(temp.c_str(), name.c_str(), 0, &error)) {
        writer->DiscardFile();  // nothing left under the temporary name
        *dest = name;
        return 1;
      }
      if (error != kExists) break;
    }
    if (error == kExists) {
      writer->DiscardFile();
      report("Error Generating Unique File Name", name.c_str(), 100, 1);
      return 0;
    }
  }
  writer->DiscardFile();
  report("Cannot Create File", dest->c_str(), 103, error != kNameTooLong);
  return 0;
}

int KEL_ClsCopyMetaData(KEL_WriteThread* writer, int sourceFd, uint32_t bits, uint32_t* lost,
                        uint32_t* error) {
  if (lost) *lost = 0;
  if (error) *error = 0;
  if (bits == 0) return 1;
  const int held = writer->GetSourceFd();
  const int source = held >= 0 ? held : sourceFd;
  // Through the descriptor the temporary file was made with, never its
  // name: an entry swapped in under that name is never the one changed.
  const int fd = writer->GetPendingFd();
  int ok = 0;
  if (fd < 0 || source < 0) {
    if (error) *error = KEL_PINNED_ERR_CHANGED;
  } else if (lost) {
    if (held >= 0)
      KEL_KeepFileMetaDataFdFromStatus(source, writer->GetSourceStatus(), fd, bits, lost, error);
    else
      KEL_KeepFileMetaDataFdFrom(source, fd, bits, lost, error);
    ok = (*lost & (KEL_META_PERMISSIONS | KEL_META_ATTRIBUTES)) == 0;
  } else {
    ok = held >= 0
             ? KEL_CopyFileMetaDataFdFromStatus(source, writer->GetSourceStatus(), fd, bits, error)
             : KEL_CopyFileMetaDataFdFrom(source, fd, bits, error);
  }
  return ok;
}
