#pragma once
// An event object (manual- or auto-reset) that owns its platform event.
// The valid flag is 1 only when the platform event exists; every member of an
// invalid object fails (0). Any thread may call any member.

#include <cstdint>
#include <memory>

#include "platform/base/KEL_Object.h"
#include "platform/sync/KEL_VirtualEvent.h"
#include "platform/sync/KEL_Wait.h"

class KEL_Event : public KEL_Object {
 public:
  KEL_Event(int manualReset, int initialState);
  ~KEL_Event() override;
  KEL_Event(const KEL_Event&) = delete;
  KEL_Event& operator=(const KEL_Event&) = delete;

  // 1 signalled (an auto-reset event is consumed), 15 timed out.
  virtual int Wait(uint32_t ms);
  virtual int Set();
  // 1 when signalled now, without consuming it.
  virtual int GetState();
  virtual int Reset();

 private:
  std::unique_ptr<KEL_VirtualEvent> m_event;
};
