#pragma once
// The navigation bar above the central view: Back and Forward through the
// history, Home for the computer root, one button per segment of the shown
// location's path, and the address line with the History button inside it.
//
// Segments: a path splits at "/"; the first segment is "/" itself. A
// segment whose path is a mount point shows its disk kind's icon. When the
// segments are wider than the space the window gives them, the first one,
// a disabled "..." and the last ones that fit are shown.
//
// GUI thread only. The bar belongs to the main window and lives as long as
// it; its segment buttons live from one rebuild to the next. Every click
// is handed to the bar's host, which opens what was asked for.

#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"
#include "platform/disk/KEL_DiskVolume.h"

class QFontMetrics;
class QHBoxLayout;
class QLineEdit;
class KEL_NavigatorHost;
class KEL_QuorixNavigator;

// Button looks: normal, current (bold), address line, History, "...".
extern const char* const KEL_NAV_STYLE_NORMAL;
extern const char* const KEL_NAV_STYLE_CURRENT;
extern const char* const KEL_NAV_STYLE_ADDRESS;
extern const char* const KEL_NAV_STYLE_HISTORY;
extern const char* const KEL_NAV_STYLE_ELLIPSIS;

// Pixels the bar keeps for its own buttons: segments get the view's width
// less this.
inline constexpr int KEL_NAV_RESERVED_WIDTH = 230;

// One segment while the bar is being built.
struct KEL_QuorixNavigatorLink {
  std::string text;  // shown name, at most 40 characters
  std::string path;  // the whole path the segment opens
  std::string icon;  // resource path of its 16 x 16 icon, empty for none
  int current = 0;   // the segment of the location shown
  int ellipsis = 0;  // the "..." standing for collapsed segments
  int width = 0;     // text width at normal weight + 16
};

// Splits `path` into segments. `volumes`: the mount points (their kind gives
// the icon). `metrics`: the Home button's font at normal weight. 0 for an
// empty path or one that does not start with "/" (nothing made).
int KEL_BuildNavigatorLinks(const char* path, const std::vector<tagKEL_DISK_VOLUME>& volumes,
                            const QFontMetrics& metrics, std::vector<KEL_QuorixNavigatorLink>* links,
                            int* totalWidth);
// When the links are wider than `space`: keeps the first, puts "..." after
// it and drops links behind it, oldest first, until the rest fits (the
// "..." is not counted) or none is left behind it. 0 for no link at all.
int KEL_CollapseNavigatorLinks(std::vector<KEL_QuorixNavigatorLink>* links, int totalWidth,
                               int space);
// The icon of a disk kind, empty for an unknown kind.
const char* KEL_NavigatorDiskIcon(uint32_t kind);

// One segment button.
class KEL_QuorixNavigatorItem : public QToolButton, public KEL_Object {
  Q_OBJECT

 public:
  KEL_QuorixNavigatorItem(KEL_QuorixNavigator* navigator, const std::string& path);

  const std::string& GetPath() const { return m_path; }
  int IsCurrent() const { return m_current; }
  void SetCurrent(int current) { m_current = current; }

 public slots:
  void AddressClicked();

 private:
  std::string m_path;
  KEL_QuorixNavigator* m_navigator;
  int m_current = 0;
};

class KEL_QuorixNavigator : public QFrame {
  Q_OBJECT

 public:
  // `host` is borrowed and must outlive the bar.
  KEL_QuorixNavigator(QWidget* parent, KEL_NavigatorHost& host);
  ~KEL_QuorixNavigator() override;

  // Makes one segment button at the right end of the segments.
  int AddLink(const KEL_QuorixNavigatorLink& link);
  // Removes and deletes every segment button.
  void ClearLinks();
  // Home looks current (bold) or not.
  void SetHomeCurrent(int current);
  // A segment click: nothing on the current one; else the segments to its
  // right go, it becomes current and its path opens without a rebuild.
  void SelectLink(KEL_QuorixNavigatorItem* item);

  const std::vector<KEL_QuorixNavigatorItem*>& GetItems() const { return m_items; }
  QLineEdit* GetAddressLine() const { return m_address; }
  QToolButton* GetHomeButton() const { return m_home; }
  QToolButton* GetBackButton() const { return m_back; }
  QToolButton* GetForwardButton() const { return m_forward; }
  QToolButton* GetHistoryButton() const { return m_history; }
  int IsHomeCurrent() const { return m_homeCurrent; }
  // The Home button's font at normal weight: what segment widths are
  // measured in.
  QFont GetSegmentFont() const;
  // The popup of the History button while it is open (none otherwise).
  QMenu* GetHistoryPopup() const { return m_popup; }

 public slots:
  void HomeClicked();
  void EnterPressed();
  void BackClicked();
  void ForwardClicked();
  void HistoryClicked();

 private:
  KEL_NavigatorHost& m_host;
  QHBoxLayout* m_layout;
  QLineEdit* m_address;
  QToolButton* m_home;
  QToolButton* m_back;
  QToolButton* m_forward;
  QToolButton* m_history;
  QPalette* m_palette;
  std::vector<KEL_QuorixNavigatorItem*> m_items;  // left to right
  int m_homeCurrent = 0;
  // Cleared by Qt when the pop-up goes, without a slot that could run on a
  // bar whose destructor has already ended.
  QPointer<QMenu> m_popup;
};
