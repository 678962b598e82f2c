/*
 * Lets the user edit how the program reaches its report database, its mail server and the
 * Internet, and try out the first two. On each page FillDialog copies the user configuration into
 * the widgets and then calls the page's click handler itself, to disable what does not apply.
 * Validate looks at the widgets only, and UpdateConfig copies them back, so it belongs after a
 * Validate that returned 1. The verify and clear actions take their connection data from the
 * edits, saved or not, rather than from the configuration.
 */
#include "gui/appoptions/KEL_QuorixOptionsNet.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <memory>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/net/KEL_SmtpClient.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReporter.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProgressDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/text/KEL_Text.h"

namespace {

// The configuration's text fields hold 256 bytes with the terminator; the
// edits take 256 characters and Validate refuses what does not fit.
constexpr int kTextChars = 256;

// Shared by CheckOdbc and ClearDatabase, so a failed connection reads the same in both.
constexpr const char* kOdbcFailed = "Unable to connect to the specified ODBC data source.";

// A maxLength of 0 leaves QLineEdit's own limit of 32767 characters in place. The proxy page uses
// that, so for its host name the length check in Validate is the effective bound.
QLineEdit* MakeEdit(QWidget* parent, int maxLength) {
  auto* edit = new QLineEdit(parent);
  edit->setMinimumHeight(24);
  if (maxLength > 0) edit->setMaxLength(maxLength);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setMinimumHeight(24);
  return label;
}

// The calls below use the result as a temporary: its constData() pointer lives until the end of
// the full statement, long enough for the call that receives it. Keeping that pointer in a
// variable would leave it dangling.
QByteArray Utf8(const QLineEdit* edit) { return edit->text().toUtf8(); }

// Shows a stored text from its beginning (setText leaves the cursor at the
// end, which scrolls a long text out of a narrow edit).
void Show(QLineEdit* edit, const char* utf8) {
  edit->setText(QString::fromUtf8(utf8));
  edit->setCursorPosition(0);
}

}  // namespace

// The cap comes before the narrowing because a plain cast keeps only the low 32 bits: 4294967321
// would turn into 25 and look like a good port. The result can still exceed 65535, so a caller
// that needs a 16-bit port has to check for that.
uint32_t KEL_LeadingNumber(const QString& text) {
  const uint64_t value = KEL_AtoUint64(text.toUtf8().constData());
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// --- Database --------------------------------------------------------------

KEL_QuorixOptionsTabD::KEL_QuorixOptionsTabD(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 20, 10, 10);
  auto* top = new QHBoxLayout;
  m_enable = new QCheckBox("&Enable ODBC Interface", this);
  m_enable->setMinimumHeight(24);
  connect(m_enable, &QCheckBox::clicked, this, &KEL_QuorixOptionsTabD::EnableClicked);
  m_verify = new KEL_DialogButton(this, "Verify ...", 80);
  m_verify->SetSmallIcon(":/images/quor_ok_16px.png");
  connect(m_verify, &QPushButton::clicked, this, &KEL_QuorixOptionsTabD::CheckOdbc);
  m_clear = new KEL_DialogButton(this, "Clear", 60);
  connect(m_clear, &QPushButton::clicked, this, &KEL_QuorixOptionsTabD::ClearDatabase);
  top->addWidget(m_enable);
  top->addStretch();
  top->addWidget(m_verify);
  top->addWidget(m_clear);
  layout->addLayout(top);
  layout->addWidget(KEL_NewSunkenLine(this, 20));

  auto* grid = new QGridLayout;
  auto* source = MakeLabel(this, "ODBC Data Source:");
  source->setMinimumSize(120, 24);
  m_dataSource = MakeEdit(this, kTextChars);
  m_userName = MakeEdit(this, kTextChars);
  m_password = MakeEdit(this, kTextChars);
  m_password->setEchoMode(QLineEdit::Password);
  grid->addWidget(source, 0, 0);
  grid->addWidget(m_dataSource, 0, 1);
  grid->addWidget(MakeLabel(this, "User Name:"), 1, 0);
  grid->addWidget(m_userName, 1, 1);
  grid->addWidget(MakeLabel(this, "Password:"), 2, 0);
  grid->addWidget(m_password, 2, 1);
  layout->addLayout(grid);
  layout->addStretch();
}

