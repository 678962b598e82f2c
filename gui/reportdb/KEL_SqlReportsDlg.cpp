// The engine headers come first: one of them has a member named like a Qt
// keyword.
#include "core/config/KEL_QuorConfigUser.h"
#include "core/config/libquor.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "core/reportdb/KEL_SqlReportInfo.h"
#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/reportdb/KEL_SqlReportsDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>

#include "gui/foundation/KEL_AppContext.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_SqlWait.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/path/KEL_Path.h"
#include "platform/sys/KEL_System.h"
#include "platform/text/KEL_Text.h"
#include "gui/foundation/KEL_ValueText.h"

namespace {

// One item of the type filter. FillCommandTypes stores the code as the item's user data, and
// GetReportIcon uses the same image for the rows, so a report row shows the icon of its filter
// entry.
struct TypeItem {
  int code;
  const char* text;
  const char* image;
};

// The type filter's items in their order; the first stands for every type.
constexpr TypeItem kTypes[] = {
    {KEL_SqlReportsDlg::kAllTypes, "View All Report Types", ":/images/quor_filter_all_16px.png"},
    {KEL_SQL_REPORT_DISK_SPACE, "Space Analysis Reports", ":/images/quorsize_16px.png"},
    {KEL_SQL_REPORT_CLASSIFICATION, "File Classification Reports", ":/images/quorcls_16px.png"},
    {KEL_SQL_REPORT_SEARCH, "File Search Reports", ":/images/quor_search.png"},
    {KEL_SQL_REPORT_DUPLICATES, "Duplicate Files Reports", ":/images/quordup_16px.png"},
    {KEL_SQL_REPORT_MONITOR, "Disk Monitoring Reports", ":/images/quor_monitor_16px.png"},
};

struct FieldItem {
  const char* image;
  const char* text;
};

// The fields the search looks in, by the field combo's index.
enum { kFieldTitle = 0, kFieldHost = 1, kFieldDate = 2, kFieldInputs = 3 };
// The position here is the combo index that UpdateReportView switches on, so the order has to
// follow the enum above. An entry added without a case of its own would search the input
// description through the default branch.
constexpr FieldItem kFields[] = {
    {":/images/quor_find_text_16px.png", "Search by Title"},
    {":/images/quor_system_16px.png", "Search by Host"},
    {":/images/quor_date_16px.png", "Search by Date"},
    {":/images/quor_folder_16px.png", "Search by Inputs"},
};

struct ColumnItem {
  const char* header;
  int width;
};
// UpdateReportView fills these columns by number, so a column inserted here shifts every setText
// index after it. Column 0 has no header: it carries the type icon and, hidden under Qt::UserRole,
// the report id.
constexpr ColumnItem kColumns[] = {{"", 22},      {"Date", 80},  {"Time", 80},  {"Host", 80},
                                   {"Inputs", 80}, {"Files", 80}, {"Space", 80}, {"Title", 80}};

// ASCII a to z in capitals, every other byte as it is: the search compares
// bytes, so a letter outside ASCII matches only in the same case and form.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string DateText(const KEL_SqlReportInfo* info) {
  return KEL_DateText(*info->GetDate()).toStdString();
}

std::string TimeText(const KEL_SqlReportInfo* info) {
  return KEL_TimeText(*info->GetTime()).toStdString();
}

// The search text: Return runs the search and goes no further (the
// dialog would take it for its default button).
class SearchEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // The base class goes first because it emits returnPressed, which starts the search. It leaves
    // the Return event ignored, so accepting it has to come afterwards or the key would still
    // reach the dialog.
    QLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
  }
};

// The view hands its context-menu event to the browser.
class ReportView : public QTreeWidget {
 public:
  ReportView(QWidget* parent, KEL_SqlReportsDlg* owner) : QTreeWidget(parent), m_owner(owner) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override { m_owner->ContextMenuEvent(event); }

 private:
  KEL_SqlReportsDlg* m_owner;
};

}  // namespace

