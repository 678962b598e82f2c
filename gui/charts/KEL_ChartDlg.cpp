/*
 * Shows charts of disk space or file numbers as a pie or as bars, with a legend, and lets the user
 * edit their header and footer. The AddChart overloads collect values from a report tree, a
 * classification group or a category table; NewChart prepares the texts, and AppendChart computes
 * the shares and files the chart under its title. The selector's text is the key by which
 * CurrentChart finds it again. Charts are added first, then FillDialog allows drawing; from then
 * on a change of chart, type or window size paints a new pixmap through DrawCurrent.
 */
#include "gui/charts/KEL_ChartDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsGroup.h"
#include "core/config/libquor.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "platform/disk/KEL_DiskVolume.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "platform/time/KEL_Clock.h"

namespace {

struct ColourRow {
  const char* base;
  const char* dark;
  const char* light;
};
constexpr ColourRow kColours[8] = {
    {"#40B020", "#206000", "#D0F0B0"}, {"#6070C0", "#203060", "#D0E0F8"},
    {"#F84830", "#D81010", "#F8D0C0"}, {"#20A0F0", "#2080D0", "#B8F8F8"},
    {"#F0A020", "#D08020", "#F8F8B8"}, {"#18B7AE", "#119189", "#AAFFFA"},
    {"#F060F0", "#D020D0", "#F8D0F8"}, {"#E27950", "#9B340C", "#FEE4D9"},
};

// The folded entry carries no flag and is known by its name alone, so this text must stay in step
// with the names KEL_ChartData gives its folded entries.
bool IsOther(const tagKEL_CHART_VALUE* entry) { return std::strstr(entry->name, "Other") != nullptr; }

// Follows the entry's index itself, not its colour row.
int LighteningFactor(unsigned long index) {
  // Entry 8 shares colour row 0 with entry 0, yet gets 130 where entry 0 gets 120, which keeps the
  // two slightly apart.
  if (index == 0 || index == 5) return 120;
  if (index == 2) return 124;
  return 130;
}

// Pen colour and the three gradient stops of bar or swatch i.
struct BarColours {
  QColor pen, edge, middle;
};
// Bars and legend both call this with the entry's position in the display list; that shared index
// is what makes a swatch match its bar. The pie picks its row by the same index modulo 8.
BarColours BarColoursOf(const tagKEL_CHART_VALUE* entry, unsigned long i) {
  if (IsOther(entry)) {
    return {QColor("#808080"), QColor("#E8E8E8"), QColor("#909090").lighter(LighteningFactor(i))};
  }
  const ColourRow& row = kColours[i % 8];
  return {QColor(row.base), QColor(row.light), QColor(row.base).lighter(LighteningFactor(i))};
}

std::string FormatFileCount(uint64_t count) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(count),
                count == 1 ? "File" : "Files");
  return text;
}

// The pointers still belong to the display list and are good only until BuildDisplayList or
// ClearDisplayList next runs on the chart.
std::vector<tagKEL_CHART_VALUE*> Entries(const KEL_ChartData* chart) {
  std::vector<tagKEL_CHART_VALUE*> out;
  for (auto* node = chart->m_display.GetHead(); node; node = node->GetNext()) out.push_back(node->GetItem());
  return out;
}

// Heights of the header band and the footer band, and the margin unit. The 90 that DrawCurrent
// takes off the height is made of these: 30 + 20 + two margins above and two below the drawing
// area, 4 * 10. Changing one of them means changing that number as well.
constexpr unsigned long kTop = 30;
constexpr unsigned long kBottom = 20;
constexpr unsigned long kMargin = 10;

}  // namespace

