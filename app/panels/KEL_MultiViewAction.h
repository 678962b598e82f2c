#pragma once
// One entry of a side panel's view-type menu: choosing it switches its
// panel to that view type (a fresh handler also when it is the current one).

#include <QAction>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_MultiView;

class KEL_MultiViewAction : public QAction, public KEL_Object {
  Q_OBJECT

 public:
  // `panel` is borrowed and is the action's Qt parent.
  KEL_MultiViewAction(const QIcon& icon, const QString& text, uint32_t viewType,
                      KEL_MultiView* panel);
  uint32_t GetViewType() const { return m_viewType; }

 public slots:
  void actionTriggered(bool checked);
  void actionTriggered();

 private:
  uint32_t m_viewType;
  KEL_MultiView* m_panel;
};
