#include "platform/net/KEL_Base64.h"

#include <cstring>

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

KEL_Base64::KEL_Base64() {
  std::memcpy(m_alphabet, kAlphabet, 64);
  std::memset(m_decode, 0xFF, sizeof m_decode);
  for (int i = 0; i < 64; ++i) m_decode[static_cast<unsigned char>(m_alphabet[i])] = static_cast<unsigned char>(i);
  m_valid = 1;
}

KEL_Base64::KEL_Base64(const KEL_Base64& other) : KEL_Object(other) {
  std::memcpy(m_decode, other.m_decode, sizeof m_decode);
  std::memcpy(m_alphabet, other.m_alphabet, sizeof m_alphabet);
}

KEL_Base64& KEL_Base64::operator=(const KEL_Base64& other) {
  if (this != &other) {
    KEL_Object::operator=(other);
    std::memcpy(m_decode, other.m_decode, sizeof m_decode);
    std::memcpy(m_alphabet, other.m_alphabet, sizeof m_alphabet);
  }
  return *this;
}

uint32_t KEL_Base64::CalcEncodedLength(uint32_t n) {
  const uint32_t m = n + n / 3;
  return m + (m / 76) * 3 + 10;
}

int KEL_Base64::Encode(const void* input, uint32_t inputLength, char* output, uint32_t capacity,
                       uint32_t* outputLength, uint32_t lineLength) const {
  if (outputLength) *outputLength = 0;
  if ((!input && inputLength) || !output) return 0;
  const auto* in = static_cast<const unsigned char*>(input);
  const uint64_t chars = (static_cast<uint64_t>(inputLength) + 2) / 3 * 4;
  uint64_t need = chars;
  if (lineLength && chars) need += (chars - 1) / lineLength * 2;
  if (need > capacity) return 0;
  uint32_t out = 0, col = 0;
  auto put = [&](char c) {
    if (lineLength && col == lineLength) {
      output[out++] = '\r';
      output[out++] = '\n';
      col = 0;
    }
    output[out++] = c;
    ++col;
  };
  uint32_t i = 0;
  for (; i + 2 < inputLength; i += 3) {
    const uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    put(m_alphabet[(v >> 18) & 63]);
    put(m_alphabet[(v >> 12) & 63]);
    put(m_alphabet[(v >> 6) & 63]);
    put(m_alphabet[v & 63]);
  }
  if (i < inputLength) {
    uint32_t v = in[i] << 16;
    if (i + 1 < inputLength) v |= in[i + 1] << 8;
    put(m_alphabet[(v >> 18) & 63]);
    put(m_alphabet[(v >> 12) & 63]);
    put(i + 1 < inputLength ? m_alphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  if (outputLength) *outputLength = out;
  return 1;
}

int KEL_Base64::Decode(const char* input, uint32_t inputLength, void* output, uint32_t capacity,
                       uint32_t* outputLength) const {
  if (outputLength) *outputLength = 0;
  if ((!input && inputLength) || !output) return 0;
  auto* out = static_cast<unsigned char*>(output);
  uint32_t o = 0, bits = 0, pad = 0;
  uint32_t acc = 0;
  for (uint32_t i = 0; i < inputLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad || c >= 128 || m_decode[c] == 0xFF) return 0;  // data after padding, or a foreign byte
    acc = (acc << 6) | m_decode[c];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (o >= capacity) return 0;
      out[o++] = static_cast<unsigned char>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // Left-over bits must be the zero filler of a final group of 2 or 3
  // characters; a single dangling character cannot carry a byte.
  if (bits >= 6 || pad > 2) return 0;
  if (outputLength) *outputLength = o;
  return 1;
}
