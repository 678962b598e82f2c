/*
 * Draws pie or bar charts of disk space or file counts per host and, in a derived window, per
 * user. The chosen operation selects a report list; the ticked hosts and users, inputs, labels and
 * an optional file category decide which of its reports are summed into the chart data, which is
 * then painted into a pixmap. Ticks are kept in the report objects, so the lists can be refilled
 * from them at any time. DrawChart(1) refills and sums again, DrawChart(0) repaints the present
 * sums. FillDialog has to follow construction, as it supplies the operations and arms the change
 * slots.
 */
#include "gui/reportdb/KEL_SqlChartsDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/classify/KEL_ClsReport.h"
#include "core/classify/KEL_ClsResultsModule.h"
#include "core/classify/KEL_ClsSqlSummary.h"
#include "core/report/KEL_UserList.h"
#include "core/reportdb/KEL_SqlAnalyzer.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportListEx.h"
#include "gui/charts/KEL_ChartData.h"
#include "gui/charts/KEL_ChartDlg.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "gui/reportdb/KEL_SqlClassDlg.h"
#include "gui/reportdb/KEL_SqlPickerDlg.h"
#include "platform/report/KEL_Report.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

// These texts stand in the fields while nothing is narrowed down; the pickers replace them with a
// count or a category name.
constexpr const char* kAllInputs = "All Disks and Directories";
constexpr const char* kAllLabels = "All Report Labels";
constexpr const char* kAllCategories = "All File Categories";
constexpr uint32_t kTypeDuplicates = 201;
constexpr uint32_t kTypeClassification = 203;
constexpr unsigned long kTop = 30;
constexpr unsigned long kBottom = 20;
constexpr unsigned long kMargin = 10;
// Room the legend takes at the right: the separator stands this far from
// the right edge, the legend starts 280 left of the right margin.
constexpr unsigned long kLegendRoom = 350;

// Rows carry the id of their host or user and no pointer, so a row is looked up again in the
// current list when it is used. RowId must read the same column, role and type that are written
// through this.
QVariant IdData(uint32_t id) { return QVariant::fromValue<quint64>(id); }
uint32_t RowId(const QTreeWidgetItem* item) {
  return static_cast<uint32_t>(item->data(0, Qt::UserRole).value<quint64>());
}

// Copies `text` into a chart text of 256 bytes, cut at a character boundary.
void PutText(char (&out)[256], const std::string& text) { KEL_StrnCpy(out, text.c_str(), sizeof out); }

const char* TypeImage(uint32_t type) {
  switch (type) {
    case 201: return ":/images/quordup_16px.png";
    case 202: return ":/images/quorsize_16px.png";
    case 203: return ":/images/quorcls_16px.png";
    default: return ":/images/quorix_16px.png";
  }
}
// Type 0, which CurrentType gives for an empty operation box, falls to the default here as it does
// in TypeImage.
const char* TypeText(uint32_t type) {
  switch (type) {
    case 201: return "Duplicate Files";
    case 202: return "Disk Space Analysis";
    case 203: return "File Classification";
    default: return "All Command Types";
  }
}

// The chart area: takes the room the lists and buttons leave; its picture
// never makes the window grow.
class ChartArea : public QLabel {
 public:
  explicit ChartArea(QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }
  QSize sizeHint() const override { return {540, 340}; }
  // A QLabel asks for at least the size of its pixmap, so without this the window could be
  // enlarged but not made smaller again.
  QSize minimumSizeHint() const override { return {1, 1}; }
};

// The list's context-menu event, handed to the window.
class ChartList : public QTreeWidget {
 public:
  ChartList(QWidget* parent, std::function<QMenu*()> menu) : QTreeWidget(parent), m_menu(std::move(menu)) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // The callback builds a new menu for each event and hands it over; exec returns when the menu
    // has closed, and it is deleted here.
    QMenu* menu = m_menu();
    menu->exec(event->globalPos());
    delete menu;
  }

 private:
  std::function<QMenu*()> m_menu;
};

}  // namespace

// ---------------------------------------------------------------- hosts

KEL_SqlHostsDlg::KEL_SqlHostsDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer)
    : KEL_SqlHostsDlg(parent, context, analyzer,
                      {"Disk Space Usage Per Host", "KEL_SqlHostsDlg::NormalizeValueList",
                       "Please, specify a valid host display name.", "Display Name", 13, false}) {}

// Both windows are built through this constructor, the users window with its own texts. It makes
// the widgets only; the operation box stays empty until FillDialog.
KEL_SqlHostsDlg::KEL_SqlHostsDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer,
                                 const Texts& texts)
    : QDialog(parent),
      m_context(context),
      m_analyzer(analyzer),
      m_chart(std::make_unique<KEL_ChartData>()),
      m_texts(texts) {
  Build();
}

KEL_SqlHostsDlg::~KEL_SqlHostsDlg() { m_chart->ClearAll(); }

