// One spelling of an input folder, read the same by every engine that takes
// inputs (copy, move, delete, the organiser's copy and move actions), beside
// a second input that must run whatever becomes of the first:
//
//   lin/    lin a link to a folder: the folder behind it, under the link's
//           name (a move refuses it: the link is no folder to move)
//   lin/.   the same as lin/
//   dang/   a link leading nowhere: refused, "No such file or directory"
//   linf/   a link to a file: refused, "Not a directory"
//   real/.  the same as real/
//
// never the link taken as a file with a plain success. Copy, move and
// delete run against cp -a, mv and rm -r on a twin of the folder, given the
// spelling the row reads as (the peers read "/." their own way); the
// organiser against its own run given that spelling. Then two input folders
// where one is a bind mount of a folder inside the other, in both orders,
// and an organiser preview into a folder that does not exist yet.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/KEL_InputKind.h"
#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelManager.h"
#include "core/delete/KEL_DelOperation.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/organizer/KEL_HsmAction.h"
#include "core/organizer/KEL_HsmEngine.h"
#include "core/organizer/KEL_HsmOperationList.h"
#include "core/organizer/KEL_HsmPreviewProc.h"
#include "core/organizer/KEL_HsmPreviewScan.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/SyncTrees.h"
#include "tests/support/TestEnv.h"

