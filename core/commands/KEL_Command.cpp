/*
 * Holds a command and moves it between memory, a tree of config fields and XML. The operation's
 * settings are kept as a config tree, and the inputs as two config objects whose field names are
 * the paths. Load picks a reader by file extension; for XML, ImportXml must run before
 * ImportOperation, because the command type it sets decides which operation object reads the rest.
 * Operation objects are built for the moment from the type and the stored settings, both when
 * exporting and when a caller asks for one. Most loaders change the command as they go, so after a
 * returned 0 it can hold a mix of old and new parts.
 */
#include "core/commands/KEL_Command.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/config/KEL_XmlExporter.h"
#include "core/config/KEL_XmlImporter.h"
#include "core/base/KEL_InputKind.h"
#include "core/commands/KEL_CommandTypeTable.h"
#include "platform/config/KEL_Field.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_Text.h"
#include "platform/xml/KEL_XmlElement.h"
#include "platform/xml/KEL_XmlFile.h"
#include "platform/xml/KEL_XmlParser.h"
#include "platform/xml/KEL_XmlText.h"

namespace {

constexpr size_t kPathMax = 4096;
constexpr size_t kVariableMax = 4096;

// The words an INPUTS element can hold in place of a path list. ExportXml writes the mode through
// GetInputsModeName, so the words there and here have to agree for an exported command to load
// again.
constexpr tagKEL_XML_ENUM kInputsModes[] = {
    {KEL_CMD_INPUTS_SAVED_LIST, "SAVED-LIST"},
    {KEL_CMD_INPUTS_USER_PARAMS, "USER-PARAMS"},
    {KEL_CMD_INPUTS_CURRENT_DIR, "CURRENT-DIR"},
    {0, nullptr}};

// Puts a clone of `from` into `parent`. Once AddField succeeds the clone belongs to the parent; if
// it fails the clone is still ours and is deleted here.
int CopyChild(const KEL_ConfigObj &from, KEL_ConfigObj *parent) {
  KEL_Field *copy = from.Clone();
  if (!copy)
    return 0;
  if (!parent->AddField(copy)) {
    delete copy;
    return 0;
  }
  return 1;
}

// Reads a path list back out of a config object: the names are the paths, the field values carry
// nothing. The strings are copied, so the result stays valid when the object is cleared later.
// Fields that cannot be read or have no name are skipped.
std::vector<std::string> FieldNames(const KEL_ConfigObj &object) {
  std::vector<std::string> names;
  const size_t count = object.GetFieldCount();
  for (size_t i = 0; i < count; ++i) {
    KEL_Field *field = nullptr;
    if (object.GetFieldByIndex(i, &field) && field->GetName())
      names.emplace_back(field->GetName());
  }
  return names;
}

} // namespace

KEL_Command::KEL_Command(KEL_QuorConfigUser *user) : m_user(user) {}

KEL_Command::KEL_Command(const KEL_Command &other)
    : KEL_CommandInfo(other), m_user(other.m_user) {
  m_data.CopyFrom(other.m_data);
  m_inputDirs.CopyFrom(other.m_inputDirs);
  m_inputFiles.CopyFrom(other.m_inputFiles);
}

KEL_Command &KEL_Command::operator=(const KEL_Command &other) {
  if (this == &other)
    return *this;
  KEL_CommandInfo::operator=(other);
  m_user = other.m_user;
  m_data.CopyFrom(other.m_data);
  m_inputDirs.CopyFrom(other.m_inputDirs);
  m_inputFiles.CopyFrom(other.m_inputFiles);
  return *this;
}

// Copies through SetContent rather than the copy constructor, so that a copy that fails part way
// gives null instead of an incomplete command. The caller owns the result.
KEL_Command *KEL_Command::Clone() const {
  std::unique_ptr<KEL_Command> copy(new (std::nothrow) KEL_Command(m_user));
  if (!copy || !copy->SetContent(this))
    return nullptr;
  return copy.release();
}

