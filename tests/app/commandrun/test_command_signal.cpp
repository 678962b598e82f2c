// A stop signal that meets a saved command run without the window, for
// every engine a saved command can run: the program, run as a child over a
// tree whose listings a preloaded library slows down (a slow file system),
// is still scanning when SIGTERM comes; it stops the run as its Stop button
// would, whatever window it has open, and ends soon with a code that says
// the run was cut short. The same command left alone ends 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/commandrun/CommandRunKit.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Nested folders of a tree: a chain, which no walk lists in parallel.
constexpr int kDepth = 60;
// The wait before each read of a folder's names, in ms: while signalled,
// the walk alone takes kDepth times two reads of it.
constexpr int kSignalledSlowMs = 40;
// Left alone, slow enough that the scan is seen.
constexpr int kAloneSlowMs = 15;
// How soon a signalled run must end.
constexpr qint64 kEndAfterSignalMs = 2000;
// A run whose window waits after its task ended lists nothing of its tree
// for this long.
constexpr int kQuietMs = 2000;

// A chain of kDepth folders below `name`/in, each with two text files of
// their own contents (no duplicates); the path of the top folder and of the
// deepest one.
struct Chain {
  Chain(const qrxtest::TempDir& tree, const std::string& name) {
    std::string rel = name + "/in";
    for (int i = 0; i < kDepth; ++i) {
      tree.WriteFile(rel + "/a" + std::to_string(i) + ".txt", "alpha " + std::to_string(i));
      tree.WriteFile(rel + "/b" + std::to_string(i) + ".txt", "beta " + std::to_string(i) + " beta");
      deepest = tree / rel;
      rel += "/d";
    }
    in = std::filesystem::canonical(tree / (name + "/in")).string();
    deepest = std::filesystem::canonical(deepest).string();
  }
  std::string in;
  std::string deepest;
};

// The listings of the slow tree so far (the preloaded library's notes).
uintmax_t Listings(const std::string& log) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(log, error);
  return error ? 0 : size;
}

// The program run with `-exec <id>`, offscreen, every box answered as
// Escape would, its listings of `slowTree` slowed by `slowMs`.
class Program {
 public:
  Program(uint32_t id, const std::string& slowTree, int slowMs, const std::string& log) {
    std::filesystem::remove(log);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QRX_PROMPT_LOG", QDir::home().absoluteFilePath("prompts.log"));
    env.insert("LD_PRELOAD", QRX_SLOW_LISTING_LIBRARY);
    env.insert("QRX_SLOW_TREE", QString::fromStdString(slowTree));
    env.insert("QRX_SLOW_MS", QString::number(slowMs));
    env.insert("QRX_SLOW_LOG", QString::fromStdString(log));
    // A sanitizer build takes the library after its own runtime.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QRX_BINARY_DIR "/bin/quorixg"), {"-exec", QString::number(id)});
  }
  ~Program() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }

  bool Started() {
    return m_process.waitForStarted(60000) &&
           qrxtest::WaitUntil([&] { return Ended() || cmdrun::CatchesSigterm(m_process.processId()); },
                              60000);
  }
  bool Ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0); }
  qint64 Pid() const { return m_process.processId(); }
  // SIGTERM to the program itself, never to a group: false once it ended.
  bool Terminate() {
    if (m_process.state() != QProcess::Running || m_process.processId() <= 0) return false;
    return ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM) == 0;
  }
  bool WaitForEnd(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }
  // The exit code of a program that ended by itself; -1 after a crash.
  int ExitCode() const { return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1; }

 private:
  QProcess m_process;
};

