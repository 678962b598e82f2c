// A hostile tree (awkward names, a deep chain, dangling and looping links,
// set-id modes, extreme times, a private folder, FIFOs) copied by the engine
// and by `cp -a`: the two copies are equal entry by entry.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "tests/core/fileops/CopyRunRig.h"

namespace {

// Turns a directory tree into a map from relative path to a line of text, so that two trees can be
// compared entry by entry. nftw passes its callback no user data, so the string overload of
// Describe sets these two globals and the callback overload fills the map through them; calls must
// therefore not overlap. The test builds the source, lets cp make the reference, runs the engine,
// and then describes both results.
std::map<std::string, std::string>* g_entries = nullptr;
size_t g_skip = 0;

int Describe(const char* path, const struct stat* st, int, struct FTW*) {
  // With the root "/t/by-cp" the first 8 characters go, so "/t/by-cp/deep" becomes "/deep"; the
  // root itself becomes empty and is stored as ".".
  std::string rel = std::string(path).substr(g_skip);
  std::string text = "mode " + std::to_string(st->st_mode) + " uid " + std::to_string(st->st_uid) +
                     " gid " + std::to_string(st->st_gid);
  if (S_ISLNK(st->st_mode)) {
    char target[4096];
    // readlink adds no terminating zero, so the length has to come from `n`.
    const ssize_t n = readlink(path, target, sizeof target);
    text += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
  } else {
    text += " mtime " + std::to_string(st->st_mtim.tv_sec) + "." +
            std::to_string(st->st_mtim.tv_nsec);
    // Only regular files are read: opening the FIFO for reading would block until a writer came.
    if (S_ISREG(st->st_mode)) {
      text += " size " + std::to_string(st->st_size) + " data " +
              std::to_string(std::hash<std::string>{}(qrxtest::ReadFile(path)));
    }
  }
  (*g_entries)[rel.empty() ? "." : rel] = text;
  // Any other value would end the walk early.
  return 0;
}

std::map<std::string, std::string> Describe(const std::string& root) {
  std::map<std::string, std::string> out;
  g_entries = &out;
  g_skip = root.size();
  // FTW_PHYS reports links as themselves, so the looping and dangling ones are described, not
  // followed.
  nftw(root.c_str(), Describe, 32, FTW_PHYS);
  return out;
}

void SetTimes(const std::string& path, time_t seconds, long nanos) {
  const struct timespec ts[2] = {{seconds, nanos}, {seconds, nanos}};
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Wraps a path for the shell; a quote inside closes the string, adds an escaped quote and reopens
// it, so a'b becomes 'a'\''b'.
std::string Quote(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

class CopyHostile : public copytest::CopyRig {};

}  // namespace

TEST_F(CopyHostile, TheEnginesCopyEqualsCpA) {
  const std::string src = dir / "hostile";
  std::string deep = src + "/deep";
  dir.WriteFile("hostile/new\nline.txt", "newline");
  dir.WriteFile("hostile/carriage\rreturn.txt", "cr");
  dir.WriteFile("hostile/bad\xff\xfeutf8.bin", copytest::Bytes(5000, 1));
  dir.WriteFile("hostile/" + std::string(250, 'n'), "long name");
  for (int i = 0; i < 40; ++i) deep += "/d" + std::to_string(i);
  // WriteFile takes paths relative to `dir`, so the folder's path and the slash after it are cut
  // off.
  dir.WriteFile(deep.substr(dir.path().size() + 1) + "/bottom.txt", "bottom");
  dir.WriteFile("hostile/private/secret.txt", "secret");
  dir.WriteFile("hostile/big.bin", copytest::Bytes(3 << 20, 2));
  ASSERT_EQ(chmod((src + "/private").c_str(), 0700), 0);
  const std::string suid = dir.WriteFile("hostile/suid-tool", "#!/bin/sh\n");
  // Must come before the chmod, since changing the owner of an executable clears its set-id bits.
  ASSERT_EQ(chown(suid.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(suid.c_str(), 06755), 0);
  ASSERT_EQ(symlink("nowhere/at/all", (src + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", (src + "/loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (src + "/loop-b").c_str()), 0);
  ASSERT_EQ(symlink("private", (src + "/to-private").c_str()), 0);
  ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0620), 0);
  SetTimes(src + "/new\nline.txt", 0, 0);                      // the epoch
  SetTimes(src + "/big.bin", 7258118400, 123456789);           // year 2200
  SetTimes(src + "/" + std::string(250, 'n'), 4102444800, 1);  // year 2100
  // Folder times are set once the contents exist, because adding an entry changes its folder's
  // time.
  SetTimes(src + "/private", 1000000000, 500);
  SetTimes(src + "/deep", 86400, 0);

  const std::string peer = dir / "by-cp";
  // `peer` does not exist yet, so cp makes it the copy itself; the engine puts its copy in a
  // "hostile" folder below `dest`, hence the different roots compared below.
  ASSERT_EQ(system(("cp -a " + Quote(src) + " " + Quote(peer)).c_str()), 0);

  const std::string dest = dir / "by-engine";
  KEL_CopyOperation op(&user);
  op.GetProcessOptions()->SetStreamCount(4);
  op.GetProcessOptions()->SetCopyMetaData(KEL_COPY_META_ATTR | KEL_COPY_META_OWNER |
                                          KEL_COPY_META_TIME | KEL_COPY_META_PERM |
                                          KEL_COPY_META_DTIME);
  const copytest::Outcome o = Run(op, {src}, {}, dest);
  std::string log;
  for (const std::string& line : o.log) log += line + "\n";
  EXPECT_EQ(o.status, KEL_STATE_COMPLETED) << o.text << "\n" << log;

  const auto want = Describe(peer);
  const auto got = Describe(dest + "/hostile");
  // The loop below looks only for the entries cp made; the equal count is what shows an extra one.
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [path, text] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    EXPECT_EQ(it->second, text) << path;
  }
}