int KEL_QuorixOptionsTabD::FillDialog() {
  m_enable->setChecked(m_context.GetConfigUser()->GetEnableOdbc() != 0);
  Show(m_dataSource, m_context.GetConfigUser()->GetOdbcDataSource());
  Show(m_userName, m_context.GetConfigUser()->GetOdbcUser());
  Show(m_password, m_context.GetConfigUser()->GetOdbcPassword());
  // setChecked emits no clicked signal, so without this call the edits and buttons would not
  // follow the value just loaded.
  EnableClicked();
  return 1;
}

// The texts are written even when the box is unchecked, so switching ODBC off keeps the data
// source and the login for later.
int KEL_QuorixOptionsTabD::UpdateConfig() {
  m_context.GetConfigUser()->SetEnableOdbc(m_enable->isChecked() ? 1 : 0);
  m_context.GetConfigUser()->SetOdbcDataSource(Utf8(m_dataSource).constData());
  m_context.GetConfigUser()->SetOdbcUser(Utf8(m_userName).constData());
  m_context.GetConfigUser()->SetOdbcPassword(Utf8(m_password).constData());
  return 1;
}

int KEL_QuorixOptionsTabD::Validate() {
  // The lengths count even with the box unchecked, because UpdateConfig stores the texts either
  // way. The limit is in bytes while the edits count characters: 200 letters of two bytes each fit
  // the edit but make 400 bytes and are refused. The || stops at the first bad field, so the user
  // gets one warning at a time.
  if (!CheckTextLength(m_dataSource, "ODBC Data Source", KEL_QUOR_TEXT_MAX) ||
      !CheckTextLength(m_userName, "User Name", KEL_QUOR_TEXT_MAX) ||
      !CheckTextLength(m_password, "Password", KEL_QUOR_TEXT_MAX))
    return 0;
  if (!m_enable->isChecked()) return 1;
  const char* missing = nullptr;
  // Only the first empty field is reported, from top to bottom. Nothing is trimmed, so a single
  // blank counts as filled in.
  if (m_dataSource->text().isEmpty())
    missing = "ODBC data source is empty.";
  else if (m_userName->text().isEmpty())
    missing = "ODBC user name is empty.";
  else if (m_password->text().isEmpty())
    missing = "ODBC user password is empty.";
  if (!missing) return 1;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning", missing);
  return 0;
}

// Verify and Clear are switched together with the edits, so the user can click them only while the
// box is checked.
void KEL_QuorixOptionsTabD::EnableClicked() {
  const bool on = m_enable->isChecked();
  // The list type is spelled out because edits and buttons are different pointer types, from which
  // a plain brace list could not deduce a common one.
  for (QWidget* w : std::initializer_list<QWidget*>{m_dataSource, m_userName, m_password, m_verify, m_clear})
    w->setEnabled(on);
}

void KEL_QuorixOptionsTabD::CheckOdbc() {
  // Validate has already told the user what is wrong, so the return is silent.
  if (!Validate()) return;
  int connected = 0;
  {
    // The driver's login time-out bounds the wait; the connection closes
    // before the answer is shown.
    KEL_SqlInterface sql;
    connected = sql.Connect(Utf8(m_dataSource).constData(), Utf8(m_userName).constData(),
                            Utf8(m_password).constData());
  }
  if (connected) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "Successfully connected to the specified ODBC data source.");
  } else {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", kOdbcFailed);
  }
}

