/*
 * Turns a path into a row of segment buttons and passes clicks and typed addresses to the host.
 * Building a row has three steps: KEL_BuildNavigatorLinks makes plain link records,
 * KEL_CollapseNavigatorLinks shortens that list to the space given, and AddLink makes a button
 * from a record. AddLink appends, so a rebuild has to call ClearLinks first. m_items holds the
 * segment buttons in layout order, and the insert position is worked out from its size, so the two
 * must change together. A click on a segment trims the row in place instead of rebuilding it.
 */
#include "app/navigator/KEL_QuorixNavigator.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>

#include <cstring>

#include "app/navigator/KEL_NavigatorHost.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"
#include "platform/text/KEL_DisplayText.h"

// Colours come from the palette, so a dark desktop theme keeps the buttons'
// texts readable. A button with the keyboard focus is framed in the
// highlight colour: Tab shows where it went.
#define KEL_NAV_FOCUS_FRAME " QToolButton:focus { border: 1px solid palette(highlight); }"
const char* const KEL_NAV_STYLE_NORMAL =
    "QToolButton { color: palette(button-text); border: 1px solid palette(mid); border-radius: "
    "8px; background-color: palette(button); } QToolButton:hover { background-color: "
    "palette(midlight); }" KEL_NAV_FOCUS_FRAME;
// Differs from the normal look only in its bold weight.
const char* const KEL_NAV_STYLE_CURRENT =
    "QToolButton { font-weight: bold; color: palette(button-text); border: 1px solid "
    "palette(mid); border-radius: 8px; background-color: palette(button); } QToolButton:hover { "
    "background-color: palette(midlight); }" KEL_NAV_FOCUS_FRAME;
// The address line is framed like the buttons while it has the keyboard:
// its caret alone blinks out half the time.
const char* const KEL_NAV_STYLE_ADDRESS =
    "QLineEdit { color: palette(text); border: 1px solid palette(mid); border-radius: 8px; "
    "background-color: palette(base); } QLineEdit:focus { border: 1px solid palette(highlight); }";
const char* const KEL_NAV_STYLE_HISTORY =
    "QToolButton { border: none; background-color: none; } QToolButton:hover { border: 1px solid "
    "palette(mid); border-radius: 0px; background-color: palette(midlight); }" KEL_NAV_FOCUS_FRAME;
// Has no focus frame because the "..." button is disabled and cannot take the keyboard.
const char* const KEL_NAV_STYLE_ELLIPSIS = "QToolButton { border: none; }";

namespace {

constexpr size_t kSegmentChars = 40;
constexpr int kSegmentPadding = 16;
constexpr int kButtonHeight = 22;
// Back, Forward and Home stand before the first segment.
constexpr int kFirstSegmentSlot = 3;

// Matches the whole path only: with a volume at "/home", "/home/docs" finds nothing. The result
// points into `volumes` and is valid only while that vector is unchanged.
const tagKEL_DISK_VOLUME* FindVolume(const std::vector<tagKEL_DISK_VOLUME>& volumes,
                                     const std::string& path) {
  for (const tagKEL_DISK_VOLUME& volume : volumes) {
    if (path == volume.rootPath) return &volume;
  }
  return nullptr;
}

// Only the shown text is shortened; the path stays whole because it is what a click opens. The
// width is taken from the shortened text, so a text 50 pixels wide gives a link of 66.
KEL_QuorixNavigatorLink MakeLink(const std::string& text, const std::string& path,
                                 const QFontMetrics& metrics) {
  KEL_QuorixNavigatorLink link;
  link.text = KEL_BuildShortName(text, kSegmentChars);
  link.path = path;
  link.width = metrics.horizontalAdvance(QString::fromUtf8(link.text.c_str())) + kSegmentPadding;
  return link;
}

}  // namespace