TEST(CommandModeSignal, ASignalStopsEveryEngineStillScanningAndALoneRunEndsWell) {
  qrxtest::TempDir tree;
  const Chain shared(tree, "shared");
  // The engines that change their input have a tree each: the signalled run
  // takes part of it, the one left alone the rest.
  const Chain forMove(tree, "move");
  const Chain forDelete(tree, "delete");
  struct Row {
    uint32_t type;
    const char* label;
    const Chain* chain;
    // Left alone, it may stay with a window after its run, which the
    // signal closes.
    bool window;
    uint32_t signalled = 0;  // the two saved commands' ids
    uint32_t alone = 0;
  };
  std::vector<Row> table = {
      {0, "search", &shared, true},          {1, "organiser", &shared, false},
      {2, "classification", &shared, true},  {3, "disk space", &shared, true},
      {4, "duplicates", &shared, false},     {5, "hash list", &shared, true},
      {6, "copy", &shared, false},           {7, "move", &forMove, false},
      {8, "delete", &forDelete, true},       {9, "sync", &shared, false},
      {10, "monitor", &shared, true},
  };
  // A move within one file system renames its folders without a walk:
  // the move goes to another one.
  const std::string elsewhere = tree / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  ASSERT_EQ(mount("tmpfs", elsewhere.c_str(), "tmpfs", 0, "size=16m"), 0);
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{elsewhere};
  cmdrun::StoreUserConfig([&](KEL_QuorConfigUser* user) {
    user->SetAdvancedOption("Show Delete Confirmation Dialog", 0);
    for (Row& row : table) {
      // A target of its own per run.
      const std::string label = row.label;
      const std::string out = row.type == 7 ? elsewhere : tree / "out";
      const std::string first = out + "/" + label + " signalled";
      const std::string second = out + "/" + label + " alone";
      std::filesystem::create_directories(first);
      std::filesystem::create_directories(second);
      row.signalled = cmdrun::SaveCommand(user, label + " signalled", row.type, 0, {row.chain->in},
                                          row.chain->in, first);
      row.alone = cmdrun::SaveCommand(user, label + " alone", row.type, 0, {row.chain->in},
                                      row.chain->in, second);
    }
  });

  const std::string log = tree / "listings";
  for (const Row& row : table) {
    SCOPED_TRACE(row.label);
    {
      Program program(row.signalled, row.chain->in, kSignalledSlowMs, log);
      ASSERT_TRUE(program.Started());
      ASSERT_TRUE(qrxtest::WaitUntil([&] { return program.Ended() || Listings(log) > 0; }, 60000));
      ASSERT_TRUE(program.Terminate()) << "the run ended before it was seen scanning, exit code "
                                       << program.ExitCode();
      QElapsedTimer sinceSignal;
      sinceSignal.start();
      const bool ended = program.WaitForEnd(60000);
      const qint64 took = sinceSignal.elapsed();
      ASSERT_TRUE(ended) << "SIGTERM did not end the program";
      EXPECT_LT(took, kEndAfterSignalMs) << "a run " << kDepth * 2 * kSignalledSlowMs
                                         << " ms of listing long went on";
      EXPECT_NE(program.ExitCode(), 0) << "a run cut short reads as completed";
      EXPECT_NE(program.ExitCode(), -1) << "the program crashed";
    }
    {
      Program program(row.alone, row.chain->in, kAloneSlowMs, log);
      ASSERT_TRUE(program.Started());
      if (row.type == 10) {
        // A monitor has no end of its own: stopped once it watches the
        // whole tree, it ends completed.
        struct stat deepest {};
        ASSERT_EQ(stat(row.chain->deepest.c_str(), &deepest), 0);
        ASSERT_TRUE(qrxtest::WaitUntil([&] { return cmdrun::WatchesInode(program.Pid(), deepest.st_ino); },
                                       60000));
        ASSERT_TRUE(program.Terminate());
      } else if (row.window) {
        // Waiting at its window once its run lists nothing more: closed by
        // the signal as by Escape.
        ASSERT_TRUE(qrxtest::WaitUntil([&] { return program.Ended() || Listings(log) > 0; }, 60000));
        QElapsedTimer quiet;
        quiet.start();
        uintmax_t seen = 0;
        ASSERT_TRUE(qrxtest::WaitUntil(
            [&] {
              if (Listings(log) != seen) {
                seen = Listings(log);
                quiet.restart();
              }
              return quiet.elapsed() >= kQuietMs;
            },
            120000));
        // A progress window closes itself within that time when it can.
        if (!program.Ended()) {
          ASSERT_TRUE(program.Terminate());
        }
      }
      ASSERT_TRUE(program.WaitForEnd(120000)) << "the run left alone did not end by itself";
      EXPECT_EQ(program.ExitCode(), 0) << "the run left alone did not complete";
    }
  }
}

}  // namespace