// Column 0 holds the tick and the row's id, column 1 the display name. Several rows may be
// selected at once, which the menu's select and unselect actions rely on; being selected is
// separate from being ticked.
QTreeWidget* KEL_SqlHostsDlg::MakeList(const char* title, std::function<QMenu*()> menu) {
  auto* list = new ChartList(this, std::move(menu));
  list->setMinimumWidth(140);
  list->setColumnCount(2);
  list->setHeaderLabels({QString(), QString::fromUtf8(title)});
  list->setColumnWidth(0, 24);
  list->setColumnWidth(1, 80);
  KEL_MakeFlat(list);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

// Lays out the chart area at the left, which takes the spare room, the lists and chart choices at
// the right, and the operation with its three filters at the bottom.
void KEL_SqlHostsDlg::Build() {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(QString::fromUtf8(m_texts.title));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout();
  layout->addLayout(top, 1);

  m_area = new ChartArea(this);
  m_area->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_area->setAlignment(Qt::AlignCenter);
  m_area->setAutoFillBackground(true);
  QPalette palette = m_area->palette();
  // The colour is set for all three groups, so the background stays white when the window loses
  // the focus or is disabled.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Window, QColor("#FFFFFF"));
  m_area->setPalette(palette);
  top->addWidget(m_area, 1);

  // Kept as a member because the users window inserts its own list at the top of this column.
  m_right = new QVBoxLayout();
  top->addLayout(m_right);
  m_hosts = MakeList("Hosts", [this] { return BuildHostsMenu(); });
  m_right->addWidget(m_hosts, 1);
  // The order of the entries matters: DrawChart takes index 1 for bars, and CurrentMode takes
  // index 1 of the box below for file counts.
  m_type = new QComboBox(this);
  m_type->addItem("Show Pie Chart");
  m_type->addItem("Show Bars Chart");
  m_mode = new QComboBox(this);
  m_mode->addItem("Show Disk Space");
  m_mode->addItem("Show File Count");
  for (QComboBox* box : {m_type, m_mode}) {
    box->setMinimumHeight(24);
    box->setMinimumWidth(140);
    m_right->addWidget(box);
  }
  m_options = new KEL_DialogButton(this, "Edit Chart &Options ...", 140);
  m_options->SetSmallIcon(":/images/quor_options_16px.png");
  m_copy = new KEL_DialogButton(this, "Co&py To Clipboard ...", 140);
  m_copy->SetSmallIcon(":/images/quor_image_16px.png");
  // Enabled once a chart image is shown.
  m_copy->setEnabled(false);
  m_right->addWidget(m_options);
  m_right->addWidget(m_copy);

  layout->addWidget(KEL_NewSunkenLine(this, 10));

  auto* bottom = new QHBoxLayout();
  layout->addLayout(bottom);
  m_operation = new QComboBox(this);
  m_operation->setMinimumSize(148, 24);
  bottom->addWidget(m_operation);
  // Makes a read-only text with a browse button beside it, so the text changes through the slot's
  // picker and not by typing. Returns the edit for the slots to update.
  auto field = [&](const char* text, const char* tip, void (KEL_SqlHostsDlg::*slot)()) {
    auto* edit = new QLineEdit(text, this);
    edit->setReadOnly(true);
    edit->setMinimumHeight(24);
    bottom->addWidget(edit, 1);
    auto* browse = new KEL_BrowseButton(this);
    browse->setToolTip(tip);
    browse->setAccessibleName(tip);
    bottom->addWidget(browse);
    connect(browse, &QPushButton::clicked, this, slot);
    return edit;
  };
  m_inputs = field(kAllInputs, "Select Disks and Directories", &KEL_SqlHostsDlg::SelectInputs);
  m_labels = field(kAllLabels, "Select Report Labels", &KEL_SqlHostsDlg::SelectLabels);
  m_category = field(kAllCategories, "Select File Category", &KEL_SqlHostsDlg::SelectCategory);
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_close->setDefault(true);
  bottom->addWidget(m_close);

  connect(m_hosts, &QTreeWidget::itemChanged, this, &KEL_SqlHostsDlg::HostCheckChanged);
  connect(m_hosts, &QTreeWidget::itemDoubleClicked, this, &KEL_SqlHostsDlg::HostClicked);
  connect(m_type, &QComboBox::currentIndexChanged, this, &KEL_SqlHostsDlg::ChartTypeChanged);
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_SqlHostsDlg::ChartModeChanged);
  connect(m_options, &QPushButton::clicked, this, &KEL_SqlHostsDlg::ChartOptions);
  connect(m_copy, &QPushButton::clicked, this, &KEL_SqlHostsDlg::CopyToClipboard);
  connect(m_operation, &QComboBox::currentIndexChanged, this, &KEL_SqlHostsDlg::OperationChanged);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  // Leaves the chart area enough room for the limits in DrawImage, below which no picture is
  // painted.
  setMinimumSize(800, 453);
  resize(minimumSize().expandedTo(sizeHint()));
}

