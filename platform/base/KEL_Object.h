#pragma once
// Root of nearly every class of the system.
//
// Construction is two-phase: a constructor that cannot fail sets the valid
// flag to 1 once every resource it needs exists, and callers test IsValid()
// (or call Init, where a class has one) before using the object.

class KEL_Object {
 public:
  KEL_Object() = default;
  virtual ~KEL_Object() = default;

  // Deletes the object; the pointer is no longer usable afterwards.
  virtual void Destroy() { delete this; }

  int IsValid() const { return m_valid; }

 protected:
  KEL_Object(const KEL_Object&) = default;
  KEL_Object& operator=(const KEL_Object&) = default;

  int m_valid = 0;  // 1 once construction completed
};

// Destroy on a pointer that may be none does nothing for none.
inline void KEL_Destroy(KEL_Object* object) {
  if (object) object->Destroy();
}
