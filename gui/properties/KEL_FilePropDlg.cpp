/*
 * Builds the Properties dialog and paints its status strip. Both Init forms work in the same
 * order: strip and tab widget, then the pages, each filled as it is added or soon after, then the
 * buttons, and last CurrentTabChanged to paint the strip. From then on the strip follows the
 * current page: a tab change asks that page for its status, and the page answers through
 * SetStatusString or SetProgress. Questions about disks and the opening of paths go through
 * m_services, with the platform calls as fallback.
 */
#include "gui/properties/KEL_FilePropDlg.h"

#include "gui/foundation/KEL_SunkenLine.h"
#include "gui/properties/KEL_OpenWithDesktop.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/properties/KEL_FilePropTab.h"
#include "gui/properties/KEL_OpenWithDlg.h"
#include "platform/disk/KEL_DiskProperties.h"
#include "gui/icons/KEL_ImageIcon.h"

namespace {

const char* const kDiskSpaceIcon = ":/images/quor_hard_disk_16px.png";
const char* const kStatisticsIcon = ":/images/disk_space_16px.png";
const char* const kDlgFolderIcon = ":/images/quor_folder_16px.png";

struct StripColours {
  const char* stops[3];
  const char* text;
  const char* border;
};

constexpr StripColours kYellow{{"#F0E8A8", "#E0C820", "#F0E8A8"}, "#403020", "#C69D19"};
constexpr StripColours kRed{{"#FFB69F", "#FB2C06", "#FF8B68"}, "#FFF0E8", "#D02010"};
constexpr StripColours kGrey{{"#fafbfe", "#d7d8db", "#f8f9fc"}, "#303030", "#808080"};
constexpr StripColours kBlue{{"#C6EAF8", "#86AAD8", "#B6DAE8"}, "#204060", "#409CBC"};

// Kinds 4 and 5 keep their colours in both forms. Any other kind is blue as a bar and grey as a
// text band, so kind 3 gives a blue bar from SetProgress but a grey band from SetStatusString.
const StripColours& ColoursOf(unsigned long kind, bool bar) {
  if (kind == 4) return kYellow;
  if (kind == 5) return kRed;
  return bar ? kBlue : kGrey;
}

// Runs from top to bottom over 46 pixels, the strip's height of 48 less its two border lines. The
// middle colour sits halfway, at y 23.
QLinearGradient Gradient(const StripColours& colours) {
  QLinearGradient gradient(0, 0, 0, 46);
  gradient.setColorAt(0, QColor(colours.stops[0]));
  gradient.setColorAt(0.5, QColor(colours.stops[1]));
  gradient.setColorAt(1, QColor(colours.stops[2]));
  return gradient;
}

// Both words bring their own leading space and any trailing comma: a count of 1 with " Directory,
// " gives "1 Directory, ", while 0 and 2 take the plural.
std::string Plural(size_t count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

// The sign of percent picks the form. The upper end is not limited here; SetProgress does that
// before it calls.
QPixmap KEL_PaintStatusStrip(unsigned long kind, long percent, const char* text) {
  QPixmap picture(KEL_STRIP_WIDTH, KEL_STRIP_HEIGHT);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  QFont font = painter.font();
  font.setWeight(QFont::Bold);
  font.setPointSize(10);
  painter.setFont(font);
  const bool bar = percent >= 0;
  const StripColours& colours = ColoursOf(kind, bar);
  // One less than the picture each way, because a one-pixel pen draws the right and bottom edges
  // just outside the rectangle's size. At full size those two edges would be cut off.
  const QRect band(0, 0, KEL_STRIP_WIDTH - 1, KEL_STRIP_HEIGHT - 1);
  painter.setPen(QColor(colours.border));
  // Under a bar the band is grey, so the part not yet filled shows as empty.
  painter.setBrush(Gradient(bar ? kGrey : colours));
  painter.drawRect(band);
  if (bar) {
    // Scaled to the 376 pixels between the side borders and cut to whole pixels: 50 percent gives
    // 188, 1 percent gives 3. At 0 nothing is filled.
    const int width = static_cast<int>(static_cast<double>(percent) * 0.01 * (KEL_STRIP_WIDTH - 2));
    if (width > 0) painter.fillRect(QRect(1, 1, width, KEL_STRIP_HEIGHT - 2), Gradient(colours));
  }
  const QString label = QString::fromUtf8(text ? text : "");
  const QFontMetrics metrics(font);
  painter.setPen(QColor(colours.text));
  // 189 is half the strip's width, so a label 100 pixels wide starts at x 139. The y value is the
  // text's baseline, not its top, which is why half the font height is added.
  painter.drawText(189 - metrics.horizontalAdvance(label) / 2, 21 + metrics.height() / 2, label);
  return picture;
}

// Only the empty layout is made here. The strip, tabs and buttons stay null until an Init
// succeeds, which is why ShowStrip and CurrentTabChanged test their pointers.
KEL_FilePropDlg::KEL_FilePropDlg(QWidget* parent, KEL_QuorConfigUser* config)
    : QDialog(parent), m_config(config) {
  setModal(true);
  setMinimumSize(400, 343);
  m_layout = new QVBoxLayout(this);
  m_layout->setSpacing(10);
  m_valid = 1;
}

// A deleted child leaves its parent's list, so the base class does not delete the tabs a second
// time. If no Init built them the pointer is null and the delete does nothing.
KEL_FilePropDlg::~KEL_FilePropDlg() {
  // The pages go first: a Statistics page's scout may still be walking the
  // dialog's own lists, which are members destroyed before the children.
  delete m_tabs;
}

// Init questions the disks and fills the pages at once, so services set after it would not change
// rows already shown.
void KEL_FilePropDlg::SetServices(KEL_FilePropServices services) {
  m_services = std::move(services);
}

int KEL_FilePropDlg::IsDiskRoot(const char* path) const {
  // An empty std::function throws when called, so each of these wrappers tests its entry first.
  return m_services.isDiskRoot ? m_services.isDiskRoot(path) : KEL_IsDiskRoot(path);
}

int KEL_FilePropDlg::DiskName(const char* path, std::string* disk) const {
  if (m_services.diskName) return m_services.diskName(path, disk);
  return KEL_GetDiskName(path, disk);
}

int KEL_FilePropDlg::VolumeInfo(const char* disk, tagKEL_DISK_VOLUME* volume) const {
  if (m_services.volumeInfo) return m_services.volumeInfo(disk, volume);
  return KEL_GetDiskVolumeInfo(disk, volume);
}

std::vector<std::string> KEL_FilePropDlg::CollectDisks(
    const std::vector<std::string>* directories, const std::vector<std::string>* files) const {
  std::vector<std::string> disks;
  for (const auto* list : {directories, files}) {
    if (!list) continue;
    for (const std::string& path : *list) {
      std::string disk;
      if (!DiskName(path.c_str(), &disk) || disk.empty()) continue;
      bool known = false;
      // A linear search keeps first-seen order. Two folders on one mount point and a file on
      // another give two entries, the folders' disk first.
      for (const std::string& seen : disks) known = known || seen == disk;
      if (!known) disks.push_back(disk);
    }
  }
  return disks;
}

// The pointer is set as soon as the tab is added, so a page is returned here even if its Show call
// failed and left it without rows.
KEL_FilePropTab* KEL_FilePropDlg::GetPage(int mode) const {
  switch (mode) {
    case KEL_PROPTAB_GENERAL:
      return m_general;
    case KEL_PROPTAB_FILE_SYSTEM:
      return m_fileSystem;
    case KEL_PROPTAB_DISK_SPACE:
      return m_diskSpace;
    case KEL_PROPTAB_STATISTICS:
      return m_statistics;
    default:
      return nullptr;
  }
}

void KEL_FilePropDlg::AddStripAndTabs() {
  setWindowTitle("Properties");
  m_strip = new QLabel(this);
  m_strip->setAlignment(Qt::AlignCenter);
  m_strip->setFixedHeight(KEL_STRIP_HEIGHT);
  m_layout->addWidget(m_strip);
  m_tabs = new KEL_TabWidget(this);
  m_layout->addWidget(m_tabs, 1);
  // Connected before any page exists, so adding the first tab already triggers the slot while that
  // page is still empty. That is why both Init forms call CurrentTabChanged again once the rows
  // are in.
  connect(m_tabs, &QTabWidget::currentChanged, this, &KEL_FilePropDlg::CurrentTabChanged);
}

// The width is that of the page's Property column. The tab widget takes ownership of the page,
// while the dialog is passed as the owner the page reports to.
KEL_FilePropTab* KEL_FilePropDlg::AddPage(const char* title, const char* icon, int width) {
  auto* page = new KEL_FilePropTab(m_tabs, this, width);
  m_tabs->addTab(page, KEL_ImageIcon(icon), title);
  return page;
}

void KEL_FilePropDlg::AddSpaceAndStatistics(bool diskFirst,
                                            const std::vector<std::string>* directories,
                                            const std::vector<std::string>* files) {
  // A disk is about its space first, a folder or file about its contents.
  if (diskFirst) {
    m_diskSpace = AddPage("Dis&k Space", kDiskSpaceIcon, 125);
    m_statistics = AddPage("&Statistics", kStatisticsIcon, 125);
  } else {
    m_statistics = AddPage("&Statistics", kStatisticsIcon, 125);
    m_diskSpace = AddPage("Dis&k Space", kDiskSpaceIcon, 125);
  }
  // Filled after both tabs exist, so the tab order has no effect on the filling. The statistics
  // scan goes on after this method returns, so the two lists must stay alive and unchanged.
  m_diskSpace->ShowDiskSpace(directories, files);
  m_statistics->ShowStatistics(directories, files);
}

// Open File and Open File With come as a pair. The members of buttons not asked for stay null.
void KEL_FilePropDlg::AddButtons(int explore, int openFile, int centreClose) {
  m_layout->addWidget(KEL_NewSunkenLine(this, 4));
  m_buttonRow = new QHBoxLayout();
  if (explore) {
    m_explore = new KEL_DialogButton(this, "&Explore ...", 86);
    m_explore->SetSmallIcon(kDlgFolderIcon);
    connect(m_explore, &QPushButton::clicked, this, &KEL_FilePropDlg::OpenDirectory);
    m_buttonRow->addWidget(m_explore);
  }
  if (openFile) {
    m_openFile = new KEL_DialogButton(this, "&Open File", 82);
    m_openFile->SetSmallIcon(":/images/quor_link_16px.png");
    connect(m_openFile, &QPushButton::clicked, this, &KEL_FilePropDlg::OpenFile);
    m_buttonRow->addWidget(m_openFile);
    m_openWith = new KEL_DialogButton(this, "Open File &With ...", 110);
    connect(m_openWith, &QPushButton::clicked, this, &KEL_FilePropDlg::OpenWith);
    m_buttonRow->addWidget(m_openWith);
  }
  m_buttonRow->addStretch();
  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  m_buttonRow->addWidget(m_close);
  // A second stretch after Close balances the one before it and centres the button. Without it
  // Close sits at the right edge.
  if (centreClose) m_buttonRow->addStretch();
  m_layout->addLayout(m_buttonRow);
  m_close->setFocus();
}

int KEL_FilePropDlg::Init(const char* path, int isDirectory) {
  m_path = path ? path : "";
  // Only a directory is tested for being a disk root; for a file the test is skipped and the
  // result is 0.
  const int diskRoot = isDirectory && IsDiskRoot(m_path.c_str());
  m_selectString = std::string("1 ") + (diskRoot ? "Disk" : isDirectory ? "Directory" : "File") +
                   " Selected";
  AddStripAndTabs();
  // A disk root gets no General page, so its first tab is Disk Space.
  if (!diskRoot) {
    m_general = AddPage("&General", ":/images/quor_options_16px.png", 125);
    m_general->ShowFileProperties(m_path.c_str());
  }
  (isDirectory ? m_ownDirectories : m_ownFiles).push_back(m_path);
  // Exactly one of the two member lists holds the path and the other stays empty. Members are
  // passed, not locals, because the Statistics page's scan outlasts this call.
  AddSpaceAndStatistics(diskRoot, &m_ownDirectories, &m_ownFiles);
  m_fileSystem = AddPage("&File System", ":/images/dir_16px.png", 220);
  m_fileSystem->ShowFileSystemInfo(m_path.c_str());
  AddButtons(isDirectory, !isDirectory, 0);
  CurrentTabChanged(0);
  return 1;
}

int KEL_FilePropDlg::Init(const std::vector<std::string>* directories,
                          const std::vector<std::string>* files) {
  const size_t dirCount = directories ? directories->size() : 0;
  const size_t fileCount = files ? files->size() : 0;
  if (!dirCount && !fileCount) return 0;
  // A single item goes to the other Init, which copies the path into the dialog's own list, so in
  // this case the caller's lists are not kept.
  if (!dirCount && fileCount == 1) return Init((*files)[0].c_str(), 0);
  if (dirCount == 1 && !fileCount) return Init((*directories)[0].c_str(), 1);

  size_t roots = 0;
  for (size_t i = 0; i < dirCount; ++i) roots += IsDiskRoot((*directories)[i].c_str()) ? 1 : 0;
  // True only if every chosen directory is a disk root. One ordinary folder among them makes the
  // whole selection count as directories.
  const bool diskSelection = dirCount > 0 && roots == dirCount;
  if (dirCount && fileCount) {
    m_selectString = Plural(dirCount, " Directory, ", " Directories, ") +
                     Plural(fileCount, " File Selected", " Files Selected");
  } else if (dirCount) {
    m_selectString = diskSelection ? Plural(dirCount, " Disk Selected", " Disks Selected")
                                   : Plural(dirCount, " Directory Selected", " Directories Selected");
  } else {
    m_selectString = Plural(fileCount, " File Selected", " Files Selected");
  }
  AddStripAndTabs();
  AddSpaceAndStatistics(diskSelection, directories, files);

  const std::vector<std::string> disks = CollectDisks(directories, files);
  const bool oneDisk = disks.size() == 1;
  // Only a selection that lies on one disk gets a File System page and the Explore button. m_path
  // becomes that disk, so Explore opens its root and not one of the chosen items. With several
  // disks m_path stays empty, and no button that would use it is added.
  if (oneDisk) {
    m_path = disks[0];
    m_fileSystem = AddPage("&File System", ":/images/dir_16px.png", 220);
    m_fileSystem->ShowFileSystemInfo(m_path.c_str());
  }
  AddButtons(oneDisk, 0, diskSelection && !oneDisk);
  CurrentTabChanged(0);
  return 1;
}

void KEL_FilePropDlg::ShowStrip(const QPixmap& picture) {
  if (m_strip) m_strip->setPixmap(picture);
}

int KEL_FilePropDlg::SetStatusString(unsigned long kind, const char* text) {
  // A negative percent asks for the text band instead of a bar.
  ShowStrip(KEL_PaintStatusStrip(kind, -1, text));
  return 1;
}

int KEL_FilePropDlg::SetProgress(unsigned long kind, unsigned long percent, const char* text) {
  // Limited while still unsigned: 250 becomes 100, and a huge value cannot turn negative in the
  // cast and be painted as a text band.
  ShowStrip(KEL_PaintStatusStrip(kind, static_cast<long>(percent > 100 ? 100 : percent), text));
  return 1;
}

// The index is ignored and the current widget is asked for instead. That lets Init and a page's
// timer call this with 0 whichever tab is in front. With no tab, the cast gives null and nothing
// is painted.
void KEL_FilePropDlg::CurrentTabChanged(int /*index*/) {
  if (!m_tabs) return;
  if (auto* page = dynamic_cast<KEL_FilePropTab*>(m_tabs->currentWidget())) {
    page->UpdateStatusStrip();
  }
}

// Shared by the file and the folder button, which differ only in the message shown when this
// returns 0.
int KEL_FilePropDlg::OpenPath() {
  if (m_services.openPath) return m_services.openPath(m_path);
  return KEL_OpenWithDesktop(m_path);
}

void KEL_FilePropDlg::OpenFile() {
  if (!OpenPath()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message",
                           "No application associated with this file type.");
  }
}

void KEL_FilePropDlg::OpenDirectory() {
  if (!OpenPath()) {
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Information, "Message", "Cannot open directory.");
  }
}

void KEL_FilePropDlg::OpenWith() {
  // The launcher from the services is handed on, so a replacement also decides how the chosen
  // program is started. The chooser lives on the stack and exec blocks until it is closed, so
  // m_path outlasts its use.
  KEL_OpenWithDlg chooser(this, m_path.c_str(), m_services.launcher);
  chooser.exec();
}
