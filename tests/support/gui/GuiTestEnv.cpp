// The GUI test environment: one QApplication for the whole test process,
// made after the shared test main has set the offscreen platform, and the
// helpers of GuiTest.h.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "gui/foundation/KEL_DialogButtons.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Between scripts no real box may open (offscreen, nobody would answer it):
// an unscripted question fails the test and is answered with nothing.
void GuardPrompts() {
  KEL_GuiPrompt::SetScript([](const KEL_GuiPrompt::Request& request) {
    ADD_FAILURE() << "unscripted prompt: " << request.title.toStdString() << " - "
                  << request.text.toStdString();
    return KEL_GuiPrompt::Answer{};
  });
}

class QtApplicationEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    // Outside a desktop session, as in CI: the widgets' own-style path runs.
    ::unsetenv("XDG_CURRENT_DESKTOP");
    m_app = std::make_unique<QApplication>(m_argc, m_argv);
    GuardPrompts();
  }
  void TearDown() override {
    KEL_GuiPrompt::SetScript(nullptr);
    m_app.reset();
  }

 private:
  int m_argc = 1;
  char m_name[16] = "qrx-gui-test";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnv);

}  // namespace

namespace qrxtest {

PromptScript::PromptScript() {
  KEL_GuiPrompt::SetScript([this](const KEL_GuiPrompt::Request& request) { return Respond(request); });
}

PromptScript::~PromptScript() { GuardPrompts(); }

KEL_GuiPrompt::Answer PromptScript::Respond(const KEL_GuiPrompt::Request& request) {
  m_requests.push_back(request);
  if (m_hook) m_hook(request);
  KEL_GuiPrompt::Answer answer;
  const bool chooser = request.kind == KEL_GuiPrompt::SaveFile ||
                       request.kind == KEL_GuiPrompt::OpenFile ||
                       request.kind == KEL_GuiPrompt::Folder;
  if (chooser && !m_paths.empty()) {
    answer.path = QString::fromStdString(m_paths.front());
    m_paths.pop_front();
  } else if (!chooser && !m_buttons.empty()) {
    answer.button = m_buttons.front();
    m_buttons.pop_front();
  }
  return answer;
}

QAbstractButton* FindButton(QWidget* parent, const QString& text) {
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
    if (KEL_PlainButtonText(button->text()) == text) return button;
  }
  return nullptr;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
  return QTest::qWaitFor(done, ms);
}

bool SaveToGallery(QWidget* widget, const std::string& name) {
  const QString folder = QString::fromUtf8(QRX_BINARY_DIR) + "/gallery";
  if (!QDir().mkpath(folder)) return false;
  widget->show();
  QApplication::processEvents();
  const QPixmap look = widget->grab();
  return !look.isNull() && look.save(folder + "/" + QString::fromStdString(name) + ".png", "PNG");
}

}  // namespace qrxtest
