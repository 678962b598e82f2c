// The synchronisation operation: defaults, metadata word, stored and XML
// forms, and saved type-9 commands.

#include <gtest/gtest.h>

#include <string>

#include "core/commands/KEL_Command.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/engines/KEL_BuiltinEngines.h"
#include "core/rules/KEL_SearchRuleFactory.h"
#include "core/rules/KEL_SearchRuleName.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/support/OperationText.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

std::string ExportText(KEL_SyncOperation* operation) { return qrxtest::ExportedText(*operation); }

// Puts back the sync element that ExportText leaves out, so exported text can be passed in as it
// is, and a test case needs only the inner elements.
int Import(KEL_SyncOperation* operation, const std::string& inner) {
  return qrxtest::ImportDocument(operation, "<sync>" + inner + "</sync>");
}

// The tests compare whole operations through this text rather than getter by getter. A setting the
// stored form leaves out would go unnoticed by such a comparison.
std::string Stored(const KEL_SyncOperation& operation) {
  return qrxtest::StoredText(operation, "SyncOperation");
}

class SyncOperationTest : public ::testing::Test {
 protected:
  // Every setting away from its default.
  void Fill(KEL_SyncOperation* op, uint32_t mode) {
    // Holds the five characters XML escapes, which the round trip looks for in the exported text.
    op->SetSourceDirectory("/data/src & <'old'> \"copy\"");
    // UTF-8 bytes outside ASCII. The escape \xA9 ends at the "s" because that is no hex digit; a
    // letter from a to f there would be read as part of it.
    op->SetDestDirectory("/backup/d\xC3\xA9st");
    op->SetFileFilter("*.t&t");
    op->SetRecursive(0);
    // An import without a preview element also gives process mode 2, so the XML round trip can
    // match. Mode 0 is exported as a preview.
    op->SetProcessMode(2);
    op->SetSyncMode(mode);
    op->SetCopyMetaData(0x22B);
    op->SetCommandName("Nightly");
    op->GetExcludeDirs()->AddField("/data/src & <'old'> \"copy\"/tmp", "");
    KEL_SearchRule* rule = nullptr;
    // A failed ASSERT leaves only Fill, not the test that called it. The casts below hold because
    // the rule asked for by name is the name rule.
    ASSERT_EQ(op->GetSearchRules()->AddRule(&factory_, "NAME", &rule), 1);
    static_cast<KEL_SearchRuleName*>(rule)->SetOperator(KEL_RULE_OP_EW);
    static_cast<KEL_SearchRuleName*>(rule)->SetValue(".doc");
    op->GetProcessOptions()->SetStreamCount(3);
  }

  // The order matters: each member takes the address of the one above it, so it is built after
  // that one and destroyed before it.
  KEL_QuorConfig product_{KEL_QUOR_PRODUCT_STANDARD};
  KEL_QuorConfigUser user_{&product_};
  KEL_SearchRuleFactory factory_{&user_};
};

}  // namespace

TEST_F(SyncOperationTest, NewOperationExportsRootsModeRecursiveAndPreviewOnly) {
  KEL_SyncOperation op(&user_);
  EXPECT_STREQ(op.GetFileFilter(), "*");
  EXPECT_EQ(op.GetRecursive(), 1);
  EXPECT_EQ(op.GetProcessMode(), 0u);
  op.SetSourceDirectory("/a");
  op.SetDestDirectory("/b");
  // The whole text is compared, so an element written for the default filter "*" would fail here
  // too. Process mode 0 is what appears as the preview element.
  EXPECT_EQ(ExportText(&op),
            "\t<source>/a</source>\r\n\t<dest>/b</dest>\r\n\t<mode>SD</mode>\r\n"
            "\t<recursive>yes</recursive>\r\n\t<preview>yes</preview>\r\n");
  // One worker, no metadata, full speed, no verification: no process
  // element; two workers ask for it.
  op.GetProcessOptions()->SetStreamCount(2);
  EXPECT_NE(ExportText(&op).find("<streams>2</streams>"), std::string::npos);
}

