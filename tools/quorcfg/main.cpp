// Writes the product configuration file that the program reads next to its
// binary at start-up. The build runs it for the build tree (root: the
// repository's resources) and the install step for the installed tree (root:
// the share folder under the install prefix).
//
//   qrx_quorcfg --root <product root> --out <file> [--product-type <n>]
//               [--update-key <PEM file>]
//
// Server names, ports and help addresses are left empty: they are data of a
// particular installation, and the program has no built-in values for them.
// The same holds for the key that update descriptors must be signed with:
// --update-key names the publisher's Ed25519 key file (public, or the
// private one, of which only the public half is written); without it the
// configuration carries no key and the program accepts no update.
// Exit status 0 when the file was written, 1 otherwise (with a message on
// stderr).

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config/KEL_QuorConfig.h"
#include "platform/hash/KEL_Ed25519.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qrx_quorcfg --root <product root> --out <file> [--product-type <n>]"
               " [--update-key <PEM file>]\n");
  return 1;
}

bool ParseType(const char* text, uint32_t* type) {
  if (!text || !*text || *text == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  if (errno || *end || value > UINT32_MAX) return false;
  *type = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* root = nullptr;
  const char* out = nullptr;
  const char* updateKey = nullptr;
  uint32_t productType = KEL_QUOR_PRODUCT_STANDARD;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) return Usage();
    if (option == "--root") {
      root = value;
    } else if (option == "--out") {
      out = value;
    } else if (option == "--update-key") {
      updateKey = value;
    } else if (option == "--product-type") {
      if (!ParseType(value, &productType)) {
        std::fprintf(stderr, "qrx_quorcfg: invalid product type - %s\n", value);
        return 1;
      }
    } else {
      return Usage();
    }
    ++i;
  }
  if (!root || !out || !*out) return Usage();
  if (root[0] != '/') {
    std::fprintf(stderr, "qrx_quorcfg: the product root must be an absolute path - %s\n", root);
    return 1;
  }
  // A load keeps at most this many bytes of the root; a longer one would
  // come back as a different folder.
  if (std::strlen(root) > KEL_QUOR_TEXT_MAX) {
    std::fprintf(stderr, "qrx_quorcfg: the product root is longer than %zu bytes - %s\n",
                 KEL_QUOR_TEXT_MAX, root);
    return 1;
  }

  KEL_QuorConfig config(productType);
  if (updateKey && *updateKey) {
    std::string publicKey;
    if (!KEL_Ed25519::PublicKeyFromPem(updateKey, &publicKey) || !config.SetUpdatePublicKey(publicKey.c_str())) {
      std::fprintf(stderr, "qrx_quorcfg: no Ed25519 key in %s\n", updateKey);
      return 1;
    }
  }
  if (!config.SetRootDir(root) || !config.SaveAs(out)) {
    std::fprintf(stderr, "qrx_quorcfg: cannot write %s\n", out);
    return 1;
  }
  // Configuration saves are private to their owner; this file holds no
  // secret and every user's program must read it.
  if (::chmod(out, 0644) != 0) {
    std::fprintf(stderr, "qrx_quorcfg: cannot make %s readable: %s\n", out, std::strerror(errno));
    return 1;
  }
  return 0;
}
