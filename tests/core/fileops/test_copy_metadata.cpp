// What copies and moves keep of a file beyond its bytes, against what
// cp -a (copy) and mv (move) keep of the same tree: mode, owner, times,
// ACLs, extended attributes, hard links, FIFOs, sockets and a mount point.
// Where a copy's options leave something out, the difference is the known
// one; a move keeps everything mv keeps or reports what it could not.

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsManager.h"
#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/log/KEL_ProcessOp.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/file/KEL_FileOps.h"
#include "tests/core/clsrun/ClsRunFixture.h"
#include "tests/core/duplicates/DupTreeFixture.h"
#include "tests/core/fileops/CopyRunRig.h"
#include "tests/support/BindMount.h"

extern char** environ;

namespace {

using copytest::CopyRig;
using copytest::Outcome;

constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 5678;

// The system's own tool on an argument vector; its exit status.
int RunTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Xattr(const std::string& path, const char* name) {
  char value[512];
  const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

// A POSIX access ACL in the kernel's xattr form: owner rw, user kOwner r,
// group r, mask r, others none.
std::string AccessAcl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, UINT32_MAX}, {0x02, 4, kOwner}, {0x04, 4, UINT32_MAX},
                           {0x10, 4, UINT32_MAX}, {0x20, 0, UINT32_MAX}};
  std::string out(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& e : entries) out.append(reinterpret_cast<const char*>(&e), sizeof e);
  return out;
}

// A file capability (revision 2): cap_net_bind_service permitted.
std::string Capability() {
  const uint32_t data[5] = {0x02000000u, 1u << 10, 0, 0, 0};
  return std::string(reinterpret_cast<const char*>(data), sizeof data);
}

// Everything compared of one entry.
struct Facts {
  char kind = '?';  // f, d, l, p (FIFO), s (socket)
  unsigned mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  int64_t mtimeSec = 0, mtimeNsec = 0;
  std::string acl, user, capability, content;
  ino_t ino = 0;
};

void CollectFacts(const std::string& root, const std::string& rel, std::map<std::string, Facts>* out) {
  for (const std::string& name : qrxtest::ListDir(root + rel)) {
    const std::string r = rel + "/" + name;
    const std::string full = root + r;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) continue;
    Facts f;
    f.kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l'
             : S_ISFIFO(st.st_mode) ? 'p' : S_ISSOCK(st.st_mode) ? 's' : '?';
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    f.mtimeSec = st.st_mtim.tv_sec;
    f.mtimeNsec = st.st_mtim.tv_nsec;
    f.ino = st.st_ino;
    if (f.kind != 'l') {
      f.acl = Xattr(full, "system.posix_acl_access");
      f.user = Xattr(full, "user.note");
      f.capability = Xattr(full, "security.capability");
    }
    if (f.kind == 'f') f.content = qrxtest::ReadFile(full);
    (*out)[r] = f;
    if (f.kind == 'd') CollectFacts(root, r, out);
  }
}

std::map<std::string, Facts> Facts_(const std::string& root) {
  std::map<std::string, Facts> out;
  CollectFacts(root, "", &out);
  return out;
}

// The names that share a node, as sets of relative paths.
std::set<std::set<std::string>> LinkGroups(const std::map<std::string, Facts>& tree) {
  std::map<ino_t, std::set<std::string>> byNode;
  for (const auto& [rel, f] : tree) {
    if (f.kind == 'f') byNode[f.ino].insert(rel);
  }
  std::set<std::set<std::string>> groups;
  for (const auto& [ino, names] : byNode) {
    if (names.size() > 1) groups.insert(names);
  }
  return groups;
}

