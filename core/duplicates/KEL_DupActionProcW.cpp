#include "core/duplicates/KEL_DupActionProcW.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

#include "core/config/libquor.h"
#include "core/duplicates/KEL_DupAction.h"
#include "core/duplicates/KEL_DupActionProc.h"
#include "core/log/KEL_ProcessLog.h"
#include "core/log/KEL_ProcessOp.h"
#include "platform/dir/KEL_FileInfo.h"
#include "platform/file/KEL_File.h"
#include "platform/file/KEL_FileOps.h"
#include "platform/file/KEL_TempDestFile.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr uint32_t kLoopWaitMs = 100;
constexpr uint32_t kCodeCreate = 103;   // "Error Accessing Destination File"
constexpr uint32_t kCodeExists = 128;   // "File Already Exists"
constexpr long kMaxNumberedName = 999999;

// Folder and name joined by one "/".
std::string Join(const char* dir, const std::string& name) {
  std::string full = dir ? dir : "";
  if (full.empty() || full.back() != '/') full += '/';
  return full + name;
}

// "<name>(<n>).<ext>", or "<name>(<n>)" for a name without extension (a
// leading dot does not start one).
std::string NumberedName(const std::string& name, long n) {
  const size_t dot = name.rfind('.');
  const std::string number = "(" + std::to_string(n) + ")";
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

bool SameTime(const tagKEL_DATE_TIME& a, const tagKEL_DATE_TIME& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

bool Unknown(const tagKEL_DATE_TIME& t) { return t.year == 0 && t.month == 0 && t.day == 0; }

// The file as recorded: a regular file (not a link) of that size and, when
// the report knows it, that modification time.
bool AsRecorded(const tagKEL_FILE_INFO& info, uint64_t size, const tagKEL_DATE_TIME& modified) {
  return info.type == KEL_ENTRY_FILE && !info.isLink && info.size == size &&
         (Unknown(modified) || SameTime(info.times.modified, modified));
}

}  // namespace

KEL_DupActionProcW::KEL_DupActionProcW(KEL_DupActionProc* processor, uint32_t number)
    : m_processor(processor), m_number(number) {
  m_valid = m_buffer.IsValid();
}

KEL_DupActionProcW::~KEL_DupActionProcW() {
  if (m_started) Stop();
}

int KEL_DupActionProcW::Start() {
  if (!m_valid || m_started) return 0;
  m_state.store(KEL_DUPW_RUNNING);
  if (!Lock()) {
    m_state.store(KEL_DUPW_IDLE);
    return 0;
  }
  m_started = 1;
  return 1;
}

int KEL_DupActionProcW::Stop() {
  if (!m_started) return 0;
  Unlock("KEL_DupActionProcW::Stop");
  m_started = 0;
  return 1;
}

int KEL_DupActionProcW::WaitWhilePaused() {
  KEL_Event* pause = m_processor->GetPauseEvent();
  while (pause->Wait(kLoopWaitMs) != KEL_WAIT_SIGNALLED) {
    if (GetStopEvent()->GetState()) return 0;
  }
  return 1;
}

uint32_t KEL_DupActionProcW::ThreadFunc() {
  KEL_FastDataQueue<tagKEL_DUP_ACTION*>* queue = m_processor->GetProcessQueue();
  KEL_Event* abort = m_processor->GetAbortEvent();
  while (!GetStopEvent()->GetState()) {
    tagKEL_DUP_ACTION* action = nullptr;
    if (!queue->GetData(&action, kLoopWaitMs) || !action) continue;
    if (action->actionType == 0) break;
    // Once the run is aborted, what is still queued stays untouched.
    if (abort->GetState()) {
      m_processor->ReleaseAction(action, 0);
      continue;
    }
    const int ok = DoAction(action);
    action->outcome = ok ? KEL_DUP_OUTCOME_DONE : KEL_DUP_OUTCOME_FAILED;
    m_processor->ReleaseAction(action, ok);
    m_actionCount.fetch_add(1);
    if (!WaitWhilePaused()) break;
  }
  m_state.store(KEL_DUPW_ENDED);
  return 1;
}

int KEL_DupActionProcW::DoAction(tagKEL_DUP_ACTION* action) {
  const KEL_QuorPathHash* paths = m_processor->GetPathHash();
  const std::string source = Join(paths->GetPath(action->pathId), action->name);
  switch (action->actionType) {
    case KEL_DUP_ACTION_LINK:
      return DoLink(*action, source, Join(paths->GetPath(action->originalPathId),
                                          action->originalName));
    case KEL_DUP_ACTION_DELETE:
      return DoDelete(*action, source, Join(paths->GetPath(action->originalPathId),
                                            action->originalName));
    case KEL_DUP_ACTION_MOVE_TO:
      return DoMove(*action, source);
    default:
      // A record this processor cannot carry out fails alone; the run goes
      // on with the others.
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupActionProcW::ThreadFunc: invalid action type - %ld",
                 static_cast<long>(action->actionType));
      LogError("Invalid Action", source);
      return 0;
  }
}