namespace test_input_spelling_hazards {

using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxtest::ReadSyncTree;
using qrxtest::SyncTree;
using qrxtest::TempDir;

enum class Engine { kCopy, kMove, kDelete, kOrganiseCopy, kOrganiseMove };

const char* EngineName(Engine engine) {
  switch (engine) {
    case Engine::kCopy: return "Copy";
    case Engine::kMove: return "Move";
    case Engine::kDelete: return "Delete";
    case Engine::kOrganiseCopy: return "OrganiseCopyTo";
    case Engine::kOrganiseMove: return "OrganiseMoveTo";
  }
  return "?";
}

// The words a refused input is logged with, before its reason.
const char* NotDone(Engine engine) {
  switch (engine) {
    case Engine::kCopy: return "Not Copied";
    case Engine::kMove: return "Not Moved";
    case Engine::kDelete: return "Not Deleted";
    case Engine::kOrganiseCopy:
    case Engine::kOrganiseMove: return "Not Organized";
  }
  return "?";
}

bool Moves(Engine engine) { return engine == Engine::kMove || engine == Engine::kOrganiseMove; }
bool Organises(Engine engine) {
  return engine == Engine::kOrganiseCopy || engine == Engine::kOrganiseMove;
}

struct Row {
  const char* spelling;
  const char* readAs;   // the spelling it reads as; none when refused
  const char* refused;  // the reason it is refused with, by every engine
};

const Row kRows[] = {
    {"lin/", "lin/", nullptr},
    {"lin/.", "lin/", nullptr},
    {"dang/", nullptr, "No such file or directory"},
    {"linf/", nullptr, "Not a directory"},
    {"real/.", "real/", nullptr},
};

// The selection folder: real/ (x.txt, sub/y.txt), keep/k.txt (the other
// input), file.txt, and the links lin -> real, dang -> nowhere,
// linf -> file.txt.
void MakeSelection(const TempDir& dir, const std::string& at) {
  dir.WriteFile(at + "/real/x.txt", "x");
  dir.WriteFile(at + "/real/sub/y.txt", "y");
  dir.WriteFile(at + "/keep/k.txt", "k");
  dir.WriteFile(at + "/file.txt", "a file");
  ASSERT_EQ(::symlink("real", (dir / (at + "/lin")).c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / (at + "/dang")).c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", (dir / (at + "/linf")).c_str()), 0);
}

struct Outcome {
  uint32_t status = 0;
  uint32_t errors = 0;
  std::string log;
};

class InputSpelling : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { user.InitDefaultAdvancedOptions(); }

  // Runs the row's engine over the folder inputs `dirs` into `dest` (none
  // for a delete).
  Outcome Run(Engine engine, const std::vector<std::string>& dirs, const std::string& dest) {
    if (engine == Engine::kCopy || engine == Engine::kMove) {
      KEL_CopyOperation op(&user);
      op.GetProcessOptions()->SetDoMove(Moves(engine) ? 1 : 0);
      op.GetProcessOptions()->SetRetryCount(0);
      auto run = std::make_unique<KEL_CopyManager>(nullptr, &user);
      EXPECT_EQ(run->Init(&op, nullptr, dirs, {}, dest.c_str()), 1);
      return Finish(run.get());
    }
    if (engine == Engine::kDelete) {
      KEL_DelOperation op(&user);
      auto run = std::make_unique<KEL_DelManager>(&product, &user);
      KEL_ConfigObj params{"Params"};
      KEL_List<uint32_t> d, f;
      for (const std::string& path : dirs) d.AddItem(KEL_INPUT_DIRECTORY, path.c_str());
      EXPECT_EQ(run->Init(&params, &op, &d, &f), 1);
      return Finish(run.get());
    }
    KEL_HsmOperationList list(&user);
    MakeList(&list, engine, dest);
    auto run = std::make_unique<KEL_HsmEngine>(nullptr, &user);
    EXPECT_EQ(run->Init(&list, nullptr, dirs, {}), 1);
    return Finish(run.get());
  }

  static void MakeList(KEL_HsmOperationList* list, Engine engine, const std::string& dest) {
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(list->AddOperation("op", &op), 1);
    op->GetAction()->SetType(Moves(engine) ? KEL_HSM_MOVE_TO : KEL_HSM_COPY_TO);
    ASSERT_EQ(op->GetAction()->SetValue(dest.c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
  }

  template <typename Run>
  static Outcome Finish(Run* run) {
    EXPECT_EQ(run->StartProcess(), 1);
    EXPECT_TRUE(RunToEnd(run));
    return Outcome{run->GetProcessStatus(), run->GetErrorFiles(), LogText(run)};
  }

  TempDir dir;
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(InputSpelling, ReadsAsThePeersReadTheSpellingItStandsForOrRefusesIt) {
  const Engine engine = GetParam();
  int n = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.spelling);
    const std::string ours = "ours" + std::to_string(n), theirs = "theirs" + std::to_string(n++);
    MakeSelection(dir, ours + "/sel");
    MakeSelection(dir, theirs + "/sel");
    for (const std::string& side : {ours, theirs})
      ASSERT_EQ(::mkdir((dir / (side + "/dest")).c_str(), 0755), 0);
    const std::string sel = dir / (ours + "/sel"), twin = dir / (theirs + "/sel");
    const std::string dest = engine == Engine::kDelete ? "" : dir / (ours + "/dest");
    const std::string twinDest = dir / (theirs + "/dest");

    // A move refuses a link's folder as mv does: the link is no folder to
    // move (the organiser moves the files in it). A delete empties it and
    // keeps the link, said as rm -r says it.
    const bool linkFolder = row.readAs && std::string(row.readAs) == "lin/";
    const bool linkRefused = engine == Engine::kMove && linkFolder;
    std::string told;
    if (row.refused || linkRefused) {
      told = std::string(NotDone(engine)) + " - " +
             (row.refused ? row.refused : "Not a directory") + " | " + sel + "/" + row.spelling +
             "\n";
    } else if (engine == Engine::kDelete && linkFolder) {
      told = "Cannot Delete Directory (Not a directory) | " + sel + "/lin\n";
    }
    const Outcome got = Run(engine, {sel + "/" + row.spelling, sel + "/keep"}, dest);

    // The twin: the peer tool, or the organiser, given the spelling the row
    // reads as (or the refused one).
    const std::string given = twin + "/" + (row.readAs ? row.readAs : row.spelling);
    if (Organises(engine)) {
      Run(engine, row.refused ? std::vector<std::string>{twin + "/keep"}
                              : std::vector<std::string>{given, twin + "/keep"},
          twinDest);
    } else {
      std::vector<std::string> peer;
      switch (engine) {
        case Engine::kCopy: peer = {"cp", "-a", given, twin + "/keep", twinDest + "/"}; break;
        case Engine::kMove: peer = {"mv", given, twin + "/keep", twinDest + "/"}; break;
        default: peer = {"rm", "-r", given, twin + "/keep"}; break;
      }
      const int status = qrxtest::RunTool(peer);
      EXPECT_EQ(status != 0, !told.empty());
    }
    EXPECT_EQ(got.log, told);
    const uint32_t errors = told.empty() ? 0 : 1;
    EXPECT_EQ(got.errors, errors) << got.log;
    EXPECT_EQ(got.status, errors ? KEL_STATE_COMPLETED_ERRORS : KEL_STATE_COMPLETED) << got.log;
    EXPECT_EQ(ReadSyncTree(dir / (ours + "/dest")), ReadSyncTree(twinDest)) << got.log;
    EXPECT_EQ(ReadSyncTree(sel), ReadSyncTree(twin)) << got.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InputSpelling,
                         ::testing::Values(Engine::kCopy, Engine::kMove, Engine::kDelete,
                                           Engine::kOrganiseCopy, Engine::kOrganiseMove),
                         [](const ::testing::TestParamInfo<Engine>& row) {
                           return std::string(EngineName(row.param));
                         });

// Inputs [b, a] and [a, b] where b is a bind mount of a/sub: the folder the
// walk passes over because the other input holds it is logged and counted
// either way, and its files arrive once.
TEST(InputBindMount, AFolderAnotherInputHoldsIsLoggedWhicheverComesFirst) {
  for (const bool bindFirst : {true, false}) {
    SCOPED_TRACE(bindFirst ? "[b, a]" : "[a, b]");
    TempDir dir;
    dir.WriteFile("a/t.txt", "t");
    dir.WriteFile("a/sub/s.txt", "s");
    dir.WriteFile("a/sub/deep/d.txt", "d");
    ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "dest").c_str(), 0755), 0);
    qrxtest::BindMount bind(dir / "a/sub", dir / "b");
    if (!bind.ok()) GTEST_SKIP() << "bind mount refused: " << bind.err();
    KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
    KEL_QuorConfigUser user{&product};
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetRetryCount(0);
    op.GetProcessOptions()->SetStreamCount(2);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    const std::vector<std::string> dirs =
        bindFirst ? std::vector<std::string>{dir / "b", dir / "a"}
                  : std::vector<std::string>{dir / "a", dir / "b"};
    ASSERT_EQ(engine->Init(&op, nullptr, dirs, {}, (dir / "dest").c_str()), 1);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    const std::string log = LogText(engine.get());
    // Whichever the walks reached first arrived; the other name is logged.
    const bool viaBind = qrxtest::ReadFile(dir / "dest/b/deep/d.txt") == "d";
    const std::string skipped = viaBind ? dir / "a/sub" : dir / "b";
    EXPECT_EQ(log, "Skipped Directory (Already Scanned) | " + skipped + "\n");
    EXPECT_EQ(engine->GetErrorFiles(), 1u) << log;
    EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
    EXPECT_EQ(qrxtest::ReadFile(dir / "dest/a/t.txt"), "t");
    EXPECT_EQ(qrxtest::ReadFile(dir / (viaBind ? "dest/b/s.txt" : "dest/a/sub/s.txt")), "s");
    EXPECT_FALSE(qrxsafety::Exists(dir / (viaBind ? "dest/a/sub" : "dest/b")));
  }
}

