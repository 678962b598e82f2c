// Disk actions: the helper programs each action runs, with their argument
// vectors and standard input, and the helper runner itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/disk/KEL_DiskActions.h"
#include "tests/support/TestEnv.h"

namespace {

struct Run {
  std::vector<std::string> argv;
  std::string input;
};

// Records every helper run; answers from a table of mounts and a list of
// helpers that fail.
class RecordingActions : public KEL_DiskActions {
 public:
  // Entries stand in call order, which lets a test compare them one by one with its expected list.
  std::vector<Run> runs;
  std::map<std::string, std::pair<std::string, std::string>> mounts;  // root: device, type
  std::vector<std::string> failing;                                    // argv[0] + " " + argv[1]

 protected:
  int RunHelper(const std::vector<std::string>& argv, const std::string& input) override {
    // Recorded before the failure check, so a helper that is told to fail still counts as one run.
    runs.push_back({argv, input});
    for (const std::string& f : failing) {
      // Matching the first two arguments lets one subcommand of a program fail while another
      // succeeds. It reads argv[1], so with a non-empty failing list a recorded helper needs at
      // least two arguments.
      if (f == argv[0] + " " + argv[1]) return 0;
    }
    return 1;
  }
  // The root path must equal a key of the table exactly. On a miss both outputs stay untouched and
  // 0 tells the action that there is no such volume.
  int FindVolume(const char* rootPath, std::string* device, std::string* fsType) override {
    auto it = mounts.find(rootPath);
    if (it == mounts.end()) return 0;
    *device = it->second.first;
    *fsType = it->second.second;
    return 1;
  }
};

using Argv = std::vector<std::string>;

TEST(DiskActions, EachActionRunsItsHelpersInOrder) {
  RecordingActions actions;
  actions.mounts = {{"/media/cd", {"/dev/sr0", "iso9660"}},
                    {"/media/usb stick", {"/dev/sdb1", "vfat"}},
                    {"/mnt/net", {"server:/export", "nfs4"}},
                    {"/home/u/share1", {"host:/data", "fuse.sshfs"}}};
  // The two eject actions run two helpers each and the two disconnects one each, six in all. The
  // type picks the disconnect helper: nfs4 goes to umount with the mount point, fuse.sshfs to
  // fusermount3.
  ASSERT_EQ(actions.EjectMedia("/media/cd"), 1);
  ASSERT_EQ(actions.EjectRemovableDisk("/media/usb stick"), 1);
  ASSERT_EQ(actions.DisconnectNetworkDrive("/mnt/net", 0), 1);
  ASSERT_EQ(actions.DisconnectNetworkDrive("/home/u/share1", 0), 1);
  const std::vector<Argv> expected = {
      {"udisksctl", "unmount", "--no-user-interaction", "--block-device", "/dev/sr0"},
      {"eject", "--", "/dev/sr0"},
      {"udisksctl", "unmount", "--no-user-interaction", "--block-device", "/dev/sdb1"},
      {"udisksctl", "power-off", "--no-user-interaction", "--block-device", "/dev/sdb1"},
      {"umount", "--", "/mnt/net"},
      {"fusermount3", "-u", "--", "/home/u/share1"},
  };
  // This must stop the test on a mismatch, because the loop indexes runs by the length of
  // expected.
  ASSERT_EQ(actions.runs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actions.runs[i].argv, expected[i]) << i;
    EXPECT_EQ(actions.runs[i].input, "");
  }
}

TEST(DiskActions, FailedUnmountStopsAndUnknownRootsDoNothing) {
  RecordingActions actions;
  actions.mounts = {{"/media/usb", {"/dev/sdb1", "vfat"}}};
  // Only the unmount is made to fail; a power-off would be answered with success and show up as a
  // second run.
  actions.failing = {"udisksctl unmount"};
  EXPECT_EQ(actions.EjectRemovableDisk("/media/usb"), 0);
  EXPECT_EQ(actions.runs.size(), 1u) << "no power-off after a failed unmount";
  EXPECT_EQ(actions.EjectMedia("/not/mounted"), 0);
  EXPECT_EQ(actions.DisconnectNetworkDrive("/not/mounted", 0), 0);
  // Still the single unmount from the first call: a root that is not in the table ends the action
  // before a helper starts.
  EXPECT_EQ(actions.runs.size(), 1u);
}

