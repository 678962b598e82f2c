/*
 * Converts one signature set's descriptor between its members and a configuration object, and
 * moves that object to and from disk. Save fills a fresh object through Serialize and writes it
 * under the stored descriptor name; Load reads a file into such an object and hands it to
 * Deserialize. Date and time travel as text, so the two text builders and the splitter must agree
 * on separator and part order.
 */
#include "core/signatures/KEL_SigDescriptorFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/report/KEL_Report.h"

namespace {

// The three numbers of "a<sep>b<sep>c"; a missing part stays 0.
void SplitThree(const std::string& text, char separator, long out[3]) {
  // Cleared first because the loop returns early on short text: "07/03" gives 7, 3, 0. A leading
  // separator does not count as a zero part, so ":5" gives 5, 0, 0.
  out[0] = out[1] = out[2] = 0;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    // Empty parts are skipped like the blanks of a tokenizer.
    while (start < text.size() && text[start] == separator) ++start;
    if (start >= text.size()) return;
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    out[i] = std::atol(text.substr(start, end - start).c_str());
    start = end;
  }
}

}  // namespace

KEL_SigDescriptorFile::KEL_SigDescriptorFile() { m_valid = 1; }

std::string KEL_SigDescriptorFile::GetDateText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.2d/%.2d/%.4d", m_date.day, m_date.month, m_date.year);
  return text;
}

std::string KEL_SigDescriptorFile::GetTimeText() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", m_time.hour, m_time.minute, m_time.second);
  return text;
}

int KEL_SigDescriptorFile::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  // The chain stops at the first field that cannot be added, so after a 0 the object may hold part
  // of the descriptor and must not be saved.
  if (!object->AddField("SignatureId", static_cast<uint32_t>(m_signatureId)) ||
      !object->AddField("SignatureName", m_signatureName) ||
      !object->AddField("DataFileName", m_dataFileName) ||
      !object->AddField("DescrFileName", m_descrFileName) ||
      !object->AddField("FileType", m_fileType) ||
      !object->AddField("SignatureType", static_cast<uint32_t>(m_signatureType)) ||
      !object->AddField("Date", GetDateText()) || !object->AddField("Time", GetTimeText())) {
    return 0;
  }
  if (HasDataCheck() && (!object->AddField("DataFileRecords", m_dataRecords) ||
                         !object->AddField("DataFileSHA256", m_dataDigest))) {
    return 0;
  }
  if (m_hasInputFolders) {
    // The count is written even when it is 0, which keeps a recorded empty list apart from a set
    // with no folders recorded. Two folders give InputFolders 2, then InputFolder0 and
    // InputFolder1.
    if (!object->AddField("InputFolders", static_cast<uint32_t>(m_inputFolders.size()))) return 0;
    for (size_t i = 0; i < m_inputFolders.size(); ++i) {
      if (!object->AddField(("InputFolder" + std::to_string(i)).c_str(), m_inputFolders[i])) {
        return 0;
      }
    }
  }
  KEL_Field* copy = m_properties.Clone();
  if (!copy) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot clone profile data properties");
    return 0;
  }
  return object->AddField("Props", copy, 0);
}

int KEL_SigDescriptorFile::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  uint32_t number = 0;
  // Serialize stored the id as unsigned, so an unset -1 arrives as 4294967295 and this cast turns
  // it back into -1.
  if (object->GetField("SignatureId", &number)) m_signatureId = static_cast<int32_t>(number);
  object->GetField("SignatureName", &m_signatureName);
  object->GetField("DataFileName", &m_dataFileName);
  object->GetField("DescrFileName", &m_descrFileName);
  object->GetField("FileType", &m_fileType);
  object->GetField("DataFileRecords", &m_dataRecords);
  object->GetField("DataFileSHA256", &m_dataDigest);
  if (object->GetField("SignatureType", &number)) m_signatureType = static_cast<int32_t>(number);
  // Unlike the other members, the folders are reset even when the object has none. The flag is set
  // only after the loop, so a return on a missing folder leaves it false.
  m_inputFolders.clear();
  m_hasInputFolders = false;
  uint32_t folders = 0;
  if (object->GetField("InputFolders", &folders)) {
    // A recorded folder that is not there is damage: no load.
    for (uint32_t i = 0; i < folders && i < 100000; ++i) {
      std::string folder;
      if (!object->GetField(("InputFolder" + std::to_string(i)).c_str(), &folder)) return 0;
      m_inputFolders.push_back(std::move(folder));
    }
    m_hasInputFolders = true;
  }
  std::string text;
  long parts[3];
  if (object->GetField("Date", &text)) {
    SplitThree(text, '/', parts);
    m_date.day = static_cast<int16_t>(parts[0]);
    m_date.month = static_cast<int16_t>(parts[1]);
    m_date.year = static_cast<int16_t>(parts[2]);
  }
  if (object->GetField("Time", &text)) {
    SplitThree(text, ':', parts);
    m_time.hour = static_cast<int16_t>(parts[0]);
    m_time.minute = static_cast<int16_t>(parts[1]);
    m_time.second = static_cast<int16_t>(parts[2]);
  }
  if (const KEL_ConfigObj* props = object->GetChildObj("Props")) {
    if (!m_properties.CopyFrom(*props)) return 0;
  }
  return 1;
}

int KEL_SigDescriptorFile::Load(const char* path) {
  KEL_ConfigObj object("Signature");
  if (!path || !object.Load(path)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to load signature descriptor file - %s", path ? path : "");
    return 0;
  }
  // The descriptor name comes from the file's own DescrFileName field, not from `path`, so a later
  // Save writes to the recorded name. After a 0 some members may already be changed.
  return Deserialize(&object);
}

int KEL_SigDescriptorFile::Save() const {
  KEL_ConfigObj object("Signature");
  if (!Serialize(&object)) return 0;
  return object.Save(m_descrFileName.c_str());
}