// The same two inputs for the engines that lay out no input under its own
// name (delete, the organiser): the folder one walk passes over because the
// other holds it is logged and counted all the same, whichever input comes
// first, and every file is handled once.
class InputBindMountEngines : public InputSpelling {};

TEST_P(InputBindMountEngines, AFolderAnotherInputHoldsIsLoggedWhicheverComesFirst) {
  const Engine engine = GetParam();
  for (const bool bindFirst : {true, false}) {
    SCOPED_TRACE(bindFirst ? "[b, a]" : "[a, b]");
    const std::string at = bindFirst ? "first" : "second";
    dir.WriteFile(at + "/a/t.txt", "t");
    dir.WriteFile(at + "/a/sub/s.txt", "s");
    dir.WriteFile(at + "/a/sub/deep/d.txt", "d");
    const std::string a = dir / (at + "/a"), b = dir / (at + "/b");
    ASSERT_EQ(::mkdir(b.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / (at + "/dest")).c_str(), 0755), 0);
    qrxtest::BindMount bind(a + "/sub", b);
    if (!bind.ok()) GTEST_SKIP() << "bind mount refused: " << bind.err();
    const Outcome got = Run(engine, bindFirst ? std::vector<std::string>{b, a}
                                              : std::vector<std::string>{a, b},
                            engine == Engine::kDelete ? "" : dir / (at + "/dest"));
    const std::string viaA = "Skipped Directory (Already Scanned) | " + a + "/sub\n";
    const std::string viaB = "Skipped Directory (Already Scanned) | " + b + "\n";
    // A delete also says it could not take out the mount point b, as rm
    // -r does.
    const std::string bLine = "Cannot Delete Directory";
    std::string rest = got.log;
    for (const std::string& line : {viaA, viaB}) {
      const size_t found = rest.find(line);
      if (found != std::string::npos) rest.erase(found, line.size());
    }
    EXPECT_NE(rest, got.log) << got.log;
    if (engine == Engine::kDelete)
      EXPECT_EQ(rest.rfind(bLine, 0), 0u) << got.log;
    else
      EXPECT_EQ(rest, "") << got.log;
    EXPECT_EQ(got.errors, engine == Engine::kDelete ? 2u : 1u) << got.log;
    EXPECT_EQ(got.status, KEL_STATE_COMPLETED_ERRORS) << got.log;
    // Each file handled once: gone from the source when deleted or moved,
    // arrived once when copied or moved.
    std::multiset<std::string> arrived;
    for (const auto& [path, content] : ReadSyncTree(dir / (at + "/dest")))
      if (content != "/") arrived.insert(content);
    const std::multiset<std::string> each =
        engine == Engine::kDelete ? std::multiset<std::string>() : std::multiset<std::string>{"d", "s", "t"};
    EXPECT_EQ(arrived, each) << got.log;
    for (const char* name : {"/t.txt", "/sub/s.txt", "/sub/deep/d.txt"})
      EXPECT_EQ(qrxsafety::Exists(a + name), engine == Engine::kOrganiseCopy) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InputBindMountEngines,
                         ::testing::Values(Engine::kDelete, Engine::kOrganiseCopy,
                                           Engine::kOrganiseMove),
                         [](const ::testing::TestParamInfo<Engine>& row) {
                           return std::string(EngineName(row.param));
                         });

