#pragma once
// The engine operation of a command type as the command sees it: the
// settings' stored form (the command's "CommandData"), their XML elements
// inside the command element, default settings for a fallback run, and
// whether the settings held now would change files.
//
// Each engine registers a factory for its command types with its descriptor
// (KEL_EngineRegistry.h); until one is registered, a type's data is kept
// generic (KEL_GenericCommandOperation): the stored object is carried as it
// is and written to XML as a "command-data" element holding one "field" or
// "object" element per field.
//
// Threads: engines register at start-up before any command is read; an
// operation object belongs to the thread that made it.

#include <cstdint>
#include <memory>

#include "platform/config/KEL_ConfigObj.h"

class KEL_Command;
class KEL_QuorConfigUser;
class KEL_XmlElement;
class KEL_XmlExporter;

class KEL_CommandOperation {
public:
  virtual ~KEL_CommandOperation() = default;
  // Reads the settings from the command's data. 0 when they cannot be read;
  // what was read before the failure stays.
  virtual int Deserialize(const KEL_ConfigObj *data) = 0;
  // Writes the settings into `data` (which the caller has cleared). 1 or 0.
  virtual int Serialize(KEL_ConfigObj *data) const = 0;
  // Writes the settings' elements at `level`. 1 or 0 (reported).
  virtual int ExportXml(KEL_XmlExporter *exporter, uint32_t level) const = 0;
  // Reads the settings from the command element. `command` is the command
  // being imported (its type is already set). 1 or 0 (reported).
  virtual int ImportXml(const KEL_XmlElement *element,
                        KEL_Command *command) = 0;
  // Resets the settings an earlier failed read did not reach to their
  // defaults. 1.
  virtual int InitDefaultOptions() = 0;
  // 1 when a run with the settings held now would copy, move, delete or
  // otherwise change files.
  virtual int IsChangingFiles() const = 0;
};

using KEL_CommandOperationFactory = std::unique_ptr<KEL_CommandOperation> (*)(
    KEL_QuorConfigUser *user, uint32_t type);

// The operation of `type`: the registered one, else a generic one; none for
// a type that is neither shipped nor served by a registered engine
// (KEL_IsCommandTypeKnown), or when memory runs out.
std::unique_ptr<KEL_CommandOperation>
KEL_CreateCommandOperation(KEL_QuorConfigUser *user, uint32_t type);

// Carries a type's stored data unchanged until its engine provides its own
// operation. Its XML form is the "command-data" element; a command element
// holding other settings elements (the engine's own form) is refused with
// "No engine reads %s command settings - %s" (type name, command name). Any data object reads; a run would change files exactly when
// the type's engine does (copy, move, delete, organise, synchronise).
class KEL_GenericCommandOperation : public KEL_CommandOperation {
public:
  explicit KEL_GenericCommandOperation(uint32_t type) : m_type(type) {}
  int Deserialize(const KEL_ConfigObj *data) override;
  int Serialize(KEL_ConfigObj *data) const override;
  int ExportXml(KEL_XmlExporter *exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement *element, KEL_Command *command) override;
  int InitDefaultOptions() override { return 1; }
  int IsChangingFiles() const override;
  const KEL_ConfigObj *GetData() const { return &m_data; }

private:
  uint32_t m_type;
  KEL_ConfigObj m_data{"CommandData"};
};
