// "Verify E-Mail Account ..." against the local SMTP server (STARTTLS and
// AUTH LOGIN required), with the wait box gone before the answer shows and
// the password never in a report.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/appoptions/KEL_QuorixOptionsNet.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

using qrxtest::PromptScript;
using qrxtest::TempDir;

constexpr const char* kUser = "notify";
// Contains a character of two UTF-8 bytes and a colon. The page must pass the bytes on unchanged,
// and in the "user:password" value given to the server only the first colon separates the two
// parts.
constexpr const char* kPassword = "s3cr\xC3\xA9t:pass";

// Runs the right and a wrong password against one server, with a fresh configuration, page and
// script each time so that nothing carries over between the cases.
TEST(EmailPage, VerifyAgainstTheLocalServerWithStartTls) {
  TempDir certs, out;
  ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1,DNS:localhost"));
  qrxtest::LocalServer server("smtp_server.py", {"--outdir", out.path(), "--auth", std::string(kUser) + ":" + kPassword,
                                                 "--tls", certs / "server.pem", certs / "server.key"});
  ASSERT_TRUE(server.ok()) << server.errors();
  // The client trusts the system's store: here that is the test CA alone.
  ::setenv("SSL_CERT_FILE", (certs / "ca.pem").c_str(), 1);

  struct Case {
    const char* password;
    KEL_GuiPrompt::Kind kind;
    const char* text;
  } cases[] = {
      {kPassword, KEL_GuiPrompt::Information, "E-Mail Account Successfully Verified"},
      {"wrong", KEL_GuiPrompt::Warning,
       "Error Verifying E-Mail Account.\nCheck the specified account name and password."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KEL_QuorConfigUser user(nullptr);
    KEL_QuorixOptionsTabN page(nullptr, KEL_ContextView(nullptr, &user));
    page.FillDialog();
    page.show();
    page.GetEnableBox()->click();
    page.GetServerEdit()->setText("127.0.0.1");
    // The field may hold a remark after the number: for port 40125 the text is "40125 (STARTTLS)",
    // and the check still has to connect to 40125. The next test enters the bare number.
    page.GetPortEdit()->setText(QString::number(server.port()) + " (STARTTLS)");
    page.GetAccountEdit()->setText(kUser);
    page.GetPasswordEdit()->setText(QString::fromUtf8(c.password));
    qrxtest::ReportCapture reports;
    PromptScript script;
    script.Answer(QMessageBox::Ok);
    // Set to -1, as a start value of 0 would let the check below pass even if no prompt had come
    // up.
    int waitBoxes = -1;
    script.OnRequest([&](const KEL_GuiPrompt::Request&) {
      // findChildren also returns hidden widgets, so the wait box must be destroyed by now, not
      // just out of sight.
      waitBoxes = static_cast<int>(page.findChildren<KEL_WaitDlg*>().size());
    });
    // click() has no effect on a disabled button, so a prompt also proves that the page had
    // enabled it. The prompt is answered within this call.
    page.GetVerifyButton()->click();
    ASSERT_EQ(script.count(), 1u);
    EXPECT_EQ(script.requests()[0].kind, c.kind);
    EXPECT_EQ(script.requests()[0].title, "Message");
    EXPECT_EQ(script.requests()[0].text.toStdString(), c.text);
    EXPECT_EQ(waitBoxes, 0);
    // In the second case the text searched for is "wrong", so a report using that word for
    // anything else would fail here as well.
    for (const std::string& text : reports.texts()) {
      EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    }
    // A check changes nothing in the configuration.
    EXPECT_EQ(std::string(user.GetEmailPassword()), "");
  }
  ::unsetenv("SSL_CERT_FILE");
}

// Account and password are right and the server is running, so the warning can only come from the
// certificate, whose CA is not in the client's store.
TEST(EmailPage, AnUntrustedServerFailsTheCheck) {
  TempDir certs, out;
  ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1"));
  qrxtest::LocalServer server("smtp_server.py", {"--outdir", out.path(), "--auth", std::string(kUser) + ":" + kPassword,
                                                 "--tls", certs / "server.pem", certs / "server.key"});
  ASSERT_TRUE(server.ok()) << server.errors();
  TempDir other;  // a store without the server's CA
  ASSERT_TRUE(qrxtest::MakeTestCertificates(other.path(), "IP:127.0.0.1"));
  ::setenv("SSL_CERT_FILE", (other / "ca.pem").c_str(), 1);
  KEL_QuorConfigUser user(nullptr);
  KEL_QuorixOptionsTabN page(nullptr, KEL_ContextView(nullptr, &user));
  page.FillDialog();
  page.GetServerEdit()->setText("127.0.0.1");
  page.GetPortEdit()->setText(QString::number(server.port()));
  page.GetAccountEdit()->setText(kUser);
  page.GetPasswordEdit()->setText(QString::fromUtf8(kPassword));
  PromptScript script;
  script.Answer(QMessageBox::Ok);
  // Called directly instead of through the button, so the page needs neither to be shown nor
  // enabled first.
  page.CheckAccount();
  ASSERT_EQ(script.count(), 1u);
  EXPECT_EQ(script.requests()[0].kind, KEL_GuiPrompt::Warning);
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
