/*
 * Copies, stores and reloads the display settings of one file extension. The text setters and
 * Deserialize go through SetMemberValue, which keeps an empty text as a null pointer; Serialize
 * leaves those out, and Deserialize turns the absent field back into null.
 */
#include "core/config/KEL_FileType.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/fault/KEL_FaultInject.h"
#include "platform/report/KEL_Report.h"

namespace {

const char* const kExtension = "Extension";
const char* const kDisplayName = "DisplayName";
const char* const kBGColor = "BGColor";
const char* const kFGColor = "FGColor";
const char* const kBold = "Bold";

}  // namespace

KEL_FileType::KEL_FileType() { m_valid = 1; }

int KEL_FileType::SetMemberValue(Text* member, const char* text) {
  // The old text is freed first, so `text` must not point into the member being set.
  member->reset();
  if (!text || !*text) return 1;
  const size_t length = std::strlen(text);
  // When the fault test fires, the member stays null and the failure path below runs as for a real
  // shortage.
  if (!KEL_FaultHit(KEL_FAULT_ALLOC)) member->reset(new (std::nothrow) char[length + 1]);
  if (!*member) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(length + 1));
    return 0;
  }
  std::memcpy(member->get(), text, length + 1);
  return 1;
}

int KEL_FileType::Serialize(KEL_ConfigObj* object) const {
  if (!object) return 0;
  const struct {
    const char* key;
    const char* value;
  } texts[] = {{kExtension, GetExtension()},
               {kDisplayName, GetDisplayName()},
               {kBGColor, GetBGColor()},
               {kFGColor, GetFGColor()}};
  for (const auto& t : texts) {
    if (t.value && *t.value && !object->AddField(t.key, t.value)) return 0;
  }
  return object->AddField(kBold, static_cast<int32_t>(m_bold));
}

int KEL_FileType::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  const struct {
    const char* key;
    Text* member;
  } texts[] = {{kExtension, &m_extension},
               {kDisplayName, &m_displayName},
               {kBGColor, &m_bgColor},
               {kFGColor, &m_fgColor}};
  for (const auto& t : texts) {
    std::string value;
    // The result is dropped on purpose of going on: a text that cannot be copied is reported and
    // left null, and the other fields are still read.
    SetMemberValue(t.member, object->GetField(t.key, &value) ? value.c_str() : nullptr);
  }
  int32_t bold = 0;
  if (object->GetField(kBold, &bold)) m_bold = bold;
  return 1;
}
