#pragma once
// The disk usage charts of the report database: per host (KEL_SqlHostsDlg)
// and per file owner (KEL_SqlUsersDlg), one report type at a time, drawn
// as a pie or as bars from a finished host or owner analysis. Hosts,
// inputs (disks and directories), report labels and, for classification
// reports, one file category narrow what counts.
//
// What counts:
//  - a report without a label never counts (label records are matched by
//    their exact text, and an empty label is never selectable as such); a
//    run stores its command name as its label, so runs normally carry one;
//  - the host chart takes each input's last listed report, that is its
//    oldest stored report of the type; the owner chart takes each input's
//    newest report with a valid owner list;
//  - an input missing from the input records counts as selected.
//
// The analysis has ended before a window opens: its records (selected
// flags, display names) are read and changed here without locks and live
// as long as the analysis, one set per report type. Every change of a
// host's or owner's tick (click on the box, Space, double click, buttons,
// menu) goes through one handler that writes the flag and rebuilds the
// chart. With a file category each counted classification report is
// loaded from the database behind a wait window; its result per (report,
// category) is kept for the window's life.
//
// Nothing is written back to the database. GUI thread only.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class KEL_AppContext;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPixmap;
class QTreeWidget;
class QTreeWidgetItem;
class KEL_ChartData;
class KEL_DialogButton;
class KEL_SqlAnalyzer;
class KEL_SqlReportHost;
class KEL_SqlReportInfo;
class KEL_SqlReportInput;
class KEL_SqlReportListEx;
class KEL_ToolButton;

