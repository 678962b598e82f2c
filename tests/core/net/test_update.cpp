// The update manager against a local HTTP server (descriptor and package)
// and a local FTP server (publishing). Descriptors are signed with a key pair
// the tests make; the product's public key reaches the manager through its
// settings, as the program passes on the product configuration's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/net/KEL_QuorUpdate.h"
#include "core/net/KEL_QuorUpdateManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/hash/KEL_Ed25519.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/path/KEL_Path.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

// A key pair made for the test run, in a folder of its own.
struct TestKey {
  // The members declared below are constructed before this body runs, so the folder exists when
  // the key file is written into it. A constructor cannot use ASSERT, so the result is kept in
  // `made` and a test asserts it before relying on the key.
  TestKey() { made = qrxtest::MakeEd25519Key(dir / "key.pem", &publicHex); }
  std::string file() const { return dir / "key.pem"; }
  TempDir dir;
  std::string publicHex;
  bool made = false;
};

// Counts the direct entries of `dir` without descending; directory_iterator leaves out "." and
// "..". Comparing the count with the expected one reveals a leftover temporary file without
// knowing its name.
size_t CountEntries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// Sets the public key and leaves the other settings at their defaults, which is enough for
// checking and downloading; the publishing tests fill in a signing key file and an FTP port
// themselves.
KEL_QuorUpdateSettings Trusting(const TestKey& key) {
  KEL_QuorUpdateSettings settings;
  settings.updatePublicKey = key.publicHex;
  return settings;
}

// These 30 bytes serve three purposes: the content of the served file, the source of the announced
// size, and the expected content of the installed target.
const char* const kPackage = "package bytes of version 5.1.0";

