#pragma once
// The stored reports of one type with the summaries the hosts and owners
// window shows: the distinct hosts with their inputs and reports, the
// distinct inputs and labels with their report counts, the file owners with
// their totals and, for a report type whose engine registered one, a
// summary of each input's oldest report (KEL_SqlReportType.h).
//
// Rules (names and texts compared byte for byte):
//  - hosts differing only in letter case are two hosts;
//  - an empty host name, input signature, label or owner name is never
//    matched again: each report with an empty label adds a label of its own;
//  - an input's owner totals come from its newest report that has owner
//    information; its summary from its oldest report (the base list is
//    newest first);
//  - an owner with 0 files in that list adds nothing.
//
// Entries of hosts, owners, inputs and labels get ids 0, 1, 2 ... in order
// of creation; the selected flags start at 1 and belong to the views.
//
// Ownership: the list owns hosts, owners, input and label records and the
// summary; hosts own their inputs, inputs own their owner lists; the report
// records belong to the base list. Not thread-safe: built on the
// analyzer's thread, read afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reportdb/KEL_SqlReportList.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlAnalyzer;
class KEL_SqlInputSummary;
class KEL_SqlManager;
class KEL_UserList;

struct tagKEL_SQL_INPUT_INFO {
  uint32_t id = 0;
  uint32_t reportCount = 0;
  int selected = 1;
  std::string inputSignature;
  std::string inputDescription;
};

struct tagKEL_SQL_LABEL_INFO {
  uint32_t id = 0;
  uint32_t reportCount = 0;
  int selected = 1;
  std::string label;
};

// One input signature of one host, with its reports newest first.
class KEL_SqlReportInput {
 public:
  KEL_SqlReportInput(const char* signature, const char* description, const char* title);
  ~KEL_SqlReportInput();
  KEL_SqlReportInput(const KEL_SqlReportInput&) = delete;
  KEL_SqlReportInput& operator=(const KEL_SqlReportInput&) = delete;

  int AddReport(KEL_SqlReportInfo* info);
  // Reads the owner list of every report; keeps those with owner
  // information ("Cannot load user list for SQL report - %ld" on failure).
  int LoadUsers(KEL_SqlManager* manager);

  const char* GetInputSignature() const { return m_signature.c_str(); }
  const char* GetInputDescription() const { return m_description.c_str(); }
  const char* GetTitle() const { return m_title.c_str(); }
  const std::vector<KEL_SqlReportInfo*>& GetReports() const { return m_reports; }
  // Owner lists of the reports that have owner information, newest first
  // (each tagged with its report id).
  const std::vector<std::unique_ptr<KEL_UserList>>& GetUserLists() const { return m_users; }

 private:
  std::string m_signature;
  std::string m_description;
  std::string m_title;
  std::vector<KEL_SqlReportInfo*> m_reports;  // not owned
  std::vector<std::unique_ptr<KEL_UserList>> m_users;
};

class KEL_SqlReportHost {
 public:
  explicit KEL_SqlReportHost(const char* name);
  KEL_SqlReportHost(const KEL_SqlReportHost&) = delete;
  KEL_SqlReportHost& operator=(const KEL_SqlReportHost&) = delete;

  int AddReport(KEL_SqlReportInfo* info);

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  const char* GetHostName() const { return m_name.c_str(); }
  const char* GetDisplayName() const { return m_display.c_str(); }
  void SetDisplayName(const char* name) { m_display = name ? name : ""; }
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  const std::vector<std::unique_ptr<KEL_SqlReportInput>>& GetInputs() const { return m_inputs; }

 private:
  uint32_t m_id = 0;
  std::string m_name;
  std::string m_display;
  int m_selected = 1;
  std::vector<std::unique_ptr<KEL_SqlReportInput>> m_inputs;
  std::unordered_map<std::string, KEL_SqlReportInput*> m_bySignature;
};

