#pragma once
// Helpers of the organiser dialog tests: a queue of answers for the modal
// dialogs a slot opens one after another.

#include <QDialog>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "tests/gui/editors/EditorTestUtil.h"

namespace orgtest {

// Each modal dialog that opens gets the next step, in order; a step that
// leaves its dialog open hands the same dialog to the step after it.
class ModalSteps {
 public:
  using Step = std::function<void(QDialog*)>;
  ModalSteps& Then(Step step) {
    m_state->steps.push_back(std::move(step));
    return *this;
  }
  // Arms the queue; the slot under test runs after this.
  void Start() { Arm(m_state); }
  size_t Left() const { return m_state->steps.size(); }

 private:
  struct State {
    std::deque<Step> steps;
  };
  static void Arm(std::shared_ptr<State> state) {
    if (state->steps.empty()) return;
    edtest::WhenModal([state](QDialog* dialog) {
      Step step = std::move(state->steps.front());
      state->steps.pop_front();
      Arm(state);
      step(dialog);
    });
  }
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace orgtest