// Polls up to 1000 times with 20 ms pauses, so a hung operation fails the test after about 20
// seconds. A status other than RUNNING ends the wait, failures included, so true means only that
// the operation ended and callers still check how.
bool WaitDone(KEL_QuorUpdateManager& manager) {
  for (int i = 0; i < 1000; ++i) {
    if (manager.GetProcessStatus() != KEL_UPDATE_STATUS_RUNNING) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class UpdateTest : public ::testing::Test {
 protected:
  // The order matters: the log path is passed to the server on its command line, and the
  // descriptor needs the port the started server reports. A failed ASSERT here makes gtest skip
  // the test body.
  void SetUp() override {
    ASSERT_TRUE(key.made);
    log = root / "requests.log";
    server = std::make_unique<LocalServer>("http_server.py",
                                           std::vector<std::string>{"--root", root.path(), "--log", log});
    ASSERT_TRUE(server->ok()) << server->errors();
    packagePath = root.WriteFile("pkg.bin", kPackage);
    // The published descriptor: what a publisher's PutConfig stores.
    offered.SetProductType(3);
    offered.SetProductName("Quorix");
    offered.SetVersion("5.1.0");
    offered.SetServerName("127.0.0.1");
    offered.SetPortNumber(server->port());
    offered.SetUrl("/pkg.bin");
    // Must equal the length of the served file, 30 bytes, or a download fails verification. The
    // digest is deliberately not set here: a test that expects a package to be accepted sets it
    // first.
    offered.SetFileSize(std::string(kPackage).size());
  }
  // What a publisher stores: the descriptor signed with `keyFile`.
  std::string Signed(const KEL_QuorUpdate& descriptor, const std::string& keyFile) {
    std::string bytes;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(1, descriptor.SerializeSigned(keyFile.c_str(), &bytes));
    return bytes;
  }
  // Replaces the descriptor under the served root, signed with the fixture's own key. It stores
  // the state at the time of the call, so later changes to the descriptor need another Publish.
  void Publish(const KEL_QuorUpdate& descriptor) { root.WriteFile("update.qzn", Signed(descriptor, key.file())); }

  TestKey key;
  TempDir root;
  TempDir local;
  std::string log;
  std::string packagePath;
  std::unique_ptr<LocalServer> server;
  KEL_QuorUpdate offered;
  // Must stay below `key`: members are initialised in declaration order, and this initialiser
  // reads the public key that the constructor of `key` produced. Being last, the manager is also
  // destroyed first, before the server and the folders it works with.
  KEL_QuorUpdateManager manager{Trusting(key)};
};

// Runs both steps on one manager: first the descriptor is fetched into `found`, then `found`, not
// `offered`, drives the download. The package thus arrives through the values that travelled over
// the wire.
TEST_F(UpdateTest, DescriptorIsFetchedAndAVerifiedPackageKept) {
  // The right digest of the package, as the publisher computes it.
  char digest[65];
  // The buffer's 65 bytes hold the 64 hex digits of a SHA-256 and the terminating null.
  ASSERT_EQ(1, KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof(digest)));
  offered.SetSHA256(digest);
  Publish(offered);

  KEL_QuorUpdate found;
  ASSERT_EQ(1, manager.GetUpdate("127.0.0.1", server->port(), "/update.qzn", &found));
  ASSERT_TRUE(WaitDone(manager));
  ASSERT_EQ(KEL_UPDATE_STATUS_COMPLETED, manager.GetProcessStatus()) << manager.GetStatusString();
  EXPECT_EQ("Successfully Completed", manager.GetStatusString());
  EXPECT_EQ(100u, manager.GetProgress());
  // A wait of 0 only polls: the event must already be signalled once the status reads completed.
  // After a failed fetch the same poll times out.
  EXPECT_EQ(KEL_WAIT_SIGNALLED, manager.GetReadyEvent()->Wait(0));
  EXPECT_STREQ("5.1.0", found.GetVersion());
  // The numeric form gives each part three decimal digits: 5 * 1,000,000 + 1 * 1,000 + 0 =
  // 5001000.
  EXPECT_EQ(5001000u, found.GetAbsVersion());
  EXPECT_EQ(3u, found.GetProductType());
  EXPECT_STREQ(digest, found.GetSHA256());

  // A second operation is refused until the caller stops the finished one
  // and sets the status back to idle.
  ReportCapture reports;
  const std::string target = local / "pkg.bin";
  // The finished fetch left the status at completed, which is not idle, so this is refused
  // although nothing is running any more.
  EXPECT_EQ(0, manager.DownloadUpdate(&found, target.c_str()));
  EXPECT_TRUE(reports.Has("KEL_QuorUpdateManager::DownloadUpdate: already running", 5));
  EXPECT_EQ(1, manager.StopAll());
  // StopAll alone does not make the manager ready again here; the caller resets the status itself,
  // and only then does the next start return 1.
  manager.SetProcessStatus(KEL_UPDATE_STATUS_IDLE);
  ASSERT_EQ(1, manager.DownloadUpdate(&found, target.c_str()));
  ASSERT_TRUE(WaitDone(manager));
  ASSERT_EQ(KEL_UPDATE_STATUS_COMPLETED, manager.GetProcessStatus()) << manager.GetStatusString();
  EXPECT_EQ(target, manager.GetVerifiedFile());
  EXPECT_EQ(kPackage, ReadFile(target));
}

TEST_F(UpdateTest, PackagesThatDoNotMatchAreRefusedAndRemoved) {
  char digest[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof(digest)));
  struct Case {
    const char* name;
    uint64_t size;
    std::string sha;
    const char* url;
    const char* status;
  };
  const uint64_t size = std::string(kPackage).size();
  // Each row breaks one property and keeps the others right. The first digest has the proper 64
  // characters but the wrong value, and the size is off by one, 31 instead of 30. The missing
  // package fails while being fetched, hence the connection status instead of the verification
  // one.
  const Case cases[] = {
      {"wrong digest", size, std::string(64, 'a'), "/pkg.bin", "Update Package Verification Failed"},
      {"wrong size", size + 1, digest, "/pkg.bin", "Update Package Verification Failed"},
      {"no digest", size, "", "/pkg.bin", "Update Package Verification Failed"},
      {"missing package", size, digest, "/gone.bin", "Unable To Connect To the Update Server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that one case's changes do not reach the next.
    KEL_QuorUpdate descriptor = offered;
    descriptor.SetFileSize(c.size);
    descriptor.SetSHA256(c.sha.c_str());
    descriptor.SetUrl(c.url);
    // A file already at the target is not this download's to remove.
    const std::string target = local.WriteFile("pkg.bin", "the user's own file");
    // A new manager per case starts idle, which spares the StopAll and status reset that a second
    // operation on the same one needs.
    KEL_QuorUpdateManager fresh{Trusting(key)};
    ASSERT_EQ(1, fresh.DownloadUpdate(&descriptor, target.c_str()));
    ASSERT_TRUE(WaitDone(fresh));
    EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, fresh.GetProcessStatus());
    EXPECT_EQ(c.status, fresh.GetStatusString());
    EXPECT_EQ("the user's own file", ReadFile(target));
    // The one entry is the user's file written above, so a staging file left in the target's
    // folder would make it two.
    EXPECT_EQ(1u, CountEntries(local.path())) << "no temporary file left";
    EXPECT_EQ("", fresh.GetVerifiedFile());
  }
}