const char* KEL_NavigatorDiskIcon(uint32_t kind) {
  switch (kind) {
    case KEL_VOLUME_LOCAL:
      return ":/images/quor_hard_disk_16px.png";
    case KEL_VOLUME_OPTICAL:
      return ":/images/quor_cdrom_disk_16px.png";
    case KEL_VOLUME_REMOVABLE:
      return ":/images/quor_removable_disk_16px.png";
    case KEL_VOLUME_NETWORK:
      return ":/images/quor_network_drive_16px.png";
    case KEL_VOLUME_RAMDISK:
      return ":/images/quor_ram_disk_16px.png";
    case KEL_VOLUME_FLOPPY:
      return ":/images/quor_floppy_disk_16px.png";
    // An empty string rather than null, because callers assign the result to a std::string.
    default:
      return "";
  }
}

int KEL_BuildNavigatorLinks(const char* path, const std::vector<tagKEL_DISK_VOLUME>& volumes,
                            const QFontMetrics& metrics, std::vector<KEL_QuorixNavigatorLink>* links,
                            int* totalWidth) {
  links->clear();
  *totalWidth = 0;
  // The outputs are already reset here, so a refused path leaves an empty list and a width of 0,
  // not the results of an earlier call.
  if (!path || path[0] != '/') return 0;
  // Components of the path; repeated and trailing "/" make none.
  std::vector<std::string> components;
  // Each pass skips slashes, then takes the text up to the next one. "//usr/lib/" gives "usr" and
  // "lib"; the last pass finds only the closing slash, so `end` equals `p` and nothing is added.
  for (const char* p = path; *p;) {
    while (*p == '/') ++p;
    const char* end = std::strchr(p, '/');
    if (!end) end = p + std::strlen(p);
    if (end > p) components.emplace_back(p, static_cast<size_t>(end - p));
    p = end;
  }
  std::string accumulated = "/";
  KEL_QuorixNavigatorLink root = MakeLink("/", accumulated, metrics);
  if (const tagKEL_DISK_VOLUME* volume = FindVolume(volumes, accumulated)) {
    root.icon = KEL_NavigatorDiskIcon(volume->kind);
  } else {
    // A missing root volume is only reported: the segment is still made, without an icon. Deeper
    // segments are not reported, since an ordinary folder is no mount point.
    KEL_REPORT(KEL_LEVEL_ERROR, "Unable to assess disk volume - %s", accumulated.c_str());
  }
  links->push_back(std::move(root));
  for (const std::string& component : components) {
    // The root already ends in a slash, so none is added after it. The paths grow as "/", "/home",
    // "/home/docs"; a "//home" would not match its volume's root path.
    if (accumulated.size() > 1) accumulated += '/';
    accumulated += component;
    KEL_QuorixNavigatorLink link = MakeLink(component, accumulated, metrics);
    if (const tagKEL_DISK_VOLUME* volume = FindVolume(volumes, accumulated)) {
      link.icon = KEL_NavigatorDiskIcon(volume->kind);
    }
    links->push_back(std::move(link));
  }
  // Only the segment of the location shown is current: a mount point such
  // as "/home" has "/" before it, which must stay clickable.
  links->back().current = 1;
  for (const KEL_QuorixNavigatorLink& link : *links) *totalWidth += link.width;
  return 1;
}

// Works on its own copy of the total, so the caller's value does not change. With widths 24, 60,
// 70 and 80 (234 in all) and a space of 170, dropping 60 leaves 174, dropping 70 leaves 104, and
// the bar shows "/", "..." and the last segment.
int KEL_CollapseNavigatorLinks(std::vector<KEL_QuorixNavigatorLink>* links, int totalWidth,
                               int space) {
  if (totalWidth <= space) return 1;
  if (links->empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid root navigator link");
    return 0;
  }
  KEL_QuorixNavigatorLink ellipsis;
  ellipsis.text = "...";
  ellipsis.ellipsis = 1;
  links->insert(links->begin() + 1, ellipsis);
  // Index 0 is the root and 1 the "...", so index 2 is the leftmost segment that may go. In a very
  // narrow space even the current segment is dropped.
  while (totalWidth > space && links->size() > 2) {
    totalWidth -= (*links)[2].width;
    links->erase(links->begin() + 2);
  }
  return 1;
}