KEL_ChartDlg::KEL_ChartDlg(QWidget* parent) : QDialog(parent), m_charts(0) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Disk Space Usage Chart");
  m_layout = new QVBoxLayout(this);

  m_picture = new QLabel(this);
  m_picture->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_picture->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  QPalette palette = m_picture->palette();
  palette.setColor(QPalette::All, QPalette::Window, QColor("#FFFFFF"));
  m_picture->setPalette(palette);
  m_picture->setAutoFillBackground(true);
  // A label showing a pixmap otherwise asks for at least the pixmap's size, and the dialog could
  // then be enlarged but not made smaller again.
  m_picture->setMinimumSize(1, 1);
  m_layout->addWidget(m_picture, 1);

  m_layout->addWidget(KEL_NewSunkenLine(this, 10));

  auto* row = new QHBoxLayout;
  m_copyButton = new KEL_DialogButton(this, "Cop&y To Clipboard", 124);
  m_copyButton->SetSmallIcon(":/images/quor_image_16px.png");
  // Nothing to copy until a picture has been shown.
  m_copyButton->setEnabled(false);
  connect(m_copyButton, &QPushButton::clicked, this, &KEL_ChartDlg::CopyToClipboard);
  row->addWidget(m_copyButton);
  m_optionsButton = new KEL_DialogButton(this, "O&ptions ...", 72);
  connect(m_optionsButton, &QPushButton::clicked, this, &KEL_ChartDlg::ChartOptions);
  row->addWidget(m_optionsButton);
  m_chartSelector = new QComboBox(this);
  m_chartSelector->setMinimumHeight(24);
  connect(m_chartSelector, &QComboBox::currentIndexChanged, this, &KEL_ChartDlg::ChartChanged);
  row->addWidget(m_chartSelector, 1);
  m_typeSelector = new QComboBox(this);
  m_typeSelector->addItem("Pie Chart");
  m_typeSelector->addItem("Bars Chart");
  // At least 82 pixels; wider when the font needs it to show "Bars Chart".
  m_typeSelector->setMinimumSize(82, 24);
  connect(m_typeSelector, &QComboBox::currentIndexChanged, this, &KEL_ChartDlg::ChartTypeChanged);
  row->addWidget(m_typeSelector, 1);
  m_closeButton = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(m_closeButton);
  m_layout->addLayout(row);

  m_closeButton->setDefault(true);
  m_closeButton->setFocus();
  setMinimumSize(640, 400);
}

KEL_ChartDlg::~KEL_ChartDlg() { ClearAll(); }

int KEL_ChartDlg::ClearAll() {
  m_charts.ClearAll();
  return 1;
}

// Returns 1 even when nothing could be painted, for example because the picture area is still too
// small; a later resize then draws the chart.
int KEL_ChartDlg::FillDialog() {
  m_filled = 1;
  DrawChart();
  return 1;
}

// Stops with 0 at the first part that cannot be read, leaving the earlier parts in the date. A
// part that is not a number becomes 0 through atol and still counts as read, so NewChart also asks
// QDate whether the result is a real day.
int KEL_ChartDlg::ExtractDate(const char* text, tagKEL_DATE* date) {
  // Year first: the report's own date form, unlike the day-first reader of
  // the configuration library.
  *date = tagKEL_DATE{};
  size_t position = 0;
  std::string token;
  int16_t* parts[] = {&date->year, &date->month, &date->day};
  for (int16_t* part : parts) {
    if (!KEL_GetToken(text ? text : "", &position, &token, '/')) return 0;
    *part = static_cast<int16_t>(std::atol(token.c_str()));
  }
  return 1;
}

// Takes over the chart whatever the outcome: it goes into m_charts or is deleted here, so a caller
// must not touch it afterwards. The AddChart overloads pass 0 for each percentage, and LimitValues
// replaces those with real shares at this point. Titles should differ, since a title is the only
// key for finding a chart again.
int KEL_ChartDlg::AppendChart(KEL_ChartData* chart) {
  if (!chart->LimitValues(UINT32_MAX) || !m_charts.AddItem(chart, chart->m_title)) {
    delete chart;
    return 0;
  }
  m_chartSelector->addItem(QString::fromUtf8(chart->m_title));
  return 1;
}

// Makes an empty chart with its texts set, or reports and returns null. The caller owns the result
// until it hands it to AppendChart, and must delete it if adding a value fails before that. The
// header is shortened to 70 and the footer to 104 characters to suit the width of the picture.
KEL_ChartData* KEL_ChartDlg::NewChart(const char* title, unsigned long kind, const char* header,
                                      const char* date, const char* time, const char* host,
                                      const char* reportTitle) {
  auto* chart = new (std::nothrow) KEL_ChartData;
  if (!chart || !chart->IsValid()) {
    delete chart;
    KEL_REPORT(5, "Cannot create chart data object");
    return nullptr;
  }
  KEL_StrnCpy(chart->m_title, title ? title : "", sizeof chart->m_title);
  chart->m_kind = static_cast<uint32_t>(kind);
  KEL_BuildShortName(header ? header : "", 70, chart->m_header, sizeof chart->m_header);

  // The report date in the dialogs' one date form; a text not read as a
  // date is shown as it is.
  std::string dateText = date ? date : "";
  tagKEL_DATE parsed{};
  if (ExtractDate(date, &parsed)) {
    const QDate day(parsed.year, parsed.month, parsed.day);
    if (day.isValid()) dateText = KEL_DateText(day).toStdString();
  }
  const std::string timeText = KEL_TimeTextOf(QString::fromUtf8(time ? time : "")).toStdString();
  char footer[2048];
  std::snprintf(footer, sizeof footer, "Date: %s | Time: %s | Host: %s | Title: %s", dateText.c_str(),
                timeText.c_str(), host ? host : "", reportTitle ? reportTitle : "");
  KEL_BuildShortName(footer, 104, chart->m_footer, sizeof chart->m_footer);
  return chart;
}

