// A selection that holds links to folders, given to the copy engine as the
// main window gives it (its folders first, then its files, each group by
// name; a link to a folder shows as a folder): copied and moved as cp -a and
// mv take the same selection. A link input is the link, never the folder it
// leads to, so a folder and a link to it both arrive, each as what it is,
// whichever sorts first; a link to a folder given as an input file is
// copied or moved as a link too, never passed over. Spelled with a trailing
// "/" a link input names the folder it leads to: a copy takes that folder
// under the link's name, a move refuses it as mv does. A folder input that
// another input holds, or a repeat of one, is left out and logged.
//
// Every row runs the real cp -a / mv on a twin of the selection into a
// sibling destination and compares the trees (names, types, link targets,
// contents), the destination and what is left of the source.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/fileops/KEL_CopyManager.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "tests/safety/SafetyRig.h"
#include "tests/support/BindMount.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace test_copy_link_input_hazards {

using qrxsafety::LogText;
using qrxsafety::RunToEnd;
using qrxsafety::SafetyTree;

enum class Path { kCopy, kMoveSameDisk, kMoveCrossDisk };

const char* PathName(Path path) {
  switch (path) {
    case Path::kCopy: return "Copy";
    case Path::kMoveSameDisk: return "MoveSameDisk";
    case Path::kMoveCrossDisk: return "MoveCrossDisk";
  }
  return "?";
}

int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// relative path -> "dir", "link -> target" or "file: content"; no link is
// followed.
using Tree = std::map<std::string, std::string>;

void ReadTreeInto(const std::string& root, const std::string& rel, Tree* out) {
  DIR* dir = ::opendir((root + (rel.empty() ? "" : "/" + rel)).c_str());
  if (!dir) return;
  while (struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string child = rel.empty() ? name : rel + "/" + name;
    const std::string full = root + "/" + child;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      const ssize_t n = ::readlink(full.c_str(), target, sizeof target);
      (*out)[child] = "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      (*out)[child] = "dir";
      ReadTreeInto(root, child, out);
    } else {
      (*out)[child] = "file: " + qrxtest::ReadFile(full);
    }
  }
  ::closedir(dir);
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  ReadTreeInto(root, "", &tree);
  return tree;
}

std::string Show(const Tree& tree) {
  std::string text;
  for (const auto& [name, what] : tree) text += "  " + name + ": " + what + "\n";
  return text;
}

