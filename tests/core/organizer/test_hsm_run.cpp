// Direct organiser runs over a fixture tree: one operation per action type
// chosen by extension, the effect of each action, the same result with one
// and with four workers, EXECUTE's argument, and action folders inside the
// scanned folder; the preview scan of the same fixture.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "core/organizer/KEL_HsmPreviewScan.h"
#include "platform/file/KEL_GZFile.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/core/organizer/HsmRunRig.h"
#include "tests/support/RunToEnd.h"

using hsmtest::AddOp;
using hsmtest::Outcome;
using hsmtest::SetTime;

namespace {

std::string Gunzip(const std::string& path) {
  KEL_GZFile gz(path.c_str(), "rb");
  std::string out;
  char buffer[4096];
  uint32_t count = 0;
  while (gz.IsValid() && gz.Read(buffer, sizeof buffer, &count) && count > 0) out.append(buffer, count);
  return out;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class HsmRun : public hsmtest::HsmRig {};

// The entries a preview scan of `dirs` and `files` lists, relative to `sel`
// ("" names for a failed scan).
std::set<std::string> PreviewListing(KEL_QuorConfigUser& user, const KEL_HsmOperationList& list,
                                     const std::vector<std::string>& dirs,
                                     const std::vector<std::string>& files,
                                     const std::string& sel) {
  auto scan = std::make_unique<KEL_HsmPreviewScan>(nullptr, &user);
  std::set<std::string> listed;
  if (!scan->Init(&list, nullptr, dirs, files) || !scan->StartProcess()) return {""};
  qrxtest::WaitForEnd(scan.get());
  scan->StopProcess(0);
  KEL_HsmReport* report = scan->GetReport();
  for (const tagKEL_HSM_PREVIEW_LIST* r = report->GetFirstAction(); r;
       r = KEL_HsmReport::GetNextAction(r)) {
    std::string full;
    listed.insert(report->BuildFullName(r->dirId, r->name, &full) ? full.substr(sel.size() + 1)
                                                                   : std::string());
  }
  return listed;
}

TEST_F(HsmRun, EachActionTypeDoesItsWorkWithOneAndFourWorkers) {
  std::map<std::string, std::string> first;
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const std::string root = dir / ("w" + std::to_string(workers));
    MakeTree("w" + std::to_string(workers));
    const ino_t movedInode = Inode(root + "/in/m.mv");
    const std::string in = root + "/in", out = root + "/out";
    KEL_HsmOperationList list(&user);
    MakeList(&list, out, workers);
    const Outcome o = Run(list, {in}, {});
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
    EXPECT_EQ(o.total, 20u);
    EXPECT_EQ(o.processed, 19u) << "none.zzz matches no operation";
    EXPECT_EQ(o.errors, 0u);

    struct Expect {
      const char* path;
      const char* content;  // nullptr: must not exist
    } table[] = {
        {"in/a.cp", "A"},
        {"out/copy/in/a.cp", "A"},
        {"out/copy/in/sub/b.cp", "B"},
        {"out/second/in/a.cp", nullptr},
        {"out/second/in/q.dat", "Q"},
        {"in/m.mv", nullptr},
        {"out/move/in/m.mv", "M"},
        {"out/move/in/sub/n.mv", "N"},
        {"out/link/in/k.ml", "K"},
        {"in/d.del", nullptr},
        {"in/x.txt", nullptr},
        {"in/y.gz", "Y"},
        {"in/y.gz.gz", nullptr},
        {"in/c.cc", "C"},
        {"out/gzcopy/in/p.zip", "P"},
        {"in/e.cm", nullptr},
        {"out/gen/g.gn", "old gen"},
        {"out/gen/sub", nullptr},
        {"out/skip/in/s.sk", "old"},
        {"out/newer/in/o.nw", "new"},
        {"out/newer/in/p.nw", "kept"},
        {"in/none.zzz", "Z"},
    };
    for (const Expect& e : table) {
      struct stat st;
      if (!e.content) {
        EXPECT_NE(lstat((root + "/" + e.path).c_str(), &st), 0) << e.path;
      } else {
        EXPECT_EQ(qrxtest::ReadFile(root + "/" + e.path), e.content) << e.path;
      }
    }
    EXPECT_EQ(qrxtest::ReadFile(out + "/copy/in/big.cp"), copytest::Bytes(1536 * 1024 + 3, 7));
    char target[256] = "";
    ASSERT_GT(readlink((out + "/copy/in/link.cp").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "a.cp") << "a link is copied as a link";
    EXPECT_EQ(Inode(out + "/move/in/m.mv"), movedInode) << "one rename on one file system";
    ssize_t n = readlink((in + "/k.ml").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    target[n] = '\0';
    EXPECT_EQ(std::string(target), out + "/link/in/k.ml");
    EXPECT_EQ(qrxtest::ReadFile(in + "/k.ml"), "K") << "the link works";
    EXPECT_EQ(Gunzip(in + "/x.txt.gz"), "X");
    EXPECT_EQ(Gunzip(out + "/gzcopy/in/c.cc.gz"), "C");
    EXPECT_EQ(Gunzip(out + "/gzmove/in/e.cm.gz"), "E");
    const std::set<std::string> gens = {qrxtest::ReadFile(out + "/gen/g_copy(1).gn"),
                                        qrxtest::ReadFile(out + "/gen/g_copy(2).gn")};
    EXPECT_EQ(gens, (std::set<std::string>{"G1", "G2"})) << "flat, numbered";
    EXPECT_FALSE(copytest::HasTempFiles(root));

    // The same tree gives the same result whatever the number of workers
    // (GEN-NAME numbers aside, which follow the order of arrival).
    std::map<std::string, std::string> tree = copytest::Tree(root);
    tree.erase("/out/gen/g_copy(1).gn");
    tree.erase("/out/gen/g_copy(2).gn");
    for (auto& [path, kind] : tree) {
      if (kind.rfind("L:" + root, 0) == 0) kind = "L:" + kind.substr(2 + root.size());
    }
    if (first.empty()) {
      first = tree;
    } else {
      EXPECT_EQ(tree, first);
    }
  }
}

TEST_F(HsmRun, AMoveAcrossFileSystemsCopiesAndRemovesTheSource) {
  const std::string source = dir.WriteFile("in/m.mv", "moved data");
  const ino_t before = Inode(source);
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "move", "MV", KEL_HSM_MOVE_TO, dir / "out");
  list.GetOperation(0)->GetOptions()->SetCopyMetaData(KEL_COPY_META_TIME);
  SetTime(source, 1000000000);
  const Outcome o = Run(list, {}, {source}, [](KEL_HsmEngine&) {
    KEL_FaultArm(KEL_FAULT_RENAME, 1, EXDEV);  // the one-step move is refused
  });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << testing::PrintToString(o.log);
  const std::string dest = dir / "out/m.mv";
  EXPECT_EQ(qrxtest::ReadFile(dest), "moved data") << "an input file lands in the folder itself";
  EXPECT_NE(Inode(dest), before);
  struct stat st;
  EXPECT_NE(lstat(source.c_str(), &st), 0);
  ASSERT_EQ(lstat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000) << "metadata copied as asked";
}

TEST_F(HsmRun, ExecuteHandsTheFileOverAsOneArgument) {
  const std::string names[] = {"plain.run", "with blank.run", "quote\"s'.run", "$(touch pwned).run",
                               "line\nbreak.run", "`touch pwned2`.run"};
  for (const std::string& name : names) dir.WriteFile("in/" + name, "x");
  dir.WriteFile("in/other.txt", "not run");
  const std::string record = dir / "record";
  const std::string script = dir.WriteFile("record.sh",
                                           "#!/bin/sh\n"
                                           "printf '%s\\n' \"$#\" >> \"$0.args\"\n"
                                           "printf '%s\\0' \"$1\" >> '" + record + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "run", "RUN", KEL_HSM_EXECUTE, "'" + script + "'");
  list.GetOperation(0)->GetOptions()->SetStreamCount(3);
  const std::string cwd = dir / "cwd";
  ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.c_str()), 0);  // where an injected "touch" would land
  const Outcome o = Run(list, {dir / "in"}, {});
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << testing::PrintToString(o.log);
  EXPECT_EQ(o.processed, 6u);
  std::multiset<std::string> seen;
  const std::string text = qrxtest::ReadFile(record);
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    seen.insert(text.substr(at, end - at));
    at = end + 1;
  }
  std::multiset<std::string> expected;
  for (const std::string& name : names) expected.insert(dir / ("in/" + name));
  EXPECT_EQ(seen, expected) << "once per file, the whole path as one argument";
  EXPECT_EQ(qrxtest::ReadFile(script + ".args"), "1\n1\n1\n1\n1\n1\n");
  EXPECT_TRUE(qrxtest::ListDir(cwd).empty()) << "nothing else ran";
  EXPECT_TRUE(qrxtest::ListDir(dir.path() + "/in").size() == 7u);
}