KEL_SqlReportsDlg::KEL_SqlReportsDlg(QWidget* parent, KEL_QuorixManager* manager, KEL_AppContext& context,
                                     KEL_SqlManager* sql, int standalone)
    : QDialog(parent, Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_context(context),
      m_sql(sql),
      m_manager(manager),
      m_standalone(standalone) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle("Report Database");
  // Has to exist before the next two calls: both fetch it through layout() and append to it.
  auto* outer = new QVBoxLayout(this);
  AddSearchControls();
  CreateReportView();

  outer->addWidget(KEL_NewSunkenLine(this, 10));

  struct ButtonItem {
    const char* text;
    int width;
    const char* image;
    void (KEL_SqlReportsDlg::*slot)();
  };
  // nullptr text: a stretch.
  const ButtonItem buttons[] = {
      {"&Add", 60, ":/images/quor_add_16px.png", &KEL_SqlReportsDlg::ImportReports},
      {"&Open", 64, ":/images/quor_options_16px.png", &KEL_SqlReportsDlg::OpenReport},
      {"&Delete", 68, ":/images/quor_close_16px.png", &KEL_SqlReportsDlg::DeleteReports},
      {nullptr, 0, nullptr, nullptr},
      {"&Users", 64, ":/images/quor_user_16px.png", &KEL_SqlReportsDlg::ViewUsers},
      {"&Hosts", 64, ":/images/connect_16px.png", &KEL_SqlReportsDlg::ViewHosts},
      {nullptr, 0, nullptr, nullptr},
      {"&Backup", 60, nullptr, &KEL_SqlReportsDlg::BackupDatabase},
      {"&Restore", 60, nullptr, &KEL_SqlReportsDlg::RestoreDatabase},
      {nullptr, 0, nullptr, nullptr},
  };
  auto* row = new QHBoxLayout;
  for (const ButtonItem& item : buttons) {
    if (!item.text) {
      row->addStretch(1);
      continue;
    }
    auto* button = new KEL_DialogButton(this, item.text, item.width);
    if (item.image) button->SetSmallIcon(item.image);
    connect(button, &QPushButton::clicked, this, item.slot);
    row->addWidget(button);
    m_buttons.push_back(button);
  }
  auto* close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(close);
  // Close goes in last because ClearSearch finds it through m_buttons.back().
  m_buttons.push_back(close);
  outer->addLayout(row);

  setMinimumSize(680, 316);
  // Larger when a larger font needs it.
  resize(QSize(680, 316).expandedTo(sizeHint()));
  close->setFocus();
}

KEL_SqlReportsDlg::~KEL_SqlReportsDlg() = default;

int KEL_SqlReportsDlg::AddSearchControls() {
  auto* bar = new QHBoxLayout;
  m_typeBox = new QComboBox(this);
  m_typeBox->setMinimumSize(176, 24);
  FillCommandTypes();
  bar->addWidget(m_typeBox);

  m_fieldBox = new QComboBox(this);
  m_fieldBox->setMinimumSize(154, 24);
  for (const FieldItem& field : kFields)
    m_fieldBox->addItem(KEL_ImageIcon(field.image), QString::fromUtf8(field.text));
  bar->addWidget(m_fieldBox);

  m_search = new SearchEdit(this);
  m_search->setMinimumHeight(24);
  m_search->setMaxLength(128);
  bar->addWidget(m_search, 1);

  // Connected only now that both combos are filled. The first item added to an empty combo changes
  // its current index, and ReportFilterChanged would then redraw through m_view, which stays null
  // until CreateReportView runs.
  connect(m_typeBox, &QComboBox::currentIndexChanged, this, &KEL_SqlReportsDlg::ReportFilterChanged);
  connect(m_fieldBox, &QComboBox::currentIndexChanged, this, &KEL_SqlReportsDlg::ReportFilterChanged);
  connect(m_search, &QLineEdit::returnPressed, this, &KEL_SqlReportsDlg::SearchReports);
  static_cast<QVBoxLayout*>(layout())->addLayout(bar);
  return 1;
}

int KEL_SqlReportsDlg::FillCommandTypes() {
  // The first item added becomes the current one, so the filter starts at kAllTypes. The code
  // travels as user data, so UpdateReportView does not depend on an item's position in the combo;
  // ClearSearch does count on index 0 being the entry for all types.
  for (const TypeItem& type : kTypes)
    m_typeBox->addItem(KEL_ImageIcon(type.image), QString::fromUtf8(type.text), QVariant(type.code));
  return 1;
}

