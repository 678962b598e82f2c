// The classification operation: its stored form, its XML elements in a
// saved command, and its defaults.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsOperation.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigProfile.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

// Drives a classification operation through its stored object and its XML elements, and checks the
// defaults it starts from. The text helpers render an operation as lines, so two operations are
// compared by their text, and the import helper wraps loose elements in a command root before
// parsing. The fixture builds a product configuration with a user configuration on top of it, and
// the operations are constructed against that user. One table-driven test exports, serializes and
// re-imports each row; the other tests cover refused imports, missing stored fields, long texts
// and values taken from the profile.
std::string Stored(const KEL_ClsOperation& operation) {
  return qrxtest::StoredText(operation, "ClsOperation");
}

// The operation's elements, as the exporter wrote them (no header lines).
std::vector<std::string> ExportLines(const KEL_ClsOperation& operation) {
  return qrxtest::ExportedLines(operation);
}

std::string Joined(const std::vector<std::string>& lines) { return qrxtest::JoinedLines(lines); }

// Reads a command element made of `inner` into `operation`.
int Import(KEL_ClsOperation* operation, const std::string& inner) {
  // Exported lines are bare elements without a common root, so a command element is put around
  // them to make one document. The tests read 1 as success and 0 as a refusal.
  return qrxtest::ImportDocument(operation, "<command>" + inner + "</command>");
}

class ClsOperationTest : public ::testing::Test {
 protected:
  // user_ takes the address of product_, so product_ has to be declared first: members are built
  // in this order and destroyed in reverse, which keeps the product alive until the user is gone.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

// The ASSERT macros leave with a plain return, so this helper must return void. A failure here
// ends the helper alone; the calling row carries on and then fails its comparison as well.
void AddRules(KEL_ClsOperation* operation) {
  // The name goes in as *.txt, but the row that uses these rules expects *.TXT in the export, so
  // the two spellings differ on purpose.
  const std::string rules = "<rules logic='or'><name>*.txt</name><size op='GT'>KBytes(1)</size></rules>";
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  ASSERT_EQ(parser.LoadXmlData(rules.data(), rules.size(), &file), 1);
  KEL_SearchRuleFactory factory;
  ASSERT_EQ(operation->GetSearchRules()->ImportXml(file.GetFirstElement(), &factory), 1);
}

}  // namespace

