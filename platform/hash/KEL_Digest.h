#pragma once
// MD5, SHA-1 and SHA-256 digests: start, add data, finish.
//
// One object computes one digest at a time; Starts may be called again after
// Finish (or to drop a digest under way) and reuses the context. The object
// owns its digest context.
//
// Thread safety: one object is used by one thread at a time; separate
// objects may run on separate threads.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"

// Numbered as the stored signature types are.
enum KEL_DigestType : uint32_t {
  KEL_DIGEST_SHA256 = 0,
  KEL_DIGEST_SHA1 = 1,
  KEL_DIGEST_MD5 = 2,
};

inline constexpr uint32_t KEL_MD5_LENGTH = 16;
inline constexpr uint32_t KEL_SHA1_LENGTH = 20;
inline constexpr uint32_t KEL_SHA256_LENGTH = 32;
// Room for any digest this class computes.
inline constexpr uint32_t KEL_DIGEST_MAX_LENGTH = 64;

class KEL_Digest : public KEL_Object {
 public:
  // The valid flag is 1 once the digest context exists; a digest of an
  // unknown type is never valid.
  explicit KEL_Digest(KEL_DigestType type);
  ~KEL_Digest() override;
  KEL_Digest(const KEL_Digest&) = delete;
  KEL_Digest& operator=(const KEL_Digest&) = delete;

  // Begins a new digest, dropping one under way. 0 when the object is not
  // valid or the library refuses.
  int Starts();
  // Adds `length` bytes. 0 when no digest was started or the library refuses.
  int Update(const void* data, size_t length);
  // Writes the digest (GetLength() bytes) into `out`, which must hold
  // KEL_DIGEST_MAX_LENGTH bytes, and gives its length in *length when asked.
  // 0 when no digest was started; the digest is over either way.
  int Finish(unsigned char* out, uint32_t* length = nullptr);
  // Takes over the state of `other`, a digest of the same type under way,
  // so both can go on from the same data. 0 when either is not valid, the
  // types differ or `other` was not started.
  int CopyFrom(const KEL_Digest& other);

  KEL_DigestType GetType() const { return m_type; }
  uint32_t GetLength() const { return GetLength(m_type); }
  // Digest length of a type: 16, 20 or 32; 0 for an unknown type.
  static uint32_t GetLength(KEL_DigestType type);

  // The digest of one block of memory in one call. 0 on failure.
  static int Calc(KEL_DigestType type, const void* data, size_t length, unsigned char* out,
                  uint32_t* outLength = nullptr);
  // Writes `length` bytes as upper-case hexadecimal digits ("%.2X" each) and
  // a zero into `text` of `size` bytes. 0, with an empty text where there is
  // room for one, when 2 * length + 1 bytes do not fit.
  static int ToHex(const unsigned char* bytes, uint32_t length, char* text, size_t size);

 private:
  struct Context;
  KEL_DigestType m_type;
  std::unique_ptr<Context> m_context;
  int m_started = 0;
};