// The same run whether the input is named plainly or through a link to a
// folder above it: the action folders inside it are left out of the walk
// either way. (An input that is itself a link is taken as the link.)
TEST_F(HsmRun, ActionFoldersInsideTheInputAreNotWalked) {
  for (const bool throughLink : {false, true}) {
    SCOPED_TRACE(throughLink ? "input through a link" : "input named plainly");
    const std::string base = throughLink ? "linked" : "plain";
    for (int i = 0; i < 150; ++i)
      dir.WriteFile(base + "/in/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", "t");
    std::string input = dir / (base + "/in");
    if (throughLink) {
      ASSERT_EQ(::symlink((dir / base).c_str(), (dir / "link").c_str()), 0);
      input = dir / "link/in";
    }
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "copy", "TXT", KEL_HSM_COPY_TO, dir / (base + "/in/backup"));
    AddOp(&list, &user, "gz", "TXT", KEL_HSM_COMPRESSED_COPY, dir / (base + "/in/d0/gz"));
    list.GetOperation(0)->GetOptions()->SetStreamCount(4);
    // A second operation that would match as well only counts if the first
    // did not: the first takes every file, once.
    const Outcome o = Run(list, {input}, {});
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << testing::PrintToString(o.log);
    EXPECT_EQ(o.total, 150u);
    EXPECT_EQ(o.processed, 150u);
    size_t copies = 0;
    for (const auto& [path, kind] : copytest::Tree(dir / (base + "/in/backup"))) {
      if (kind != "D") ++copies;
      EXPECT_EQ(path.find("/backup/", 1), std::string::npos) << path;
    }
    EXPECT_EQ(copies, 150u);
  }
}

}  // namespace