namespace {

// "Disk " and the mount point for a disk root; none otherwise.
bool DiskLabel(const char* name, std::string* label) {
  if (!name || !KEL_IsDiskRoot(name)) return false;
  *label = std::string("Disk ") + name;
  return true;
}

// "File System Root" for the root node, "Disk " and the mount point for a
// disk root, else the node's full path.
std::string NodeLabel(const KEL_SizeTree* node) {
  std::string label;
  // The parent is tested first, so a root node whose own name is a disk root is still labelled
  // "File System Root". The label stays empty when the full path cannot be built.
  if (!node->GetParentTree()) {
    label = "File System Root";
  } else if (!DiskLabel(node->GetName(), &label)) {
    std::vector<char> path(4096);
    if (node->BuildFullNameEx(path.data(), path.size())) label = path.data();
  }
  return label;
}

// The group's name; for the whole report the name of its results.
std::string GroupLabel(KEL_ClsReport* report, const KEL_ClsResultsGroup* group) {
  return group ? group->GetGroupName() : report->GetResultsModule()->GetModuleName();
}

const char* CategoryValueName(unsigned long kind) { return kind == 1 ? "Numbers of Files" : "Disk Space"; }

// Adds each entry of a results list whose count is not 0.
template <class List>
int AddResultValues(KEL_ChartData* chart, const List* list, int filtered, unsigned long kind) {
  for (auto* node = list->GetHead(); node; node = node->GetNext()) {
    const auto* entry = node->GetItem();
    const uint64_t count = filtered ? entry->GetFilterFiles() : entry->GetFileCount();
    const uint64_t space = filtered ? entry->GetFilterSpace() : entry->GetTotalSize();
    if (count == 0) continue;
    if (!chart->AddValue(entry->GetName(), kind == 1 ? count : space, 0)) return 0;
  }
  return 1;
}

}  // namespace

// Charts the direct children of one tree node, subdirectories and files side by side. A
// subdirectory brings the totals of its whole branch, so nothing below it is visited. Returns 0
// without a report or node, or when the chart cannot be built.
int KEL_ChartDlg::AddChart(const char* title, KEL_SizeReport* report, KEL_SizeTree* node, int filtered,
                           unsigned long kind) {
  if (!report || !node) return 0;
  const std::string label = NodeLabel(node);
  char header[8192];
  std::snprintf(header, sizeof header,
                kind == 1 ? "Numbers of Files Per Directory - %s" : "Disk Space Per Directory - %s",
                label.c_str());
  KEL_ChartData* chart = NewChart(title, kind, header, report->GetDate(), report->GetTime(),
                                  report->GetHostName(), report->GetReportTitle());
  if (!chart) return 0;
  for (const tagKEL_SIZE_LIST_ITEM* item = node->GetItemList()->first; item; item = item->next) {
    uint64_t count = 0, space = 0;
    if (item->subtree) {
      count = filtered ? item->subtree->GetFilterFiles() : item->subtree->GetTotalFiles();
      space = filtered ? item->subtree->GetFilterSpace() : item->subtree->GetTotalSpace();
    } else {
      // In a filtered chart the mark of a file stands in for its count, so a file with mark 0 is
      // dropped by the test below, whatever its size.
      count = filtered ? static_cast<uint64_t>(item->filterMark) : 1;
      space = item->size;
    }
    if (count == 0) continue;
    std::string name;
    if (!DiskLabel(item->name, &name)) name = item->name ? item->name : "";
    if (!chart->AddValue(name.c_str(), kind == 1 ? count : space, 0)) {
      delete chart;
      return 0;
    }
  }
  return AppendChart(chart);
}

