#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_HeldFolder.h"
#include "core/rules/KEL_SearchRuleExif.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleList.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/core/exif/ExifFixture.h"
#include "tests/core/rules/RuleTestUtil.h"
#include "tests/support/TestEnv.h"

namespace test_exif_rule {

constexpr unsigned long kMake = 0x010F;
constexpr unsigned long kModel = 0x0110;
constexpr unsigned long kDateTimeOriginal = 0x9003;

class ExifRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string jpeg = exiftest::Jpeg({{EXIF_IFD_0, kMake, "Quorix Optics"},
                                             {EXIF_IFD_0, kModel, "QX-1.0"},
                                             {EXIF_IFD_EXIF, kDateTimeOriginal, "2024:05:03"}});
    camera_ = dir_.WriteFile("camera.JPG", jpeg);
    lower_ = dir_.WriteFile("lower.jpg", jpeg);
    jpegExt_ = dir_.WriteFile("camera.jpeg", jpeg);
    png_ = dir_.WriteFile("shot.png", jpeg);
    plain_ = dir_.WriteFile("plain.JPG", "\xFF\xD8\xFF\xD9 not really an image");
    damaged_ = dir_.WriteFile("damaged.JPG", jpeg.substr(0, 40));
  }
  qrxtest::TempDir dir_;
  std::string camera_, lower_, jpegExt_, png_, plain_, damaged_;
};

TEST_F(ExifRuleTest, ComparesOneTagByOperatorAndNeverMatchesFilesItDoesNotExamine) {
  struct Case {
    const char* rules;
    int camera;  // the JPG fixture
  } cases[] = {
      {"<exif tag='10F'>Quorix Optics</exif>", 1},
      {"<exif tag='10f'>quorix optics</exif>", 0},  // values compare case-sensitively
      {"<exif tag='10F' op='NE'>Quorix Optics</exif>", 0},
      {"<exif tag='10F' op='NE'>Other</exif>", 1},
      {"<exif tag='10F' op='BW'>Quorix</exif>", 1},
      {"<exif tag='10F' op='NB'>Optics</exif>", 1},
      {"<exif tag='10F' op='CS'>x O</exif>", 1},
      {"<exif tag='10F' op='NC'>x O</exif>", 0},
      {"<exif tag='110' op='EW'>.0</exif>", 1},
      {"<exif tag='110' op='NS'>.0</exif>", 0},
      {"<exif tag='110' op='NS'>.5</exif>", 1},
      {"<exif tag='9003' op='BW'>2024:</exif>", 1},  // found in the EXIF directory
      {"<exif tag='13B' op='NE'>anything</exif>", 0},  // no such tag: no match at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    EXPECT_EQ(ruletest::EvalOnFile(c.rules, camera_), c.camera);
    EXPECT_EQ(ruletest::EvalOnFile(c.rules, lower_), c.camera);  // "jpg" is JPG too
    // Never examined, never matching, whatever the operator.
    for (const std::string* other : {&jpegExt_, &png_, &plain_, &damaged_})
      EXPECT_EQ(ruletest::EvalOnFile(c.rules, *other), 0) << *other;
  }
}

TEST_F(ExifRuleTest, StoredAndXmlFormsDescriptionAndRefusals) {
  qrxtest::ReportCapture capture;
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml(
      "<exif tag='10F'>Quorix &amp; Co</exif><exif tag='9003' op='NS'>:03</exif>", &factory);
  ASSERT_NE(list, nullptr);
  ruletest::ExpectRoundTrips(*list, "exif rules");
  const std::string xml = ruletest::ExportText(*list);
  EXPECT_NE(xml.find("<exif tag='9003' op='NS'>:03</exif>"), std::string::npos);
  std::string text;
  ASSERT_EQ(list->GetRuleList()[1]->BuildDescription(&text), 1);
  EXPECT_EQ(text, "EXIF Tag 9003 (Unknown) Not End With :03");
  KEL_ConfigObj stored("R");
  ASSERT_EQ(list->GetRuleList()[0]->Serialize(&stored), 1);
  EXPECT_TRUE(stored.IsFieldExists("Op"));  // written also for EQ

  for (const char* bad : {"<exif>Make</exif>", "<exif tag='10F'></exif>",
                          "<exif tag='10F' op='LT'>x</exif>"})
    EXPECT_EQ(ruletest::ListFromXml(bad, &factory), nullptr) << bad;
  EXPECT_TRUE(capture.Has("EXIF.TAG property value is missing"));
  EXPECT_TRUE(capture.Has("Unsupported operator type - LT"));
  KEL_SearchRuleExif empty;
  KEL_XmlExporter exporter;
  EXPECT_EQ(empty.ExportXml(0, &exporter), 0);
  EXPECT_TRUE(capture.Has("KEL_SearchRuleExif::ExportXml: invalid rule value"));
}

