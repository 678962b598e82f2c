/*
 * Drives a KEL_QuorConfigUser through its public calls in two areas: mail and database settings
 * carried from one object to another as XML, and key bindings. Export turns an object into text
 * and Import parses text into an object, so a test can compare both ends of a round trip. The
 * binding tests add keys, look them up, write them to a KEL_ConfigObj and have gaps filled from
 * the defaults. Objects come from the fixture's Start(), and one started after SaveConfig picks up
 * what was saved.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/commands/KEL_CommandInfo.h"
#include "core/config/KEL_KeyCommand.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"
#include "tests/core/config/UserConfigFixture.h"
#include "tests/support/TestEnv.h"

using ucfgtest::UserConfigTest;

namespace {

// ExportXml adds the settings to the exporter's lines and ExportData joins them into one string.
// The checks are EXPECT_EQ because ASSERT_EQ needs a function that returns void, so the text goes
// back to the caller even after a failure.
std::string Export(KEL_QuorConfigUser* user) {
  KEL_XmlExporter exporter;
  EXPECT_EQ(1, user->ExportXml(&exporter));
  std::string text;
  uint32_t length = 0;
  EXPECT_EQ(1, exporter.ExportData(&text, &length));
  return text;
}

// Parses `xml` and imports it as the program does: the document under one
// element that holds it.
int Import(KEL_QuorConfigUser* user, const std::string& xml) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile file;
  // -1 is neither the 1 nor the 0 that the tests expect from ImportXml, so text that does not
  // parse cannot pass for a refused import.
  if (!parser.LoadXmlData(xml.data(), xml.size(), &file)) return -1;
  KEL_XmlElement holder("DOCUMENT");
  // AddElement takes a unique_ptr, so the holder gets a copy of its own and the parsed element is
  // left in `file`.
  holder.AddElement(std::make_unique<KEL_XmlElement>(*file.GetFirstElement()));
  return user->ImportXml(&holder);
}

// The account holds &, < and >, so it survives a round trip only if they are escaped and decoded.
// Both passwords contain "secret", which lets one search of the exported text cover the two.
void FillMailAndDatabase(KEL_QuorConfigUser* user) {
  user->SetEnableEmail(1);
  user->SetEmailServer("smtp.example.org");
  user->SetEmailServerPort(587);
  user->SetEmailAccount("R&D <team>");
  user->SetEmailPassword("mail-secret");
  user->SetEmailAddress("rd@example.org");
  user->SetEnableOdbc(1);
  user->SetOdbcDataSource("reports");
  user->SetOdbcUser("reporter");
  user->SetOdbcPassword("db-secret");
}

}  // namespace

TEST_F(UserConfigTest, MailAndDatabaseExchangeLeavesPasswordsOut) {
  auto source = Start();
  FillMailAndDatabase(source.get());
  const std::string xml = Export(source.get());
  EXPECT_EQ(std::string::npos, xml.find("secret")) << xml;
  // Catches a password element written with an empty value, which the search for the value would
  // miss.
  EXPECT_EQ(std::string::npos, xml.find("password")) << xml;
  EXPECT_NE(std::string::npos, xml.find("\t\t<enable>yes</enable>\r\n"));
  EXPECT_NE(std::string::npos, xml.find("\t\t<port>587</port>\r\n"));
  EXPECT_NE(std::string::npos, xml.find("\t<version>5.0.25</version>\r\n"));
  EXPECT_NE(std::string::npos, xml.find("\t<product>Quorix</product>\r\n"));

  auto target = Start();
  // These differ from the source's passwords, so both an overwrite and a reset to empty would show
  // after the import.
  target->SetEmailPassword("kept-mail");
  target->SetOdbcPassword("kept-db");
  ASSERT_EQ(1, Import(target.get(), xml));
  EXPECT_EQ(1, target->GetEnableEmail());
  EXPECT_STREQ("smtp.example.org", target->GetEmailServer());
  EXPECT_EQ(587u, target->GetEmailServerPort());
  EXPECT_STREQ("R&D <team>", target->GetEmailAccount());
  EXPECT_STREQ("rd@example.org", target->GetEmailAddress());
  EXPECT_EQ(1, target->GetEnableOdbc());
  EXPECT_STREQ("reports", target->GetOdbcDataSource());
  EXPECT_STREQ("reporter", target->GetOdbcUser());
  EXPECT_STREQ("kept-mail", target->GetEmailPassword());
  EXPECT_STREQ("kept-db", target->GetOdbcPassword());
}

TEST_F(UserConfigTest, MailImportEdgeCases) {
  auto user = Start();
  FillMailAndDatabase(user.get());
  // Only the exact "yes" switches on; missing elements change nothing; a
  // password that is given is taken; long texts are cut.
  const std::string longServer(300, 's');
  // Both switches are 1 after the fill, so the 0 read below proves that "Yes" and "no" were taken
  // as off and not skipped. The server name of 300 characters comes back as its first 255.
  ASSERT_EQ(1, Import(user.get(), "<config><email><enable>Yes</enable><server>" + longServer +
                                       "</server><password>new</password></email>"
                                       "<database><enable>no</enable></database></config>"));
  EXPECT_EQ(0, user->GetEnableEmail());
  EXPECT_EQ(std::string(255, 's'), user->GetEmailServer());
  EXPECT_STREQ("new", user->GetEmailPassword());
  EXPECT_STREQ("R&D <team>", user->GetEmailAccount());
  EXPECT_EQ(0, user->GetEnableOdbc());
  EXPECT_STREQ("reports", user->GetOdbcDataSource());

  // An empty setting is still exported, as an empty element.
  user->SetEmailServer("");
  EXPECT_NE(std::string::npos, Export(user.get()).find("<server></server>"));

  // A port is taken only as a whole decimal number from 1 to 65535.
  user->SetEmailServerPort(2525);
  // 65536 is one past the limit, and "25x" would give 25 to a reader that stops at the first
  // non-digit. Each text must leave 2525 in place and cause one report, while the import as a
  // whole still returns 1.
  for (const char* hostile : {"abc", "-1", "0", "65536", "99999999999999999999", "25x", "+25",
                              "2 5", "0x19"}) {
    qrxtest::ReportCapture capture;
    ASSERT_EQ(1, Import(user.get(), std::string("<config><email><port>") + hostile +
                                         "</port></email></config>"));
    EXPECT_EQ(2525u, user->GetEmailServerPort()) << hostile;
    EXPECT_EQ(1u, capture.count()) << hostile;
  }
  ASSERT_EQ(1, Import(user.get(), "<config><email><port>65535</port></email></config>"));
  EXPECT_EQ(65535u, user->GetEmailServerPort());

  qrxtest::ReportCapture capture;
  // A root element with a name other than config makes the whole import fail.
  EXPECT_EQ(0, Import(user.get(), "<settings><email/></settings>"));
  EXPECT_TRUE(capture.Has("XML configuration data is invalid.\n", 5));
}

TEST(KeyCommand, TableTexts) {
  struct Case {
    uint32_t id;
    const char* name;
    const char* description;
  };
  // 30 is the highest id here that has a name; 31 and the largest uint32_t must both fall back to
  // "INV" with an empty description.
  for (const Case& c : {Case{0, "CLEAR", "Clear Selection"}, Case{9, "ORGANIZE", "Organize"},
                        Case{19, "SELECT-ALL", "Select All"},
                        Case{28, "COMMANDS", "User-Defined Commands"},
                        Case{30, "LAYOUT", "Next Layout"}, Case{31, "INV", ""},
                        Case{0xFFFFFFFFu, "INV", ""}}) {
    KEL_KeyCommand command;
    command.SetCmdId(c.id);
    EXPECT_STREQ(c.name, command.GetName()) << c.id;
    EXPECT_STREQ(c.description, command.GetDescription()) << c.id;
    EXPECT_STREQ(c.name, KEL_KeyCommand::GetCmdName(c.id));
  }
  KEL_KeyCommand fresh;
  EXPECT_EQ(KEL_KEYCMD_NONE, fresh.GetCmdId());
  EXPECT_STREQ("", fresh.GetKey());
}

TEST_F(UserConfigTest, DefaultKeyBindingsInstalledAndLookedUp) {
  auto user = Start();
  std::vector<std::string> keys;
  // A node's name is the key sequence and repeats the item's key. The node id stays KEL_NO_ID, so
  // the command id has to be read from the item.
  for (auto* node = user->GetKeyboardShortcuts()->GetHead(); node; node = node->GetNext()) {
    EXPECT_STREQ(node->GetName(), node->GetItem()->GetKey());
    EXPECT_EQ(KEL_NO_ID, node->GetId());
    keys.push_back(node->GetName());
  }
  ASSERT_EQ(34u, keys.size());
  EXPECT_EQ("Esc", keys.front());
  EXPECT_EQ("Ctrl+L", keys[20]);
  EXPECT_EQ("Del", keys.back());
  KEL_KeyCommand* backspace = nullptr;
  ASSERT_EQ(1, user->GetKeyboardShortcuts()->GetItemByName("Backspace", &backspace));
  EXPECT_STREQ("GO-UP", backspace->GetName());
  // Command 9 has no default key, which leaves it free for the F4 binding below.
  EXPECT_EQ(0, user->IsKeyboardShortcutExists(9));

  // Key sequences in use: bindings, bookmarks and user commands, exactly.
  EXPECT_EQ(1, user->IsShortcutInUse("Ctrl+B"));
  EXPECT_EQ(0, user->IsShortcutInUse("ctrl+b"));
  EXPECT_EQ(0, user->IsShortcutInUse(""));
  EXPECT_EQ(0, user->IsShortcutInUse(nullptr));
  EXPECT_EQ(0, user->IsShortcutInUse("Ctrl+1"));
  ASSERT_EQ(1, user->AddBookmark("Projects", "/srv/projects", "Ctrl+1"));
  EXPECT_EQ(1, user->IsShortcutInUse("Ctrl+1"));
  auto* info = new KEL_CommandInfo();
  info->SetName("Nightly");
  info->SetId(0);
  info->SetShortcut("Ctrl+2");
  ASSERT_EQ(1, user->GetCommandList()->AddCommandInfo(info));
  EXPECT_EQ(1, user->IsShortcutInUse("Ctrl+2"));

  // F4 now belongs to command 9, so the same key for command 3 is refused and the count rises only
  // from 34 to 35.
  EXPECT_EQ(1, user->AddShortcut(9, "F4", 1));
  {
    qrxtest::ReportCapture capture;
    EXPECT_EQ(0, user->AddShortcut(3, "F4", 1));
    EXPECT_TRUE(capture.Has("Duplicate shortcut key sequence - F4", 5));
  }
  EXPECT_EQ(35u, user->GetKeyboardShortcuts()->GetCount());

  // Stored form: one field per binding, key -> command id, in list order.
  KEL_ConfigObj stored("Shortcuts");
  // Finding 35 fields after the call, not 36, shows that SerializeShortcuts drops what the object
  // held before.
  stored.AddField("stale", "x");
  ASSERT_EQ(1, user->SerializeShortcuts(&stored));
  ASSERT_EQ(35u, stored.GetFieldCount());
  uint32_t id = 0;
  ASSERT_TRUE(stored.GetField("F4", &id));
  EXPECT_EQ(9u, id);
}

TEST_F(UserConfigTest, ValidateShortcutsRepairsOrResets) {
  auto user = Start();
  user->ClearShortcuts();
  // Commands 3 and 16 have a key before the repair, so "Up" and "Ctrl+C" must stay unbound after
  // it.
  ASSERT_EQ(1, user->AddShortcut(3, "Ctrl+Up", 1));
  ASSERT_EQ(1, user->AddShortcut(16, "Ctrl+Ins", 1));
  ASSERT_EQ(1, user->ValidateShortcuts(0));
  // Every id with defaults got its first key; ids that had one kept theirs.
  EXPECT_EQ(30u, user->GetKeyboardShortcuts()->GetCount());
  EXPECT_EQ(0, user->IsShortcutInUse("Up"));
  EXPECT_EQ(0, user->IsShortcutInUse("Ctrl+C"));
  EXPECT_EQ(1, user->IsShortcutInUse("Ctrl+U"));
  // Backspace belongs to GO-UP in the full list of 34, but it is not that command's first key, so
  // the repair leaves it out.
  EXPECT_EQ(0, user->IsShortcutInUse("Backspace"));
  // With 1 the list is replaced by the 34 defaults, and the custom Ctrl+Up is lost.
  ASSERT_EQ(1, user->ValidateShortcuts(1));
  EXPECT_EQ(34u, user->GetKeyboardShortcuts()->GetCount());
  EXPECT_EQ(0, user->IsShortcutInUse("Ctrl+Up"));

  // The stored form of the repaired list survives a reload unchanged.
  user->ClearShortcuts();
  ASSERT_EQ(1, user->AddShortcut(3, "Up", 1));
  // One binding is saved, yet the new object comes up with 30, not 1 and not the 34 of a fresh
  // start. It has read the stored list and filled the gaps.
  ASSERT_EQ(1, user->SaveConfig());
  auto reloaded = Start();
  EXPECT_EQ(30u, reloaded->GetKeyboardShortcuts()->GetCount());
}
