/*
 * Creates an empty file or renames an entry, leaving it to the file operation itself to refuse a
 * taken name. A rename that changes only the case of one entry's name takes two moves through a
 * temporary name, since the target would otherwise count as taken by the source itself.
 */
#include "platform/file/KEL_NewFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/fault/KEL_FaultInject.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/report/KEL_Report.h"

namespace {

int Fail(int err, uint32_t* error) {
  const uint32_t code = KEL_SetLastErrorFromErrno(err);
  if (error) *error = code;
  return 0;
}

}  // namespace

int KEL_CreateNewFile(const char* path, uint32_t* error) {
  if (!path || !*path) return Fail(EINVAL, error);
  if (int injected = KEL_FaultHit(KEL_FAULT_OPEN)) return Fail(injected, error);
  // O_EXCL: a name that exists (a hidden file, one made after the listing,
  // a dangling link) is never opened, so it is never emptied.
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return Fail(errno, error);
  if (::close(fd) != 0) return Fail(errno, error);
  if (error) *error = 0;
  KEL_SetLastError(0);
  return 1;
}

int KEL_RenameNoReplace(const char* source, const char* target, uint32_t* error) {
  if (!source || !*source || !target || !*target) return Fail(EINVAL, error);
  struct stat from {};
  struct stat to {};
  const size_t length = std::strlen(source);
  // "Read.txt" to "READ.txt" qualifies; identical names do not. The device and inode check below
  // then tells one entry under two spellings from two separate files, which take the plain move at
  // the end.
  const bool caseOnly = std::strlen(target) == length && std::strcmp(source, target) != 0 &&
                        ::strcasecmp(source, target) == 0;
  if (caseOnly && ::lstat(source, &from) == 0 &&
      ::lstat(target, &to) == 0 && from.st_dev == to.st_dev && from.st_ino == to.st_ino) {
    // One entry under two spellings: only the case of its name changes.
    std::string temporary;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temporary = std::string(source) + ".rename-" + std::to_string(::getpid()) + "-" +
                  std::to_string(attempt);
      uint32_t code = 0;
      if (KEL_MoveFileEx(source, temporary.c_str(), 0, &code)) break;
      // Only a taken temporary name (128) leads to the next number; another failure ends the call
      // with the source still under its old name.
      if (code != 128) {
        if (error) *error = code;
        return 0;
      }
      temporary.clear();
    }
    if (temporary.empty()) return Fail(EEXIST, error);
    if (!KEL_MoveFileEx(temporary.c_str(), target, 0, error)) {
      // The code is saved first because the move back may overwrite the thread's last error. That
      // move passes no error pointer, so *error keeps the first failure.
      const uint32_t code = KEL_GetLastError();
      KEL_MoveFileEx(temporary.c_str(), source, 0, nullptr);
      KEL_SetLastError(code);
      return 0;
    }
    return 1;
  }
  return KEL_MoveFileEx(source, target, 0, error);
}