// --- segment button ------------------------------------------------------------

KEL_QuorixNavigatorItem::KEL_QuorixNavigatorItem(KEL_QuorixNavigator* navigator,
                                                 const std::string& path)
    : QToolButton(navigator), m_path(path), m_navigator(navigator) {
  m_valid = 1;
}

// The button passes itself, which tells the bar which segment was clicked.
void KEL_QuorixNavigatorItem::AddressClicked() { m_navigator->SelectLink(this); }

// --- the bar -------------------------------------------------------------------------

KEL_QuorixNavigator::KEL_QuorixNavigator(QWidget* parent, KEL_NavigatorHost& host)
    : QFrame(parent), m_host(host) {
  setFixedHeight(28);
  m_layout = new QHBoxLayout(this);
  m_layout->setSpacing(2);
  m_layout->setContentsMargins(2, 0, 2, 0);

  auto makeButton = [this](const char* icon, const char* tip, const char* style) {
    auto* button = new QToolButton(this);
    button->setIcon(KEL_ImageIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(tip);
    button->setStyleSheet(style);
    return button;
  };
  m_back = makeButton(":/images/gal_16px.png", "Go Back", KEL_NAV_STYLE_NORMAL);
  m_back->setFixedSize(26, kButtonHeight);
  m_forward = makeButton(":/images/gar_16px.png", "Go Forward", KEL_NAV_STYLE_NORMAL);
  m_forward->setFixedSize(26, kButtonHeight);
  m_home = makeButton(":/images/quor_home_16px.png", "Computer Home", KEL_NAV_STYLE_NORMAL);
  m_home->setText("Home");
  m_home->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_home->setFixedHeight(kButtonHeight);
  m_palette = new QPalette(m_home->palette());
  // The button styles draw their text with palette(button-text), so this role is the one to set.
  // All three groups get it, which keeps the colour the same in an inactive window.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    m_palette->setColor(group, QPalette::ButtonText, QColor("#405060"));
  }
  m_home->setPalette(*m_palette);

  m_address = new QLineEdit(this);
  m_address->setMaxLength(2048);
  m_address->setMinimumWidth(120);
  m_address->setFixedHeight(kButtonHeight);
  m_address->setStyleSheet(KEL_NAV_STYLE_ADDRESS);
  m_address->setAccessibleName("Address");
  // A layout on the line edit itself puts the History button inside the field; the stretch pushes
  // it to the right edge.
  auto* inner = new QHBoxLayout(m_address);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->addStretch();
  m_history = makeButton(":/images/quor_move_down_16px.png", "History", KEL_NAV_STYLE_HISTORY);
  m_history->setFixedSize(24, kButtonHeight);
  // Without its own cursor the button would inherit the text cursor of the line edit around it.
  m_history->setCursor(Qt::ArrowCursor);
  inner->addWidget(m_history);

  m_layout->addWidget(m_back);
  m_layout->addWidget(m_forward);
  m_layout->addWidget(m_home);
  m_layout->addWidget(m_address, 1);

  connect(m_home, &QToolButton::clicked, this, &KEL_QuorixNavigator::HomeClicked);
  connect(m_address, &QLineEdit::returnPressed, this, &KEL_QuorixNavigator::EnterPressed);
  connect(m_back, &QToolButton::clicked, this, &KEL_QuorixNavigator::BackClicked);
  connect(m_forward, &QToolButton::clicked, this, &KEL_QuorixNavigator::ForwardClicked);
  connect(m_history, &QToolButton::clicked, this, &KEL_QuorixNavigator::HistoryClicked);
}

// The palette is no QObject and has no parent, so it must be deleted by hand.
KEL_QuorixNavigator::~KEL_QuorixNavigator() {
  ClearLinks();
  delete m_palette;
}

// Home turns bold while it is current; forcing the normal weight keeps the segment widths from
// depending on that.
QFont KEL_QuorixNavigator::GetSegmentFont() const {
  QFont font = m_home->font();
  font.setWeight(QFont::Normal);
  return font;
}