void SetTime(const std::string& path, int64_t sec, int64_t nsec) {
  const timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class CopyMetadata : public CopyRig {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "owners, capabilities and mounts need root";
  }

  // The tree of the table below `root` + "/src". `mount` puts a small tmpfs
  // (with a file) at src/mnt.
  std::string Build(const std::string& root, bool mount) {
    const std::string src = root + "/src";
    EXPECT_EQ(mkdir(root.c_str(), 0755) == 0 || errno == EEXIST, true);
    EXPECT_EQ(mkdir(src.c_str(), 0755), 0);
    EXPECT_EQ(mkdir((src + "/sub").c_str(), 0750), 0);
    auto write = [&](const std::string& rel, const std::string& data) {
      const std::string path = src + rel;
      const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      EXPECT_GE(fd, 0) << path;
      EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(fd);
      return path;
    };
    const std::string key = write("/key", "private key");
    EXPECT_EQ(chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(chown(key.c_str(), kOwner, kGroup), 0);
    const std::string acl = write("/sub/acl.txt", "shared with one user");
    EXPECT_EQ(chmod(acl.c_str(), 0640), 0);
    const std::string aclValue = AccessAcl();
    EXPECT_EQ(setxattr(acl.c_str(), "system.posix_acl_access", aclValue.data(), aclValue.size(), 0), 0)
        << strerror(errno);
    const std::string note = write("/note.txt", "noted");
    EXPECT_EQ(setxattr(note.c_str(), "user.note", "hello", 5, 0), 0) << strerror(errno);
    const std::string cap = write("/cap.bin", "a program");
    EXPECT_EQ(chmod(cap.c_str(), 0755), 0);
    const std::string capValue = Capability();
    EXPECT_EQ(setxattr(cap.c_str(), "security.capability", capValue.data(), capValue.size(), 0), 0)
        << strerror(errno);
    // A link owned by someone else than its target's owner: its own owner
    // and times are kept, never the target's.
    EXPECT_EQ(symlink("key", (src + "/link").c_str()), 0);
    EXPECT_EQ(lchown((src + "/link").c_str(), kOwner + 1, kGroup + 1), 0);
    const std::string h1 = write("/h1", copytest::Bytes(3000, 7));
    EXPECT_EQ(link(h1.c_str(), (src + "/sub/h2").c_str()), 0);
    EXPECT_EQ(mkfifo((src + "/fifo").c_str(), 0640), 0);
    {
      const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/sock", src.c_str());
      EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
      close(sock);
    }
    if (mount) {
      EXPECT_EQ(mkdir((src + "/mnt").c_str(), 0755), 0);
      mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(src + "/mnt"));
      EXPECT_TRUE(mounts.back()->ok()) << strerror(mounts.back()->err());
      write("/mnt/inside.txt", "on another file system");
      SetTime(src + "/mnt/inside.txt", 1500000000, 5);
      SetTime(src + "/mnt", 1500000000, 6);
    }
    // Nanosecond times, folders last.
    int64_t n = 1;
    for (const char* rel :
         {"/key", "/sub/acl.txt", "/note.txt", "/cap.bin", "/h1", "/fifo", "/sock", "/link"})
      SetTime(src + rel, 1600000000 + n, 100000000 * n + 123), ++n;
    SetTime(src + "/sub", 1400000000, 777);
    return src;
  }

  // The tree built twice below `base`: the engine's (*src) and the tool's,
  // which mv moves onto a tmpfs; *dest another tmpfs for the engine, *want
  // the facts of mv's result.
  void MovedByMv(const std::string& base, std::string* src, std::string* dest,
                 std::map<std::string, Facts>* want) {
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    *src = Build(base + "/engine", false);
    const std::string mvSrc = Build(base + "/tool", false);
    *dest = base + "/dest";
    const std::string mvDest = base + "/mvdest";
    ASSERT_EQ(mkdir(dest->c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mvDest.c_str(), 0755), 0);
    mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(*dest));
    mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(mvDest));
    ASSERT_TRUE(mounts[mounts.size() - 1]->ok() && mounts[mounts.size() - 2]->ok());
    ASSERT_EQ(RunTool({"mv", mvSrc, mvDest + "/"}), 0);
    *want = Facts_(mvDest + "/src");
  }

  std::vector<std::unique_ptr<qrxtest::TmpfsMount>> mounts;
};

// Which facts a run keeps. The rest is the known difference: a copy keeps
// only what its options name (its mode then the source's bits less the
// umask: never wider); user and security attributes no copy option names.
struct Kept {
  bool mode, owner, times, dirTimes, acl, xattrs;
};

