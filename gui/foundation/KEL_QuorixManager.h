#pragma once
// The program's launch services to the GUI library: the result windows hand
// the user's selection back to it to start a task. Every list holds paths
// (directories or files); none stands for an empty list. The program's
// engine launcher (app/launchers/KEL_Launcher) implements this as its
// second base; the library never owns it.

#include <cstdint>
#include <string>
#include <vector>

class KEL_ClsOperation;
class KEL_CommandOperation;
class KEL_CopyOperation;
class KEL_DelOperation;
class KEL_SizeOperation;

using KEL_PathList = std::vector<std::string>;

// A results window's selection handed back to start a task: the command
// type of the engine that runs it (the types of core's engine
// descriptors), that engine's command operation holding the settings (the
// caller's; the task copies what it keeps), the inputs, the task's title
// (none: the engine's own), where a copy or move goes (none: where the
// operation says), whether a delete asks first (1) and the start mode
// (1: at once, without asking whether to queue).
struct KEL_HandBack {
  uint32_t commandType = 0;
  KEL_CommandOperation* operation = nullptr;
  const KEL_PathList* dirs = nullptr;
  const KEL_PathList* files = nullptr;
  const char* title = nullptr;
  const char* destination = nullptr;
  int confirm = 0;
  int startMode = 0;
};

class KEL_QuorixManager {
 public:
  virtual ~KEL_QuorixManager() = default;

  // Each starts a task over the inputs and shows it; 1 submitted, 0 refused.
  // The operation is the caller's (copied by the task where it needs to be).
  virtual int DoAnalyze(const KEL_PathList* dirs, const KEL_PathList* files,
                        KEL_SizeOperation* operation, const char* title) = 0;
  virtual int DoClassify(const KEL_PathList* dirs, const KEL_PathList* files,
                         KEL_ClsOperation* operation) = 0;
  virtual int DoCopy(const KEL_PathList* dirs, const KEL_PathList* files,
                     KEL_CopyOperation* operation) = 0;
  virtual int DoDelete(const KEL_PathList* dirs, const KEL_PathList* files,
                       KEL_DelOperation* operation) = 0;
  // The result windows' hand-over: the task's title and start mode travel
  // along (start mode 1: at once, without asking whether to queue); a copy
  // goes to `destination`, a delete asks first when `confirm` is 1. By
  // default the destination goes into the operation and the plain form runs.
  virtual int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                         const char* destination, const char* title, int startMode);
  virtual int SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                           const char* title, int confirm, int startMode);
  // Starts the task of the handed-back selection by the engine serving its
  // command type and shows it: 1 submitted, 0 refused or a type no engine
  // serves (reported).
  virtual int HandBack(const KEL_HandBack& back) = 0;
  // Runs the saved user command `name`; `execMode` 1 for a finished run's
  // follow-up action (no delete confirmation), else 0. A command of inputs
  // mode 1 runs on the given lists. 1 when its launch started it.
  virtual int ExecuteUserCommand(const char* name, uint32_t execMode, const KEL_PathList* dirs,
                                 const KEL_PathList* files) = 0;
};