// The package is written, digested and put in place through the file the
// download made: an entry put under its temporary name meanwhile (a link to
// another file, or another name of one) is neither written, read, renamed
// nor removed, and the download fails.
TEST_F(UpdateTest, AnExchangedStagingNameIsLeftAloneAndTheDownloadFails) {
  char digest[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof(digest)));
  offered.SetSHA256(digest);
  // Context and callback for the temporary-file hook. `victim` is the file the exchanged name
  // leads to, `where` the exchanged path, and `seen` the identity of the entry put there.
  struct Exchange {
    bool symbolic;
    std::string victim;
    std::string where;
    struct stat seen {};
    // Static because the hook takes a plain function pointer; the object comes back through
    // `self`.
    static void Made(void* self, const char* path) {
      auto* x = static_cast<Exchange*>(self);
      // A non-empty `where` means the exchange has been made, so later temporary files are left
      // alone. The name must be unlinked first, since symlink and link both refuse an existing
      // path.
      if (!x->where.empty() || ::unlink(path) != 0) return;
      const int made = x->symbolic ? ::symlink(x->victim.c_str(), path)
                                   : ::link(x->victim.c_str(), path);
      // `where` is set last, after the entry's identity is recorded, so a non-empty value proves
      // that the whole exchange worked. lstat describes a symbolic link itself, where stat would
      // describe the victim.
      if (made == 0 && ::lstat(path, &x->seen) == 0) x->where = path;
    }
  };
  // The two kinds fail differently: a symbolic link could be followed to the victim, while a hard
  // link is the victim's own inode, and writing or changing the mode through it would show in the
  // victim directly.
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a link to another file" : "another name of a file");
    TempDir aside;
    Exchange x{symbolic, aside.WriteFile("victim", "another file"), ""};
    ::chmod(x.victim.c_str(), 0640);
    const std::string target = local / "pkg.bin";
    KEL_QuorUpdateManager fresh{Trusting(key)};
    // Installed before the download starts, because the staging file may be made as soon as the
    // operation runs.
    KEL_SetTempMadeHook(&Exchange::Made, &x);
    ASSERT_EQ(1, fresh.DownloadUpdate(&offered, target.c_str()));
    // The result is stored and the hook cleared before the ASSERT: a failing ASSERT returns from
    // the test, and the hook would keep pointing at `x` after its scope ended.
    const bool done = WaitDone(fresh);
    KEL_SetTempMadeHook(nullptr, nullptr);
    ASSERT_TRUE(done);
    ASSERT_FALSE(x.where.empty()) << "no staging name appeared";
    EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, fresh.GetProcessStatus()) << fresh.GetStatusString();
    EXPECT_EQ("", fresh.GetVerifiedFile());
    EXPECT_NE(0, ::access(target.c_str(), F_OK)) << "a package was put in place";
    EXPECT_EQ("another file", ReadFile(x.victim));
    struct stat victim {};
    ASSERT_EQ(0, ::stat(x.victim.c_str(), &victim));
    // The victim was given mode 0640 beforehand, so a chmod that reached it through the exchanged
    // name would show up here.
    EXPECT_EQ(0640u, victim.st_mode & 07777);
    struct stat now {};
    ASSERT_EQ(0, ::lstat(x.where.c_str(), &now)) << "the entry put there was removed";
    // An existing path is not enough, since the entry could have been replaced; the inode number
    // shows it is still the one the hook put there.
    EXPECT_EQ(x.seen.st_ino, now.st_ino) << "another entry is there now";
    ::unlink(x.where.c_str());
  }
}