// A preview of an organiser's copy into a folder that does not exist yet
// changes nothing on disk (the whole work folder compared, times
// included); processing the preview makes the folder and fills it.
TEST(OrganiserPreview, PlansAMissingFolderAndMakesNothing) {
  for (const uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO}) {
    SCOPED_TRACE(KEL_HsmAction::GetTypeName(type));
    TempDir dir;
    dir.WriteFile("in/one.txt", "one");
    dir.WriteFile("in/deep/two.txt", "two");
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0755), 0);
    KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
    KEL_QuorConfigUser user{&product};
    user.InitDefaultAdvancedOptions();
    KEL_HsmOperationList list(&user);
    KEL_HsmOperation* op = nullptr;
    ASSERT_EQ(list.AddOperation("op", &op), 1);
    op->GetAction()->SetType(type);
    ASSERT_EQ(op->GetAction()->SetValue((dir / "out/new").c_str()), 1);
    op->GetOptions()->SetStreamCount(2);
    const std::string state = qrxtest::ProcessTempRoot() + "/HsmPreviewState";
    const qrxsafety::Snapshot before = qrxsafety::TakeSnapshot(dir.path());
    {
      KEL_HsmPreviewScan scan(nullptr, &user);
      ASSERT_EQ(scan.Init(&list, nullptr, {dir / "in"}, {}), 1);
      qrxsafety::ScanAndSaveState(&scan, state);
      EXPECT_EQ(scan.GetErrorFiles(), 0u) << LogText(&scan);
    }
    EXPECT_EQ(qrxsafety::CompareSnapshots(before, qrxsafety::TakeSnapshot(dir.path())), "");
    EXPECT_FALSE(qrxsafety::Exists(dir / "out/new"));

    auto proc = std::make_unique<KEL_HsmPreviewProc>(nullptr, &user);
    ASSERT_EQ(proc->Init(&list), 1);
    ASSERT_EQ(proc->LoadState(state.c_str()), 1);
    ASSERT_EQ(proc->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(proc.get()));
    const std::string log = LogText(proc.get());
    EXPECT_EQ(proc->GetProcessStatus(), KEL_STATE_COMPLETED) << log;
    std::string found;
    for (const auto& [name, what] : ReadSyncTree(dir / "out/new")) {
      if (what != "/") found += name.substr(name.rfind('/') + 1) + "=" + what + " ";
    }
    EXPECT_NE(found.find("one.txt=one"), std::string::npos) << found << log;
    EXPECT_NE(found.find("two.txt=two"), std::string::npos) << found << log;
    ::unlink(state.c_str());
  }
}

}  // namespace test_input_spelling_hazards

