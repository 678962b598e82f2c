/*
 * Hashes a file in 64 KiB blocks, so memory use does not grow with the file, and writes the digest
 * as text. The output is emptied before anything can fail and filled only after the last block, so
 * a failure never leaves a partial digest.
 */
#include "platform/hash/KEL_Sha256File.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/file/KEL_File.h"
#include "platform/hash/KEL_Digest.h"

int KEL_CalcFileSHA256Ex(const char* path, char* out, size_t length, int upperCase) {
  if (!out || length == 0) return 0;
  out[0] = 0;
  // 64 digits and the NUL.
  if (!path || length < 65) return 0;
  KEL_File file(path, KEL_FILE_MODE_READ);
  if (!file.IsValid()) return 0;
  KEL_Digest digest(KEL_DIGEST_SHA256);
  if (!digest.Starts()) return 0;
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    uint32_t count = 0;
    if (!file.Read(block.data(), static_cast<uint32_t>(block.size()), &count)) return 0;
    // A successful read of no bytes marks the end of the file; a failed read has already returned
    // 0.
    if (count == 0) break;
    if (!digest.Update(block.data(), count)) return 0;
  }
  unsigned char bytes[KEL_DIGEST_MAX_LENGTH];
  uint32_t size = 0;
  if (!digest.Finish(bytes, &size) || size != KEL_SHA256_LENGTH) return 0;
  if (!KEL_Digest::ToHex(bytes, size, out, length)) return 0;
  if (upperCase) return 1;
  // ToHex writes upper case, so only the lower-case form needs this pass.
  for (size_t i = 0; out[i]; ++i)
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  return 1;
}

int KEL_CalcFileSHA256(const char* path, char* out, size_t length) {
  return KEL_CalcFileSHA256Ex(path, out, length, 0);
}
