#include "core/sync/KEL_SyncCommandOperation.h"

int KEL_SyncCommandOperation::ExportXml(KEL_XmlExporter* exporter, uint32_t /*level*/) const {
  // The export writes the metadata word into the process options, so it
  // works on a copy.
  KEL_SyncOperation copy(m_operation);
  return copy.ExportXml(exporter);
}

int KEL_SyncCommandOperation::ImportXml(const KEL_XmlElement* element, KEL_Command* /*command*/) {
  return m_operation.ImportXml(element);
}

int KEL_SyncCommandOperation::InitDefaultOptions() {
  m_operation = KEL_SyncOperation(m_user);
  return 1;
}