class KEL_SqlReportUser {
 public:
  explicit KEL_SqlReportUser(const char* name) : m_name(name ? name : ""), m_display(m_name) {}

  uint32_t GetId() const { return m_id; }
  void SetId(uint32_t id) { m_id = id; }
  const char* GetUserName() const { return m_name.c_str(); }
  const char* GetDisplayName() const { return m_display.c_str(); }
  void SetDisplayName(const char* name) { m_display = name ? name : ""; }
  int IsSelected() const { return m_selected; }
  void SetSelected(int selected) { m_selected = selected; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void AddTotals(uint32_t files, uint64_t space) {
    m_totalFiles += files;
    m_totalSpace += space;
  }
  uint32_t GetSelFiles() const { return m_selFiles; }
  void SetSelFiles(uint32_t files) { m_selFiles = files; }
  uint64_t GetSelSpace() const { return m_selSpace; }
  void SetSelSpace(uint64_t space) { m_selSpace = space; }

 private:
  uint32_t m_id = 0;
  std::string m_name;
  std::string m_display;
  int m_selected = 1;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_selFiles = 0;
  uint64_t m_selSpace = 0;
};

class KEL_SqlReportListEx : public KEL_SqlReportList {
 public:
  using Hosts = std::vector<std::unique_ptr<KEL_SqlReportHost>>;
  using Users = std::vector<std::unique_ptr<KEL_SqlReportUser>>;
  using Inputs = std::vector<std::unique_ptr<tagKEL_SQL_INPUT_INFO>>;
  using Labels = std::vector<std::unique_ptr<tagKEL_SQL_LABEL_INFO>>;

  KEL_SqlReportListEx(KEL_QuorConfig* config, KEL_QuorConfigUser* user, uint32_t reportType);
  ~KEL_SqlReportListEx() override;

  // Build the summaries of the rows already loaded (Load of the base). The
  // analyzer gets the status texts and progress and lends its manager; a
  // stop it was asked for ends the build (0). 1 on success.
  int AnalyzeHosts(KEL_SqlAnalyzer* analyzer);
  int AnalyzeUsers(KEL_SqlAnalyzer* analyzer);

  int AddInput(const KEL_SqlReportInfo* info);
  int AddLabel(const KEL_SqlReportInfo* info);
  uint32_t GetSelectedInputs() const;
  uint32_t GetSelectedLabels() const;

  const Hosts& GetHosts() const { return m_hosts; }
  const Users& GetUsers() const { return m_users; }
  const Inputs& GetInputList() const { return m_inputs; }
  const Labels& GetLabelList() const { return m_labels; }
  // The summary of the last analysis; none for a type without one.
  const KEL_SqlInputSummary* GetInputSummary() const { return m_summary.get(); }
  uint32_t GetReportType() const { return m_reportType; }
  // "Duplicate Files", "Disk Space Analysis", "File Classification", else
  // "All Command Types".
  const char* GetDescription() const;
  const char* GetIconName() const;

 protected:
  int BuildUniqueHostList(KEL_SqlAnalyzer* analyzer);
  int BuildUniqueUserList(KEL_SqlAnalyzer* analyzer);
  int BuildInputSummary(KEL_SqlAnalyzer* analyzer);
  void ClearHostList();
  void ClearUserList();
  void ClearInputList();
  void ClearLabelList();

 private:
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  uint32_t m_reportType;
  Hosts m_hosts;
  Users m_users;
  Inputs m_inputs;
  Labels m_labels;
  std::unique_ptr<KEL_SqlInputSummary> m_summary;
  // Lookups by the exact text; empty texts are never entered.
  std::unordered_map<std::string, KEL_SqlReportHost*> m_hostByName;
  std::unordered_map<std::string, KEL_SqlReportUser*> m_userByName;
  std::unordered_map<std::string, tagKEL_SQL_INPUT_INFO*> m_inputBySignature;
  std::unordered_map<std::string, tagKEL_SQL_LABEL_INFO*> m_labelByText;
};
