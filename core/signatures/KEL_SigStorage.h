#pragma once
// Where a signature set's records are kept: the base of the data-file
// storage. In a signing run its thread writes the records of digested file
// tasks; in a verification run it turns stored records back into file tasks.
// Exporters use it without the thread, one ReadRecord at a time.
//
// Ownership: the queues and the run are borrowed from the run that wires
// them; the run outlives the storage thread (it calls Stop before it goes).

#include <cstdint>

#include "core/pipeline/KEL_FileTask.h"
#include "core/signatures/KEL_SigRecord.h"
#include "core/signatures/KEL_SigRunContext.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ConfigObj;

using KEL_SigTaskQueue = KEL_FastDataQueue<KEL_FileTask*>;

class KEL_SigStorage : public KEL_ThreadObj {
 public:
  explicit KEL_SigStorage(KEL_SigRunContext* manager) : m_manager(manager) {}
  ~KEL_SigStorage() override = default;

  // Wired by the run before Start.
  void SetInputQueue(KEL_SigTaskQueue* queue) { m_inputQueue = queue; }
  void SetOutputQueue(KEL_SigTaskQueue* queue) { m_outputQueue = queue; }
  void SetSignatureType(int32_t type) { m_signatureType = type; }
  int32_t GetSignatureType() const { return m_signatureType; }
  KEL_SigRunContext* GetManager() const { return m_manager; }

  // The storage status (10 idle, 11 running, 1 done, 0 failed) is the
  // thread object's GetStatus.
  virtual int Create(const char* path, KEL_ConfigObj* params) = 0;
  virtual int Open(const char* path, KEL_ConfigObj* params) = 0;
  virtual int ReadRecord(KEL_SigRecord* record, uint32_t* bytesRead) = 0;
  virtual int Close() = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual uint32_t GetRecordCount() const = 0;
  virtual uint64_t GetTotalSpace() const = 0;
  virtual uint64_t GetFileLength() const = 0;
  virtual int IsEndOfData() = 0;
  virtual int32_t GetProgress() const = 0;

 protected:
  KEL_SigTaskQueue* m_inputQueue = nullptr;
  KEL_SigTaskQueue* m_outputQueue = nullptr;
  int32_t m_signatureType = -1;
  KEL_SigRunContext* m_manager;
};