TEST_F(SyncOperationTest, MetadataWordKeepsMaskedValuesAndNeverFileTimes) {
  KEL_SyncOperation op(&user_);
  // 0x22B is 0x200 + 0x20 + 0x8 + 0x2 + 0x1, one bit for each getter checked below.
  op.SetCopyMetaData(0x22B);
  EXPECT_EQ(op.GetCopyMetaData(), 0x22Bu);
  // The getters return the masked bit itself, not 0 or 1: permissions give 0x200. Callers must
  // test for non-zero and not compare with 1.
  EXPECT_EQ(op.GetSyncAttributes(), 0x1);
  EXPECT_EQ(op.GetSyncOwner(), 0x2);
  EXPECT_EQ(op.GetSyncDACL(), 0x8);
  EXPECT_EQ(op.GetSyncSACL(), 0x20);
  EXPECT_EQ(op.GetSyncPermissions(), 0x200);
  // The word is replaced, not merged, and bit 0x4 is dropped on the way in. So 0 is left, with
  // nothing of the earlier 0x22B.
  op.SetCopyMetaData(0x4);
  EXPECT_EQ(op.GetCopyMetaData(), 0u);
  op.SetSyncOwner(1);  // any non-zero value counts
  EXPECT_EQ(op.GetCopyMetaData(), 0x2u);
  EXPECT_STREQ(op.GetSyncModeName(), "SD");
  op.SetSyncMode(4);
  EXPECT_STREQ(op.GetSyncModeName(), "STA");
  op.SetSyncMode(5);
  // Mode 5 has no name here, although the XML export writes it as SD-GZ. The name therefore cannot
  // stand in for the XML keyword.
  EXPECT_STREQ(op.GetSyncModeName(), "");
}

TEST_F(SyncOperationTest, EveryModeRoundTripsThroughBothForms) {
  // The position is the mode number, so the order must follow the numbering and the loop bound
  // must match the length.
  const char* words[] = {"SD", "SUD", "SAD", "STW", "STA", "SD-GZ", "SUD-GZ", "SAD-GZ"};
  for (uint32_t mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    KEL_SyncOperation op(&user_);
    Fill(&op, mode);
    // Stored form, and SetContent through it.
    KEL_ConfigObj object("SyncOperation");
    ASSERT_EQ(op.Serialize(&object), 1);
    KEL_SyncOperation stored(&user_);
    ASSERT_EQ(stored.Deserialize(&object), 1);
    EXPECT_EQ(Stored(stored), Stored(op));
    // SetContent must carry the same settings as the explicit Serialize and Deserialize above.
    KEL_SyncOperation copied(&user_);
    ASSERT_EQ(copied.SetContent(&op), 1);
    EXPECT_EQ(Stored(copied), Stored(op));

    // XML: values escaped, every mode with a keyword.
    const std::string xml = ExportText(&op);
    EXPECT_NE(xml.find(std::string("<mode>") + words[mode] + "</mode>"), std::string::npos);
    EXPECT_NE(xml.find("&amp; &lt;&apos;old&apos;&gt; &quot;copy&quot;"), std::string::npos);
    EXPECT_NE(xml.find("<copy>"), std::string::npos);
    KEL_SyncOperation imported(&user_);
    ASSERT_EQ(Import(&imported, xml), 1) << xml;
    imported.SetCommandName("Nightly");  // the command's own name, not the settings'
    EXPECT_EQ(Stored(imported), Stored(op));
    // Checked apart from the stored text, which would still match if the stored form left the word
    // out on both sides.
    EXPECT_EQ(imported.GetCopyMetaData(), 0x22Bu);
  }
}