// Offers just the operations that have at least two hosts, since one host gives nothing to
// compare. The first item added becomes current and fires OperationChanged; m_filled is still 0
// then, so the chart is drawn once, below.
int KEL_SqlHostsDlg::FillDialog() {
  for (const auto& [type, list] : m_analyzer->GetOpList()) {
    if (list->GetHosts().size() > 1)
      m_operation->addItem(QIcon(TypeImage(type)), TypeText(type), QVariant::fromValue<quint64>(type));
  }
  DrawChart(1);
  m_filled = 1;
  m_close->setFocus();
  return 1;
}

// An empty box has no item data, which reads as type 0.
uint32_t KEL_SqlHostsDlg::CurrentType() const {
  return static_cast<uint32_t>(m_operation->currentData().value<quint64>());
}
int KEL_SqlHostsDlg::CurrentMode() const { return m_mode->currentIndex() == 1 ? 1 : 0; }

// The list stays owned by the analyzer. Null when no list has the current type, as with an empty
// operation box; `report` decides whether that is logged.
KEL_SqlReportListEx* KEL_SqlHostsDlg::CurrentList(bool report) const {
  const uint32_t type = CurrentType();
  for (const auto& [t, list] : m_analyzer->GetOpList())
    if (t == type) return list.get();
  if (report) KEL_REPORT(KEL_LEVEL_ERROR, "Invalid report type - %ld", static_cast<long>(type));
  return nullptr;
}

int KEL_SqlHostsDlg::FindHost(uint32_t id, KEL_SqlReportHost** host) const {
  *host = nullptr;
  // *host is already null here, so a caller can test either the pointer or the result.
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return 0;
  for (const auto& h : list->GetHosts())
    if (h->GetId() == id) *host = h.get();
  return *host ? 1 : 0;
}

// Stores the category and shows its name, or the text for all categories when none is in force or
// the name is empty. It does not redraw: the callers follow it with DrawChart(1), because the sums
// depend on the category.
void KEL_SqlHostsDlg::SetCategory(const std::string& plugin, const std::string& group,
                                  const std::string& cls, const std::string& display) {
  m_catPlugin = plugin;
  m_catGroup = group;
  m_catClass = cls;
  m_catDisplay = display;
  m_category->setText(CategoryInForce() && !display.empty() ? QString::fromUtf8(display.c_str())
                                                           : QString(kAllCategories));
}

// A rebuild is needed when a tick, filter, name, mode or operation changed. Without it the sums
// stay as they are, which is enough for a new size, a switch between pie and bars, or edited chart
// options.
void KEL_SqlHostsDlg::DrawChart(int rebuild) {
  if (rebuild) {
    UpdateLists();
    InitChartData();
  }
  if (m_type->currentIndex() == 1) {
    DrawBarsChart();
  } else {
    DrawPieChart();
  }
}

int KEL_SqlHostsDlg::UpdateHostList() {
  // While this is set, HostCheckChanged ignores the list, so filling it neither writes ticks back
  // to the hosts nor schedules another rebuild.
  m_listFilling = true;
  m_hosts->clear();
  KEL_SqlReportListEx* list = CurrentList();
  if (list) {
    for (const auto& host : list->GetHosts()) {
      auto* item = new QTreeWidgetItem();
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // The tick comes from the host object, which is how a choice survives the clear above.
      item->setCheckState(0, host->IsSelected() ? Qt::Checked : Qt::Unchecked);
      item->setData(0, Qt::UserRole, IdData(host->GetId()));
      item->setText(1, QString::fromUtf8(host->GetDisplayName()));
      m_hosts->addTopLevelItem(item);
    }
  }
  m_listFilling = false;
  return list ? 1 : 0;
}

// Examples for "Host": type 201 in mode 1 gives "Numbers of Duplicate Files Per Host"; type 203 in
// mode 0 with a category shown as "Images" gives "Images - Disk Space Usage Per Host". Without a
// category, type 203 has the same title as the remaining types.
std::string KEL_SqlHostsDlg::ChartTitle(uint32_t type, int mode, const char* per) const {
  std::string title;
  if (type == kTypeDuplicates) {
    title = mode ? std::string("Numbers of Duplicate Files Per ") : std::string("Duplicate Disk Space Per ");
  } else if (type == kTypeClassification && CategoryInForce() && !m_catDisplay.empty()) {
    title = m_catDisplay + (mode ? " - Numbers of Files Per " : " - Disk Space Usage Per ");
  } else {
    title = mode ? "Numbers of Files Per " : "Disk Space Usage Per ";
  }
  return title + per;
}

// Sets the chart's texts and its kind, 0 for space and 1 for counts. The texts are cut to fit 256
// bytes, and the window title is taken from the cut one. Called on each rebuild, so title, header
// and footer are written anew then.
void KEL_SqlHostsDlg::StartChart(const std::string& title, int mode) {
  KEL_ChartData* chart = m_chart.get();
  PutText(chart->m_title, title);
  PutText(chart->m_header, title);
  setWindowTitle(QString::fromUtf8(chart->m_title));
  const QDateTime now = QDateTime::currentDateTime();
  PutText(chart->m_footer, "Date: " + KEL_DateText(now.date()).toStdString() +
                               " | Time: " + KEL_TimeText(now.time()).toStdString() + " | " + title);
  chart->m_kind = static_cast<uint32_t>(mode);
}