TEST_F(UpdateTest, UnreadableOrMissingInformationLeavesTheDescriptorAlone) {
  root.WriteFile("garbage.qzn", "this is not a configuration object");
  const struct {
    const char* resource;
    const char* status;
  } cases[] = {
      {"/garbage.qzn", "Error Retrieving Update Information"},
      {"/missing.qzn", "Unable To Connect To the Update Server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    KEL_QuorUpdate kept;
    // A recognisable value set beforehand: if a failed fetch wrote to the caller's descriptor or
    // cleared it, the version would no longer read 1.2.3.
    kept.SetVersion("1.2.3");
    KEL_QuorUpdateManager fresh{Trusting(key)};
    ASSERT_EQ(1, fresh.GetUpdate("127.0.0.1", server->port(), c.resource, &kept));
    ASSERT_TRUE(WaitDone(fresh));
    EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, fresh.GetProcessStatus());
    EXPECT_EQ(c.status, fresh.GetStatusString());
    EXPECT_STREQ("1.2.3", kept.GetVersion());
    EXPECT_EQ(KEL_WAIT_TIMEOUT, fresh.GetReadyEvent()->Wait(0));
  }
}

TEST_F(UpdateTest, StopAllDuringAFetchCancels) {
  KEL_QuorUpdate descriptor;
  // The slow resource keeps the operation running long enough for the second call to be refused
  // and for StopAll to interrupt it.
  ASSERT_EQ(1, manager.GetUpdate("127.0.0.1", server->port(), "/slow/400000", &descriptor));
  ReportCapture reports;
  EXPECT_EQ(0, manager.GetUpdate("127.0.0.1", server->port(), "/slow/400000", &descriptor));
  EXPECT_TRUE(reports.Has("KEL_QuorUpdateManager::GetUpdate: already running", 5));
  // Gives the fetch time to get under way, so that the stop meets a transfer in progress rather
  // than one just started.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(1, manager.StopAll());
  // A cancellation has no status value of its own: it counts as failed, and only the status text
  // tells it from other failures.
  EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, manager.GetProcessStatus());
  EXPECT_EQ("Operation Canceled", manager.GetStatusString());
  EXPECT_EQ(0u, manager.GetProgress());
}

