/*
 * Hosts a tree widget whose rows and reactions come from a replaceable handler. The constructor
 * builds the header button with its menu of registered view types, wires the tree's signals and
 * then installs the first handler through the same call that later switches types. Signals,
 * context menu and drag events, and the refresh calls are passed to the current handler, and are
 * dropped while there is none. The handler is owned here and made by the factory member.
 */
#include "app/panels/KEL_MultiView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QToolButton>

#include "app/navigator/KEL_QuorixNavigator.h"
#include "app/panels/KEL_MultiViewAction.h"
#include "app/panels/KEL_MultiViewHandler.h"
#include "app/panels/KEL_PanelHost.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/icons/KEL_ImageIcon.h"

// Defined here because the header only forward-declares the handler, while destroying it needs the
// full type.
void KEL_MultiView::HandlerDeleter::operator()(KEL_MultiViewHandler* handler) const {
  KEL_Destroy(handler);
}

KEL_MultiView::KEL_MultiView(QWidget* parent, KEL_PanelHost* host, uint32_t viewType,
                             KEL_ExpManager* reader, KEL_AppContext& context)
    : QTreeWidget(parent),
      m_host(host),
      m_config(context.GetConfig()),
      m_user(context.GetConfigUser()),
      m_reader(reader),
      m_viewType(viewType),
      m_factory(host, this, reader, context) {
  QHeaderView* head = header();
  m_headerLayout = new QHBoxLayout(head);
  m_headerLayout->setContentsMargins(0, 0, 4, 1);
  // The stretch takes up the free width and so pushes the button to the right end of the header.
  m_headerLayout->addStretch(1);

  m_button = new QToolButton(head);
  m_button->setStyleSheet(QString(KEL_NAV_STYLE_NORMAL) +
                          " QToolButton::menu-indicator { background: none; }");
  m_button->setAutoRaise(true);
  m_button->setFixedSize(28, 16);
  m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // A press opens the menu at once; the button has no click action of its own.
  m_button->setPopupMode(QToolButton::InstantPopup);
  m_button->setToolTip("Select View Type");
  m_headerLayout->addWidget(m_button, 0, Qt::AlignVCenter);

  m_menu = new QMenu(m_button);
  for (const tagKEL_MULTI_VIEW_TYPE& entry : m_factory.GetRegistry()) {
    auto* action = new KEL_MultiViewAction(KEL_ImageIcon(entry.Icon.c_str()),
                                           QString::fromUtf8(entry.Name.c_str()), entry.ViewType,
                                           this);
    m_menu->addAction(action);
  }
  // setMenu does not take ownership; the menu is freed as a child of the button, which is a child
  // of the header.
  m_button->setMenu(m_menu);

  // Lets the tree measure one row and reuse its height, so a handler must not add rows of
  // differing heights.
  setUniformRowHeights(true);
  setSortingEnabled(false);
  setRootIsDecorated(false);
  // Stops the user from expanding or collapsing rows; code can still do it, and the two expansion
  // signals connected below then fire.
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  head->setSectionsMovable(false);
  // Framed in the highlight colour while it has the keyboard focus, also
  // when it lists nothing: Tab shows where it went.
  setStyleSheet("QTreeView:focus { border: 1px solid palette(highlight); }");

  // A single click arrives as ItemSelected and a double click as ItemClicked. Qt also reports the
  // first click of a double click, so a handler sees ItemSelected before ItemClicked.
  connect(this, &QTreeWidget::itemClicked, this, &KEL_MultiView::ItemSelected);
  connect(this, &QTreeWidget::itemDoubleClicked, this, &KEL_MultiView::ItemClicked);
  connect(this, &QTreeWidget::itemExpanded, this, &KEL_MultiView::ItemExpanded);
  connect(this, &QTreeWidget::itemCollapsed, this, &KEL_MultiView::ItemCollapsed);

  // Must come after the button is created, because switching the type sets the button's icon.
  SetViewType(viewType);
  setMinimumWidth(140);
}

// Members are destroyed in reverse order, which would take the factory before the handler.
// Resetting here ends the handler while the factory and the tree widget still exist.
KEL_MultiView::~KEL_MultiView() { m_handler.reset(); }

int KEL_MultiView::SetViewType(uint32_t type) {
  m_viewType = type;
  // The old handler goes before the new one is made, so two never share the tree. While the filter
  // is cleared there is no handler, and a call coming back into the panel then does nothing.
  m_handler.reset();
  if (m_host) m_host->ClearViewFilter();
  m_handler.reset(m_factory.CreateMultiViewHandler(type));
  if (!m_handler) {
    // No handler for the kind: the panel names the kind picked and stays
    // empty.
    for (const tagKEL_MULTI_VIEW_TYPE& entry : m_factory.GetRegistry()) {
      // A type that is not in the registry matches no entry and leaves the icon and header labels
      // as they were.
      if (entry.ViewType == type) {
        m_button->setIcon(KEL_ImageIcon(entry.Icon.c_str()));
        setHeaderLabels({QString::fromUtf8(entry.Name.c_str())});
      }
    }
    return 0;
  }
  m_button->setIcon(KEL_ImageIcon(m_handler->GetIcon().c_str()));
  // The view is set up before it is filled, and both calls run after m_handler is set, so signals
  // raised by the filling already reach the new handler.
  m_handler->InitView();
  m_handler->RefreshContent();
  return 1;
}

int KEL_MultiView::RefreshContent() {
  if (!m_handler) return 0;
  m_handler->RefreshContent();
  return 1;
}

int KEL_MultiView::ResetLocationContent() {
  if (!m_handler) return 0;
  m_handler->ResetLocationContent();
  return 1;
}

// The result says only that a handler was there to ask, not that anything had changed.
int KEL_MultiView::PollUpdates() {
  if (!m_handler) return 0;
  m_handler->PollUpdates();
  return 1;
}

int KEL_MultiView::ResetSelection() {
  if (!m_handler) return 0;
  m_handler->ResetSelection();
  return 1;
}

void KEL_MultiView::ItemSelected(QTreeWidgetItem* item, int column) {
  if (m_handler) m_handler->ItemSelected(item, column);
}

void KEL_MultiView::ItemClicked(QTreeWidgetItem* item, int column) {
  if (m_handler) m_handler->ItemClicked(item, column);
}

void KEL_MultiView::ItemExpanded(QTreeWidgetItem* item) {
  if (m_handler) m_handler->ItemExpanded(item);
}

void KEL_MultiView::ItemCollapsed(QTreeWidgetItem* item) {
  if (m_handler) m_handler->ItemCollapsed(item);
}

// The tree widget's own handling of these events is never called: the
// handler decides everything.
void KEL_MultiView::contextMenuEvent(QContextMenuEvent* event) {
  if (m_handler) m_handler->ContextMenu(event);
}

void KEL_MultiView::dragEnterEvent(QDragEnterEvent* event) {
  if (m_handler) m_handler->DragEnter(event);
}

void KEL_MultiView::dragMoveEvent(QDragMoveEvent* event) {
  if (m_handler) m_handler->DragMove(event);
}

void KEL_MultiView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (m_handler) m_handler->DragLeave(event);
}

void KEL_MultiView::dropEvent(QDropEvent* event) {
  if (m_handler) m_handler->Drop(event);
}