// Copies by a round trip through a config tree. The tree is complete before Deserialize changes
// anything here, so a failed Serialize leaves this command as it was. The user pointer is not in
// the tree: this command keeps its own.
int KEL_Command::SetContent(const KEL_Command *other) {
  if (!other)
    return 0;
  KEL_ConfigObj object("Command");
  if (!other->Serialize(&object))
    return 0;
  return Deserialize(&object);
}

KEL_CommandInfo *KEL_Command::CreateCommandInfo() const {
  KEL_ConfigObj object("CmdInfo");
  // The qualified call bypasses this class's Serialize, so the tree gets the base part only,
  // without operation settings or inputs.
  if (!KEL_CommandInfo::Serialize(&object))
    return nullptr;
  std::unique_ptr<KEL_CommandInfo> info(new (std::nothrow) KEL_CommandInfo());
  if (!info) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create command info object");
    return nullptr;
  }
  if (!info->Deserialize(&object))
    return nullptr;
  return info.release();
}

int KEL_Command::Serialize(KEL_ConfigObj *object) const {
  if (!object)
    return 0;
  // Whatever the caller's object held goes first; a leftover child of the same name could
  // otherwise be taken for this command's when the tree is read back.
  object->Clear();
  return KEL_CommandInfo::Serialize(object) && CopyChild(m_data, object) &&
                 CopyChild(m_inputDirs, object) &&
                 CopyChild(m_inputFiles, object)
             ? 1
             : 0;
}

int KEL_Command::Deserialize(const KEL_ConfigObj *object) {
  if (!object || !KEL_CommandInfo::Deserialize(object))
    return 0;
  // All three children must be present, even for a command with no inputs, where the lists are
  // merely empty. They are taken over one by one: a tree lacking only "InputFiles" returns 0 after
  // the info, the settings and the folders have already been replaced.
  const KEL_ConfigObj *data = object->GetChildObj("CommandData");
  if (!data) {
    KEL_REPORT(KEL_LEVEL_ERROR, "%s: Error Loading Command Data", GetName());
    return 0;
  }
  if (!m_data.CopyFrom(*data))
    return 0;
  const KEL_ConfigObj *dirs = object->GetChildObj("InputDirs");
  if (!dirs || !m_inputDirs.CopyFrom(*dirs))
    return 0;
  const KEL_ConfigObj *files = object->GetChildObj("InputFiles");
  if (!files || !m_inputFiles.CopyFrom(*files))
    return 0;
  return 1;
}

int KEL_Command::GetInputs(KEL_List<uint32_t> *dirs,
                           KEL_List<uint32_t> *files) const {
  if (!dirs || !files)
    return 0;
  // Both lists are emptied before filling, so results of an earlier call do not mix in. When an
  // item cannot be added, the items before it stay in the lists.
  dirs->RemoveAll();
  files->RemoveAll();
  for (const std::string &path : FieldNames(m_inputDirs)) {
    if (!dirs->AddItem(KEL_INPUT_DIRECTORY, path.c_str()))
      return 0;
  }
  for (const std::string &path : FieldNames(m_inputFiles)) {
    if (!files->AddItem(KEL_INPUT_FILE, path.c_str()))
      return 0;
  }
  return 1;
}

int KEL_Command::GetInputs(std::vector<std::string> *dirs,
                           std::vector<std::string> *files) const {
  if (!dirs || !files)
    return 0;
  *dirs = FieldNames(m_inputDirs);
  *files = FieldNames(m_inputFiles);
  return 1;
}

// Replaces both path lists; a null list leaves that kind empty rather than unchanged, and nodes
// without a name are skipped. The inputs mode is not touched, so a caller that wants these paths
// used as the saved list has to set the mode itself.
int KEL_Command::SetInputs(const KEL_List<uint32_t> *dirs,
                           const KEL_List<uint32_t> *files) {
  m_inputDirs.Clear();
  m_inputFiles.Clear();
  if (dirs) {
    for (auto *node = dirs->GetHead(); node; node = node->GetNext()) {
      if (node->GetName() && !m_inputDirs.AddField(node->GetName(), ""))
        return 0;
    }
  }
  if (files) {
    for (auto *node = files->GetHead(); node; node = node->GetNext()) {
      if (node->GetName() && !m_inputFiles.AddField(node->GetName(), ""))
        return 0;
    }
  }
  return 1;
}