// A rule without a value (a stored form that lacks "Value") on a JPG that
// holds the tag: every tag text would begin with, contain and end with the
// empty text. With every operator it is an evaluation error and a miss.
TEST_F(ExifRuleTest, ARuleWithoutAValueNeverMatches) {
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, camera_));
  for (uint32_t op : {KEL_RULE_OP_EQ, KEL_RULE_OP_NE, KEL_RULE_OP_BW, KEL_RULE_OP_NB,
                      KEL_RULE_OP_CS, KEL_RULE_OP_NC, KEL_RULE_OP_EW, KEL_RULE_OP_NS}) {
    SCOPED_TRACE(op);
    qrxtest::ReportCapture capture;
    KEL_SearchRuleExif rule;
    KEL_ConfigObj stored("R");
    stored.SetField("Op", op);
    stored.SetField("Tag", static_cast<uint32_t>(kMake));
    ASSERT_EQ(rule.Deserialize(&stored), 1);
    ASSERT_EQ(rule.Init(nullptr, nullptr, nullptr), 1);
    tagKEL_SEARCH_RESULT result = KEL_SEARCH_RESULT_MATCH;
    EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 0);
    EXPECT_EQ(result, KEL_SEARCH_RESULT_NO_MATCH);
    EXPECT_TRUE(capture.Has("KEL_SearchRuleExif::DoProcess: invalid rule value"));
    // Given its value back, the same rule reads the tag.
    rule.SetValue("Quorix");
    EXPECT_EQ(rule.DoProcess(&task, nullptr, &result), 1);
  }
}

// Workers evaluate one rule list at once: every evaluation has its own
// reader, so the answers stay right and nothing races.
TEST_F(ExifRuleTest, SeveralThreadsEvaluateOneRule) {
  KEL_SearchRuleFactory factory;
  auto list = ruletest::ListFromXml("<exif tag='110'>QX-1.0</exif>", &factory);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Init(nullptr, nullptr, nullptr), 1);
  std::vector<std::thread> workers;
  std::vector<int> wrong(4, 0);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      KEL_FileTask hit, miss;
      ruletest::FillTask(&hit, camera_);
      ruletest::FillTask(&miss, plain_);
      for (int i = 0; i < 50; ++i) {
        if (list->Evaluate(&hit, nullptr) != 1) ++wrong[w];
        if (list->Evaluate(&miss, nullptr) != 0) ++wrong[w];
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The rules that read a file's status or EXIF data read the file in the
// folder the walk listed it in, when the task holds that folder: a folder
// renamed away and a link to a look-alike put in its place changes nothing
// for them. Without a held folder they read the full name, as a file given
// directly is read.
TEST_F(ExifRuleTest, StatusAndExifRulesReadTheFileInTheFolderTheWalkHolds) {
  qrxtest::TempDir base;
  const std::string listed = base.WriteFile(
      "a/p.JPG", exiftest::Jpeg({{EXIF_IFD_0, kMake, "Listed"}}));
  ASSERT_EQ(::chmod(listed.c_str(), 0444), 0);
  base.WriteFile("other/p.JPG", exiftest::Jpeg({{EXIF_IFD_0, kMake, "Other"}}));
  KEL_FileTask task;
  ASSERT_TRUE(ruletest::FillTask(&task, listed));
  const int fd = ::open((base / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  KEL_HeldFolderRef held = KEL_HeldFolder::Adopt(fd);
  ASSERT_TRUE(held);
  ASSERT_EQ(::rename((base / "a").c_str(), (base / "a.moved").c_str()), 0);
  ASSERT_EQ(::symlink((base / "other").c_str(), (base / "a").c_str()), 0);
  struct Case {
    const char* rules;
    int listed;  // the answer for the file the walk listed
    int byName;  // the answer for what its full name leads to now
  } cases[] = {
      {"<attr>READONLY</attr>", 1, 0},
      {"<exif tag='10F'>Listed</exif>", 1, 0},
      {"<exif tag='10F'>Other</exif>", 0, 1},
  };
  KEL_SearchRuleFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    auto list = ruletest::ListFromXml(c.rules, &factory);
    ASSERT_TRUE(list);
    task.SetHeldFolder(held);
    EXPECT_EQ(list->Evaluate(&task, nullptr), c.listed);
    task.ReleaseFolder();
    EXPECT_EQ(list->Evaluate(&task, nullptr), c.byName);
  }
}

}  // namespace
