#pragma once
// The head every analysis report carries: when and where the run was made
// (date, time, host, user), its title, command, label and comment, the
// inputs' description and signature, and how long the run took and how
// fast it went. The report classes share it; each still writes its own
// field list (KEL_ReportHeader::Write) in its own order and with its own
// number types, so the files it wrote read back the same.
//
// A report keeps its texts as it always did: each report gives the cut
// and the widths of its texts as set and as read back from a stored state
// (KEL_ReportHeadShape).
//
// Ownership: plain values. One thread at a time, as the report.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/report/KEL_ReportHeader.h"
#include "platform/containers/KEL_List.h"

class KEL_ConfigObj;
class KEL_Field;

struct KEL_ReportHeadShape {
  // How a text is cut to a width when it is set; none: kept whole.
  KEL_ReportHeader::Cut setCut = nullptr;
  // Widths when set: Date and Time, Comment, every other text.
  size_t setStamp = 0;
  size_t setComment = 0;
  size_t setText = 0;
  // How a text read back from a stored state is cut, and the widths.
  KEL_ReportHeader::Cut readCut = nullptr;
  size_t readStamp = 0;
  size_t readComment = 0;
  size_t readText = 0;
};

class KEL_ReportHead {
 public:
  // `shape` must outlive the report (a static table of the report's .cpp).
  KEL_ReportHead(const char* title, const KEL_ReportHeadShape& shape)
      : m_title(title), m_shape(&shape) {}

  const char* GetDate() const { return m_date.c_str(); }
  void SetDate(const char* text) { m_date = Keep(text, m_shape->setStamp); }
  const char* GetTime() const { return m_time.c_str(); }
  void SetTime(const char* text) { m_time = Keep(text, m_shape->setStamp); }
  const char* GetHostName() const { return m_host.c_str(); }
  void SetHostName(const char* text) { m_host = Keep(text, m_shape->setText); }
  const char* GetUserName() const { return m_user.c_str(); }
  void SetUserName(const char* text) { m_user = Keep(text, m_shape->setText); }
  const char* GetReportTitle() const { return m_title.c_str(); }
  void SetReportTitle(const char* text) { m_title = Keep(text, m_shape->setText); }
  const char* GetCommandName() const { return m_command.c_str(); }
  void SetCommandName(const char* text) { m_command = Keep(text, m_shape->setText); }
  const char* GetLabel() const { return m_label.c_str(); }
  void SetLabel(const char* text) { m_label = Keep(text, m_shape->setText); }
  const char* GetComment() const { return m_comment.c_str(); }
  void SetComment(const char* text) { m_comment = Keep(text, m_shape->setComment); }
  const char* GetInputSignature() const { return m_inputSignature.c_str(); }
  void SetInputSignature(const char* text) { m_inputSignature = Keep(text, m_shape->setText); }
  const char* GetInputDescription() const { return m_inputDescription.c_str(); }
  void SetInputDescription(const char* text) {
    m_inputDescription = Keep(text, m_shape->setText);
  }

  uint64_t GetProcessTime() const { return m_processTime; }
  void SetProcessTime(uint64_t ms) { m_processTime = ms; }
  double GetFilesPerSec() const { return m_filesPerSec; }
  void SetFilesPerSec(double rate) { m_filesPerSec = rate; }

  // The two cuts the reports keep their texts with: at most `width` bytes,
  // never splitting a UTF-8 character. CutCopy cuts as KEL_StrnCpy does
  // (back to the lead byte of a character the cut would split); CutBack
  // backs up over every continuation byte at the cut.
  static std::string CutCopy(const std::string& text, size_t width);
  static std::string CutBack(const std::string& text, size_t width);

  // 1 when this computer's name equals HostName; when today is Date.
  int IsLocal() const;
  int IsCurrent() const;

  // What a finished run leaves in the head: with an operation (none:
  // those texts stay), its report title, its command name (also the label)
  // and its inputs' description and signature; then StampNow.
  template <class Operation>
  void TakeRun(const Operation* operation) {
    if (operation) {
      char description[256] = "";
      char signature[256] = "";
      operation->BuildInputDescription(description, sizeof description);
      operation->BuildInputSignature(signature, sizeof signature);
      TakeTexts(operation->GetReportTitle(), operation->GetCommandName(), description, signature);
    }
    StampNow();
  }
  // Today's date, the time, this host and this user.
  void StampNow();

 protected:
  ~KEL_ReportHead() = default;
  KEL_ReportHead(const KEL_ReportHead&) = default;
  KEL_ReportHead& operator=(const KEL_ReportHead&) = default;

  // Reads the texts present in `state` back (cut as the shape says), then
  // "ProcessTime" and the rate stored as `rateName`; a missing field keeps
  // its value.
  void ReadHead(const KEL_ConfigObj* state, const char* rateName = "FilesPerSec");

  // "FileType" (`type`) and "Version" (`version`), then Date, Time,
  // HostName, UserName, ReportTitle, CommandName, Label and Comment, the
  // order in which the search and change-monitor reports store their head.
  // 0 at the first field that cannot be added.
  int WriteStampedHead(KEL_ConfigObj* state, int32_t type, const char* version) const;
  // The run's inputs (a node's item KEL_INPUT_FILE or KEL_INPUT_DIRECTORY,
  // its name the path) as "InputFile" and "InputDir" fields in their order;
  // `after`, when given, adds what follows the input at `index`. 0 at the
  // first that cannot be added.
  static int WriteInputs(KEL_ConfigObj* state, const KEL_List<uint32_t>& inputs,
                         const std::function<int(size_t index)>& after = nullptr);
  // Empties `inputs`, then reads the "InputFile" and "InputDir" fields of
  // `state` into it in their order; each other named field goes to
  // `other` when given. 0 when an input cannot be kept or `other` gives 0.
  static int ReadInputs(const KEL_ConfigObj* state, KEL_List<uint32_t>* inputs,
                        const std::function<int(const KEL_Field& field)>& other = nullptr);

  std::string m_date;
  std::string m_time;
  std::string m_host;
  std::string m_user;
  std::string m_title;
  std::string m_command;
  std::string m_label;
  std::string m_comment;
  std::string m_inputSignature;
  std::string m_inputDescription;
  uint64_t m_processTime = 0;
  double m_filesPerSec = 0;

 private:
  void TakeTexts(const char* title, const char* command, const char* description,
                 const char* signature);
  std::string Keep(const char* text, size_t width) const;

  const KEL_ReportHeadShape* m_shape;
};
