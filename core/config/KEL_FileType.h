#pragma once
// How the file navigator shows files of one extension: a display name,
// background and foreground colours ("#RRGGBB") and a bold face.
//
// The object owns private copies of its four texts; an unset or empty text
// is kept as none. Used by one thread at a time (the user configuration's
// owner).

#include <memory>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

class KEL_FileType : public KEL_Object {
 public:
  KEL_FileType();
  ~KEL_FileType() override = default;
  KEL_FileType(const KEL_FileType&) = delete;
  KEL_FileType& operator=(const KEL_FileType&) = delete;

  // Each setter drops the old text and stores a copy of the new one; none
  // or an empty text leaves the member none. 0 when the copy cannot be
  // allocated (reported; the member is then none).
  int SetExtension(const char* text) { return SetMemberValue(&m_extension, text); }
  int SetDisplayName(const char* text) { return SetMemberValue(&m_displayName, text); }
  int SetBGColor(const char* text) { return SetMemberValue(&m_bgColor, text); }
  int SetFGColor(const char* text) { return SetMemberValue(&m_fgColor, text); }

  // Getters give none for an unset text.
  const char* GetExtension() const { return m_extension.get(); }
  const char* GetDisplayName() const { return m_displayName.get(); }
  const char* GetBGColor() const { return m_bgColor.get(); }
  const char* GetFGColor() const { return m_fgColor.get(); }
  void SetBold(int bold) { m_bold = bold; }
  int IsBold() const { return m_bold; }

  // Writes "Extension", "DisplayName", "BGColor", "FGColor" (each only when
  // set) and "Bold" into `object`. 1 (0 only when memory runs out).
  int Serialize(KEL_ConfigObj* object) const;
  // Reads the same fields; an absent text leaves its member none, an absent
  // "Bold" leaves the flag. 1.
  int Deserialize(const KEL_ConfigObj* object);

 private:
  using Text = std::unique_ptr<char[]>;
  static int SetMemberValue(Text* member, const char* text);

  Text m_extension;
  Text m_displayName;
  Text m_bgColor;
  Text m_fgColor;
  int m_bold = 0;
};