namespace test_input_spelling_hazards {

// A move of two inputs that are bind mounts of one folder (one identity
// under two names): the first is moved as mv moves it (its files go, the
// mount point stays, said once as mv says it), the second is the folder
// already taken and is left out in one line, never a second failed
// removal.
TEST(InputBindMount, AMoveOfTwoNamesOfOneFolderTakesItOnce) {
  TempDir dir;
  for (const std::string side : {"ours", "theirs"}) {
    dir.WriteFile(side + "/x/t.txt", "t");
    dir.WriteFile(side + "/x/sub/s.txt", "s");
    for (const char* folder : {"/b1", "/b2", "/dest"})
      ASSERT_EQ(::mkdir((dir / (side + folder)).c_str(), 0755), 0);
  }
  std::vector<std::unique_ptr<qrxtest::BindMount>> binds;
  for (const std::string side : {"ours", "theirs"}) {
    for (const char* name : {"/b1", "/b2"}) {
      binds.push_back(std::make_unique<qrxtest::BindMount>(dir / (side + "/x"), dir / (side + name)));
      if (!binds.back()->ok()) GTEST_SKIP() << "bind mount refused: " << binds.back()->err();
    }
  }
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  user.InitDefaultAdvancedOptions();
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  op.GetProcessOptions()->SetRetryCount(0);
  op.GetProcessOptions()->SetStreamCount(2);
  auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
  const std::string ours = dir / "ours";
  ASSERT_EQ(engine->Init(&op, nullptr, {ours + "/b1", ours + "/b2"}, {}, (ours + "/dest").c_str()), 1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(engine.get()));
  const std::string log = LogText(engine.get());
  // mv refuses both (the mount points are busy) and moves nothing; the
  // move copies the files and takes them out, and the mount point b1
  // stays, told once, as mv tells it.
  const std::string theirs = dir / "theirs";
  EXPECT_NE(qrxtest::RunTool({"mv", theirs + "/b1", theirs + "/b2", theirs + "/dest/"}), 0);
  EXPECT_EQ(log, "Skipped Directory (Already Scanned) | " + ours + "/b2\n" +
                     "Error Deleting Directory (File In Use) | " + ours + "/b1\n");
  EXPECT_EQ(engine->GetErrorFiles(), 2u) << log;
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
  SyncTree moved{{"b1", "/"}};
  for (const auto& [name, what] : ReadSyncTree(theirs + "/x")) moved["b1/" + name] = what;
  EXPECT_EQ(ReadSyncTree(ours + "/dest"), moved) << log;
  EXPECT_EQ(ReadSyncTree(ours + "/x"), SyncTree()) << log;
  EXPECT_EQ(ReadSyncTree(ours + "/b2"), SyncTree()) << log;
}

}  // namespace test_input_spelling_hazards