// Paths are stored just as given; only the XML import normalizes them first.
int KEL_Command::SetInputs(const std::vector<std::string> &dirs,
                           const std::vector<std::string> &files) {
  m_inputDirs.Clear();
  m_inputFiles.Clear();
  for (const std::string &path : dirs) {
    if (!m_inputDirs.AddField(path.c_str(), ""))
      return 0;
  }
  for (const std::string &path : files) {
    if (!m_inputFiles.AddField(path.c_str(), ""))
      return 0;
  }
  return 1;
}

int KEL_Command::Save(const char *path) const {
  // The path is tested before Serialize runs, so a null path costs no work and is reported like a
  // failed write.
  KEL_ConfigObj object(GetName());
  if (!path || !Serialize(&object) || !object.Save(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error saving command - %s", path ? path : "");
    return 0;
  }
  return 1;
}

int KEL_Command::Load(const KEL_ConfigObj *variables, const char *path) {
  if (!path)
    return 0;
  const char *slash = std::strrchr(path, '/');
  // The dot is searched after the last slash only, so a dot in a folder name is not taken for an
  // extension: "/a.b/cmd" has none and is refused, while "/a.b/cmd.v2.qzn" gives "qzn".
  const char *dot = std::strrchr(slash ? slash + 1 : path, '.');
  if (!dot) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid Quorix Command file - %s", path);
    return 0;
  }
  std::string extension(dot + 1);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char &c : extension)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (extension == "QZN")
    return LoadQzn(path);
  if (extension == "XML")
    return LoadXml(variables, path, 0);
  KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported Quorix command format - %s",
             extension.c_str());
  return 0;
}

// The file is read into a separate tree first, so one that cannot be loaded leaves the command
// unchanged.
int KEL_Command::LoadQzn(const char *path) {
  KEL_ConfigObj object("Command");
  if (!path || !object.Load(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading command - %s", path ? path : "");
    return 0;
  }
  return Deserialize(&object);
}

int KEL_Command::LoadXml(const KEL_ConfigObj *variables, const char *path,
                         uint32_t) {
  KEL_XmlParser parser(1, 1);
  KEL_XmlFile document;
  if (!path || !parser.LoadXmlFile(path, &document)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading XML command file - %s",
               path ? path : "");
    return 0;
  }
  // `element` points into `document`, or stays null on failure, so the document has to live until
  // ImportOperation has finished with it.
  const KEL_XmlElement *element = nullptr;
  if (!ImportXml(variables, &document, &element))
    return 0;
  return ImportOperation(element);
}

// Turns the command element into stored settings: an operation object of the current type parses
// the XML, then writes itself into m_data. The old settings are dropped at the start, and a failed
// Serialize clears m_data again so that half-written settings are not kept.
int KEL_Command::ImportOperation(const KEL_XmlElement *element) {
  m_data.Clear();
  std::unique_ptr<KEL_CommandOperation> operation =
      KEL_CreateCommandOperation(m_user, GetType());
  if (!operation || !operation->ImportXml(element, this))
    return 0;
  if (!operation->Serialize(&m_data)) {
    m_data.Clear();
    return 0;
  }
  return 1;
}