TEST_F(SyncOperationTest, ImportOrderDefaultsAndRefusals) {
  // Cleared before each case, so the count of one report below belongs to that case alone.
  ReportCapture reports;
  struct Case {
    const char* xml;
    int result;
    const char* message;  // the report, or none
  };
  // The limits are tested from both sides: a path of 1 + 4095 = 4096 characters is refused and one
  // of 4095 is accepted; a filter of 256 is refused and one of 255 is accepted.
  const std::string longPath = "/" + std::string(4095, 'p');
  const std::string fitPath = "/" + std::string(4094, 'p');
  const std::string longFilter(256, 'f');
  const std::string fitFilter(255, 'f');
  // These strings must stay alive as long as the cases, which hold only pointers into them.
  const std::string tooLong = "<source>" + longPath + "</source><dest>/d</dest>";
  const std::string fits = "<source>" + fitPath + "</source><dest>/d</dest><filter>" + fitFilter +
                           "</filter>";
  const std::string longMask = "<source>/s</source><dest>/d</dest><filter>" + longFilter +
                               "</filter>";
  // An empty element is refused like a missing one, except for the mode: left out it falls back to
  // the default, present but empty it is an error. The first two cases lack a destination too, yet
  // only the source is reported, so the import stops at its first error.
  const Case cases[] = {
      {"<dest>/d</dest>", 0, "Source directory is missing"},
      {"<source></source>", 0, "Source directory is missing"},
      {"<source>/s</source>", 0, "Destination directory is missing"},
      {"<source>/s</source><dest>/d</dest><mode>XX</mode>", 0, "Invalid MODE value - XX"},
      {"<source>/s</source><dest>/d</dest><mode></mode>", 0, "MODE value is missing"},
      {tooLong.c_str(), 0, "SOURCE value is too long"},
      {longMask.c_str(), 0, "FILTER value is too long"},
      {fits.c_str(), 1, nullptr},
      {"<source>/s</source><dest>/d</dest>", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    reports.Clear();
    KEL_SyncOperation op(&user_);
    EXPECT_EQ(Import(&op, c.xml), c.result);
    if (c.message) {
      // The conditional keeps the failure message from reading a first report when there is none.
      EXPECT_TRUE(reports.Has(c.message)) << (reports.count() ? reports.texts()[0] : "");
      EXPECT_EQ(reports.count(), 1u);
    }
  }

  // Without preview a streamed run, with it a preview scan; the rest of the
  // defaults; a failed import keeps what it read.
  KEL_SyncOperation op(&user_);
  // Set away from the defaults, so the import is seen to reset what its document does not mention.
  op.SetFileFilter("*.x");
  op.SetRecursive(0);
  ASSERT_EQ(Import(&op, "<source>/s</source><dest>/d</dest><mode>STW</mode>"), 1);
  EXPECT_EQ(op.GetProcessMode(), 2u);
  EXPECT_EQ(op.GetSyncMode(), 3u);
  EXPECT_STREQ(op.GetFileFilter(), "*");
  EXPECT_EQ(op.GetRecursive(), 1);
  // The same operation is used again: without a mode element it goes back to 0 rather than keeping
  // STW from the import before.
  ASSERT_EQ(Import(&op, "<source>/s</source><dest>/d</dest><preview>yes</preview>"
                        "<recursive>no</recursive>"),
            1);
  EXPECT_EQ(op.GetProcessMode(), 0u);
  EXPECT_EQ(op.GetSyncMode(), 0u);
  EXPECT_EQ(op.GetRecursive(), 0);
  // The source is taken over before the missing destination is found, and the old destination
  // stays. After a failed import the operation mixes new and old settings.
  EXPECT_EQ(Import(&op, "<source>/new</source>"), 0);
  EXPECT_STREQ(op.GetSourceDirectory(), "/new");
  EXPECT_STREQ(op.GetDestDirectory(), "/d");

  // The stored form refuses over-long texts too.
  KEL_ConfigObj object("SyncOperation");
  ASSERT_EQ(op.Serialize(&object), 1);
  // The other fields come from a valid operation, so the 4096-character path is the one reason
  // left to refuse.
  object.SetField("DestDirectory", longPath.c_str());
  EXPECT_EQ(KEL_SyncOperation(&user_).Deserialize(&object), 0);
}

TEST_F(SyncOperationTest, SavedSyncCommandsRoundTripNativelyAndAsXml) {
  ASSERT_EQ(KEL_RegisterEngines(), 1);
  TempDir dir;
  // One plain mode, the highest mode that still has a name, and one of the GZ modes.
  for (uint32_t mode : {0u, 4u, 6u}) {
    SCOPED_TRACE(mode);
    KEL_SyncCommandOperation settings(&user_);
    Fill(&settings.GetOperation(), mode);
    settings.GetOperation().GetProcessOptions()->SetCopyMetaData(0x22B);
    KEL_Command command(&user_);
    command.SetName("Mirror 'home' & <more>");
    command.SetType(9);
    ASSERT_EQ(settings.Serialize(command.GetData()), 1);

    const std::string qzn = dir / ("sync" + std::to_string(mode) + ".qzn");
    ASSERT_EQ(command.Save(qzn.c_str()), 1);
    KEL_Command native(&user_);
    ASSERT_EQ(native.Load(nullptr, qzn.c_str()), 1);
    // The native file keeps the command data field for field. The XML form is compared through the
    // settings further down, because it loses the command name held in them.
    EXPECT_TRUE(native.GetData()->IsEqual(*command.GetData()));

    const std::string xml = dir / ("sync" + std::to_string(mode) + ".xml");
    ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
    const std::string text = qrxtest::ReadFile(xml);
    EXPECT_EQ(text.find("<inputs"), std::string::npos) << text;
    KEL_Command imported(&user_);
    // The same Load call reads both forms; here it is given the XML file.
    ASSERT_EQ(imported.Load(nullptr, xml.c_str()), 1) << text;
    KEL_SyncCommandOperation back(&user_);
    ASSERT_EQ(back.Deserialize(imported.GetData()), 1);
    // Fill's name does not come back from the XML, so it is set again before the texts are
    // compared.
    back.GetOperation().SetCommandName("Nightly");
    EXPECT_EQ(Stored(back.GetOperation()), Stored(settings.GetOperation()));
    EXPECT_EQ(back.IsChangingFiles(), 1);
  }
}
