/*
 * Holds one profile's settings: plain values plus two folder lists that are themselves
 * configuration objects. Serialize adds the values and then a clone of each list; Deserialize
 * empties the lists before it reads anything and copies in those it finds. BuildList turns the
 * input folders into one line of text for a caller's buffer, and BuildInputDirList is its form
 * with values.
 */
#include "core/config/KEL_QuorConfigProfile.h"

#include <cstring>

#include "platform/text/KEL_Text.h"

namespace {

constexpr size_t kNameMax = 255;

void CutText(std::string* text, size_t max) {
  if (text->size() <= max) return;
  // The byte at this index is the first to be dropped. With a maximum of 255 and a three-byte
  // character at 254 to 256, the cut moves back to 254 and removes the character whole.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  text->resize(cut);
}

}  // namespace

KEL_QuorConfigProfile::KEL_QuorConfigProfile() { m_valid = 1; }

void KEL_QuorConfigProfile::SetProfileName(const char* name) {
  m_profileName.assign(name ? name : "");
  CutText(&m_profileName, kNameMax);
}

int KEL_QuorConfigProfile::InitDefConfig() {
  m_profileName.clear();
  m_profileId = 0xFFFFFFFFu;
  m_signatureType = 0;
  m_fileScannerMode = 0;
  m_maxDupSet = 1000;
  m_maxChange = 1000;
  m_filesPerClass = 100;
  m_workerCount = 1;
  m_processMode = 0xFFFFFFFFu;
  m_inputDirs.Clear();
  m_excludeDirs.Clear();
  return 1;
}

int KEL_QuorConfigProfile::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  int ok = object->AddField("ProfileId", m_profileId) &&
           object->AddField("ProfileName", m_profileName) &&
           object->AddField("SignatureType", m_signatureType) &&
           object->AddField("FileScannerMode", m_fileScannerMode) &&
           object->AddField("MaxDupSet", m_maxDupSet) &&
           object->AddField("FilesPerClass", m_filesPerClass) &&
           object->AddField("WorkerCount", m_workerCount) &&
           object->AddField("ProcessMode", m_processMode);
  if (!ok) return 0;
  for (const KEL_ConfigObj* list : {&m_inputDirs, &m_excludeDirs}) {
    // The profile keeps its own lists, so the object is given copies. Deserialize looks them up as
    // "InputDirs" and "ExcludeDirs", so the two members must carry those names.
    KEL_Field* copy = list->Clone();
    if (!copy) return 0;
    if (!object->AddField(copy)) {
      // The object takes ownership only when AddField succeeds; until then the clone belongs to
      // this function.
      delete copy;
      return 0;
    }
  }
  return 1;
}

int KEL_QuorConfigProfile::Deserialize(const KEL_ConfigObj* object) {
  // Done before the null check, so a null object also empties the lists while the other settings
  // stay. A list missing from the object ends up empty, unlike a missing number, which keeps its
  // value.
  m_inputDirs.Clear();
  m_excludeDirs.Clear();
  if (!object) return 0;
  object->GetField("ProfileId", &m_profileId);
  std::string name;
  // The setter applies the 255-byte limit to the stored name.
  if (object->GetField("ProfileName", &name)) SetProfileName(name.c_str());
  object->GetField("SignatureType", &m_signatureType);
  object->GetField("FileScannerMode", &m_fileScannerMode);
  object->GetField("MaxDupSet", &m_maxDupSet);
  object->GetField("FilesPerClass", &m_filesPerClass);
  object->GetField("WorkerCount", &m_workerCount);
  object->GetField("ProcessMode", &m_processMode);
  if (const KEL_ConfigObj* dirs = object->GetChildObj("InputDirs")) m_inputDirs.CopyFrom(*dirs);
  if (const KEL_ConfigObj* dirs = object->GetChildObj("ExcludeDirs")) {
    m_excludeDirs.CopyFrom(*dirs);
  }
  return 1;
}

int KEL_QuorConfigProfile::BuildList(char* buffer, size_t length, int withValues) const {
  // Having no room to write counts as success, and nothing is written.
  if (!buffer || length == 0) return 1;
  std::string text;
  // Walked from the head: a walk by index is quadratic in long lists.
  for (auto* field = m_inputDirs.GetFieldList()->GetHead(); field; field = field->GetNextField()) {
    if (!field->GetName()) continue;
    // Tests the text rather than the position, so skipped fields without a name leave no stray
    // separator. Fields A and B with texts x and y give "A (x); B (y)", or "A; B" without values.
    if (!text.empty()) text += "; ";
    text += field->GetName();
    if (withValues) {
      text += " (";
      text += field->GetText();
      text += ")";
    }
    // The text already overfills the buffer, so further fields could not show. With a length of 8,
    // "A (x)" has 5 bytes and the walk goes on; "A (x); B (y)" has 12 and ends it, and the copy
    // below shortens the result.
    if (text.size() >= length) break;
  }
  KEL_StrnCpy(buffer, text.c_str(), length);
  return 1;
}

int KEL_QuorConfigProfile::BuildInputDirList(char* buffer, size_t length) const {
  return BuildList(buffer, length, 1);
}
