/*
 * Groups the loaded report rows into hosts, inputs, labels and file owners, and feeds the oldest
 * report of each input to an optional summary. AnalyzeHosts walks the base list once, creating
 * entries when a text is first met, and then builds the summary; AnalyzeUsers runs AnalyzeHosts
 * and then sums owner totals over the inputs found. Vectors of unique_ptr own the entries while
 * maps hold raw pointers to them for lookup, so the two must change together. The grouping relies
 * on the base list being newest first.
 */
#include "core/reportdb/KEL_SqlReportListEx.h"

#include <cstdio>
#include <new>

#include "core/report/KEL_UserList.h"
#include "core/reportdb/KEL_SqlAnalyzer.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportType.h"
#include "platform/report/KEL_Report.h"

// ---------------------------------------------------------------- input

KEL_SqlReportInput::KEL_SqlReportInput(const char* signature, const char* description,
                                       const char* title)
    : m_signature(signature ? signature : ""),
      m_description(description ? description : ""),
      m_title(title ? title : "") {}

// Defined here, where KEL_UserList.h is included, because the header only declares KEL_UserList
// and deleting the lists needs the complete type.
KEL_SqlReportInput::~KEL_SqlReportInput() = default;

// Appends, so m_reports keeps the order of the calls; BuildUniqueHostList goes through the base
// list from its start, which puts the newest report in front.
int KEL_SqlReportInput::AddReport(KEL_SqlReportInfo* info) {
  if (!info) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlReportInput: cannot add report to the list");
    return 0;
  }
  m_reports.push_back(info);
  return 1;
}

// Starts over on each call, so a repeated analysis does not hold the lists twice. A failure
// returns 0 and leaves the lists read before it in m_users.
int KEL_SqlReportInput::LoadUsers(KEL_SqlManager* manager) {
  m_users.clear();
  for (KEL_SqlReportInfo* info : m_reports) {
    auto users = std::unique_ptr<KEL_UserList>(new (std::nothrow) KEL_UserList());
    if (!users) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create user list object");
      return 0;
    }
    const std::string table = KEL_SqlManager::BuildTableName(info->GetReportId(), "_users");
    if (!users->Deserialize(manager, table.c_str())) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot load user list for SQL report - %ld",
                 static_cast<long>(info->GetReportId()));
      return 0;
    }
    // A report without owner information is no error; its list is freed here. With reports 9, 7
    // and 4 of which 9 has none, the front of m_users is the list of 7.
    if (!users->IsValid()) continue;
    users->SetReportId(info->GetReportId());
    m_users.push_back(std::move(users));
  }
  return 1;
}

// ----------------------------------------------------------------- host

KEL_SqlReportHost::KEL_SqlReportHost(const char* name)
    : m_name(name ? name : ""), m_display(m_name) {}

// Lookups are per host, so one signature on two hosts gives two inputs. An empty signature skips
// the lookup and gives the report an input of its own. Description and title are those of the
// report that created the input; later reports do not change them.
int KEL_SqlReportHost::AddReport(KEL_SqlReportInfo* info) {
  const std::string signature = info->GetInputSignature();
  KEL_SqlReportInput* input = nullptr;
  if (!signature.empty()) {
    auto found = m_bySignature.find(signature);
    if (found != m_bySignature.end()) input = found->second;
  }
  if (!input) {
    auto made = std::unique_ptr<KEL_SqlReportInput>(new (std::nothrow) KEL_SqlReportInput(
        info->GetInputSignature(), info->GetInputDescription(), info->GetReportTitle()));
    if (!made) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create SQL report input object");
      return 0;
    }
    // The raw pointer is taken before the move and stays valid: when m_inputs grows it moves the
    // unique_ptrs, not the objects they own.
    input = made.get();
    m_inputs.push_back(std::move(made));
    if (!signature.empty()) m_bySignature.emplace(signature, input);
  }
  return input->AddReport(info);
}

// ----------------------------------------------------------------- list

KEL_SqlReportListEx::KEL_SqlReportListEx(KEL_QuorConfig* config, KEL_QuorConfigUser* user,
                                         uint32_t reportType)
    : m_config(config), m_user(user), m_reportType(reportType) {}

// The base destructor, which frees the report records, runs after this body, so no input outlives
// the records it points at.
KEL_SqlReportListEx::~KEL_SqlReportListEx() {
  // Inputs point at the base list's records: the summaries go first.
  m_summary.reset();
  ClearUserList();
  ClearHostList();
  ClearInputList();
  ClearLabelList();
}

const char* KEL_SqlReportListEx::GetDescription() const {
  switch (m_reportType) {
    case KEL_SQL_REPORT_DUPLICATES: return "Duplicate Files";
    case KEL_SQL_REPORT_DISK_SPACE: return "Disk Space Analysis";
    case KEL_SQL_REPORT_CLASSIFICATION: return "File Classification";
    default: return "All Command Types";
  }
}