int KEL_ChartDlg::AddChart(const char* title, KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                           int filtered, unsigned long kind) {
  if (!report) return 0;
  const std::string label = GroupLabel(report, group);
  char header[8192];
  std::snprintf(header, sizeof header,
                kind == 1 ? "Numbers of Files Per Class - %s" : "Disk Space Per Class - %s", label.c_str());
  KEL_ChartData* chart = NewChart(title, kind, header, report->GetDate(), report->GetTime(),
                                  report->GetHostName(), report->GetReportTitle());
  if (!chart) return 0;
  int added = 0;
  // Goes one level down from the selection: the top-level groups for the whole report, the
  // subgroups of a group that has some, and its classes otherwise.
  if (!group) {
    added = AddResultValues(chart, report->GetResultsModule()->GetGroupList(), filtered, kind);
  } else if (group->GetGroupCount() > 0) {
    added = AddResultValues(chart, group->GetGroupList(), filtered, kind);
  } else {
    added = AddResultValues(chart, group->GetClassList(), filtered, kind);
  }
  if (!added) {
    delete chart;
    return 0;
  }
  return AppendChart(chart);
}

int KEL_ChartDlg::AddChart(const char* title, KEL_SizeReport* report, KEL_SizeTree* node,
                           KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories,
                           const char* categoryKind, unsigned long kind) {
  if (!report || !node) return 0;
  return AddChart(title, NodeLabel(node).c_str(), report->GetDate(), report->GetTime(),
                  report->GetHostName(), report->GetReportTitle(), categories, categoryKind, kind,
                  CategoryValueName(kind));
}

int KEL_ChartDlg::AddChart(const char* title, KEL_ClsReport* report, KEL_ClsResultsGroup* group,
                           KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories,
                           const char* categoryKind, unsigned long kind) {
  if (!report) return 0;
  return AddChart(title, GroupLabel(report, group).c_str(), report->GetDate(), report->GetTime(),
                  report->GetHostName(), report->GetReportTitle(), categories, categoryKind, kind,
                  CategoryValueName(kind));
}

// The two category overloads above end here, with the label, date and host already taken from
// their reports. The order in which the buckets are walked matters only between equal values,
// because AppendChart sorts largest first and keeps ties in place.
int KEL_ChartDlg::AddChart(const char* title, const char* rootLabel, const char* date,
                           const char* time, const char* host, const char* reportTitle,
                           KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* categories,
                           const char* categoryKind, unsigned long kind, const char* valueName) {
  std::vector<tagKEL_CLS_CATEGORY*> collected;
  for (uint32_t b = 0; categories && b < KEL_NAME_HASH_BUCKETS; ++b) {
    const auto* bucket = categories->GetBucket(b);
    for (auto* node = bucket ? bucket->GetHead() : nullptr; node; node = node->GetNext()) {
      collected.push_back(node->GetItem());
    }
  }
  // No categories, or no table, is not an error: the call succeeds and no chart appears in the
  // selector.
  if (collected.empty()) return 1;

  char header[1024];
  if (rootLabel && *rootLabel) {
    std::snprintf(header, sizeof header, "%s Per %s - %s", valueName ? valueName : "",
                  categoryKind ? categoryKind : "", rootLabel);
  } else {
    std::snprintf(header, sizeof header, "%s Per %s", valueName ? valueName : "",
                  categoryKind ? categoryKind : "");
  }
  KEL_ChartData* chart = NewChart(title, kind, header, date, time, host, reportTitle);
  if (!chart) return 0;
  for (auto* category : collected) {
    const uint64_t value = kind == 1 ? category->count : category->space;
    if (!chart->AddValue(category->name ? category->name : "", value, 0)) {
      delete chart;
      return 0;
    }
  }
  return AppendChart(chart);
}

// The selector also emits this signal when AppendChart adds the first title and it becomes
// current. The m_filled test keeps that from drawing while charts are still being added.
void KEL_ChartDlg::ChartChanged(int) {
  if (m_filled) DrawChart();
}

void KEL_ChartDlg::ChartTypeChanged(int) {
  if (m_filled) DrawChart();
}

void KEL_ChartDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (m_filled) DrawChart();
}

int KEL_ChartDlg::DrawChart() { return m_typeSelector->currentIndex() == 1 ? DrawBarsChart() : DrawPieChart(); }

int KEL_ChartDlg::DrawPieChart() { return DrawCurrent(false); }

int KEL_ChartDlg::DrawBarsChart() { return DrawCurrent(true); }

// Null when the selector is empty or no chart has the selected title; callers test for it.
KEL_ChartData* KEL_ChartDlg::CurrentChart() const {
  if (m_chartSelector->count() == 0) return nullptr;
  KEL_ChartData* chart = nullptr;
  const QByteArray title = m_chartSelector->currentText().toUtf8();
  m_charts.GetItemByName(title.constData(), &chart);
  return chart;
}

