#pragma once
// What the organiser does to a file that an operation's rules select: one
// of eight action types and its value (a destination folder, or the command
// line of EXECUTE).
//
//   0 COPY-TO          "Copy To: %s"                 folder
//   1 MOVE-TO          "Move To: %s"                 folder
//   2 DELETE           "Delete"                      -
//   3 EXECUTE          "Execute: %s"                 command line
//   4 MOVE-AND-LINK    "Move and Link To: %s"        folder
//   5 COMPRESS         "Compress"                    -
//   6 COMPRESSED-COPY  "Compress and Copy To: %s"    folder
//   7 COMPRESSED-MOVE  "Compress and Move To: %s"    folder
//
// Stored forms: the configuration object's number field "Type" and text
// field "Value"; the XML element "<do mode='KEYWORD'>value</do>" ("<do>
// KEYWORD</do>" for DELETE and COMPRESS). Values are held whole, up to
// KEL_HSM_VALUE_MAX bytes: a longer one is refused, never cut (a cut folder
// names another folder, a cut command line runs another command).
//
// EXECUTE's value is split into words once (KEL_SplitCommandLine,
// platform/process/KEL_Process.h: blanks separate words, single or double
// quotes group them, nothing is expanded); the file's full path is added as
// one more word and the program runs without a shell.
//
// A plain value; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;
class KEL_XmlElement;
class KEL_XmlExporter;

enum : uint32_t {
  KEL_HSM_COPY_TO = 0,
  KEL_HSM_MOVE_TO = 1,
  KEL_HSM_DELETE = 2,
  KEL_HSM_EXECUTE = 3,
  KEL_HSM_MOVE_AND_LINK = 4,
  KEL_HSM_COMPRESS = 5,
  KEL_HSM_COMPRESSED_COPY = 6,
  KEL_HSM_COMPRESSED_MOVE = 7,
  KEL_HSM_ACTION_TYPES = 8,
};

// Longest value in bytes (the field holds 4096 with its terminator).
inline constexpr size_t KEL_HSM_VALUE_MAX = 4095;

class KEL_HsmAction : public KEL_Object {
 public:
  KEL_HsmAction() = default;
  ~KEL_HsmAction() override = default;
  KEL_HsmAction(const KEL_HsmAction&) = default;
  KEL_HsmAction& operator=(const KEL_HsmAction&) = default;

  uint32_t GetType() const { return m_type; }
  void SetType(uint32_t type) { m_type = type; }
  const char* GetValue() const { return m_value.c_str(); }
  // 0 for a value over KEL_HSM_VALUE_MAX bytes (the value stays).
  int SetValue(const char* value);

  // The keyword of the type ("INV" for another code).
  const char* GetTypeName() const { return GetTypeName(m_type); }
  static const char* GetTypeName(uint32_t type);
  // ":/images/..." icon of the type.
  const char* GetIconName() const;
  // 1 for the types whose value is a destination folder (0, 1, 4, 6, 7).
  static int IsFolderType(uint32_t type);
  int IsFolderType() const { return IsFolderType(m_type); }

  // The display text into `buffer` (at most length - 1 bytes, never a split
  // UTF-8 sequence). 1; 0 for an unknown type ("KEL_HsmAction::
  // BuildDescription: invalid action type - %ld", the buffer emptied) or
  // no buffer.
  int BuildDescription(char* buffer, size_t length) const;

  // For a folder type: the folder must exist or be made now ("%s - action
  // directory does not exist" for a missing "/", "Cannot create organizing
  // action directory - %s" when it cannot be made, an empty value
  // included; "... - %s (%s)" naming what stands in the way, a level above
  // it that is missing or an entry of its name that is no folder
  // (KEL_DirPathFault)). Other types: 1. With `make` 0 (a preview, which
  // changes nothing on disk) a missing last level that could be made is
  // accepted and left for the run that processes the preview.
  int Validate(int make = 1) const;
  // The folder of a folder type as the run uses it (normalised); empty
  // when it cannot be normalised.
  std::string GetNormalizedValue() const;

  int Serialize(KEL_ConfigObj* object) const;
  // 0 for no object or a value that is too long ("Value value is too
  // long"); missing fields keep their values.
  int Deserialize(const KEL_ConfigObj* object);
  int ExportXml(uint32_t level, KEL_XmlExporter* exporter) const;
  // Reads a DO element (see the header comment). 0 after a report ("%s
  // value is missing", "Invalid %s value - %s", "%s value is too long").
  int ImportXml(const KEL_XmlElement* element);

 private:
  uint32_t m_type = KEL_HSM_COPY_TO;
  std::string m_value;
};