// Acts at once on the database named in the edits: cancelling the options dialog later does not
// bring the reports back. Both questions and the connection come before the reporter exists, so
// leaving at one of them has deleted nothing.
void KEL_QuorixOptionsTabD::ClearDatabase() {
  // Comparing with Yes, not with No, makes every other answer stop the deletion.
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "All reports stored in the database will be deleted.\n"
                             "Are you sure you want to clear the database?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  if (KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Warning",
                             "All reports will be permanently deleted and there will be no option\n"
                             "to restore them. Are you sure you want to clear the database?",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  KEL_SqlManager manager;
  if (!manager.Connect(Utf8(m_dataSource).constData(), Utf8(m_userName).constData(),
                       Utf8(m_password).constData())) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", kOdbcFailed);
    return;
  }
  // Declared after the manager: it stops its thread before the manager goes.
  KEL_SqlReporter reporter(m_context.GetConfig(), m_context.GetConfigUser(), &manager);
  if (!reporter.ClearDatabase()) return;
  // The dialog gets a pointer to the reporter and is declared last, so it is destroyed first.
  // exec() holds this method until the dialog ends, which keeps the manager and the reporter on
  // the stack alive meanwhile; a plain show() would return and destroy them.
  KEL_ProgressDlg progress(this, &reporter, 0);
  if (progress.StartProcess()) progress.exec();
}

// --- E-Mail ------------------------------------------------------------------

KEL_QuorixOptionsTabN::KEL_QuorixOptionsTabN(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 20, 10, 10);
  layout->setSpacing(10);
  auto* top = new QHBoxLayout;
  m_enable = new QCheckBox("&Enable E-Mail Notifications", this);
  m_enable->setMinimumHeight(24);
  connect(m_enable, &QCheckBox::clicked, this, &KEL_QuorixOptionsTabN::EnableClicked);
  m_verify = new KEL_DialogButton(this, "Verify E-Mail Account ...", 148);
  m_verify->SetSmallIcon(":/images/quor_ok_16px.png");
  // At least 148 wide; wider where the font needs it, never cut.
  m_verify->setMinimumHeight(24);
  connect(m_verify, &QPushButton::clicked, this, &KEL_QuorixOptionsTabN::CheckAccount);
  top->addWidget(m_enable);
  top->addStretch();
  top->addWidget(m_verify);
  layout->addLayout(top);
  layout->addWidget(KEL_NewSunkenLine(this, 14));

  auto* grid = new QGridLayout;
  // The edits are created before the labels because each label takes its edit as buddy.
  m_server = MakeEdit(this, kTextChars);
  m_port = MakeEdit(this, kTextChars);
  m_account = MakeEdit(this, kTextChars);
  m_password = MakeEdit(this, kTextChars);
  m_password->setEchoMode(QLineEdit::Password);
  m_address = MakeEdit(this, kTextChars);
  // The buddy makes the letter after & a shortcut that moves the focus to the edit: Alt+O goes to
  // the port. E, V, O, C, W and M are taken on this page, so a new label needs another letter.
  auto rightLabel = [this](const char* text, QWidget* buddy) {
    QLabel* label = MakeLabel(this, text);
    label->setBuddy(buddy);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
  };
  auto leftLabel = [this](const char* text, QWidget* buddy) {
    QLabel* label = MakeLabel(this, text);
    label->setBuddy(buddy);
    return label;
  };
  grid->addWidget(leftLabel("SMTP Ser&ver Name:", m_server), 0, 0);
  grid->addWidget(m_server, 0, 1);
  grid->addWidget(rightLabel("P&ort:", m_port), 0, 3);
  grid->addWidget(m_port, 0, 4);
  grid->addWidget(leftLabel("A&ccount Name:", m_account), 1, 0);
  grid->addWidget(m_account, 1, 1);
  grid->addWidget(rightLabel("Pass&word:", m_password), 1, 3);
  grid->addWidget(m_password, 1, 4);
  // The password's dots need room of their own at any font.
  m_password->setMinimumWidth(m_password->fontMetrics().horizontalAdvance(QString(18, QChar(0x25CF))));
  grid->addWidget(leftLabel("Source E-&Mail Address:", m_address), 2, 0);
  // Spans columns 1 to 4, so the address edit ends flush with the password edit above it.
  grid->addWidget(m_address, 2, 1, 1, 4);
  // The names get most of the room; the port and the password keep enough
  // for what they show at any font.
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 0);
  grid->setColumnStretch(4, 1);
  // Column 2 holds no widget of its own; it is the gap before the right-hand labels.
  grid->setColumnMinimumWidth(2, 10);
  layout->addLayout(grid);
  layout->addStretch();
}

