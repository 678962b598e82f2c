// One organiser run never writes one destination twice: two inputs whose
// folders share a last name, copied or moved into one action folder under
// every overwrite mode; a folder link listed by the preview as the direct
// run moves it; damaged state files refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "core/organizer/KEL_HsmPreviewScan.h"
#include "tests/core/organizer/HsmRunRig.h"

using hsmtest::AddOp;
using hsmtest::Outcome;

namespace {

class HsmCollision : public hsmtest::HsmRig {};

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Every regular file below `root` as relative path -> content.
void Files(const std::string& root, const std::string& rel,
           std::map<std::string, std::string>* out) {
  for (const std::string& name : qrxtest::ListDir(rel.empty() ? root : root + "/" + rel)) {
    const std::string r = rel.empty() ? name : rel + "/" + name;
    struct stat st {};
    if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      Files(root, r, out);
    else
      (*out)[r] = S_ISLNK(st.st_mode) ? "link" : qrxtest::ReadFile(root + "/" + r);
  }
}

}  // namespace

TEST_F(HsmCollision, InputsWithOneFolderNameNeverReplaceEachOther) {
  const uint32_t modes[] = {KEL_OVERWRITE_ALWAYS, KEL_OVERWRITE_SKIP, KEL_OVERWRITE_GEN_NAME,
                            KEL_OVERWRITE_IF_NEWER};
  for (uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO, KEL_HSM_COMPRESSED_COPY}) {
    for (uint32_t mode : modes) {
      for (uint32_t workers : {1u, 4u}) {
        const std::string tag = "t" + std::to_string(type) + "m" + std::to_string(mode) + "w" +
                                std::to_string(workers);
        SCOPED_TRACE(tag);
        const std::string root = dir / tag;
        dir.WriteFile(tag + "/a/docs/x.txt", "first");
        dir.WriteFile(tag + "/a/docs/sub/y.txt", "first y");
        dir.WriteFile(tag + "/b/docs/x.txt", "second");
        dir.WriteFile(tag + "/b/docs/sub/y.txt", "second y");
        // Older than both inputs: replaced where the mode replaces.
        dir.WriteFile(tag + "/out/docs/old.txt", "before the run");
        dir.WriteFile(tag + "/a/docs/old.txt", "new old");
        hsmtest::SetTime(root + "/out/docs/old.txt", 1000000000);
        KEL_HsmOperationList list(&user);
        AddOp(&list, &user, "op", nullptr, type, root + "/out");
        list.GetOperation(0)->GetOptions()->SetOverwriteMode(mode);
        list.GetOperation(0)->GetOptions()->SetStreamCount(workers);
        const Outcome o = Run(list, {root + "/a/docs", root + "/b/docs"}, {});
        EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
        std::map<std::string, std::string> out;
        Files(root + "/out", "", &out);
        // Every input's content lands once (compressed copies by name).
        std::multiset<std::string> landed;
        for (const auto& [path, content] : out) landed.insert(type == KEL_HSM_COMPRESSED_COPY ? path.substr(path.rfind('/') + 1) : content);
        if (type == KEL_HSM_COMPRESSED_COPY) {
          EXPECT_EQ(landed.count("x.txt.gz") + landed.count("x_copy(1).txt.gz") +
                        landed.count("x.txt_copy(1).gz"),
                    2u)
              << testing::PrintToString(out);
        } else {
          for (const char* content : {"first", "second", "first y", "second y"})
            EXPECT_EQ(landed.count(content), 1u) << content << testing::PrintToString(out);
          // The file that was there before the run: replaced only by ALWAYS
          // and IF_NEWER; kept beside the new one by GEN-NAME; kept by SKIP.
          const bool replaced = mode == KEL_OVERWRITE_ALWAYS || mode == KEL_OVERWRITE_IF_NEWER;
          EXPECT_EQ(landed.count("before the run"), replaced ? 0u : 1u);
          EXPECT_EQ(landed.count("new old"), mode == KEL_OVERWRITE_SKIP ? 0u : 1u);
        }
        if (type == KEL_HSM_MOVE_TO) {
          EXPECT_FALSE(Exists(root + "/a/docs/x.txt"));
          EXPECT_FALSE(Exists(root + "/b/docs/x.txt"));
        }
      }
    }
  }
}