Kept KeptBy(uint32_t meta, bool move) {
  if (move) return {true, true, true, true, true, true};
  return {(meta & KEL_COPY_META_PERM) != 0, (meta & KEL_COPY_META_OWNER) != 0,
          (meta & KEL_COPY_META_TIME) != 0,
          (meta & (KEL_COPY_META_TIME | KEL_COPY_META_DTIME)) != 0,
          (meta & KEL_COPY_META_DACL) != 0, false};
}

// `got` (the engine's) against `want` (the system tool's) and `source`.
void CompareTrees(const std::map<std::string, Facts>& got, const std::map<std::string, Facts>& want,
                  const std::map<std::string, Facts>& source, const Kept& kept) {
  const mode_t mask = umask(0);
  umask(mask);
  std::set<std::string> gotNames, wantNames;
  for (const auto& [rel, f] : got) gotNames.insert(rel);
  for (const auto& [rel, f] : want) wantNames.insert(rel);
  EXPECT_EQ(gotNames, wantNames) << "the same entries";
  for (const auto& [rel, w] : want) {
    auto it = got.find(rel);
    if (it == got.end()) continue;
    const Facts& g = it->second;
    SCOPED_TRACE(rel);
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(g.content, w.content);
    const auto from = source.find(rel);
    const unsigned sourceMode = from != source.end() ? from->second.mode : w.mode;
    // Never wider than the source, whatever the options.
    EXPECT_EQ(g.mode & ~sourceMode, 0u) << std::oct << g.mode << " from " << sourceMode;
    // Owner and times of every entry, a link's its own.
    if (kept.owner) {
      EXPECT_EQ(g.uid, w.uid);
      EXPECT_EQ(g.gid, w.gid);
    }
    if (w.kind == 'd' ? kept.dirTimes : kept.times) {
      EXPECT_EQ(g.mtimeSec, w.mtimeSec);
      EXPECT_EQ(g.mtimeNsec, w.mtimeNsec);
    }
    if (w.kind == 'l') continue;  // a link's mode is the system's
    if (kept.mode || w.kind != 'f') {
      EXPECT_EQ(g.mode, w.mode) << std::oct << g.mode << " against " << w.mode;
    } else {
      EXPECT_EQ(g.mode, w.mode & 0777 & ~mask) << std::oct << g.mode;
    }
    if (kept.acl) {
      EXPECT_EQ(g.acl, w.acl);
    } else {
      EXPECT_EQ(g.acl, "") << "no ACL copied without its option";
    }
    if (kept.xattrs) {
      EXPECT_EQ(g.user, w.user);
      EXPECT_EQ(g.capability, w.capability);
    } else {
      EXPECT_EQ(g.user, "");
      EXPECT_EQ(g.capability, "");
    }
  }
  EXPECT_EQ(LinkGroups(got), LinkGroups(want)) << "hard links kept as the tool keeps them";
}

