#include "platform/hash/KEL_Sha256File.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file/KEL_File.h"

int KEL_CalcFileSHA256(const char* path, char* out, size_t length) {
  if (!out || length == 0) return 0;
  out[0] = 0;
  if (!path || length < 65) return 0;
  KEL_File file(path, KEL_FILE_MODE_READ);
  if (!file.IsValid()) return 0;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return 0;
  std::vector<unsigned char> block(64 * 1024);
  for (;;) {
    uint32_t count = 0;
    if (!file.Read(block.data(), static_cast<uint32_t>(block.size()), &count)) return 0;
    if (count == 0) break;
    if (EVP_DigestUpdate(ctx.get(), block.data(), count) != 1) return 0;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1 || size != 32) return 0;
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  out[64] = 0;
  return 1;
}
