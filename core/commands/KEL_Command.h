#pragma once
// A whole saved user command: its header, the settings of its engine's
// operation ("CommandData") and its saved inputs ("InputDirs",
// "InputFiles": one empty text field per path, named by the path).
//
// Forms: the native form is a configuration object ("FileType" 1007, the
// header fields and the three child objects), saved atomically as a 0600
// file; the XML form is one element named after the command type with the
// attribute name, the inputs, the shortcut and the operation's elements.
// The operation's part of either form is handled by the type's
// KEL_CommandOperation (see KEL_CommandOperation.h).
//
// Failures are reported at level 5 and return 0 (or none); a failed load
// keeps what it read before the failure, so callers load into a fresh
// command. Nothing throws.
//
// Ownership: the command owns its three objects; the user configuration is
// borrowed and must outlive it. Copies are deep. A command belongs to the
// thread that made it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/commands/KEL_CommandInfo.h"
#include "core/commands/KEL_CommandOperation.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"

class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;
class KEL_XmlFile;

// File mode the exports pass to the XML writer (create for writing).
inline constexpr uint32_t KEL_COMMAND_XML_CREATE = 1556;

class KEL_Command : public KEL_CommandInfo {
public:
  explicit KEL_Command(KEL_QuorConfigUser *user);
  ~KEL_Command() override = default;
  KEL_Command(const KEL_Command &other);
  KEL_Command &operator=(const KEL_Command &other);

  // A new command equal to this one (the caller owns it), or none.
  KEL_Command *Clone() const;
  // Makes this command equal to `other` through the native form; the result
  // of Deserialize.
  int SetContent(const KEL_Command *other);
  // A new header equal to this command's (the caller owns it), or none
  // after "Cannot create command info object".
  KEL_CommandInfo *CreateCommandInfo() const;

  // Clears `object`, then writes the header and the three child objects.
  int Serialize(KEL_ConfigObj *object) const;
  // Reads the header, then "CommandData" ("%s: Error Loading Command Data"
  // when missing), "InputDirs" and "InputFiles" (silently required).
  int Deserialize(const KEL_ConfigObj *object);

  // The saved inputs in stored order, one node per path (the node's name).
  int GetInputs(KEL_List<uint32_t> *dirs, KEL_List<uint32_t> *files) const;
  int GetInputs(std::vector<std::string> *dirs,
                std::vector<std::string> *files) const;
  // Replaces the saved inputs with the lists' node names (either may be
  // none). 1, or 0 when memory runs out.
  int SetInputs(const KEL_List<uint32_t> *dirs,
                const KEL_List<uint32_t> *files);
  int SetInputs(const std::vector<std::string> &dirs,
                const std::vector<std::string> &files);

  KEL_ConfigObj *GetData() { return &m_data; }
  const KEL_ConfigObj *GetData() const { return &m_data; }
  KEL_ConfigObj *GetInputDirs() { return &m_inputDirs; }
  KEL_ConfigObj *GetInputFiles() { return &m_inputFiles; }
  KEL_QuorConfigUser *GetUserConfig() const { return m_user; }

  // Saves the native form at `path` ("Error saving command - %s").
  int Save(const char *path) const;
  // Loads by extension, compared upper-cased: "QZN" native, "XML" XML;
  // none: "Invalid Quorix Command file - %s"; other: "Unsupported Quorix
  // command format - %s". `variables` resolves "$name" inputs of XML files.
  int Load(const KEL_ConfigObj *variables, const char *path);
  // "Error loading command - %s" when the file cannot be read.
  int LoadQzn(const char *path);
  int LoadXml(const KEL_ConfigObj *variables, const char *path,
              uint32_t fileMode = 0);
  // Reads type, name, inputs and shortcut from the document's first element
  // and hands that element out; the operation's part is read by LoadXml.
  int ImportXml(const KEL_ConfigObj *variables, const KEL_XmlFile *document,
                const KEL_XmlElement **commandElement);
  // Replaces the saved inputs with the DIR and FILE children of `inputs`.
  int ImportXmlInputs(const KEL_XmlElement *inputs);

  int ExportXml(const char *path, uint32_t fileMode) const;
  int ExportXml(KEL_XmlExporter *exporter) const;

  // The operation a run of this command uses, read from its data. When the
  // data cannot be read, a run that could change files (organise, copy,
  // move, delete, synchronise, or settings already read that would) and
  // the search and monitoring types are refused with "Error loading %s
  // command - %s" (type name, command name); analyses, duplicate searches
  // and hashing run with default options for what was not read. 1 and the
  // operation in *out, or 0.
  int LoadOperation(std::unique_ptr<KEL_CommandOperation> *out) const;

private:
  int ImportOperation(const KEL_XmlElement *element);

  KEL_QuorConfigUser *m_user; // borrowed
  KEL_ConfigObj m_data{"CommandData"};
  KEL_ConfigObj m_inputDirs{"InputDirs"};
  KEL_ConfigObj m_inputFiles{"InputFiles"};
};