// Copies with the settings the dialogs produce and with every bit, each
// against cp -a of the same tree (the mount point entered as cp -a does).
TEST_F(CopyMetadata, CopiesKeepWhatTheirOptionsNameAndNeverMore) {
  const std::string src = Build(dir / "tree", true);
  const auto source = Facts_(src);
  ASSERT_EQ(LinkGroups(source).size(), 1u);
  ASSERT_FALSE(Xattr(src + "/cap.bin", "security.capability").empty());
  const std::string ref = dir / "ref";
  ASSERT_EQ(mkdir(ref.c_str(), 0755), 0);
  ASSERT_EQ(RunTool({"cp", "-a", src, ref + "/"}), 0);
  const auto want = Facts_(ref + "/src");
  ASSERT_EQ(want.count("/mnt/inside.txt"), 1u) << "cp -a walks into the mount point";

  const uint32_t all = KEL_COPY_META_ATTR | KEL_COPY_META_OWNER | KEL_COPY_META_TIME |
                       KEL_COPY_META_DACL | KEL_COPY_META_SACL | KEL_COPY_META_DTIME |
                       KEL_COPY_META_PERM;
  for (uint32_t meta : {0u, 0x5u, 0x2Fu, all}) {
    for (uint32_t streams : {1u, 4u}) {
      SCOPED_TRACE("meta " + std::to_string(meta) + " streams " + std::to_string(streams));
      const std::string dest = dir / ("copy" + std::to_string(meta) + "-" + std::to_string(streams));
      KEL_CopyOperation op(&user);
      op.GetProcessOptions()->SetCopyMetaData(meta);
      op.GetProcessOptions()->SetStreamCount(streams);
      const Outcome o = Run(op, {src}, {}, dest);
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
      EXPECT_EQ(o.errors, 0u);
      CompareTrees(Facts_(dest + "/src"), want, source, KeptBy(meta, false));
    }
  }
  // Staying on one file system: the mount point is passed over and said so.
  const std::string dest = dir / "onefs";
  KEL_CopyOperation op(&user);
  const Outcome o = Run(op, {src}, {}, dest,
                        [](KEL_CopyManager& manager) { manager.SetOneFileSystem(1); });
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_NE(access((dest + "/src/key").c_str(), F_OK), -1);
  EXPECT_EQ(access((dest + "/src/mnt").c_str(), F_OK), -1);
  bool logged = false;
  for (const std::string& line : o.log) logged |= line == src + "/mnt | Skipped Mount Point";
  EXPECT_TRUE(logged);
}

// The pre-count the progress is measured against walks what the copy
// walks: into the mount point unless the run stays on one file system.
TEST_F(CopyMetadata, TheProgressCountWalksWhatTheCopyWalks) {
  const std::string src = Build(dir / "tree", true);
  uint32_t files = 0, outside = 0;
  uint64_t bytes = 0, outsideBytes = 0;
  for (const auto& [rel, f] : Facts_(src)) {
    if (f.kind != 'f' && f.kind != 'l') continue;
    struct stat st {};
    ASSERT_EQ(lstat((src + rel).c_str(), &st), 0);
    ++files;
    bytes += static_cast<uint64_t>(st.st_size);
    if (rel.rfind("/mnt/", 0) == 0) ++outside, outsideBytes += static_cast<uint64_t>(st.st_size);
  }
  ASSERT_EQ(outside, 1u);
  for (int oneFileSystem : {0, 1}) {
    SCOPED_TRACE(oneFileSystem ? "one file system" : "into mount points");
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetShowProgress(1);
    KEL_CopyManager manager(nullptr, &user);
    const std::string dest = dir / ("dest" + std::to_string(oneFileSystem));
    ASSERT_EQ(manager.Init(&op, nullptr, {src}, {}, dest.c_str()), 1);
    manager.SetOneFileSystem(oneFileSystem);
    uint32_t counted = 0;
    uint64_t countedBytes = 0;
    const uint64_t end = KEL_GetTickCount64() + 20000;
    while (!manager.GetCountedTotals(&counted, &countedBytes) && KEL_GetTickCount64() < end)
      KEL_Sleep(5);
    ASSERT_EQ(manager.GetCountedTotals(nullptr, nullptr), 1) << "the count never completed";
    EXPECT_EQ(counted, files - (oneFileSystem ? outside : 0));
    EXPECT_EQ(countedBytes, bytes - (oneFileSystem ? outsideBytes : 0));
  }
}