// The first record with the input's signature decides by its tick. Records without a signature are
// passed over, and an input that no record names counts.
bool KEL_SqlHostsDlg::InputCounts(const KEL_SqlReportListEx* list, const KEL_SqlReportInput* input) const {
  for (const auto& record : list->GetInputList()) {
    if (record->inputSignature.empty()) continue;
    if (record->inputSignature == input->GetInputSignature()) return record->selected != 0;
  }
  return true;
}

// The default is the reverse of InputCounts: a report without a label, or with a label that is not
// in the list, does not count.
bool KEL_SqlHostsDlg::LabelCounts(const KEL_SqlReportListEx* list, const KEL_SqlReportInfo* report) const {
  const std::string label = report->GetLabel();
  if (label.empty()) return false;
  for (const auto& record : list->GetLabelList()) {
    if (record->label.empty()) continue;
    if (record->label == label) return record->selected != 0;
  }
  return false;
}

// The caller owns the returned window and closes it by deleting it. It is shown without an event
// loop of its own, so the summing goes on behind it.
QDialog* KEL_SqlHostsDlg::ShowWait() const {
  auto* wait = new KEL_WaitDlg(const_cast<KEL_SqlHostsDlg*>(this), "Please Wait ...", m_texts.waitFont, 0, nullptr);
  wait->SetStatusString(4, "Please Wait, Updating Chart View ...");
  wait->show();
  return wait;
}

// Builds one value per ticked host: the sum over its inputs that pass the input and label filters.
// With two such inputs of 300 and 200 bytes the host gets 500. Returns 0 when there is no list or
// the chart refuses a value.
int KEL_SqlHostsDlg::InitChartData() {
  // Done before the list is looked up, so a missing list leaves an empty chart and not the
  // previous one.
  m_chart->ClearAll();
  const uint32_t type = CurrentType();
  const int mode = CurrentMode();
  StartChart(ChartTitle(type, mode, "Host"), mode);
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return 0;
  const bool category = type == kTypeClassification && CategoryInForce();
  // Only a category needs class results to be loaded from the database, which can take a while;
  // the plain totals are already in the report objects. An early return closes the window as well.
  std::unique_ptr<QDialog> wait(category ? ShowWait() : nullptr);
  for (const auto& host : list->GetHosts()) {
    if (!host->IsSelected()) continue;
    uint64_t sum = 0;
    for (const auto& input : host->GetInputs()) {
      if (!InputCounts(list, input.get()) || input->GetReports().empty()) continue;
      // Just the last report of an input counts, so an input that was reported several times is
      // not added up several times.
      const KEL_SqlReportInfo* report = input->GetReports().back();
      if (!LabelCounts(list, report)) continue;
      if (category) {
        // The key holds the report and the whole category, so going back to an earlier category
        // finds its figures without loading them again.
        const auto key = std::make_tuple(report->GetReportId(), m_catPlugin, m_catGroup, m_catClass);
        auto found = m_clsCache.find(key);
        if (found == m_clsCache.end()) {
          KEL_ClsReport cls(m_context.GetConfig(), m_context.GetConfigUser());
          uint64_t space = 0;
          uint32_t files = 0;
          // The class names are looked up only in a report made by the chosen plugin. When one of
          // the three steps fails, the entry is stored with ok false: the report then adds nothing
          // and is not loaded again on later rebuilds.
          const bool ok = cls.Load(m_analyzer->GetSqlManager(), nullptr, report->GetReportId(), 0) &&
                          m_catPlugin == cls.GetPluginName() &&
                          cls.GetResultsModule()->GetResults(m_catGroup.c_str(), m_catClass.c_str(),
                                                             &space, &files);
          found = m_clsCache.emplace(key, std::make_tuple(ok, space, files)).first;
        }
        const auto& [ok, space, files] = found->second;
        if (ok) sum += mode ? files : space;
      } else {
        sum += mode ? report->GetTotalFiles() : report->GetTotalSpace();
      }
    }
    // A ticked host is added even when its sum is 0, so it still appears among the chart's values.
    if (!m_chart->AddValue(host->GetDisplayName(), sum, 0.0)) return 0;
  }
  wait.reset();
  return m_chart->LimitValues(std::numeric_limits<uint32_t>::max()) ? 1 : 0;
}