TEST(UpdatePublish, PublishingUploadsAndRegistersTheDescriptor) {
  TempDir ftpRoot;
  TempDir local;
  ASSERT_EQ(1, KEL_CreateDirectory((ftpRoot.path() + "/quorix").c_str()));
  ASSERT_EQ(1, KEL_CreateDirectory((ftpRoot.path() + "/quorix/updates").c_str()));
  ASSERT_EQ(1, KEL_CreateDirectory((ftpRoot.path() + "/quorix/setups").c_str()));
  LocalServer ftp("ftp_server.py", {"--root", ftpRoot.path(), "--user", "pub", "--password", "pw-123"});
  ASSERT_TRUE(ftp.ok()) << ftp.errors();
  TestKey key;
  ASSERT_TRUE(key.made);
  KEL_QuorUpdateSettings settings;
  settings.ftpPort = ftp.port();
  // Publishing signs with the private key file; the public key is not set in these settings and is
  // used further down to check what was stored.
  settings.signingKeyFile = key.file();
  const std::string package = local.WriteFile("setup.bin", std::string(50000, 'z'));

  KEL_QuorUpdate descriptor;
  descriptor.SetProductType(3);
  descriptor.SetProductName("Quorix");
  descriptor.SetVersion("5.2.0");
  // Both modes share one descriptor, whose size and digest were not set above; publishing fills
  // them in, as the checks after the loop show.
  for (uint32_t mode : {KEL_UPDATE_MODE_PUBLISH_UPDATE, KEL_UPDATE_MODE_PUBLISH_SETUP}) {
    SCOPED_TRACE(mode);
    KEL_QuorUpdateManager manager(settings);
    const int started = mode == KEL_UPDATE_MODE_PUBLISH_UPDATE
                            ? manager.PublishUpdate("127.0.0.1", "", "pub", "pw-123", &descriptor, package.c_str())
                            : manager.PublishSetup("127.0.0.1", "", "pub", "pw-123", &descriptor, package.c_str());
    ASSERT_EQ(1, started);
    ASSERT_TRUE(WaitDone(manager));
    ASSERT_EQ(KEL_UPDATE_STATUS_COMPLETED, manager.GetProcessStatus()) << manager.GetStatusString();
  }
  // The remote name is built from the kind of publication and the version, not from the local name
  // setup.bin.
  EXPECT_EQ(std::string(50000, 'z'), ReadFile(ftpRoot.path() + "/quorix/updates/quorix_update_v5.2.0.exe"));
  EXPECT_EQ(std::string(50000, 'z'), ReadFile(ftpRoot.path() + "/quorix/setups/quorix_setup_v5.2.0.exe"));
  EXPECT_EQ(50000u, descriptor.GetFileSize());
  EXPECT_EQ(64u, std::string(descriptor.GetSHA256()).size());

  KEL_ConfigObj list("UpdateList");
  ASSERT_EQ(1, list.Load((ftpRoot.path() + "/quorix/updates/quorix.qzn").c_str()));
  // The list holds one child per product type, here type 3, and below it one child per version,
  // keyed by the version text.
  KEL_ConfigObj* versions = list.GetChildObj(KEL_QuorGetVersionListName(3).c_str());
  ASSERT_NE(nullptr, versions);
  KEL_QuorUpdate registered;
  ASSERT_NE(nullptr, versions->GetChildObj("5.2.0"));
  registered.Deserialize(versions->GetChildObj("5.2.0"));
  EXPECT_STREQ(descriptor.GetSHA256(), registered.GetSHA256());

  // The stored setup descriptor is the signed form the update check reads.
  const std::string setup = ReadFile(ftpRoot.path() + "/quorix/setups/quorix.qzn");
  KEL_QuorUpdate stored;
  ASSERT_EQ(1, stored.DeserializeSigned(setup.data(), setup.size(), key.publicHex.c_str()));
  EXPECT_EQ(50000u, stored.GetFileSize());
  EXPECT_STREQ("5.2.0", stored.GetVersion());
  std::string entrySigned;
  // The list entry carries the descriptor twice: as plain fields, read above, and as signed bytes
  // in "Signed", which must verify with the same public key.
  ASSERT_EQ(1, versions->GetChildObj("5.2.0")->GetField("Signed", &entrySigned));
  EXPECT_EQ(1, stored.DeserializeSigned(entrySigned.data(), entrySigned.size(), key.publicHex.c_str()));
}

TEST(QuorUpdate, RoundTripsThroughFileAndObject) {
  TempDir dir;
  KEL_QuorUpdate a;
  ASSERT_EQ(1, a.Init());
  EXPECT_STREQ("Morvanta", a.GetPlatformName());
  EXPECT_STREQ("5.0.25", a.GetVersion());
  a.SetPortNumber(8080);
  // 2^40 does not fit in 32 bits, so a size narrowed anywhere on the way through the file would
  // come back as 0.
  a.SetFileSize(1ull << 40);
  a.SetSHA256("abc");
  ASSERT_EQ(1, a.Save((dir / "u.qzn").c_str()));
  KEL_QuorUpdate b;
  ASSERT_EQ(1, b.Load((dir / "u.qzn").c_str()));
  // The numeric version follows the loaded text: 5 * 1,000,000 + 0 * 1,000 + 25 = 5000025.
  EXPECT_EQ(5000025u, b.GetAbsVersion());
  EXPECT_EQ(8080, b.GetPortNumber());
  EXPECT_EQ(1ull << 40, b.GetFileSize());
  // The caller owns the clone. Comparing its date with that of `a` covers both steps, the file and
  // the copy.
  std::unique_ptr<KEL_QuorUpdate> c(b.Clone());
  EXPECT_STREQ(a.GetDate(), c->GetDate());
  EXPECT_EQ(0, b.Load((dir / "none.qzn").c_str()));
}

}  // namespace