TEST_F(HsmCollision, PreviewListsTheFolderLinksTheDirectRunMoves) {
  for (const char* what : {"preview", "run"}) {
    SCOPED_TRACE(what);
    const std::string root = dir / what;
    dir.WriteFile(std::string(what) + "/in/real/f.txt", "f");
    dir.WriteFile(std::string(what) + "/in/g.txt", "g");
    ASSERT_EQ(symlink("real", (root + "/in/dirlink").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/in/dangling").c_str()), 0);
  }
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "move", nullptr, KEL_HSM_MOVE_TO, dir / "out");
  KEL_HsmPreviewScan scan(nullptr, &user);
  ASSERT_EQ(scan.Init(&list, nullptr, {dir / "preview/in"}, {}), 1);
  ASSERT_EQ(scan.StartProcess(), 1);
  const Outcome p = hsmtest::Finish(scan);
  EXPECT_EQ(p.status, KEL_STATE_COMPLETED) << p.text;
  std::set<std::string> previewed;
  for (auto* r = scan.GetReport()->GetFirstAction(); r; r = KEL_HsmReport::GetNextAction(r))
    previewed.insert(r->name);

  const Outcome o = Run(list, {dir / "run/in"}, {});
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
  std::set<std::string> moved;
  std::map<std::string, std::string> out;
  Files(dir / "out", "", &out);
  for (const auto& [path, content] : out) moved.insert(path.substr(path.rfind('/') + 1));
  EXPECT_EQ(previewed, moved);
  EXPECT_TRUE(moved.count("dirlink")) << testing::PrintToString(moved);
}

TEST_F(HsmCollision, DamagedStateFilesAreRefused) {
  dir.WriteFile("in/keep.bak", "k");
  dir.WriteFile("in/other.bak", "o");
  KEL_HsmOperationList list(&user);
  AddOp(&list, &user, "delete", nullptr, KEL_HSM_DELETE, "");
  const std::string state = dir / "HsmState";
  ASSERT_EQ(Preview(list, {dir / "in"}, {}, state), 1);
  const std::string whole = qrxtest::ReadFile(state);
  ASSERT_GT(whole.size(), 20u);
  const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x01;
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut inside the last line", whole.substr(0, whole.size() - 5)},
      {"cut at a line end", whole.substr(0, lastLine)},
      {"one byte flipped", flipped},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(state, std::ios::binary | std::ios::trunc) << c.text; }
    qrxtest::ReportCapture reports;
    KEL_HsmPreviewProc proc(nullptr, &user);
    ASSERT_EQ(proc.Init(&list), 1);
    EXPECT_EQ(proc.LoadState(state.c_str()), 0);
    EXPECT_TRUE(reports.Has("State File Damaged - " + state));
  }
  EXPECT_TRUE(Exists(dir / "in/keep.bak"));
  // The whole file still loads and acts.
  { std::ofstream(state, std::ios::binary | std::ios::trunc) << whole; }
  const Outcome o = Process(list, state);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
  EXPECT_FALSE(Exists(dir / "in/keep.bak"));
}

