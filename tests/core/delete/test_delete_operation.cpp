// The delete operation: defaults, stored and XML forms, and saved type-8
// commands (native and XML round trips, a damaged one refused).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/delete/KEL_DelManager.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleSize.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

// Tests compare operations through this text, so a field the copy loses shows up without a check
// of its own. A field the stored form itself left out would stay hidden; the getter checks beside
// it cover some of those.
std::string Stored(const KEL_DelOperation& operation) {
  return qrxtest::StoredText(operation, "DelOperation");
}

class DelOperationTest : public ::testing::Test {
 protected:
  // Every own field away from its default, a rule and process options.
  void Fill(KEL_DelOperation* op) {
    op->SetUseFileFilter(1);
    op->SetFileFilter("*.tmp");
    op->SetScanningMode(1);
    op->SetDeleteEmptyDirs(1);
    KEL_ProcessOptions* options = op->GetProcessOptions();
    options->SetStreamCount(6);
    options->SetDoWipe(1);
    options->SetWipeMode(3);
    KEL_SearchRuleFactory factory(&user_);
    KEL_SearchRule* rule = nullptr;
    // The macro returns from Fill only, so after a failure here the calling test still runs on,
    // with no rule in its operation.
    ASSERT_EQ(op->GetSearchRules()->AddRule(&factory, "SIZE", &rule), 1);
    // The cast is unchecked and holds only as long as the factory answers the name SIZE with a
    // KEL_SearchRuleSize.
    auto* size = static_cast<KEL_SearchRuleSize*>(rule);
    size->SetOperator(KEL_RULE_OP_GT);
    size->SetSize1(1000);
  }

  // Declared before user_, which takes its address: members are built in this order and destroyed
  // in reverse, so the product outlives its user.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST_F(DelOperationTest, DefaultsAndProfileDefaults) {
  KEL_DelOperation op(&user_);
  EXPECT_EQ(op.GetUseFileFilter(), 0);
  EXPECT_STREQ(op.GetFileFilter(), "*");
  EXPECT_EQ(op.GetScanningMode(), 0u);
  EXPECT_EQ(op.GetDeleteEmptyDirs(), 0);

  // The profile changes after op was built, so InitDefaultOptions has to bring in the new values:
  // worker count 4 becomes stream count 4 and file scanner mode 1 becomes scanning mode 1.
  user_.GetDefaultProfile()->SetWorkerCount(4);
  user_.GetDefaultProfile()->SetFileScannerMode(1);
  op.SetUseFileFilter(1);
  op.SetFileFilter("*.x");
  EXPECT_EQ(op.InitDefaultOptions(), 1);
  EXPECT_EQ(op.GetUseFileFilter(), 0);
  EXPECT_STREQ(op.GetFileFilter(), "*");
  EXPECT_EQ(op.GetScanningMode(), 1u);
  EXPECT_EQ(op.GetProcessOptions()->GetStreamCount(), 4u);
  EXPECT_EQ(op.GetProcessOptions()->GetShowProgress(), 1u);
}

TEST_F(DelOperationTest, StoredFormRoundTripsAndNullObjectIsRefused) {
  KEL_DelOperation op(&user_);
  Fill(&op);
  KEL_DelOperation copy(&user_);
  ASSERT_EQ(copy.SetContent(&op), 1);
  EXPECT_EQ(Stored(copy), Stored(op));
  EXPECT_EQ(copy.GetUseFileFilter(), 1);
  EXPECT_STREQ(copy.GetFileFilter(), "*.tmp");
  EXPECT_EQ(copy.GetDeleteEmptyDirs(), 1);
  EXPECT_EQ(copy.GetRuleCount(), 1u);

  ReportCapture reports;
  // All three calls refuse null with 0; only the text of the Serialize report is checked.
  EXPECT_EQ(op.Serialize(nullptr), 0);
  EXPECT_TRUE(reports.Has("KEL_DelOperation::Serialize: invalid config object."));
  EXPECT_EQ(op.Deserialize(nullptr), 0);
  EXPECT_EQ(copy.SetContent(nullptr), 0);
}

