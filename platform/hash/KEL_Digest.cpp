/*
 * Runs OpenSSL digests behind two flags. The constructor sets m_valid only when both the method
 * and the context exist, and Starts sets m_started, without which Update, Finish and being the
 * source of CopyFrom give 0. Finish clears m_started whatever its outcome, so a further digest
 * needs Starts or CopyFrom first. Calc runs the whole sequence on a local object.
 */
#include "platform/hash/KEL_Digest.h"

#include <openssl/evp.h>

struct KEL_Digest::Context {
  EVP_MD_CTX* ctx = nullptr;
  const EVP_MD* md = nullptr;
  // Frees the context alone; md is borrowed from MdOf's process-wide objects and must not be freed
  // here.
  ~Context() {
    if (ctx) EVP_MD_CTX_free(ctx);
  }
};

namespace {
// Fetched once for the process: a digest started with the built-in method
// object looks its implementation up again on every start, under a lock that
// every thread hashing small files then takes once per file. The fetched
// object lives as long as the process; where it cannot be fetched the
// built-in one serves.
const EVP_MD* Fetched(const char* name, const EVP_MD* builtIn) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  return md ? md : builtIn;
}

const EVP_MD* MdOf(KEL_DigestType type) {
  switch (type) {
    case KEL_DIGEST_SHA256: {
      // A function-local static is initialised once even when several threads arrive together, so
      // the fetch needs no lock here.
      static const EVP_MD* const md = Fetched("SHA256", EVP_sha256());
      return md;
    }
    case KEL_DIGEST_SHA1: {
      static const EVP_MD* const md = Fetched("SHA1", EVP_sha1());
      return md;
    }
    case KEL_DIGEST_MD5: {
      static const EVP_MD* const md = Fetched("MD5", EVP_md5());
      return md;
    }
  }
  return nullptr;
}
}  // namespace

KEL_Digest::KEL_Digest(KEL_DigestType type) : m_type(type) {
  const EVP_MD* md = MdOf(type);
  if (!md) return;
  // Built in a local and moved into m_context only when complete, so an early return leaves the
  // object without a half-made context.
  std::unique_ptr<Context> context(new (std::nothrow) Context);
  if (!context) return;
  context->ctx = EVP_MD_CTX_new();
  if (!context->ctx) return;
  context->md = md;
  m_context = std::move(context);
  m_valid = 1;
}

KEL_Digest::~KEL_Digest() = default;

int KEL_Digest::Starts() {
  m_started = 0;
  if (!m_valid) return 0;
  if (EVP_DigestInit_ex(m_context->ctx, m_context->md, nullptr) != 1) return 0;
  m_started = 1;
  return 1;
}

int KEL_Digest::Update(const void* data, size_t length) {
  if (!m_started) return 0;
  // Tested before the pointer, so an empty block succeeds even with null data.
  if (length == 0) return 1;
  if (!data) return 0;
  return EVP_DigestUpdate(m_context->ctx, data, length) == 1 ? 1 : 0;
}

int KEL_Digest::Finish(unsigned char* out, uint32_t* length) {
  if (!m_started || !out) {
    m_started = 0;
    return 0;
  }
  m_started = 0;
  unsigned int written = 0;
  if (EVP_DigestFinal_ex(m_context->ctx, out, &written) != 1) return 0;
  if (length) *length = written;
  return 1;
}

int KEL_Digest::CopyFrom(const KEL_Digest& other) {
  // Cleared first, so a failed copy leaves no digest under way; for the same reason copying an
  // object from itself gives 0.
  m_started = 0;
  if (!m_valid || !other.m_valid || !other.m_started || other.m_type != m_type) return 0;
  if (EVP_MD_CTX_copy_ex(m_context->ctx, other.m_context->ctx) != 1) return 0;
  m_started = 1;
  return 1;
}

uint32_t KEL_Digest::GetLength(KEL_DigestType type) {
  switch (type) {
    case KEL_DIGEST_SHA256:
      return KEL_SHA256_LENGTH;
    case KEL_DIGEST_SHA1:
      return KEL_SHA1_LENGTH;
    case KEL_DIGEST_MD5:
      return KEL_MD5_LENGTH;
  }
  return 0;
}

int KEL_Digest::Calc(KEL_DigestType type, const void* data, size_t length, unsigned char* out,
                     uint32_t* outLength) {
  KEL_Digest digest(type);
  if (!digest.Starts() || !digest.Update(data, length)) return 0;
  return digest.Finish(out, outLength);
}

int KEL_Digest::ToHex(const unsigned char* bytes, uint32_t length, char* text, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (!text || size == 0) return 0;
  // Each byte takes two digits and the text one NUL: 32 bytes need a size of 65. Null bytes are
  // accepted only with length 0, which gives an empty text.
  if (size < 2 * static_cast<size_t>(length) + 1 || (!bytes && length)) {
    text[0] = '\0';
    return 0;
  }
  for (uint32_t i = 0; i < length; ++i) {
    // The high half comes first: 0x3A gives '3', then 'A'.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  text[2 * static_cast<size_t>(length)] = '\0';
  return 1;
}