TEST(DiskActions, ConnectPutsThePasswordOnStandardInputAndTheShareInOneArgument) {
  struct Case {
    const char* share;
    const char* user;
    const char* password;
    // With result 0 the argv and input of the row are not compared; the test then demands that no
    // helper ran.
    int result;
    Argv argv;
    std::string input;
  } cases[] = {
      {"//files.example/my docs;rm -rf ~", "ann", "s3cret pass", 1,
       {"sshfs", "-o", "password_stdin", "--", "ann@files.example:/my docs;rm -rf ~", "/mnt/p"},
       "s3cret pass\n"},
      {"//files.example", nullptr, nullptr, 1, {"sshfs", "--", "files.example:/", "/mnt/p"}, ""},
      {"//-oProxyCommand=x/share", nullptr, nullptr, 0, {}, ""},
      {"//host;evil/share", nullptr, nullptr, 0, {}, ""},
      {"//host/share", "-oProxyCommand=x", nullptr, 0, {}, ""},
      {"//host/share", "a@other", nullptr, 0, {}, ""},
      {"host/share", nullptr, nullptr, 0, {}, ""},
  };
  // The first row keeps its semicolon and spaces because they are in the path, which travels as
  // one argument, while a semicolon in the host is refused. A share with no path,
  // "//files.example", becomes "files.example:/".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    RecordingActions actions;
    EXPECT_EQ(actions.ConnectNetworkDrive("/mnt/p", c.share, c.user, c.password), c.result);
    if (!c.result) {
      EXPECT_TRUE(actions.runs.empty());
      continue;
    }
    ASSERT_EQ(actions.runs.size(), 1u);
    EXPECT_EQ(actions.runs[0].argv, c.argv);
    EXPECT_EQ(actions.runs[0].input, c.input);
    for (const std::string& arg : actions.runs[0].argv) {
      // Rows without a password hold a null pointer, which find must not be given.
      if (c.password) {
        EXPECT_EQ(arg.find(c.password), std::string::npos);
      }
    }
  }
}

TEST(DiskActions, HelperRunnerFeedsInputReportsTheExitCodeAndStopsAtItsLimit) {
  int code = 0;
  // The shell's read drops the newline, so "pa ss\n" equals 'pa ss' and test exits with 0;
  // "wrong\n" makes it exit with 1.
  const Argv check = {"sh", "-c", "read line; test \"$line\" = 'pa ss'"};
  EXPECT_EQ(KEL_RunHelperProgram(check, "pa ss\n", 10000, {}, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(KEL_RunHelperProgram(check, "wrong\n", 10000, {}, &code), 0);
  EXPECT_EQ(code, 1);
  // A program that cannot be started gives code -1, which sets it apart from one that ran and
  // exited with 1.
  EXPECT_EQ(KEL_RunHelperProgram({"/no/such/helper"}, "", 10000, {}, &code), 0);
  EXPECT_EQ(code, -1);

  // A helper that never ends is stopped; the caller's idle work runs
  // meanwhile.
  qrxtest::ReportCapture reports;
  int idles = 0;
  // The limit of 200 ends a sleep of 600 seconds. The result is 0 and the code -1, as for a helper
  // that never started, since there is no exit code to report.
  EXPECT_EQ(KEL_RunHelperProgram({"sleep", "600"}, "", 200, [&] { ++idles; }, &code), 0);
  EXPECT_EQ(code, -1);
  EXPECT_GT(idles, 0);
}

}  // namespace
