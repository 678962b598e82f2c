/*
 * Signs and verifies with Ed25519 keys through OpenSSL's one-shot calls and turns public keys into
 * hexadecimal text. Sign and PublicKeyFromPem get their key from ReadPem, which also rejects keys
 * of other kinds; Verify decodes its key from text and touches no file. OpenSSL objects and the
 * file are held in unique_ptr with the deleters below, so each early return releases them. The
 * functions clear OpenSSL's error queue after failed calls, so that a later user of the same
 * thread does not find stale errors there.
 */
#include "platform/hash/KEL_Ed25519.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "platform/report/KEL_Report.h"

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key of the PEM file: private when `wantPrivate`, else public or the
// public half of a private key. Reports why none could be had.
Pkey ReadPem(const char* path, bool wantPrivate, const char* caller) {
  if (!path || !*path) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: no key file named", caller);
    return nullptr;
  }
  // The "e" asks for close-on-exec, so a program started meanwhile does not inherit the open key
  // file.
  std::unique_ptr<FILE, FileClose> file(std::fopen(path, "rbe"));
  if (!file) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: cannot open key file - %s", caller, path);
    return nullptr;
  }
  // The private form is tried first in both modes, since a private key also holds the public half.
  Pkey key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
  if (!key && !wantPrivate) {
    // The failed private read has moved the file position, so the public read must start again
    // from the beginning.
    std::rewind(file.get());
    key.reset(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
  }
  // A public key file leaves an error from the private attempt even when the second read succeeds.
  ERR_clear_error();
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: no Ed25519 %s key in %s", caller, wantPrivate ? "private" : "", path);
    return nullptr;
  }
  return key;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int KEL_Ed25519::Sign(const char* keyFile, const void* data, size_t length, std::string* signature) {
  if (!signature || (!data && length)) return 0;
  Pkey key = ReadPem(keyFile, true, "KEL_Ed25519::Sign");
  if (!key) return 0;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned char out[SIGNATURE_SIZE];
  size_t outLength = sizeof out;
  // The digest argument stays null because Ed25519 does its own hashing, and the data goes in as
  // one piece because the algorithm has no incremental form here.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), out, &outLength, static_cast<const unsigned char*>(data), length) != 1 ||
      outLength != SIGNATURE_SIZE) {
    ERR_clear_error();
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Ed25519::Sign: signing failed");
    return 0;
  }
  // Assigned only after every check, so a failure leaves the caller's string as it was.
  signature->assign(reinterpret_cast<const char*>(out), outLength);
  return 1;
}

int KEL_Ed25519::Verify(const char* publicKeyHex, const void* data, size_t length, const std::string& signature) {
  if (!publicKeyHex || (!data && length) || signature.size() != SIGNATURE_SIZE) return 0;
  unsigned char raw[PUBLIC_KEY_SIZE];
  for (size_t i = 0; i < PUBLIC_KEY_SIZE; ++i) {
    // Each digit is read only when the one before it was valid, so a short key stops at its NUL
    // and nothing beyond it is read. "9f" gives 9 * 16 + 15 = 159.
    const int hi = publicKeyHex[2 * i] ? HexValue(publicKeyHex[2 * i]) : -1;
    const int lo = hi >= 0 && publicKeyHex[2 * i + 1] ? HexValue(publicKeyHex[2 * i + 1]) : -1;
    if (hi < 0 || lo < 0) return 0;
    raw[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  // The 64 digits must be the whole text; a longer key is refused rather than cut.
  if (publicKeyHex[2 * PUBLIC_KEY_SIZE] != 0) return 0;
  Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw, sizeof raw));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // EVP_DigestVerify gives 0 for a mismatch and may give a negative value for other errors, so
  // only an exact 1 counts as success.
  const int ok = key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                 EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), static_cast<const unsigned char*>(data), length) == 1;
  ERR_clear_error();
  return ok ? 1 : 0;
}

int KEL_Ed25519::PublicKeyFromPem(const char* keyFile, std::string* publicKeyHex) {
  if (!publicKeyHex) return 0;
  Pkey key = ReadPem(keyFile, false, "KEL_Ed25519::PublicKeyFromPem");
  if (!key) return 0;
  unsigned char raw[PUBLIC_KEY_SIZE];
  size_t rawLength = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key.get(), raw, &rawLength) != 1 || rawLength != PUBLIC_KEY_SIZE) {
    ERR_clear_error();
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_Ed25519::PublicKeyFromPem: cannot read the key of %s", keyFile);
    return 0;
  }
  static const char kDigits[] = "0123456789abcdef";
  publicKeyHex->clear();
  for (unsigned char b : raw) {
    publicKeyHex->push_back(kDigits[b >> 4]);
    publicKeyHex->push_back(kDigits[b & 15]);
  }
  return 1;
}
