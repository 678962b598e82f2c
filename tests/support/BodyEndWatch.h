#pragma once
// An engine as it ends its body: the engine's own end step has run and the
// final status is about to be set. What a reader who sees that status may
// find must already hold here. Header only: any engine on KEL_EngineBase.

#include <cstdint>
#include <functional>
#include <utility>

namespace qrxtest {

template <class Engine>
class BodyEndWatch : public Engine {
 public:
  // `results` counts what the engine still holds; the rest goes to the
  // engine's constructor.
  template <class... Args>
  explicit BodyEndWatch(std::function<uint32_t(Engine&)> results, Args&&... args)
      : Engine(std::forward<Args>(args)...), m_results(std::move(results)) {}

  uint32_t ResultsAtEnd() const { return m_resultsAtEnd; }
  uint32_t StatusAtEnd() const { return m_statusAtEnd; }

 protected:
  void OnBodyEnd(int ok) override {
    Engine::OnBodyEnd(ok);
    m_resultsAtEnd = m_results(*this);
    m_statusAtEnd = this->GetProcessStatus();
  }

 private:
  std::function<uint32_t(Engine&)> m_results;
  uint32_t m_resultsAtEnd = UINT32_MAX;
  uint32_t m_statusAtEnd = UINT32_MAX;
};

}  // namespace qrxtest
