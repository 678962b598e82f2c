// The change-monitor operation: defaults, XML import and export, stored form.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/monitor/KEL_MonOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

std::string ExportText(const KEL_MonOperation& operation) {
  return qrxtest::ExportedText(operation);
}

// Wraps the given elements in a single command element, so callers pass just its children, and
// hands back the import result: 1 on success, 0 on refusal.
int Import(KEL_MonOperation* operation, const std::string& inner) {
  return qrxtest::ImportDocument(operation, "<command>" + inner + "</command>");
}

// Gives the stored form as text, so that two operations can be compared field by field with one
// string comparison.
std::string Stored(const KEL_MonOperation& operation) {
  return qrxtest::StoredText(operation, "MonitorOperation");
}

class MonOperationTest : public ::testing::Test {
 protected:
  // Must stay declared before user_, which takes its address: members are constructed in the order
  // of their declaration.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

TEST_F(MonOperationTest, DefaultExportHasEightWordsRecursiveAndNoActions) {
  KEL_MonOperation operation(&user_);
  // 0x17F sets bits 0 to 6 and bit 8, eight flags in all, which matches the eight words in the
  // export below.
  EXPECT_EQ(operation.GetFlags(), 0x17Fu);
  EXPECT_EQ(operation.GetRecursive(), 1);
  EXPECT_EQ(operation.GetMaxChange(), 0xFFFFFFFFu);
  EXPECT_STREQ(operation.GetReportTitle(), "Quorix Disk Monitoring Report");
  EXPECT_EQ(ExportText(operation),
            "\t<detect>FNAME DNAME ATTR SIZE MTIME ATIME CTIME SECURITY</detect>\r\n"
            "\t<recursive>yes</recursive>\r\n");
  // Without flags the detect element is still written, but empty, a form that import refuses in
  // the table below. Recursion is likewise written out as no and not left away.
  operation.SetFlags(0);
  operation.SetRecursive(0);
  EXPECT_EQ(ExportText(operation), "\t<detect></detect>\r\n\t<recursive>no</recursive>\r\n");
}

TEST_F(MonOperationTest, ImportTable) {
  struct Case {
    const char* xml;
    int result;
    // Left null in the rows that expect a refusal, where just the result and the reported text are
    // checked.
    std::function<void(const KEL_MonOperation&)> check;
    const char* report;  // expected level-5 text on failure
  };
  // Flag words are case-sensitive, so "size" is refused. The recursive value is matched by case
  // too but never refused here: "YES" simply turns recursion off, while a missing element keeps
  // the default of 1.
  const std::vector<Case> cases = {
      {"<detect>SIZE MTIME</detect>", 1,
       [](const KEL_MonOperation& op) {
         // SIZE is 0x08 and MTIME is 0x10, which add up to 0x18; the default flags are replaced,
         // not added to.
         EXPECT_EQ(op.GetFlags(), 0x18u);
         EXPECT_EQ(op.GetRecursive(), 1);
         EXPECT_EQ(op.GetEnableActions(), 0);
       },
       nullptr},
      {"<detect>SIZE size</detect>", 0, nullptr, "Invalid disk monitor detect flag - size"},
      {"<recursive>yes</recursive>", 0, nullptr, "Disk monitor DETECT section is missing"},
      {"<detect></detect>", 0, nullptr, "DETECT value is missing"},
      {"<detect>FNAME</detect><recursive>YES</recursive>", 1,
       [](const KEL_MonOperation& op) { EXPECT_EQ(op.GetRecursive(), 0); }, nullptr},
      {"<detect>FNAME</detect><recursive>yes</recursive>", 1,
       [](const KEL_MonOperation& op) { EXPECT_EQ(op.GetRecursive(), 1); }, nullptr},
      {"<detect>FNAME</detect><actions><email>a@b</email></actions>", 0, nullptr,
       "ACTIONS.CHANGES property value is missing"},
      {"<detect>FNAME</detect><actions changes='7'></actions>", 1,
       [](const KEL_MonOperation& op) {
         EXPECT_EQ(op.GetEnableActions(), 1);
         EXPECT_EQ(op.GetActionChangeCount(), 7u);
         // An empty actions element turns actions on without choosing one, so the four switches
         // must add up to 0.
         EXPECT_EQ(op.GetSaveReport() + op.GetExecuteUserCommand() +
                       op.GetExecuteCustomCommand() + op.GetSendNotification(),
                   0);
       },
       nullptr},
      {"<detect>FNAME</detect><actions changes='5'><report type='SQL'/></actions>", 1,
       [](const KEL_MonOperation& op) {
         EXPECT_EQ(op.GetSaveReport(), 1);
         EXPECT_EQ(op.GetReportType(), 4u);
       },
       nullptr},
      {"<detect>FNAME</detect><actions changes='5'><email></email></actions>", 0, nullptr,
       "EMAIL value is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // A new capture for each row keeps a message reported by an earlier row from satisfying this
    // one.
    qrxtest::ReportCapture capture;
    KEL_MonOperation operation(&user_);
    EXPECT_EQ(Import(&operation, c.xml), c.result);
    if (c.check) c.check(operation);
    if (c.report) {
      EXPECT_TRUE(capture.Has(c.report, 5)) << ::testing::PrintToString(capture.texts());
    }
  }
}

TEST_F(MonOperationTest, RoundTripKeepsAllButTitleAndMaxChange) {
  KEL_MonOperation source(&user_);
  source.SetCommandName("watch");
  // 0x105 sets bits 0, 2 and 8, all of them within the default 0x17F, so each has a word to be
  // exported as.
  source.SetFlags(0x105);
  source.SetRecursive(0);
  source.SetMaxChange(50);
  source.SetReportTitle("Mine");
  source.SetEnableActions(1);
  source.SetActionChangeCount(12);
  source.SetSaveReport(1);
  source.SetReportType(2);
  // The ampersand and angle brackets here, and the quotes in the two command names below, have
  // meaning in XML, so they come back unchanged only if export and import agree on escaping.
  source.SetReportFile("/tmp/out & <more>.csv");
  source.SetExecuteUserCommand(1);
  source.SetUserCommandName("Backup 'daily'");
  source.SetExecuteCustomCommand(1);
  source.SetCustomCommandName("echo \"a\" > /dev/null");
  source.SetSendNotification(1);
  source.SetEmailAddress("me@example.org");

  const std::string xml = ExportText(source);
  KEL_MonOperation imported(&user_);
  ASSERT_EQ(Import(&imported, xml), 1) << xml;
  // The exported text does not carry the command name, so it is set by hand before the stored
  // forms are compared.
  imported.SetCommandName("watch");
  EXPECT_STREQ(imported.GetReportTitle(), "Quorix Disk Monitoring Report");
  EXPECT_EQ(imported.GetMaxChange(), 0xFFFFFFFFu);
  // The title and the change cap were just shown to be at their defaults. Once they are set by
  // hand, equal stored forms mean that the other stored fields came through the XML.
  imported.SetReportTitle("Mine");
  imported.SetMaxChange(50);
  EXPECT_EQ(Stored(imported), Stored(source));

  // The stored form and SetContent carry every field.
  KEL_MonOperation copy(&user_);
  ASSERT_EQ(copy.SetContent(&source), 1);
  EXPECT_EQ(Stored(copy), Stored(source));
  EXPECT_EQ(copy.GetMaxChange(), 50u);
  // The copy constructor is a separate path from SetContent and is checked against the same stored
  // form.
  KEL_MonOperation assigned(source);
  EXPECT_EQ(Stored(assigned), Stored(source));
}

TEST_F(MonOperationTest, NoObjectIsReported) {
  qrxtest::ReportCapture capture;
  KEL_MonOperation operation(&user_);
  // A null config object must give 0 and a level 5 report in both directions.
  EXPECT_EQ(operation.Serialize(nullptr), 0);
  EXPECT_EQ(operation.Deserialize(nullptr), 0);
  EXPECT_TRUE(capture.Has("KEL_MonOperation::Serialize: invalid config object.", 5));
  EXPECT_TRUE(capture.Has("KEL_MonOperation::Deserialize: invalid config object.", 5));
}
