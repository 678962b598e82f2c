#pragma once
// The local mail server of the notification tests: the arguments that start
// tests/support/servers/smtp_server.py through LocalServer, and a user
// configuration pointed at it. Header only: the tests that use it link the
// engine library.

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"

namespace qrxtest {

// The account the server takes and the sender the settings give.
inline constexpr const char* kMailAccount = "notify";
inline constexpr const char* kMailPassword = "s3cret";
inline constexpr const char* kMailSender = "quorix@example.org";

// A server that keeps each mail in `outdir` (N.json, N.partK) and takes the
// account above; with `certDir`, STARTTLS with the server certificate
// MakeTestCertificates made there.
inline std::vector<std::string> LocalMailArgs(const std::string& outdir,
                                              const std::string& certDir = std::string()) {
  std::vector<std::string> args = {"--outdir", outdir, "--auth",
                                   std::string(kMailAccount) + ":" + kMailPassword};
  if (!certDir.empty()) {
    args.insert(args.end(), {"--tls", certDir + "/server.pem", certDir + "/server.key"});
  }
  return args;
}

// Points `user`'s mail settings at the local server on `port` (0 leaves
// the port as it is): the server, the account above and the sender.
inline void UseLocalMail(KEL_QuorConfigUser* user, uint16_t port) {
  user->SetEmailServer("127.0.0.1");
  if (port) user->SetEmailServerPort(port);
  user->SetEmailAccount(kMailAccount);
  user->SetEmailPassword(kMailPassword);
  user->SetEmailAddress(kMailSender);
}

}  // namespace qrxtest