namespace {

// Iterating as unsigned char matters: with a signed char, a byte of 0x80 or more would shift to a
// negative index. The byte 0xAB gives index 10, then 11, so "ab".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The wire form with any descriptor bytes and any signature text, as
// someone on the path could send it.
std::string Envelope(const std::string& descriptor, const std::string& signatureHex) {
  KEL_ConfigObj envelope("Update");
  envelope.AddField("Descriptor", descriptor);
  envelope.AddField("Signature", signatureHex);
  std::string bytes;
  envelope.SerializeToBuffer(&bytes);
  return bytes;
}

// Gives the unsigned serialised form. The test signs exactly these bytes and puts the same bytes
// into the envelope, since a signature holds only for an identical byte sequence.
std::string Plain(const KEL_QuorUpdate& descriptor) {
  KEL_ConfigObj object("Update");
  descriptor.Serialize(&object);
  std::string bytes;
  object.SerializeToBuffer(&bytes);
  return bytes;
}

TEST_F(UpdateTest, OnlyDescriptorsSignedWithTheProductKeyAreOffered) {
  char digest[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof(digest)));
  offered.SetSHA256(digest);
  TestKey other;
  ASSERT_TRUE(other.made);
  const std::string bytes = Plain(offered);
  std::string signature;
  ASSERT_EQ(1, KEL_Ed25519::Sign(key.file().c_str(), bytes.data(), bytes.size(), &signature));
  // One byte of the signed content changed (the checksum made to fit, as an
  // attacker would): the package now comes from "/pkh.bin".
  KEL_QuorUpdate changed = offered;
  changed.SetUrl("/pkh.bin");
  KEL_QuorUpdate hostile = offered;
  // Signed with the right key further down, so its refusal shows that a valid signature is not
  // sufficient and the version text is checked as well.
  hostile.SetVersion("../../../x/evil");

  struct Case {
    const char* name;
    std::string reply;
    bool accepted;
  };
  // An Ed25519 signature has 64 bytes, or 128 hex digits; cutting it to 126 leaves 63 whole bytes,
  // so the text is still valid hex and only its length is wrong.
  const Case cases[] = {
      {"signed with the test key", Envelope(bytes, Hex(signature)), true},
      {"one byte changed", Envelope(Plain(changed), Hex(signature)), false},
      {"unsigned", bytes, false},
      {"signature cut", Envelope(bytes, Hex(signature).substr(0, 126)), false},
      {"signed with another key", Signed(offered, other.file()), false},
      {"hostile version, signed", Signed(hostile, key.file()), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.WriteFile("update.qzn", c.reply);
    // Emptied for each case, as is the target below, so that a request or an installed package
    // from the accepted first case cannot be taken for a later one's.
    root.WriteFile("requests.log", "");
    const std::string target = local / "pkg.bin";
    std::remove(target.c_str());
    // What the update dialog does: check, then install what was offered.
    KEL_QuorUpdate found;
    found.SetVersion("1.2.3");
    KEL_QuorUpdateManager check{Trusting(key)};
    ASSERT_EQ(1, check.GetUpdate("127.0.0.1", server->port(), "/update.qzn", &found));
    ASSERT_TRUE(WaitDone(check));
    if (check.GetProcessStatus() == KEL_UPDATE_STATUS_COMPLETED) {
      KEL_QuorUpdateManager install{Trusting(key)};
      ASSERT_EQ(1, install.DownloadUpdate(&found, target.c_str()));
      ASSERT_TRUE(WaitDone(install));
    }
    // The server's request log shows whether the package was asked for at all, which a missing
    // target file alone could not prove.
    const bool packageFetched = ReadFile(log).find("/pkg.bin") != std::string::npos;
    if (c.accepted) {
      EXPECT_EQ(KEL_UPDATE_STATUS_COMPLETED, check.GetProcessStatus()) << check.GetStatusString();
      EXPECT_STREQ("5.1.0", found.GetVersion());
      EXPECT_TRUE(packageFetched);
      EXPECT_EQ(kPackage, ReadFile(target));
    } else {
      EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, check.GetProcessStatus());
      EXPECT_EQ("Update Descriptor Verification Failed", check.GetStatusString());
      EXPECT_STREQ("1.2.3", found.GetVersion());
      EXPECT_FALSE(packageFetched);
      EXPECT_EQ(0, KEL_IsFileExists(target.c_str()));
    }
  }

