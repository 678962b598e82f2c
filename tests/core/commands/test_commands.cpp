/*
 * Checks commands at three levels: a KEL_Command written to native and XML files and read back,
 * the refusal of files or headers that cannot be used, and the store that keeps a user's commands.
 * FillData and MakeCommand build the sample command that ExpectSameCommand later compares field by
 * field. The engine tests register two descriptors whose operations fail to load on demand. The
 * store tests share a fixture that places the command files and the user configuration in a
 * temporary folder, so each result can be checked in memory, in the folder and in the stored
 * configuration.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <dirent.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_Command.h"
#include "core/commands/KEL_CommandList.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/KEL_XmlExporter.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "platform/config/KEL_ConfigObj.h"
#include "tests/support/TestEnv.h"

namespace {

using qrxtest::ReportCapture;
using qrxtest::TempDir;

// Settings of several field kinds and a nested object, as an engine stores
// them.
void FillData(KEL_ConfigObj *data) {
  // The angle brackets, ampersand and apostrophes are all special in XML, so this value survives
  // an XML round trip only if it is escaped on writing and unescaped on reading.
  data->AddField("Title", "Q3 <report> & 'notes'");
  data->AddField("Levels", uint32_t{7});
  data->AddField("Offset", int32_t{-3});
  // 2 to the power of 40 does not fit in 32 bits, so a reader or writer that narrows the number
  // would fail the comparison.
  data->AddField("Space", uint64_t{1} << 40);
  KEL_ConfigObj *options = data->AddChildObj("ProcessOptions");
  options->AddField("Mode", uint32_t{2});
  // The leading and trailing blanks are part of the value; an XML reader that trims text would
  // make IsEqual fail.
  options->AddField("Target", " /srv/out dir ");
}

// The path lists are filled whatever the mode is, so a command that takes its inputs from
// elsewhere still carries lists. That lets the native round trip show that they are kept in every
// mode. The user may be null.
KEL_Command MakeCommand(KEL_QuorConfigUser *user, uint32_t type,
                        uint32_t mode) {
  KEL_Command command(user);
  command.SetName("Weekly 'report' <1>");
  command.SetType(type);
  command.SetShortcut("Ctrl+Alt+W");
  command.SetInputsMode(mode);
  FillData(command.GetData());
  command.SetInputs(std::vector<std::string>{"/data/a b", "/data/c"},
                    std::vector<std::string>{"/data/x.txt"});
  return command;
}

// With xml false everything must match. With xml true the inputs are compared only as far as the
// XML form carries them, while name, type, shortcut and settings must still be equal.
void ExpectSameCommand(const KEL_Command &a, const KEL_Command &b, bool xml) {
  EXPECT_STREQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetType(), b.GetType());
  EXPECT_STREQ(a.GetShortcut(), b.GetShortcut());
  EXPECT_TRUE(a.GetData()->IsEqual(*b.GetData()));
  std::vector<std::string> dirsA, filesA, dirsB, filesB;
  a.GetInputs(&dirsA, &filesA);
  b.GetInputs(&dirsB, &filesB);
  // XML lists the paths only for a saved list, and an element of type 9 has no inputs at all. In
  // the other cases the lists of the two commands may differ.
  const bool saved =
      a.GetInputsMode() == KEL_CMD_INPUTS_SAVED_LIST && a.GetType() != 9;
  if (!xml || saved) {
    EXPECT_EQ(dirsA, dirsB);
    EXPECT_EQ(filesA, filesB);
  }
  // Type 9 comes back from XML with the saved-list mode whatever it had before, so comparing the
  // mode would fail for the other two.
  if (!xml || a.GetType() != 9) {
    EXPECT_EQ(a.GetInputsMode(), b.GetInputsMode());
  }
}

// Runs 11 types with 3 input modes each, 33 combinations. Every command is saved, loaded into a
// fresh object and compared, first natively and then as XML.
TEST(UserCommand, EveryTypeRoundTripsNativelyAndAsXml) {
  TempDir dir;
  for (uint32_t type = 0; type <= 10; ++type) {
    for (uint32_t mode : {KEL_CMD_INPUTS_SAVED_LIST, KEL_CMD_INPUTS_USER_PARAMS,
                          KEL_CMD_INPUTS_CURRENT_DIR}) {
      SCOPED_TRACE("type " + std::to_string(type) + " mode " +
                   std::to_string(mode));
      KEL_Command command = MakeCommand(nullptr, type, mode);
      command.SetId(12);
      command.SetTotalFiles(5);
      command.SetTotalSpace(77);

      // The file name holds the type but not the mode, so the second and third mode save over the
      // file of the one before.
      const std::string qzn = dir / ("c" + std::to_string(type) + ".qzn");
      ASSERT_EQ(command.Save(qzn.c_str()), 1);
      struct stat st {};
      ASSERT_EQ(::stat(qzn.c_str(), &st), 0);
      // Only the owner may read or write a saved command. The mask 0777 drops the file type bits
      // that st_mode also holds.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      KEL_Command native(nullptr);
      ASSERT_EQ(native.Load(nullptr, qzn.c_str()), 1);
      ExpectSameCommand(command, native, false);
      // The id and the total are checked on the native copy only; the XML comparison leaves them
      // out.
      EXPECT_EQ(native.GetId(), 12u);
      EXPECT_EQ(native.GetTotalSpace(), 77u);

      const std::string xml = dir / ("c" + std::to_string(type) + ".xml");
      ASSERT_EQ(command.ExportXml(xml.c_str(), KEL_COMMAND_XML_CREATE), 1);
      KEL_Command imported(nullptr);
      // The same Load call reads both forms, and the caller does not say which one it passes.
      ASSERT_EQ(imported.Load(nullptr, xml.c_str()), 1);
      ExpectSameCommand(command, imported, true);
    }
  }
}

TEST(UserCommand, XmlFormLinesAndInputVariants) {
  TempDir dir;
  KEL_Command search = MakeCommand(nullptr, 0, KEL_CMD_INPUTS_USER_PARAMS);
  KEL_XmlExporter exporter;
  ASSERT_EQ(search.ExportXml(&exporter), 1);
  std::string text;
  uint32_t length = 0;
  exporter.ExportData(&text, &length);
  // The exact text matters here: CRLF line ends, a blank line after the opening tag, tab indents,
  // and the inputs before the shortcut. In the name, the apostrophes become &apos; and the
  // brackets &lt; and &gt;.
  EXPECT_NE(
      text.find("<search name='Weekly &apos;report&apos; &lt;1&gt;'>\r\n\r\n"
                "\t<inputs>USER-PARAMS</inputs>\r\n\t<shortcut>Ctrl+Alt+W</"
                "shortcut>"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n</search>\r\n"), std::string::npos);

  // A sync element has no inputs and asks for none.
  dir.WriteFile("sync.xml",
                "<sync name='Mirror'><shortcut>F9</shortcut></sync>");
  KEL_Command sync(nullptr);
  ASSERT_EQ(sync.Load(nullptr, (dir / "sync.xml").c_str()), 1);
  EXPECT_EQ(sync.GetType(), 9u);
  EXPECT_EQ(sync.GetInputsMode(), KEL_CMD_INPUTS_SAVED_LIST);
  EXPECT_STREQ(sync.GetShortcut(), "F9");

  // "$inputs" takes the inputs of another file; duplicates after
  // normalisation count once.
  dir.WriteFile(
      "inputs.xml",
      "<list><inputs><dir>/srv/a/</dir><dir>/srv//a</dir><dir>/srv/b</dir>"
      "<file>/srv/f.txt</file></inputs></list>");
  // The odd case in both the extension and the element name is deliberate: the file must still be
  // read as XML, and "Delete" must still give type 8.
  dir.WriteFile("var.XmL",
                "<Delete name='Purge'><inputs>$inputs</inputs></Delete>");
  KEL_ConfigObj variables("Params");
  // The field is named without the dollar sign, and its value is the path of the file to read the
  // inputs from, not an input itself.
  variables.AddField("inputs", (dir / "inputs.xml").c_str());
  KEL_Command purge(nullptr);
  ASSERT_EQ(purge.Load(&variables, (dir / "var.XmL").c_str()), 1);
  std::vector<std::string> dirs, files;
  purge.GetInputs(&dirs, &files);
  // "/srv/a/" and "/srv//a" both normalise to "/srv/a", so the three listed folders give two, in
  // the order in which they first appear.
  EXPECT_EQ(dirs, (std::vector<std::string>{"/srv/a", "/srv/b"}));
  EXPECT_EQ(files, (std::vector<std::string>{"/srv/f.txt"}));
  EXPECT_EQ(purge.GetType(), 8u);

  // A move stays a move.
  KEL_Command move = MakeCommand(nullptr, 7, KEL_CMD_INPUTS_SAVED_LIST);
  ASSERT_EQ(move.ExportXml((dir / "move.xml").c_str(), KEL_COMMAND_XML_CREATE),
            1);
  KEL_Command back(nullptr);
  ASSERT_EQ(back.Load(nullptr, (dir / "move.xml").c_str()), 1);
  EXPECT_EQ(back.GetType(), 7u);
}

// Each case must make Load return 0, and where a report text is given, that text must be part of a
// captured report. A null text checks the return value alone, as for the XML that breaks off in
// h.xml.
TEST(UserCommand, RefusedFilesAndHeaders) {
  TempDir dir;
  struct Case {
    const char *file;
    const char *content;
    const char *report;
  } cases[] = {
      {"noext", "", "Invalid Quorix Command file - "},
      {"a.txt", "x", "Unsupported Quorix command format - TXT"},
      {"b.xml", "<zip name='x'><inputs>SAVED-LIST</inputs></zip>",
       "Unsupported command type - ZIP"},
      {"c.xml", "<search name=''><inputs>SAVED-LIST</inputs></search>",
       "Command name is missing"},
      {"d.xml", "<search name='s'></search>",
       "Command inputs section is missing."},
      {"e.xml", "<search name='s'><inputs>$nope</inputs></search>",
       "Invalid inputs variable name - $nope"},
      {"f.xml", "<search name='s'><inputs><disk>/a</disk></inputs></search>",
       "Invalid input type - DISK"},
      {"g.xml", "<search name='s'><inputs><dir></dir></inputs></search>",
       "Input directory name is missing"},
      {"h.xml", "<search name='s'", nullptr},
      // The search engine's own form while no search engine is registered:
      // refused, not imported with empty settings.
      {"i.xml",
       "<search name='Weekly'><inputs>USER-PARAMS</inputs>"
       "<rules><rule type='name'>*.log</rule></rules>"
       "<options><overwrite>1</overwrite></options></search>",
       "No engine reads search command settings - Weekly"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir.WriteFile(c.file, c.content);
    // A new capture for each case keeps the report of one file from satisfying the check of the
    // next.
    ReportCapture reports;
    KEL_Command command(nullptr);
    EXPECT_EQ(command.Load(nullptr, path.c_str()), 0);
    if (c.report) {
      EXPECT_TRUE(reports.HasSubstring(c.report)) << reports.texts().size();
    }
  }

  // A stored header with "UseDefaultInputs" decides over "InputsMode"; a
  // different "FileType" is refused.
  KEL_ConfigObj stored("Command");
  // The source uses the current-directory mode, so reading back the user-parameters mode can only
  // come from the added "UseDefaultInputs" field.
  KEL_Command source = MakeCommand(nullptr, 3, KEL_CMD_INPUTS_CURRENT_DIR);
  source.Serialize(&stored);
  stored.AddField("UseDefaultInputs", uint32_t{1});
  KEL_Command read(nullptr);
  ASSERT_EQ(read.Deserialize(&stored), 1);
  EXPECT_EQ(read.GetInputsMode(), KEL_CMD_INPUTS_USER_PARAMS);
  stored.SetField("FileType", uint32_t{1006});
  ReportCapture reports;
  EXPECT_EQ(KEL_Command(nullptr).Deserialize(&stored), 0);
  EXPECT_TRUE(reports.Has("Invalid command file."));
  // 1007 gets past the file type check, so the refusal that follows is due to the deleted
  // "CommandData" and brings a different report.
  stored.SetField("FileType", uint32_t{1007});
  stored.DeleteField("CommandData");
  EXPECT_EQ(KEL_Command(nullptr).Deserialize(&stored), 0);
  EXPECT_TRUE(reports.HasSubstring(": Error Loading Command Data"));
}

// An operation whose stored form is damaged when it holds "Damaged"; what it
// read first may already make it change files ("Moves").
class DamageableOperation : public KEL_GenericCommandOperation {
public:
  explicit DamageableOperation(uint32_t type)
      : KEL_GenericCommandOperation(type) {}
  // "Moves" has to be read before the damage is noticed. A failed load then still leaves m_moves
  // set, and IsChangingFiles can answer for an operation that was only partly read.
  int Deserialize(const KEL_ConfigObj *data) override {
    uint32_t moves = 0;
    if (data->GetField("Moves", &moves))
      m_moves = moves != 0;
    if (data->IsFieldExists("Damaged"))
      return 0;
    return KEL_GenericCommandOperation::Deserialize(data);
  }
  // Either source is enough: the flag from the data or the answer of the base class for this type.
  // A type that already counts as changing files stays so without "Moves".
  int IsChangingFiles() const override {
    return m_moves || KEL_GenericCommandOperation::IsChangingFiles();
  }

private:
  bool m_moves = false;
};

std::unique_ptr<KEL_CommandOperation> MakeDamageable(KEL_QuorConfigUser *,
                                                     uint32_t type) {
  return std::make_unique<DamageableOperation>(type);
}

// Fills the runner entry of both descriptors. The test loads operations without running them, so
// the result is of no importance.
int RunNothing(KEL_TaskManager *, KEL_CommandOperation *, uint32_t,
               const char *, const KEL_List<uint32_t> *,
               const KEL_List<uint32_t> *, uint32_t) {
  return 0;
}

// Combines the KEL_ENGINE_TYPE bits of the listed types into one mask. Being constexpr, it can be
// used in the constant descriptors below.
constexpr uint32_t Types(std::initializer_list<uint32_t> types) {
  uint32_t bits = 0;
  for (uint32_t type : types)
    bits |= KEL_ENGINE_TYPE(type);
  return bits;
}

// Together the two descriptors cover types 0 to 10 with no type in both. The changesFiles member
// is not named here and is therefore zero.
const tagKEL_ENGINE_DESCRIPTOR kReadingEngine = {
    .name = "reading test engine",
    .commandTypes = Types({0, 2, 3, 4, 5, 10}),
    .runner = RunNothing,
    .operationFactory = MakeDamageable,
};
const tagKEL_ENGINE_DESCRIPTOR kChangingEngine = {
    .name = "changing test engine",
    .commandTypes = Types({1, 6, 7, 8, 9}),
    .runner = RunNothing,
    .operationFactory = MakeDamageable,
    .changesFiles = 1,
};

// A load that fails is tolerated only if the run would leave files alone. In that case
// LoadOperation returns 1 with an operation; otherwise it returns 0, leaves the pointer null and
// reports the error.
TEST(UserCommand, DamagedDataRefusedWhenARunWouldChangeFiles) {
  ASSERT_EQ(KEL_RegisterEngine(&kReadingEngine), 1);
  ASSERT_EQ(KEL_RegisterEngine(&kChangingEngine), 1);
  struct Case {
    uint32_t type;
    bool movesRead;
    // Types 0 and 10 are refused although their engine does not set changesFiles, so that flag is
    // not the only thing that decides. Types 2 and 5 appear twice: damaged data alone still runs,
    // but with "Moves" read first it is refused.
    bool runs;
  } cases[] = {
      {0, false, false},  {1, false, false}, {2, false, true},
      {2, true, false},   {3, false, true},  {4, false, true},
      {5, false, true},   {5, true, false},  {6, false, false},
      {7, false, false},  {8, false, false}, {9, false, false},
      {10, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) +
                 (c.movesRead ? " moving" : ""));
    KEL_Command command(nullptr);
    command.SetName("Nightly");
    command.SetType(c.type);
    if (c.movesRead)
      command.GetData()->AddField("Moves", uint32_t{1});
    command.GetData()->AddField("Damaged", uint32_t{1});
    ReportCapture reports;
    std::unique_ptr<KEL_CommandOperation> operation;
    EXPECT_EQ(command.LoadOperation(&operation), c.runs ? 1 : 0);
    EXPECT_EQ(operation != nullptr, c.runs);
    const std::string message = std::string("Error loading ") +
                                KEL_CommandInfo::GetTypeName(c.type) +
                                " command - Nightly";
    // The report must be there exactly when the operation is refused; a tolerated failure must not
    // produce it in this form.
    EXPECT_EQ(reports.Has(message, 5), !c.runs);
  }
  // Sound data always loads.
  KEL_Command sound(nullptr);
  sound.SetType(8);
  std::unique_ptr<KEL_CommandOperation> operation;
  EXPECT_EQ(sound.LoadOperation(&operation), 1);
  // Registration is global, so it has to be undone here. The refusal of "i.xml" in an earlier test
  // depends on no search engine being registered, whatever order the tests run in.
  KEL_UnregisterEngine(&kReadingEngine);
  KEL_UnregisterEngine(&kChangingEngine);
}

// ---- the store
// ---------------------------------------------------------------

class CommandStore : public ::testing::Test {
protected:
  // Only the data folder is made here. The commands folder below it is left to the store, which
  // lets the tests check how it is created.
  void SetUp() override {
    user.SetDataDirectory((dir / "data").c_str());
    ::mkdir((dir / "data").c_str(), 0700);
    user.SetConfigFileName((dir / "user.qzn").c_str());
  }
  // Lists the names in the commands folder, skipping those that start with a dot. A missing folder
  // gives an empty list. The sort is needed because readdir promises no order.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR *d = ::opendir((dir / "data/commands").c_str())) {
      while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.')
          names.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Follows the headers in list order without sorting, since the tests for moving commands depend
  // on that order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto *n = store()->GetHead(); n; n = n->GetNext())
      names.emplace_back(n->GetName());
    return names;
  }
  // The cast lets the const helpers reach the list through a getter that needs a non-const object.
  KEL_CommandList *store() const {
    return const_cast<KEL_QuorUserData &>(user).GetCommandList();
  }
  // Returns the store's own result, 1 or 0, instead of asserting it, so that tests can also expect
  // an add to fail.
  int Add(const char *name, uint32_t type = 0, const char *key = "") {
    KEL_Command command(&user);
    command.SetName(name);
    command.SetType(type);
    command.SetShortcut(key);
    FillData(command.GetData());
    return store()->AddCommand(&command, nullptr);
  }
  // The user configuration as stored, read back into a fresh one.
  std::vector<std::string> StoredNames() {
    // Reading the file into a second object shows what was really saved; a change made only in
    // memory would be missing here.
    KEL_QuorUserData other(nullptr);
    KEL_ConfigObj object("x");
    // The fatal ASSERT macros return without a value and so cannot be used in a function that
    // returns one; hence EXPECT.
    EXPECT_EQ(object.Load((dir / "user.qzn").c_str()), 1);
    other.Deserialize(&object, KEL_UCFG_COMMANDS);
    std::vector<std::string> names;
    for (auto *n = other.GetCommandList()->GetHead(); n; n = n->GetNext()) {
      names.emplace_back(n->GetName());
    }
    return names;
  }

  // Declared before the user data so that it is destroyed after it: the folder outlives the object
  // that works in it.
  TempDir dir;
  KEL_QuorUserData user{nullptr};
};

TEST_F(CommandStore, FileOperationsKeepOneFileEachInOrder) {
  ASSERT_EQ(Add("alpha", 0, "F2"), 1);
  ASSERT_EQ(Add("beta", 8), 1);
  // The file name is the id padded to four digits. Ids start at 0, so alpha gets 0000.qzn and beta
  // 0001.qzn.
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000.qzn", "0001.qzn"}));
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"alpha", "beta"}));

  ASSERT_EQ(store()->RenameCommand("beta", "gamma"), 1);
  KEL_CommandInfo *info = nullptr;
  ASSERT_EQ(store()->GetCommandInfo("gamma", &info), 1);
  KEL_Command loaded(&user);
  // Loading from the file shows that the rename reached the stored command and not just its
  // header, and that the id stayed 1.
  ASSERT_EQ(store()->LoadCommand(info, &loaded), 1);
  EXPECT_STREQ(loaded.GetName(), "gamma");
  EXPECT_EQ(loaded.GetId(), 1u);

  ASSERT_EQ(store()->CopyCommand("alpha", "alpha copy"), 1);
  ASSERT_EQ(store()->GetCommandInfo("alpha copy", &info), 1);
  EXPECT_EQ(info->GetId(), 2u);
  // A shortcut can belong to one command only, so the copy starts without one and alpha keeps F2.
  EXPECT_STREQ(info->GetShortcut(), "");
  ASSERT_EQ(store()->GetCommandInfo("alpha", &info), 1);
  EXPECT_STREQ(info->GetShortcut(), "F2");

  // Both exports are taken while gamma exists, to be imported again once before and once after it
  // is deleted.
  ASSERT_EQ(store()->ExportCommandQzn("gamma", (dir / "out.qzn").c_str()), 1);
  ASSERT_EQ(store()->ExportCommandXml("gamma", (dir / "out.xml").c_str()), 1);
  ReportCapture reports;
  EXPECT_EQ(store()->ImportCommand(nullptr, (dir / "out.xml").c_str(), nullptr),
            0);
  EXPECT_TRUE(reports.Has("Duplicate command name - gamma"));
  ASSERT_EQ(store()->DeleteCommand("gamma"), 1);
  KEL_CommandInfo *imported = nullptr;
  ASSERT_EQ(
      store()->ImportCommand(nullptr, (dir / "out.xml").c_str(), &imported), 1);
  // The id of a deleted command is not used again: ids 0 to 2 have been given out, so the import
  // gets 3 although 1 is free.
  EXPECT_EQ(imported->GetId(), 3u);
  EXPECT_EQ(imported->GetType(), 8u);
  // This import is refused because gamma is back in the list since the XML import.
  ASSERT_EQ(store()->ImportCommand(nullptr, (dir / "out.qzn").c_str(), nullptr),
            0);
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"0000.qzn", "0002.qzn", "0003.qzn"}));

  // The order before this was alpha, alpha copy, gamma, as an import is added at the end.
  ASSERT_EQ(store()->MoveCommandUp("gamma"), 1);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"alpha", "gamma", "alpha copy"}));
  ASSERT_EQ(store()->MoveCommandUp("alpha"), 1); // first stays first
  ASSERT_EQ(store()->MoveCommandDown("alpha"), 1);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"gamma", "alpha", "alpha copy"}));
  EXPECT_EQ(StoredNames(), Names());

  // A header whose file is gone still goes.
  ASSERT_EQ(::unlink((dir / "data/commands/0000.qzn").c_str()), 0);
  ASSERT_EQ(store()->DeleteCommand("alpha"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"gamma", "alpha copy"}));
  // The explicit uint32_t picks the overload that takes an id rather than a name.
  EXPECT_EQ(store()->DeleteCommand(uint32_t{99}), 0);
  EXPECT_TRUE(reports.Has("Invalid command id - 99"));
}

TEST_F(CommandStore, CommandFoldersArePrivate) {
  // A folder that cannot be examined gives 0, which never equals 0700, so a missing folder fails
  // the check as well.
  auto mode = [](const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0u;
  };
  // With this mask a folder made with the usual 0777 would end up as 0755. The result is 0700 only
  // if the store asks for it. The old mask is restored before the checks, as it applies to the
  // whole process.
  const mode_t previous = ::umask(022);
  ASSERT_EQ(Add("shared"), 1);
  // With a user name set, commands go to that user's own folder, which adds three levels below
  // data that must be private too.
  store()->SetUserName("ann");
  ASSERT_EQ(Add("own"), 1);
  ::umask(previous);
  for (const char *folder :
       {"data/commands", "data/users", "data/users/ann", "data/users/ann/commands"}) {
    EXPECT_EQ(mode(dir / folder), 0700u) << folder;
  }
}

TEST_F(CommandStore, IdsGrowOnFailureAndLoadsSetThemAboveStoredIds) {
  ASSERT_EQ(Add("one"), 1);
  // The commands folder cannot be reached: the add fails and leaves nothing.
  const std::string data = dir / "data";
  ASSERT_EQ(::rename((data + "/commands").c_str(), (dir / "moved").c_str()), 0);
  // A plain file now has the folder's name, so the folder can neither be used nor created.
  dir.WriteFile("data/commands", "not a folder");
  ReportCapture reports;
  EXPECT_EQ(Add("two"), 0);
  EXPECT_TRUE(reports.HasSubstring("Cannot create commands directory - "));
  EXPECT_EQ(Names(), (std::vector<std::string>{"one"}));
  // "one" took id 0 and the failed "two" used up 1, so the next is 2 although the list holds one
  // command.
  EXPECT_EQ(store()->GetNextCommandId(), 2u);

  KEL_ConfigObj headers("CommandList");
  for (uint32_t id : {3u, 9u}) {
    KEL_CommandInfo info;
    info.SetName(("c" + std::to_string(id)).c_str());
    info.SetId(id);
    info.SetType(0);
    info.Serialize(headers.AddChildObj(info.GetName()));
  }
  ASSERT_EQ(store()->Deserialize(&headers), 1);
  // The highest stored id is 9, so counting goes on at 10; continuing from 2 would sooner or later
  // meet 3 and 9 again.
  EXPECT_EQ(store()->GetNextCommandId(), 10u);
}

TEST_F(CommandStore, ImportClearsABoundShortcutAndSaveCommandNeedsAHeader) {
  ASSERT_EQ(Add("bound", 0, "Ctrl+B"), 1);
  KEL_Command incoming = MakeCommand(&user, 3, KEL_CMD_INPUTS_SAVED_LIST);
  incoming.SetName("Bound"); // differs in case only: accepted
  incoming.SetShortcut("Ctrl+B");
  {
    // The inner scope ends this capture before the second one below is set up.
    ReportCapture cleared;
    ASSERT_EQ(store()->ImportCommand(&incoming), 1);
    EXPECT_TRUE(cleared.Has(
        "Keyboard shortcut already in use, cleared - Ctrl+B (Bound)"));
  }
  KEL_CommandInfo *info = nullptr;
  ASSERT_EQ(store()->GetCommandInfo("Bound", &info), 1);
  EXPECT_STREQ(info->GetShortcut(), "");

  incoming.SetInputsMode(KEL_CMD_INPUTS_CURRENT_DIR);
  ASSERT_EQ(store()->SaveCommand(&incoming), 1);
  // The pointer was fetched before the save, so this also shows that SaveCommand updates the
  // existing header in place.
  EXPECT_EQ(info->GetInputsMode(), KEL_CMD_INPUTS_CURRENT_DIR);
  ASSERT_EQ(store()->DeleteCommand("Bound"), 1);
  ReportCapture reports;
  // The command still carries id 1 from its import, but the header with that id has been deleted,
  // and SaveCommand does not create a new one.
  EXPECT_EQ(store()->SaveCommand(&incoming), 0);
  EXPECT_TRUE(reports.Has("Invalid command id - 1"));
}

TEST_F(CommandStore, ImportRefusesNamesThatWouldLeaveTheirFolder) {
  ASSERT_EQ(Add("plain"), 1);
  ASSERT_EQ(store()->ExportCommandXml("plain", (dir / "plain.xml").c_str()), 1);
  const std::string xml = qrxtest::ReadFile(dir / "plain.xml");
  for (const char *bad : {"", ".", "..", "../up", "a/b", "/abs"}) {
    SCOPED_TRACE(bad);
    KEL_Command incoming = MakeCommand(&user, 3, KEL_CMD_INPUTS_SAVED_LIST);
    incoming.SetName(bad);
    ReportCapture reports;
    EXPECT_EQ(store()->ImportCommand(&incoming), 0);
    EXPECT_TRUE(reports.Has(std::string("Invalid command name - ") + bad));
    // The same name read from a command file.
    std::string renamed = xml;
    // The first "plain" in the exported text is taken as the name; the assertion keeps replace
    // from being called with npos, which would throw.
    const size_t at = renamed.find("plain");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 5, bad);
    dir.WriteFile("bad.xml", renamed);
    EXPECT_EQ(store()->ImportCommand(nullptr, (dir / "bad.xml").c_str(), nullptr), 0);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain"}));
  // Twelve refused imports, two for each name, must leave neither a header nor a file behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000.qzn"}));
  // Dots inside a name stay importable.
  KEL_Command dotted = MakeCommand(&user, 3, KEL_CMD_INPUTS_SAVED_LIST);
  dotted.SetName("v1.2 backup");
  EXPECT_EQ(store()->ImportCommand(&dotted), 1);
}

// Every other way a name enters the store follows the import's rule: the
// list's own changes refuse it; a name read with the configuration (a load,
// a restore) is reported and kept so the user can see and rename it.
TEST_F(CommandStore, NamesAreCheckedWhereverTheyEnter) {
  ASSERT_EQ(Add("plain"), 1);
  for (const char *bad : {"", ".", "..", "../../escaped", "a/b", "/abs"}) {
    SCOPED_TRACE(bad);
    const std::string told = std::string("Invalid command name - ") + bad;
    ReportCapture reports;
    EXPECT_EQ(Add(bad), 0);
    EXPECT_EQ(store()->RenameCommand("plain", bad), 0);
    EXPECT_EQ(store()->CopyCommand("plain", bad), 0);
    // Three refused calls give one report each. A higher count would mean that a name was reported
    // twice on its way through the store.
    EXPECT_EQ(reports.count(), 3u);
    for (const std::string &text : reports.texts()) EXPECT_EQ(text, told);
    EXPECT_EQ(KEL_CommandList::IsValidName(bad), 0);
  }
  EXPECT_EQ(KEL_CommandList::IsValidName(nullptr), 0);
  EXPECT_EQ(KEL_CommandList::IsValidName("v1.2 backup"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000.qzn"}));

  KEL_ConfigObj headers("CommandList");
  for (const char *name : {"kept", "../../escaped"}) {
    KEL_CommandInfo info;
    info.SetName(name);
    // The first letter tells the two names apart: "kept" gets id 4, the other 5.
    info.SetId(name[0] == 'k' ? 4 : 5);
    info.SetType(6);
    info.Serialize(headers.AddChildObj(info.GetName()));
  }
  ReportCapture reports;
  ASSERT_EQ(store()->Deserialize(&headers), 1);
  EXPECT_EQ(reports.texts(),
            (std::vector<std::string>{"Invalid command name - ../../escaped"}));
  // Both headers are in the list in their stored order, and "plain" is gone because loading
  // replaces what was there.
  EXPECT_EQ(Names(), (std::vector<std::string>{"kept", "../../escaped"}));
}

} // namespace