// Builds the display list for the present size, paints into a fresh pixmap and shows it only when
// each step succeeded. On an early return the label keeps the picture it had.
int KEL_ChartDlg::DrawCurrent(bool bars) {
  const int w = m_picture->width() - 20;
  const int h = m_picture->height() - 20;
  // Below this size there is no useful room. The limit also keeps the drawing area positive: 500 -
  // 378 leaves 122 pixels across and 300 - 90 leaves 210 down.
  if (w < 500 || h < 300) return 0;
  KEL_ChartData* chart = CurrentChart();
  if (!chart) return 0;
  setWindowTitle(QString::fromUtf8(chart->m_title));

  // The number of named entries follows from the legend, whose rows are 25 pixels high. At h =
  // 600, 510 / 26 gives 19 names; with "Other" that is 20 rows or 500 pixels, which start at 52
  // and end above the footer.
  long n = (h - 90) / 26;
  // Each bar needs at least 16 pixels, 8 of them the gap. At w = 500, 122 / 16 allows 7 names, so
  // at most 8 bars with "Other", each 8 pixels wide.
  if (bars) n = std::min<long>(n, (w - 378) / 16);
  if (!chart->BuildDisplayList(static_cast<uint32_t>(std::max<long>(n, 0)))) return 0;

  QPixmap pixmap(w, h);
  QPainter painter(&pixmap);
  // A new QPixmap has undefined content, so InitChart has to come first and fill the whole area.
  // It also looks at the display list, which must therefore be built by now.
  if (!InitChart(chart, &painter, w, h, kTop, kBottom)) return 0;
  if (chart->m_values.GetCount() == 0) return 1;
  int ok = bars ? DrawChartBars(chart, &painter, w, h, kMargin, kTop, w - 378, h - 90)
                : DrawChartPie(chart, &painter, w, h, kMargin, kTop, w - 378, h - 90);
  ok = ok && DrawChartLegend(chart, &painter, w, h, kMargin, kTop);
  // Painting has to be finished before the label takes the pixmap.
  painter.end();
  if (!ok) return 0;
  m_picture->setPixmap(pixmap);
  m_pictureShown = true;
  m_copyButton->setEnabled(true);
  return 1;
}

int KEL_ChartDlg::InitChart(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long h,
                            unsigned long top, unsigned long bottom, const KEL_ChartInitSettings& settings) {
  const int W = static_cast<int>(w), H = static_cast<int>(h), T = static_cast<int>(top),
            B = static_cast<int>(bottom);
  p->fillRect(0, 0, W, H, QColor("#F0F0F0"));
  p->setPen(QColor("#A0A0A0"));
  p->drawRect(0, 0, W - 1, H - 1);
  p->drawLine(0, T, W - 1, T);
  // The line sets the legend apart from the drawing, so it is left out when there is nothing to
  // draw.
  if (chart->m_display.GetCount() != 0) {
    const int s = static_cast<int>(settings.separator);
    p->drawLine(W - s, T, W - s, H);
  }
  QLinearGradient band(0, 0, 0, T - 2);
  band.setColorAt(0, QColor("#E0F0F8"));
  band.setColorAt(0.5, QColor("#9DCAE0"));
  band.setColorAt(0.6, QColor("#9DCAE0"));
  band.setColorAt(1, QColor("#D8E8F0"));
  // Starts at 1 and stops short of the right edge and of row T, so that the frame and the line
  // under the band stay visible.
  p->fillRect(1, 1, W - 2, T - 1, band);

  QFont font = p->font();
  font.setWeight(QFont::Bold);
  font.setPointSize(10);
  p->setFont(font);
  p->setPen(QColor("#203060"));
  const QString header = QString::fromUtf8(chart->m_header);
  // drawText takes the left end of the baseline, so half the text's width is subtracted to centre
  // it. With T = 30 the baseline lies at 20.
  p->drawText(W / 2 - p->fontMetrics().horizontalAdvance(header) / 2, T - 10, header);

  p->setPen(QColor("#A0A0A0"));
  p->drawLine(0, H - B - 1, W - 1, H - B - 1);
  // With B = 20 this fills rows H - 20 to H - 2, between the line drawn at H - 21 and the frame at
  // H - 1.
  p->fillRect(1, H - B, W - 2, B - 1, QColor("#E4E4E4"));
  font.setWeight(QFont::Normal);
  font.setPointSize(8);
  p->setFont(font);
  p->setPen(QColor("#505050"));
  p->drawText(6, H - 7, QString::fromUtf8(chart->m_footer));

  if (settings.noDataNotice && chart->m_display.GetCount() == 0) {
    font.setWeight(QFont::Bold);
    p->setFont(font);
    p->setPen(QColor("#606060"));
    const QString notice = "NO DATA TO DISPLAY";
    p->drawText(W / 2 - p->fontMetrics().horizontalAdvance(notice) / 2, H / 2, notice);
  }
  return 1;
}

