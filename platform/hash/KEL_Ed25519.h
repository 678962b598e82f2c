#pragma once
// Ed25519 signatures through libcrypto, for data whose sender must be
// proved (the update descriptor). Keys: a private key is read from a PEM
// file that its owner names for each use (nothing keeps it); a public key is
// carried as its 32 raw bytes written as 64 hexadecimal digits, short enough
// for a configuration setting.
//
// Stateless; any thread. Each function returns 1 or 0; Sign and
// PublicKeyFromPem report their failures, Verify reports nothing (a refused
// signature is the caller's outcome to word).

#include <cstddef>
#include <string>

class KEL_Ed25519 {
 public:
  enum : size_t { SIGNATURE_SIZE = 64, PUBLIC_KEY_SIZE = 32 };

  // Signs `length` bytes with the Ed25519 private key in the PEM file
  // `keyFile`; *signature receives the 64 signature bytes.
  static int Sign(const char* keyFile, const void* data, size_t length, std::string* signature);
  // 1 when `signature` is a valid signature of the data by the key
  // `publicKeyHex` (64 hexadecimal digits). 0 for a malformed key or a
  // signature that does not match.
  static int Verify(const char* publicKeyHex, const void* data, size_t length, const std::string& signature);
  // The public key of the PEM file `keyFile` (a public or a private Ed25519
  // key) as 64 lower-case hexadecimal digits.
  static int PublicKeyFromPem(const char* keyFile, std::string* publicKeyHex);
};
