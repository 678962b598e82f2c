#pragma once
// The modal "Disk Space Usage Chart" window: one or more charts, chosen in a
// selector and drawn as a pie or as bars, with a header and footer the user
// may edit ("Chart Options") and a picture that goes to the clipboard.
//
// The drawing operations are static: they read only the chart, a painter on
// a pixmap and the layout numbers, so the report-database windows draw
// their charts with them as well.
//
// GUI thread only.

#include <QDialog>

#include "core/classify/libcls.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_ChartData;
class KEL_ClsReport;
class KEL_ClsResultsGroup;
class KEL_SizeReport;
class KEL_SizeTree;
class KEL_DialogButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QVBoxLayout;
struct tagKEL_DATE;

// Layout settings of the chart frame: distance of the legend separator from
// the right edge and whether an empty chart shows "NO DATA TO DISPLAY".
struct KEL_ChartInitSettings {
  unsigned long separator = 338;
  bool noDataNotice = false;
};

// Legend settings: how far left of the chart's right margin the legend
// starts and how many characters of a name it shows.
struct KEL_ChartLegendSettings {
  unsigned long offset = 308;
  size_t nameLength = 30;
};

class KEL_ChartDlg : public QDialog {
  Q_OBJECT

 public:
  explicit KEL_ChartDlg(QWidget* parent);
  ~KEL_ChartDlg() override;

  int ClearAll();
  int FillDialog();

  // A chart of the items of one directory node of a disk-space report:
  // each subdirectory and file of the node, by space (kind 0) or number of
  // files (kind 1), counting only what the filter marked when `filtered`.
  int AddChart(const char* title, KEL_SizeReport* report, KEL_SizeTree* node, int filtered,
               unsigned long kind);

  // A chart of one classification results group: its subgroups when it
  // has any, else its classes; with no group the report's top-level groups.
  // Counts only what the filter marked when `filtered`.
  int AddChart(const char* title, KEL_ClsReport* report, KEL_ClsResultsGroup* group, int filtered,
               unsigned long kind);

  // Category charts labelled with a disk-space node or a results group (no
  // group: the whole report) and the report's header fields; the value
  // name follows `kind`.
  int AddChart(const char* title, KEL_SizeReport* report, KEL_SizeTree* node,
               KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories, const char* categoryKind,
               unsigned long kind);
  int AddChart(const char* title, KEL_ClsReport* report, KEL_ClsResultsGroup* group,
               KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories, const char* categoryKind,
               unsigned long kind);

  // A chart of the categories of a table. With no categories nothing is
  // added and the result is 1.
  int AddChart(const char* title, const char* rootLabel, const char* date, const char* time,
               const char* host, const char* reportTitle,
               KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories, const char* categoryKind,
               unsigned long kind, const char* valueName);

  // Every added chart in the order added.
  const KEL_List<KEL_ChartData*>* GetCharts() const { return &m_charts; }

  // Reads a report date "year/month/day"; 0 when a part is missing.
  static int ExtractDate(const char* text, tagKEL_DATE* date);

  static int InitChart(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long h,
                       unsigned long top, unsigned long bottom, const KEL_ChartInitSettings& settings = {});
  // `caller` names the window in NormalizeDisplayList's error reports.
  static int DrawChartPie(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long h,
                          unsigned long margin, unsigned long top, unsigned long areaWidth,
                          unsigned long areaHeight,
                          const char* caller = "KEL_SqlChartsDlg::NormalizeDisplayList");
  static int DrawChartBars(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long h,
                           unsigned long margin, unsigned long top, unsigned long areaWidth,
                           unsigned long areaHeight);
  static int DrawChartLegend(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long h,
                             unsigned long margin, unsigned long top,
                             const KEL_ChartLegendSettings& settings = {});
  static int NormalizeDisplayList(KEL_ChartData* chart, double minPercent,
                                  const char* caller = "KEL_SqlChartsDlg::NormalizeDisplayList");

 public slots:
  void ChartOptions();
  void CopyToClipboard();
  void ChartChanged(int index);
  void ChartTypeChanged(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  int DrawChart();
  int DrawPieChart();
  int DrawBarsChart();

 private:
  int DrawCurrent(bool bars);
  KEL_ChartData* CurrentChart() const;
  int AppendChart(KEL_ChartData* chart);
  // A new chart with its title, kind, header (shortened) and the footer
  // made of the report's fields; none after a report.
  static KEL_ChartData* NewChart(const char* title, unsigned long kind, const char* header,
                                 const char* date, const char* time, const char* host,
                                 const char* reportTitle);

  int m_filled = 0;
  bool m_pictureShown = false;
  KEL_List<KEL_ChartData*> m_charts;
  QVBoxLayout* m_layout = nullptr;
  QLabel* m_picture = nullptr;
  KEL_DialogButton* m_copyButton = nullptr;
  KEL_DialogButton* m_optionsButton = nullptr;
  QComboBox* m_chartSelector = nullptr;
  QComboBox* m_typeSelector = nullptr;
  KEL_DialogButton* m_closeButton = nullptr;
};

// "Chart Options": the header and footer texts of one chart.
class KEL_ChartOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit KEL_ChartOptionsDlg(QWidget* parent);
  int FillDialog(KEL_ChartData* chart);
  // Stores the texts as UTF-8, cut at a character boundary to fit.
  int GetData(KEL_ChartData* chart);

 private:
  QLineEdit* m_header = nullptr;
  QLineEdit* m_footer = nullptr;
};