void KEL_DupActionProcW::LogError(const char* text, const std::string& object) {
  if (KEL_ProcessLog* log = m_processor->GetProcessLog())
    log->AddError(KEL_PROCOP_DUP, object.c_str(), "%s", text);
}

void KEL_DupActionProcW::LogFatal(const char* text, const std::string& object, uint32_t code) {
  LogError(text, object);
  m_processor->SetFatalError(code);
}

int KEL_DupActionProcW::CheckFiles(const tagKEL_DUP_ACTION& action, const std::string& source,
                                   const std::string& original, const char* failText) {
  tagKEL_FILE_INFO dup{};
  if (!KEL_GetFileInfo(source.c_str(), &dup)) {
    LogError(failText, source);
    return 0;
  }
  if (!AsRecorded(dup, action.fileSize, action.modified)) {
    LogError("Duplicate File Has Changed", source);
    return 0;
  }
  tagKEL_FILE_INFO kept{};
  if (!KEL_GetFileInfo(original.c_str(), &kept) ||
      !AsRecorded(kept, action.fileSize, action.originalModified) ||
      (kept.device == dup.device && kept.inode == dup.inode)) {
    LogError("Original File Missing Or Changed", source);
    return 0;
  }
  return 1;
}

int KEL_DupActionProcW::DoDelete(const tagKEL_DUP_ACTION& action, const std::string& source,
                                 const std::string& original) {
  if (!CheckFiles(action, source, original, "Cannot Delete File")) return 0;
  if (!KEL_DeleteFileEx(source.c_str())) {
    LogError("Cannot Delete File", source);
    return 0;
  }
  m_processor->AddTotalSpace(action.fileSize);
  return 1;
}

int KEL_DupActionProcW::DoLink(const tagKEL_DUP_ACTION& action, const std::string& source,
                               const std::string& original) {
  if (!CheckFiles(action, source, original, "Cannot Create Link")) return 0;
  int ok = 0;
  const std::string target = KEL_NormalizePathString(original, 0, &ok);
  char folder[4096];
  if (!ok || !KEL_GetDirName(source.c_str(), folder, sizeof folder)) {
    LogError("Cannot Create Link", source);
    return 0;
  }
  // The link is made beside the duplicate and renamed over it: the
  // duplicate goes only when its link is in place.
  std::string temp;
  uint32_t error = 0;
  for (int attempt = 0;; ++attempt) {
    char name[96];
    std::snprintf(name, sizeof name, ".qrx%x.%" PRIu32 ".%" PRIu64 ".lnk",
                  static_cast<unsigned>(::getpid()), m_number, m_linkCounter++);
    temp = Join(folder, name);
    if (KEL_CreateLink(target.c_str(), temp.c_str(), &error)) break;
    if (error != kCodeExists || attempt >= 16) {
      LogError("Cannot Create Link", source);
      return 0;
    }
  }
  if (!KEL_MoveFileEx(temp.c_str(), source.c_str(), 1, &error)) {
    KEL_DeleteFileEx(temp.c_str());
    LogError("Cannot Create Link", source);
    return 0;
  }
  m_processor->AddTotalSpace(action.fileSize);
  return 1;
}

