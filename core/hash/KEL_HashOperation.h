#pragma once
// The settings of one hash-list run: the digest to compute, the automatic
// report saved when the run ends, and (through the base) the process
// options and a rule list.
//
// The rule list travels with the operation (configuration object, XML,
// copies) but the hash run hashes every file the scanner delivers and never
// evaluates it; no window edits it either.
//
// Stored forms:
//  - configuration object: "SignatureType", "SaveReport", "ReportType",
//    "ReportFile", "ReportTitle", then the base's fields ("ProcessOptions",
//    "Rules" ...); a missing field keeps its value;
//  - XML elements inside a saved command's element: "<signature>", the
//    report element only when saving is on, then the base's common part.
//
// Ownership and threads: as the base; copies are deep.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/report/KEL_ReportChoice.h"
#include "core/tasks/KEL_Operation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

// Longest report file and report title kept, in bytes.
inline constexpr size_t KEL_HASH_FILE_MAX = 4095;
inline constexpr size_t KEL_HASH_TITLE_MAX = 255;

class KEL_HashOperation : public KEL_Operation,
                          public KEL_ReportAccess<KEL_HASH_FILE_MAX, KEL_HASH_TITLE_MAX> {
 public:
  explicit KEL_HashOperation(KEL_QuorConfigUser* user);
  ~KEL_HashOperation() override = default;
  KEL_HashOperation(const KEL_HashOperation&) = default;
  KEL_HashOperation& operator=(const KEL_HashOperation&) = default;

  // Signature type and stream count from the user's default profile (left
  // alone without a user). 1.
  int InitDefaultOptions();
  // Copies `other` through its configuration form; the result of reading it.
  int SetContent(const KEL_HashOperation* other);

  int Serialize(KEL_ConfigObj* object) const;
  int Deserialize(const KEL_ConfigObj* object);
  // Always 1 for an exporter: a failed line is reported by the exporter.
  int ExportXml(KEL_XmlExporter* exporter) const;
  // 0 after a report at the first missing or invalid value; what was read
  // before stays.
  int ImportXml(const KEL_XmlElement* command);
  // A hash run only reads files.
  int IsChangingFiles() const { return 0; }

  uint32_t GetSignatureType() const { return m_signatureType; }
  void SetSignatureType(uint32_t type) { m_signatureType = type; }

 private:
  uint32_t m_signatureType = 0;
};
