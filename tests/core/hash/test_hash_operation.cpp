// The hash operation: stored form, copies and the XML elements of a saved
// command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/hash/KEL_HashOperation.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

// The stored form as text, so that two operations can be compared in all their stored fields at
// once.
std::string Stored(const KEL_HashOperation& operation) {
  return qrxtest::StoredText(operation, "HashOperation");
}

std::string Exported(const KEL_HashOperation& operation) {
  return qrxtest::ExportedText(operation);
}

// Keeps the parser and the parsed file together with the element handed out. The element belongs
// to the file, so it may be used only while this object lives.
struct Parsed {
  KEL_XmlParser parser{1, 1};
  KEL_XmlFile file;
  const KEL_XmlElement* Load(const std::string& text) {
    EXPECT_EQ(parser.LoadXmlData(text.data(), text.size(), &file), 1);
    return file.GetFirstElement();
  }
};

// Wraps the elements in the command root that a saved command has, so the cases can list only what
// goes inside. Returns the import's own result.
int Import(KEL_HashOperation* operation, const std::string& inner) {
  return qrxtest::ImportDocument(operation, "<command>" + inner + "</command>");
}

class HashOperationTest : public ::testing::Test {
 protected:
  // Declared before the user configuration, which is built with a pointer to it and so has to be
  // destroyed first.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
};

}  // namespace

// Takes one filled operation through SetContent and through XML export and import, and expects the
// same stored text each time.
TEST_F(HashOperationTest, RoundTripsThroughStoredFormCopiesAndXml) {
  KEL_HashOperation op(&user_);
  op.SetSignatureType(2);
  op.SetSaveReport(1);
  op.SetReportType(2);
  op.SetReportFile("/srv/hash lists");
  op.SetReportTitle(std::string(255, 't').c_str());
  op.GetProcessOptions()->SetStreamCount(8);
  {
    // The parsed text and the factory end with this block, while the rule they produced is copied
    // and exported afterwards.
    Parsed parsed;
    KEL_SearchRuleFactory factory;
    ASSERT_EQ(op.GetSearchRules()->ImportXml(parsed.Load("<rules><name>*.txt</name></rules>"),
                                             &factory),
              1);
  }

  KEL_HashOperation copy(&user_);
  ASSERT_EQ(copy.SetContent(&op), 1);
  EXPECT_EQ(Stored(copy), Stored(op));
  // Equal stored texts would not show a field that both leave out, so the rule count, stream count
  // and title length are checked on the copy as well.
  EXPECT_EQ(copy.GetRuleCount(), 1u);
  EXPECT_EQ(copy.GetProcessOptions()->GetStreamCount(), 8u);
  EXPECT_EQ(std::string(copy.GetReportTitle()).size(), 255u);

  const std::string xml = Exported(op);
  EXPECT_EQ(xml.rfind("\t<signature>MD5</signature>\r\n", 0), 0u) << xml;
  EXPECT_NE(xml.find("<report type="), std::string::npos);
  KEL_HashOperation imported(&user_);
  ASSERT_EQ(Import(&imported, xml), 1);
  EXPECT_EQ(Stored(imported), Stored(op));
  // Exporting the imported operation has to give the same text again, which catches a value that
  // import accepts but changes.
  EXPECT_EQ(Exported(imported), xml);
  EXPECT_EQ(imported.IsChangingFiles(), 0);
}

TEST_F(HashOperationTest, SignatureAndReportElements) {
  struct Case {
    const char* inner;
    int result;
    uint32_t signature;
    int saveReport;
  };
  const Case cases[] = {
      {"", 1, 0, 0},
      {"<signature>SHA1</signature>", 1, 1, 0},
      {"<signature></signature>", 0, 0, 0},
      {"<signature>CRC</signature>", 0, 0, 0},
      {"<report type='TEXT'><save-to>/tmp/x.txt</save-to></report>", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    qrxtest::ReportCapture capture;
    KEL_HashOperation op(&user_);
    // Starts from a type other than the default, so the first case shows that import resets it:
    // without a signature element the type goes from 2 to 0 instead of staying 2.
    op.SetSignatureType(2);
    ASSERT_EQ(Import(&op, c.inner), c.result);
    // A refused import is judged by its result alone; the other columns of those rows are not
    // read. An empty signature element is refused, while a missing one is accepted.
    if (c.result) {
      EXPECT_EQ(op.GetSignatureType(), c.signature);
      EXPECT_EQ(op.GetSaveReport(), c.saveReport);
    }
  }
  // Saving off: no report element, whatever file and title hold.
  KEL_HashOperation op(&user_);
  op.SetReportFile("/srv/x");
  op.SetReportTitle("T");
  const std::string xml = Exported(op);
  EXPECT_EQ(xml.find("report"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("\r\n\r\n"), std::string::npos) << "empty rule list: no empty line";
}

// The sorted digest list (report type 6) reads in as "TEST" but the XML
// exporter has no word for it: the export says so, leaves the report element
// out and goes on with the rest.
TEST_F(HashOperationTest, DigestListReportTypeImportsButIsNotExported) {
  KEL_HashOperation imported(&user_);
  // The report element alone turns saving on; no separate flag is given.
  ASSERT_EQ(Import(&imported, "<report type='TEST'><save-to>/srv/l.lst</save-to></report>"), 1);
  EXPECT_EQ(imported.GetReportType(), 6u);
  EXPECT_EQ(imported.GetSaveReport(), 1);
  EXPECT_STREQ(imported.GetReportFile(), "/srv/l.lst");
  // Gives the export a process setting to write after the place of the report, so the last check
  // can tell going on from stopping there.
  imported.GetProcessOptions()->SetStreamCount(4);

  qrxtest::ReportCapture capture;
  const std::string xml = Exported(imported);
  EXPECT_TRUE(capture.Has("KEL_XmlExporter::AddReportData: unsupported report type - 6", 5));
  EXPECT_EQ(xml.find("<report"), std::string::npos) << xml;
  // No signature was imported, so the type is 0, which is written as SHA256.
  EXPECT_EQ(xml.rfind("\t<signature>SHA256</signature>\r\n", 0), 0u) << xml;
  EXPECT_NE(xml.find("<process"), std::string::npos) << "the process options still follow";
}

TEST_F(HashOperationTest, DefaultOptionsComeFromTheProfile) {
  KEL_HashOperation op(&user_);
  // Set before the defaults are loaded and expected to survive them: the signature type and stream
  // count are taken from the profile, the save flag is left alone.
  op.SetSaveReport(1);
  ASSERT_EQ(op.InitDefaultOptions(), 1);
  EXPECT_EQ(op.GetSignatureType(), user_.GetDefaultProfile()->GetSignatureType());
  EXPECT_EQ(op.GetProcessOptions()->GetStreamCount(), user_.GetDefaultProfile()->GetWorkerCount());
  EXPECT_EQ(op.GetSaveReport(), 1);
}
