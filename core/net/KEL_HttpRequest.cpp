/*
 * Takes over parsed parts, deleting one the list cannot store, and empties both collections at
 * destruction.
 */
#include "core/net/KEL_HttpRequest.h"

KEL_HttpRequest::KEL_HttpRequest() { m_valid = 1; }

KEL_HttpRequest::~KEL_HttpRequest() {
  m_postData.Clear();
  m_parts.ClearAll();
}

int KEL_HttpRequest::AddPart(KEL_HttpPart* part) {
  if (!part) return 0;
  if (!m_parts.AddItem(part)) {
    delete part;
    return 0;
  }
  return 1;
}
