#pragma once
// One element of a parsed XML document: its name, its text, its attributes
// and its child elements in document order.
//
// Names of elements and attributes are held as the parser delivered them
// (upper case when the parser was asked for it). The text is none (null)
// when the element has no text of its own; whitespace that only separates
// child elements is not text. Values are already decoded (entities and the
// escaped form of KEL_XmlText.h).
//
// Ownership: an element owns its children; GetElement and friends hand out
// pointers that live as long as the parent. Copying copies the whole subtree.
// An element belongs to one thread at a time.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_ConfigObj;

class KEL_XmlElement : public KEL_Object {
 public:
  KEL_XmlElement();
  explicit KEL_XmlElement(const char* name);
  ~KEL_XmlElement() override;
  KEL_XmlElement(const KEL_XmlElement& other);
  KEL_XmlElement& operator=(const KEL_XmlElement& other);

  // The element name; never null (empty when unnamed).
  const char* GetName() const { return m_name.c_str(); }
  // The text, or null when the element has none (an empty text is none).
  const char* GetValue() const { return m_hasValue ? m_value.c_str() : nullptr; }
  size_t GetValueLength() const { return m_value.size(); }

  // Replace the name or the text; a null or empty text leaves none. 1, or 0
  // with "Cannot alloc %ld bytes of memory" when memory runs out.
  int SetName(const char* name);
  int SetValue(const char* value);
  int SetValue(const std::string& value);

  // Attributes in document order. GetAttribute gives the value of the first
  // attribute with exactly this name, or null when there is none.
  const char* GetAttribute(const char* name) const;
  int AddAttribute(const char* name, const char* value);
  size_t GetAttributeCount() const { return m_attributes.size(); }
  const char* GetAttributeName(size_t index) const;
  const char* GetAttributeValue(size_t index) const;
  // The attributes as a configuration object with one text field per
  // attribute, named by the attribute name, in document order. Built on the
  // first call and again after AddAttribute; owned by the element and valid
  // until the next AddAttribute or the element's end. None when memory runs
  // out.
  const KEL_ConfigObj* GetAttributes() const;

  // Child elements. GetElement gives the first child with exactly this name
  // (or the first one after `after`, to walk all children of a name), or null.
  // Walking a list this way costs one pass over the children in all.
  KEL_XmlElement* GetElement(const char* name, const KEL_XmlElement* after = nullptr) const;
  size_t GetElementCount() const { return m_children.size(); }
  KEL_XmlElement* GetElementAt(size_t index) const;
  // Appends a child and gives it back (owned by this element), or null.
  KEL_XmlElement* AddElement(std::unique_ptr<KEL_XmlElement> child);

 private:
  std::string m_name;
  std::string m_value;
  bool m_hasValue = false;
  std::vector<std::pair<std::string, std::string>> m_attributes;
  // Built from m_attributes on demand; dropped when they change.
  mutable std::unique_ptr<KEL_ConfigObj> m_attributeObj;
  std::vector<std::unique_ptr<KEL_XmlElement>> m_children;
  // Index in the parent's children, so that walking all children of a name
  // with `after` goes on from there instead of searching from the first.
  size_t m_position = 0;
};
