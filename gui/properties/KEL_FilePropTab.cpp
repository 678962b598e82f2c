/*
 * Fills one property page, a list of icon, property and value, and supplies the status strip text
 * that belongs to it. One of the four Show methods adds the rows and sets m_mode last, so a page
 * that failed never claims a mode it has no data for. UpdateStatusStrip later picks text and
 * colours by that mode from the values the Show method stored. Three kinds of page are filled
 * once; the statistics page starts a scout and copies its counters into the rows from a 50 ms
 * timer until the scan ends.
 */
#include "gui/properties/KEL_FilePropTab.h"

#include <QHeaderView>
#include <QIcon>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "core/config/KEL_QuorConfigUser.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_ValueText.h"
#include "gui/properties/KEL_FilePropDlg.h"
#include "gui/properties/KEL_SelectScout.h"
#include "platform/dir/KEL_FileProperties.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "platform/path/KEL_Path.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"
#include "platform/text/KEL_Text.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

constexpr size_t kSelectedDisksSize = 256;
constexpr size_t kFileSystemNameSize = 256;
constexpr size_t kStripNameChars = 36;

const char* const kFolderIcon = ":/images/quor_folder_16px.png";
const char* const kFileIcon = ":/images/quor_file_16px.png";
const char* const kDiskIcon = ":/images/quor_hard_disk_16px.png";
const char* const kSizeIcon = ":/images/quor_size_16px.png";
const char* const kLengthIcon = ":/images/quor_find_length_16px.png";

std::string Number(uint64_t value) { return std::to_string(value); }

// "1 Directory, " / "2 Directories, " (nothing for none) and "N File(s), size".
std::string ScanSummary(uint64_t directories, uint64_t files, uint64_t total) {
  std::string text;
  if (directories) text = Number(directories) + (directories == 1 ? " Directory, " : " Directories, ");
  // The file count is written even when it is zero, unlike the directories: no directory and one
  // file gives "1 File, " and the size.
  text += Number(files) + (files == 1 ? " File, " : " Files, ") + KEL_SizeText(total).toStdString();
  return text;
}

}  // namespace

KEL_FilePropTab::KEL_FilePropTab(QWidget* parent, KEL_FilePropDlg* owner, int propertyWidth)
    : QWidget(parent), m_owner(owner) {
  auto* layout = new QVBoxLayout(this);
  m_list = new QTreeWidget(this);
  KEL_MakeFlat(m_list);
  m_list->setColumnCount(3);
  m_list->setHeaderLabels({"", "Property", "Value"});
  m_list->header()->setSectionsMovable(false);
  // Set before the widths, because a header does not make a section narrower than its minimum, and
  // the icon column is to be just 22 pixels wide.
  m_list->header()->setMinimumSectionSize(16);
  m_list->header()->resizeSection(0, 22);
  m_list->header()->resizeSection(1, propertyWidth);
  m_list->header()->resizeSection(2, 80);
  layout->addWidget(m_list, 1);
}

KEL_FilePropTab::~KEL_FilePropTab() {
  // The scout stops a running walk before it goes.
  m_scout.reset();
}

// Rows are only ever appended, so a second Show call on the same page would add to the first one's
// rows. The list owns the new row; the pointer given back through item is borrowed and lasts as
// long as the list. Null strings show as empty text.
int KEL_FilePropTab::AddRow(const char* iconPath, const char* property, const char* value,
                            QTreeWidgetItem** item) {
  auto* row = new QTreeWidgetItem(m_list);
  row->setIcon(0, KEL_ImageIcon(QString::fromUtf8(iconPath ? iconPath : "")));
  row->setText(1, QString::fromUtf8(property ? property : ""));
  row->setText(2, QString::fromUtf8(value ? value : ""));
  if (item) *item = row;
  return 1;
}

const char* KEL_FilePropTab::FieldIcon(const std::string& name) {
  if (name == "Path") return kFolderIcon;
  // Any name containing "Last" counts as a date. ShowFileProperties compares this icon's path to
  // decide which values to format as dates, so a new path here must be changed there too.
  if (name == "Created" || name.find("Last") != std::string::npos) {
    return ":/images/quor_date_16px.png";
  }
  if (name == "Owner") return ":/images/quor_user_16px.png";
  if (name == "Attributes") return ":/images/quor_filter_16px.png";
  return kFileIcon;
}