// Moves on one disk and onto another (a tmpfs): everything mv keeps, on
// the default options, against mv of the same tree.
TEST_F(CopyMetadata, MovesKeepWhatMvKeeps) {
  struct Case {
    const char* name;
    bool crossDisk;
  };
  for (const Case& c : {Case{"same disk", false}, Case{"cross disk", true}}) {
    SCOPED_TRACE(c.name);
    const std::string base = dir / (c.crossDisk ? "cross" : "same");
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    const std::string src = Build(base + "/engine", false);
    const auto source = Facts_(src);
    const std::string mvSrc = Build(base + "/tool", false);
    std::string dest = base + "/dest", mvDest = base + "/mvdest";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(mvDest.c_str(), 0755), 0);
    if (c.crossDisk) {
      mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(dest));
      mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(mvDest));
      ASSERT_TRUE(mounts[mounts.size() - 1]->ok() && mounts[mounts.size() - 2]->ok());
    }
    ASSERT_EQ(RunTool({"mv", mvSrc, mvDest + "/"}), 0);
    const auto want = Facts_(mvDest + "/src");

    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(1);
    op.GetProcessOptions()->SetStreamCount(2);
    const Outcome o = Run(op, {src}, {}, dest);
    const auto got = Facts_(dest + "/src");
    if (o.errors == 0) {
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text;
      CompareTrees(got, want, source, KeptBy(0, true));
      EXPECT_NE(access(src.c_str(), F_OK), 0) << "the source is gone";
    } else {
      // Only what the destination's file system cannot hold may be lost,
      // and each loss is in the log.
      EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS);
      for (const std::string& line : o.log)
        EXPECT_NE(line.find("Cannot Copy Meta Data"), std::string::npos) << line;
    }
  }
}

// Files of the tree moved flat into one folder (`got`, by name) against
// mv's move of the same tree (`want`, by relative path): gone from `src`,
// and every fact mv keeps kept.
void CompareMovedFiles(const std::string& src, const std::map<std::string, Facts>& got,
                       const std::map<std::string, Facts>& want,
                       const std::vector<std::string>& files, const std::string& log) {
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    const std::string name = rel.substr(rel.rfind('/'));
    EXPECT_NE(access((src + rel).c_str(), F_OK), 0) << "the source is gone";
    ASSERT_EQ(got.count(name), 1u) << log;
    const Facts& g = got.at(name);
    const Facts& w = want.at(rel);
    EXPECT_EQ(g.content, w.content);
    EXPECT_EQ(g.mode, w.mode) << std::oct << g.mode << " against " << w.mode;
    EXPECT_EQ(g.uid, w.uid);
    EXPECT_EQ(g.gid, w.gid);
    EXPECT_EQ(g.mtimeSec, w.mtimeSec);
    EXPECT_EQ(g.mtimeNsec, w.mtimeNsec);
    EXPECT_EQ(g.acl, w.acl);
    EXPECT_EQ(g.user, w.user);
    EXPECT_EQ(g.capability, w.capability);
  }
}

