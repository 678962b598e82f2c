#include "app/mainwindow/KEL_SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kActivate = "activate";

// Holds the per-user lock file while a start checks and listens.
class InstanceLock {
 public:
  explicit InstanceLock(const QString& path) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) {
      while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int m_fd = -1;
};

}  // namespace

KEL_SingleInstance::KEL_SingleInstance(QObject* parent) : QObject(parent) {}

KEL_SingleInstance::~KEL_SingleInstance() {
  if (m_server) m_server->close();  // removes the socket file
}

QString KEL_SingleInstance::SocketPath() {
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  QString name = "quorixg.socket";
  if (folder.isEmpty() || !QDir(folder).exists()) {
    folder = QDir::tempPath();
    name = QString("quorixg-%1.socket").arg(::getuid());
  }
  return QDir(folder).absoluteFilePath(name);
}

bool KEL_SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

int KEL_SingleInstance::ActivateOrListen(int connectMs) {
  const QString path = SocketPath();
  InstanceLock lock(path + ".lock");
  {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(connectMs)) {
      socket.write(kActivate);
      socket.write("\n");
      socket.waitForBytesWritten(connectMs);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(connectMs);
      return 1;
    }
  }
  // Nobody answers: a socket file left behind is in the way.
  QLocalServer::removeServer(path);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  connect(m_server, &QLocalServer::newConnection, this, &KEL_SingleInstance::NewConnection);
  if (!m_server->listen(path)) {
    KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SingleInstance::ActivateOrListen: cannot listen on %s - %s",
               QFile::encodeName(path).constData(),
               m_server->errorString().toLocal8Bit().constData());
    delete m_server;
    m_server = nullptr;
  }
  return 0;
}

void KEL_SingleInstance::NewConnection() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
    if (socket->bytesAvailable() > 0) ReadRequest(socket);
  }
}

void KEL_SingleInstance::ReadRequest(QLocalSocket* socket) {
  // One short line per connection; anything longer is not ours.
  while (socket->canReadLine()) {
    const QByteArray line = socket->readLine(64).trimmed();
    if (line == kActivate) emit ActivateRequested();
  }
  if (socket->bytesAvailable() > 64) socket->abort();
}