int KEL_ChartDlg::NormalizeDisplayList(KEL_ChartData* chart, double minPercent, const char* caller) {
  const auto entries = Entries(chart);
  tagKEL_CHART_VALUE* largest = nullptr;
  for (auto* entry : entries) {
    entry->delta = 0;
    if (!largest || entry->value > largest->value) largest = entry;
  }
  if (!largest) return 1;
  bool any = false;
  for (auto* entry : entries) {
    if (entry->percent < minPercent) {
      const double added = minPercent - entry->percent;
      entry->delta = added;
      largest->delta -= added;
      any = true;
    }
  }
  if (!any) return 1;
  // Guards against taking more from the largest slice than it has, which would leave it a negative
  // angle.
  if (std::fabs(largest->delta) > std::max(minPercent, largest->percent)) {
    KEL_REPORT(5, "%s: invalid max value delta", caller);
    return 0;
  }
  return 1;
}

int KEL_ChartDlg::DrawChartPie(KEL_ChartData* chart, QPainter* p, unsigned long, unsigned long,
                               unsigned long margin, unsigned long top, unsigned long areaWidth,
                               unsigned long areaHeight, const char* caller) {
  const long m = static_cast<long>(margin), t = static_cast<long>(top);
  const long aw = static_cast<long>(areaWidth), ah = static_cast<long>(areaHeight);
  // The pie is the largest circle that fits the area, centred in it. For an 800 by 600 pixmap the
  // area is 422 by 510, so d = 422, x0 = 20 and y0 = 50 + 44 = 94.
  const long d = std::min(aw, ah);
  const long x0 = 2 * m + (aw - d) / 2;
  const long y0 = t + 2 * m + (ah - d) / 2;
  const long r = d / 2;
  const QPointF centre(x0 + r, y0 + r);
  // Gaps are in Qt's sixteenths of a degree and grow as the pie shrinks, so that they stay
  // visible. The smallest share has to outgrow both gaps of a slice: 1 percent is 57 units less 2
  // * 16, 1.5 percent is 86 less 2 * 26, and 2 percent is 115 less 2 * 36. Raising a gap without
  // its minimum could turn a span negative.
  int g1 = 8, g2 = 16;
  double minPercent = 1.0;
  if (d < 300) {
    g1 = 12, g2 = 36, minPercent = 2.0;
  } else if (d < 500) {
    g1 = 10, g2 = 26, minPercent = 1.5;
  }
  p->setRenderHint(QPainter::Antialiasing, true);
  p->setPen(Qt::NoPen);
  const auto entries = Entries(chart);
  // A lone entry is a full circle, and a gap would cut a needless notch into it.
  if (entries.size() == 1) {
    g1 = g2 = 0;
    entries[0]->delta = 0;
  } else {
    NormalizeDisplayList(chart, minPercent, caller);
  }
  std::vector<int> starts, spans;
  int start = 0;
  for (auto* entry : entries) {
    // 5760 is a full circle, 360 * 16. Each start is the sum of the truncated spans before it, so
    // neighbours meet exactly; what rounding loses, less than one unit per entry, is left after
    // the last slice.
    const int span = static_cast<int>((entry->percent + entry->delta) * 0.01 * 5760);
    starts.push_back(start);
    spans.push_back(span);
    start += span;
  }
  // The first pass paints the slices in the darker colours, the second paints lighter ones on top,
  // 3 pixels smaller in radius and with wider gaps. What still shows of the first forms a dark rim
  // around each slice.
  for (int pass = 0; pass < 2; ++pass) {
    const int inset = pass == 0 ? 0 : 3;
    const int gap = pass == 0 ? g1 : g2;
    for (size_t i = 0; i < entries.size(); ++i) {
      QRadialGradient gradient(centre, r, centre);
      QColor inner, outer;
      if (IsOther(entries[i])) {
        inner = QColor(pass == 0 ? "#404040" : "#808080");
        outer = QColor(pass == 0 ? "#808080" : "#E8E8E8");
      } else {
        const ColourRow& row = kColours[i % 8];
        inner = QColor(pass == 0 ? row.dark : row.base);
        outer = QColor(pass == 0 ? row.base : row.light);
      }
      gradient.setColorAt(0, inner);
      gradient.setColorAt(1, outer);
      p->setBrush(gradient);
      p->drawPie(QRect(static_cast<int>(x0 + inset), static_cast<int>(y0 + inset),
                       static_cast<int>(d - 2 * inset), static_cast<int>(d - 2 * inset)),
                 starts[i] + gap, spans[i] - 2 * gap);
    }
  }
  return 1;
}

