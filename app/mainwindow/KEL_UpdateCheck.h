#pragma once
// The product update: the silent check at start-up and the update dialog
// (the Help menu's check and the status bar's "Update" link). The check
// only says what it found; the window shows the link.
//
// The start-up check runs once per start when the product and the user
// allow it, failing silently. Its manager's thread writes the record; the
// timer polls it on the GUI thread. GUI thread only otherwise. The context
// and the dialog parent are borrowed and outlive it.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "core/net/KEL_QuorUpdate.h"
#include "core/net/KEL_QuorUpdateManager.h"

class QDialog;
class QWidget;
class KEL_AppContext;

class KEL_UpdateCheck : public QObject {
  Q_OBJECT

 public:
  KEL_UpdateCheck(KEL_AppContext& context, QWidget* dialogParent);
  ~KEL_UpdateCheck() override;
  KEL_UpdateCheck(const KEL_UpdateCheck&) = delete;
  KEL_UpdateCheck& operator=(const KEL_UpdateCheck&) = delete;

  // The start-up check: 1 when it runs (not again while one runs).
  int Start();
  // The timer's step: once the check ended, UpdateFound when it found a
  // newer version of this product; the manager goes either way.
  void Poll();
  int IsChecking() const { return m_manager ? 1 : 0; }
  // Runs with the update dialog before it runs modally (tests close it).
  void SetDialogHook(std::function<void(QDialog*)> hook) { m_dialogHook = std::move(hook); }

 public slots:
  // The update dialog; the window stays whatever the user does in it.
  void CheckForUpdates();
  // The status bar's link: the dialog as from the Help menu.
  void UpdateClicked(QString link);

 signals:
  // A newer version of this product is published (the record's name and
  // version, as the record has them).
  void UpdateFound(const QString& productName, const QString& version);

 private:
  KEL_AppContext& m_context;
  QWidget* m_dialogParent;
  // The manager goes first: its thread writes the record.
  KEL_QuorUpdate m_record;
  std::unique_ptr<KEL_QuorUpdateManager> m_manager;
  std::function<void(QDialog*)> m_dialogHook;
};
