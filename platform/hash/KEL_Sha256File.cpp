#include "platform/hash/KEL_Sha256File.h"

#include <cerrno>
#include <memory>
#include <new>

#include "platform/file/KEL_File.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/report/KEL_Report.h"

int KEL_CalcFileSHA256(const char* path, char* text, size_t length) {
  if (!text || length < 2 * KEL_SHA256_LENGTH + 1) return 0;
  text[0] = '\0';
  if (!path || !*path) {
    KEL_SetLastErrorFromErrno(ENOENT);
    return 0;
  }
  KEL_File file(path, KEL_FILE_MODE_READ);
  if (!file.IsValid()) return 0;
  constexpr uint32_t kChunk = 256 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunk]);
  if (!buffer) {
    KEL_SetLastErrorFromErrno(ENOMEM);
    return 0;
  }
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (!digest.Starts()) return 0;
  for (;;) {
    uint32_t count = 0;
    if (!file.Read(buffer.get(), kChunk, &count)) return 0;
    if (count == 0) break;
    if (!digest.Update(buffer.get(), count)) return 0;
  }
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  uint32_t outLength = 0;
  if (!digest.Finish(out, &outLength)) return 0;
  return KEL_Digest::ToHex(out, outLength, text, length);
}