TEST_F(HsmRun, PreviewScanListsWhatTheDirectRunDoesAndTouchesNothing) {
  // File below in/ -> the operation the direct run gives it (none.zzz: none).
  const std::map<std::string, std::string> expected = {
      {"a.cp", "copy"},       {"sub/b.cp", "copy"},     {"big.cp", "copy"},
      {"link.cp", "copy"},    {"m.mv", "move"},         {"sub/n.mv", "move"},
      {"k.ml", "link"},       {"d.del", "delete"},      {"x.txt", "compress"},
      {"y.gz", "compress"},   {"c.cc", "gzcopy"},       {"p.zip", "gzcopy"},
      {"e.cm", "gzmove"},     {"g.gn", "gen"},          {"sub/g.gn", "gen"},
      {"s.sk", "skip"},       {"o.nw", "newer"},        {"p.nw", "newer"},
      {"q.dat", "second"},
  };
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    const std::string sub = "s" + std::to_string(workers);
    const std::string root = dir / sub;
    MakeTree(sub);
    const std::string in = root + "/in", out = root + "/out";
    KEL_HsmOperationList list(&user);
    MakeList(&list, out, workers);
    auto scan = std::make_unique<KEL_HsmPreviewScan>(nullptr, &user);
    ASSERT_EQ(scan->Init(&list, nullptr, {in}, {}), 1);
    EXPECT_EQ(scan->GetWorkerCount(), workers);
    // Init's validation makes the action folders; from here on nothing changes.
    const auto before = copytest::Tree(root);
    ASSERT_EQ(scan->StartProcess(), 1);
    EXPECT_EQ(scan->IsProgressReported(), 0);
    qrxtest::WaitForEnd(scan.get());
    scan->StopProcess(0);
    EXPECT_EQ(scan->GetProcessStatus(), KEL_STATE_COMPLETED) << scan->GetStatusString();
    EXPECT_EQ(scan->GetProgress(), 100u);
    EXPECT_EQ(copytest::Tree(root), before);

    KEL_HsmReport* report = scan->GetReport();
    std::map<std::string, std::string> found;
    uint64_t space = 0;
    for (const tagKEL_HSM_PREVIEW_LIST* r = report->GetFirstAction(); r;
         r = KEL_HsmReport::GetNextAction(r)) {
      std::string full;
      ASSERT_EQ(report->BuildFullName(r->dirId, r->name, &full), 1);
      ASSERT_EQ(full.compare(0, in.size() + 1, in + "/"), 0) << full;
      EXPECT_EQ(r->scanRootLength, in.size());
      EXPECT_EQ(r->selected.load(), 1u);
      found[full.substr(in.size() + 1)] = r->operation->GetName();
      space += r->size;
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(report->GetActionCount(), expected.size());
    EXPECT_EQ(report->GetTotalFiles(), 20u);
    EXPECT_EQ(report->GetProcessFiles(), 19u);
    EXPECT_EQ(report->GetSelectedFiles(), 19u);
    EXPECT_EQ(report->GetSelectedSpace(), space);
    EXPECT_EQ(report->GetProcessSpace(), space);
    std::string value;
    EXPECT_TRUE(report->GetResults()->GetField("Selected Files", &value));
    EXPECT_EQ(value, "19");

    // The state file drops the preview from memory and brings it back whole.
    const std::string state = root + ".state";
    ASSERT_EQ(scan->SaveState(state.c_str()), 1);
    EXPECT_EQ(report->GetActionCount(), 0u);
    ASSERT_EQ(scan->LoadState(state.c_str()), 1);
    EXPECT_EQ(report->GetActionCount(), expected.size());
    EXPECT_EQ(report->GetSelectedSpace(), space);
  }
}