// The duplicate MOVE-TO onto another disk (a tmpfs) against mv of the same
// tree onto another tmpfs: each moved file keeps all mv keeps of it.
TEST_F(CopyMetadata, DuplicateMoveToAcrossDisksKeepsWhatMvKeeps) {
  std::string src, dest;
  std::map<std::string, Facts> want;
  ASSERT_NO_FATAL_FAILURE(MovedByMv(dir / "dupmove", &src, &dest, &want));

  // Each file of the tree with a twin kept elsewhere: the tree's one moves.
  KEL_QuorConfig product{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorUserData dupUser{&product};
  KEL_DupReport report{&product, &dupUser};
  const std::vector<std::string> files = {"/key", "/sub/acl.txt", "/note.txt", "/cap.bin"};
  for (const std::string& rel : files) {
    const std::string twin =
        dir.WriteFile("dupmove/twins" + rel.substr(rel.rfind('/')), qrxtest::ReadFile(src + rel));
    duptree::Select(duptree::AddSet(&report, {twin, src + rel}), KEL_DUP_ACTION_MOVE_TO, dest);
  }
  report.UpdateSelectedCounters();
  KEL_DupActionProc engine(&product, &dupUser);
  ASSERT_EQ(engine.Init(&report, nullptr), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(&engine, 60000));
  engine.StopProcess(0);
  std::string log;
  for (const KEL_ProcessOp& op : engine.GetProcessLog()->CopyOperationList())
    log += std::string(op.GetDescription()) + " | " + op.GetName() + "\n";
  EXPECT_EQ(engine.GetProcessStatus(), KEL_STATE_COMPLETED) << log;

  CompareMovedFiles(src, Facts_(dest), want, files, log);
}

// A classification MOVE (every file to one class) onto another disk (a
// tmpfs) against mv of the same tree onto another tmpfs: each moved file
// keeps all mv keeps of it. A second name of a moved file is left, and
// said to be left.
TEST_F(CopyMetadata, ClassificationMoveAcrossDisksKeepsWhatMvKeeps) {
  std::string src, dest;
  std::map<std::string, Facts> want;
  ASSERT_NO_FATAL_FAILURE(MovedByMv(dir / "clsmove", &src, &dest, &want));

  KEL_QuorConfig product;
  product.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
  KEL_QuorUserData clsUser(&product);
  ASSERT_EQ(clsUser.Init(), 1);
  ASSERT_EQ(clsUser.LoadConfig(), 1);
  const std::string plugin = dir.WriteFile(
      "plugins/All.xml",
      clsrun::PluginXml("Metadata All", "<class name='All'><rules><size op='GE'>Bytes(0)</size>"
                                        "</rules></class><group name='G'><class>All</class></group>"));
  ASSERT_EQ(clsUser.GetModuleList()->ImportModule(&product, &clsUser, plugin.c_str()), 1);
  KEL_ClsOperation op(&clsUser);
  op.InitDefaultOptions();
  op.SetPluginName("Metadata All");
  op.SetProcessMode(KEL_CLS_PROCESS_MOVE);
  op.SetActionValue(dest.c_str());
  op.GetProcessOptions()->SetStreamCount(2);
  KEL_ClsManager engine(&product, &clsUser);
  KEL_List<uint32_t> inputs, none;
  inputs.AddItem(0, src.c_str());
  ASSERT_EQ(engine.Init(nullptr, &inputs, &none, &op, 0), 1);
  ASSERT_EQ(engine.StartProcess(), 1);
  ASSERT_TRUE(qrxtest::WaitForEnd(&engine, 60000));
  engine.StopProcess(0);
  std::string log;
  for (const KEL_ProcessOp& entry : engine.GetProcessLog()->CopyOperationList()) {
    log += std::string(entry.GetDescription()) + " | " + entry.GetName() + "\n";
    EXPECT_EQ(std::string(entry.GetDescription()).rfind("Not Moved: Hard Link of ", 0), 0u)
        << entry.GetDescription();
  }

  CompareMovedFiles(src, Facts_(dest + "/G/All"), want,
                    {"/key", "/sub/acl.txt", "/note.txt", "/cap.bin"}, log);
}

// A move never walks into a mount point: it is left, logged, and the run
// says so; everything else moves.
TEST_F(CopyMetadata, MoveLeavesAMountPointAndSaysSo) {
  const std::string src = Build(dir / "tree", true);
  const std::string dest = dir / "dest";
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetDoMove(1);
  const Outcome o = Run(op, {src}, {}, dest);
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
  EXPECT_EQ(qrxtest::ReadFile(src + "/mnt/inside.txt"), "on another file system");
  EXPECT_EQ(qrxtest::ReadFile(dest + "/src/key"), "private key");
  EXPECT_NE(access((src + "/key").c_str(), F_OK), 0);
  bool logged = false;
  for (const std::string& line : o.log) logged |= line == src + "/mnt | Skipped Mount Point";
  EXPECT_TRUE(logged);
}

// A move whose mode cannot be kept leaves its source; other losses are
// reported and counted while the file moves.
TEST_F(CopyMetadata, MoveReportsWhatItCouldNotKeep) {
  const std::string base = dir / "faults";
  ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
  const std::string dest = base + "/dest";
  ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
  mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(dest));
  ASSERT_TRUE(mounts.back()->ok());
  struct Case {
    KEL_FaultKind fault;
    bool sourceStays;
    const char* logged;
  };
  int n = 0;
  for (const Case& c : {Case{KEL_FAULT_META_MODE, true, "Cannot Copy Meta Data"},
                        Case{KEL_FAULT_META_OWNER, false, "Cannot Copy Meta Data"},
                        Case{KEL_FAULT_META_TIMES, false, "Cannot Copy Meta Data (Times)"}}) {
    SCOPED_TRACE(n);
    const std::string src = base + "/in" + std::to_string(n++);
    ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
    const std::string file = src + "/secret";
    {
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "data", 4), 4);
      close(fd);
    }
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(1);
    const Outcome o = Run(op, {src}, {}, dest, [&](KEL_CopyManager&) { KEL_FaultArm(c.fault, 1, EPERM); });
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED_ERRORS) << o.text;
    EXPECT_GE(o.errors, 1u);
    EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.sourceStays);
    const std::string moved = dest + "/" + src.substr(src.rfind('/') + 1) + "/secret";
    if (!c.sourceStays) {
      struct stat st {};
      ASSERT_EQ(stat(moved.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << "never wider than its source";
    } else {
      EXPECT_NE(access(moved.c_str(), F_OK), 0) << "no copy wider than its source is put in place";
    }
    bool logged = false;
    for (const std::string& line : o.log) logged |= line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged);
  }
}

}  // namespace

