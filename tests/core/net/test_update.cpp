// The update manager against a local HTTP server (descriptor and package)
// and a local FTP server (publishing).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/net/KEL_QuorUpdate.h"
#include "core/net/KEL_QuorUpdateManager.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/hash/KEL_Sha256File.h"
#include "platform/path/KEL_Path.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnv.h"

using qrxtest::LocalServer;
using qrxtest::ReadFile;
using qrxtest::ReportCapture;
using qrxtest::TempDir;

namespace {

const char* const kPackage = "package bytes of version 5.1.0";

bool WaitDone(KEL_QuorUpdateManager& manager) {
  for (int i = 0; i < 1000; ++i) {
    if (manager.GetProcessStatus() != KEL_UPDATE_STATUS_RUNNING) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<LocalServer>("http_server.py", std::vector<std::string>{"--root", root.path()});
    ASSERT_TRUE(server->ok()) << server->errors();
    packagePath = root.WriteFile("pkg.bin", kPackage);
    // The published descriptor: what a publisher's PutConfig stores.
    offered.SetProductType(3);
    offered.SetProductName("Quorix");
    offered.SetVersion("5.1.0");
    offered.SetServerName("127.0.0.1");
    offered.SetPortNumber(server->port());
    offered.SetUrl("/pkg.bin");
    offered.SetFileSize(std::string(kPackage).size());
  }
  void Publish(const KEL_QuorUpdate& descriptor) {
    KEL_ConfigObj object("Update");
    ASSERT_EQ(1, descriptor.Serialize(&object));
    std::string bytes;
    ASSERT_EQ(1, object.SerializeToBuffer(&bytes));
    root.WriteFile("update.qzn", bytes);
  }

  TempDir root;
  TempDir local;
  std::string packagePath;
  std::unique_ptr<LocalServer> server;
  KEL_QuorUpdate offered;
  KEL_QuorUpdateManager manager{KEL_QuorUpdateSettings{}};
};

TEST_F(UpdateTest, DescriptorIsFetchedAndAVerifiedPackageKept) {
  // The right digest of the package, as the publisher computes it.
  char digest[65];
  ASSERT_EQ(1, KEL_CalcFileSHA256(packagePath.c_str(), digest, sizeof(digest)));
  offered.SetSHA256(digest);
  Publish(offered);

  KEL_QuorUpdate found;
  ASSERT_EQ(1, manager.GetUpdate("127.0.0.1", server->port(), "/update.qzn", &found));
  ASSERT_TRUE(WaitDone(manager));
  ASSERT_EQ(KEL_UPDATE_STATUS_COMPLETED, manager.GetProcessStatus()) << manager.GetStatusString();
  EXPECT_EQ("Successfully Completed", manager.GetStatusString());
  EXPECT_EQ(100u, manager.GetProgress());
  EXPECT_EQ(KEL_WAIT_SIGNALLED, manager.GetReadyEvent()->Wait(0));
  EXPECT_STREQ("5.1.0", found.GetVersion());
  EXPECT_EQ(5001000u, found.GetAbsVersion());
  EXPECT_EQ(3u, found.GetProductType());
  EXPECT_STREQ(digest, found.GetSHA256());

  // A second operation is refused until the caller stops the finished one
  // and sets the status back to idle.
  ReportCapture reports;
  const std::string target = local / "pkg.bin";
  EXPECT_EQ(0, manager.DownloadUpdate(&found, target.c_str()));
  EXPECT_TRUE(reports.Has("KEL_QuorUpdateManager::DownloadUpdate: already running", 5));
  EXPECT_EQ(1, manager.StopAll());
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
  const Case cases[] = {
      {"wrong digest", size, std::string(64, 'a'), "/pkg.bin", "Update Package Verification Failed"},
      {"wrong size", size + 1, digest, "/pkg.bin", "Update Package Verification Failed"},
      {"no digest", size, "", "/pkg.bin", "Update Package Verification Failed"},
      {"missing package", size, digest, "/gone.bin", "Unable To Connect To the Update Server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KEL_QuorUpdate descriptor = offered;
    descriptor.SetFileSize(c.size);
    descriptor.SetSHA256(c.sha.c_str());
    descriptor.SetUrl(c.url);
    const std::string target = local / "pkg.bin";
    KEL_QuorUpdateManager fresh{KEL_QuorUpdateSettings{}};
    ASSERT_EQ(1, fresh.DownloadUpdate(&descriptor, target.c_str()));
    ASSERT_TRUE(WaitDone(fresh));
    EXPECT_EQ(KEL_UPDATE_STATUS_FAILED, fresh.GetProcessStatus());
    EXPECT_EQ(c.status, fresh.GetStatusString());
    EXPECT_EQ(0, KEL_IsFileExists(target.c_str()));
    EXPECT_EQ("", fresh.GetVerifiedFile());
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
    kept.SetVersion("1.2.3");
    KEL_QuorUpdateManager fresh{KEL_QuorUpdateSettings{}};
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
  ASSERT_EQ(1, manager.GetUpdate("127.0.0.1", server->port(), "/slow/400000", &descriptor));
  ReportCapture reports;
  EXPECT_EQ(0, manager.GetUpdate("127.0.0.1", server->port(), "/slow/400000", &descriptor));
  EXPECT_TRUE(reports.Has("KEL_QuorUpdateManager::GetUpdate: already running", 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(1, manager.StopAll());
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
  KEL_QuorUpdateSettings settings;
  settings.ftpPort = ftp.port();
  const std::string package = local.WriteFile("setup.bin", std::string(50000, 'z'));

  KEL_QuorUpdate descriptor;
  descriptor.SetProductType(3);
  descriptor.SetProductName("Quorix");
  descriptor.SetVersion("5.2.0");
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
  EXPECT_EQ(std::string(50000, 'z'), ReadFile(ftpRoot.path() + "/quorix/updates/quorix_update_v5.2.0.exe"));
  EXPECT_EQ(std::string(50000, 'z'), ReadFile(ftpRoot.path() + "/quorix/setups/quorix_setup_v5.2.0.exe"));
  EXPECT_EQ(50000u, descriptor.GetFileSize());
  EXPECT_EQ(64u, std::string(descriptor.GetSHA256()).size());

  KEL_ConfigObj list("UpdateList");
  ASSERT_EQ(1, list.Load((ftpRoot.path() + "/quorix/updates/quorix.qzn").c_str()));
  KEL_ConfigObj* versions = list.GetChildObj(KEL_QuorGetVersionListName(3).c_str());
  ASSERT_NE(nullptr, versions);
  KEL_QuorUpdate registered;
  ASSERT_NE(nullptr, versions->GetChildObj("5.2.0"));
  registered.Deserialize(versions->GetChildObj("5.2.0"));
  EXPECT_STREQ(descriptor.GetSHA256(), registered.GetSHA256());

  KEL_ConfigObj setup("Update");
  ASSERT_EQ(1, setup.Load((ftpRoot.path() + "/quorix/setups/quorix.qzn").c_str()));
  KEL_QuorUpdate stored;
  stored.Deserialize(&setup);
  EXPECT_EQ(50000u, stored.GetFileSize());
}

TEST(QuorUpdate, RoundTripsThroughFileAndObject) {
  TempDir dir;
  KEL_QuorUpdate a;
  ASSERT_EQ(1, a.Init());
  EXPECT_STREQ("Morvanta", a.GetPlatformName());
  EXPECT_STREQ("5.0.25", a.GetVersion());
  a.SetPortNumber(8080);
  a.SetFileSize(1ull << 40);
  a.SetSHA256("abc");
  ASSERT_EQ(1, a.Save((dir / "u.qzn").c_str()));
  KEL_QuorUpdate b;
  ASSERT_EQ(1, b.Load((dir / "u.qzn").c_str()));
  EXPECT_EQ(5000025u, b.GetAbsVersion());
  EXPECT_EQ(8080, b.GetPortNumber());
  EXPECT_EQ(1ull << 40, b.GetFileSize());
  std::unique_ptr<KEL_QuorUpdate> c(b.Clone());
  EXPECT_STREQ(a.GetDate(), c->GetDate());
  EXPECT_EQ(0, b.Load((dir / "none.qzn").c_str()));
}

}  // namespace
