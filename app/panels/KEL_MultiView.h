#pragma once
// A side panel of the main window: a tree widget without content of its
// own. Its rows, clicks, context menu and drops come from the handler of its
// view type; the round button at the right end of its header picks the
// type. Without a handler (no maker for the kind, or one that failed) the
// panel keeps its rows and every forwarded call does nothing. GUI thread only.

#include <QTreeWidget>

#include <cstdint>
#include <memory>

#include "app/panels/KEL_MultiViewFactory.h"

class KEL_AppContext;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class QHBoxLayout;
class QMenu;
class QToolButton;
class KEL_MultiViewHandler;

class KEL_MultiView : public QTreeWidget {
  Q_OBJECT

 public:
  // All but `parent` borrowed. Starts with `viewType`.
  KEL_MultiView(QWidget* parent, KEL_PanelHost* host, uint32_t viewType, KEL_ExpManager* reader,
                KEL_AppContext& context);
  ~KEL_MultiView() override;

  // Drops the current handler, clears the window's extension filter and
  // makes a handler of `type`. 1 when one was made (the panel is filled),
  // else 0. The type is kept either way (it is what the window saves).
  int SetViewType(uint32_t type);
  uint32_t GetViewType() const { return m_viewType; }
  KEL_MultiViewHandler* GetHandler() const { return m_handler.get(); }
  KEL_MultiViewFactory* GetFactory() { return &m_factory; }
  QToolButton* GetViewTypeButton() const { return m_button; }
  QMenu* GetViewTypeMenu() const { return m_menu; }

  // Handler calls; 0 when there is no handler.
  int RefreshContent();
  int ResetLocationContent();
  int PollUpdates();
  int ResetSelection();

 public slots:
  void ItemSelected(QTreeWidgetItem* item, int column);
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ItemExpanded(QTreeWidgetItem* item);
  void ItemCollapsed(QTreeWidgetItem* item);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  struct HandlerDeleter {
    void operator()(KEL_MultiViewHandler* handler) const;
  };

  KEL_PanelHost* m_host;
  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  KEL_ExpManager* m_reader;
  uint32_t m_viewType;
  std::unique_ptr<KEL_MultiViewHandler, HandlerDeleter> m_handler;
  KEL_MultiViewFactory m_factory;
  QHBoxLayout* m_headerLayout = nullptr;  // Qt children of the header
  QToolButton* m_button = nullptr;
  QMenu* m_menu = nullptr;
};