// Reads the parts common to the command types: type from the root element's name, then name,
// inputs and shortcut. Each is set as soon as it is read, so an error further down leaves the
// earlier ones changed. `commandElement` is written only on success.
int KEL_Command::ImportXml(const KEL_ConfigObj *variables,
                           const KEL_XmlFile *document,
                           const KEL_XmlElement **commandElement) {
  const KEL_XmlElement *element =
      document ? document->GetFirstElement() : nullptr;
  if (!element) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid command XML file.");
    return 0;
  }
  if (!*element->GetName()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Command name is missing.");
    return 0;
  }
  const uint32_t type = GetTypeOfName(element->GetName());
  if (type == KEL_COMMAND_NONE) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %s",
               element->GetName());
    return 0;
  }
  SetType(type);

  // A missing NAME attribute gives an unnamed command, but one that is present and empty is an
  // error.
  SetName("");
  if (const char *name = element->GetAttribute("NAME")) {
    if (!*name) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Command name is missing");
      return 0;
    }
    SetName(name);
  }

  if (IsAcceptingInputs(type)) {
    const KEL_XmlElement *inputs = element->GetElement("INPUTS");
    if (!inputs) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Command inputs section is missing.");
      return 0;
    }
    // "$name": the inputs come from the XML file that the caller's variable
    // names.
    KEL_XmlFile inputsDocument;
    const char *text = inputs->GetValue();
    if (text && text[0] == '$') {
      char path[kVariableMax] = {};
      // The lookup skips the dollar sign: "$LIST" asks for the variable "LIST". Its value is the
      // path of the file to load.
      if (!variables || !variables->GetField(text + 1, path, sizeof(path))) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Invalid inputs variable name - %s", text);
        return 0;
      }
      KEL_XmlParser parser(1, 1);
      if (!parser.LoadXmlFile(path, &inputsDocument)) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Error loading inputs XML file - %s", path);
        return 0;
      }
      // From here `inputs` may point into inputsDocument, which is why that document is declared
      // outside this block.
      inputs = inputsDocument.GetElement("INPUTS");
      if (!inputs) {
        KEL_REPORT(KEL_LEVEL_ERROR,
                   "Cannot access INPUTS element in XML file - %s", path);
        return 0;
      }
    }
    // Read again, since `inputs` may now be the other file's element. Only one "$" is followed: a
    // "$name" found in that second file is looked up as a mode word below.
    const char *keyword = inputs->GetValue();
    // An empty inputs element is what an empty saved list exports.
    if (inputs->GetElementCount() > 0 || !keyword || !*keyword) {
      if (!ImportXmlInputs(inputs))
        return 0;
      SetInputsMode(KEL_CMD_INPUTS_SAVED_LIST);
    } else {
      uint32_t mode = 0;
      KEL_XmlImporter importer;
      if (!importer.GetEnumValue(inputs, kInputsModes, KEL_COMMAND_NONE, &mode))
        return 0;
      SetInputsMode(mode);
    }
  }

  // Starts out empty, so a document without a SHORTCUT element clears a shortcut the command had
  // before.
  char shortcut[KEL_COMMAND_TEXT_MAX + 1] = {};
  const KEL_XmlElement *key = element->GetElement("SHORTCUT");
  if (key && key->GetValue())
    KEL_StrnCpy(shortcut, key->GetValue(), sizeof(shortcut));
  SetShortcut(shortcut);
  if (commandElement)
    *commandElement = element;
  return 1;
}

int KEL_Command::ImportXmlInputs(const KEL_XmlElement *inputs) {
  if (!inputs)
    return 0;
  m_inputDirs.Clear();
  m_inputFiles.Clear();
  const size_t count = inputs->GetElementCount();
  for (size_t i = 0; i < count; ++i) {
    const KEL_XmlElement *child = inputs->GetElementAt(i);
    const bool isDir = std::strcmp(child->GetName(), "DIR") == 0;
    if (!isDir && std::strcmp(child->GetName(), "FILE") != 0) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid input type - %s", child->GetName());
      return 0;
    }
    const char *text = child->GetValue();
    if (!text || !*text) {
      KEL_REPORT(KEL_LEVEL_ERROR, isDir ? "Input directory name is missing"
                                        : "Input file name is missing");
      return 0;
    }
    char path[kPathMax];
    // Normalizing comes before the duplicate test, so two spellings that normalize to one path are
    // stored once. Duplicates are skipped without error, and folders and files are checked
    // separately.
    if (!KEL_NormalizePath(text, path, sizeof(path), 1)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Invalid input path - %s", text);
      return 0;
    }
    KEL_ConfigObj *target = isDir ? &m_inputDirs : &m_inputFiles;
    if (target->IsFieldExists(path))
      continue;
    if (!target->AddField(path, ""))
      return 0;
  }
  return 1;
}