// Paints the chart data into a new pixmap and shows it. On a failure it returns 0 before the label
// is touched, so the previous picture stays.
int KEL_SqlHostsDlg::DrawImage(bool bars) {
  const long w = m_area->width() - 20;
  const long h = m_area->height() - 20;
  // The 20 pixels taken off above leave a border around the picture. Below 500 by 300 there is no
  // room for chart and legend together.
  if (w < 500 || h < 300) return 0;
  QPixmap pixmap(static_cast<int>(w), static_cast<int>(h));
  // Declared after the pixmap, so on an early return the painter is destroyed before the pixmap it
  // paints on.
  QPainter painter(&pixmap);
  // One entry is allowed per 26 pixels of height and, for bars, per 16 pixels of the width left of
  // the legend. A picture of 800 by 500 gives 410 / 26 = 15 and 450 / 16 = 28, so 15 entries; one
  // of 500 by 600 gives 19 and 9, so 9 bars but 19 pie entries.
  long n = (h - 90) / 26;
  if (bars) n = std::min(n, (w - static_cast<long>(kLegendRoom)) / 16);
  if (!m_chart->BuildDisplayList(static_cast<uint32_t>(std::max(n, 0L)))) return 0;
  KEL_ChartInitSettings init;
  init.separator = 310;
  init.noDataNotice = true;
  int ok = KEL_ChartDlg::InitChart(m_chart.get(), &painter, w, h, kTop, kBottom, init);
  // With nothing to display, the plot and legend are left out, but the picture set up by InitChart
  // is still shown.
  if (ok && m_chart->m_display.GetCount() != 0) {
    KEL_ChartLegendSettings legend;
    legend.offset = 280;
    legend.nameLength = 24;
    ok = bars ? KEL_ChartDlg::DrawChartBars(m_chart.get(), &painter, w, h, kMargin, kTop,
                                            w - static_cast<long>(kLegendRoom), h - 90)
              : KEL_ChartDlg::DrawChartPie(m_chart.get(), &painter, w, h, kMargin, kTop,
                                           w - static_cast<long>(kLegendRoom), h - 90, m_texts.normalizeCaller);
    ok = ok && KEL_ChartDlg::DrawChartLegend(m_chart.get(), &painter, w, h, kMargin, kTop, legend);
  }
  // Painting has to end before the pixmap is shared with the label.
  painter.end();
  if (!ok) return 0;
  m_area->setPixmap(pixmap);
  m_pictureShown = true;
  m_copy->setEnabled(true);
  return 1;
}

void KEL_SqlHostsDlg::ScheduleRebuild() {
  // The row whose tick changed is still in use by the view: rebuild the
  // list once its handling has ended.
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  // Several ticks changed before the event loop runs again share one rebuild. With `this` as the
  // context, the call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before drawing, so a change that arrives from then on can schedule its own rebuild.
    m_rebuildPending = false;
    DrawChart(1);
  });
}

// Column 0 carries the tick; changes in the name column are of no interest. The tick is stored in
// the host first, because the rebuild reads it from there.
void KEL_SqlHostsDlg::HostCheckChanged(QTreeWidgetItem* item, int column) {
  if (m_listFilling || !item || column != 0) return;
  KEL_SqlReportHost* host = nullptr;
  if (!FindHost(RowId(item), &host)) return;
  host->SetSelected(item->checkState(0) == Qt::Checked ? 1 : 0);
  ScheduleRebuild();
}

// Flips the tick of the current row. The change comes back through HostCheckChanged, which stores
// it and schedules the rebuild, so nothing is drawn here.
void KEL_SqlHostsDlg::HostClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_hosts->currentItem();
  if (!current || !current->isSelected()) return;
  current->setCheckState(0, current->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Sets the tick of the selected rows, or of all rows when `all` is set, in the host objects and in
// the list.
int KEL_SqlHostsDlg::DoSelectHosts(int select, int all) {
  // Keeps HostCheckChanged out of the loop: hosts are updated directly and the chart is rebuilt
  // once at the end, not per row.
  m_listFilling = true;
  int result = 1;
  for (int i = 0; i < m_hosts->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_hosts->topLevelItem(i);
    if (!all && !item->isSelected()) continue;
    KEL_SqlReportHost* host = nullptr;
    if (!FindHost(RowId(item), &host)) {
      result = 0;
      break;
    }
    host->SetSelected(select);
    item->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
  }
  m_listFilling = false;
  if (!result) return 0;
  m_hosts->clearSelection();
  DrawChart(1);
  return 1;
}

// The caller owns the menu and deletes it after use, as the list's context-menu handler does.
QMenu* KEL_SqlHostsDlg::BuildHostsMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(QIcon(":/images/quor_select_16px.png"), "Select Hosts", this, [this] { SelectHosts(); });
  menu->addAction("Unselect Hosts", this, [this] { UnselectHosts(); });
  menu->addSeparator();
  menu->addAction("Select All Hosts", this, [this] { SelectAllHosts(); });
  menu->addAction("Unselect All Hosts", this, [this] { UnselectAllHosts(); });
  menu->addSeparator();
  menu->addAction(QIcon(":/images/quor_options_16px.png"), "Edit Display Name ...", this,
                  [this] { SetHostDisplayName(); });
  return menu;
}

namespace {

// Asks for a new display name; the accepted text (UTF-8), or none when
// cancelled. An empty text is refused with `refusal`.
bool AskDisplayName(QWidget* parent, const char* title, const char* entry, const char* current,
                    const char* refusal, std::string* out) {
  KEL_EntryDlg dialog(parent, title, 0);
  dialog.AddEntry(entry, current);
  dialog.SetGeometry();
  if (dialog.exec() != QDialog::Accepted) return false;
  // Zeroed, so the test of the first byte is valid even if no text was written.
  char buffer[256] = {};
  if (dialog.GetData(0, buffer) && buffer[0]) {
    *out = buffer;
    return true;
  }
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", refusal, QMessageBox::Ok);
  return false;
}

}  // namespace