// Yes and No values get a mark of their own; any other value gets the plain file icon.
const char* KEL_FilePropTab::ValueIcon(const std::string& value) {
  if (value == "Yes") return ":/images/quor_ok_16px.png";
  if (value == "No") return ":/images/pending_task_16px.png";
  return kFileIcon;
}

int KEL_FilePropTab::ShowFileProperties(const char* path) {
  if (!path || !*path) return 0;
  m_path = path;
  KEL_PropertyList fields;
  if (!KEL_GetFileProperties(path, &fields)) {
    KEL_REPORT(5, "Cannot get file properties for - %s", path);
    return 0;
  }
  for (const auto& [name, value] : fields) {
    // Sizes with their unit and dates in the one form the dialogs share.
    QString shown = QString::fromStdString(value);
    // Only a value made up entirely of digits is reformatted; anything else is shown as it came.
    // "999" gets the size text alone, while "1500" gets the size text followed by the exact count
    // in brackets.
    if (name == "Size" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
    {
      const uint64_t bytes = KEL_AtoUint64(value.c_str());
      shown = KEL_SizeText(bytes);
      // Past the bytes the exact count follows the rounded size.
      if (bytes >= 1000) shown += " (" + QString::fromStdString(KEL_FormatBytesString(bytes)) + ")";
    }
    else if (FieldIcon(name) == std::string_view(":/images/quor_date_16px.png"))
      shown = KEL_DateTextOf(shown);
    AddRow(FieldIcon(name), name.c_str(), shown.toUtf8().constData());
  }
  m_mode = KEL_PROPTAB_GENERAL;
  return 1;
}

int KEL_FilePropTab::ShowFileSystemInfo(const char* path) {
  if (!path || !*path) return 0;
  m_path = path;
  KEL_PropertyList fields;
  if (!KEL_GetFileSystemFields(path, &fields)) return 0;
  // The type is looked up before any row is added, so a path without that field leaves the list
  // empty. The pointer refers into fields, which must not change until the name has been copied.
  const std::string* type = nullptr;
  for (const auto& field : fields) {
    if (field.first == "File System") type = &field.second;
  }
  if (!type) return 0;
  char name[kFileSystemNameSize];
  KEL_StrnCpy(name, type->c_str(), sizeof name);
  m_fileSystem = name;
  for (const auto& [field, value] : fields) {
    AddRow(ValueIcon(value), field.c_str(), value.c_str());
  }
  m_mode = KEL_PROPTAB_FILE_SYSTEM;
  return 1;
}

// Needs m_readOnly and m_freePercent to be set first. Read-only wins over any percentage; then 0
// and 1 percent free give the error icon, 2 to 9 the warning and 10 or more the OK icon.
// UpdateStatusStrip uses the same limits for its colours, so change both together.
const char* KEL_FilePropTab::SpaceIcon() const {
  if (m_readOnly) return ":/images/quor_idle_16px.png";
  if (m_freePercent < 2) return ":/images/quor_error_16px.png";
  if (m_freePercent < 10) return ":/images/quor_warning_16px.png";
  return ":/images/quor_ok_16px.png";
}

int KEL_FilePropTab::ShowDiskSpace(const std::vector<std::string>* directories,
                                   const std::vector<std::string>* files) {
  if (!m_owner) return 0;
  const std::vector<std::string> disks = m_owner->CollectDisks(directories, files);
  if (disks.empty()) return 0;
  std::string names;
  size_t readOnly = 0;
  // Kept in members because UpdateStatusStrip needs the sums again each time the tab comes to the
  // front.
  m_total = m_used = m_free = 0;
  for (const std::string& disk : disks) {
    tagKEL_DISK_VOLUME volume{};
    // A disk that gives no volume information is still named in the first row but adds nothing to
    // the sums. It also keeps the selection from counting as read-only.
    if (m_owner->VolumeInfo(disk.c_str(), &volume)) {
      m_total += volume.totalBytes;
      m_free += volume.freeBytes;
      // The sizes are unsigned, so a free count above the total would wrap to a huge used size; it
      // counts as 0 used instead.
      m_used += volume.totalBytes > volume.freeBytes ? volume.totalBytes - volume.freeBytes : 0;
      if (volume.readOnly) ++readOnly;
    }
    names += disk + " ";
  }
  char selected[kSelectedDisksSize];
  KEL_StrnCpy(selected, names.c_str(), sizeof selected);
  // Read-only only when every disk is; one writable disk is enough to show the space bar.
  m_readOnly = readOnly == disks.size() ? 1 : 0;
  // Whole kibibytes keep the quotient of two huge counts exact enough; a
  // selection without any size counts as nothing used.
  const uint64_t totalKiB = m_total >> 10;
  // The cast drops the fraction: 995 of 1000 KiB used is 99.5, shown as 99 used and 1 free, which
  // gives the error icon. Without any size it is 0 used and 100 free.
  m_usedPercent = totalKiB ? static_cast<unsigned long>(static_cast<double>(m_used >> 10) /
                                                        static_cast<double>(totalKiB) * 100.0)
                           : 0;
  // Keeps the unsigned subtraction on the next line from wrapping.
  if (m_usedPercent > 100) m_usedPercent = 100;
  m_freePercent = 100 - m_usedPercent;
  const char* icon = SpaceIcon();
  const std::string usedPercent = Number(m_usedPercent) + " %";
  const std::string freePercent = Number(m_freePercent) + " %";
  AddRow(kDiskIcon, "Selected Disks", selected);
  AddRow(kDiskIcon, "Total Space", KEL_SizeText(m_total).toUtf8().constData());
  AddRow(icon, "Used Space", KEL_SizeText(m_used).toUtf8().constData());
  AddRow(icon, "Used Space (%)", usedPercent.c_str());
  AddRow(icon, "Free Space", KEL_SizeText(m_free).toUtf8().constData());
  AddRow(icon, "Free Space (%)", freePercent.c_str());
  m_mode = KEL_PROPTAB_DISK_SPACE;
  return 1;
}

int KEL_FilePropTab::ShowStatistics(const std::vector<std::string>* directories,
                                    const std::vector<std::string>* files) {
  // The order must match the KEL_STAT_ constants, since the row at position i is stored in
  // m_stats[i] and WriteCounters finds it again by constant.
  static const struct {
    const char* name;
    const char* icon;
  } rows[KEL_STAT_ROWS] = {
      {"Directories", kFolderIcon},
      {"Max Depth", kFolderIcon},
      {"Total Files", kFileIcon},
      {"Total Space", kDiskIcon},
      {"Average File Size", kSizeIcon},
      {"Max File Size", kSizeIcon},
      {"Min File Size", kSizeIcon},
      {"Unicode File Names", ":/images/keyboard_16px.png"},
      {"Max Name Length", kLengthIcon},
      {"Long File Names", kLengthIcon},
  };
  for (int i = 0; i < KEL_STAT_ROWS; ++i) AddRow(rows[i].icon, rows[i].name, "0", &m_stats[i]);
  KEL_QuorConfigUser* config = m_owner ? m_owner->GetConfig() : nullptr;
  // Links are followed only if the user's option says so; without an owner or a configuration they
  // are not.
  const int follow =
      config && config->GetAdvancedOption(KEL_ADVOPT_FOLLOW_LINKS) ? 1 : 0;
  m_scout = std::make_unique<KEL_SelectScout>(follow);
  // If the scan does not start, no timer runs and the mode is not set, so the rows keep their
  // zeros.
  if (!m_scout->Explore(directories, files)) return 0;
  m_timer = startTimer(50);
  m_mode = KEL_PROPTAB_STATISTICS;
  return 1;
}

// Needs m_scout, which holds because the timer is started only after the scout exists. The scan
// may still be going on, so the rows show a passing state until it ends.
void KEL_FilePropTab::WriteCounters() {
  const KEL_SelectScout& scout = *m_scout;
  auto set = [this](int row, const std::string& text) {
    m_stats[row]->setText(2, QString::fromUtf8(text.c_str()));
  };
  const uint64_t junctions = scout.Junctions();
  std::string directories = Number(scout.Directories());
  if (junctions) {
    directories += " (" + Number(junctions) + (junctions == 1 ? " Link)" : " Links)");
  }
  set(KEL_STAT_DIRECTORIES, directories);
  set(KEL_STAT_MAX_DEPTH, Number(scout.MaxDepth()));
  // Files and total are read once into locals, so the test for zero and the average below use the
  // same values even if the scout counts on meanwhile.
  const uint64_t files = scout.Files();
  const uint64_t total = scout.TotalSize();
  set(KEL_STAT_TOTAL_FILES, Number(files));
  set(KEL_STAT_TOTAL_SPACE, KEL_SizeText(total).toStdString() + " (" + KEL_FormatBytesString(total) + ")");
  // Without files the remaining rows keep their "0", and the average cannot divide by zero.
  if (!files) return;
  set(KEL_STAT_MAX_NAME_LENGTH, Number(scout.MaxPathLength()));
  set(KEL_STAT_LONG_NAMES, Number(scout.LongPaths()));
  set(KEL_STAT_UNICODE_NAMES, Number(scout.NonAsciiPaths()));
  // Files whose size could not be read leave the size rows as they were.
  if (scout.SmallestSize() != UINT64_MAX) {
    set(KEL_STAT_MIN_SIZE, KEL_SizeText(scout.SmallestSize()).toStdString());
    set(KEL_STAT_MAX_SIZE, KEL_SizeText(scout.LargestSize()).toStdString());
  }
  // Whole-number division: 10 bytes in 3 files average 3.
  if (total) set(KEL_STAT_AVERAGE_SIZE, KEL_SizeText(total / files).toStdString());
}

void KEL_FilePropTab::timerEvent(QTimerEvent* event) {
  // m_timer is 0 when no scan is being followed, so timer events of other origin go to the base
  // class.
  if (!m_timer || event->timerId() != m_timer) {
    QWidget::timerEvent(event);
    return;
  }
  WriteCounters();
  if (m_scout->State() == KEL_SCOUT_RUNNING) return;
  killTimer(m_timer);
  m_timer = 0;
  // Goes through the dialog, not straight to this page's own strip text: the dialog asks whichever
  // page is in front, so a scan that ends behind another tab does not overwrite that tab's strip.
  if (m_owner) m_owner->CurrentTabChanged(0);
}

int KEL_FilePropTab::UpdateStatusStrip() {
  if (!m_owner) return 0;
  switch (m_mode) {
    case KEL_PROPTAB_GENERAL: {
      // Only the last part of the path is shown, shortened to a limit of 36 characters for the
      // strip.
      const std::string name = KEL_BuildShortName(KEL_GetFileName(m_path.c_str()), kStripNameChars);
      return m_owner->SetStatusString(0, name.c_str());
    }
    case KEL_PROPTAB_FILE_SYSTEM:
      return m_owner->SetStatusString(0, (m_fileSystem + " File System").c_str());
    case KEL_PROPTAB_DISK_SPACE: {
      // A read-only selection gets a plain text band, with neither bar nor sizes.
      if (m_readOnly) return m_owner->SetStatusString(0, "Read Only File System");
      // 1 percent free gives kind 5, red; 2 to 9 give kind 4, yellow; from 10 on kind 3 gives a
      // blue bar. The bar's length is the used share, while the text names total and free.
      const unsigned long kind = m_freePercent < 2 ? 5 : m_freePercent < 10 ? 4 : 3;
      const std::string text = KEL_SizeText(m_total).toStdString() + " Total   -   " +
                               KEL_SizeText(m_free).toStdString() + " Free";
      return m_owner->SetProgress(kind, m_usedPercent, text.c_str());
    }
    case KEL_PROPTAB_STATISTICS:
      if (!m_scout) return 0;
      // Yellow while the scan runs, grey with the summary once it has ended. The final change is
      // brought about by timerEvent.
      if (m_scout->State() == KEL_SCOUT_RUNNING) {
        return m_owner->SetStatusString(4, "Scanning File System, Please Wait ...");
      }
      return m_owner->SetStatusString(
          3, ScanSummary(m_scout->Directories(), m_scout->Files(), m_scout->TotalSize()).c_str());
    // Any other mode leaves the strip showing what was painted last.
    default:
      return 1;
  }
}