// The && stops at the first text that is too long. The port needs no length check because only the
// number it begins with is stored, not its text.
int KEL_QuorixOptionsTabN::Validate() {
  return CheckTextLength(m_server, "SMTP Server Name", KEL_QUOR_TEXT_MAX) &&
                 CheckTextLength(m_account, "Account Name", KEL_QUOR_TEXT_MAX) &&
                 CheckTextLength(m_password, "Password", KEL_QUOR_TEXT_MAX) &&
                 CheckTextLength(m_address, "Source E-Mail Address", KEL_QUOR_TEXT_MAX)
             ? 1
             : 0;
}

int KEL_QuorixOptionsTabN::FillDialog() {
  m_enable->setChecked(m_context.GetConfigUser()->GetEnableEmail() != 0);
  Show(m_server, m_context.GetConfigUser()->GetEmailServer());
  Show(m_account, m_context.GetConfigUser()->GetEmailAccount());
  Show(m_password, m_context.GetConfigUser()->GetEmailPassword());
  Show(m_address, m_context.GetConfigUser()->GetEmailAddress());
  // The port passes through a number both ways, so "25 mail" comes back as "25" the next time.
  m_port->setText(QString::number(m_context.GetConfigUser()->GetEmailServerPort()));
  EnableClicked();
  return 1;
}

int KEL_QuorixOptionsTabN::UpdateConfig() {
  m_context.GetConfigUser()->SetEnableEmail(m_enable->isChecked() ? 1 : 0);
  m_context.GetConfigUser()->SetEmailServer(Utf8(m_server).constData());
  m_context.GetConfigUser()->SetEmailAccount(Utf8(m_account).constData());
  m_context.GetConfigUser()->SetEmailPassword(Utf8(m_password).constData());
  m_context.GetConfigUser()->SetEmailAddress(Utf8(m_address).constData());
  m_context.GetConfigUser()->SetEmailServerPort(KEL_LeadingNumber(m_port->text()));
  return 1;
}

void KEL_QuorixOptionsTabN::EnableClicked() {
  const bool on = m_enable->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{m_server, m_port, m_account, m_password, m_address, m_verify})
    w->setEnabled(on);
}

// The attempt runs on the GUI thread, so the wait window has to be up and painted before it
// starts. As for the port, 65561 would be cut to 65561 - 65536 = 25, and a success there would say
// nothing about the number typed.
void KEL_QuorixOptionsTabN::CheckAccount() {
  const uint32_t number = KEL_LeadingNumber(m_port->text());
  // A number beyond the 16-bit port range would reach another port once
  // cut; port 0 makes the attempt fail instead.
  const uint16_t port = number > 65535 ? 0 : static_cast<uint16_t>(number);
  auto* wait = new KEL_WaitDlg(this, "Please Wait ...", 13, 0, nullptr);
  wait->SetStatusString(KEL_STATUS_PROGRESS, "Verifying E-Mail Account ...");
  // exec() would wait here for the window to close and not reach the check.
  wait->show();
  // Gives the window its chance to paint before the check blocks the event loop. User input is
  // held back so that a second click on Verify cannot start this method again from inside itself.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  int ok = 0;
  {
    // The block ends the client's life while the wait window is still up, so closing down the
    // connection is covered too.
    KEL_SmtpClient client;
    ok = client.CheckAccount(Utf8(m_server).constData(), port, Utf8(m_account).constData(),
                             Utf8(m_password).constData());
  }
  // Taken down before the result is shown. The explicit delete is needed because the page, as
  // parent, would otherwise keep each wait window until it is destroyed itself.
  wait->close();
  delete wait;
  if (ok) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "E-Mail Account Successfully Verified");
  } else {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Message",
                           "Error Verifying E-Mail Account.\n"
                           "Check the specified account name and password.");
  }
}

// --- Proxy -------------------------------------------------------------------