int KEL_DupActionProcW::DoMove(const tagKEL_DUP_ACTION& action, const std::string& source) {
  int ok = 0;
  const std::string folder = KEL_NormalizePathString(action.actionValue, 1, &ok);
  if (!ok) {
    LogFatal("Cannot Create File", Join(action.actionValue.c_str(), action.name), kCodeCreate);
    return 0;
  }
  // Never over another file: a taken name gives way to the next numbered one.
  for (long n = 0; n <= kMaxNumberedName; ++n) {
    const std::string target = Join(folder.c_str(), n ? NumberedName(action.name, n) : action.name);
    uint32_t error = 0;
    if (KEL_MoveFileEx(source.c_str(), target.c_str(), 0, &error)) {
      m_processor->AddTotalSpace(action.fileSize);
      return 1;
    }
    if (error != kCodeExists) break;
  }
  return CopyAndDelete(action, source, folder);
}

int KEL_DupActionProcW::CopyAndDelete(const tagKEL_DUP_ACTION& action, const std::string& source,
                                      const std::string& folder) {
  const std::string target = Join(folder.c_str(), action.name);
  uint32_t error = 0;
  KEL_File in(source.c_str(), KEL_FILE_MODE_READ, &error);
  uint64_t length = 0;
  if (!in.IsValid() || !in.GetFileLength(&length)) {
    LogError("Cannot Open File", source);
    return 0;
  }
  // Written under a temporary name: a failed copy leaves nothing, and the
  // commit below never replaces a file.
  KEL_TempDestFile temp;
  if (!temp.Create(target.c_str(), 0, &error)) {
    LogFatal("Cannot Create File", target, kCodeCreate);
    return 0;
  }
  uint64_t added = 0;  // freed space this copy added, taken back on failure
  auto fail = [&]() {
    m_processor->SubTotalSpace(added);
    temp.Abort();
    return 0;
  };
  {
    KEL_File out(temp.GetTempPath(), KEL_FILE_MODE_WRITE, &error);
    if (!out.IsValid()) {
      LogFatal("Cannot Create File", target, kCodeCreate);
      return fail();
    }
    unsigned char* block = m_buffer.GetDataBuffer();
    uint64_t left = length;
    while (left > 0) {
      const uint32_t want = static_cast<uint32_t>(
          left < KEL_DUP_PROC_COPY_BLOCK ? left : KEL_DUP_PROC_COPY_BLOCK);
      uint32_t got = 0;
      if (!in.Read(block, want, &got) || got == 0) {
        LogError("Error Reading File", source);
        return fail();
      }
      if (!out.Write(block, got)) {
        LogFatal("Error Writing File", target, KEL_GetLastError());
        return fail();
      }
      left -= got;
      added += got;
      m_processor->AddTotalSpace(got);
    }
    if (!out.Close()) {
      LogFatal("Error Writing File", target, KEL_GetLastError());
      return fail();
    }
  }
  // A moved file keeps its times and permission bits where they can be set.
  KEL_CopyFileMetaData(source.c_str(), temp.GetTempPath(), KEL_META_PERMISSIONS | KEL_META_TIMES);
  std::string made;
  for (long n = 0; n <= kMaxNumberedName && made.empty(); ++n) {
    const std::string name = Join(folder.c_str(), n ? NumberedName(action.name, n) : action.name);
    if (temp.CommitAs(name.c_str(), 0, &error)) {
      made = name;
    } else if (error != kCodeExists) {
      break;
    }
  }
  if (made.empty()) {
    LogFatal("Cannot Create File", target, kCodeCreate);
    return fail();
  }
  if (!KEL_DeleteFileEx(source.c_str())) {
    // The source stays where it was; the copy this action made goes again.
    LogError("Cannot Delete File", source);
    KEL_DeleteFileEx(made.c_str());
    m_processor->SubTotalSpace(added);
    return 0;
  }
  return 1;
}