const char* KEL_SqlReportListEx::GetIconName() const {
  switch (m_reportType) {
    case KEL_SQL_REPORT_DUPLICATES: return ":/images/quordup_16px.png";
    case KEL_SQL_REPORT_DISK_SPACE: return ":/images/quorsize_16px.png";
    case KEL_SQL_REPORT_CLASSIFICATION: return ":/images/quorcls_16px.png";
    default: return ":/images/quorix_16px.png";
  }
}

// Frees the hosts with their inputs and owner lists; the report records stay in the base list. The
// map is emptied as well because its pointers would dangle, and the other three Clear methods pair
// vector and map for the same reason.
void KEL_SqlReportListEx::ClearHostList() {
  m_hosts.clear();
  m_hostByName.clear();
}
void KEL_SqlReportListEx::ClearUserList() {
  m_users.clear();
  m_userByName.clear();
}
void KEL_SqlReportListEx::ClearInputList() {
  m_inputs.clear();
  m_inputBySignature.clear();
}
void KEL_SqlReportListEx::ClearLabelList() {
  m_labels.clear();
  m_labelByText.clear();
}

// Counts reports per signature across hosts, unlike KEL_SqlReportHost::AddReport: the same
// signature once on each of two hosts is one record with reportCount 2.
int KEL_SqlReportListEx::AddInput(const KEL_SqlReportInfo* info) {
  const std::string signature = info->GetInputSignature();
  if (!signature.empty()) {
    auto found = m_inputBySignature.find(signature);
    if (found != m_inputBySignature.end()) {
      ++found->second->reportCount;
      return 1;
    }
  }
  auto record = std::unique_ptr<tagKEL_SQL_INPUT_INFO>(new (std::nothrow) tagKEL_SQL_INPUT_INFO);
  if (!record) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create input info structure");
    return 0;
  }
  // Read before push_back, the size is the index the new record will get, so the id equals its
  // position in m_inputs.
  record->id = static_cast<uint32_t>(m_inputs.size());
  record->reportCount = 1;
  record->inputSignature = signature;
  record->inputDescription = info->GetInputDescription();
  if (!signature.empty()) m_inputBySignature.emplace(signature, record.get());
  m_inputs.push_back(std::move(record));
  return 1;
}

// Works like AddInput with the label as key: the labels "a", "a", "" and "" give three records
// with counts 2, 1 and 1.
int KEL_SqlReportListEx::AddLabel(const KEL_SqlReportInfo* info) {
  const std::string label = info->GetLabel();
  if (!label.empty()) {
    auto found = m_labelByText.find(label);
    if (found != m_labelByText.end()) {
      ++found->second->reportCount;
      return 1;
    }
  }
  auto record = std::unique_ptr<tagKEL_SQL_LABEL_INFO>(new (std::nothrow) tagKEL_SQL_LABEL_INFO);
  if (!record) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create Label info structure");
    return 0;
  }
  record->id = static_cast<uint32_t>(m_labels.size());
  record->reportCount = 1;
  record->label = label;
  if (!label.empty()) m_labelByText.emplace(label, record.get());
  m_labels.push_back(std::move(record));
  return 1;
}

// A nonzero flag counts as one whatever its value.
uint32_t KEL_SqlReportListEx::GetSelectedInputs() const {
  uint32_t count = 0;
  for (const auto& input : m_inputs) count += input->selected ? 1 : 0;
  return count;
}

uint32_t KEL_SqlReportListEx::GetSelectedLabels() const {
  uint32_t count = 0;
  for (const auto& label : m_labels) count += label->selected ? 1 : 0;
  return count;
}

// Needs a non-null analyzer and rows already loaded; without rows it returns 1 with empty lists. A
// stop or a failure returns 0 and keeps the entries made so far.
int KEL_SqlReportListEx::BuildUniqueHostList(KEL_SqlAnalyzer* analyzer) {
  ClearHostList();
  ClearInputList();
  ClearLabelList();
  char text[256];
  std::snprintf(text, sizeof text, "Loading %s Reports ...", GetDescription());
  analyzer->SetStatusString(text);
  const size_t total = GetCount();
  for (size_t i = 0; i < total; ++i) {
    if (analyzer->IsStopRequested()) return 0;
    KEL_SqlReportInfo* info = GetItem(i);
    const std::string name = info->GetHostName();
    KEL_SqlReportHost* host = nullptr;
    if (!name.empty()) {
      auto found = m_hostByName.find(name);
      if (found != m_hostByName.end()) host = found->second;
    }
    if (!host) {
      auto made = std::unique_ptr<KEL_SqlReportHost>(new (std::nothrow)
                                                         KEL_SqlReportHost(name.c_str()));
      if (!made) {
        KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create SQL report host object");
        return 0;
      }
      made->SetId(static_cast<uint32_t>(m_hosts.size()));
      host = made.get();
      m_hosts.push_back(std::move(made));
      if (!name.empty()) m_hostByName.emplace(name, host);
    }
    if (!host->AddReport(info) || !AddInput(info) || !AddLabel(info)) return 0;
    // Uses i + 1 so that the last report gives 100: three reports give 33, 66 and 100. Inside the
    // loop total is at least 1, so the division holds.
    analyzer->SetProgress(static_cast<uint32_t>((i + 1) * 100 / total));
  }
  return 1;
}