// The folder the selection is made in: a folder with files two levels
// deep, a file, and the row's links to the folder (relative targets, so
// the twin made for the peer tools holds the same links).
void MakeSelectionFolder(const std::string& at, const std::vector<std::string>& links) {
  ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((at + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((at + "/sub/deeper").c_str(), 0755), 0);
  auto write = [](const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
  };
  write(at + "/sub/inner.txt", "inner");
  write(at + "/sub/deeper/low.txt", "low");
  write(at + "/a.txt", "a");
  for (const std::string& link : links) ASSERT_EQ(::symlink("sub", (at + "/" + link).c_str()), 0);
}

struct Row {
  const char* what;
  std::vector<std::string> links;  // links to sub/ in the folder
  std::vector<std::string> dirs;   // the selection's folders, as the window lists them
  std::vector<std::string> files;  // then its files
  // Folder inputs another input holds (or a repeat of one): the run leaves
  // them out, each logged as walked already; the peer is given `peerDirs`,
  // the inputs the run keeps.
  std::vector<std::string> skipped = {};
  std::vector<std::string> peerDirs = {};
  // The folder inputs name a link's folder (a trailing "/"): mv refuses
  // them, and so does a move of the run, each logged as no folder.
  bool moveRefused = false;
};

const Row kRows[] = {
    // "dirlink" sorts before "sub": the walk took sub's files under the
    // link's name and then passed sub over as already walked.
    {"a link sorted before its folder", {"dirlink"}, {"dirlink", "sub"}, {"a.txt"}},
    // "zz-link" after it: the link was passed over.
    {"a link sorted after its folder", {"zz-link"}, {"sub", "zz-link"}, {"a.txt"}},
    // A link to a folder named as a file was passed over, reported as done.
    {"a link to a folder given as a file", {"dirlink"}, {}, {"dirlink"}},
    // With a trailing "/" the input is the folder the link leads to: a
    // copy made it a link that led nowhere, a move moved the link.
    {"a link to a folder spelled with a trailing slash", {"dirlink"}, {"dirlink/"}, {}, {}, {},
     true},
    // The held input walked first: the holder's walk passed its folder
    // over without a word, and the holder arrived without it.
    {"a folder input held by a later input", {}, {"sub/deeper", "sub"}, {}, {"sub/deeper"},
     {"sub"}},
    {"a folder input held by an earlier input", {}, {"sub", "sub/deeper"}, {}, {"sub/deeper"},
     {"sub"}},
    // The repeat refused the whole run.
    {"one folder input spelled twice", {}, {"sub", "sub//"}, {"a.txt"}, {"sub"}, {"sub"}},
};

class CopyLinkInputHazards : public ::testing::TestWithParam<Path> {
 protected:
  Path path() const { return GetParam(); }
  bool Move() const { return path() != Path::kCopy; }

  SafetyTree tree;  // dest/ (a tmpfs for the cross-disk row), removed and unmounted with it
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
};

TEST_P(CopyLinkInputHazards, ASelectionWithLinksToAFolderArrivesAsThePeerToolsMakeIt) {
  if (path() == Path::kMoveCrossDisk) {
    std::string why;
    if (!tree.DestOnOtherDisk(&why)) GTEST_SKIP() << why;
  }
  int n = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const std::string base = tree.Base() + "/row" + std::to_string(n);
    const std::string dest = tree.Dest() + "/row" + std::to_string(n++);
    const std::string sel = base + "/sel", twin = base + "/twin", peerDest = base + "/peer";
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(peerDest.c_str(), 0755), 0);
    MakeSelectionFolder(sel, row.links);
    MakeSelectionFolder(twin, row.links);

    std::vector<std::string> dirs, files;
    std::vector<std::string> peer = {Move() ? "mv" : "cp"};
    if (!Move()) peer.push_back("-a");
    for (const std::string& name : row.dirs) dirs.push_back(sel + "/" + name);
    for (const std::string& name : row.peerDirs.empty() ? row.dirs : row.peerDirs)
      peer.push_back(twin + "/" + name);
    for (const std::string& name : row.files) {
      files.push_back(sel + "/" + name);
      peer.push_back(twin + "/" + name);
    }
    peer.push_back(peerDest + "/");
    const bool refused = row.moveRefused && Move();
    if (refused) {
      ASSERT_NE(RunTool(peer), 0);
    } else {
      ASSERT_EQ(RunTool(peer), 0);
    }
    std::string told;
    if (refused) {
      for (const std::string& dir : dirs) told += "Not Moved - Not a directory | " + dir + "\n";
    }
    for (const std::string& name : row.skipped)
      told += "Skipped Directory (Already Scanned) | " + sel + "/" + name + "\n";
    const uint32_t errors = static_cast<uint32_t>(std::count(told.begin(), told.end(), '\n'));

    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(Move() ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(2);
    op.GetProcessOptions()->SetRetryCount(0);
    auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
    ASSERT_EQ(engine->Init(&op, nullptr, dirs, files, dest.c_str()), 1);
    ASSERT_EQ(engine->StartProcess(), 1);
    ASSERT_TRUE(RunToEnd(engine.get()));
    const std::string log = LogText(engine.get());
    EXPECT_EQ(log, told);
    EXPECT_EQ(engine->GetProcessStatus(),
              errors ? KEL_STATE_COMPLETED_ERRORS : KEL_STATE_COMPLETED)
        << log;
    EXPECT_EQ(engine->GetErrorFiles(), errors) << log;

    const Tree made = ReadTree(dest), expected = ReadTree(peerDest);
    EXPECT_EQ(made, expected) << "made:\n" << Show(made) << "expected:\n" << Show(expected) << log;
    // What a move leaves behind: the same as mv leaves (a copy leaves all).
    const Tree left = ReadTree(sel), peerLeft = ReadTree(twin);
    EXPECT_EQ(left, peerLeft) << "left:\n" << Show(left) << "expected:\n" << Show(peerLeft) << log;
  }
}

// Two input folders that are one folder by identity (a bind mount gives it
// a second name, no link to take as such): the walk gives its files once,
// and the input left out of the destination is said in the log, never a
// plain success.
TEST(CopyRepeatedInput, AnInputFolderWalkedAlreadyUnderAnotherNameIsLogged) {
  qrxtest::TempDir root;
  MakeSelectionFolder(root / "sel", {});
  ASSERT_EQ(::mkdir((root / "sel/twin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root / "dest").c_str(), 0755), 0);
  qrxtest::BindMount bind(root / "sel/sub", root / "sel/twin");
  if (!bind.ok()) GTEST_SKIP() << "bind mount refused: " << bind.err();
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user{&product};
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetRetryCount(0);
  auto engine = std::make_unique<KEL_CopyManager>(nullptr, &user);
  ASSERT_EQ(engine->Init(&op, nullptr, {root / "sel/sub", root / "sel/twin"}, {},
                         (root / "dest").c_str()),
            1);
  ASSERT_EQ(engine->StartProcess(), 1);
  ASSERT_TRUE(RunToEnd(engine.get()));
  const std::string log = LogText(engine.get());
  // Whichever name the walk reached first arrived; the other is logged.
  const bool subFirst = qrxtest::ReadFile(root / "dest/sub/deeper/low.txt") == "low";
  const std::string other = subFirst ? "twin" : "sub";
  EXPECT_EQ(log, "Skipped Directory (Already Scanned) | " + (root / "sel/" + other) + "\n");
  EXPECT_EQ(engine->GetProcessStatus(), KEL_STATE_COMPLETED_ERRORS) << log;
  EXPECT_EQ(qrxtest::ReadFile(root / ("dest/" + std::string(subFirst ? "sub" : "twin") +
                                      "/deeper/low.txt")),
            "low");
  EXPECT_FALSE(qrxsafety::Exists(root / ("dest/" + other)));
}

INSTANTIATE_TEST_SUITE_P(Table, CopyLinkInputHazards,
                         ::testing::Values(Path::kCopy, Path::kMoveSameDisk, Path::kMoveCrossDisk),
                         [](const ::testing::TestParamInfo<Path>& row) {
                           return std::string(PathName(row.param));
                         });

}  // namespace test_copy_link_input_hazards
