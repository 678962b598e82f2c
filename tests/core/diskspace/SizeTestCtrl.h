/*
 * Takes the place of the real controller and runs no command and sends no mail: each override
 * turns its arguments into one line in calls and returns a result. Both kinds of mail go through
 * Mail, which also stores the text in bodies. ExecuteAction differs in that it blocks until the
 * export has ended. The lines stand in call order, so tests can check the sequence, and must clear
 * calls themselves between runs.
 */
#pragma once
// An action controller that records what a disk-space run asks of it and
// waits for report exports like the task's own controller does.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "core/base/KEL_StringList.h"
#include "core/tasks/KEL_ActionCtrl.h"
#include "tests/support/RunToEnd.h"

namespace sizefix {

class RecordingCtrl : public KEL_ActionCtrl {
 public:
  int ExecuteUserCommand(const char* name, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t mode) override {
    std::string call = "user " + std::string(name) + " mode " + std::to_string(mode);
    // A null list is treated like an empty one and adds nothing to the line.
    for (const auto& d : dirs ? *dirs : std::vector<std::string>{}) call += " dir [" + d + "]";
    for (const auto& f : files ? *files : std::vector<std::string>{}) call += " file [" + f + "]";
    calls.push_back(call);
    // The call is recorded before failure is reported, so a failed command still appears in calls.
    return failUser ? 0 : 1;
  }
  int ExecuteCustomCommand(const char* line) override {
    calls.push_back("line " + std::string(line));
    return 1;
  }
  int ExecuteCustomCommandArgs(const char* command, const std::vector<std::string>& args) override {
    std::string call = "custom " + std::string(command);
    for (const auto& a : args) call += " [" + a + "]";
    calls.push_back(call);
    return 1;
  }
  int ExecuteAction(KEL_ProgressObj* progress) override {
    // The wait must come first: the status read below is final only once the export has ended.
    qrxtest::WaitForEnd(progress);
    calls.push_back("export " + std::to_string(progress->GetProcessStatus()));
    return progress->GetProcessStatus() == KEL_STATE_COMPLETED;
  }
  int SendTextNotification(KEL_QuorConfigUser*, const char* to, const char* subject,
                           KEL_StringList* lines) override {
    return Mail("text", to, subject, lines);
  }
  int SendHtmlNotification(KEL_QuorConfigUser*, const char* to, const char* subject,
                           KEL_StringList* lines) override {
    return Mail("html", to, subject, lines);
  }

  std::vector<std::string> calls;
  // Grows only with mails, so its indexes do not match those of calls.
  std::vector<std::string> bodies;
  bool failUser = false;

 private:
  int Mail(const char* kind, const char* to, const char* subject, KEL_StringList* lines) {
    calls.push_back(std::string("mail ") + kind + " " + to + " [" + subject + "]");
    std::string body;
    for (uint32_t i = 0; i < lines->GetCount(); ++i) body += std::string(lines->GetString(i)) + "\n";
    bodies.push_back(body);
    return 1;
  }
};

}  // namespace sizefix