// Bars are scaled to the largest share, not to 100 percent, so the tallest one fills the area.
int KEL_ChartDlg::DrawChartBars(KEL_ChartData* chart, QPainter* p, unsigned long, unsigned long,
                                unsigned long margin, unsigned long top, unsigned long areaWidth,
                                unsigned long areaHeight) {
  p->setRenderHint(QPainter::Antialiasing, false);
  const auto entries = Entries(chart);
  // Also keeps the bar width below from dividing by zero.
  if (entries.empty()) return 1;
  double maxPercent = 0;
  for (auto* entry : entries) maxPercent = std::max(maxPercent, entry->percent);
  const long n = static_cast<long>(entries.size());
  const long m = static_cast<long>(margin), t = static_cast<long>(top);
  const long aw = static_cast<long>(areaWidth), ah = static_cast<long>(areaHeight);
  // n bars and n - 1 gaps of 8 pixels share the width: with aw = 422 and n = 5, (426 - 32) / 5
  // gives 78.
  const long bw = static_cast<long>((static_cast<double>(aw) + 4 - 8.0 * (n - 1)) / n);
  for (long i = 0; i < n; ++i) {
    const long x = 2 * m + i * (bw + 8);
    // The offset is the empty space above the bar. With ah = 510, a share of 25 against a maximum
    // of 50 starts 255 pixels down.
    long offset = maxPercent > 0 ? static_cast<long>(ah - ah * entries[i]->percent / maxPercent) : ah;
    // Keeps a tiny value visible: at the cap the rectangle is 2 high, which its pen makes 3 pixel
    // rows.
    offset = std::min(offset, ah - 3);
    const BarColours colours = BarColoursOf(entries[i], static_cast<unsigned long>(i));
    QLinearGradient gradient(x, t + 2 * m, x + bw, t + 2 * m);
    gradient.setColorAt(0, colours.edge);
    gradient.setColorAt(0.5, colours.middle);
    gradient.setColorAt(1, colours.edge);
    p->setPen(colours.pen);
    p->setBrush(gradient);
    // drawRect with a 1-pixel pen covers (x, y) to (x + width, y + height).
    p->drawRect(static_cast<int>(x), static_cast<int>(t + 2 * m + offset), static_cast<int>(bw - 1),
                static_cast<int>(ah - 1 - offset));
  }
  return 1;
}

int KEL_ChartDlg::DrawChartLegend(KEL_ChartData* chart, QPainter* p, unsigned long w, unsigned long,
                                  unsigned long margin, unsigned long top,
                                  const KEL_ChartLegendSettings& settings) {
  // Font and render hints carry over from the drawing steps before, so the legend sets its own;
  // the pie leaves antialiasing on, which would blur the swatch edges.
  QFont font = p->font();
  font.setWeight(QFont::Normal);
  font.setPointSize(8);
  p->setFont(font);
  p->setRenderHint(QPainter::Antialiasing, false);
  const int xL = static_cast<int>(w - margin - settings.offset);
  int y = static_cast<int>(top + 2 * margin + 2);
  const auto entries = Entries(chart);
  // Values and percents stand right-aligned in columns as wide as their
  // widest text (at least 60 and 46 pixels), so digits and units line up
  // from row to row; the dashes and names start at one x for every row.
  std::vector<QString> values, percents;
  int valueWidth = 60, percentWidth = 46;
  for (auto* entry : entries) {
    values.push_back(QString::fromStdString(chart->m_kind == 1 ? FormatFileCount(entry->value)
                                                               : KEL_SizeText(entry->value).toStdString()));
    percents.push_back(QString::fromStdString(KEL_FormatPercentString(entry->percent)));
    valueWidth = std::max(valueWidth, p->fontMetrics().horizontalAdvance(values.back()));
    percentWidth = std::max(percentWidth, p->fontMetrics().horizontalAdvance(percents.back()));
  }
  const int dash = p->fontMetrics().horizontalAdvance(QStringLiteral("-  "));
  const int valueX = 24;
  // With the smallest value column this is 24 + 60 + 6 = 90; a wider text pushes this and the
  // columns after it to the right.
  const int firstDashX = valueX + valueWidth + 6;
  const int percentX = firstDashX + dash;
  const int nameX = percentX + percentWidth + 6;
  unsigned long i = 0;
  for (auto* entry : entries) {
    const BarColours colours = BarColoursOf(entry, i);
    QLinearGradient gradient(xL, y, xL, y + 14);
    gradient.setColorAt(0, colours.edge);
    gradient.setColorAt(0.5, colours.middle);
    gradient.setColorAt(1, colours.edge);
    p->setPen(colours.pen);
    p->setBrush(gradient);
    p->drawRect(xL, y, 13, 13);

    p->setPen(Qt::black);
    const int baseline = y + 12;
    const int ascent = p->fontMetrics().ascent();
    // Right alignment needs a rectangle, while the dashes and names are drawn from a baseline.
    // Starting the rectangle one ascent above the baseline puts both kinds of text on the same
    // line.
    p->drawText(QRect(xL + valueX, baseline - ascent, valueWidth, p->fontMetrics().height()),
                Qt::AlignRight | Qt::AlignTop, values[i]);
    p->drawText(xL + firstDashX, baseline, QStringLiteral("-"));
    p->drawText(QRect(xL + percentX, baseline - ascent, percentWidth, p->fontMetrics().height()),
                Qt::AlignRight | Qt::AlignTop, percents[i]);
    p->drawText(xL + nameX, baseline, QString::fromUtf8(("-  " + KEL_BuildShortName(entry->name, settings.nameLength)).c_str()));
    // The row height is tied to the divisor 26 in DrawCurrent; taller rows need a larger divisor,
    // or the last ones run into the footer.
    y += 25;
    ++i;
  }
  return 1;
}