  // Without a key in the product configuration nothing is trusted.
  Publish(offered);
  KEL_QuorUpdate found;
  // The descriptor is the one accepted in the first case, signed with the fixture's key; what
  // differs is that this manager was given no public key.
  KEL_QuorUpdateManager keyless{KEL_QuorUpdateSettings{}};
  ASSERT_EQ(1, keyless.GetUpdate("127.0.0.1", server->port(), "/update.qzn", &found));
  ASSERT_TRUE(WaitDone(keyless));
  EXPECT_EQ("Update Descriptor Verification Failed", keyless.GetStatusString());
}

TEST_F(UpdateTest, AnHttpsServerIsCheckedAgainstTheTrustedCertificates) {
  TempDir certs;
  ASSERT_TRUE(qrxtest::MakeTestCertificates(certs.path(), "IP:127.0.0.1"));
  LocalServer https("http_server.py", {"--root", root.path(), "--cert", certs / "server.pem", "--key",
                                       certs / "server.key"});
  ASSERT_TRUE(https.ok()) << https.errors();
  // Both servers share one root, so this descriptor is served over HTTPS too. It has no digest,
  // which does not matter here: a missing digest is refused when the package is downloaded, not
  // when the descriptor is checked.
  Publish(offered);
  // Trusted through the CA file beside the system store; without it the
  // server's certificate is refused.
  for (bool trusted : {true, false}) {
    SCOPED_TRACE(trusted);
    KEL_QuorUpdateSettings settings = Trusting(key);
    if (trusted) settings.caFile = certs / "ca.pem";
    KEL_QuorUpdateManager check{settings};
    KEL_QuorUpdate found;
    // The scheme in the server name selects TLS; the port is still passed separately.
    ASSERT_EQ(1, check.GetUpdate("https://127.0.0.1", https.port(), "/update.qzn", &found));
    ASSERT_TRUE(WaitDone(check));
    EXPECT_EQ(trusted ? KEL_UPDATE_STATUS_COMPLETED : KEL_UPDATE_STATUS_FAILED, check.GetProcessStatus())
        << check.GetStatusString();
    EXPECT_STREQ(trusted ? "5.1.0" : "", found.GetVersion());
  }
}