// The whole document is built in the exporter before the file is written, so a command that cannot
// be exported does not reach SaveFile.
int KEL_Command::ExportXml(const char *path, uint32_t fileMode) const {
  KEL_XmlExporter exporter;
  if (!ExportXml(&exporter))
    return 0;
  return exporter.SaveFile(path, fileMode);
}

int KEL_Command::ExportXml(KEL_XmlExporter *exporter) const {
  if (!exporter)
    return 0;
  const uint32_t type = GetType();
  if (!KEL_IsCommandTypeKnown(type)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %ld",
               static_cast<long>(type));
    return 0;
  }
  const char *typeName = GetTypeName(type);
  // The name goes into a quoted attribute, so it must be escaped: a raw quote or ampersand in it
  // would break the markup.
  if (!exporter->AddString(0, "<%s name='%s'>", typeName,
                           KEL_XmlEscape(GetName()).c_str())) {
    return 0;
  }
  if (IsAcceptingInputs(type)) {
    if (!exporter->AddString(0, "%s", ""))
      return 0;
    const uint32_t mode = GetInputsMode();
    // Paths are written only in saved-list mode. In the other modes just the mode's word goes out,
    // and paths still stored in the command are left behind.
    if (mode == KEL_CMD_INPUTS_SAVED_LIST) {
      if (!exporter->AddCommandInputs(1, FieldNames(m_inputDirs),
                                      FieldNames(m_inputFiles))) {
        return 0;
      }
    } else if (!exporter->AddString(1, "<inputs>%s</inputs>",
                                    GetInputsModeName(mode))) {
      return 0;
    }
  }
  if (*GetShortcut() &&
      !exporter->AddString(1, "<shortcut>%s</shortcut>",
                           KEL_XmlEscape(GetShortcut()).c_str())) {
    return 0;
  }
  if (!exporter->AddString(0, "%s", ""))
    return 0;
  std::unique_ptr<KEL_CommandOperation> operation =
      KEL_CreateCommandOperation(m_user, type);
  if (!operation)
    return 0;
  // Settings that cannot be read fail the export; there is no falling back to defaults as in
  // LoadOperation, so the file never shows options the command did not hold.
  if (!operation->Deserialize(&m_data)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error loading %s command - %s", typeName,
               GetName());
    return 0;
  }
  if (!operation->ExportXml(exporter, 1))
    return 0;
  return exporter->AddString(0, "%s", "") &&
                 exporter->AddString(0, "</%s>", typeName)
             ? 1
             : 0;
}

// Builds the operation object a run works with from the type and the stored settings. `out` is
// assigned only on success, and the caller then owns the object.
int KEL_Command::LoadOperation(
    std::unique_ptr<KEL_CommandOperation> *out) const {
  if (!out)
    return 0;
  const uint32_t type = GetType();
  std::unique_ptr<KEL_CommandOperation> operation =
      KEL_CreateCommandOperation(m_user, type);
  if (!operation) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported command type - %ld",
               static_cast<long>(type));
    return 0;
  }
  if (!operation->Deserialize(&m_data)) {
    // Only runs that read files may go on with default settings, and only
    // while nothing already read would make them change files.
    const bool readOnlyType =
        type >= 2 && type <= 5 && !KEL_IsCommandTypeChangingFiles(type);
    // The order matters: defaults are filled in first, then the operation is asked whether it
    // would change files, because the failed Deserialize may already have set some options. Type 6
    // is outside the range and fails at once; type 3, if not listed as changing files, goes on to
    // the defaults and that last test.
    if (!readOnlyType || !operation->InitDefaultOptions() ||
        operation->IsChangingFiles()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error loading %s command - %s",
                 GetTypeName(type), GetName());
      return 0;
    }
  }
  *out = std::move(operation);
  return 1;
}