int KEL_SqlReportsDlg::CreateReportView() {
  m_view = new ReportView(this, this);
  KEL_MakeFlat(m_view);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->header()->setSectionsMovable(false);
  m_view->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const ColumnItem& column : kColumns) headers << QString::fromUtf8(column.header);
  m_view->setHeaderLabels(headers);
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    m_view->setColumnWidth(i, kColumns[i].width);
  // Dates and times whole at any font.
  const QFontMetrics metrics(m_view->font());
  // These calls override the table's widths for Date and Time, so they follow the loop. A sample
  // 75 pixels wide gives 75 + 16 = 91, which wins over 80; one of 60 gives 76, and the column
  // stays at 80.
  m_view->setColumnWidth(1, std::max(80, metrics.horizontalAdvance("30/May/2026") + 16));
  m_view->setColumnWidth(2, std::max(80, metrics.horizontalAdvance("00:00:00") + 16));
  connect(m_view, &QTreeWidget::itemDoubleClicked, this, &KEL_SqlReportsDlg::ItemClicked);
  static_cast<QVBoxLayout*>(layout())->addWidget(m_view, 1);
  return 1;
}

const char* KEL_SqlReportsDlg::GetReportIcon(unsigned long type) {
  // Negative codes are skipped before the cast: kAllTypes is -1 and would turn into the largest
  // unsigned long, so that value would match the filter's own entry. An unknown type gets the
  // error icon.
  for (const TypeItem& item : kTypes)
    if (item.code >= 0 && static_cast<unsigned long>(item.code) == type) return item.image;
  return ":/images/quor_error_16px.png";
}

QPushButton* KEL_SqlReportsDlg::GetButton(const char* text) const {
  for (QPushButton* button : m_buttons)
    if (KEL_PlainButtonText(button->text()) == QString::fromUtf8(text)) return button;
  return nullptr;
}

// Connects, loads and then redraws, and each step runs only when the one before it succeeded. On a
// failure the view is not touched and keeps the rows it had.
int KEL_SqlReportsDlg::FillDialog() {
  if (!EnsureConnected()) return 0;
  // Complete reports only: an unfinished row (status 0) is a save that
  // died or runs elsewhere right now, never a report to show or open.
  if (!KEL_RunSqlWork(this, m_sql, "Reading the list of reports ...",
                      [this] { return m_index.Load(m_sql, KEL_SQL_ANY, 1, 1); }))
    return 0;
  return UpdateReportView();
}

// Rebuilds the rows from m_index without asking the database. A report has to pass the type filter
// and, when there is search text, the text match; the rows keep the order of the index.
int KEL_SqlReportsDlg::UpdateReportView() {
  const int filter = m_typeBox->currentData(Qt::UserRole).toInt();
  m_view->clear();
  // The pattern and the searched text both go through UpperAscii, so case is ignored for ASCII
  // letters: "back" becomes "BACK" and is found in "Weekly Backup". An empty pattern skips the
  // match, and every report of the chosen type is listed.
  const std::string pattern = UpperAscii(m_search->text().toUtf8().toStdString());
  const int field = m_fieldBox->currentIndex();
  QList<QTreeWidgetItem*> rows;
  for (size_t i = 0; i < m_index.GetCount(); ++i) {
    KEL_SqlReportInfo* info = m_index.GetItem(i);
    if (filter != kAllTypes && static_cast<uint32_t>(filter) != info->GetReportType()) continue;
    const std::string date = DateText(info);
    if (!pattern.empty()) {
      std::string text;
      switch (field) {
        case kFieldTitle: text = info->GetReportTitle(); break;
        case kFieldHost: text = info->GetHostName(); break;
        case kFieldDate: text = date; break;
        // Covers kFieldInputs and also an index of -1, which a combo without a selection reports.
        default: text = info->GetInputDescription(); break;
      }
      if (UpperAscii(text).find(pattern) == std::string::npos) continue;
    }
    auto* row = new QTreeWidgetItem;
    row->setIcon(0, KEL_ImageIcon(GetReportIcon(info->GetReportType())));
    // Rows left out by the filter shift the numbering, so a row number is no index into m_index.
    // The id stored here is what SelectedIds reads back.
    row->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(info->GetReportId()));
    row->setText(1, QString::fromUtf8(date));
    row->setText(2, QString::fromUtf8(TimeText(info)));
    // Every text the product stores is UTF-8.
    row->setText(3, QString::fromUtf8(info->GetHostName()));
    row->setText(4, QString::fromUtf8(info->GetInputDescription()));
    row->setText(5, QString::number(info->GetTotalFiles()));
    row->setText(6, QString::fromUtf8(KEL_FormatSizeString(info->GetTotalSpace())));
    row->setText(7, QString::fromUtf8(info->GetReportTitle()));
    rows.append(row);
  }
  m_view->addTopLevelItems(rows);
  m_view->clearSelection();
  return 1;
}