// A selection holding a link to one of its folders, as the main window
// gives it (folders by name, then files), or the link given as a file: the
// link is organised as the link (a file to the organiser, as links met in
// the walk are), never as the folder it leads to; the folder's own files
// go under the folder's own name. The preview lists the same entries.
TEST_F(HsmRun, ALinkToAFolderInTheSelectionIsMovedAsTheLink) {
  struct Row {
    const char* what;
    const char* link;
    std::vector<std::string> dirs, files;
  };
  const Row rows[] = {
      {"link sorted before its folder", "dirlink", {"dirlink", "sub"}, {"a.txt"}},
      {"link sorted after its folder", "zz-link", {"sub", "zz-link"}, {"a.txt"}},
      {"link given as a file", "dirlink", {"sub"}, {"a.txt", "dirlink"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string base = dir / ("r" + std::to_string(n++));
    const std::string sel = base + "/sel", out = base + "/out";
    dir.WriteFile(sel.substr(dir.path().size() + 1) + "/sub/inner.txt", "inner");
    dir.WriteFile(sel.substr(dir.path().size() + 1) + "/a.txt", "a");
    ASSERT_EQ(::symlink("sub", (sel + "/" + row.link).c_str()), 0);
    std::vector<std::string> dirs, files;
    for (const std::string& name : row.dirs) dirs.push_back(sel + "/" + name);
    for (const std::string& name : row.files) files.push_back(sel + "/" + name);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "move", nullptr, KEL_HSM_MOVE_TO, out);

    // The preview: the link is one entry, the folder's file another.
    EXPECT_EQ(PreviewListing(user, list, dirs, files, sel),
              (std::set<std::string>{"a.txt", row.link, "sub/inner.txt"}));

    const Outcome o = Run(list, dirs, files);
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << testing::PrintToString(o.log);
    const std::map<std::string, std::string> expected = {
        {"/a.txt", "F:1:" + std::to_string(std::hash<std::string>{}("a"))},
        {"/" + std::string(row.link), "L:sub"},
        {"/sub", "D"},
        {"/sub/inner.txt", "F:5:" + std::to_string(std::hash<std::string>{}("inner"))},
    };
    EXPECT_EQ(copytest::Tree(out), expected);
    // Nothing of the selection is left but its (emptied) folder.
    EXPECT_EQ(copytest::Tree(sel), (std::map<std::string, std::string>{{"/sub", "D"}}));
  }
}

// A link to a folder spelled with a trailing "/" names the folder it leads
// to, as cp -a reads it: COPY-TO takes that folder's files under the link's
// name (the tree cp -a makes of it), and the preview lists those files,
// never the link.
TEST_F(HsmRun, ALinkToAFolderSpelledWithATrailingSlashIsOrganisedAsThatFolder) {
  const std::string sel = dir / "sel", out = dir / "out", peer = dir / "peer";
  dir.WriteFile("sel/sub/inner.txt", "inner");
  dir.WriteFile("sel/sub/deeper/low.txt", "low");
  ASSERT_EQ(::symlink("sub", (sel + "/dirlink").c_str()), 0);
  ASSERT_EQ(::mkdir(peer.c_str(), 0755), 0);
  const std::string input = sel + "/dirlink/";
  ASSERT_EQ(std::system(("cp -a '" + input + "' '" + peer + "/'").c_str()), 0);
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "copy", nullptr, KEL_HSM_COPY_TO, out);

  EXPECT_EQ(PreviewListing(user, list, {input}, {}, sel),
            (std::set<std::string>{"dirlink/inner.txt", "dirlink/deeper/low.txt"}));

  const Outcome o = Run(list, {input}, {});
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << testing::PrintToString(o.log);
  EXPECT_EQ(copytest::Tree(out), copytest::Tree(peer));
  EXPECT_EQ(copytest::Tree(out).count("/dirlink/deeper/low.txt"), 1u);
}