int KEL_QuorixNavigator::AddLink(const KEL_QuorixNavigatorLink& link) {
  auto* item = new KEL_QuorixNavigatorItem(this, link.path);
  item->setFixedHeight(kButtonHeight);
  // m_items must not contain the new button yet: with two segments present the index is 5, right
  // after them and before the address line.
  m_layout->insertWidget(static_cast<int>(m_items.size()) + kFirstSegmentSlot, item);
  item->setText(QString::fromUtf8(link.text.c_str()));
  if (!link.icon.empty()) {
    item->setIconSize(QSize(16, 16));
    item->setIcon(KEL_ImageIcon(QString::fromUtf8(link.icon.c_str())));
    item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  connect(item, &QToolButton::clicked, item, &KEL_QuorixNavigatorItem::AddressClicked);
  item->setPalette(*m_palette);
  // Marking the button current is what makes SelectLink ignore clicks on it.
  if (link.current) {
    item->setStyleSheet(KEL_NAV_STYLE_CURRENT);
    item->SetCurrent(1);
  } else if (link.ellipsis) {
    item->setStyleSheet(KEL_NAV_STYLE_ELLIPSIS);
    item->setEnabled(false);
  } else {
    item->setStyleSheet(KEL_NAV_STYLE_NORMAL);
  }
  m_items.push_back(item);
  return 1;
}

// Deletes at once, unlike SelectLink, so it must not run while one of these buttons is still
// delivering its click.
void KEL_QuorixNavigator::ClearLinks() {
  for (KEL_QuorixNavigatorItem* item : m_items) {
    m_layout->removeWidget(item);
    delete item;
  }
  m_items.clear();
}

// Changes Home alone; the current mark of a segment is left as it is.
void KEL_QuorixNavigator::SetHomeCurrent(int current) {
  m_homeCurrent = current ? 1 : 0;
  m_home->setStyleSheet(current ? KEL_NAV_STYLE_CURRENT : KEL_NAV_STYLE_NORMAL);
  m_home->setPalette(*m_palette);
}

void KEL_QuorixNavigator::SelectLink(KEL_QuorixNavigatorItem* item) {
  if (!item || item->IsCurrent()) return;
  // Removes from the right until the clicked button is last: clicking "home" in "/", "home",
  // "docs" removes "docs". A button that is not in the row would empty it, and then nothing is
  // opened.
  while (!m_items.empty() && m_items.back() != item) {
    KEL_QuorixNavigatorItem* last = m_items.back();
    m_items.pop_back();
    m_layout->removeWidget(last);
    // The click may come from a button that is still being delivered to.
    last->hide();
    last->deleteLater();
  }
  if (m_items.empty()) return;
  item->SetCurrent(1);
  item->setStyleSheet(KEL_NAV_STYLE_CURRENT);
  // A copy, so the text handed to the host stays valid even if opening the path deletes this
  // button.
  const std::string path = item->GetPath();
  m_host.OpenSegment(path.c_str());
}

void KEL_QuorixNavigator::HomeClicked() { m_host.OpenHome(); }

void KEL_QuorixNavigator::EnterPressed() { m_host.OpenTypedText(m_address->text()); }

void KEL_QuorixNavigator::BackClicked() { m_host.StepBack(); }

void KEL_QuorixNavigator::ForwardClicked() { m_host.StepForward(); }

// At most one history menu is kept: an open one is closed before the next is made. The menu
// deletes itself on closing, and m_popup then becomes null.
void KEL_QuorixNavigator::HistoryClicked() {
  if (m_popup) m_popup->close();
  m_popup = new QMenu(this);
  m_popup->setAttribute(Qt::WA_DeleteOnClose);
  m_host.FillHistoryMenu(m_popup);
  connect(m_popup, &QMenu::triggered, this,
          [this](QAction* action) { m_host.OpenHistoryAction(action); });
  // Returns at once without waiting for a choice, so the choice arrives through the connection
  // made above.
  m_popup->popup(m_history->mapToGlobal(QPoint(0, 0)));
}