class KEL_SqlHostsDlg : public QDialog {
 public:
  KEL_SqlHostsDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer);
  ~KEL_SqlHostsDlg() override;

  // Offers the report types with more than one host, draws the first
  // chart and focuses Close; 1.
  virtual int FillDialog();

  // Slots.
  void HostClicked(QTreeWidgetItem* item, int column);
  void SelectHosts() { DoSelectHosts(1, 0); }
  void UnselectHosts() { DoSelectHosts(0, 0); }
  void SelectAllHosts() { DoSelectHosts(1, 1); }
  void UnselectAllHosts() { DoSelectHosts(0, 1); }
  void SetHostDisplayName();
  void ChartOptions();
  void CopyToClipboard();
  void OperationChanged(int index);
  void ChartModeChanged(int index);
  void ChartTypeChanged(int index);
  void SelectInputs();
  void SelectLabels();
  void SelectCategory();

  // The host list's context menu (owned by the caller).
  QMenu* BuildHostsMenu();

  // For tests and the gallery.
  KEL_ChartData* GetChart() const { return m_chart.get(); }
  QLabel* GetChartArea() const { return m_area; }
  QTreeWidget* GetHostList() const { return m_hosts; }
  QComboBox* GetOperationBox() const { return m_operation; }
  QComboBox* GetTypeBox() const { return m_type; }
  QComboBox* GetModeBox() const { return m_mode; }
  QLineEdit* GetInputsField() const { return m_inputs; }
  QLineEdit* GetLabelsField() const { return m_labels; }
  QLineEdit* GetCategoryField() const { return m_category; }
  KEL_DialogButton* GetCloseButton() const { return m_close; }
  KEL_DialogButton* GetCopyButton() const { return m_copy; }
  // The category in force: plug-in, group path, class, display text.
  void SetCategory(const std::string& plugin, const std::string& group, const std::string& cls,
                   const std::string& display);
  // The current type's analysis list (none: reported).
  KEL_SqlReportListEx* CurrentList(bool report = true) const;

 protected:
  struct Texts {
    const char* title;
    const char* normalizeCaller;
    const char* hostNameRefusal;
    const char* hostNameEntry;
    unsigned long waitFont;
    // The owners window looks its list up before it checks the type.
    bool listBeforeTypeCheck;
  };
  KEL_SqlHostsDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer, const Texts& texts);

  void resizeEvent(QResizeEvent* event) override;

  // Rebuild: the lists, then the chart values; then draw.
  void DrawChart(int rebuild);
  virtual void UpdateLists() { UpdateHostList(); }
  virtual int InitChartData();
  int DrawPieChart() { return DrawImage(false); }
  int DrawBarsChart() { return DrawImage(true); }
  int UpdateHostList();
  int DoSelectHosts(int select, int all);

  // Chart title for the type and mode ("Per Host" or "Per User").
  std::string ChartTitle(uint32_t type, int mode, const char* per) const;
  // Empties the chart and sets window title, title, header, footer, kind.
  void StartChart(const std::string& title, int mode);
  bool CategoryInForce() const { return !m_catPlugin.empty() && !m_catGroup.empty(); }
  uint32_t CurrentType() const;
  int CurrentMode() const;
  // The input filter: false when the input's record is unselected.
  bool InputCounts(const KEL_SqlReportListEx* list, const KEL_SqlReportInput* input) const;
  // The label filter: true only for a selected record of the report's
  // label (never for an empty label).
  bool LabelCounts(const KEL_SqlReportListEx* list, const KEL_SqlReportInfo* report) const;
  // A wait window while classification reports load (none when not needed).
  QDialog* ShowWait() const;

  // One check-state change of a list row: writes the flag and rebuilds
  // (after the view's own handling of the change).
  void ScheduleRebuild();

  // Shared widgets of both windows; the owners window adds its list above
  // the hosts list at `m_rightColumnTop`.
  KEL_AppContext& m_context;
  KEL_SqlAnalyzer* m_analyzer;
  std::unique_ptr<KEL_ChartData> m_chart;
  Texts m_texts;
  int m_filled = 0;
  bool m_listFilling = false;
  bool m_rebuildPending = false;
  bool m_pictureShown = false;
  std::string m_catPlugin, m_catGroup, m_catClass, m_catDisplay;
  // Results of loaded classification reports per (report, plug-in, group,
  // class): ok, space, files.
  std::map<std::tuple<uint32_t, std::string, std::string, std::string>,
           std::tuple<bool, uint64_t, uint32_t>>
      m_clsCache;

  QLabel* m_area;
  class QVBoxLayout* m_right;
  QTreeWidget* m_hosts;
  QComboBox* m_type;
  QComboBox* m_mode;
  KEL_DialogButton* m_options;
  KEL_DialogButton* m_copy;
  QComboBox* m_operation;
  QLineEdit* m_inputs;
  QLineEdit* m_labels;
  QLineEdit* m_category;
  KEL_DialogButton* m_close;

  // Makes a hosts-like list (two columns, the second titled `title`) whose
  // context menu `menu` builds.
  QTreeWidget* MakeList(const char* title, std::function<QMenu*()> menu);

 private:
  void Build();
  void HostCheckChanged(QTreeWidgetItem* item, int column);
  int FindHost(uint32_t id, KEL_SqlReportHost** host) const;
  int DrawImage(bool bars);
};

class KEL_SqlUsersDlg : public KEL_SqlHostsDlg {
 public:
  KEL_SqlUsersDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer);

  // Offers the report types with more than one owner.
  int FillDialog() override;

  void UserClicked(QTreeWidgetItem* item, int column);
  void SelectUsers() { DoSelectUsers(1, 0); }
  void UnselectUsers() { DoSelectUsers(0, 0); }
  void SelectAllUsers() { DoSelectUsers(1, 1); }
  void UnselectAllUsers() { DoSelectUsers(0, 1); }
  void SetUserDisplayName();
  QMenu* BuildUsersMenu();

  QTreeWidget* GetUserList() const { return m_users; }

 protected:
  void UpdateLists() override;
  int InitChartData() override;
  int UpdateUserList();
  int DoSelectUsers(int select, int all);

 private:
  void UserCheckChanged(QTreeWidgetItem* item, int column);

  QTreeWidget* m_users;
  // Owner totals of loaded classification reports per (report, plug-in,
  // group, class): ok, owner name, files, space.
  std::map<std::tuple<uint32_t, std::string, std::string, std::string>,
           std::pair<bool, std::vector<std::tuple<std::string, uint32_t, uint64_t>>>>
      m_userCache;
};