TEST_F(DelOperationTest, XmlKeepsOptionsAndRulesButResetsTheOwnFields) {
  KEL_DelOperation op(&user_);
  Fill(&op);
  KEL_XmlExporter exporter;
  // The exporter may hold lines before the operation adds its own, so only those from this count
  // on are collected.
  const uint32_t first = exporter.GetLineCount();
  ASSERT_EQ(op.ExportXml(&exporter), 1);
  std::string text;
  for (uint32_t i = first; i < exporter.GetLineCount(); ++i) text += exporter.GetLine(i);
  EXPECT_NE(text.find("<process"), std::string::npos) << text;
  EXPECT_NE(text.find("<rules"), std::string::npos) << text;
  // The filter *.tmp must not reach the XML, so the import below has nothing to restore it from.
  EXPECT_EQ(text.find("tmp"), std::string::npos) << text;

  // The export yields sibling elements with no common root, so they are wrapped in one to make a
  // document the parser can load.
  const std::string document = "<delete>" + text + "</delete>";
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(document.data(), document.size(), &file), 1);
  KEL_DelOperation back(&user_);
  // A new object already has the defaults, so without these values the checks would pass even if
  // ImportXml left the own fields alone.
  back.SetUseFileFilter(1);
  back.SetFileFilter("*.old");
  back.SetDeleteEmptyDirs(1);
  back.SetScanningMode(1);
  ASSERT_EQ(back.ImportXml(file.GetFirstElement()), 1);
  EXPECT_EQ(back.GetUseFileFilter(), 0);
  EXPECT_STREQ(back.GetFileFilter(), "*");
  EXPECT_EQ(back.GetScanningMode(), 0u);
  EXPECT_EQ(back.GetDeleteEmptyDirs(), 0);
  EXPECT_EQ(back.GetRuleCount(), 1u);
  EXPECT_EQ(back.GetProcessOptions()->GetStreamCount(), 6u);
  EXPECT_EQ(back.GetProcessOptions()->GetDoWipe(), 1u);
  EXPECT_EQ(back.GetProcessOptions()->GetWipeMode(), 3u);
}

TEST_F(DelOperationTest, SavedDeleteCommandsRoundTripAndADamagedOneIsRefused) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  TempDir dir;
  KEL_DelCommandOperation settings(&user_);
  Fill(settings.GetOperation());
  KEL_Command command(&user_);
  // The quotes, ampersand and angle brackets are special in XML, so the import below also shows
  // that such a name does not break the file.
  command.SetName("Clean 'tmp' & <more>");
  command.SetType(8);
  ASSERT_EQ(settings.Serialize(command.GetData()), 1);

  const std::string qzn = dir / "del.qzn";
  ASSERT_EQ(command.Save(qzn.c_str()), 1);
  KEL_Command native(&user_);
  ASSERT_EQ(native.Load(nullptr, qzn.c_str()), 1);
  std::unique_ptr<KEL_CommandOperation> loaded;
  ASSERT_EQ(native.LoadOperation(&loaded), 1);
  auto* nativeOp = dynamic_cast<KEL_DelCommandOperation*>(loaded.get());
  ASSERT_NE(nativeOp, nullptr);
  EXPECT_EQ(Stored(*nativeOp->GetOperation()), Stored(*settings.GetOperation()));

  const std::string xml = dir / "del.xml";
  ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
  const std::string text = qrxtest::ReadFile(xml);
  KEL_Command imported(&user_);
  ASSERT_EQ(imported.Load(nullptr, xml.c_str()), 1) << text;
  KEL_DelCommandOperation back(&user_);
  ASSERT_EQ(back.Deserialize(imported.GetData()), 1);
  EXPECT_EQ(back.GetOperation()->GetRuleCount(), 1u);
  EXPECT_EQ(back.GetOperation()->GetProcessOptions()->GetWipeMode(), 3u);
  // Fill set this to 1: the XML form drops it, while the native form above keeps it.
  EXPECT_EQ(back.GetOperation()->GetUseFileFilter(), 0);
  EXPECT_EQ(back.IsChangingFiles(), 1);

  // Damaged settings: no process options. The command is refused, never
  // run with default settings (which would delete everything).
  KEL_Command damaged(&user_);
  damaged.SetName("Broken");
  damaged.SetType(8);
  // The data is not empty, so the refusal must come from what is absent from it, and the caller's
  // pointer must stay null.
  damaged.GetData()->AddField("UseFileFilter", static_cast<int32_t>(1));
  ReportCapture reports;
  std::unique_ptr<KEL_CommandOperation> none;
  EXPECT_EQ(damaged.LoadOperation(&none), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(reports.HasSubstring("Error loading")) << reports.texts().size();
}
