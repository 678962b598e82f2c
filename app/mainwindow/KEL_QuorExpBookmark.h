#pragma once
// One entry of the Bookmarks menu. It carries copies of the bookmark's name
// and address, not the bookmark, so it stays valid whatever happens to the
// configuration's list; triggering it opens the address in the main window.
// GUI thread only.

#include <QAction>

#include <string>

#include "platform/base/KEL_Object.h"

class KEL_QuorixGui;

class KEL_QuorExpBookmark : public QAction, public KEL_Object {
  Q_OBJECT

 public:
  // `name` and `address` are UTF-8; the action's parent is `window`.
  KEL_QuorExpBookmark(KEL_QuorixGui* window, const char* name, const char* address);
  ~KEL_QuorExpBookmark() override = default;

  const char* GetBookmarkName() const { return m_name.c_str(); }
  const char* GetBookmarkAddress() const { return m_address.c_str(); }

 public slots:
  void actionTriggered(bool checked);
  void actionTriggered();

 private:
  std::string m_name;
  std::string m_address;
  KEL_QuorixGui* m_window;  // the parent
};
