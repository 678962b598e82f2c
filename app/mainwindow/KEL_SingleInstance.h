#pragma once
// One window-mode instance per user. The running instance listens on a
// local socket at a full path in $XDG_RUNTIME_DIR (a per-user 0700 folder;
// without it the temporary folder, with the user id in the name). A later
// start connects first: when someone answers it sends "activate" and stops;
// when nobody answers the socket is left from a crash and is removed, and
// the new instance listens itself. Check and listen happen under a per-user
// lock file, so two starts at once cannot both become the server.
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

  // The socket path of this user.
  static QString SocketPath();

  // 1 when a running instance answered within `connectMs` and was sent
  // "activate" (this instance must stop). 0 when this instance now serves;
  // when it cannot listen that is reported (level 4) and it runs anyway.
  int ActivateOrListen(int connectMs = 2000);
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
