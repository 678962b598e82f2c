#pragma once
// How the task manager's starters reach the engines: each engine registers,
// at start-up, one builder for its task type (makes and initialises its
// engine manager from what the starter was given) and one runner for each
// command type it serves (turns a saved command's operation into a call of
// its starter). The starters themselves (KEL_TaskManager::StartEngine and
// the Do... functions) hold everything the engines share: the report line,
// privileges, the state of a previous phase, the replaced task, the
// cleanup of a failed start.
//
// Threads: register before tasks start (the registry is guarded, so a late
// registration is safe but may not be seen by a start already under way).

#include <cstdint>

#include "platform/containers/KEL_List.h"

class KEL_CommandOperation;
class KEL_ProcessOptions;
class KEL_QuorConfigUser;
class KEL_QuorProcessManager;
class KEL_TaskManager;

inline constexpr uint32_t KEL_NO_SIGNATURE_ID = 0xFFFFFFFFu;

// What a starter hands the builder of its task type. Nothing is owned; the
// builder's engine copies what it keeps in its Init.
struct tagKEL_STARTER_ARGS {
  // The task type's own operation object (its class is fixed by the type:
  // search operation for type 0, operation list for types 1, 12, 13, ...).
  const void* operation = nullptr;
  const KEL_List<uint32_t>* dirs = nullptr;   // input directories (node names)
  const KEL_List<uint32_t>* files = nullptr;  // input files
  // Engine-specific numbers: the phase of a two-phase engine (cleanup: 0
  // scan, 1 process; signatures: 0 sign, 1 verify) and a signature set id.
  uint32_t phase = 0;
  uint32_t signatureId = KEL_NO_SIGNATURE_ID;
};

// Makes the engine of a task type (new, with the task manager's product and
// user configuration) and runs its Init with `args` and the task manager's
// parameter object. None when either fails; the engine reports why and the
// builder deletes what it made.
using KEL_EngineBuilder = KEL_QuorProcessManager* (*)(KEL_TaskManager* manager,
                                                      const tagKEL_STARTER_ARGS& args);

// Starts a saved command of `commandType` whose operation was read from its
// data: calls the type's starter with `name` as the task name, no out
// pointer, `startMode` and no controller. `operation` stays the caller's.
// The starter's result.
using KEL_CommandRunner = int (*)(KEL_TaskManager* manager, KEL_CommandOperation* operation,
                                  uint32_t commandType, const char* name,
                                  const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                                  uint32_t startMode);

// The signature engine's steps for DoSign, which adds the new set between
// making the engine and its Init. Every function but createEngine gets the
// engine createEngine made.
struct tagKEL_SIGNATURE_HOOK {
  // new, with the task manager's configurations; none when it fails.
  KEL_QuorProcessManager* (*createEngine)(KEL_TaskManager* manager) = nullptr;
  // Init with `args` (phase 0, the new set's id) and the parameter object.
  int (*initEngine)(KEL_QuorProcessManager* engine, KEL_TaskManager* manager,
                    const tagKEL_STARTER_ARGS& args) = nullptr;
  int (*loadSigList)(KEL_QuorProcessManager* engine) = nullptr;
  // Adds a new set named `name` with the signature type of the user's
  // default profile; 1 and its id in *id.
  int (*addSignature)(KEL_QuorProcessManager* engine, KEL_QuorConfigUser* user, const char* name,
                      uint32_t* id) = nullptr;
  int (*deleteSignature)(KEL_QuorProcessManager* engine, uint32_t id) = nullptr;
  void (*setSignatureId)(KEL_QuorProcessManager* engine, uint32_t id) = nullptr;
};

// Registers (or with none removes) a task type's builder; 0 for a type
// above 17. The registered builder, or none.
int KEL_SetEngineBuilder(uint32_t taskType, KEL_EngineBuilder builder);
KEL_EngineBuilder KEL_GetEngineBuilder(uint32_t taskType);
// The same for a command type (0 to 10).
int KEL_SetCommandRunner(uint32_t commandType, KEL_CommandRunner runner);
KEL_CommandRunner KEL_GetCommandRunner(uint32_t commandType);
// The signature engine's hook (a copy is kept); none clears it.
void KEL_SetSignatureHook(const tagKEL_SIGNATURE_HOOK* hook);
int KEL_GetSignatureHook(tagKEL_SIGNATURE_HOOK* hook);

// Copy-metadata bits of the options that ask for owner, DACL or SACL copies
// (0 when none does).
uint32_t KEL_GetPrivilegedCopyFlags(const KEL_ProcessOptions* options);
// The metadata word of a synchronisation's settings: 0x1 attributes, 0x200
// permissions, 0x2 owner, 0x8 ACL, 0x20 SACL.
uint32_t KEL_BuildSyncMetaFlags(int attributes, int permissions, int owner, int acl, int sacl);