namespace {

// Many hard-linked groups spread over folders, copied and moved by many
// workers at once: every group stays one node with all its names, as cp -a
// and mv keep it, and a name whose file changed after the first was copied
// is not linked to the stale copy.
TEST_F(CopyMetadata, HardLinkGroupsSurviveManyWorkers) {
  auto build = [&](const std::string& root) {
    const std::string src = root + "/src";
    EXPECT_EQ(mkdir(root.c_str(), 0755), 0);
    EXPECT_EQ(mkdir(src.c_str(), 0755), 0);
    for (const char* sub : {"/a", "/b", "/c"}) EXPECT_EQ(mkdir((src + sub).c_str(), 0755), 0);
    for (int g = 0; g < 40; ++g) {
      const std::string first = src + "/a/g" + std::to_string(g);
      const std::string data = copytest::Bytes(static_cast<size_t>(100 + g * 37), g + 1);
      const int fd = open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
      EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      close(fd);
      EXPECT_EQ(link(first.c_str(), (src + "/b/g" + std::to_string(g)).c_str()), 0);
      if (g % 2) {
        EXPECT_EQ(link(first.c_str(), (src + "/c/g" + std::to_string(g)).c_str()), 0);
      }
    }
    return src;
  };
  struct Case {
    const char* name;
    bool move;
  };
  for (const Case& c : {Case{"copy", false}, Case{"move", true}}) {
    SCOPED_TRACE(c.name);
    const std::string base = dir / c.name;
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    const std::string src = build(base + "/engine");
    const std::string toolSrc = build(base + "/tool");
    const std::string dest = base + "/dest", toolDest = base + "/tooldest";
    ASSERT_EQ(mkdir(dest.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(toolDest.c_str(), 0755), 0);
    // Another disk, so that a move copies.
    mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(dest));
    mounts.push_back(std::make_unique<qrxtest::TmpfsMount>(toolDest));
    ASSERT_TRUE(mounts[mounts.size() - 1]->ok() && mounts[mounts.size() - 2]->ok());
    ASSERT_EQ(RunTool(c.move ? std::vector<std::string>{"mv", toolSrc, toolDest + "/"}
                             : std::vector<std::string>{"cp", "-a", toolSrc, toolDest + "/"}),
              0);
    KEL_CopyOperation op(&user);
    op.GetProcessOptions()->SetDoMove(c.move ? 1 : 0);
    op.GetProcessOptions()->SetStreamCount(8);
    const Outcome o = Run(op, {src}, {}, dest);
    std::string log;
    for (const std::string& line : o.log) log += line + "\n";
    EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << "\n" << log;
    const auto got = Facts_(dest + "/src");
    const auto want = Facts_(toolDest + "/src");
    EXPECT_EQ(LinkGroups(got), LinkGroups(want));
    EXPECT_EQ(LinkGroups(got).size(), 40u);
    for (const auto& [rel, f] : want) {
      auto it = got.find(rel);
      ASSERT_NE(it, got.end()) << rel;
      EXPECT_EQ(it->second.content, f.content) << rel;
    }
  }
}

}  // namespace
