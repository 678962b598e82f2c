#pragma once
// The command operation of an engine whose settings are one operation
// object made from the user configuration: the command's stored form is
// the operation's own. The engine's class derives from it and adds what
// differs (its XML form, its defaults, whether its runs change files).
//
// Threads: as KEL_CommandOperation.

#include "core/commands/KEL_CommandOperation.h"

class KEL_ConfigObj;
class KEL_QuorConfigUser;

template <class Operation>
class KEL_OperationCommand : public KEL_CommandOperation {
 public:
  // `user` is borrowed and must outlive the command operation.
  explicit KEL_OperationCommand(KEL_QuorConfigUser* user) : m_user(user), m_operation(user) {}
  int Deserialize(const KEL_ConfigObj* data) override { return m_operation.Deserialize(data); }
  int Serialize(KEL_ConfigObj* data) const override { return m_operation.Serialize(data); }
  Operation* GetOperation() { return &m_operation; }
  const Operation* GetOperation() const { return &m_operation; }

 protected:
  KEL_QuorConfigUser* m_user;
  Operation m_operation;
};
