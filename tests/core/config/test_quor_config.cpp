/*
 * Tests the product configuration from three sides: the object's fields in memory, the file it
 * saves and loads, and the build tool that writes that file. Filled gives a configuration with
 * distinct values and ExpectSameValues compares two of them, so a round trip is a save or
 * serialize, a load into a fresh object and one comparison. RunTool starts the tool as a child
 * process, and its output is then loaded through the same class. A file name must be set, by Init
 * or SetConfigFileName, before LoadConfig can succeed.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sys/KEL_System.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

extern char** environ;

namespace {

// Compared by index with the serialized object, so a field that is added, removed or moved in
// Serialize needs the same change here.
const std::vector<std::string> kStoredOrder = {
    "Platform",         "ProductType",      "Version",           "RootDir",
    "WebServerName",    "WebDirectory",     "WebPortNumber",     "UpdateServerName",
    "UpdatePortNumber", "UpdateResourceName", "CheckUpdates",    "OnlineHelpUrl",
    "ReleaseNotesUrl",  "ProductPageUrl",   "PluginsHelpUrl",    "UpdatePublicKey"};

// 64 hexadecimal digits, the one non-empty length that SetUpdatePublicKey takes; they spell the 32
// bytes of an Ed25519 public key.
const char* const kKeyHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

std::string BinDir() { return std::string(QRX_BINARY_DIR) + "/bin"; }

// Neighbouring texts and the two ports differ from each other, so a getter or field wired to the
// wrong member shows up in the comparison.
KEL_QuorConfig Filled() {
  KEL_QuorConfig c(7);
  c.SetRootDir("/opt/quorix");
  c.SetWebServerName("web.example.test");
  c.SetWebDirectory("/pub");
  c.SetWebPortNumber(8080);
  c.SetUpdateServerName("upd.example.test");
  c.SetUpdatePortNumber(8443);
  c.SetUpdateResourceName("/updates/list.xml");
  c.SetCheckUpdates(1);
  c.SetOnlineHelpUrl("https://help.example.test/");
  c.SetReleaseNotesUrl("https://help.example.test/notes");
  c.SetProductPageUrl("https://www.example.test/");
  c.SetPluginsHelpUrl("https://help.example.test/plugins");
  c.SetUpdatePublicKey(kKeyHex);
  return c;
}

// Leaves out the saved version and the plugins folder: the version is replaced on writing and the
// folder is derived from the root, so tests check those two separately. A new setting must be
// added both here and in Filled.
void ExpectSameValues(const KEL_QuorConfig& a, const KEL_QuorConfig& b) {
  EXPECT_EQ(a.GetProductType(), b.GetProductType());
  EXPECT_STREQ(a.GetRootDir(), b.GetRootDir());
  EXPECT_STREQ(a.GetWebServerName(), b.GetWebServerName());
  EXPECT_STREQ(a.GetWebDirectory(), b.GetWebDirectory());
  EXPECT_EQ(a.GetWebPortNumber(), b.GetWebPortNumber());
  EXPECT_STREQ(a.GetUpdateServerName(), b.GetUpdateServerName());
  EXPECT_EQ(a.GetUpdatePortNumber(), b.GetUpdatePortNumber());
  EXPECT_STREQ(a.GetUpdateResourceName(), b.GetUpdateResourceName());
  EXPECT_EQ(a.GetCheckUpdates(), b.GetCheckUpdates());
  EXPECT_STREQ(a.GetOnlineHelpUrl(), b.GetOnlineHelpUrl());
  EXPECT_STREQ(a.GetReleaseNotesUrl(), b.GetReleaseNotesUrl());
  EXPECT_STREQ(a.GetProductPageUrl(), b.GetProductPageUrl());
  EXPECT_STREQ(a.GetPluginsHelpUrl(), b.GetPluginsHelpUrl());
  EXPECT_STREQ(a.GetUpdatePublicKey(), b.GetUpdatePublicKey());
}

// Runs the build-time tool with `args`; its exit status, or -1.
int RunTool(const std::vector<std::string>& args) {
  const std::string tool = BinDir() + "/qrx_quorcfg";
  // posix_spawn wants non-const pointers, hence the casts. The pointers refer to tool and to the
  // caller's strings, which outlive the call, and the list must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and 0 on success; the path is used as given,
  // without a search through PATH.
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A child killed by a signal has no exit status and yields -1, so a crash cannot pass for the
  // status 1 that the refusal tests expect.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST(QuorConfig, SerializeWritesEveryFieldInOrderAndReadsBack) {
  KEL_QuorConfig written = Filled();
  ASSERT_TRUE(written.GetSavedProductVersion("4.9.1"));
  KEL_ConfigObj object("QuorCfg");
  ASSERT_EQ(written.Serialize(&object), 1);

  // Checked before the loop, so a missing field stops the test here and an extra one is noticed
  // too.
  ASSERT_EQ(object.GetFieldCount(), kStoredOrder.size());
  for (size_t i = 0; i < kStoredOrder.size(); ++i) {
    KEL_Field* field = nullptr;
    ASSERT_EQ(object.GetFieldByIndex(i, &field), 1);
    EXPECT_EQ(field->GetName(), kStoredOrder[i]);
  }
  std::string text;
  ASSERT_EQ(object.GetField("Platform", &text), 1);
  EXPECT_EQ(text, "Morvanta");
  // The version written is always the program's, whatever was read before.
  ASSERT_EQ(object.GetField("Version", &text), 1);
  EXPECT_EQ(text, "5.0.25");

  KEL_QuorConfig read;
  ASSERT_EQ(read.Deserialize(&object), 1);
  ExpectSameValues(written, read);
  EXPECT_STREQ(read.GetSavedProductVersion(), "5.0.25");
  // This folder is not among the stored fields; loading builds it from the stored root,
  // /opt/quorix plus /plugins.
  EXPECT_STREQ(read.GetPluginsDirectory(), "/opt/quorix/plugins");
}

TEST(QuorConfig, SaveAsAndLoadConfigRoundTripThroughAFile) {
  qrxtest::TempDir dir;
  const std::string path = dir / "quorix.qzn";
  ASSERT_EQ(Filled().SaveAs(path.c_str()), 1);

  KEL_QuorConfig loaded;
  ASSERT_EQ(loaded.SetConfigFileName(path.c_str()), 1);
  ASSERT_EQ(loaded.LoadConfig(), 1);
  // Filled is called again for the comparison, as the object that was saved was a temporary.
  ExpectSameValues(Filled(), loaded);
  // Saving again from the loaded object reproduces the file's values.
  ASSERT_EQ(loaded.SaveConfig(), 1);
  KEL_QuorConfig again;
  again.SetConfigFileName(path.c_str());
  ASSERT_EQ(again.LoadConfig(), 1);
  ExpectSameValues(loaded, again);
}

TEST(QuorConfig, MissingFieldsKeepDefaultsAndThePluginsFolderIsDerived) {
  struct Case {
    const char* root;  // none: no "RootDir" field
    const char* plugins;
  };
  // The join adds exactly one slash: "/srv/q/" gives "/srv/q/plugins" with no doubled slash, and a
  // missing, empty or "/" root gives "/plugins" in each case.
  const Case cases[] = {{nullptr, "/plugins"}, {"", "/plugins"}, {"/", "/plugins"},
                        {"/usr/share/quorix", "/usr/share/quorix/plugins"},
                        {"/srv/q/", "/srv/q/plugins"}};
  for (const Case& c : cases) {
    KEL_ConfigObj object("QuorCfg");
    // Type 16 counts as a server and not a client; a later test has the tool write type 17, which
    // counts as a client.
    object.AddField("ProductType", uint32_t{16});
    if (c.root) object.AddField("RootDir", c.root);
    KEL_QuorConfig config;
    ASSERT_EQ(config.Deserialize(&object), 1);
    EXPECT_EQ(config.GetProductType(), 16u);
    EXPECT_EQ(config.IsServer(), 1);
    EXPECT_EQ(config.IsClient(), 0);
    EXPECT_STREQ(config.GetPluginsDirectory(), c.plugins) << (c.root ? c.root : "(none)");
    EXPECT_STREQ(config.GetSavedProductVersion(), "");
    EXPECT_STREQ(config.GetUpdateServerName(), "");
    EXPECT_EQ(config.GetUpdatePortNumber(), 0);
    EXPECT_EQ(config.GetCheckUpdates(), 0);
  }
}

TEST(QuorConfig, TextsKeepTheirWidth) {
  const std::string fits(255, 'a');
  const std::string tooLong(300, 'b');
  KEL_QuorConfig config;
  EXPECT_EQ(config.SetOnlineHelpUrl(fits.c_str()), 1);
  // The refused 300 bytes leave the earlier 255 in place, as the next line checks.
  EXPECT_EQ(config.SetOnlineHelpUrl(tooLong.c_str()), 0);
  EXPECT_EQ(config.GetOnlineHelpUrl(), fits);
  EXPECT_EQ(config.SetRootDir(nullptr), 0);

  // A longer stored text is cut on load, never past a character.
  KEL_ConfigObj object("QuorCfg");
  object.AddField("WebDirectory", tooLong);
  // A plain cut at 255 bytes would keep the first byte of the two-byte last character, so the
  // whole character goes and 254 bytes remain.
  object.AddField("ProductPageUrl", std::string(254, 'x') + "\xC3\xA9");  // 256 bytes
  ASSERT_EQ(config.Deserialize(&object), 1);
  EXPECT_EQ(config.GetWebDirectory(), std::string(255, 'b'));
  EXPECT_EQ(config.GetProductPageUrl(), std::string(254, 'x'));
}

TEST(QuorConfig, LoadConfigFailsOnMissingOrDamagedFilesAndKeepsDefaults) {
  qrxtest::TempDir dir;
  const std::string good = dir / "good.qzn";
  ASSERT_EQ(Filled().SaveAs(good.c_str()), 1);
  std::string bytes = qrxtest::ReadFile(good);
  ASSERT_GT(bytes.size(), 40u);
  std::string flipped = bytes;
  // Flips one bit in the middle of the file and keeps its length, so the load has to notice
  // changed content, not just a changed size.
  flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x40);

  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing", dir / "none.qzn"},
      {"empty", dir.WriteFile("empty.qzn", "")},
      {"cut short", dir.WriteFile("short.qzn", bytes.substr(0, bytes.size() - 7))},
      {"byte flipped", dir.WriteFile("flipped.qzn", flipped)},
      {"not a configuration", dir.WriteFile("text.qzn", "ProductType=1\nRootDir=/x\n")},
      {"a folder", dir.path()},
  };
  for (const Case& c : cases) {
    KEL_QuorConfig config;
    config.SetConfigFileName(c.path.c_str());
    EXPECT_EQ(config.LoadConfig(), 0) << c.what;
    EXPECT_EQ(config.GetProductType(), 0xFFFFFFFFu) << c.what;
    EXPECT_STREQ(config.GetRootDir(), "") << c.what;
    // A successful load without a root would give "/plugins" here, so the empty text shows that a
    // failed load stops before the folder is derived.
    EXPECT_STREQ(config.GetPluginsDirectory(), "") << c.what;
  }
  KEL_QuorConfig noPath;
  EXPECT_EQ(noPath.LoadConfig(), 0);
}

TEST(QuorConfig, InitNamesTheFileNextToTheProgram) {
  KEL_QuorConfig config;
  ASSERT_EQ(config.Init("quorix"), 1);
  const std::string exe = KEL_GetExeFileNameString();
  // The expected folder is the running test binary's own, not the working directory, so the result
  // does not depend on where the test is started.
  const std::string expected = exe.substr(0, exe.rfind('/')) + "/quorix.qzn";
  EXPECT_EQ(config.GetConfigFileName(), expected);

  // Init takes a bare name: an empty one, or one with a slash that would lead to another folder,
  // is refused and leaves the file name empty.
  for (const char* bad : {"", "../quorix", "sub/quorix"}) {
    KEL_QuorConfig other;
    EXPECT_EQ(other.Init(bad), 0) << bad;
    EXPECT_STREQ(other.GetConfigFileName(), "") << bad;
  }
}

// The build writes the product configuration next to every binary it makes;
// this test binary finds and loads it the way the program does.
TEST(QuorConfig, TheBuildWritesALoadableFileNextToTheBinaries) {
  KEL_QuorConfig config;
  ASSERT_EQ(config.Init("quorix"), 1);
  ASSERT_EQ(config.LoadConfig(), 1) << config.GetConfigFileName();
  EXPECT_EQ(config.GetProductType(), static_cast<uint32_t>(KEL_QUOR_PRODUCT_STANDARD));
  EXPECT_STREQ(config.GetSavedProductVersion(), "5.0.25");
  // The root the build passes is the resources folder of the source tree, so this test needs the
  // tree the binary was configured from.
  EXPECT_EQ(std::string(config.GetRootDir()), std::string(QRX_SOURCE_DIR) + "/resources");
  EXPECT_EQ(std::string(config.GetPluginsDirectory()),
            std::string(QRX_SOURCE_DIR) + "/resources/plugins");
  // Installation data the program has no values for stays empty.
  EXPECT_STREQ(config.GetUpdateServerName(), "");
  EXPECT_EQ(config.GetUpdatePortNumber(), 0);
  EXPECT_STREQ(config.GetWebServerName(), "");
  EXPECT_STREQ(config.GetOnlineHelpUrl(), "");
  EXPECT_EQ(config.GetCheckUpdates(), 0);
  // Every user's program reads it.
  struct stat st {};
  ASSERT_EQ(::stat(config.GetConfigFileName(), &st), 0);
  // The mask drops the file type bits from st_mode: 0644 lets the owner write and everybody read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(QuorConfig, TheBuildToolWritesTheRootItIsGivenAndRefusesBadOnes) {
  qrxtest::TempDir dir;
  const std::string out = dir / "quorix.qzn";
  ASSERT_EQ(RunTool({"--root", "/usr/local/share/quorix", "--out", out, "--product-type", "17"}),
            0);
  KEL_QuorConfig config;
  config.SetConfigFileName(out.c_str());
  ASSERT_EQ(config.LoadConfig(), 1);
  EXPECT_STREQ(config.GetRootDir(), "/usr/local/share/quorix");
  EXPECT_EQ(config.IsClient(), 1);

  // One slash and 254 letters make 255 bytes, the longest root that fits; one more letter in the
  // first refused row makes 256.
  const std::string longest = "/" + std::string(254, 'r');
  EXPECT_EQ(RunTool({"--root", longest, "--out", dir / "longest.qzn"}), 0);
  // The rows are an overlong root, a relative root, a negative product type, a missing root and a
  // missing output. Each has at least two entries, as the failure message prints the second.
  const std::vector<std::vector<std::string>> refused = {
      {"--root", longest + "r", "--out", dir / "long.qzn"},
      {"--root", "relative/root", "--out", dir / "relative.qzn"},
      {"--root", "/x", "--out", dir / "type.qzn", "--product-type", "-1"},
      {"--out", dir / "noroot.qzn"},
      {"--root", "/x"},
  };
  for (const auto& args : refused) {
    EXPECT_EQ(RunTool(args), 1) << args[1];
  }
  // ReadFile gives an empty string when there is no file, so this holds if the tool made no file
  // or an empty one.
  EXPECT_FALSE(qrxtest::ReadFile(dir / "long.qzn").size());
  EXPECT_FALSE(qrxtest::ReadFile(dir / "relative.qzn").size());
}

TEST(QuorConfig, TheUpdateKeyIsASettingOfTheBuildWithNoBuiltInValue) {
  qrxtest::TempDir dir;
  // Without a key named, the configuration carries none.
  const std::string plain = dir / "plain.qzn";
  ASSERT_EQ(RunTool({"--root", "/opt/q", "--out", plain}), 0);
  KEL_QuorConfig none;
  none.SetConfigFileName(plain.c_str());
  ASSERT_EQ(none.LoadConfig(), 1);
  EXPECT_STREQ(none.GetUpdatePublicKey(), "");

  // The publisher's key file (here the private one) gives its public half.
  const std::string keyFile = dir / "publisher.pem";
  std::string publicHex;
  // Writes the private key to the file and hands back the matching public key in hexadecimal,
  // which the tool must derive by itself.
  ASSERT_TRUE(qrxtest::MakeEd25519Key(keyFile, &publicHex));
  const std::string keyed = dir / "keyed.qzn";
  ASSERT_EQ(RunTool({"--root", "/opt/q", "--out", keyed, "--update-key", keyFile}), 0);
  KEL_QuorConfig config;
  config.SetConfigFileName(keyed.c_str());
  ASSERT_EQ(config.LoadConfig(), 1);
  EXPECT_EQ(publicHex, config.GetUpdatePublicKey());
  // A private key's PEM header contains this word, so a key file copied into the configuration as
  // text would be found.
  EXPECT_EQ(qrxtest::ReadFile(keyed).find("PRIVATE"), std::string::npos);

  // A file without such a key fails the build step.
  const std::string notKey = dir / "not-a-key.pem";
  dir.WriteFile("not-a-key.pem", "not a key");
  EXPECT_EQ(RunTool({"--root", "/opt/q", "--out", dir / "bad.qzn", "--update-key", notKey}), 1);
  EXPECT_FALSE(qrxtest::ReadFile(dir / "bad.qzn").size());

  // Only empty or 64 hexadecimal digits are a key.
  KEL_QuorConfig c;
  EXPECT_EQ(c.SetUpdatePublicKey(kKeyHex), 1);
  // The first text has the wrong length; the second has the right 64 characters but starts with
  // two that are not hexadecimal digits.
  for (const char* bad : {"abc", "zz5a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"}) {
    EXPECT_EQ(c.SetUpdatePublicKey(bad), 0) << bad;
  }
  // Both refusals left the earlier key in place.
  EXPECT_STREQ(c.GetUpdatePublicKey(), kKeyHex);
}
