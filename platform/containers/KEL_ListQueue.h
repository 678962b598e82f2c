#pragma once
// A KEL_List used as a first-in first-out queue: Put inserts at the head,
// Get takes from the tail. No lock (KEL_DataQueue adds one).

#include "platform/containers/KEL_List.h"

template <class T>
class KEL_ListQueue : public KEL_List<T> {
 public:
  KEL_ListQueue() : KEL_List<T>(0) {}

  // 0 when the node cannot be made.
  virtual int Put(T item) { return this->AddItemToHead(item); }
  // The oldest item; 0 when the queue is empty.
  virtual int Get(T* item) { return this->TakeTail(item); }
};
