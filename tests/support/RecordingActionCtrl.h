#pragma once
// An action controller for engine tests that records every call in order
// and answers with results the test sets, so follow-up actions can be
// checked (what ran, with what, in which order) and made to fail one by one.
//
// Header only: the support library does not link the core library, whose
// interface this implements. Thread-safe: engines call it from their own
// threads while the test reads.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/KEL_StringList.h"
#include "core/tasks/KEL_ActionCtrl.h"

namespace qrxtest {

class RecordingActionCtrl : public KEL_ActionCtrl {
 public:
  // One call as it came.
  struct Call {
    std::string kind;     // "user", "custom", "action", "text-mail", "html-mail"
    std::string target;   // command name, command line, or recipient
    std::string subject;  // mails only
    std::string body;     // mails only: the lines, each ended by "\n"
    uint32_t startMode = 0;
    bool withInputs = false;  // a user command given directories or files
  };

  // Results the next calls give (1 unless changed).
  int userResult = 1;
  int customResult = 1;
  int actionResult = 1;
  int mailResult = 1;

  int ExecuteUserCommand(const char* name, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t startMode) override {
    Call call{"user", name ? name : "", "", "", startMode, dirs || files};
    return Record(call, userResult);
  }
  int ExecuteCustomCommand(const char* line) override {
    return Record(Call{"custom", line ? line : "", "", "", 0, false}, customResult);
  }
  int ExecuteAction(KEL_ProgressObj*) override {
    return Record(Call{"action", "", "", "", 0, false}, actionResult);
  }
  int SendTextNotification(KEL_QuorConfigUser*, const char* to, const char* subject,
                           KEL_StringList* lines) override {
    return Record(Mail("text-mail", to, subject, lines), mailResult);
  }
  int SendHtmlNotification(KEL_QuorConfigUser*, const char* to, const char* subject,
                           KEL_StringList* lines) override {
    return Record(Mail("html-mail", to, subject, lines), mailResult);
  }

  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  // The kinds of the calls, in order.
  std::vector<std::string> kinds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const Call& call : m_calls) out.push_back(call.kind);
    return out;
  }

 private:
  static Call Mail(const char* kind, const char* to, const char* subject, KEL_StringList* lines) {
    Call call{kind, to ? to : "", subject ? subject : "", "", 0, false};
    for (uint32_t i = 0; lines && i < lines->GetCount(); ++i)
      call.body += std::string(lines->GetString(i)) + "\n";
    return call;
  }
  int Record(const Call& call, int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
    return result;
  }

  mutable std::mutex m_mutex;  // guards m_calls
  std::vector<Call> m_calls;
};

}  // namespace qrxtest
