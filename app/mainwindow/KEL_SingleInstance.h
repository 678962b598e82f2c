#pragma once
// One window-mode instance per user. The running instance listens on a
// local socket in a private folder: $XDG_RUNTIME_DIR, else "quorixg-<uid>"
// in the temporary folder (made 0700). Either is used only when it is a
// folder (not a link) owned by this user that no one else may enter; with
// neither the instance runs alone. A later start connects first: when an
// instance of this user answers (the peer's credentials are checked) it
// sends "activate" and stops; when nobody answers the socket is left from a
// crash and is removed, and the new instance listens itself. Check and
// listen happen under a lock file in the same folder, so two starts at once
// cannot both become the server; a lock not had within the bounded wait
// leaves the instance running alone. Whatever stops an instance from
// serving is reported (level 4) and never stops the start.
//
// GUI thread only (the server's connections are served by its event loop).

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class KEL_SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit KEL_SingleInstance(QObject* parent = nullptr);
  ~KEL_SingleInstance() override;

  // The socket path of this user; empty when no private folder is usable.
  static QString SocketPath();

  // 1 when a running instance of this user answered within `connectMs` and
  // was sent "activate" (this instance must stop). 0 when this instance now
  // serves, or runs alone (reported) when it cannot: no private folder, the
  // lock not had within `lockMs`, a socket of another user, no listening.
  int ActivateOrListen(int connectMs = 2000, int lockMs = 5000);
  bool IsListening() const;

 signals:
  // A later start asked this instance to come to the front.
  void ActivateRequested();

 private slots:
  void NewConnection();

 private:
  void ReadRequest(QLocalSocket* socket);

  QLocalServer* m_server = nullptr;  // a Qt child
};
