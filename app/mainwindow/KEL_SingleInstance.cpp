#include "app/mainwindow/KEL_SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kActivate = "activate";
constexpr int kLockPollMs = 20;

// A folder (not a link) of this user that no one else may enter.
bool IsPrivateFolder(const QString& path) {
  struct stat st;
  return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The user id of the process at the other end of a local socket.
bool PeerUser(qintptr descriptor, uid_t* uid) {
  struct ucred credentials {};
  socklen_t size = sizeof credentials;
  if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED,
                                     &credentials, &size) != 0) {
    return false;
  }
  *uid = credentials.uid;
  return true;
}

bool IsThisUser(qintptr descriptor) {
  uid_t uid = 0;
  return PeerUser(descriptor, &uid) && uid == ::getuid();
}

void Warn(const char* what, const QString& path) {
  KEL_REPORT(KEL_LEVEL_WARNING, "KEL_SingleInstance::ActivateOrListen: %s - %s", what,
             QFile::encodeName(path).constData());
}

// Holds the lock file while a start checks and listens; waits at most
// `waitMs` for another start to let it go.
class InstanceLock {
 public:
  InstanceLock(const QString& path, int waitMs) {
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (m_fd < 0) return;
    for (int waited = 0;; waited += kLockPollMs) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return;
      }
      if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs) return;
      ::usleep(kLockPollMs * 1000);
    }
  }
  ~InstanceLock() {
    if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
  }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool held() const { return m_held; }

 private:
  int m_fd = -1;
  bool m_held = false;
};

}  // namespace

KEL_SingleInstance::KEL_SingleInstance(QObject* parent) : QObject(parent) {}

KEL_SingleInstance::~KEL_SingleInstance() {
  if (m_server) m_server->close();  // removes the socket file
}

QString KEL_SingleInstance::SocketPath() {
  QString folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (!IsPrivateFolder(folder)) {
    folder = QDir(QDir::tempPath()).absoluteFilePath(QString("quorixg-%1").arg(::getuid()));
    // A folder someone else made there first is not taken over.
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    if (!IsPrivateFolder(folder)) return {};
  }
  return QDir(folder).absoluteFilePath("quorixg.socket");
}

bool KEL_SingleInstance::IsListening() const { return m_server && m_server->isListening(); }

int KEL_SingleInstance::ActivateOrListen(int connectMs, int lockMs) {
  const QString path = SocketPath();
  if (path.isEmpty()) {
    Warn("no private folder for the instance socket, running alone",
         QDir(QDir::tempPath()).absoluteFilePath(QString("quorixg-%1").arg(::getuid())));
    return 0;
  }
  InstanceLock lock(path + ".lock", lockMs);
  if (!lock.held()) {
    Warn("the instance lock is held by another start, running alone", path + ".lock");
    return 0;
  }
  {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(connectMs)) {
      if (!IsThisUser(socket.socketDescriptor())) {
        Warn("the instance socket is not this user's, running alone", path);
        socket.abort();
        return 0;
      }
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
    // Only a start of this user may bring the window forward.
    if (!IsThisUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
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
