#pragma once
// The type-9 settings of a saved command: a synchronisation operation in
// the command's stored and XML forms. A synchronisation always changes
// files.
//
// Threads: as KEL_CommandOperation.

#include <cstdint>

#include "core/commands/KEL_CommandOperation.h"
#include "core/sync/KEL_SyncOperation.h"

class KEL_SyncCommandOperation : public KEL_CommandOperation {
 public:
  explicit KEL_SyncCommandOperation(KEL_QuorConfigUser* user) : m_user(user), m_operation(user) {}
  int Deserialize(const KEL_ConfigObj* data) override { return m_operation.Deserialize(data); }
  int Serialize(KEL_ConfigObj* data) const override { return m_operation.Serialize(data); }
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  int IsChangingFiles() const override { return 1; }

  const KEL_SyncOperation& GetOperation() const { return m_operation; }
  KEL_SyncOperation& GetOperation() { return m_operation; }

 private:
  KEL_QuorConfigUser* m_user;
  KEL_SyncOperation m_operation;
};