KEL_QuorixOptionsTabP::KEL_QuorixOptionsTabP(QWidget* parent, KEL_ContextView context)
    : KEL_QuorixOptionsTab(parent, context) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 4, 14, 4);
  m_auto = new QRadioButton("Auto-detect proxy settings", this);
  m_direct = new QRadioButton("Direct connect to the Internet", this);
  m_manual = new QRadioButton("Manual proxy configuration", this);
  // The common parent makes the three buttons exclusive. They share one handler, which only asks
  // whether the manual button is checked.
  for (QRadioButton* radio : {m_auto, m_direct, m_manual}) {
    radio->setMinimumHeight(24);
    layout->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, &KEL_QuorixOptionsTabP::ConnectModeChanged);
  }
  auto* row = new QHBoxLayout;
  m_host = MakeEdit(this, 0);
  m_port = MakeEdit(this, 0);
  m_port->setMinimumSize(60, 24);
  row->addWidget(MakeLabel(this, "Proxy Server Host Name:"));
  row->addWidget(m_host, 1);
  row->addSpacing(20);
  row->addWidget(MakeLabel(this, "Port:"));
  row->addWidget(m_port);
  layout->addLayout(row);
  layout->addStretch();
}

// A manual mode without a usable host or port passes here; UpdateConfig deals with it.
int KEL_QuorixOptionsTabP::Validate() {
  return CheckTextLength(m_host, "Proxy Server Host Name", KEL_QUOR_TEXT_MAX);
}

int KEL_QuorixOptionsTabP::FillDialog() {
  // The index is the stored mode: 0 direct, 1 automatic, 2 manual, which is not the order on
  // screen. UpdateConfig writes the same numbers, so change both together.
  QRadioButton* radios[] = {m_direct, m_auto, m_manual};
  // A stored mode outside 0 .. 2 checks none, which exclusive buttons
  // allow only while exclusivity is off.
  for (QRadioButton* radio : radios) {
    radio->setAutoExclusive(false);
    radio->setChecked(false);
  }
  const uint32_t mode = m_context.GetConfigUser()->GetConnectMode();
  // The test also keeps the index inside the array. A stored 7 leaves all three unchecked, and
  // ConnectModeChanged then disables host and port.
  if (mode <= 2) radios[mode]->setChecked(true);
  for (QRadioButton* radio : radios) radio->setAutoExclusive(true);
  Show(m_host, m_context.GetConfigUser()->GetProxyServer());
  m_port->setText(QString::number(m_context.GetConfigUser()->GetProxyPort()));
  ConnectModeChanged();
  return 1;
}

void KEL_QuorixOptionsTabP::ConnectModeChanged() {
  const bool manual = m_manual->isChecked();
  m_host->setEnabled(manual);
  m_port->setEnabled(manual);
}

int KEL_QuorixOptionsTabP::UpdateConfig() {
  // There is no final else: with no button checked the stored mode stays as it was, so an unknown
  // mode such as 7 survives a save.
  if (m_direct->isChecked())
    m_context.GetConfigUser()->SetConnectMode(0);
  else if (m_auto->isChecked())
    m_context.GetConfigUser()->SetConnectMode(1);
  else if (m_manual->isChecked())
    m_context.GetConfigUser()->SetConnectMode(2);
  m_context.GetConfigUser()->SetProxyServer(Utf8(m_host).constData());
  // The field is 16 bits wide: a larger number cannot be a port and counts
  // as no port.
  const uint32_t port = KEL_LeadingNumber(m_port->text());
  m_context.GetConfigUser()->SetProxyPort(port > 65535 ? 0 : static_cast<uint16_t>(port));
  // Tests the mode just written and the uncut number. With manual mode, a host and port "70000", 0
  // has been stored as the port, port > 65535 holds, and mode 2 becomes 1. The mode is replaced
  // rather than the save refused because the dialog has already been accepted when UpdateConfig
  // runs.
  if (m_context.GetConfigUser()->GetConnectMode() == 2 &&
      (m_host->text().isEmpty() || port == 0 || port > 65535)) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Error",
                           "Invalid proxy configuration.\nReseting to the automatic mode.");
    m_context.GetConfigUser()->SetConnectMode(1);
  }
  return 1;
}
