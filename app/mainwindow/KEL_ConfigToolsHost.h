#pragma once
// What the configuration tools need of the window: the parent of their
// dialogs and the restart that applies a restored configuration.

#include <string>

class QWidget;

class KEL_ConfigToolsHost {
 public:
  virtual ~KEL_ConfigToolsHost() = default;

  // The parent of the tools' dialogs and message boxes.
  virtual QWidget* ToolsParent() = 0;
  // The restored configuration is saved: from here on the window saves
  // nothing, and `program` starts again while this process ends (it
  // returns only when the new one could not be started).
  virtual void RestartWithRestoredConfig(const std::string& program) = 0;
};
