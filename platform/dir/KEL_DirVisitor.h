#pragma once
// What a directory walk (KEL_ParseDirEx, KEL_ParseDirAt) hands each entry
// to. A caller implements Visit, or wraps a callable with KEL_DirVisitorOf:
//
//   auto visitor = KEL_DirVisitorOf(
//       [&](const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) { ... });
//   KEL_ParseDirEx(path, "*", flags, 0, &error, visitor);

#include <cstdint>
#include <utility>

struct tagKEL_DIR_ENTRY;

class KEL_DirVisitor {
 public:
  virtual ~KEL_DirVisitor() = default;

  // Called on the walking thread for each entry. Return 1 to go on, 0 to end
  // the walk; a visitor that ends the walk may set *error to the code the
  // walk gives back (116 "Directory Parsing Aborted" when it leaves it 0).
  // `error` is never null here.
  virtual int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) = 0;

 protected:
  KEL_DirVisitor() = default;
  KEL_DirVisitor(const KEL_DirVisitor&) = default;
  KEL_DirVisitor& operator=(const KEL_DirVisitor&) = default;
};

// A visitor that calls `visit(entry, depth, error)` for each entry.
template <class F>
auto KEL_DirVisitorOf(F visit) {
  class Calling final : public KEL_DirVisitor {
   public:
    explicit Calling(F f) : m_visit(std::move(f)) {}
    int Visit(const tagKEL_DIR_ENTRY& entry, unsigned long depth, uint32_t* error) override {
      return m_visit(entry, depth, error);
    }

   private:
    F m_visit;
  };
  return Calling(std::move(visit));
}