// Edits the texts of the selected chart itself, so they last while the chart does and reappear
// when it is selected again. Only an accepted dialog writes them back and redraws.
void KEL_ChartDlg::ChartOptions() {
  KEL_ChartData* chart = CurrentChart();
  if (!chart) return;
  KEL_ChartOptionsDlg options(this);
  options.FillDialog(chart);
  if (options.exec() == QDialog::Accepted) {
    options.GetData(chart);
    DrawChart();
  }
}

// Copies the picture on display, which is the last one drawn successfully and at its size then.
void KEL_ChartDlg::CopyToClipboard() {
  if (!m_pictureShown) return;
  QApplication::clipboard()->setPixmap(m_picture->pixmap());
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Chart image copied to the clipboard.", QMessageBox::Ok);
}

KEL_ChartOptionsDlg::KEL_ChartOptionsDlg(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setWindowTitle("Chart Options");
  setMinimumSize(340, 120);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  auto* headerLabel = new QLabel("Chart &Header:", this);
  headerLabel->setMinimumWidth(80);
  headerLabel->setMinimumHeight(24);
  m_header = new QLineEdit(this);
  m_header->setMinimumHeight(24);
  m_header->setMaxLength(256);
  auto* footerLabel = new QLabel("Chart &Footer:", this);
  footerLabel->setMinimumHeight(24);
  m_footer = new QLineEdit(this);
  m_footer->setMinimumHeight(24);
  m_footer->setMaxLength(256);
  // The buddy link is what makes the underlined letters in the labels move the focus to the edit
  // fields.
  headerLabel->setBuddy(m_header);
  footerLabel->setBuddy(m_footer);
  grid->addWidget(headerLabel, 0, 0);
  grid->addWidget(m_header, 0, 1);
  grid->addWidget(footerLabel, 1, 0);
  grid->addWidget(m_footer, 1, 1);
  layout->addLayout(grid);
  layout->addStretch();
  layout->addWidget(KEL_NewSunkenLine(this, 10));
  auto* ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addLayout(KEL_MakeButtonRow({}, {ok, cancel}, ok));
  cancel->setFocus();
}

// Has to run before the dialog is shown, since accepting it writes both fields back, changed or
// not.
int KEL_ChartOptionsDlg::FillDialog(KEL_ChartData* chart) {
  m_header->setText(QString::fromUtf8(chart->m_header));
  m_footer->setText(QString::fromUtf8(chart->m_footer));
  return 1;
}

// The temporary byte array made by toUtf8 lives until the end of the statement, so its pointer is
// good for the copy but must not be kept.
int KEL_ChartOptionsDlg::GetData(KEL_ChartData* chart) {
  KEL_StrnCpy(chart->m_header, m_header->text().toUtf8().constData(), sizeof chart->m_header);
  KEL_StrnCpy(chart->m_footer, m_footer->text().toUtf8().constData(), sizeof chart->m_footer);
  return 1;
}
