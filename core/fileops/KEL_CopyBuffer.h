#pragma once
// One block of a file on its way from a copying worker's reading thread to
// its write thread: page-aligned memory for whole-block unbuffered I/O plus
// what the write thread needs to know about the block.
//
// Buffers are made once per worker and handed between its two threads by
// pointer through the worker's queues; the thread holding a buffer is the
// only one touching it.

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_File;
class KEL_FileTask;

// Commands of a buffer.
enum : uint32_t {
  KEL_COPYBUF_WRITE = 0,    // write the block
  KEL_COPYBUF_DIGEST = 1,   // add the block to a SHA-256 digest
  KEL_COPYBUF_END = 2,      // end of writing: the write thread ends
  KEL_COPYBUF_ABANDON = 3,  // the reading side gave the file up
};

// Task id of a buffer not bound to a file.
inline constexpr uint32_t KEL_COPYBUF_NO_TASK = 0xFFFFFFFFu;

class KEL_CopyBuffer : public KEL_Object {
 public:
  // Allocates length + 8192 bytes so that `length` usable bytes start on a
  // 4096-byte boundary. A length of 0 or a failed allocation leaves the
  // buffer invalid (reported at level 5).
  explicit KEL_CopyBuffer(uint32_t length);
  ~KEL_CopyBuffer() override;
  KEL_CopyBuffer(const KEL_CopyBuffer&) = delete;
  KEL_CopyBuffer& operator=(const KEL_CopyBuffer&) = delete;

  uint32_t GetCommand() const { return m_command; }
  void SetCommand(uint32_t value) { m_command = value; }
  unsigned char* GetDataBuffer() const { return m_data; }
  uint32_t GetBufferLength() const { return m_bufferLength; }
  void SetBufferLength(uint32_t value) { m_bufferLength = value; }
  uint32_t GetActiveLength() const { return m_activeLength; }
  void SetActiveLength(uint32_t value) { m_activeLength = value; }
  int IsFirstBuffer() const { return m_firstBuffer; }
  void SetFirstBuffer(int value) { m_firstBuffer = value; }
  int IsLastBuffer() const { return m_lastBuffer; }
  void SetLastBuffer(int value) { m_lastBuffer = value; }
  int IsFirstTask() const { return m_firstTask; }
  void SetFirstTask(int value) { m_firstTask = value; }
  int IsLastTask() const { return m_lastTask; }
  void SetLastTask(int value) { m_lastTask = value; }
  uint32_t GetTaskId() const { return m_taskId; }
  void SetTaskId(uint32_t value) { m_taskId = value; }
  KEL_FileTask* GetTask() const { return m_task; }
  void SetTask(KEL_FileTask* value) { m_task = value; }
  const char* GetDestFileName() const { return m_destFileName; }
  // Copies at most 4095 bytes; 0 when the name does not fit (then empty).
  int SetDestFileName(const char* name);
  KEL_File* GetBufferedDestFile() const { return m_bufferedDest; }
  void SetBufferedDestFile(KEL_File* value) { m_bufferedDest = value; }
  KEL_File* GetNonBufferedDestFile() const { return m_nonBufferedDest; }
  void SetNonBufferedDestFile(KEL_File* value) { m_nonBufferedDest = value; }
  uint64_t GetFilePos() const { return m_filePos; }
  void SetFilePos(uint64_t value) { m_filePos = value; }

 private:
  uint32_t m_command = 0;
  uint64_t m_allocatedLength = 0;
  unsigned char* m_memory = nullptr;
  unsigned char* m_data = nullptr;
  uint32_t m_bufferLength = 0;
  uint32_t m_activeLength = 0;
  int m_firstBuffer = 0;
  int m_lastBuffer = 0;
  int m_firstTask = 0;
  int m_lastTask = 0;
  uint32_t m_taskId = KEL_COPYBUF_NO_TASK;
  KEL_FileTask* m_task = nullptr;
  char m_destFileName[4096] = {};
  KEL_File* m_bufferedDest = nullptr;
  KEL_File* m_nonBufferedDest = nullptr;
  uint64_t m_filePos = 0;
};