TEST_F(ClsOperationTest, RoundTripsThroughStoredFormAndXml) {
  struct Case {
    const char* what;
    // Runs after the plug-in name is set, so a row states just what differs from a default
    // operation.
    std::function<void(KEL_ClsOperation*)> set;
    std::vector<std::string> lines;  // the exported elements
  };
  const std::vector<Case> cases = {
      {"defaults", [](KEL_ClsOperation*) {}, {"\t<plugin>Default Plugin</plugin>\r\n"}},
      {"filter * on",
       [](KEL_ClsOperation* op) { op->SetUseFileFilter(1); },
       {"\t<plugin>Default Plugin</plugin>\r\n"}},
      {"filter and scanning",
       [](KEL_ClsOperation* op) {
         op->SetUseFileFilter(1);
         // The less-than sign checks the escaping: it has to leave as &lt; and come back as one
         // character.
         op->SetFileFilter("*.jp<g");
         op->SetScanningMode(1);
         op->SetFilesPerClass(3);
       },
       {"\t<plugin>Default Plugin</plugin>\r\n", "\t<filter>*.jp&lt;g</filter>\r\n",
        "\t<scanning>PARALLEL</scanning>\r\n", "\t<files-per-class>3</files-per-class>\r\n"}},
      {"link", [](KEL_ClsOperation* op) {
         op->SetProcessMode(KEL_CLS_PROCESS_LINK);
         op->SetActionValue("/srv/links");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n", "\t<action type='LINK'>/srv/links</action>\r\n"}},
      {"copy", [](KEL_ClsOperation* op) {
         op->SetProcessMode(KEL_CLS_PROCESS_COPY);
         op->SetActionValue("/srv/copy & keep");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n",
        "\t<action type='COPY'>/srv/copy &amp; keep</action>\r\n"}},
      {"move", [](KEL_ClsOperation* op) {
         op->SetProcessMode(KEL_CLS_PROCESS_MOVE);
         op->SetActionValue("/srv/moved");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n", "\t<action type='MOVE'>/srv/moved</action>\r\n"}},
      {"move and link", [](KEL_ClsOperation* op) {
         op->SetProcessMode(KEL_CLS_PROCESS_MOVE_AND_LINK);
         op->SetActionValue("/srv/ml");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n",
        "\t<action type='MOVE-AND-LINK'>/srv/ml</action>\r\n"}},
      {"execute", [](KEL_ClsOperation* op) {
         op->SetProcessMode(KEL_CLS_PROCESS_EXECUTE);
         op->SetActionValue("/usr/bin/handle --class");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n",
        "\t<action type='EXECUTE'>/usr/bin/handle --class</action>\r\n"}},
      {"report", [](KEL_ClsOperation* op) {
         // Report type 2 is written as the name CSV, and the children follow in the fixed order
         // title, save-to, export-levels, whatever the order of the setters.
         op->SetSaveReport(1);
         op->SetReportType(2);
         op->SetReportFile("/home/ann/report.csv");
         op->SetReportTitle("Weekly");
         op->SetExportLevels(2);
       },
       {"\t<plugin>Default Plugin</plugin>\r\n", "\t<report type='CSV'>\r\n",
        "\t\t<title>Weekly</title>\r\n", "\t\t<save-to>/home/ann/report.csv</save-to>\r\n",
        "\t\t<export-levels>2</export-levels>\r\n", "\t</report>\r\n"}},
      {"rules, options, excludes", [](KEL_ClsOperation* op) {
         // The sections are expected as rules, process, exclude. The blank lines between them
         // belong to the expectation, because the whole line vector is compared.
         AddRules(op);
         op->GetProcessOptions()->SetStreamCount(4);
         op->GetExcludeDirs()->AddField("/home/ann/.cache", "");
       },
       {"\t<plugin>Default Plugin</plugin>\r\n", "\r\n", "\t<rules logic='or'>\r\n",
        "\t\t<name>*.TXT</name>\r\n", "\t\t<size op='GT'>KBytes(1)</size>\r\n",
        "\t</rules>\r\n", "\r\n", "\t<process>\r\n", "\t\t<streams>4</streams>\r\n",
        "\t</process>\r\n", "\r\n", "\t<exclude>\r\n", "\r\n",
        "\t\t<dir>/home/ann/.cache</dir>\r\n", "\r\n", "\t</exclude>\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KEL_ClsOperation operation(&user_);
    // Import refuses a command without a PLUGIN value, so the name is set before the row's own
    // changes.
    operation.SetPluginName("Default Plugin");
    c.set(&operation);
    const std::vector<std::string> lines = ExportLines(operation);
    EXPECT_EQ(lines, c.lines);

    // Stored form: every field comes back.
    KEL_ConfigObj object("ClsOperation");
    ASSERT_EQ(operation.Serialize(&object), 1);
    KEL_ClsOperation stored(&user_);
    ASSERT_EQ(stored.Deserialize(&object), 1);
    // Comparing the stored text covers whatever Serialize writes, without naming the fields here.
    EXPECT_EQ(Stored(stored), Stored(operation));

    // XML: read into a default operation, it exports the same elements; a
    // filter "*" travels as no element and reads back switched off.
    KEL_ClsOperation imported(&user_);
    ASSERT_EQ(Import(&imported, Joined(lines)), 1);
    EXPECT_EQ(ExportLines(imported), lines);
    EXPECT_STREQ(imported.GetActionValue(), operation.GetActionValue());
    EXPECT_EQ(imported.GetProcessMode(), operation.GetProcessMode());
    // "*.jp<g" differs from "*", so that row expects 1. The "filter * on" row switched the flag on
    // but exported no filter element, so it expects 0.
    EXPECT_EQ(imported.GetUseFileFilter(), std::string(operation.GetFileFilter()) != "*" ? 1 : 0);
  }
}

TEST_F(ClsOperationTest, ImportEdgesAndRefusals) {
  qrxtest::ReportCapture reports;
  {
    // An action without text gives the mode and an empty value; a missing
    // FILTER, FILES-PER-CLASS and ACTION give their defaults over what the
    // operation held; other fields stay.
    KEL_ClsOperation operation(&user_);
    // These values differ from the defaults so that the import's effect shows: 7, "*.x" and MOVE
    // must be replaced, while scanning mode 1 must survive.
    operation.SetFilesPerClass(7);
    operation.SetFileFilter("*.x");
    operation.SetScanningMode(1);
    operation.SetProcessMode(KEL_CLS_PROCESS_MOVE);
    ASSERT_EQ(Import(&operation, "<plugin>P</plugin><action type='COPY'></action>"), 1);
    EXPECT_EQ(operation.GetProcessMode(), static_cast<uint32_t>(KEL_CLS_PROCESS_COPY));
    EXPECT_STREQ(operation.GetActionValue(), "");
    EXPECT_EQ(operation.GetFilesPerClass(), KEL_CLS_ALL_FILES);
    EXPECT_STREQ(operation.GetFileFilter(), "*");
    EXPECT_EQ(operation.GetScanningMode(), 1u);
    // Runs over the COPY mode left by the first import, so getting CLASSIFY proves that a missing
    // ACTION resets the mode.
    ASSERT_EQ(Import(&operation, "<plugin>P</plugin>"), 1);
    EXPECT_EQ(operation.GetProcessMode(), static_cast<uint32_t>(KEL_CLS_PROCESS_CLASSIFY));
  }
  // The import refuses these lengths, while the setter used in the next test keeps an action of
  // 5005 characters. The limit belongs to the XML path, not to the field.
  const std::string longName(256, 'n');
  const std::string longPath(4096, 'p');
  // Mode names are matched with their case: "parallel" is refused although PARALLEL round-trips.
  // The reports name elements in upper case even where the XML has them in lower case.
  struct Refusal {
    std::string inner;
    const char* report;
  } refusals[] = {
      {"<plugin>P</plugin><action type='SHRED'>x</action>", "Invalid ACTION value - SHRED"},
      {"<plugin>P</plugin><action>x</action>", "ACTION.TYPE property value is missing"},
      {"<filter>*</filter>", "PLUGIN value is missing"},
      {"<plugin>P</plugin><scanning>parallel</scanning>", "Invalid SCANNING value - parallel"},
      {"<plugin>P</plugin><report><title>t</title></report>",
       "REPORT.TYPE property value is missing"},
      {"<plugin>P</plugin><report type='TEST'/>",
       "KEL_ClsOperation::ImportXml: unsupported report type - TEST"},
      {"<plugin>" + longName + "</plugin>", "PLUGIN value is too long"},
      {"<plugin>P</plugin><action type='COPY'>" + longPath + "</action>", "ACTION value is too long"},
      {"<plugin>P</plugin><exclude><file>x</file></exclude>", "Invalid exclude element - FILE"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.report);
    // The capture is shared by the rows; without clearing it, a message from an earlier row could
    // satisfy this one.
    reports.Clear();
    KEL_ClsOperation operation(&user_);
    EXPECT_EQ(Import(&operation, r.inner), 0);
    EXPECT_TRUE(reports.Has(r.report, 5)) << testing::PrintToString(reports.texts());
  }
}

TEST_F(ClsOperationTest, StoredFormKeepsMissingFieldsAndTextsWhole) {
  KEL_ClsOperation source(&user_);
  source.SetPluginName("P");
  const std::string longValue = "/srv/" + std::string(5000, 'd');
  source.SetActionValue(longValue.c_str());
  KEL_ConfigObj object("ClsOperation");
  ASSERT_EQ(source.Serialize(&object), 1);
  // Makes the object look as if it had been stored without this field. The target's 12 then has to
  // survive, unlike in the XML import, where a missing FILES-PER-CLASS puts the default back.
  object.DeleteField("FilesPerClass");

  KEL_ClsOperation target(&user_);
  target.SetFilesPerClass(12);
  ASSERT_EQ(target.Deserialize(&object), 1);
  EXPECT_EQ(target.GetFilesPerClass(), 12u);
  EXPECT_EQ(std::string(target.GetActionValue()), longValue);

  // The title is display text and keeps 255 bytes; copies are whole.
  target.SetReportTitle(std::string(300, 't').c_str());
  EXPECT_EQ(std::string(target.GetReportTitle()).size(), 255u);
  KEL_ClsOperation copy(target);
  EXPECT_EQ(Stored(copy), Stored(target));
  // Starts as a default operation, so equal stored texts show that SetContent carried over the
  // long action and the cut title too.
  KEL_ClsOperation content(&user_);
  ASSERT_EQ(content.SetContent(&target), 1);
  EXPECT_EQ(Stored(content), Stored(target));
  EXPECT_EQ(target.Deserialize(nullptr), 0);
}

TEST_F(ClsOperationTest, DefaultsComeFromTheProfile) {
  KEL_ClsOperation operation(&user_);
  EXPECT_STREQ(operation.GetReportTitle(), "Quorix File Classification Report");
  EXPECT_EQ(operation.GetExportLevels(), KEL_CLS_NO_EXPORT_LIMIT);
  EXPECT_STREQ(operation.GetProcessModeName(), "CLASSIFY");
  // 9 also gives CLASSIFY, so a number without a name of its own still yields a printable text.
  operation.SetProcessMode(9);
  EXPECT_STREQ(operation.GetProcessModeName(), "CLASSIFY");

  // The profile changes after the operation was constructed, so what the constructor took cannot
  // explain the values checked below; InitDefaultOptions has to fetch them.
  KEL_QuorConfigProfile* profile = user_.GetDefaultProfile();
  profile->SetFileScannerMode(1);
  profile->SetWorkerCount(6);
  profile->GetExcludeDirs()->AddField("/proc-like", "");
  // Set away from the defaults to tell reset fields from kept ones: the filter returns to off and
  // "*", while files per class stays 5.
  operation.SetUseFileFilter(1);
  operation.SetFileFilter("*.txt");
  operation.SetFilesPerClass(5);
  ASSERT_EQ(operation.InitDefaultOptions(), 1);
  EXPECT_EQ(operation.GetUseFileFilter(), 0);
  EXPECT_STREQ(operation.GetFileFilter(), "*");
  EXPECT_EQ(operation.GetScanningMode(), 1u);
  EXPECT_EQ(operation.GetProcessOptions()->GetStreamCount(), 6u);
  EXPECT_TRUE(operation.GetExcludeDirs()->IsFieldExists("/proc-like"));
  EXPECT_EQ(operation.GetFilesPerClass(), 5u);
}
