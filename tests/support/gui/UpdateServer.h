#pragma once
// A local update server for the update dialog and the main window's check:
// the HTTP test server on 127.0.0.1 serving a signed descriptor
// ("/update.qzn") and a package ("/pkg.bin"), with a key pair made for the
// test run. Header only: the GUI and the program tests both use it.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/net/KEL_QuorUpdate.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/hash/KEL_Sha256File.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

namespace qrxtest {

class UpdateServer {
 public:
  static constexpr const char* kPackage = "package bytes of the next version";

  UpdateServer() {
    keyMade = MakeEd25519Key(keyDir / "key.pem", &publicHex);
    otherKeyMade = MakeEd25519Key(keyDir / "other.pem", &otherPublicHex);
    log = root / "requests.log";
    server = std::make_unique<LocalServer>("http_server.py", std::vector<std::string>{"--root", root.path(), "--log", log});
    packagePath = root.WriteFile("pkg.bin", kPackage);
  }
  bool ok() const { return keyMade && otherKeyMade && server->ok(); }
  uint16_t port() const { return server->port(); }
  std::string keyFile() const { return keyDir / "key.pem"; }
  std::string otherKeyFile() const { return keyDir / "other.pem"; }

  // What the publisher offers: this product's type, `version`, the package
  // with its true size and digest.
  KEL_QuorUpdate Descriptor(uint32_t productType, const char* version) const {
    KEL_QuorUpdate d;
    d.SetProductType(productType);
    d.SetProductName("Quorix");
    d.SetVersion(version);
    d.SetServerName("127.0.0.1");
    d.SetPortNumber(port());
    d.SetUrl("/pkg.bin");
    d.SetReleaseNotesUrl(("http://127.0.0.1:" + std::to_string(port()) + "/notes.html").c_str());
    d.SetFileSize(std::string(kPackage).size());
    char digest[65] = {};
    KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof digest);
    d.SetSHA256(digest);
    return d;
  }
  // Stores the descriptor signed with `keyFile` (the product's key unless
  // named) as the server's answer.
  void Publish(const KEL_QuorUpdate& descriptor, const std::string& key = {}) {
    std::string bytes;
    EXPECT_EQ(1, descriptor.SerializeSigned((key.empty() ? keyFile() : key).c_str(), &bytes));
    root.WriteFile("update.qzn", bytes);
  }
  // Stores the descriptor without a signature.
  void PublishUnsigned(const KEL_QuorUpdate& descriptor) {
    KEL_ConfigObj object("Update");
    descriptor.Serialize(&object);
    std::string bytes;
    object.SerializeToBuffer(&bytes);
    root.WriteFile("update.qzn", bytes);
  }
  // Points the product configuration at this server and its key.
  void Configure(KEL_QuorConfig* config) const {
    config->SetUpdateServerName("127.0.0.1");
    config->SetUpdatePortNumber(port());
    config->SetUpdateResourceName("/update.qzn");
    config->SetUpdatePublicKey(publicHex.c_str());
    config->SetCheckUpdates(1);
  }
  // True when the package was asked for.
  bool PackageFetched() const { return ReadFile(log).find("/pkg.bin") != std::string::npos; }

  TempDir keyDir;
  TempDir root;
  std::string publicHex;
  std::string otherPublicHex;
  std::string log;
  std::string packagePath;
  std::unique_ptr<LocalServer> server;
  bool keyMade = false;
  bool otherKeyMade = false;
};

// A port of 127.0.0.1 nobody listens on (bound for a moment, then freed).
inline uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace qrxtest
