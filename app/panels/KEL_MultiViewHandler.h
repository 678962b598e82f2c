#pragma once
// What a side panel shows and how it reacts: one handler per view type
// (Computer, Commands, Bookmarks, History, Filters, Status). The panel
// forwards its calls here; every operation does nothing by default, except
// ResetSelection, which clears the panel's selection and takes the focus
// off it. GUI thread only.

#include <QObject>

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_AppContext;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QTreeWidget;
class QTreeWidgetItem;
class KEL_ExpManager;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_PanelHost;

class KEL_MultiViewHandler : public QObject, public KEL_Object {
  Q_OBJECT

 public:
  // All borrowed. Switches drops off on the panel (drop-target handlers
  // switch them on again in their own constructors).
  KEL_MultiViewHandler(KEL_PanelHost* host, QTreeWidget* panel, KEL_ExpManager* reader,
                       KEL_AppContext& context);
  ~KEL_MultiViewHandler() override;

  virtual int RefreshContent() { return 1; }
  virtual int ResetLocationContent() { return 1; }
  virtual int PollUpdates() { return 1; }
  virtual int ResetSelection();
  virtual int ItemSelected(QTreeWidgetItem* /*item*/, int /*column*/) { return 1; }
  virtual int ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { return 1; }
  virtual int ContextMenu(QContextMenuEvent* /*event*/) { return 1; }
  virtual int DragEnter(QDragEnterEvent* /*event*/) { return 1; }
  virtual int DragLeave(QDragLeaveEvent* /*event*/) { return 1; }
  virtual int DragMove(QDragMoveEvent* /*event*/) { return 1; }
  virtual int Drop(QDropEvent* /*event*/) { return 1; }
  virtual int ItemExpanded(QTreeWidgetItem* /*item*/) { return 1; }
  virtual int ItemCollapsed(QTreeWidgetItem* /*item*/) { return 1; }
  // Columns, decoration and header text of the panel.
  virtual int InitView() = 0;
  virtual uint32_t GetViewType() const = 0;

  // The icon of the handler's view type (set by the factory).
  const std::string& GetIcon() const { return m_icon; }
  void SetIcon(const std::string& icon) { m_icon = icon; }

 protected:
  // The panel as a plain one-column list headed `title`, emptied.
  void InitListView(const char* title);

  std::string m_icon;
  KEL_PanelHost* m_host;
  QTreeWidget* m_panel;
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ExpManager* m_reader;
};
