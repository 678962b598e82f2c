/*
 * Builds, copies, searches and tears down the element tree that the XML parser fills. AddElement
 * puts a child under its parent and notes its index there; GetElement resumes a search from that
 * index, so the children vector and the indexes have to change together. Attributes are plain
 * string pairs, from which GetAttributes derives a configuration object and keeps it until
 * AddAttribute or an assignment discards it. The setters report a failed allocation and return 0
 * instead of letting the exception out.
 */
#include "platform/xml/KEL_XmlElement.h"

#include <cstring>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

KEL_XmlElement::KEL_XmlElement() { m_valid = 1; }

KEL_XmlElement::KEL_XmlElement(const char* name) : m_name(name ? name : "") { m_valid = 1; }

KEL_XmlElement::~KEL_XmlElement() {
  // Tear deep trees down iteratively so that nesting depth cannot exhaust
  // the stack.
  std::vector<std::unique_ptr<KEL_XmlElement>> pending = std::move(m_children);
  // A node leaves the list before its children join it, so it dies childless at the end of the
  // pass and its destructor has nothing to recurse into.
  while (!pending.empty()) {
    std::unique_ptr<KEL_XmlElement> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->m_children) pending.push_back(std::move(child));
    // The moves leave null pointers behind; without this clear the node's own destructor would
    // pick them up and dereference them.
    node->m_children.clear();
  }
}

KEL_XmlElement::KEL_XmlElement(const KEL_XmlElement& other)
    : KEL_Object(other),
      m_name(other.m_name),
      m_value(other.m_value),
      m_hasValue(other.m_hasValue),
      m_attributes(other.m_attributes) {
  m_children.reserve(other.m_children.size());
  for (const auto& child : other.m_children) {
    m_children.push_back(std::make_unique<KEL_XmlElement>(*child));
    // A fresh copy starts at position 0, so its index is set here: the third child gets 3 - 1 = 2.
    m_children.back()->m_position = m_children.size() - 1;
  }
}

KEL_XmlElement& KEL_XmlElement::operator=(const KEL_XmlElement& other) {
  if (this != &other) {
    // Copying first keeps this element intact if memory runs out, and lets `other` be one of its
    // own descendants. m_position is not taken over, because this element keeps its place in its
    // parent.
    KEL_XmlElement copy(other);
    m_valid = copy.m_valid;
    m_name = std::move(copy.m_name);
    m_value = std::move(copy.m_value);
    m_hasValue = copy.m_hasValue;
    m_attributes = std::move(copy.m_attributes);
    m_attributeObj.reset();
    m_children.swap(copy.m_children);
  }
  return *this;
}

int KEL_XmlElement::SetName(const char* name) {
  try {
    m_name = name ? name : "";
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(std::strlen(name) + 1));
    return 0;
  }
  return 1;
}

int KEL_XmlElement::SetValue(const char* value) {
  if (!value || !*value) {
    m_value.clear();
    m_hasValue = false;
    return 1;
  }
  try {
    m_value = value;
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(std::strlen(value) + 1));
    return 0;
  }
  m_hasValue = true;
  return 1;
}

// Unlike the pointer overload, this one keeps embedded zero bytes, which GetValueLength then
// counts.
int KEL_XmlElement::SetValue(const std::string& value) {
  if (value.empty()) return SetValue(static_cast<const char*>(nullptr));
  try {
    m_value = value;
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(value.size() + 1));
    return 0;
  }
  m_hasValue = true;
  return 1;
}

const char* KEL_XmlElement::GetAttribute(const char* name) const {
  if (!name) return nullptr;
  for (const auto& [key, value] : m_attributes)
    if (key == name) return value.c_str();
  return nullptr;
}

// Duplicate names are kept. Growing the vector may move the strings, so pointers from the
// attribute getters end here.
int KEL_XmlElement::AddAttribute(const char* name, const char* value) {
  if (!name || !*name) return 0;
  try {
    m_attributes.emplace_back(name, value ? value : "");
    m_attributeObj.reset();
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory",
               static_cast<long>(std::strlen(name) + (value ? std::strlen(value) : 0) + 2));
    return 0;
  }
  return 1;
}

const char* KEL_XmlElement::GetAttributeName(size_t index) const {
  return index < m_attributes.size() ? m_attributes[index].first.c_str() : nullptr;
}

const char* KEL_XmlElement::GetAttributeValue(size_t index) const {
  return index < m_attributes.size() ? m_attributes[index].second.c_str() : nullptr;
}

const KEL_ConfigObj* KEL_XmlElement::GetAttributes() const {
  if (m_attributeObj) return m_attributeObj.get();
  std::unique_ptr<KEL_ConfigObj> object(new (std::nothrow) KEL_ConfigObj(m_name.c_str()));
  if (!object) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(KEL_ConfigObj)));
    return nullptr;
  }
  for (const auto& [key, value] : m_attributes) {
    // A failing field discards the half-built object and leaves the cache empty, so a later call
    // starts over.
    if (!object->AddTextField(key.c_str(), value.data(), value.size())) return nullptr;
  }
  m_attributeObj = std::move(object);
  return m_attributeObj.get();
}

KEL_XmlElement* KEL_XmlElement::GetElement(const char* name, const KEL_XmlElement* after) const {
  if (!name) return nullptr;
  size_t i = 0;
  if (after) {
    // Only a child of this element is a place to go on from.
    if (after->m_position >= m_children.size() || m_children[after->m_position].get() != after)
      return nullptr;
    // With children A, B, A, going on from the first A starts at 1 and finds index 2; from there
    // it starts at 3 and ends with null.
    i = after->m_position + 1;
  }
  for (; i < m_children.size(); ++i)
    if (m_children[i]->m_name == name) return m_children[i].get();
  return nullptr;
}

KEL_XmlElement* KEL_XmlElement::GetElementAt(size_t index) const {
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

// On failure the child is destroyed with the parameter, so the caller has nothing left to retry
// with.
KEL_XmlElement* KEL_XmlElement::AddElement(std::unique_ptr<KEL_XmlElement> child) {
  if (!child) return nullptr;
  try {
    child->m_position = m_children.size();
    m_children.push_back(std::move(child));
  } catch (const std::bad_alloc&) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot alloc %ld bytes of memory", static_cast<long>(sizeof(void*)));
    return nullptr;
  }
  return m_children.back().get();
}
