#pragma once
// Base64 coder with the standard alphabet (RFC 4648) and "=" padding.
//
// Stateless after construction: one object may be used by several threads.
// Encode writes one unbroken line unless a line length is given (MIME bodies
// use 76 with CR LF breaks); Decode skips CR, LF, blanks and tabs and refuses
// any other byte outside the alphabet. Neither writes a terminating NUL nor
// anything past `capacity`: a result that does not fit fails.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_Base64 : public KEL_Object {
 public:
  KEL_Base64();
  KEL_Base64(const KEL_Base64& other);
  KEL_Base64& operator=(const KEL_Base64& other);
  ~KEL_Base64() override = default;

  // Upper bound of Encode's output for n input bytes, line breaks included:
  // with m = n + n / 3, m + (m / 76) * 3 + 10.
  static uint32_t CalcEncodedLength(uint32_t n);

  int Encode(const void* input, uint32_t inputLength, char* output, uint32_t capacity,
             uint32_t* outputLength, uint32_t lineLength = 0) const;
  int Decode(const char* input, uint32_t inputLength, void* output, uint32_t capacity,
             uint32_t* outputLength) const;

 private:
  unsigned char m_decode[128];  // 0xFF for bytes outside the alphabet
  char m_alphabet[64];
};