void KEL_SqlHostsDlg::SetHostDisplayName() {
  QTreeWidgetItem* current = m_hosts->currentItem();
  // The current row may be unselected, for example after a selection was cleared; the name is
  // edited only for a row the user sees as selected.
  if (!current || !current->isSelected()) return;
  KEL_SqlReportHost* host = nullptr;
  if (!FindHost(RowId(current), &host)) return;
  std::string name;
  if (!AskDisplayName(this, "Enter Host Display Name", m_texts.hostNameEntry, host->GetDisplayName(),
                      m_texts.hostNameRefusal, &name))
    return;
  host->SetDisplayName(name.c_str());
  // The name stands in the list and in the chart's values, so both have to be built again.
  DrawChart(1);
}

void KEL_SqlHostsDlg::ChartOptions() {
  if (m_operation->count() == 0) return;
  KEL_ChartOptionsDlg options(this);
  options.FillDialog(m_chart.get());
  if (options.exec() == QDialog::Accepted) {
    options.GetData(m_chart.get());
    // No rebuild here: StartChart would write its own title, header and footer over the chart data
    // just taken from the dialog.
    DrawChart(0);
  }
}

// Copies the picture as painted, in its present size. Before the first successful DrawImage there
// is none.
void KEL_SqlHostsDlg::CopyToClipboard() {
  if (!m_pictureShown) return;
  QApplication::clipboard()->setPixmap(m_area->pixmap(), QClipboard::Clipboard);
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                         "Chart image copied to the clipboard.", QMessageBox::Ok);
}

void KEL_SqlHostsDlg::OperationChanged(int) {
  if (!m_filled) return;
  // A category belongs to classification results, so it is dropped when the operation changes.
  // SetCategory comes before the drawing, which reads it for both title and sums.
  SetCategory("", "", "", "");
  DrawChart(1);
}

void KEL_SqlHostsDlg::ChartModeChanged(int) {
  // Space and counts are different sums, so the mode needs a rebuild; the chart type below merely
  // paints the same sums another way.
  if (m_filled) DrawChart(1);
}

void KEL_SqlHostsDlg::ChartTypeChanged(int) {
  if (m_filled) DrawChart(0);
}

void KEL_SqlHostsDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The chart is painted again for the new size and not scaled, so the number of entries follows
  // the room. This can run before FillDialog, when the chart data is still empty.
  DrawChart(0);
}

// The picker works on the list itself. Whether it was accepted is not asked: the text and the
// chart are refreshed from the list's selection in either case.
void KEL_SqlHostsDlg::SelectInputs() {
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return;
  {
    KEL_SqlInputsDlg picker(this, list);
    if (picker.FillDialog()) picker.exec();
  }
  // Read after the picker has been destroyed at the end of the block. One selected input gives "1
  // Directory Selected", three give "3 Directories Selected", and the full number gives the text
  // for all.
  const uint32_t n = list->GetSelectedInputs();
  if (n == list->GetInputList().size()) {
    m_inputs->setText(kAllInputs);
  } else {
    m_inputs->setText(QString("%1 Director%2 Selected").arg(n).arg(n == 1 ? "y" : "ies"));
  }
  DrawChart(1);
}

void KEL_SqlHostsDlg::SelectLabels() {
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return;
  {
    KEL_SqlLabelsDlg picker(this, list);
    if (picker.FillDialog()) picker.exec();
  }
  // Follows the same pattern as the inputs: "1 Label Selected", "2 Labels Selected", or the text
  // for all labels when none is left out.
  const uint32_t n = list->GetSelectedLabels();
  if (n == list->GetLabelList().size()) {
    m_labels->setText(kAllLabels);
  } else {
    m_labels->setText(QString("%1 Label%2 Selected").arg(n).arg(n == 1 ? "" : "s"));
  }
  DrawChart(1);
}

void KEL_SqlHostsDlg::SelectCategory() {
  // This matters when the operation box is empty: the users window sets the flag and returns here,
  // while the hosts window goes on to the message below.
  if (m_texts.listBeforeTypeCheck && !CurrentList()) return;
  if (CurrentType() != kTypeClassification) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "File categories may be selected for file classification results only.",
                           QMessageBox::Ok);
    return;
  }
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return;
  KEL_SqlClassDlg picker(this, &KEL_ClsSqlSummary::Of(list));
  picker.SetData(m_catPlugin.c_str(), m_catGroup.c_str(), m_catClass.c_str());
  // Cancelling keeps the category that was in force, and the chart is not drawn again.
  if (picker.exec() != QDialog::Accepted) return;
  std::string plugin, group, cls, display;
  // An accepted dialog without a category, or with another result than 1, means all categories, so
  // the stored one is cleared.
  if (picker.GetData(&plugin, &group, &cls, &display) && picker.GetResult() == 1) {
    SetCategory(plugin, group, cls, display);
  } else {
    SetCategory("", "", "", "");
  }
  DrawChart(1);
}

// ---------------------------------------------------------------- owners