// Two operations send files of one name into one folder, named once as it
// is and once through a link to it ("out" and "outlink -> out"): neither
// file replaces the other, directly and through a preview.
TEST_F(HsmCollision, TwoOperationsIntoOneFolderNamedTwoWaysKeepBothFiles) {
  for (const bool preview : {false, true}) {
    for (uint32_t workers : {1u, 4u}) {
      const std::string tag = std::string(preview ? "p" : "d") + std::to_string(workers);
      SCOPED_TRACE(tag);
      const std::string root = dir / tag;
      // a/docs/y.txt compressed to docs/y.txt.gz; b/docs/y.txt.gz copied
      // to docs/y.txt.gz: one name in one folder.
      dir.WriteFile(tag + "/a/docs/y.txt", "first");
      dir.WriteFile(tag + "/b/docs/y.txt.gz", "second");
      ASSERT_EQ(::mkdir((root + "/out").c_str(), 0755), 0);
      ASSERT_EQ(::symlink("out", (root + "/outlink").c_str()), 0);
      KEL_HsmOperationList list(&user);
      AddOp(&list, &user, "gz", "TXT", KEL_HSM_COMPRESSED_COPY, root + "/out");
      AddOp(&list, &user, "copy", "GZ", KEL_HSM_COPY_TO, root + "/outlink");
      for (size_t i = 0; i < list.GetCount(); ++i)
        list.GetOperation(i)->GetOptions()->SetOverwriteMode(KEL_OVERWRITE_ALWAYS);
      list.GetOperation(0)->GetOptions()->SetStreamCount(workers);
      const std::vector<std::string> inputs = {root + "/a/docs", root + "/b/docs"};
      Outcome o;
      if (preview) {
        const std::string state = root + "/HsmState";
        ASSERT_EQ(Preview(list, inputs, {}, state), 1);
        o = Process(list, state);
      } else {
        o = Run(list, inputs, {});
      }
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << testing::PrintToString(o.log);
      EXPECT_EQ(o.errors, 0u) << testing::PrintToString(o.log);
      std::map<std::string, std::string> out;
      Files(root + "/out", "", &out);
      ASSERT_EQ(out.size(), 2u) << testing::PrintToString(out);
      int copies = 0, compressed = 0;
      for (const auto& [path, content] : out) {
        if (content == "second") ++copies;
        else if (content.size() > 2 && static_cast<unsigned char>(content[0]) == 0x1f) ++compressed;
      }
      EXPECT_EQ(copies, 1) << testing::PrintToString(out);
      EXPECT_EQ(compressed, 1) << testing::PrintToString(out);
    }
  }
}

// A FIFO among the inputs is nothing to copy, move or delete: it stays,
// is logged as skipped and counted, and the run does not read as plain
// success; directly and in a preview.
TEST_F(HsmCollision, AFifoInTheInputsIsSkippedAndCounted) {
  for (uint32_t type : {KEL_HSM_COPY_TO, KEL_HSM_MOVE_TO, KEL_HSM_DELETE}) {
    const std::string tag = "t" + std::to_string(type);
    SCOPED_TRACE(tag);
    const std::string root = dir / tag;
    dir.WriteFile(tag + "/in/a.txt", "A");
    ASSERT_EQ(::mkfifo((root + "/in/pipe").c_str(), 0640), 0);
    KEL_HsmOperationList list(&user);
    AddOp(&list, &user, "op", nullptr, type, type == KEL_HSM_DELETE ? "" : root + "/out");
    const Outcome o = Run(list, {root + "/in"}, {});
    EXPECT_EQ(o.errors, 1u) << o.text << testing::PrintToString(o.log);
    EXPECT_NE(o.text, "Operation Successfully Completed");
    EXPECT_EQ(o.log, std::vector<std::string>{root + "/in/pipe | Special File Skipped"});
    struct stat st {};
    ASSERT_EQ(::lstat((root + "/in/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(Exists(root + "/in/a.txt"), type == KEL_HSM_COPY_TO);
    EXPECT_FALSE(Exists(root + "/out/in/pipe"));

    // The preview lists it as skipped too.
    KEL_HsmPreviewScan scan(nullptr, &user);
    ASSERT_EQ(scan.Init(&list, nullptr, {root + "/in"}, {}), 1);
    ASSERT_EQ(scan.StartProcess(), 1);
    const Outcome p = hsmtest::Finish(scan);
    EXPECT_EQ(p.errors, 1u) << p.text;
    EXPECT_EQ(p.log, std::vector<std::string>{root + "/in/pipe | Special File Skipped"});
  }
}