// Walks m_hosts, so BuildUniqueHostList must have run. Totals of one owner name add up across
// inputs and hosts: 3 files in one input and 5 in another give 8. A stop is noticed once per
// input, before its owner lists are read.
int KEL_SqlReportListEx::BuildUniqueUserList(KEL_SqlAnalyzer* analyzer) {
  ClearUserList();
  for (const auto& host : m_hosts) {
    for (const auto& input : host->GetInputs()) {
      if (analyzer->IsStopRequested()) return 0;
      if (!input->LoadUsers(analyzer->GetSqlManager())) return 0;
      // The newest report of the input with owner information.
      if (input->GetUserLists().empty()) continue;
      const KEL_UserList* owners = input->GetUserLists().front().get();
      for (auto* node = owners->GetHead(); node; node = node->GetNext()) {
        const KEL_UserInfo* owner = node->GetItem();
        // Tested before the lookup, so an owner without files does not create an entry either.
        if (!owner || owner->GetTotalFiles() == 0) continue;
        const std::string name = owner->GetUserName();
        KEL_SqlReportUser* user = nullptr;
        if (!name.empty()) {
          auto found = m_userByName.find(name);
          if (found != m_userByName.end()) user = found->second;
        }
        if (!user) {
          auto made = std::unique_ptr<KEL_SqlReportUser>(new (std::nothrow)
                                                             KEL_SqlReportUser(name.c_str()));
          if (!made) {
            KEL_REPORT(KEL_LEVEL_ERROR, "Cannot create SQL report user object");
            return 0;
          }
          made->SetId(static_cast<uint32_t>(m_users.size()));
          user = made.get();
          m_users.push_back(std::move(made));
          if (!name.empty()) m_userByName.emplace(name, user);
        }
        user->AddTotals(owner->GetTotalFiles(), owner->GetTotalSpace());
      }
    }
  }
  return 1;
}

// The previous summary is dropped first. A type that is not registered or has no makeSummary then
// counts as success, with GetInputSummary returning null.
int KEL_SqlReportListEx::BuildInputSummary(KEL_SqlAnalyzer* analyzer) {
  m_summary.reset();
  tagKEL_SQL_REPORT_TYPE type;
  if (!KEL_GetSqlReportType(m_reportType, &type) || !type.makeSummary) return 1;
  analyzer->SetStatusString(type.summaryStatus ? type.summaryStatus : "");
  // This first pass counts the inputs for the progress and rejects one without reports, since
  // back() on an empty vector in the second pass would be undefined.
  size_t total = 0;
  for (const auto& host : m_hosts) {
    for (const auto& input : host->GetInputs()) {
      if (input->GetReports().empty()) {
        KEL_REPORT(KEL_LEVEL_ERROR, "No reports in input - %s", input->GetInputDescription());
        return 0;
      }
      ++total;
    }
  }
  m_summary = type.makeSummary(m_config, m_user);
  // From here on a stop or a failed AddReport leaves a partly filled m_summary behind; only a
  // result of 1 means it covers each input.
  if (!m_summary) return 0;
  size_t done = 0;
  for (const auto& host : m_hosts) {
    for (const auto& input : host->GetInputs()) {
      if (analyzer->IsStopRequested()) return 0;
      // The list is newest first: the last report is the input's oldest.
      if (!m_summary->AddReport(analyzer->GetSqlManager(), input->GetReports().back())) return 0;
      ++done;
      analyzer->SetProgress(static_cast<uint32_t>(done * 100 / total));
    }
  }
  return 1;
}

// The summary walks m_hosts, so the host list has to be built first. The null test here also
// covers AnalyzeUsers, which touches the analyzer only after this call succeeds.
int KEL_SqlReportListEx::AnalyzeHosts(KEL_SqlAnalyzer* analyzer) {
  if (!analyzer || !BuildUniqueHostList(analyzer)) return 0;
  if (!BuildInputSummary(analyzer)) return 0;
  return 1;
}

int KEL_SqlReportListEx::AnalyzeUsers(KEL_SqlAnalyzer* analyzer) {
  if (!AnalyzeHosts(analyzer)) return 0;
  return BuildUniqueUserList(analyzer);
}