KEL_SqlUsersDlg::KEL_SqlUsersDlg(QWidget* parent, KEL_AppContext& context, KEL_SqlAnalyzer* analyzer)
    : KEL_SqlHostsDlg(parent, context, analyzer,
                      {"Disk Space Usage Per User", "KEL_SqlUsersDlg::NormalizeValueList",
                       "Please, specify a valid Host display name.", "Host Display Name", 12, true}) {
  // The base constructor has already built the window, so the right column and the hosts list
  // exist; the users list goes above them and comes before the hosts in the tab order.
  m_users = MakeList("Users", [this] { return BuildUsersMenu(); });
  m_right->insertWidget(0, m_users, 1);
  setTabOrder(m_users, m_hosts);
  connect(m_users, &QTreeWidget::itemChanged, this, &KEL_SqlUsersDlg::UserCheckChanged);
  connect(m_users, &QTreeWidget::itemDoubleClicked, this, &KEL_SqlUsersDlg::UserClicked);
}

// Differs from the hosts window in the test: an operation is offered when it has more than one
// user, whatever its number of hosts.
int KEL_SqlUsersDlg::FillDialog() {
  for (const auto& [type, list] : m_analyzer->GetOpList()) {
    if (list->GetUsers().size() > 1)
      m_operation->addItem(QIcon(TypeImage(type)), TypeText(type), QVariant::fromValue<quint64>(type));
  }
  DrawChart(1);
  m_filled = 1;
  m_close->setFocus();
  return 1;
}

// Hosts stay a filter in this window, so both lists are refilled on a rebuild.
void KEL_SqlUsersDlg::UpdateLists() {
  UpdateUserList();
  UpdateHostList();
}

int KEL_SqlUsersDlg::UpdateUserList() {
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return 0;
  // Holds back UserCheckChanged while rows are filled in, as the flag does for the hosts list.
  m_listFilling = true;
  m_users->clear();
  for (const auto& owner : list->GetUsers()) {
    auto* item = new QTreeWidgetItem();
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, owner->IsSelected() ? Qt::Checked : Qt::Unchecked);
    item->setData(0, Qt::UserRole, IdData(owner->GetId()));
    item->setText(1, QString::fromUtf8(owner->GetDisplayName()));
    m_users->addTopLevelItem(item);
  }
  m_listFilling = false;
  return 1;
}

namespace {

// Takes a null list, so callers can pass the result of CurrentList() without testing it.
KEL_SqlReportUser* FindOwner(KEL_SqlReportListEx* list, uint32_t id) {
  if (!list) return nullptr;
  for (const auto& u : list->GetUsers())
    if (u->GetId() == id) return u.get();
  return nullptr;
}

}  // namespace

// Builds one value per user by adding up the user's files and space over the ticked hosts and the
// inputs and labels that count. A user with 10 files in one input and 5 in another gets 15. Files
// and space are both gathered, and the mode picks one at the end.
int KEL_SqlUsersDlg::InitChartData() {
  m_chart->ClearAll();
  const uint32_t type = CurrentType();
  const int mode = CurrentMode();
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return 0;
  for (const auto& owner : list->GetUsers()) {
    // The sums are kept in the user objects, which outlive a rebuild; without the reset, a second
    // rebuild would turn 15 files into 30.
    owner->SetSelFiles(0);
    owner->SetSelSpace(0);
  }
  StartChart(ChartTitle(type, mode, "User"), mode);
  const bool category = type == kTypeClassification && CategoryInForce();
  std::unique_ptr<QDialog> wait(category ? ShowWait() : nullptr);
  // Keyed by the user name and not the display name, which can be edited. If a name occurs twice,
  // the first user keeps it.
  std::unordered_map<std::string, KEL_SqlReportUser*> byName;
  for (const auto& owner : list->GetUsers()) byName.emplace(owner->GetUserName(), owner.get());
  auto add = [&](const std::string& name, uint32_t files, uint64_t space) {
    auto found = byName.find(name);
    // Names that are not in the list and users without a tick add nothing.
    if (found == byName.end() || !found->second->IsSelected()) return;
    found->second->SetSelFiles(found->second->GetSelFiles() + files);
    found->second->SetSelSpace(found->second->GetSelSpace() + space);
  };
  for (const auto& host : list->GetHosts()) {
    if (!host->IsSelected()) continue;
    for (const auto& input : host->GetInputs()) {
      if (!InputCounts(list, input.get()) || input->GetUserLists().empty()) continue;
      const KEL_UserList* owners = input->GetUserLists().front().get();
      // The label filter needs the report the user list was made from, so it is found by its id
      // among the input's reports; without a match the input is skipped.
      const KEL_SqlReportInfo* report = nullptr;
      for (const KEL_SqlReportInfo* r : input->GetReports())
        if (r->GetReportId() == owners->GetReportId()) report = r;
      if (!report || !LabelCounts(list, report)) continue;
      if (category) {
        const auto key = std::make_tuple(report->GetReportId(), m_catPlugin, m_catGroup, m_catClass);
        // The cache holds the totals of all counted users, before the ticks are applied, so
        // ticking another user needs no new load.
        auto found = m_userCache.find(key);
        if (found == m_userCache.end()) {
          std::vector<std::tuple<std::string, uint32_t, uint64_t>> totals;
          KEL_ClsReport cls(m_context.GetConfig(), m_context.GetConfigUser());
          KEL_UserList counted;
          // The last argument differs from the hosts window, where it is 0; here the report's user
          // list is used right after loading.
          const bool ok = cls.Load(m_analyzer->GetSqlManager(), nullptr, report->GetReportId(), 1) &&
                          m_catPlugin == cls.GetPluginName() &&
                          cls.GetResultsModule()->GetUsers(m_catGroup.c_str(), m_catClass.c_str(),
                                                           cls.GetUserList(), &counted);
          if (ok) {
            for (auto* n = counted.GetHead(); n; n = n->GetNext())
              totals.emplace_back(n->GetItem()->GetUserName(), n->GetItem()->GetTotalFiles(),
                                  n->GetItem()->GetTotalSpace());
          }
          // A failed load is stored with empty totals, so the loop below adds nothing and later
          // rebuilds do not try it again.
          found = m_userCache.emplace(key, std::make_pair(ok, std::move(totals))).first;
        }
        for (const auto& [name, files, space] : found->second.second) add(name, files, space);
      } else {
        for (auto* n = owners->GetHead(); n; n = n->GetNext())
          add(n->GetItem()->GetUserName(), n->GetItem()->GetTotalFiles(), n->GetItem()->GetTotalSpace());
      }
    }
  }
  wait.reset();
  for (const auto& owner : list->GetUsers()) {
    const uint64_t value = mode ? owner->GetSelFiles() : owner->GetSelSpace();
    // Unlike hosts, users with a value of 0 are left out, which also removes the unticked ones, as
    // their sums were reset and never raised.
    if (value != 0 && !m_chart->AddValue(owner->GetDisplayName(), value, 0.0)) return 0;
  }
  return m_chart->LimitValues(std::numeric_limits<uint32_t>::max()) ? 1 : 0;
}