// Failures of the operations against real peers: none may lose a file the
// user or the server already had.
TEST(UpdateFaults, AFailedOperationLosesNothing) {
  TempDir ftpRoot;
  TempDir local;
  TestKey key;
  ASSERT_TRUE(key.made);
  // The server's list already holds two published versions.
  ASSERT_EQ(1, KEL_CreateDirectory((ftpRoot.path() + "/quorix").c_str()));
  ASSERT_EQ(1, KEL_CreateDirectory((ftpRoot.path() + "/quorix/updates").c_str()));
  KEL_ConfigObj list("UpdateList");
  KEL_ConfigObj* versions = list.AddChildObj(KEL_QuorGetVersionListName(3).c_str());
  versions->AddChildObj("5.0.1")->AddField("Version", "5.0.1");
  versions->AddChildObj("5.0.2")->AddField("Version", "5.0.2");
  ASSERT_EQ(1, list.Save((ftpRoot.path() + "/quorix/updates/quorix.qzn").c_str()));
  const std::string listBefore = ReadFile(ftpRoot.path() + "/quorix/updates/quorix.qzn");
  // The server fails transfers of quorix.qzn, the list that publishing must extend, so the
  // operation breaks at the registering step.
  LocalServer ftp("ftp_server.py",
                  {"--root", ftpRoot.path(), "--user", "pub", "--password", "pw", "--fail-name", "quorix.qzn"});
  ASSERT_TRUE(ftp.ok()) << ftp.errors();
  // The listener obtains a free port and gives it up at the end of its block, so connections to
  // that port are then refused.
  uint16_t closedPort;
  { qrxtest::TestListener gone; closedPort = gone.port(); }

  const std::string package = local.WriteFile("pkg.bin", "new package");
  const std::string existing = local.WriteFile("installed.bin", "the file already there");
  // The separator takes the one byte subtracted: with a folder path of 20 bytes, 20 + 1 + 244 =
  // 265.
  const std::string longName = local / std::string(265 - local.path().size() - 1, 'n');
  // Names of 99 bytes each: only the whole path is too long.
  std::string longPath = local.path();
  while (longPath.size() < 5000) longPath += "/" + std::string(99, 'p');
  // Each round above adds 100 bytes, so the loop ends between 5000 and 5099 and this trims to
  // exactly 5000, beyond the 4096 bytes Linux allows for a path.
  longPath.resize(5000);
  ASSERT_EQ(265u, longName.size());
  ASSERT_EQ(5000u, longPath.size());

  KEL_QuorUpdate descriptor;
  descriptor.SetProductType(3);
  descriptor.SetVersion("5.1.0");
  descriptor.SetServerName("127.0.0.1");
  descriptor.SetPortNumber(closedPort);
  descriptor.SetUrl("/pkg.bin");
  descriptor.SetFileSize(11);
  descriptor.SetSHA256(std::string(64, 'a').c_str());
  struct Case {
    const char* name;
    uint32_t mode;
    std::string target;
    const char* status;
  };
  // The publishing row needs no target, as that branch uses `package`. The download rows all go to
  // the closed port and therefore share one status; they differ in the target that the failure
  // must leave alone.
  const Case cases[] = {
      {"list fetch answered 451", KEL_UPDATE_MODE_PUBLISH_UPDATE, "", "Unable to register update"},
      {"refused connection", KEL_UPDATE_MODE_DOWNLOAD, existing, "Unable To Connect To the Update Server"},
      {"265-byte target", KEL_UPDATE_MODE_DOWNLOAD, longName, "Unable To Connect To the Update Server"},
      {"5,000-byte target", KEL_UPDATE_MODE_DOWNLOAD, longPath, "Unable To Connect To the Update Server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_QuorUpdateSettings settings;
    settings.ftpPort = ftp.port();
    settings.signingKeyFile = key.file();
    KEL_QuorUpdateManager manager(settings);
    // Taken before the operation starts, so an entry left behind by the operation or a lost file
    // changes the count compared at the end.
    const size_t entriesBefore = CountEntries(local.path());
    ASSERT_EQ(1, c.mode == KEL_UPDATE_MODE_DOWNLOAD
                     ? manager.DownloadUpdate(&descriptor, c.target.c_str())
                     : manager.PublishUpdate("127.0.0.1", "", "pub", "pw", &descriptor, package.c_str()));
    ASSERT_TRUE(WaitDone(manager));
    EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, manager.GetProcessStatus());
    EXPECT_EQ(c.status, manager.GetStatusString());
    EXPECT_EQ(listBefore, ReadFile(ftpRoot.path() + "/quorix/updates/quorix.qzn"));
    EXPECT_EQ("the file already there", ReadFile(existing));
    EXPECT_EQ(entriesBefore, CountEntries(local.path()));
  }
}

}  // namespace
