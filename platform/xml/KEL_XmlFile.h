#pragma once
// A parsed XML document: the root element that KEL_XmlParser built.
//
// Ownership: the file owns the tree; element pointers handed out live until
// the file is cleared, loaded again or destroyed. One thread at a time.

#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/xml/KEL_XmlElement.h"

class KEL_XmlFile : public KEL_Object {
 public:
  KEL_XmlFile() { m_valid = 1; }
  ~KEL_XmlFile() override = default;
  KEL_XmlFile(const KEL_XmlFile&) = delete;
  KEL_XmlFile& operator=(const KEL_XmlFile&) = delete;

  // The document's first (root) element, or null before a successful load.
  KEL_XmlElement* GetFirstElement() const { return m_root.get(); }
  // The root when it has this name, else the root's first child of that
  // name; null when neither exists.
  KEL_XmlElement* GetElement(const char* name) const;

  void Clear() { m_root.reset(); }
  // Takes ownership of a new root (used by the parser).
  void SetRoot(std::unique_ptr<KEL_XmlElement> root) { m_root = std::move(root); }

 private:
  std::unique_ptr<KEL_XmlElement> m_root;
};