void KEL_SqlUsersDlg::UserCheckChanged(QTreeWidgetItem* item, int column) {
  if (m_listFilling || !item || column != 0) return;
  KEL_SqlReportUser* owner = FindOwner(CurrentList(), RowId(item));
  if (!owner) return;
  // The user object keeps the tick, because the scheduled rebuild clears the rows and reads it
  // from there.
  owner->SetSelected(item->checkState(0) == Qt::Checked ? 1 : 0);
  ScheduleRebuild();
}

void KEL_SqlUsersDlg::UserClicked(QTreeWidgetItem*, int) {
  QTreeWidgetItem* current = m_users->currentItem();
  if (!current || !current->isSelected()) return;
  // Fires itemChanged, so UserCheckChanged stores the new tick and schedules the rebuild.
  current->setCheckState(0, current->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

int KEL_SqlUsersDlg::DoSelectUsers(int select, int all) {
  KEL_SqlReportListEx* list = CurrentList();
  if (!list) return 0;
  // The users are updated directly in the loop, and the single DrawChart(1) at the end replaces a
  // rebuild per changed row.
  m_listFilling = true;
  int result = 1;
  for (int i = 0; i < m_users->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_users->topLevelItem(i);
    if (!all && !item->isSelected()) continue;
    KEL_SqlReportUser* owner = FindOwner(list, RowId(item));
    if (!owner) {
      result = 0;
      break;
    }
    owner->SetSelected(select);
    item->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
  }
  m_listFilling = false;
  if (!result) return 0;
  m_users->clearSelection();
  DrawChart(1);
  return 1;
}

// As with the hosts menu, ownership passes to the caller. The entries act on the selected rows, on
// all rows, or on the current row for the display name.
QMenu* KEL_SqlUsersDlg::BuildUsersMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(QIcon(":/images/quor_select_16px.png"), "Select Users", this, [this] { SelectUsers(); });
  menu->addAction("Unselect Users", this, [this] { UnselectUsers(); });
  menu->addSeparator();
  menu->addAction("Select All Users", this, [this] { SelectAllUsers(); });
  menu->addAction("Unselect All Users", this, [this] { UnselectAllUsers(); });
  menu->addSeparator();
  menu->addAction(QIcon(":/images/quor_options_16px.png"), "Edit Display Name ...", this,
                  [this] { SetUserDisplayName(); });
  return menu;
}

void KEL_SqlUsersDlg::SetUserDisplayName() {
  QTreeWidgetItem* current = m_users->currentItem();
  if (!current || !current->isSelected()) return;
  KEL_SqlReportUser* owner = FindOwner(CurrentList(), RowId(current));
  if (!owner) return;
  std::string name;
  if (!AskDisplayName(this, "Enter User Display Name", "User Display Name", owner->GetDisplayName(),
                      "Please, specify a valid user display name.", &name))
    return;
  // Changes just the shown name; totals are still matched by the user name, so the sums stay the
  // same and the rebuild puts the new name into list and chart.
  owner->SetDisplayName(name.c_str());
  DrawChart(1);
}
