#pragma once
// One entry of the Bookmarks menu. It carries copies of the bookmark's name
// and address, not the bookmark, so it stays valid whatever happens to the
// configuration's list; triggering it opens the address through the
// location controller, which outlives it.
// GUI thread only.

#include <QAction>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_LocationController;

class KEL_QuorExpBookmark : public QAction, public KEL_Object {
  Q_OBJECT

 public:
  // `name` and `address` are UTF-8; the action's parent is `parent`.
  KEL_QuorExpBookmark(QObject* parent, KEL_LocationController& location, const char* name,
                      const char* address);
  ~KEL_QuorExpBookmark() override = default;

  const char* GetBookmarkName() const { return m_name.c_str(); }
  const char* GetBookmarkAddress() const { return m_address.c_str(); }

 public slots:
  void actionTriggered(bool checked);
  void actionTriggered();

 private:
  std::string m_name;
  std::string m_address;
  KEL_LocationController& m_location;
};