void KEL_SqlReportsDlg::ReportFilterChanged(int) {
  // The typed text is dropped for a change of either combo, so the redraw lists all reports of the
  // chosen type. Clearing does not emit returnPressed, so the redraw below is the only one.
  m_search->clear();
  UpdateReportView();
}

void KEL_SqlReportsDlg::ItemClicked(QTreeWidgetItem*, int) { OpenReport(); }

// Runs on Return: typing by itself does not narrow the list.
void KEL_SqlReportsDlg::SearchReports() { UpdateReportView(); }

void KEL_SqlReportsDlg::ClearSearch() {
  m_search->clear();
  // Either branch redraws once. From index 2, for example, the change to 0 emits the signal and
  // ReportFilterChanged redraws; at index 0 setCurrentIndex would emit nothing, so the redraw is
  // called directly. The field combo keeps its choice.
  if (m_typeBox->currentIndex() != 0)
    m_typeBox->setCurrentIndex(0);  // its change signal redraws
  else
    UpdateReportView();
  if (!m_buttons.empty()) m_buttons.back()->setFocus();
}

// The caller has to delete the menu when done with it; the dialog, as its parent, would otherwise
// keep it until it is destroyed itself.
QMenu* KEL_SqlReportsDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(KEL_ImageIcon(":/images/quor_options_16px.png"), "Open Report ...", this,
                  &KEL_SqlReportsDlg::OpenReport);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_add_16px.png"), "Import Reports ...", this,
                  &KEL_SqlReportsDlg::ImportReports);
  menu->addAction(KEL_ImageIcon(":/images/quor_floppy_disk_16px.png"), "Export Reports ...", this,
                  &KEL_SqlReportsDlg::ExportReports);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "Delete", this,
                  &KEL_SqlReportsDlg::DeleteReports);
  return menu;
}

int KEL_SqlReportsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  std::unique_ptr<QMenu> menu(BuildContextMenu());
  menu->exec(event->globalPos());
  return 1;
}

bool KEL_SqlReportsDlg::SelectedIds(const char* message, std::vector<uint32_t>* ids) {
  // Current and selected are separate states: a Ctrl+click that deselects the current row leaves
  // it current. The message then appears even if other rows are still selected, and ids is left as
  // it was.
  QTreeWidgetItem* current = m_view->currentItem();
  if (!current || !current->isSelected()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", QString::fromUtf8(message));
    return false;
  }
  ids->clear();
  // Walking the view from the top gives view order, not click order: selecting row 2 and then row
  // 0 yields the id of row 0 first.
  for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_view->topLevelItem(i);
    if (row->isSelected())
      ids->push_back(static_cast<uint32_t>(row->data(0, Qt::UserRole).value<quint64>()));
  }
  return true;
}

int KEL_SqlReportsDlg::EnsureConnected() {
  if (!m_sql) return 0;
  // The data source, user and password are read from the configuration inside the job, thus anew
  // for each attempt.
  return KEL_RunSqlWork(this, m_sql, "Connecting to the database ...", [this] {
    KEL_QuorConfigUser* user = m_context.GetConfigUser();
    return m_sql->EnsureConnected(user->GetOdbcDataSource(), user->GetOdbcUser(), user->GetOdbcPassword());
  });
}

int KEL_SqlReportsDlg::ConnectOrTell() {
  if (EnsureConnected()) return 1;
  // Cancelled by the user: nothing more to say.
  if (m_sql && m_sql->IsCancelled()) return 0;
  QString text = "Unable to connect to the specified ODBC data source.";
  // The manager's last error, when it has one, follows after a blank line. Without a manager the
  // general sentence stands alone.
  const QString why = m_sql ? QString::fromUtf8(m_sql->GetLastSqlError()) : QString();
  if (!why.isEmpty()) text += "\n\n" + why;
  KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Critical, "Error", text);
  return 0;
}

QString KEL_SqlReportsDlg::StartFolder() {
  const std::string folder = KEL_GetUserDirString();
  return folder.empty() ? QString("/") : QString::fromUtf8(folder);
}

std::string KEL_SqlReportsDlg::Normalized(const QString& path, int directory) {
  const std::string utf8 = path.toUtf8().toStdString();
  int ok = 0;
  const std::string normal = KEL_NormalizePathString(utf8, directory, &ok);
  // A failed normalisation is reported as an empty string, so callers have to test for empty
  // before they use the path.
  return ok ? normal : std::string();
}
