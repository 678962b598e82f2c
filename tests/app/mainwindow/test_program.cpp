// The program itself, run as an offscreen child: exit codes, the command
// line, the refused "-update", one instance per user and a stop by SIGTERM.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SingleInstance.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/app/LoadedWindow.h"
#include "tests/support/app/StoredUserConfig.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace test_program {

const QString kProgram = QStringLiteral(QRX_BINARY_DIR "/bin/quorixg");
constexpr int kRunMs = 60000;

QString PromptLog() { return QDir::home().absoluteFilePath("prompts.log"); }

QStringList PromptLines() {
  QFile file(PromptLog());
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  lines.removeAll(QString());
  return lines;
}

void Start(QProcess* process, const QStringList& args, const QString& program = kProgram) {
  QFile::remove(PromptLog());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QRX_PROMPT_LOG", PromptLog());
  process->setProcessEnvironment(env);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(program, args);
  ASSERT_TRUE(process->waitForStarted(kRunMs)) << program.toStdString();
}

// Runs the program to its end; its exit code (-1 when it did not end).
int RunProgram(const QStringList& args, const QString& program = kProgram) {
  QProcess process;
  Start(&process, args, program);
  if (!process.waitForFinished(kRunMs)) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int Stop(QProcess* process) {
  ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
  if (!process->waitForFinished(kRunMs)) {
    process->kill();
    process->waitForFinished();
    return -1;
  }
  return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool Answers() {
  QLocalSocket socket;
  socket.connectToServer(KEL_SingleInstance::SocketPath());
  return socket.waitForConnected(200);
}

bool WaitFor(const std::function<bool()>& done, int ms = kRunMs) {
  return qrxtest::WaitUntil(done, ms);
}

// The user configuration the child loads: no first-start dialog unless
// asked, and a saved command "My Command" with id 3.
void StoreUserConfig(int firstStart) {
  qrxtest::StoreUserConfig([&](KEL_QuorUserData* user) {
    user->SetFirstStart(firstStart);
    user->SetGuiGeometry("");
    KEL_CommandInfo* info = nullptr;
    if (!user->GetCommandList()->GetCommandInfo(3u, &info)) {
      auto* command = new KEL_CommandInfo();
      command->SetId(3);
      command->SetName("My Command");
      ASSERT_EQ(user->GetCommandList()->AddCommandInfo(command), 1);
    }
  });
}

std::unique_ptr<KEL_QuorConfigUser> SavedUserConfig(KEL_QuorConfig* config) {
  EXPECT_EQ(config->Init("quorix"), 1);
  EXPECT_EQ(config->LoadConfig(), 1);
  auto user = std::make_unique<KEL_QuorUserData>(config);
  EXPECT_EQ(user->Init(), 1);
  EXPECT_EQ(user->LoadConfig(), 1);
  return user;
}

TEST(Program, ExitCodesOfTheCommandLine) {
  StoreUserConfig(0);
  struct Row {
    QStringList args;
    int exitCode;
    QStringList prompts;  // kind|title|text (1 = warning)
  };
  const std::vector<Row> table = {
      {{"-exec", "99"}, 1, {"1|Message|Invalid command id - 99"}},
      {{"-exec", "abc"}, 1, {"1|Message|Invalid command id - abc"}},
      {{"-exec", "3abc"}, 1, {"1|Message|Invalid command id - 3abc"}},
      {{"-exec", "99999999999"}, 1, {"1|Message|Invalid command id - 99999999999"}},
      {{"-execute", "No", "Such"}, 1, {"1|Message|Invalid command name - No Such"}},
      {{"-execute", "my", "command"}, 1, {"1|Message|Invalid command name - my command"}},
      // Found, but its file was never saved: nothing runs, the load's
      // report goes to the log and the console opens for it once.
      {{"-exec", "3"}, 1, {"console|Message Console|"}},
      {{"-exec", "3", "-exec", "5"}, 1, {"console|Message Console|"}},
      {{"-exec", "3", "-execute", "No"}, 1, {"console|Message Console|"}},
      {{"-execute", "My", "Command"}, 1, {"console|Message Console|"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.args.join(' ').toStdString());
    EXPECT_EQ(RunProgram(row.args), row.exitCode);
    EXPECT_EQ(PromptLines(), row.prompts);
  }
}

TEST(Program, WithoutProductConfigurationBothModesFail) {
  // The program reads its product configuration from its own folder: a
  // copy elsewhere has none.
  const QString folder = QDir::home().absoluteFilePath("bare");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString copy = folder + "/quorixg";
  ASSERT_TRUE(QFile::copy(kProgram, copy));
  const QString expected =
      "3|Error|Unable to load product configuration (1).\\nIn order to fix the problem, unisnall "
      "the currently installed product and run setup again.";
  for (const QStringList& args : {QStringList{}, QStringList{"-exec", "3"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(RunProgram(args, copy), 1);
    EXPECT_EQ(PromptLines(), QStringList{expected});
  }
}

// The update option is gone: a start with it (alone, with a package that
// exists, after other options) says so, touches no file and exits 2.
TEST(Program, TheUpdateOptionIsRefusedAndTouchesNothing) {
  StoreUserConfig(0);
  const QString package = QDir::home().absoluteFilePath("update.pkg");
  {
    QFile file(package);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("package");
  }
  const QString refused =
      "1|Message|The -update start option is not supported: the program installs no update "
      "packages.";
  for (const QStringList& args : {QStringList{"-update", package}, QStringList{"-update"},
                                  QStringList{"-exec", "3", "-update", package}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    EXPECT_EQ(RunProgram(args), 2);
    EXPECT_EQ(PromptLines(), QStringList{refused});
    EXPECT_TRUE(QFile::exists(package));
    EXPECT_FALSE(Answers()) << "no instance was started";
  }
}

TEST(Program, OneInstanceAnswersTheNextAndSigtermSavesTheSettings) {
  StoreUserConfig(0);
  QProcess first;
  Start(&first, {});
  ASSERT_TRUE(WaitFor(Answers)) << "the running instance listens";
  // A second start hands over, says so and ends well (a build tool that
  // started it sees no failure).
  QProcess second;
  Start(&second, {});
  ASSERT_TRUE(second.waitForFinished(kRunMs));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed().toStdString(),
            std::string(KEL_QUOR_PRODUCT_NAME) + " is already running: its window was brought to the front.");
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(Stop(&first), 0);
  EXPECT_TRUE(PromptLines().isEmpty()) << PromptLines().join('\n').toStdString();
  KEL_QuorConfig config;
  auto user = SavedUserConfig(&config);
  EXPECT_STRNE(user->GetGuiGeometry(), "") << "GuiGeometry saved";
  EXPECT_STRNE(user->GetSplitterSizes(), "");
  EXPECT_FALSE(Answers()) << "the socket went with the program";
}

TEST(Program, SigtermEndsTheFirstStartDialogAndTheProgram) {
  StoreUserConfig(1);
  QProcess first;
  Start(&first, {});
  ASSERT_TRUE(WaitFor(Answers));
  // The first tick is after 500 ms, the dialog 100 ms later: the stop comes
  // once it runs, however long a loaded machine takes to get there.
  ASSERT_TRUE(WaitFor([] { return PromptLines().contains("dialog|First Start|"); }))
      << PromptLines().join('\n').toStdString();
  ASSERT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(Stop(&first), 0);
  KEL_QuorConfig config;
  auto user = SavedUserConfig(&config);
  EXPECT_EQ(user->IsFirstStart(), 0) << "written back however it closed";
  EXPECT_STRNE(user->GetGuiGeometry(), "");
}

TEST(Program, TheRunningWindowComesForwardWhenAnotherStarts) {
  StoreUserConfig(0);
  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  ASSERT_EQ(qrxtest::LoadContext(window), 1);
  EXPECT_FALSE(window.isVisible());
  QProcess second;
  Start(&second, {});
  // The child waits for its bytes to go out; the event loop here serves it.
  ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(WaitFor([&] { return window.isVisible(); })) << "\"activate\" restored it";
}

TEST(Program, AStaleSocketIsRemovedAndTheStartGoesOn) {
  StoreUserConfig(0);
  // A socket file nobody listens on, as a crash leaves it.
  const std::string path = QFile::encodeName(KEL_SingleInstance::SocketPath()).toStdString();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));

  qrxtest::PromptScript prompts;
  KEL_AppContext context;
  KEL_QuorixGui window(context, nullptr);
  ASSERT_EQ(qrxtest::LoadContext(window), 1);
  EXPECT_TRUE(Answers()) << "this instance listens in its place";
}

}  // namespace
